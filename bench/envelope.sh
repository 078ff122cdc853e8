#!/usr/bin/env bash
# How closely quarnel-render's loudness follows openmpt123's Amiga resampler
# (--ctl render.resampler.emulate_amiga=1): both render the same seconds of
# each module with hard stereo sides (quarnel --separation 1, openmpt
# --stereo 200); the RMS of every 10 ms of each side is the envelope, and the
# figure is the Pearson correlation of the two envelopes, the mean of both
# sides. Prints one line per module and the median. Not a test: CI does not
# run it.
#
#   bench/envelope.sh [-b BUILD_DIR] [-x "ARGS"] [-s SECONDS] [MODULE...]
#
#   -b DIR    the build whose quarnel-render is measured (default: build)
#   -x ARGS   more arguments for quarnel-render, e.g. "--clock model"
#   -s S      seconds rendered of each module (default 60)
#
# Without MODULEs, every MOD file in the module cache the tests fill.
set -euo pipefail

build=build
extra=""
seconds=60
while getopts "b:x:s:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    x) extra=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
render=$build/quarnel-render
[ -x "$render" ] || { echo "envelope.sh: no $render; build it first" >&2; exit 1; }
command -v openmpt123 >/dev/null || { echo "envelope.sh: openmpt123 is not installed (apt-get install openmpt123)" >&2; exit 1; }
read -r -a extras <<<"$extra"
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quarnel-modules
  mapfile -t modules < <(find "$cache" -type f -iname '*.mod' 2>/dev/null | sort)
fi
[ ${#modules[@]} -gt 0 ] || { echo "envelope.sh: no modules" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "quarnel-render ${extra:-(defaults)} against openmpt123's Amiga resampler, $seconds s at 48000 Hz, hard sides"
for m in "${modules[@]}"; do
  "$render" --seconds "$seconds" --separation 1 --format f32 --quiet "${extras[@]}" "$m" - >"$tmp/q.raw" 2>/dev/null || {
    printf '%-36s %s\n' "$(basename "$m")" "-"; continue; }
  openmpt123 --batch -q --samplerate 48000 --repeat -1 --end-time "$seconds" --stereo 200 \
    --ctl render.resampler.emulate_amiga=1 --float --stdout "$m" >"$tmp/o.raw" 2>/dev/null
  printf '%-36s %s\n' "$(basename "$m")" "$(python3 - "$tmp/q.raw" "$tmp/o.raw" $((seconds * 48000)) <<'PY'
import array, math, sys
WINDOW = 480  # 10 ms
def envelopes(path, frames):
    a = array.array('f')
    with open(path, 'rb') as f:
        a.frombytes(f.read(frames * 8))
    sides = (a[0::2], a[1::2])
    return [[math.sqrt(sum(x * x for x in s[w:w + WINDOW]) / WINDOW) for w in range(0, len(s) - WINDOW + 1, WINDOW)]
            for s in sides]
def pearson(x, y):
    n = min(len(x), len(y))
    mx, my = sum(x[:n]) / n, sum(y[:n]) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx, syy = sum((a - mx) ** 2 for a in x[:n]), sum((b - my) ** 2 for b in y[:n])
    return sxy / math.sqrt(sxx * syy)
q, o = envelopes(sys.argv[1], int(sys.argv[3])), envelopes(sys.argv[2], int(sys.argv[3]))
print("%.4f" % ((pearson(q[0], o[0]) + pearson(q[1], o[1])) / 2))
PY
)"
done | tee "$tmp/lines"
awk '$2 != "-" { print $2 }' "$tmp/lines" | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) printf "median over %d modules: %.4f\n", NR, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
