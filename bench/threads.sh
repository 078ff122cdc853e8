#!/usr/bin/env bash
# The thread curve beside the machine's own ceiling, measured at the same
# moment: quarnel-render renders S seconds of a module with T threads, and T
# independent one-thread quarnel-renders at once render S/T seconds each (the
# same work, with every core as free as the machine leaves it). Rounds take
# every measurement in turn; the figures are medians. Output goes to standard
# output and on to /dev/null, so that the disk is not what is measured, or
# with -o to .raw files in a directory, overwritten each round. Not a test:
# CI does not run it.
#
#   bench/threads.sh [-b BUILD_DIR] [-B OTHER_BUILD] [-C CPUS] [-e "exact steps"] [-o DIR] [-s 600]
#                    [-r 5] [-t "1 2 4 8 12 14"] MODULE
#
#   -b DIR    the build whose quarnel-render is measured (default: build)
#   -B DIR    another build measured in the same rounds, e.g. the main before a change
#   -C CPUS   the CPUs every program is pinned to (default: all the process may use)
#   -e LIST   engines (default: exact steps)
#   -o DIR    write files there (t.raw, and p0.raw ... for the processes) instead of to /dev/null
#   -s S      seconds of song rendered at each thread count (default 600)
#   -r N      rounds (default 5)
#   -t LIST   thread counts; the ceiling is measured for each above 1 (default: 1 2 4 8 12 14)
#
# Columns: wall seconds of T threads and of T processes, the speed-up of
# each over one thread, and T threads as a share of the ceiling's speed.
set -euo pipefail

builds=(build)
cpus=""
engines="exact steps"
seconds=600
rounds=5
counts="1 2 4 8 12 14"
outdir=""
while getopts "b:B:C:e:o:s:r:t:h" opt; do
  case $opt in
    b) builds[0]=$OPTARG ;;
    B) builds+=("$OPTARG") ;;
    C) cpus=$OPTARG ;;
    e) engines=$OPTARG ;;
    o) outdir=$OPTARG ;;
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    t) counts=$OPTARG ;;
    *) sed -n '2,23p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "threads.sh: give one module" >&2; exit 2; }
module=$1
for b in "${builds[@]}"; do
  [ -x "$b/quarnel-render" ] || { echo "threads.sh: no $b/quarnel-render" >&2; exit 1; }
done
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")

# Wall-clock seconds from a start taken by now_ns.
now_ns() { date +%s%N; }
since() { awk -v ns=$(($(now_ns) - $1)) 'BEGIN { printf "%.4f", ns / 1e9 }'; }
render() {  # build engine threads seconds output-name
  if [ -n "$outdir" ]; then
    "${pin[@]}" "$1/quarnel-render" --quiet --force --engine "$2" --threads "$3" --seconds "$4" "$module" "$outdir/$5.raw"
  else
    "${pin[@]}" "$1/quarnel-render" --quiet --force --engine "$2" --threads "$3" --seconds "$4" "$module" - >/dev/null
  fi
}
# T threads over the whole stretch.
threaded() {
  local start
  start=$(now_ns)
  render "$1" "$2" "$3" "$seconds" t
  since "$start"
}
# T one-thread processes at once over a T-th of it each.
ceiling() {
  local start part i
  part=$(awk -v s="$seconds" -v t="$3" 'BEGIN { printf "%.6f", s / t }')
  start=$(now_ns)
  for ((i = 0; i < $3; i++)); do render "$1" "$2" 1 "$part" "p$i" & done
  wait
  since "$start"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times=()
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  for e in $engines; do
    for t in $counts; do
      # Each build's own processes: builds may differ on one thread too.
      for ((b = 0; b < ${#builds[@]}; b++)); do
        times[$b,$e,$t]+=" $(threaded "${builds[$b]}" "$e" "$t")"
        [ "$t" -eq 1 ] || times[ceiling,$b,$e,$t]+=" $(ceiling "${builds[$b]}" "$e" "$t")"
      done
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "$module, $seconds s of song, medians of $rounds rounds${cpus:+, CPUs $cpus}, to ${outdir:-/dev/null}"
printf '%-7s %-24s %7s %9s %9s %9s %9s\n' engine build threads "wall s" speed-up ceiling "of it"
for e in $engines; do
  for ((b = 0; b < ${#builds[@]}; b++)); do
    # shellcheck disable=SC2086
    one=$(median ${times[$b,$e,1]})
    for t in $counts; do
      # shellcheck disable=SC2086
      wall=$(median ${times[$b,$e,$t]})
      if [ "$t" -eq 1 ]; then
        awk -v e="$e" -v b="${builds[$b]}" -v w="$wall" 'BEGIN { printf "%-7s %-24s %7d %9.3f %9.2f %9s %9s\n", e, b, 1, w, 1, "", "" }'
      else
        # shellcheck disable=SC2086
        ceil=$(median ${times[ceiling,$b,$e,$t]})
        awk -v e="$e" -v b="${builds[$b]}" -v t="$t" -v w="$wall" -v o="$one" -v c="$ceil" \
          'BEGIN { printf "%-7s %-24s %7d %9.3f %9.2f %9.2f %8.0f%%\n", e, b, t, w, o / w, o / c, 100 * c / w }'
      fi
    done
  done
done
