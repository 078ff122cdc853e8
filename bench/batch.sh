#!/usr/bin/env bash
# A whole corpus at once: quarnel-render --output-dir --jobs N against
# `xargs -P N` running xmp -A on the same modules, pinned to the same CPUs,
# taking turns, median of several runs. Each module is rendered whole (one
# playthrough) as raw floats into a scratch directory, which is emptied
# between runs. Not a test: CI does not run it.
#
#   bench/batch.sh [-b BUILD_DIR] [-C CPUS] [-j N] [-r RUNS] [-x "ARGS"]... MODULE...
#
#   -b DIR    the build whose quarnel-render is measured (default: build)
#   -C CPUS   the CPUs every program is pinned to (default: 0-7)
#   -j N      modules at once (default: the CPUs in -C)
#   -r N      runs (default 5)
#   -x ARGS   quarnel-render again with these arguments, e.g. -x "--engine steps";
#             may be given several times
set -euo pipefail

build=build
cpus=0-7
jobs=""
runs=5
configs=("")
while getopts "b:C:j:r:x:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    C) cpus=$OPTARG ;;
    j) jobs=$OPTARG ;;
    r) runs=$OPTARG ;;
    x) configs+=("$OPTARG") ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "batch.sh: no modules" >&2; exit 2; }
render=$build/quarnel-render
[ -x "$render" ] || { echo "batch.sh: no $render" >&2; exit 1; }
command -v xmp >/dev/null || { echo "batch.sh: xmp is not installed" >&2; exit 1; }
[ -n "$jobs" ] || jobs=$(taskset -c "$cpus" nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$scratch.err"' EXIT

# Wall-clock seconds of one command; a module it could not render is told on
# standard error, and the time still counts the rest.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$scratch.err" || grep -v ' frames)$' "$scratch.err" | sed 's/^/batch.sh: /' >&2
  end=$(date +%s%N)
  rm -rf "${scratch:?}"/*
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s .. %s", v[1], v[NR] }'; }

declare -A times=()
xmps=()
for ((i = 0; i < runs; i++)); do
  for ((k = 0; k < ${#configs[@]}; k++)); do
    read -r -a args <<<"${configs[$k]}"
    times[$k]+=" $(seconds_of taskset -c "$cpus" "$render" --quiet --type raw --jobs "$jobs" "${args[@]}" --output-dir "$scratch" "$@")"
  done
  xmps+=("$(printf '%s\0' "$@" | seconds_of taskset -c "$cpus" xargs -0 -P "$jobs" -I{} sh -c 'xmp -q -A -f 48000 -d file -o "$1/$(basename "$2").raw" --norc --nocmd "$2"' _ "$scratch" {})")
done
x=$(median "${xmps[@]}")
echo "$# modules, $jobs at once on CPUs $cpus, median of $runs runs (seconds, range)"
echo "xargs -P $jobs xmp -A: $x s ($(range "${xmps[@]}"))"
for ((k = 0; k < ${#configs[@]}; k++)); do
  # shellcheck disable=SC2086
  q=$(median ${times[$k]})
  # shellcheck disable=SC2086
  echo "quarnel-render --jobs $jobs ${configs[$k]}: $q s ($(range ${times[$k]})); xmp time / quarnel time: $(awk -v a="$x" -v b="$q" 'BEGIN { printf "%.2f", a / b }')"
done
