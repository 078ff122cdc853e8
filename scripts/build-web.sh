#!/usr/bin/env bash
# Builds the WebAssembly library and the web player into build-web/ (or the
# directory given) with Debian's emscripten: quarnel.js, quarnel.wasm, the
# page and the npm package's files. Later runs rebuild only what changed.
#   scripts/build-web.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}
command -v emcmake >/dev/null || { echo "build-web.sh: emscripten is not installed (scripts/install-deps.sh)" >&2; exit 1; }
# emscripten's JavaScript tools need Debian's acorn, which a node from
# elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# zlib's sources, from the copy Debian's binutils-source keeps in its tarball.
zlib=$out/zlib-src
if [ ! -f "$zlib/inflate.c" ]; then
  tarball=$(ls /usr/src/binutils/binutils-*.tar.* 2>/dev/null | head -n 1)
  [ -n "$tarball" ] || { echo "build-web.sh: no zlib sources: install binutils-source" >&2; exit 1; }
  top=$(basename "$tarball"); top=${top%.tar.*}
  rm -rf "$zlib.tmp" && mkdir -p "$zlib.tmp"
  tar -xf "$tarball" -C "$zlib.tmp" --strip-components=2 --wildcards --no-wildcards-match-slash "$top/zlib/*.[ch]"
  mv "$zlib.tmp" "$zlib"
fi

# glibc's float sine and cosine (web/libm.cmake tells why), from glibc-source.
glibc=$out/glibc-src
if [ ! -f "$glibc/sysdeps/ieee754/flt-32/s_sinf.c" ]; then
  tarball=$(ls /usr/src/glibc/glibc-*.tar.* 2>/dev/null | head -n 1)
  [ -n "$tarball" ] || { echo "build-web.sh: no glibc sources: install glibc-source" >&2; exit 1; }
  top=$(basename "$tarball"); top=${top%.tar.*}
  rm -rf "$glibc.tmp" && mkdir -p "$glibc.tmp"
  tar -xf "$tarball" -C "$glibc.tmp" --strip-components=1 \
    "$top/sysdeps/ieee754/flt-32/s_sinf.c" "$top/sysdeps/ieee754/flt-32/s_cosf.c" \
    "$top/sysdeps/ieee754/flt-32/s_sincosf.h" "$top/sysdeps/x86/fpu/s_sincosf_data.c" \
    "$top/sysdeps/ieee754/flt-32/math_config.h" "$top/sysdeps/x86/fpu/sincosf_poly.h"
  mv "$glibc.tmp" "$glibc"
fi

if [ ! -f "$out/CMakeCache.txt" ]; then
  emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF \
    -DQUARNEL_ZLIB_SOURCE="$zlib" -DQUARNEL_GLIBC_SOURCE="$glibc" >/dev/null
fi
cmake --build "$out" -j"${JOBS:-8}" --target quarnel_web
