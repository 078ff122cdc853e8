#!/usr/bin/env bash
# End-to-end speed against peers: renders real ProTracker modules with
# quarnel-render and, in the same run, with xmp's Paula mixer (xmp -A) and
# openmpt123's Amiga resampler (--ctl render.resampler.emulate_amiga=1), and
# prints frames per second and the ratios. Each figure is the median of
# several runs; the programs take turns, so that a change in the machine's
# load falls on all of them, and each runs pinned to the same CPU.
#
#   bench/compare.sh [-i] [-a] [-b BUILD_DIR] [-B BASE_BUILD_DIR] [-x "ARGS"]... [-C CPUS]
#                    [-s SECONDS] [-r RUNS] [-c CPU] [MODULE...]
#
#   -i        install the peers first (apt-get install xmp openmpt123; as root)
#   -b DIR    the build whose quarnel-render is measured (default: build)
#   -B DIR    also time this build's quarnel-render with the same options, and
#             print how much faster the measured one is (e.g. a build of main)
#   -x ARGS   another configuration: the measured quarnel-render again with
#             these extra arguments, pinned to CPUS (-C, default: not pinned);
#             may be given several times, e.g. -x "--engine steps --threads 1"
#             -x "--engine steps"
#   -u        time by the processor time the programs spent (user and system)
#             instead of the wall clock: on a machine others load, a pinned
#             program waits for its core, and only its own work is then a
#             fair measure; for several threads it is their sum, not the speed
#   -a        compare with xmp on every module, not only on ProTracker ones
#             (on others xmp mixes without its Paula model)
#   -s S      seconds rendered of each module (default 60), -r N runs (5),
#   -c CPU    the CPU that the single-thread runs are pinned to (default: the last)
#
# Without MODULEs, the real modules named below are fetched from Debian's
# archive into the cache that the tests use. Only modules that xmp identifies
# as Protracker are compared with xmp: for others (clones included) -A changes
# nothing and xmp mixes without its Paula model. Not a test: CI does not run it.
set -euo pipefail

RATE=48000
# The clock quarnel-render plays at, as every peer does.
CLOCK=pal
build=build
base=""
extras_all=()
everywhere=0
cputime=0
cpus=""
seconds=60
runs=5
cpu=$(($(nproc) - 1))
install=0
while getopts "iaub:B:x:C:s:r:c:h" opt; do
  case $opt in
    u) cputime=1 ;;
    i) install=1 ;;
    a) everywhere=1 ;;
    b) build=$OPTARG ;;
    B) base=$OPTARG ;;
    x) extras_all+=("$OPTARG") ;;
    C) cpus=$OPTARG ;;
    s) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    *) sed -n '2,33p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

if [ $install -eq 1 ]; then
  { apt-get install -y -q xmp openmpt123 >/dev/null ||
    { apt-get update -q >/dev/null && apt-get install -y -q xmp openmpt123 >/dev/null; }; } ||
    { echo "compare.sh: cannot install xmp and openmpt123" >&2; exit 1; }
fi

render=$build/quarnel-render
[ -x "$render" ] || { echo "compare.sh: no $render; build it first (cmake --build $build --target quarnel-render)" >&2; exit 1; }
baserender=""
if [ -n "$base" ]; then
  baserender=$base/quarnel-render
  [ -x "$baserender" ] || { echo "compare.sh: no $baserender" >&2; exit 1; }
fi
xmp=$(command -v xmp || true)
[ -n "$xmp" ] || echo "compare.sh: xmp is not installed (-i installs it); its column stays empty" >&2
openmpt=$(command -v openmpt123 || true)
[ -n "$openmpt" ] || echo "compare.sh: openmpt123 is not installed (-i installs it); its column stays empty" >&2
pin=() pinx=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "$cpu")
  if [ -n "$cpus" ]; then pinx=(taskset -c "$cpus"); fi
fi

# Modules from Debian's game data packages, busy ones and sparse ones:
# package, then path inside it.
DEFAULT_MODULES=(
  "circuslinux-data usr/share/games/circuslinux/data/music/finally.mod"
  "rockdodger usr/share/rockdodger/magic.mod"
  "circuslinux-data usr/share/games/circuslinux/data/music/klovninarki.mod"
  "bugsquish usr/share/games/bugsquish/music/adventures.mod"
  "circuslinux-data usr/share/games/circuslinux/data/music/kaupunki.mod"
  "tecnoballz-data usr/share/games/tecnoballz/musics/area1-game.mod"
  "bugsquish usr/share/games/bugsquish/music/corpses.mod"
  "circuslinux-data usr/share/games/circuslinux/data/music/hiscore.mod"
  "rockdodger usr/share/rockdodger/front_1.mod"
  "tecnoballz-data usr/share/games/tecnoballz/musics/over-theme.mod"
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
  if [ $cputime -eq 1 ]; then
    local times
    times=$(mktemp)
    /usr/bin/time -f "%U %S" -o "$times" "$@" >/dev/null 2>&1 || { rm -f "$times"; return 1; }
    awk '{ printf "%.3f", $1 + $2 }' "$times"
    rm -f "$times"
    return
  fi
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || return 1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A column: its median time as frames per second, or "-" without runs.
fps() { [ $# -gt 0 ] && awk -v t="$(median "$@")" -v n=$frames 'BEGIN { printf "%.0f", n / t }' || echo -; }
# Half the range of the times against their median, in per cent: the spread of a column.
spread() { [ $# -gt 0 ] && printf '%s\n' "$@" | sort -g | awk -v m="$(median "$@")" '{ v[NR] = $1 } END { printf "%.0f%%", 50 * (v[NR] - v[1]) / m }' || echo -; }
ratio() { [ "$1" = - ] || [ "$2" = - ] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

frames=$((seconds * RATE))
echo "Rendering $seconds s ($frames frames at $RATE Hz, quarnel-render --clock $CLOCK) of each module, median of $runs runs, pinned to CPU $cpu$([ $cputime -eq 1 ] && echo ", by processor time"); load average $(cut -d' ' -f1-3 /proc/loadavg)."
header=(module type quarnel)
for e in "${extras_all[@]}"; do header+=("q $e"); done
if [ -n "$base" ]; then header+=(base); fi
header+=(xmp_-A openmpt_amiga q/xmp q/openmpt "spread q/x/o")
for e in "${extras_all[@]}"; do header+=("q $e/xmp" "q $e/openmpt"); done
if [ -n "$base" ]; then header+=(q/base); fi
line() { printf '%-22s' "${1:0:22}"; shift; printf ' %14s' "$@"; printf '\n'; }
line "${header[@]}"
declare -A logs=()
for m in "${modules[@]}"; do
  name=$(basename "$m")
  type=""
  if [ -n "$xmp" ]; then type=$("$xmp" --load-only -v "$m" 2>&1 | sed -n 's/^Module type *: *//p' | head -n 1); fi
  peer=0
  case $type in "Protracker clone"*) ;; Protracker*) peer=1 ;; esac
  if [ $everywhere -eq 1 ] && [ -n "$xmp" ]; then peer=1; fi
  ours=() based=() theirs=() mpt=()
  declare -A second=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(seconds_of "${pin[@]}" "$render" --clock $CLOCK --seconds "$seconds" --format f32 --quiet "$m" -)")
    for ((k = 0; k < ${#extras_all[@]}; k++)); do
      read -r -a extras <<<"${extras_all[$k]}"
      second[$k]+=" $(seconds_of "${pinx[@]}" "$render" --clock $CLOCK --seconds "$seconds" --format f32 --quiet "${extras[@]}" "$m" -)"
    done
    if [ -n "$base" ]; then based+=("$(seconds_of "${pin[@]}" "$baserender" --clock $CLOCK --seconds "$seconds" --format f32 --quiet "$m" -)"); fi
    if [ $peer -eq 1 ]; then theirs+=("$(seconds_of "${pin[@]}" "$xmp" -q -A -l -f $RATE -d file -o /dev/null -t "$seconds" --norc --nocmd "$m")"); fi
    if [ -n "$openmpt" ]; then mpt+=("$(seconds_of "${pin[@]}" "$openmpt" --batch -q --samplerate $RATE --repeat -1 --end-time "$seconds" --ctl render.resampler.emulate_amiga=1 --stdout "$m")"); fi
  done
  q=$(fps "${ours[@]}")
  row=("$name" "${type:-?}" "$q")
  x=$( [ ${#theirs[@]} -gt 0 ] && fps "${theirs[@]}" || echo -)
  o=$( [ ${#mpt[@]} -gt 0 ] && fps "${mpt[@]}" || echo -)
  s=()
  for ((k = 0; k < ${#extras_all[@]}; k++)); do
    # shellcheck disable=SC2086
    s[$k]=$(fps ${second[$k]}); row+=("${s[$k]}")
  done
  if [ -n "$base" ]; then b=$(fps "${based[@]}"); row+=("$b"); fi
  row+=("$x" "$o" "$(ratio "$q" "$x")" "$(ratio "$q" "$o")")
  row+=("$(spread "${ours[@]}")/$(spread "${theirs[@]}")/$(spread "${mpt[@]}")")
  for ((k = 0; k < ${#extras_all[@]}; k++)); do
    row+=("$(ratio "${s[$k]}" "$x")" "$(ratio "${s[$k]}" "$o")")
    logs[x$k]+=" $(ratio "${s[$k]}" "$x")"
    logs[o$k]+=" $(ratio "${s[$k]}" "$o")"
  done
  unset second
  if [ -n "$base" ]; then row+=("$(ratio "$q" "$b")"); fi
  line "${row[@]}"
  logs[xmp]+=" $(ratio "$q" "$x")"
  logs[openmpt]+=" $(ratio "$q" "$o")"
  if [ -n "$base" ]; then logs[base]+=" $(ratio "$q" "$b")"; fi
done
# Geometric means of the ratios over the modules that have them.
geomean() { printf '%s\n' $1 | awk '$1 != "-" { s += log($1); n++ } END { if (n) printf "%.2f over %d modules", exp(s / n), n; else print "-" }'; }
echo "frames per second; a ratio q/PEER above 1 means Quarnel is faster."
echo "geometric mean q/xmp: $(geomean "${logs[xmp]}"); q/openmpt: $(geomean "${logs[openmpt]}")${base:+; q/base: $(geomean "${logs[base]:-}")}"
for ((k = 0; k < ${#extras_all[@]}; k++)); do
  echo "geometric mean q ${extras_all[$k]}/xmp: $(geomean "${logs[x$k]}"); /openmpt: $(geomean "${logs[o$k]}")"
done
