#!/usr/bin/env bash
# Builds the fuzzers with clang, libFuzzer and the sanitizers in build-fuzz,
# and fuzzes for SECONDS seconds across the cores: two thirds of the time the
# module fuzzer (the replayer and the chip, with their invariants), one third
# the API fuzzer (the loader's recognition of every layout, the song-length
# scan and the search for subsongs, then the same inputs opened, rendered,
# sought and closed through the C API under varied settings). Seeds: modules
# made by tests/fuzz/make_seeds, plus any real modules in the local caches
# (never part of the repository). Fails on any finding; the inputs that
# found something stay in build-fuzz/findings until the next run, to be kept
# as fixtures in tests/fuzz_findings_test.cpp.
#
#   scripts/fuzz.sh [SECONDS] [JOBS]      defaults: 60 seconds, all cores but one
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNEL_FUZZ=ON -DQUARNEL_SANITIZE=ON -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target module_fuzzer api_fuzzer make_seeds

seeds=$dir/seeds
corpus=$dir/corpus
findings=$dir/findings
rm -rf "$seeds" "$findings"
mkdir -p "$seeds" "$corpus" "$findings"
"$dir"/make_seeds "$seeds"

# Real modules, where the tests' module cache or the reference cache holds
# some: copied by content hash, so that the same file lands once. With none
# there, one package is fetched into the tests' cache; without the archive
# the generated seeds do alone.
cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}
copy_real() {
  for root in "$cache/quarnel-modules" "$cache/quarnel-golden/x"; do
    [ -d "$root" ] || continue
    find "$root" -type f -iname '*.mod' -size -4100k -print0 |
      while IFS= read -r -d '' f; do
        cp "$f" "$seeds/real-$(sha1sum "$f" | cut -c1-16).mod"
      done
  done
}
copy_real
if ! ls "$seeds"/real-* >/dev/null 2>&1; then
  "$(dirname "$0")"/fetch-module.sh rockdodger usr/share/rockdodger/magic.mod >/dev/null || true
  copy_real
fi
echo "fuzz: $(ls "$seeds" | wc -l) seeds, $jobs jobs, $seconds seconds"

# Fork mode shares one corpus between the jobs and stops at the first
# finding; an input that runs for 10 seconds or takes 2 GB is a finding too.
# No input may run longer: every playthrough ends at its cap and the library's
# search for subsongs at its tick budget, so the slowest open of all (128
# songs that never come back, on 32 channels) stays far below the limit.
# Inputs are cut at 256 KiB: the header and all 128 patterns fit, and more
# sample bytes open no new path (lengths past the file read the zeroed image).
fuzz() {
  local fuzzer=$1 time=$2 into=$3 status=0
  mkdir -p "$into"
  "$dir/$fuzzer" "$into" "$seeds" -fork="$jobs" -max_total_time="$time" \
    -max_len=262144 -timeout=10 -rss_limit_mb=2048 -ignore_timeouts=0 -ignore_ooms=0 \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    > "$dir/$fuzzer.log" 2>&1 || status=$?
  echo "$fuzzer: $(grep -E '^#[0-9]+: ' "$dir/$fuzzer.log" | tail -n 1 || true)"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    tail -n 60 "$dir/$fuzzer.log"
    echo "fuzz: $fuzzer FAILED (status $status); findings in $findings:" >&2
    ls -l "$findings" >&2
    exit 1
  fi
}
api_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
fuzz module_fuzzer $(( seconds - api_seconds > 0 ? seconds - api_seconds : 1 )) "$corpus"
fuzz api_fuzzer "$api_seconds" "$dir/corpus-api"
echo "fuzz: no findings"
