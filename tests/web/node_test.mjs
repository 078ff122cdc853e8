// The WebAssembly library against the native quarnel-render: the same bytes
// for the same module and options, the same --info, the same reasons.
//   node tests/web/node_test.mjs NATIVE-BUILD WEB-BUILD
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const [nativeBuild, webBuild] = process.argv.slice(2).map((p) => path.resolve(p));
const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const render = path.join(nativeBuild, 'quarnel-render');
const q = await (await import(path.join(webBuild, 'quarnel.js'))).default();

const SECONDS = 10;
// The settings by their command-line names, as the page and the programs take them.
const CONFIGS = [
  { name: 'defaults', settings: {}, args: [] },
  { name: 'pal, a500', settings: { clock: 'pal', filter: 'a500' }, args: ['--clock', 'pal', '--filter', 'a500'] },
  { name: '44100 frames/s', settings: { rate: 44100 }, args: ['--rate', '44100'] },
  { name: 'steps engine', settings: { engine: 'steps' }, args: ['--engine', 'steps'] },
];

function realModule(pkg, file) {
  const run = spawnSync(path.join(source, 'scripts/fetch-module.sh'), [pkg, file], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim() : null;
}

const MODULES = [
  { name: 'generated', file: path.join(nativeBuild, 'example.mod') },
  { name: 'real', file: realModule('rockdodger', 'usr/share/rockdodger/magic.mod') },
];

function nativeFloats(file, args, frames) {
  return execFileSync(render, ['--frames', String(frames), '--format', 'f32', '--quiet', ...args, file, '-'],
    { maxBuffer: 1 << 30 });
}

function firstDifference(a, b) {
  const x = new Float32Array(a.buffer, a.byteOffset, a.byteLength / 4);
  const y = new Float32Array(b.buffer, b.byteOffset, b.byteLength / 4);
  for (let i = 0; i < Math.min(x.length, y.length); i++)
    if (Object.is(x[i], y[i]) === false)
      return `float ${i}: ${x[i]} here, ${y[i]} natively`;
  return `${x.length} floats here, ${y.length} natively`;
}

for (const mod of MODULES) {
  for (const config of CONFIGS) {
    test(`${mod.name} module, ${config.name}: the native floats and --info`, (t) => {
      if (!mod.file)
        return t.skip('the real module cannot be fetched (no archive)');
      const m = q.open(fs.readFileSync(mod.file), config.settings);
      try {
        const native = JSON.parse(execFileSync(render, ['--info', '--json', ...config.args, mod.file], { encoding: 'utf8' }));
        delete native.file;
        assert.deepEqual(m.info, native);
        const frames = SECONDS * m.rate;
        const floats = m.render(frames);
        const mine = Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength);
        const theirs = nativeFloats(mod.file, config.args, frames);
        assert.ok(mine.equals(theirs), firstDifference(mine, theirs));
      } finally {
        m.close();
      }
    });
  }
}

// The filter's taps are made for each clock and rate from the C library's
// sine and cosine: a spread of both, the ends of the range included.
test('every clock at rates across the range gives the native floats', () => {
  const file = MODULES[0].file;
  const bytes = fs.readFileSync(file);
  for (const clock of ['model', 'pal', 'ntsc']) {
    for (const rate of [8000, 11025, 22050, 31337, 44100, 48000, 64000, 88200, 96000, 144000, 176400, 192000]) {
      const frames = Math.floor(rate / 4);
      const m = q.open(bytes, { clock, rate });
      const floats = m.render(frames);
      m.close();
      const mine = Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength);
      const theirs = nativeFloats(file, ['--clock', clock, '--rate', String(rate)], frames);
      assert.ok(mine.equals(theirs), `${clock} at ${rate}: ${firstDifference(mine, theirs)}`);
    }
  }
});

test('a gzip-wrapped module unpacks as natively', () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-web-')), 'example.mod.gz');
  fs.writeFileSync(file, zlib.gzipSync(fs.readFileSync(MODULES[0].file)));
  const m = q.open(fs.readFileSync(file));
  const floats = m.render(48000);
  m.close();
  const mine = Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength);
  const theirs = nativeFloats(file, [], 48000);
  assert.ok(mine.equals(theirs), firstDifference(mine, theirs));
  const damaged = fs.readFileSync(file).subarray(0, 2000);
  assert.throws(() => q.open(damaged), { name: 'QuarnelError', kind: 'damaged' });
});

test('a render is shorter at the end of the song, and empty after it', () => {
  const m = q.open(fs.readFileSync(MODULES[0].file));
  const total = m.info.frames;
  assert.equal(m.render(total - 100).length, 2 * (total - 100));
  assert.equal(m.render(1000).length, 2 * 100);
  assert.equal(m.render(1000).length, 0);
  m.close();
});

test('the setters, a seek and a mute play what the native program plays', () => {
  const file = MODULES[0].file;
  const bytes = fs.readFileSync(file);
  const set = q.open(bytes);
  set.setFilter('a1200');
  set.setLed('on');
  set.setGain(-6);
  const setFloats = Buffer.from(set.render(48000).buffer);
  const setNative = nativeFloats(file, ['--filter', 'a1200', '--led', 'on', '--gain', '-6'], 48000);
  assert.ok(setFloats.equals(setNative), firstDifference(setFloats, setNative));
  set.close();

  const m = q.open(bytes);
  assert.equal(m.seek(5), 5);
  assert.equal(m.position, 5);
  const after = Buffer.from(m.render(48000).buffer);
  const native = nativeFloats(file, [], 6 * 48000).subarray(5 * 48000 * 8);
  assert.ok(after.equals(native), firstDifference(after, native));
  const status = m.status();
  assert.equal(status.seconds, 6);
  assert.equal(status.volumes.length, m.channels);
  m.mute(0, true);
  assert.equal(m.isMuted(0), true);
  m.render(4800);
  assert.equal(m.status().volumes[0], 0);
  m.close();
  assert.throws(() => m.render(1), { name: 'QuarnelError', message: 'the module is closed' });
});

test('refusals are exceptions with the library\'s reasons', () => {
  const xm = new Uint8Array(400);
  xm.set(new TextEncoder().encode('Extended Module: a tune'));
  const xmFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-web-')), 'tune.xm');
  fs.writeFileSync(xmFile, xm);
  const native = spawnSync(render, ['--info', xmFile], { encoding: 'utf8' }).stderr.trim();
  const mod = fs.readFileSync(MODULES[0].file);
  const cases = [
    [xm, {}, 'not a MOD module (it is an XM module)', 'not-a-module'],
    [new Uint8Array(0), {}, 'the file is empty', 'not-a-module'],
    [mod, { rate: 1000 }, 'the rate must be 8000 to 192000 frames per second', 'settings'],
    [mod, { clock: 'amiga' }, 'clock amiga: give model, pal or ntsc', 'settings'],
    [mod, { led: 'default' }, 'led default: give auto, on or off', 'settings'],
    [mod, { loops: 1.5 }, 'loops 1.5: give a whole number', 'settings'],
    [mod, { speed: 2 }, 'unknown setting speed', 'settings'],
  ];
  for (const [bytes, settings, reason, kind] of cases)
    assert.throws(() => q.open(bytes, settings), { name: 'QuarnelError', message: reason, kind });
  assert.equal(native, `quarnel-render: ${xmFile} is not a MOD module (it is an XM module)`);
});

test('a thousand opens and closes leave the memory as it was', () => {
  const bytes = fs.readFileSync(MODULES[0].file);
  q.open(bytes).close();
  const before = q.memoryInUse();
  for (let i = 0; i < 1000; i++) {
    const m = q.open(bytes);
    m.render(1024);
    m.close();
  }
  assert.equal(q.memoryInUse(), before);
});
