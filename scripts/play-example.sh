#!/usr/bin/env bash
# Installs what building and playing need, builds quarnel-play and the example
# tune in build/, and plays the tune once through on the default audio output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quarnel-play example_mod
exec build/quarnel-play build/example.mod
