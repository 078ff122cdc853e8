// The web player's sound: the library lives in the AudioWorklet's own thread
// and renders each block the audio context asks for, so that nothing the
// page does can make it late. The page talks to it through messages only.
import Quarnel from './quarnel.js';

// The worklet's scope has no URL, which the generated module uses to name
// quarnel.wasm beside itself; the name is never fetched here.
if (typeof URL === 'undefined') {
  globalThis.URL = class {
    constructor(path, base) {
      this.href = String(base).replace(/[^/]*$/, '') + path;
    }

    toString() {
      return this.href;
    }
  };
}

// A status message to the page every this many frames (20 a second at 48000
// frames/s): enough for meters that follow the music.
const STATUS_FRAMES = 2400;
// What the page may ask, each a method of the player.
const COMMANDS = new Set(['load', 'play', 'pause', 'seek', 'step', 'mute', 'set']);

class QuarnelPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, load } = options.processorOptions;
    // A worklet can neither fetch nor wait: the library is compiled here, at
    // once, from the bytes the page fetched.
    this.q = { wasmModule: wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm) };
    Quarnel(this.q);
    this.module = null;
    this.bytes = null;
    this.settings = {};
    this.playing = false;
    this.untilStatus = 0;
    this.port.onmessage = (event) => this.command(event.data);
    if (load)
      this.command(load);
  }

  command(message) {
    try {
      if (!COMMANDS.has(message.type))
        throw new Error(`the player knows no command ${message.type}`);
      this[message.type](message);
    } catch (error) {
      this.port.postMessage({ type: 'error', message: error.message });
    }
  }

  load({ bytes, settings, name, play }) {
    this.close();
    try {
      this.module = this.q.open(new Uint8Array(bytes), settings);
    } catch (error) {
      this.port.postMessage({ type: 'refused', name, reason: error.message });
      return;
    }
    this.bytes = bytes;
    this.settings = Object.assign({}, settings);
    this.playing = play !== false;
    this.port.postMessage({ type: 'loaded', name, info: this.module.info, duration: this.module.duration });
    this.status();
  }

  close() {
    if (this.module)
      this.module.close();
    this.module = null;
    this.playing = false;
  }

  play() {
    this.playing = this.module !== null;
    this.status();
  }

  pause() {
    this.playing = false;
    this.status();
  }

  seek({ seconds }) {
    this.module.seek(Math.max(0, Math.min(seconds, this.module.duration)));
    this.status();
  }

  // One song position back or forward, from its first row.
  step({ by }) {
    const { position } = this.module.status();
    const last = Math.min(Math.max(this.module.info.song_length, 1), 128) - 1;
    this.module.seekPosition(Math.max(0, Math.min(position + by, last)), 0);
    this.status();
  }

  mute({ channel, on }) {
    this.module.mute(channel, on);
    this.status();
  }

  // Filter, LED and gain change in the playing module. Clock and separation
  // have no setter in the library: the module opens again with them and goes
  // on from the frame it had reached.
  set({ name, value }) {
    this.settings[name] = value;
    if (!this.module)
      return;
    if (name === 'filter')
      this.module.setFilter(value);
    else if (name === 'led')
      this.module.setLed(value);
    else if (name === 'gain')
      this.module.setGain(value);
    else
      this.reopen();
    this.status();
  }

  reopen() {
    const old = this.module;
    const fresh = this.q.open(new Uint8Array(this.bytes), this.settings);
    for (let c = 0; c < old.channels; c++)
      fresh.mute(c, old.isMuted(c));
    fresh.seek(old.position);
    old.close();
    this.module = fresh;
  }

  status() {
    const m = this.module;
    if (!m)
      return;
    const muted = [];
    for (let c = 0; c < m.channels; c++)
      muted.push(m.isMuted(c));
    this.port.postMessage(Object.assign({ type: 'status', playing: this.playing, muted }, m.status()));
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (!this.playing)
      return true;
    const done = this.module.renderPlanar(left, right);
    this.untilStatus -= done;
    if (this.untilStatus <= 0) {
      this.untilStatus = STATUS_FRAMES;
      this.status();
    }
    if (done < left.length) {
      this.playing = false;
      this.port.postMessage({ type: 'ended' });
    }
    return true;
  }
}

registerProcessor('quarnel-player', QuarnelPlayer);
