#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the tests with threads under ThreadSanitizer, then the WebAssembly
# library and the web page against the native floats, then a short bounded
# fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=ON -DQUARNEL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=ON -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_TSAN=ON -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target lib_api_test tables_test threadrender_test
build-tsan/lib_api_test --gtest_filter='*Thread*'
build-tsan/tables_test --gtest_filter='*Thread*'
build-tsan/threadrender_test

if command -v emcmake >/dev/null; then
  scripts/build-web.sh build-web
  node --test-reporter=spec tests/web/node_test.mjs build build-web
  # The published types, against a client of every call (compiled, not run).
  tsc --noEmit --strict --target es2020 --moduleResolution node --lib es2020,dom tests/web/types.ts
  if command -v chromium >/dev/null; then
    node --test-reporter=spec tests/web/page_test.mjs build build-web build-web/test-output
  else
    echo "test.sh: no chromium: the web page's test is skipped" >&2
  fi
else
  echo "test.sh: no emscripten: the WebAssembly tests are skipped" >&2
fi

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 60
fi
