// Outside the generated module's code (its minifier cannot read these
// forms): how node reads quarnel.wasm from beside this file.
const quarnelReadWasmInNode =
  typeof process === 'object' && process.versions && process.versions.node
    ? () => import('node:fs/promises').then((fs) => fs.readFile(new URL('quarnel.wasm', import.meta.url)))
    : null;
