#!/usr/bin/env bash
# Shows whether two builds give the same floats: a structural change must
# move none. Both builds' quarnel-render render the real modules in the test
# cache under several sound options; a small client of the C API
# (bench/compare_client.c, built here against each build's library) renders
# generated modules of every layout (bench/mixed_modules) over every clock,
# filter and LED setting, at several rates and thread counts, with channels
# muted and a seek on the way; and both quarnel binaries play one module for
# their full 1000 seconds into an ALSA capture pipe. Every output is compared
# by its SHA-256.
#
#   scripts/compare-builds.sh BASE_BUILD_DIR BUILD_DIR [-q]
#
# BUILD_DIR must be configured with -DQUARNEL_BENCH=ON (for mixed_modules);
# -q leaves out the 1000-second run. Prints one line per difference and a
# summary; status 0 when all agree.
set -euo pipefail

base=$(cd "${1:?usage: compare-builds.sh BASE_BUILD_DIR BUILD_DIR [-q]}" && pwd)
new=$(cd "${2:?usage: compare-builds.sh BASE_BUILD_DIR BUILD_DIR [-q]}" && pwd)
quick=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
modules=${QUARNEL_MODULE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarnel-modules}
jobs=${JOBS:-8}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt"; }
# The clients are built here, not in the builds, so that runs at once against
# one base build do not overwrite each other's.
for side in base new; do
  b=$([ $side = base ] && echo "$base" || echo "$new")
  cc -O2 -std=c99 -Wall -I"$(source_of "$b")/include" "$here/bench/compare_client.c" "$b/lib/libquarnel.a" \
    -lstdc++ -lm -lz -llzma -lbz2 -lpthread -o "$tmp/client-$side"
done
mkdir "$tmp/mods"
"$new/mixed_modules" "$tmp/mods"

# One line per run: a name and the command after the build directory, with
# BUILD standing for it.
runs="$tmp/runs"
: > "$runs"
options=("" "--clock pal --filter a500 --seconds 40"
         "--clock ntsc --filter a1200 --led on --rate 44100 --threads 1 --seconds 40"
         "--rate 8000 --filter a500 --led off --threads 3 --seconds 40"
         "--rate 192000 --filter a1200 --gain -6 --separation -0.3 --seconds 20"
         "--rate 22050 --loops 2 --threads 5"
         "--engine steps --clock pal --filter a500 --seconds 40"
         "--engine steps --rate 44100 --threads 4 --seconds 40")
while IFS= read -r -d '' mod; do
  # Files that are no module (the cache holds an XM too) render nothing on either side.
  "$new/quarnel-render" --info "$mod" > /dev/null 2>&1 || continue
  for o in "${options[@]}"; do
    echo "render|$mod|$o|BUILD/quarnel-render --quiet $o '$mod' -" >> "$runs"
  done
done < <(find "$modules" -iname '*.mod' -print0 | sort -z)
rates=(48000 8000 96000 44100)
threads=(1 4 8)
masks=(0 5 2 0xFFFFFFFE)
i=0
for mod in "$tmp"/mods/*.mod; do
  j=0
  for clock in 0 1 2; do for filter in 0 1 2; do for led in 0 1 2 3; do
    rate=${rates[$(((i + j) % 4))]}
    t=${threads[$(((i + 2 * j) % 3))]}
    mask=${masks[$(((i + j / 3) % 4))]}
    seek=$([ $((j % 2)) -eq 1 ] && echo $((i + j)) || true)
    echo "client|$mod|$clock $filter $led $rate $t $mask $seek|BUILD/compare_client '$mod' $clock $filter $led $rate $t $mask 400000 $seek" >> "$runs"
    j=$((j + 1))
  done; done; done
  i=$((i + 1))
done

run_all() {  # build directory, its client, output file: one hash per run, in the order of the runs
  cut -d'|' -f4 "$runs" | sed -e "s|BUILD/compare_client|$2|" -e "s|BUILD|$1|" | awk '{print NR "\t" $0}' |
    xargs -P "$jobs" -d '\n' -n 1 sh -c 'n=${0%%	*}; c=${0#*	}; echo "$n $(sh -c "$c" 2>/dev/null | sha256sum | cut -c1-16)"' |
    sort -n > "$3"
}
run_all "$base" "$tmp/client-base" "$tmp/base"
run_all "$new" "$tmp/client-new" "$tmp/new"
differ=0
total=$(wc -l < "$runs")
while read -r n hash; do
  other=$(sed -n "${n}p" "$tmp/new" | cut -d' ' -f2)
  # The hash of nothing: a run that failed on both sides agrees but shows nothing.
  if [ "$hash" != "$other" ] || [ "$other" = e3b0c44298fc1c14 ]; then
    differ=$((differ + 1))
    echo "DIFFERS $(sed -n "${n}p" "$runs" | cut -d'|' -f1-3)"
  fi
done < "$tmp/base"

if [ "$quick" != "-q" ]; then
  # quarnel's whole run, captured as the golden check captures it.
  mod=$(find "$modules" -iname '*.mod' | sort | head -n 1)
  for side in base new; do
    b=$([ $side = base ] && echo "$base" || echo "$new")
    cat > "$tmp/asound.conf" <<EOC
pcm.capture_null { type null }
pcm.!default { type file slave.pcm "capture_null" file "|sha256sum > $tmp/quarnel.$side" format "raw" }
EOC
    ALSA_CONFIG_PATH="$tmp/asound.conf" "$b/quarnel" "$mod" > /dev/null 2>&1 < /dev/null
    k=0; while [ ! -s "$tmp/quarnel.$side" ] && [ $k -lt 100 ]; do sleep 0.1; k=$((k + 1)); done
  done
  total=$((total + 1))
  if ! cmp -s "$tmp/quarnel.base" "$tmp/quarnel.new" || [ ! -s "$tmp/quarnel.new" ]; then
    differ=$((differ + 1))
    echo "DIFFERS quarnel's 1000 seconds of $mod"
  fi
fi
echo "$((total - differ)) passed, $differ failed"
[ "$differ" -eq 0 ]
