// The web player page in a headless Chromium: it plays a generated module,
// shows what it is and refuses what is not one with the library's reason, and
// its own player, rendered offline, gives the native floats.
//   node tests/web/page_test.mjs NATIVE-BUILD WEB-BUILD [OUTPUT-DIR]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Browser, serve } from './browser.mjs';

const [nativeBuild, webBuild] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const output = path.resolve(process.argv[4] || path.join(webBuild, 'test-output'));
const render = path.join(nativeBuild, 'quarnel-render');
const example = path.join(nativeBuild, 'example.mod');
const OFFLINE_FRAMES = 10 * 48000;
const CONFIGS = [
  { name: 'defaults', settings: {}, args: [] },
  { name: 'pal, a500', settings: { clock: 'pal', filter: 'a500' }, args: ['--clock', 'pal', '--filter', 'a500'] },
];

let server, browser, page;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-page-'));
const xm = path.join(scratch, 'tune.xm');
const second = path.join(scratch, 'second.mod');

// Nothing here takes long: a browser that hangs fails the test.
const TIMEOUT = { timeout: 60000 };

before(async () => {
  const bytes = new Uint8Array(400);
  bytes.set(new TextEncoder().encode('Extended Module: a tune'));
  fs.writeFileSync(xm, bytes);
  fs.copyFileSync(example, second);
  fs.mkdirSync(output, { recursive: true });
  server = await serve(webBuild, { '/fixtures/example.mod': example });
  browser = await Browser.launch();
  page = await browser.page();
  await page.open(`${server.url}/index.html`);
}, TIMEOUT);

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

function clock(seconds) {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

test('the page refuses an XM with the library\'s reason, plays the module after it and shows what it is', TIMEOUT, async () => {
  const info = JSON.parse(execFileSync(render, ['--info', '--json', example], { encoding: 'utf8' }));
  await page.until('window.quarnelPage?.page.defaults', 'the library\'s defaults');
  await page.setFiles('#open', [xm, example, second]);
  await page.until(`document.getElementById('title').textContent === ${JSON.stringify(info.title)}`, 'the title');
  assert.equal(await page.evaluate("document.getElementById('message').textContent"),
    'tune.xm is not a MOD module (it is an XM module)');
  assert.equal(await page.evaluate("document.getElementById('length').textContent"),
    clock(info.playthrough_frames / info.rate));
  assert.equal(await page.evaluate("document.getElementById('format').textContent"),
    `${info.format.name} (${info.format.tag})`);
  assert.equal(await page.evaluate("document.querySelectorAll('#meters .meter').length"), info.channels);
  // Two seconds played in real time: the worklet renders as the context asks.
  await page.until('window.quarnelPage.page.seconds > 2', 'two seconds of playing');
  assert.equal(await page.evaluate("document.getElementById('row').textContent") !== '-', true);
  await page.screenshot(path.join(output, 'page-playing.png'));
});

async function press(key, code, keyCode) {
  for (const type of ['keyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode, text: type === 'keyDown' && key.length === 1 ? key : undefined });
}

const seconds = () => page.evaluate('window.quarnelPage.page.seconds');
const muted = (c) => `document.querySelectorAll('#meters .meter')[${c}].classList.contains('muted')`;

test('keys and settings act on the module playing', TIMEOUT, async () => {
  await press('2', 'Digit2', 50);
  await page.until(muted(1), 'channel 2 muted by its key');
  await page.until(`document.querySelectorAll('#meters .level')[1].style.height === '0%'`, 'a silent meter');
  await press('2', 'Digit2', 50);
  await page.until(`!${muted(1)}`, 'channel 2 sounding again');
  await press('ArrowRight', 'ArrowRight', 39);
  await page.until(`document.getElementById('position').textContent.startsWith('1/')`, 'the next song position');
  await press('f', 'KeyF', 70);
  await page.until(`document.getElementById('filter').value === 'a500'`, 'the next filter');
  // The clock has no setter: the module opens again and plays on from its row, its time kept.
  const before = await seconds();
  await page.evaluate(`(() => { const s = document.getElementById('clock'); s.value = 'pal'; s.dispatchEvent(new Event('change')); })()`);
  await page.until(`window.quarnelPage.page.seconds > ${before + 0.5}`, 'playing on after the clock changed');
  // A drag of the position bar ends with a change where it was let go.
  await page.evaluate(`(() => { const s = document.getElementById('seek'); s.value = 30; s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); })()`);
  await page.until('window.quarnelPage.page.seconds >= 30', 'the time the position bar was set to');
  // At the end of the song the next module in the list plays.
  await page.evaluate(`(() => { const s = document.getElementById('seek'); s.value = s.max - 0.5; s.dispatchEvent(new Event('change')); })()`);
  await page.until(`document.querySelector('#playlist li.current')?.textContent === 'second.mod'`, 'the next module');
  await page.until('window.quarnelPage.page.seconds > 0.2 && window.quarnelPage.page.seconds < 5', 'it playing from its start');
  await press(' ', 'Space', 32);
  await page.until(`document.getElementById('play').textContent === 'Play'`, 'paused');
});

for (const config of CONFIGS) {
  test(`the page's player rendered offline at 48000 frames/s gives the native floats (${config.name})`, TIMEOUT, async () => {
    const base64 = await page.evaluate(`(async () => {
      const bytes = await (await fetch('/fixtures/example.mod')).arrayBuffer();
      const floats = await window.quarnelPage.renderOffline(bytes, ${JSON.stringify(config.settings)}, ${OFFLINE_FRAMES});
      const url = await new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsDataURL(new Blob([floats]));
      });
      return url.slice(url.indexOf(',') + 1);
    })()`);
    const mine = Buffer.from(base64, 'base64');
    const native = execFileSync(render,
      ['--frames', String(OFFLINE_FRAMES), '--format', 'f32', '--quiet', ...config.args, example, '-'],
      { maxBuffer: 1 << 30 });
    assert.equal(mine.length, native.length);
    const at = mine.findIndex((byte, i) => byte !== native[i]);
    assert.equal(at, -1, `the floats differ from byte ${at} (frame ${Math.floor(at / 8)})`);
  });
}

test('the page has no console errors', () => {
  assert.deepEqual(page.problems, []);
});
