#!/usr/bin/env bash
# Installs what Quarnel needs to build, play and test, from Debian's archive.
#
#   scripts/install-deps.sh          everything: building, playing and testing
#   scripts/install-deps.sh --play   only what building and playing need
#   scripts/install-deps.sh --web    only what the web build needs (scripts/build-web.sh)
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  portaudio19-dev libasound2-dev libsndfile1-dev zlib1g-dev liblzma-dev libbz2-dev nlohmann-json3-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
)
TEST_PACKAGES=(
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  sox python3
  xmp xz-utils bzip2
  man-db groff-base
  gstreamer1.0-plugins-base-apps
  python3-numpy python3-pytest python3-setuptools python3-pip python3-venv
  chromium node-typescript
)
# emscripten, and the zlib and glibc sources the web build compiles (web/zlib.cmake, web/libm.cmake).
WEB_PACKAGES=(cmake emscripten node-acorn binutils-source glibc-source)
case "${1:-}" in
  --play) wanted=("${PACKAGES[@]}") ;;
  --web) wanted=("${WEB_PACKAGES[@]}") ;;
  *) wanted=("${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}") ;;
esac
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
