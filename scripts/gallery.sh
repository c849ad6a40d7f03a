#!/usr/bin/env bash
# Renders one shot from the middle of every scene, and one of the hidden show, headless on the
# fixed 60 Hz step, and lays them out with each scene's number and time under its picture as one
# contact sheet: docs/gallery.png. Run it after a build whenever the look changes.
#   scripts/gallery.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${1:-build}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -x "$build/tavelune" ] || { echo "gallery: $build/tavelune not built" >&2; exit 1; }
[ -f "$font" ] || { echo "gallery: $font missing (Debian package fonts-dejavu-core)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Scene number, name, start and end time as the timeline runs them, and the moment shown: the
# middle, except where the middle is between two looks (the start scene is still dark there).
scenes=(
  "1|start|0|5|4.3" "2|light logo|5|31|" "3|skybox and credits|31|57|" "4|tunnel|57|88.4|"
  "5|smoke|88.4|100|" "6|voxel|100|129|" "7|blob|129|152.2|" "8|l-system ball|152.2|158.3|"
  "9|fog|158.3|165|" "10|ribbon|165|178|" "11|julia|178|200|" "12|wave|200|204|"
  "13|l-system triple|204|242|" "14|end|242|256|"
)
shots=()
for entry in "${scenes[@]}"; do
  IFS='|' read -r n name begin end at <<<"$entry"
  [ -n "$at" ] || at=$(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.2f", (a + b) / 2 }')
  shots+=(-shot "$at" "$work/scene$n.png")
done
last=$(awk -v t="${shots[-2]}" 'BEGIN { print t + 0.1 }')
(cd "$build" && ./tavelune -headless -fps 60 "${shots[@]}" -escat "$last" >/dev/null)
(cd "$build" && ./tavelune -ripple -headless -fps 60 -shot 12 "$work/hidden.png" -escat 12.1 >/dev/null)

# Each tile: the shot with a caption strip under it.
inputs=()
label() {  # file, caption
  local escaped=${2//:/\\:}
  ffmpeg -loglevel error -y -i "$1" -vf "pad=320:224:0:0:0x101018,drawtext=fontfile=$font:text='$escaped':x=8:y=205:fontsize=13:fontcolor=0xC8D0E0" "$1.tile.png"
  inputs+=(-i "$1.tile.png")
}
for entry in "${scenes[@]}"; do
  IFS='|' read -r n name begin end at <<<"$entry"
  label "$work/scene$n.png" "$n  $name   $begin-$end s"
done
label "$work/hidden.png" "hidden show (-ripple)"

# Five tiles a row, three rows, two pixels apart.
layout=""
for i in $(seq 0 14); do
  x=$(( (i % 5) * 322 )); y=$(( (i / 5) * 226 ))
  layout+="${layout:+|}${x}_${y}"
done
ffmpeg -loglevel error -y "${inputs[@]}" \
  -filter_complex "xstack=inputs=15:layout=$layout:fill=0x000000" -frames:v 1 "$top/docs/gallery.png"
echo "gallery: docs/gallery.png"
