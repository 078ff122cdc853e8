#!/usr/bin/env bash
# Installs the dependencies, builds the player and the example tune in build/,
# and plays the tune on the default audio output (Ctrl-C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target quarnel example_mod
exec build/quarnel build/example.mod
