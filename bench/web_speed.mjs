// Render speed of the WebAssembly library in node and in Chromium beside the
// native library, the same module on the same machine, taking turns; then
// the share of a CPU the web page takes while it plays the module.
//   node bench/web_speed.mjs [-b BUILD] [-w WEB-BUILD] [-s SECONDS] [-r RUNS] [-p PLAY-SECONDS] [MODULE]
// Pin it to an idle core (taskset -c 3 node bench/web_speed.mjs): the
// programs it starts, Chromium's processes included, inherit the pinning.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Browser, serve } from '../tests/web/browser.mjs';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const options = { b: 'build', w: 'build-web', s: '60', r: '5', p: '10' };
const rest = [];
for (let i = 2; i < process.argv.length; i++) {
  const arg = process.argv[i];
  if (/^-[bwsrp]$/.test(arg))
    options[arg[1]] = process.argv[++i];
  else
    rest.push(arg);
}
const build = path.resolve(source, options.b);
const web = path.resolve(source, options.w);
const module = path.resolve(rest[0] || path.join(build, 'example.mod'));
const RATE = 48000;
const frames = Number(options.s) * RATE;
const runs = Number(options.r);
const BLOCK = 4096;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One thread, as the web library renders.
function nativeSeconds() {
  const start = process.hrtime.bigint();
  const run = spawnSync(path.join(build, 'quarnel-render'),
    ['--frames', String(frames), '--format', 'f32', '--quiet', '--threads', '1', module, '-'],
    { stdio: ['ignore', fs.openSync('/dev/null', 'w'), 'inherit'] });
  if (run.status !== 0)
    throw new Error('quarnel-render failed');
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const q = await (await import(path.join(web, 'quarnel.js'))).default();
const bytes = fs.readFileSync(module);

function nodeSeconds() {
  const m = q.open(bytes, { loops: 0 });
  const left = new Float32Array(BLOCK), right = new Float32Array(BLOCK);
  const start = performance.now();
  for (let done = 0; done < frames; done += BLOCK)
    m.renderPlanar(left, right);
  const seconds = (performance.now() - start) / 1000;
  m.close();
  return seconds;
}

const server = await serve(web, { '/bench/module.mod': module });
const browser = await Browser.launch();
const page = await browser.page();
await page.open(`${server.url}/index.html`);

// The library on the page's thread (for this measurement only; the page
// itself never renders there), and the page's own player offline.
function chromiumSeconds() {
  return page.evaluate(`(async () => {
    const q = await (await import('./quarnel.js')).default();
    const bytes = await (await fetch('/bench/module.mod')).arrayBuffer();
    const m = q.open(bytes, { loops: 0 });
    const left = new Float32Array(${BLOCK}), right = new Float32Array(${BLOCK});
    const start = performance.now();
    for (let done = 0; done < ${frames}; done += ${BLOCK})
      m.renderPlanar(left, right);
    const seconds = (performance.now() - start) / 1000;
    m.close();
    return seconds;
  })()`);
}

function workletSeconds() {
  return page.evaluate(`(async () => {
    const bytes = await (await fetch('/bench/module.mod')).arrayBuffer();
    const start = performance.now();
    await window.quarnelPage.renderOffline(bytes, { loops: 0 }, ${frames});
    return (performance.now() - start) / 1000;
  })()`);
}

const timings = { native: [], node: [], chromium: [], worklet: [] };
for (let r = 0; r < runs; r++) {
  timings.native.push(nativeSeconds());
  timings.node.push(nodeSeconds());
  timings.chromium.push(await chromiumSeconds());
  timings.worklet.push(await workletSeconds());
}
console.log(`${path.basename(module)}: ${options.s} s at ${RATE} frames/s, median of ${runs} runs`);
const nativeFps = frames / median(timings.native);
const labels = {
  native: 'native quarnel-render, one thread',
  node: `node ${process.version}`,
  chromium: 'Chromium, the page\'s thread',
  worklet: 'Chromium, the page\'s player offline',
};
for (const [name, values] of Object.entries(timings)) {
  const fps = frames / median(values);
  console.log(`  ${labels[name].padEnd(40)} ${Math.round(fps).toString().padStart(10)} frames/s  ` +
    `${(fps / RATE).toFixed(0).padStart(5)}x real time  ${(fps / nativeFps).toFixed(2)} of native`);
}

// CPU time of Chromium's processes while the page plays in real time, by
// kind of process (its --type: renderer, gpu-process, utility, or the browser).
let threadTicks = {};
function chromiumTicks() {
  threadTicks = {};
  const root = browser.child.pid;
  const parents = new Map();
  const ticks = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8'));
      const kind = type ? type[1] : 'browser';
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), { kind, value: Number(fields[11]) + Number(fields[12]) });
      // The renderer's threads by name: its main thread, the audio worklet's, the compositor's.
      if (kind === 'renderer') {
        for (const task of fs.readdirSync(`/proc/${entry}/task`)) {
          const taskStat = fs.readFileSync(`/proc/${entry}/task/${task}/stat`, 'utf8');
          const name = taskStat.slice(taskStat.indexOf('(') + 1, taskStat.lastIndexOf(')'));
          const taskFields = taskStat.slice(taskStat.lastIndexOf(')') + 2).split(' ');
          threadTicks[name] = (threadTicks[name] || 0) + Number(taskFields[11]) + Number(taskFields[12]);
        }
      }
    } catch {
      // The process ended meanwhile.
    }
  }
  const byKind = { all: 0 };
  for (const [pid, { kind, value }] of ticks) {
    for (let p = pid; p; p = parents.get(p)) {
      if (p === root) {
        byKind.all += value;
        byKind[kind] = (byKind[kind] || 0) + value;
        break;
      }
    }
  }
  return byKind;
}

const TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
await page.setFiles('#open', [module]);
await page.until('window.quarnelPage.page.seconds > 1', 'the page playing');
const ticksBefore = chromiumTicks();
const threadsBefore = threadTicks;
const wallBefore = performance.now();
await new Promise((resolve) => setTimeout(resolve, Number(options.p) * 1000));
const ticksAfter = chromiumTicks();
const threadsAfter = threadTicks;
const wall = (performance.now() - wallBefore) / 1000;
const share = (kind) => `${((100 * ((ticksAfter[kind] || 0) - (ticksBefore[kind] || 0))) / TICKS / wall).toFixed(1)} %`;
const rate = await page.evaluate('window.quarnelPage.page.context.sampleRate');
console.log(`  the page playing at ${rate} frames/s for ${options.p} s: Chromium's processes took ` +
  `${share('all')} of one CPU (${Object.keys(ticksAfter).filter((k) => k !== 'all').map((k) => `${k} ${share(k)}`).join(', ')})`);
const busiest = Object.keys(threadsAfter)
  .map((name) => [name, (threadsAfter[name] - (threadsBefore[name] || 0)) / TICKS / wall])
  .filter(([, value]) => value > 0.001).sort((a, b) => b[1] - a[1]);
console.log(`  the renderer's threads: ${busiest.map(([name, value]) => `${name} ${(100 * value).toFixed(1)} %`).join(', ')}`);

await browser.close();
await server.close();
