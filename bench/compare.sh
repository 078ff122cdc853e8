#!/usr/bin/env bash
# End-to-end speed: renders real modules with quarnel-render and, in the same
# run, with xmp's Paula mixer (xmp -A), and prints frames per second, times
# real time and the ratio of the two. Each figure is the median of several
# runs, the two programs taking turns on the same CPU. Only modules that xmp
# identifies as Protracker are compared: for others (clones included) -A
# changes nothing and xmp mixes without the Paula model.
#
#   bench/compare.sh [-b BUILD_DIR] [-s SECONDS] [-r RUNS] [-c CPU] [MODULE...]
#
# BUILD_DIR holds quarnel-render (default: build). Without MODULEs, the real
# modules named below are fetched from Debian's archive into the cache that
# the tests use. Not a test: CI does not run it.
set -euo pipefail

RATE=48000
build=build
seconds=60
runs=5
cpu=""
while getopts "b:s:r:c:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

render=$build/quarnel-render
[ -x "$render" ] || { echo "compare.sh: no $render; build it first (cmake --build $build --target quarnel-render)" >&2; exit 1; }
xmp=$(command -v xmp || true)
[ -n "$xmp" ] || echo "compare.sh: xmp is not installed (apt-get install xmp); timing Quarnel alone" >&2
pin=()
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

# Busy modules from Debian's game data packages: package, then path inside it.
DEFAULT_MODULES=(
  "circuslinux-data usr/share/games/circuslinux/data/music/finally.mod"
  "rockdodger usr/share/rockdodger/magic.mod"
  "circuslinux-data usr/share/games/circuslinux/data/music/klovninarki.mod"
  "bugsquish usr/share/games/bugsquish/music/adventures.mod"
  "circuslinux-data usr/share/games/circuslinux/data/music/kaupunki.mod"
  "tecnoballz-data usr/share/games/tecnoballz/musics/area1-game.mod"
)
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  for entry in "${DEFAULT_MODULES[@]}"; do
    # shellcheck disable=SC2086
    if m=$("$(dirname "$0")"/../scripts/fetch-module.sh $entry); then modules+=("$m"); else echo "compare.sh: cannot fetch ${entry%% *}" >&2; fi
  done
fi
[ ${#modules[@]} -gt 0 ] || { echo "compare.sh: no modules" >&2; exit 1; }

# Wall-clock seconds of one command, to the millisecond; its output is dropped.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "${pin[@]}" "$@" >/dev/null 2>&1 || return 1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

frames=$((seconds * RATE))
echo "Rendering $seconds s ($frames frames at $RATE Hz) of each module, median of $runs runs${cpu:+, on CPU $cpu}."
printf '%-24s %10s %12s %9s %10s %9s %8s\n' module quarnel_s frames/s x_real xmp_-A_s x_real ratio
for m in "${modules[@]}"; do
  name=$(basename "$m")
  type=""
  [ -n "$xmp" ] && type=$("$xmp" --load-only -v "$m" 2>&1 | sed -n 's/^Module type *: *//p' | head -n 1)
  peer=0
  case $type in "Protracker clone"*) ;; Protracker*) peer=1 ;; esac
  ours=() theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(seconds_of "$render" --seconds "$seconds" --format f32 --quiet "$m" -)")
    if [ $peer -eq 1 ]; then
      theirs+=("$(seconds_of "$xmp" -q -A -l -f $RATE -d file -o /dev/null -t "$seconds" --norc --nocmd "$m")")
    fi
  done
  q=$(median "${ours[@]}")
  line=$(awk -v q="$q" -v f=$frames -v s="$seconds" 'BEGIN { printf "%10.3f %12.0f %9.1f", q, f / q, s / q }')
  if [ $peer -eq 1 ]; then
    x=$(median "${theirs[@]}")
    line+=$(awk -v q="$q" -v x="$x" -v s="$seconds" 'BEGIN { printf " %10.3f %9.1f %8.2f", x, s / x, x / q }')
  else
    line+=$(printf ' %10s %9s %8s' - - "(${type:-no xmp})")
  fi
  printf '%-24s %s\n' "${name:0:24}" "$line"
done
echo "ratio: xmp's time over Quarnel's; above 1, Quarnel is faster."
