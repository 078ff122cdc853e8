#!/usr/bin/env bash
# Builds the fuzzers with clang, libFuzzer and the sanitizers in build-fuzz,
# and runs them all at once for SECONDS seconds, JOBS processes shared out
# among them: the module fuzzer (the replayer and the chip, with their
# invariants), the API fuzzer (recognition, the song-length scan and the
# search for subsongs, then the C API under varied settings), one fuzzer for
# each unpacker and for the ADPCM of packed samples, and one for the
# recognition alone. Each starts from its
# seed corpus in tests/fuzz/seeds (made by make_seeds; the module and API
# fuzzers also take any real modules in the local caches, never part of the
# repository) and grows its own corpus in build-fuzz/corpus. Prints the
# executions of each; fails on any finding, whose inputs stay in
# build-fuzz/findings until the next run, to be kept as fixtures in
# tests/fuzz_findings_test.cpp.
#
#   scripts/fuzz.sh [SECONDS] [JOBS]      defaults: 60 seconds, all cores but one
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
dir=${QUARNEL_FUZZ_DIR:-build-fuzz}
fuzzers=(module_fuzzer api_fuzzer gzip_fuzzer xz_fuzzer bzip2_fuzzer powerpacker_fuzzer adpcm_fuzzer recognise_fuzzer)

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNEL_FUZZ=ON -DQUARNEL_SANITIZE=ON -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${fuzzers[@]}" make_seeds
"$dir"/make_seeds --check tests/fuzz/seeds

findings=$dir/findings
real=$dir/real
rm -rf "$findings" "$real"
mkdir -p "$findings" "$real"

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
        cp "$f" "$real/real-$(sha1sum "$f" | cut -c1-16).mod"
      done
  done
}
copy_real
if ! ls "$real"/real-* >/dev/null 2>&1; then
  "$(dirname "$0")"/fetch-module.sh rockdodger usr/share/rockdodger/magic.mod >/dev/null || true
  copy_real
fi

# The replayer's fuzzers cost the most per input and get the jobs left over
# once each fuzzer has one.
count=${#fuzzers[@]}
share=$(( jobs / count > 0 ? jobs / count : 1 ))
spare=$(( jobs > share * count ? jobs - share * count : 0 ))
echo "fuzz: ${#fuzzers[@]} fuzzers, $jobs jobs, $seconds seconds"

# Fork mode stops at the first finding; an input that runs for 10 seconds or
# takes 2 GB is a finding too. No input may run longer: the work per input
# is bounded (a playthrough ends at its cap, the search for subsongs at its
# tick budget, the unpackers at their limits). Inputs are cut at 256 KiB:
# the header and all 128 patterns fit, and more sample bytes open no new
# path (lengths past the file read the zeroed image).
run() {
  local fuzzer=$1 forks=$2 seeds=(tests/fuzz/seeds/$1)
  case $fuzzer in module_fuzzer | api_fuzzer) seeds+=("$real") ;; esac
  mkdir -p "$dir/corpus/$fuzzer"
  "$dir/$fuzzer" "$dir/corpus/$fuzzer" "${seeds[@]}" -fork="$forks" -max_total_time="$seconds" \
    -max_len=262144 -timeout=10 -rss_limit_mb=2048 -ignore_timeouts=0 -ignore_ooms=0 \
    -artifact_prefix="$findings/$fuzzer-" -print_final_stats=1 > "$dir/$fuzzer.log" 2>&1
}
pids=()
for fuzzer in "${fuzzers[@]}"; do
  forks=$share
  case $fuzzer in
    module_fuzzer) forks=$(( share + (spare + 1) / 2 )) ;;
    api_fuzzer) forks=$(( share + spare / 2 )) ;;
  esac
  run "$fuzzer" "$forks" &
  pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
  fuzzer=${fuzzers[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  # Fork mode's last progress line: "#RUNS: cov: C ft: F corp: N exec/s: R ...".
  last=$(grep -E '^#[0-9]+: ' "$dir/$fuzzer.log" | tail -n 1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<< "$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
  echo "fuzz: $fuzzer: ${runs:-0} executions, $(( ${runs:-0} / seconds )) a second, coverage ${cov:-?}"
  if [ "$status" -ne 0 ] || ls "$findings/$fuzzer-"* >/dev/null 2>&1; then
    tail -n 60 "$dir/$fuzzer.log"
    echo "fuzz: $fuzzer FAILED (status $status); findings in $findings" >&2
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  ls -l "$findings" >&2
  exit 1
fi
echo "fuzz: no findings"
