// Types of the WebAssembly build of libquarnel (quarnel.js).

/** The sound settings, by the names and values of the programs' options. Omitted: the library's defaults. */
export interface Settings {
  loops?: number;             // playthroughs, 1 .. 100; 0 = endless
  separation?: number;        // -1 (swapped) .. 0 (mono) .. 1 (hard sides)
  clock?: 'model' | 'pal' | 'ntsc';
  rate?: number;              // frames per second, 8000 .. 192000
  filter?: 'none' | 'a500' | 'a1200';
  led?: 'auto' | 'on' | 'off';
  gain?: number;              // dB, -60 .. 24
  subsong?: number;           // from 0
  engine?: 'exact' | 'steps'; // steps: the same filter from the voices' steps, faster, within -110 dBFS of exact
}

/** The library's defaults; led is 'default' (auto with a filter, off without). */
export interface Defaults extends Required<Omit<Settings, 'led'>> {
  led: 'default' | 'auto' | 'on' | 'off';
}

export interface SampleInfo {
  number: number;
  name: string;
  length: number;
  loop_start: number;
  loop_length: number;
  volume: number;
  finetune: number;
}

/** What `quarnel-render --info --json` prints, less the file's name. */
export interface Info {
  title: string;
  format: { name: string; tag: string };
  channels: number;
  timing: 'cia' | 'vblank';   // vblank: every effect F sets the speed
  samples: SampleInfo[];
  song_length: number;
  orders: number[];
  patterns: number;
  subsongs: { number: number; start: number; frames: number | null; seconds: number | null }[];
  subsong: number;
  rate: number;
  playthrough_frames: number;
  frames: number | null;      // null when endless
  capped: boolean;
}

/** Where playback stands: the tick whose sound was rendered last. */
export interface Status {
  position: number;
  pattern: number;
  row: number;
  tick: number;
  speed: number;
  tempo: number;
  subsong: number;
  led: boolean;               // the LED filter sounds
  seconds: number;            // as Module.position
  volumes: number[];          // by channel, 0 .. 64
}

export interface Module {
  readonly info: Info;
  readonly channels: number;
  readonly rate: number;
  /** Seconds from the start to the frame rendered last. */
  readonly position: number;
  /** Seconds of the whole rendering; Infinity when endless. */
  readonly duration: number;
  /** Up to `frames` frames, interleaved left and right; shorter at the end. */
  render(frames: number): Float32Array;
  /** Fills both arrays (of one length) with the next frames; returns the frames written. */
  renderPlanar(left: Float32Array, right: Float32Array): number;
  /** Moves to a time from the subsong's start; returns the time of the frame it reached. */
  seek(seconds: number): number;
  seekPosition(position: number, row?: number): boolean;
  mute(channel: number, on?: boolean): void;
  isMuted(channel: number): boolean;
  setFilter(filter: 'none' | 'a500' | 'a1200'): void;
  setLed(led: 'auto' | 'on' | 'off'): void;
  setGain(db: number): void;
  status(): Status;
  close(): void;
}

/** A refusal, with the library's reason as its message. */
export interface QuarnelError extends Error {
  name: 'QuarnelError';
  kind: 'not-a-module' | 'damaged' | 'settings' | 'memory';
}

export interface Library {
  readonly version: string;
  readonly QuarnelError: new (message: string, kind?: QuarnelError['kind']) => QuarnelError;
  open(data: Uint8Array | ArrayBuffer, settings?: Settings): Module;
  defaults(): Defaults;
  /** The file extensions of the modules the library plays (the bytes decide, never the name). */
  extensions(): { extension: string; format: string }[];
  /** Bytes of the heap in use: what the open modules hold. */
  memoryInUse(): number;
}

export interface Options {
  /** quarnel.wasm already compiled: the library is ready at once (an AudioWorklet passes this). */
  wasmModule?: WebAssembly.Module;
  wasmBinary?: ArrayBuffer | Uint8Array;
}

export default function Quarnel(options?: Options): Promise<Library>;
