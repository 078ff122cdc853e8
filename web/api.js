// The library in JavaScript terms: settings by their command-line names and
// values, a module as an object, and the library's reasons as exceptions.
// This runs inside the generated module, beside the C functions it wraps.

// The structures' fields, in the order web/glue.cpp numbers them.
const SETTING_FIELDS = ['loops', 'separation', 'clock', 'rate', 'filter', 'led', 'gain', 'subsong', 'threads', 'engine'];
const FLOAT_FIELDS = new Set(['separation', 'gain']);
const STATUS_FIELDS = ['position', 'pattern', 'row', 'tick', 'speed', 'tempo', 'subsong', 'led', 'seconds',
  'channels', 'volumes'];
// The words each setting takes, at the library's numbers for them.
const SETTING_WORDS = {
  clock: ['model', 'pal', 'ntsc'],
  filter: ['none', 'a500', 'a1200'],
  led: ['default', 'auto', 'on', 'off'],
  engine: ['exact', 'steps'],
};
// enum quarnel_error, as QuarnelError.kind tells it.
const ERROR_KINDS = [null, 'not-a-module', 'damaged', 'settings', 'memory'];
const ERROR_BYTES = 256;
// There are no threads to render on: every request renders on the caller's.
const THREADS = 1;

class QuarnelError extends Error {
  constructor(message, kind = 'settings') {
    super(message);
    this.name = 'QuarnelError';
    this.kind = kind;
  }
}

// The words a setting takes, as the programs' options take them.
function wordValue(name, value) {
  const words = SETTING_WORDS[name];
  const index = typeof value === 'string' && value !== 'default' ? words.indexOf(value) : -1;
  if (index < 0) {
    const given = words.filter((word) => word !== 'default');
    throw new QuarnelError(`${name} ${value}: give ${given.slice(0, -1).join(', ')} or ${given[given.length - 1]}`);
  }
  return index;
}

function numberValue(name, value) {
  if (typeof value !== 'number' || !Number.isFinite(value))
    throw new QuarnelError(`${name} ${value}: give a number`);
  return value;
}

function withHeap(bytes, use) {
  const pointer = _malloc(Math.max(bytes, 1));
  if (!pointer)
    throw new QuarnelError('not enough memory', 'memory');
  try {
    return use(pointer);
  } finally {
    _free(pointer);
  }
}

// Fills a settings structure at `pointer` from the library's defaults and the
// named settings given.
function writeSettings(pointer, given) {
  _quarnel_default_settings(pointer);
  const values = Object.assign({}, given, { threads: THREADS });
  for (const [name, value] of Object.entries(values)) {
    const field = SETTING_FIELDS.indexOf(name);
    if (field < 0 || (name === 'threads' && value !== THREADS))
      throw new QuarnelError(`unknown setting ${name}`);
    if (value === undefined)
      continue;
    const at = (pointer + _quarnel_web_settings_field(field)) >> 2;
    if (name in SETTING_WORDS)
      HEAP32[at] = wordValue(name, value);
    else if (FLOAT_FIELDS.has(name))
      HEAPF32[at] = numberValue(name, value);
    else if (Number.isInteger(numberValue(name, value)))
      HEAP32[at] = value;
    else
      throw new QuarnelError(`${name} ${value}: give a whole number`);
  }
}

// The library's default settings, by the names and words open() takes; led
// is 'default' (auto with a filter, off without) unless set.
function defaults() {
  return withHeap(_quarnel_web_settings_size(), (s) => {
    _quarnel_default_settings(s);
    const values = {};
    SETTING_FIELDS.forEach((name, field) => {
      const at = (s + _quarnel_web_settings_field(field)) >> 2;
      if (name in SETTING_WORDS)
        values[name] = SETTING_WORDS[name][HEAP32[at]];
      else if (name !== 'threads')
        values[name] = FLOAT_FIELDS.has(name) ? HEAPF32[at] : HEAP32[at];
    });
    return values;
  });
}

// The file extensions of the modules the library plays.
function extensions() {
  const list = [];
  for (let entry = _quarnel_get_extensions(); HEAPU32[entry >> 2]; entry += 8)
    list.push({ extension: UTF8ToString(HEAPU32[entry >> 2]), format: UTF8ToString(HEAPU32[(entry + 4) >> 2]) });
  return list;
}

function asBytes(data) {
  if (data instanceof Uint8Array)
    return data;
  if (data instanceof ArrayBuffer || ArrayBuffer.isView(data))
    return new Uint8Array(data.buffer || data, data.byteOffset || 0, data.byteLength);
  throw new TypeError('a module is given as a Uint8Array or an ArrayBuffer');
}

function openHandle(bytes, settings) {
  return withHeap(_quarnel_web_settings_size(), (s) => {
    writeSettings(s, settings);
    return withHeap(bytes.length + 4 + ERROR_BYTES, (data) => {
      const kind = data + bytes.length + (4 - (bytes.length % 4)) % 4;
      const error = kind + 4;
      HEAPU8.set(bytes, data);
      HEAPU8[error] = 0;
      const handle = _quarnel_open_ex(data, bytes.length, s, kind, error, ERROR_BYTES);
      if (!handle)
        throw new QuarnelError(UTF8ToString(error), ERROR_KINDS[HEAP32[kind >> 2]] || 'settings');
      return handle;
    });
  });
}

class QuarnelModule {
  constructor(bytes, settings) {
    this._handle = openHandle(bytes, settings);
    this._buffer = 0;       // scratch for render, in the module's memory
    this._bufferFrames = 0;
    this._status = _malloc(_quarnel_web_status_size());
    this.channels = _quarnel_channel_count(this._handle);
    this.rate = settings.rate !== undefined ? settings.rate : defaults().rate;
  }

  _live() {
    if (!this._handle)
      throw new QuarnelError('the module is closed');
    return this._handle;
  }

  _channel(channel) {
    if (!Number.isInteger(channel) || channel < 0 || channel >= this.channels)
      throw new RangeError(`channel ${channel}: give 0 to ${this.channels - 1}`);
    return channel;
  }

  // What `quarnel-render --info --json` prints, less the file's name.
  get info() {
    const h = this._live();
    const samples = [];
    for (let i = 1; i <= _quarnel_sample_count(h); i++)
      samples.push({
        number: i,
        name: UTF8ToString(_quarnel_sample_name(h, i)),
        length: _quarnel_sample_length(h, i),
        loop_start: _quarnel_sample_loop_start(h, i),
        loop_length: _quarnel_sample_loop_length(h, i),
        volume: _quarnel_sample_volume(h, i),
        finetune: _quarnel_sample_finetune(h, i),
      });
    const orders = [];
    for (let p = 0; p < Math.min(_quarnel_song_length(h), 128); p++)
      orders.push(_quarnel_order(h, p));
    const subsongs = [];
    for (let s = 0; s < _quarnel_subsong_count(h); s++) {
      // Frames as quarnel-render --info gives them: the library's seconds times the rate, rounded.
      const seconds = _quarnel_subsong_seconds(h, s);
      const frames = seconds < 0 ? null : Math.round(seconds * this.rate);
      subsongs.push({
        number: s,
        start: _quarnel_subsong_start(h, s),
        frames,
        seconds: frames === null ? null : frames / this.rate,
      });
    }
    const total = Number(_quarnel_total_frames(h));
    return {
      title: UTF8ToString(_quarnel_title(h)),
      format: { name: UTF8ToString(_quarnel_format_name(h)), tag: UTF8ToString(_quarnel_format_tag(h)) },
      channels: _quarnel_channel_count(h),
      timing: UTF8ToString(_quarnel_timing(h)),
      samples,
      song_length: _quarnel_song_length(h),
      orders,
      patterns: _quarnel_pattern_count(h),
      subsongs,
      subsong: _quarnel_subsong(h),
      rate: this.rate,
      playthrough_frames: Number(_quarnel_playthrough_frames(h)),
      frames: total < 0 ? null : total,
      capped: _quarnel_total_capped(h) === 1,
    };
  }

  _reserve(frames) {
    if (frames > this._bufferFrames) {
      const pointer = _malloc(frames * 8);
      if (!pointer)
        throw new QuarnelError('not enough memory', 'memory');
      _free(this._buffer);
      this._buffer = pointer;
      this._bufferFrames = frames;
    }
    return this._buffer;
  }

  // Up to `frames` frames as interleaved stereo floats; shorter at the end.
  render(frames) {
    const h = this._live();
    if (!Number.isInteger(frames) || frames < 0)
      throw new RangeError(`frames ${frames}: give a whole number from 0`);
    const pointer = this._reserve(frames);
    const done = _quarnel_render(h, pointer, frames);
    return HEAPF32.slice(pointer >> 2, (pointer >> 2) + 2 * done);
  }

  // Fills left and right (of one length) with the next frames, without
  // allocating: for an audio callback. Returns the frames written.
  renderPlanar(left, right) {
    const h = this._live();
    const frames = left.length;
    const pointer = this._reserve(frames);
    const done = _quarnel_render(h, pointer, frames);
    const floats = HEAPF32;
    for (let i = 0, at = pointer >> 2; i < done; i++, at += 2) {
      left[i] = floats[at];
      right[i] = floats[at + 1];
    }
    return done;
  }

  // Moves to a time, in seconds from the subsong's start; returns the time
  // of the frame it moved to.
  seek(seconds) {
    const at = _quarnel_seek_seconds(this._live(), numberValue('seconds', seconds));
    if (at < 0)
      throw new RangeError(`seconds ${seconds}: give a time from 0`);
    return at;
  }

  // Moves to a row of a song position; false when there is no such place.
  seekPosition(position, row = 0) {
    return _quarnel_seek(this._live(), position, row) === 0;
  }

  // Seconds from the subsong's start to the frame rendered last.
  get position() {
    return _quarnel_get_position_seconds(this._live());
  }

  // Seconds of the whole rendering the settings ask for; Infinity when endless.
  get duration() {
    const seconds = _quarnel_duration_seconds(this._live());
    return seconds < 0 ? Infinity : seconds;
  }

  mute(channel, on = true) {
    _quarnel_mute(this._live(), this._channel(channel), on ? 1 : 0);
  }

  isMuted(channel) {
    return _quarnel_is_muted(this._live(), this._channel(channel)) === 1;
  }

  setFilter(filter) {
    _quarnel_set_filter(this._live(), wordValue('filter', filter));
  }

  setLed(led) {
    _quarnel_set_led(this._live(), wordValue('led', led));
  }

  setGain(db) {
    if (_quarnel_set_gain(this._live(), numberValue('gain', db)) !== 0)
      throw new QuarnelError(`gain ${db}: give a number of dB from -60 to 24`);
  }

  // Where playback stands: the tick whose sound was rendered last.
  status() {
    const s = this._status;
    HEAPU32[s >> 2] = _quarnel_web_status_size();
    _quarnel_get_status(this._live(), s);
    const field = (name) => s + _quarnel_web_status_field(STATUS_FIELDS.indexOf(name));
    const status = {};
    for (const name of ['position', 'pattern', 'row', 'tick', 'speed', 'tempo', 'subsong'])
      status[name] = HEAP32[field(name) >> 2];
    status.led = HEAP32[field('led') >> 2] === 1;
    status.seconds = HEAPF64[field('seconds') >> 3];
    const volumes = field('volumes') >> 2;
    status.volumes = Array.from(HEAP32.subarray(volumes, volumes + this.channels));
    return status;
  }

  close() {
    if (this._handle)
      _quarnel_close(this._handle);
    _free(this._buffer);
    _free(this._status);
    this._handle = 0;
    this._buffer = 0;
    this._bufferFrames = 0;
    this._status = 0;
  }
}

Module['QuarnelError'] = QuarnelError;
Object.defineProperty(Module, 'version', { get: () => UTF8ToString(_quarnel_version()) });
Module['open'] = (data, settings = {}) => new QuarnelModule(asBytes(data), settings);
Module['defaults'] = defaults;
Module['extensions'] = extensions;
// Bytes of the heap in use: what open modules hold.
Module['memoryInUse'] = () => _quarnel_web_heap_in_use();
