// Where quarnel.wasm comes from when the caller does not say. In node it is
// read from beside this file (web/node.js). A caller that has compiled it already (an
// AudioWorklet, which can neither fetch nor wait) passes `wasmModule` and
// gets the library at once, before the returned promise settles.
if (Module['wasmModule'] && !Module['instantiateWasm']) {
  Module['instantiateWasm'] = function (imports, receive) {
    const instance = new WebAssembly.Instance(Module['wasmModule'], imports);
    receive(instance, Module['wasmModule']);
    return instance.exports;
  };
} else if (quarnelReadWasmInNode && !Module['wasmBinary'] && !Module['instantiateWasm']) {
  Module['instantiateWasm'] = function (imports, receive) {
    quarnelReadWasmInNode()
      .then((bytes) => WebAssembly.instantiate(bytes, imports))
      .then((result) => receive(result.instance, result.module))
      .catch((error) => readyPromiseReject(error));
    return {};
  };
}
