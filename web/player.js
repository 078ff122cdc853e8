// The web player page: the playlist, the controls and what the library tells
// about the song playing. The sound is rendered in worklet.js, never on this
// thread; here files are read and the page is drawn from its messages.

const $ = (id) => document.getElementById(id);
const FILTERS = ['none', 'a500', 'a1200'];
const LEDS = ['auto', 'on', 'off'];
// "p" within this many seconds of a module's start goes to the one before.
const RESTART_SECONDS = 3;
const GAIN_RANGE = [-60, 24];
const VOLUME_FULL = 64;
const CHANNEL_KEYS = '1234567890';

let wasmBytes = null;
const workletsAdded = new WeakMap();

function library() {
  if (!wasmBytes)
    wasmBytes = fetch(new URL('quarnel.wasm', import.meta.url)).then((response) => {
      if (!response.ok)
        throw new Error(`quarnel.wasm: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    });
  return wasmBytes;
}

// The one way this page makes its player, for the live context and for an
// offline rendering alike. `load` is a first message for the player.
export async function createPlayer(context, load) {
  if (!workletsAdded.has(context))
    workletsAdded.set(context, context.audioWorklet.addModule(new URL('worklet.js', import.meta.url)));
  const [wasm] = await Promise.all([library(), workletsAdded.get(context)]);
  return new AudioWorkletNode(context, 'quarnel-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasm, load },
  });
}

// Renders `frames` frames of a module through the page's own player in an
// OfflineAudioContext, as interleaved stereo floats.
export async function renderOffline(bytes, settings = {}, frames, rate = 48000) {
  const context = new OfflineAudioContext(2, frames, rate);
  const load = { type: 'load', bytes, settings: Object.assign({}, settings, { rate }), name: 'offline' };
  const node = await createPlayer(context, load);
  node.connect(context.destination);
  const buffer = await context.startRendering();
  const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
  const floats = new Float32Array(2 * frames);
  for (let i = 0; i < frames; i++) {
    floats[2 * i] = left[i];
    floats[2 * i + 1] = right[i];
  }
  return floats;
}

function clock(seconds) {
  if (!Number.isFinite(seconds))
    return '∞';
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// A refusal as the programs word it: "song.xm is not a MOD module (...)".
function refusal(name, reason) {
  return reason.startsWith('not a MOD module') ? `${name} is ${reason}` : `${name}: ${reason}`;
}

const page = {
  context: null,
  node: null,
  ready: null,
  defaults: null,
  chosen: {},           // the sound settings the listener changed
  list: [],             // {file, refused}
  current: -1,
  info: null,
  duration: 0,
  seconds: 0,
  playing: false,
  seeking: false,
  gain: 0,
  meters: [],
};

// The audio context starts on the listener's first action, as browsers ask.
async function audio() {
  if (!page.ready) {
    page.context = new AudioContext({ latencyHint: 'playback' });
    page.ready = createPlayer(page.context, null).then((node) => {
      page.node = node;
      node.port.onmessage = (event) => heard(event.data);
      node.connect(page.context.destination);
    });
  }
  await page.ready;
  if (page.context.state !== 'running')
    await page.context.resume();
}

function send(message, transfer) {
  if (page.node)
    page.node.port.postMessage(message, transfer || []);
}

// A refusal stays shown while the next module starts in its place.
async function playIndex(index, keepMessage = false) {
  if (index < 0 || index >= page.list.length)
    return;
  if (!keepMessage)
    $('message').textContent = '';
  await audio();
  page.current = index;
  drawPlaylist();
  const { file } = page.list[index];
  const bytes = await file.arrayBuffer();
  const settings = Object.assign({}, page.chosen, { rate: page.context.sampleRate });
  send({ type: 'load', bytes, settings, name: file.name, play: true }, [bytes]);
}

function addFiles(files) {
  const first = page.list.length;
  for (const file of files)
    page.list.push({ file, refused: false });
  drawPlaylist();
  if (files.length && !page.playing)
    playIndex(first);
}

function next(by) {
  const target = page.current + by;
  if (target >= 0 && target < page.list.length)
    playIndex(target);
}

function previous() {
  if (page.seconds > RESTART_SECONDS || page.current === 0)
    send({ type: 'seek', seconds: 0 });
  else
    next(-1);
}

function togglePlay() {
  if (page.current < 0)
    return;
  audio().then(() => send({ type: page.playing ? 'pause' : 'play' }));
}

function setSound(name, value) {
  page.chosen[name] = value;
  send({ type: 'set', name, value });
  drawSound();
}

function mute(channel) {
  if (page.info && channel < page.info.channels)
    send({ type: 'mute', channel, on: !page.meters[channel].classList.contains('muted') });
}

// What the player says.
function heard(message) {
  switch (message.type) {
  case 'loaded':
    page.list[page.current].refused = false;
    page.info = message.info;
    page.duration = message.duration;
    drawSong();
    break;
  case 'refused':
    page.list[page.current].refused = true;
    $('message').textContent = refusal(message.name, message.reason);
    drawPlaylist();
    if (page.current + 1 < page.list.length)
      playIndex(page.current + 1, true);
    break;
  case 'status':
    drawStatus(message);
    break;
  case 'ended':
    page.playing = false;
    if (page.current + 1 < page.list.length)
      next(1);
    else
      drawPlay();
    break;
  case 'error':
    $('message').textContent = message.message;
    break;
  }
}

function drawSong() {
  const info = page.info;
  $('title').textContent = info.title || page.list[page.current].file.name;
  $('format').textContent = `${info.format.name} (${info.format.tag})`;
  $('channels').textContent = `${info.channels} channel${info.channels === 1 ? '' : 's'}`;
  $('length').textContent = clock(page.duration);
  document.title = `${info.title || page.list[page.current].file.name} – Quarnel`;
  $('seek').max = Number.isFinite(page.duration) ? page.duration : 0;
  const samples = $('samples');
  samples.replaceChildren();
  for (const sample of info.samples) {
    const item = document.createElement('li');
    item.value = sample.number;
    item.textContent = sample.name;
    if (sample.name || sample.length > 0)
      samples.append(item);
  }
  const meters = $('meters');
  meters.replaceChildren();
  page.meters = [];
  for (let c = 0; c < info.channels; c++) {
    const meter = document.createElement('div');
    meter.className = 'meter';
    meter.title = `Channel ${c + 1}: click to mute`;
    meter.innerHTML = `<div class="level"></div><div class="number">${c + 1}</div>`;
    meter.addEventListener('click', () => mute(c));
    meters.append(meter);
    page.meters.push(meter);
  }
  drawPlaylist();
}

function drawStatus(status) {
  page.playing = status.playing;
  page.seconds = status.seconds;
  $('position').textContent = `${status.position}/${page.info ? page.info.song_length : 0}`;
  $('pattern').textContent = status.pattern;
  $('row').textContent = status.row;
  $('speed').textContent = status.speed;
  $('tempo').textContent = status.tempo;
  $('led').textContent = status.led ? 'on' : 'off';
  status.volumes.forEach((volume, c) => {
    const meter = page.meters[c];
    if (!meter)
      return;
    meter.classList.toggle('muted', status.muted[c]);
    meter.firstChild.style.height = `${(100 * Math.max(volume, 0)) / VOLUME_FULL}%`;
  });
  if (!page.seeking) {
    $('seek').value = status.seconds;
    $('time').textContent = `${clock(status.seconds)} / ${clock(page.duration)}`;
  }
  drawPlay();
}

function drawPlay() {
  $('play').textContent = page.playing ? 'Pause' : 'Play';
}

function drawPlaylist() {
  const list = $('playlist');
  list.replaceChildren();
  page.list.forEach((entry, i) => {
    const item = document.createElement('li');
    item.textContent = entry.file.name;
    item.classList.toggle('current', i === page.current);
    item.classList.toggle('refused', entry.refused);
    item.addEventListener('click', () => playIndex(i));
    list.append(item);
  });
}

// The settings shown: those chosen, else the library's defaults.
function sound(name) {
  if (name in page.chosen)
    return page.chosen[name];
  const value = page.defaults ? page.defaults[name] : undefined;
  if (name === 'led' && value === 'default')
    return sound('filter') === 'none' ? 'off' : 'auto';
  return value;
}

function drawSound() {
  if (!page.defaults)
    return;
  $('clock').value = sound('clock');
  $('filter').value = sound('filter');
  $('led-setting').value = sound('led');
  $('separation').value = sound('separation');
  $('separation-value').textContent = Number(sound('separation')).toFixed(2);
  $('gain').textContent = `${sound('gain')} dB`;
}

function cycle(name, values) {
  setSound(name, values[(values.indexOf(sound(name)) + 1) % values.length]);
}

function key(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.target.matches('input, select'))
    return;
  const k = event.key;
  if (k === ' ')
    togglePlay();
  else if (k === 'ArrowLeft' || k === 'ArrowRight')
    send({ type: 'step', by: k === 'ArrowLeft' ? -1 : 1 });
  else if (k === 'n' || k === 'Enter')
    next(1);
  else if (k === 'p')
    previous();
  else if (k.length === 1 && CHANNEL_KEYS.includes(k))
    mute(CHANNEL_KEYS.indexOf(k));
  else if (k === 'f')
    cycle('filter', FILTERS);
  else if (k === 'l')
    cycle('led', LEDS);
  else if (k === '+' || k === '=' || k === '-')
    setSound('gain', Math.max(GAIN_RANGE[0], Math.min(GAIN_RANGE[1], sound('gain') + (k === '-' ? -1 : 1))));
  else
    return;
  event.preventDefault();
}

function wire() {
  $('open').addEventListener('change', (event) => addFiles([...event.target.files]));
  $('play').addEventListener('click', togglePlay);
  // A clicked button keeps no focus, so that space goes on pausing rather than pressing it.
  for (const id of ['previous', 'play', 'next'])
    $(id).addEventListener('mousedown', (event) => event.preventDefault());
  $('next').addEventListener('click', () => next(1));
  $('previous').addEventListener('click', previous);
  const seek = $('seek');
  seek.addEventListener('input', () => {
    page.seeking = true;
    $('time').textContent = `${clock(Number(seek.value))} / ${clock(page.duration)}`;
  });
  seek.addEventListener('change', () => {
    page.seeking = false;
    send({ type: 'seek', seconds: Number(seek.value) });
  });
  for (const [id, name] of [['clock', 'clock'], ['filter', 'filter'], ['led-setting', 'led']])
    $(id).addEventListener('change', (event) => setSound(name, event.target.value));
  // Once set, a control gives the keys back to the player.
  for (const id of ['seek', 'clock', 'filter', 'led-setting', 'separation'])
    $(id).addEventListener('change', (event) => event.target.blur());
  $('separation').addEventListener('input', (event) => {
    $('separation-value').textContent = Number(event.target.value).toFixed(2);
  });
  $('separation').addEventListener('change', (event) => setSound('separation', Number(event.target.value)));
  document.addEventListener('keydown', key);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    addFiles([...event.dataTransfer.files]);
  });
  // The library's defaults show before anything plays; it renders nothing here.
  import('./quarnel.js')
    .then((library) => library.default())
    .then((q) => {
      page.defaults = q.defaults();
      // The chooser offers the library's extensions, and still any file.
      $('open').accept = q.extensions().map((e) => `.${e.extension}`).join(',');
      drawSound();
    })
    .catch((error) => { $('message').textContent = error.message; });
}

wire();
window.quarnelPage = { renderOffline, page };
