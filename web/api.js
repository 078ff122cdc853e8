// The library in JavaScript terms: settings by their command-line names and
// values, a module as an object, and the library's reasons as exceptions.
// This runs inside the generated module, beside the C functions it wraps.

// The settings' fields, in the order quarnel_web_settings_field numbers them.
const SETTING_FIELDS = ['loops', 'separation', 'clock', 'rate', 'filter', 'led', 'gain', 'subsong', 'threads'];
const FLOAT_FIELDS = new Set(['separation', 'gain']);
// The words each setting takes, at the library's numbers for them.
const SETTING_WORDS = {
  clock: ['model', 'pal', 'ntsc'],
  filter: ['none', 'a500', 'a1200'],
  led: [null, 'auto', 'on', 'off'],
};
const ERROR_BYTES = 256;
// There are no threads to render on: every request renders on the caller's.
const THREADS = 1;

class QuarnelError extends Error {
  constructor(message) {
    super(message);
    this.name = 'QuarnelError';
  }
}

function wordValue(name, value) {
  const words = SETTING_WORDS[name];
  const index = typeof value === 'string' ? words.indexOf(value) : -1;
  if (index < 0)
    throw new QuarnelError(`${name} ${value}: give ${words.filter((w) => w).join(', ').replace(/, (?=[^,]*$)/, ' or ')}`);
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
    throw new QuarnelError('not enough memory');
  try {
    return use(pointer);
  } finally {
    _free(pointer);
  }
}

// Fills a settings structure at `pointer` from the library's defaults and the
// named settings given.
function writeSettings(pointer, given) {
  const size = _quarnel_web_settings_size();
  _quarnel_init_settings(pointer, size);
  const values = Object.assign({}, given, { threads: THREADS });
  for (const [name, value] of Object.entries(values)) {
    const field = SETTING_FIELDS.indexOf(name);
    if (field < 0 || (name === 'threads' && value !== THREADS))
      throw new QuarnelError(`unknown setting ${name}`);
    if (value === undefined)
      continue;
    const offset = pointer + _quarnel_web_settings_field(field);
    if (name in SETTING_WORDS)
      HEAP32[offset >> 2] = wordValue(name, value);
    else if (FLOAT_FIELDS.has(name))
      HEAPF32[offset >> 2] = numberValue(name, value);
    else if (Number.isInteger(numberValue(name, value)))
      HEAP32[offset >> 2] = value;
    else
      throw new QuarnelError(`${name} ${value}: give a whole number`);
  }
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
    return withHeap(bytes.length, (data) => withHeap(ERROR_BYTES, (error) => {
      HEAPU8.set(bytes, data);
      HEAPU8[error] = 0;
      const handle = _quarnel_open(data, bytes.length, s, error, ERROR_BYTES);
      if (!handle)
        throw new QuarnelError(UTF8ToString(error));
      return handle;
    }));
  });
}

class QuarnelModule {
  constructor(bytes, settings) {
    this._bytes = bytes;
    this._settings = Object.assign({}, settings);
    this._handle = openHandle(bytes, settings);
    this._buffer = 0;       // scratch for render, in the module's memory
    this._bufferFrames = 0;
    this._played = 0;       // frames rendered since the start or the last seek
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
    for (let s = 0; s < _quarnel_subsong_count(h); s++)
      subsongs.push({ number: s, start: _quarnel_subsong_start(h, s) });
    const total = Number(_quarnel_total_frames(h));
    return {
      title: UTF8ToString(_quarnel_title(h)),
      format: { name: UTF8ToString(_quarnel_format_name(h)), tag: UTF8ToString(_quarnel_format_tag(h)) },
      channels: _quarnel_channel_count(h),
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
        throw new QuarnelError('not enough memory');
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
    this._played += done;
    return HEAPF32.slice(pointer >> 2, (pointer >> 2) + 2 * done);
  }

  // Fills left and right (of one length) with the next frames, without
  // allocating: for an audio callback. Returns the frames written.
  renderPlanar(left, right) {
    const h = this._live();
    const frames = left.length;
    const pointer = this._reserve(frames);
    const done = _quarnel_render(h, pointer, frames);
    this._played += done;
    const floats = HEAPF32;
    for (let i = 0, at = pointer >> 2; i < done; i++, at += 2) {
      left[i] = floats[at];
      right[i] = floats[at + 1];
    }
    return done;
  }

  // Moves to a row of a song position; false when there is no such place.
  seekPosition(position, row = 0) {
    return _quarnel_seek(this._live(), position, row) === 0;
  }

  // Moves to a time of the song, in seconds from its start.
  seek(seconds) {
    const h = this._live();
    numberValue('seconds', seconds);
    this._played = Math.max(0, Math.round(seconds * this.rate));
    if (typeof _quarnel_seek_seconds === 'function') {
      if (_quarnel_seek_seconds(h, seconds) !== 0)
        throw new RangeError(`seconds ${seconds}: not within the song`);
      return;
    }
    // Until the library seeks by time: play again from the start, unheard.
    const target = this._played;
    const muted = [];
    for (let c = 0; c < this.channels; c++)
      muted.push(this.isMuted(c));
    const fresh = openHandle(this._bytes, this._settings);
    _quarnel_close(h);
    this._handle = fresh;
    const pointer = this._reserve(4096);
    for (let left = target; left > 0;) {
      const done = _quarnel_render(fresh, pointer, Math.min(left, 4096));
      if (done === 0)
        break;
      left -= done;
    }
    muted.forEach((on, c) => this.mute(c, on));
  }

  // Seconds from the start of the song to the frame rendered last. After a
  // seekPosition the library alone can tell; without it, this counts on.
  get position() {
    if (typeof _quarnel_get_position_seconds === 'function')
      return _quarnel_get_position_seconds(this._live());
    return this._played / this.rate;
  }

  // Seconds of the whole rendering the settings ask for; Infinity when endless.
  get duration() {
    const total = Number(_quarnel_total_frames(this._live()));
    return total < 0 ? Infinity : total / this.rate;
  }

  mute(channel, on = true) {
    _quarnel_mute(this._live(), this._channel(channel), on ? 1 : 0);
  }

  isMuted(channel) {
    return _quarnel_is_muted(this._live(), this._channel(channel)) === 1;
  }

  setFilter(filter) {
    _quarnel_set_filter(this._live(), wordValue('filter', filter));
    this._settings.filter = filter;
  }

  setLed(led) {
    _quarnel_set_led(this._live(), wordValue('led', led));
    this._settings.led = led;
  }

  setGain(db) {
    if (_quarnel_set_gain(this._live(), numberValue('gain', db)) !== 0)
      throw new QuarnelError(`gain ${db}: give a number of dB from -60 to 24`);
    this._settings.gain = db;
  }

  // Where playback stands: the tick whose sound was rendered last.
  status() {
    const h = this._live();
    const volumes = [];
    for (let c = 0; c < this.channels; c++)
      volumes.push(_quarnel_get_volume(h, c));
    return {
      position: _quarnel_get_position(h),
      pattern: _quarnel_get_pattern(h),
      row: _quarnel_get_row(h),
      tick: _quarnel_get_tick(h),
      speed: _quarnel_get_speed(h),
      tempo: _quarnel_get_tempo(h),
      led: _quarnel_led_active(h) === 1,
      volumes,
    };
  }

  close() {
    if (this._handle)
      _quarnel_close(this._handle);
    _free(this._buffer);
    this._handle = 0;
    this._buffer = 0;
    this._bufferFrames = 0;
  }
}

// The library's default settings, by the names and words open() takes;
// led is 'default' (auto with a filter, off without) unless set.
function defaults() {
  return withHeap(_quarnel_web_settings_size(), (s) => {
    _quarnel_init_settings(s, _quarnel_web_settings_size());
    const values = {};
    SETTING_FIELDS.forEach((name, field) => {
      const at = (s + _quarnel_web_settings_field(field)) >> 2;
      if (name in SETTING_WORDS)
        values[name] = SETTING_WORDS[name][HEAP32[at]] || 'default';
      else if (name !== 'threads')
        values[name] = FLOAT_FIELDS.has(name) ? HEAPF32[at] : HEAP32[at];
    });
    return values;
  });
}

Module['QuarnelError'] = QuarnelError;
Module['defaults'] = defaults;
Object.defineProperty(Module, 'version', { get: () => UTF8ToString(_quarnel_version()) });
Module['open'] = (data, settings = {}) => new QuarnelModule(asBytes(data), settings);
// Bytes of the heap in use: what open modules hold.
Module['memoryInUse'] = () => _quarnel_web_heap_in_use();
