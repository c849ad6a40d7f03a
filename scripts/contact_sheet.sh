#!/usr/bin/env bash
# Shots of the show at fixed times, laid out as labelled contact sheets, so a stretch (or the
# whole show) can be looked at in a few pictures after each change of the data.
#   scripts/contact_sheet.sh [FROM TO STEP]   (default 0 255 1: one shot a second)
# Times are seconds of show time; the shot at each time is the frame presented then on the fixed
# step, so two runs of the same build give the same sheets. Settings from the environment:
#   BUILD   build directory with tavelune (default build)
#   OUT     where the sheets go (default BUILD/contact); old sheets there are replaced
#   FPS     the fixed step's rate (default 60); per-frame effects show at STEP = 1/FPS
#   COLS, ROWS  tiles per sheet (default 6 by 5)
#   SCALE   tile size as a multiple of 320x200 (default 1)
#   HIDDEN=1    shots of the hidden show (-ripple) instead; its times count from its own start
# Each sheet is OUT/sheet-FIRST-LAST.png, each tile labelled with its time.
set -euo pipefail
cd "$(dirname "$0")/.."
from=${1:-0}
to=${2:-255}
step=${3:-1}
build=${BUILD:-build}
out=${OUT:-$build/contact}
fps=${FPS:-60}
cols=${COLS:-6}
rows=${ROWS:-5}
scale=${SCALE:-1}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

fail() { echo "contact_sheet: $*" >&2; exit 1; }
[ -x "$build/tavelune" ] || fail "$build/tavelune not built"
command -v ffmpeg >/dev/null || fail "ffmpeg missing (Debian package ffmpeg)"
[ -f "$font" ] || fail "$font missing (Debian package fonts-dejavu-core)"
for v in "$from" "$to" "$step"; do
  [[ $v =~ ^[0-9]+([.][0-9]+)?$ ]] || fail "times are non-negative numbers of seconds, not '$v'"
done
awk -v a="$from" -v b="$to" -v s="$step" 'BEGIN { exit !(s > 0 && a <= b) }' ||
  fail "need FROM <= TO and STEP > 0 (got $from $to $step)"

# The times, printed with as many decimals as the step needs (1/60 s steps keep four).
mapfile -t times < <(awk -v a="$from" -v b="$to" -v s="$step" 'BEGIN {
  n = int((b - a) / s + 1e-6)
  for (i = 0; i <= n; i++) printf "%.4f\n", a + i * s }' | sed -E 's/0+$//; s/\.$//')
[ "${#times[@]}" -le 2000 ] || fail "${#times[@]} shots is too many for one run; use a larger STEP"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots=()
for i in "${!times[@]}"; do
  shots+=(-shot "${times[$i]}" "$work/$(printf '%05d' "$i").png")
done
last=$(awk -v t="${times[-1]}" 'BEGIN { print t + 0.05 }')
if [ "${HIDDEN:-0}" = 1 ]; then
  (cd "$build" && ./tavelune -ripple -headless -fps "$fps" "${shots[@]}" -escat "$last" >/dev/null)
else
  # Starting late still plays the earlier scenes unseen on the same step, so the frames match a
  # run from the beginning.
  start=()
  awk -v a="$from" 'BEGIN { exit !(a > 0) }' && start=(-start "$from")
  (cd "$build" && ./tavelune -headless -fps "$fps" "${start[@]}" "${shots[@]}" -escat "$last" >/dev/null)
fi

mkdir -p "$out"
rm -f "$out"/sheet-*.png
# Each tile: the shot (scaled up with sharp pixels) with its time in a strip under it.
tw=$((320 * scale)) th=$((200 * scale))
for i in "${!times[@]}"; do
  png="$work/$(printf '%05d' "$i").png"
  label="${times[$i]} s"
  input=(-i "$png")
  if [ ! -f "$png" ]; then
    # No frame was presented at that time: past the show's end (256 s).
    input=(-f lavfi -i "color=c=black:s=320x200")
    label="${times[$i]} s - no frame"
  fi
  ffmpeg -loglevel error -y "${input[@]}" -frames:v 1 -vf "scale=$tw:$th:flags=neighbor,pad=$tw:$((th + 18)):0:0:0x101018,drawtext=fontfile=$font:text='$label':x=(w-tw)/2:y=$((th + 3)):fontsize=12:fontcolor=0xC8D0E0" "$work/tile-$(printf '%05d' "$i").png"
done
per=$((cols * rows))
for ((first = 0; first < ${#times[@]}; first += per)); do
  last=$((first + per - 1 < ${#times[@]} - 1 ? first + per - 1 : ${#times[@]} - 1))
  sheet="$out/sheet-${times[$first]}-${times[$last]}.png"
  # The tile filter lays out one sheet from as many tiles as it is given, then ends.
  ffmpeg -loglevel error -y -start_number "$first" -i "$work/tile-%05d.png" \
    -vf "trim=end_frame=$((last - first + 1)),tile=${cols}x${rows}:padding=2:margin=2:color=0x101018" \
    -frames:v 1 "$sheet"
  echo "$sheet"
done
