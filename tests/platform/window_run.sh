#!/bin/sh
# Runs the show in a real window on the current X display (no window manager) and drives it
# like a viewer.
# usage: window_run.sh MODE BUILD_DIR PROBE
#   esc         a quick ESC tap (press and release between two frames) ends the show
#   gdi         the same on the window-surface path
#   close       the close button ends it
#   pace        prints the share of one core the show used over five seconds of play
#   scale       -scale 2, then the window is made taller: the picture keeps its shape
#   toolarge    -scale 16 on an 800x600 display: the window is the largest that fits
#   fullscreen  full screen asked for and not carried out: the picture fills the real window;
#               Alt+Enter asks again with the same outcome
#   deep        as esc, on a display of ten bits a channel (run under such a display): the
#               accelerated path cannot take it and the window-surface path shows the frames
set -u
mode=$1 build=$2 probe=$3
cd "$build" || exit 3
title="tavelune - a tribute to orven tulke"
case "$mode" in
  gdi) options="-windowed -gdi" ;;
  scale) options="-windowed -scale 2" ;;
  toolarge) options="-windowed -scale 16" ;;
  fullscreen) options="" ;;
  *) options="-windowed" ;;
esac
# A sanitized show checks for leaks at its end, but the virtual display's GL driver leaks and is
# unloaded before the check, which leaves reports that name no library: leaks are left to the
# headless runs.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" TAVELUNE_NO_MESSAGE_BOX=1 ./tavelune -nosound $options &
pid=$!
# Whatever happens below, the show does not outlive the test.
trap 'kill -9 $pid 2>/dev/null' EXIT
# Waits (up to 20 s, polling: a loaded machine may take its time) until the window shows a frame.
# The window is looked up again each time: it may be made anew when the renderer is set up.
shown() {
  i=0
  while [ $i -lt 200 ]; do
    if info=$("$probe" wait "$title" 5); then
      set -- $info
      lit=$("$probe" lit "$1") && [ "$lit" -gt 0 ] && return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
shown || { echo "no window showing a frame"; exit 4; }
set -- $info
id=$1 width=$2 height=$3
echo "window ${width}x${height}"
echo "lit $("$probe" lit "$id")"
# Lit pixels in a band of rows: "band NAME Y HEIGHT".
band() { echo "band $1 $("$probe" lit "$id" 0 "$2" "$width" "$3")"; }
case "$mode" in
  pace)
    ticks=$(getconf CLK_TCK)
    cpu0=$(awk '{print $14 + $15}' /proc/$pid/stat)
    wall0=$(date +%s%N)
    sleep 5
    cpu1=$(awk '{print $14 + $15}' /proc/$pid/stat)
    wall1=$(date +%s%N)
    awk -v c=$((cpu1 - cpu0)) -v t="$ticks" -v w=$((wall1 - wall0)) 'BEGIN { printf "cpu percent %.1f\n", c / t * 1e11 / w }'
    "$probe" close "$id" ;;
  scale)
    band top 0 30
    # Taller than the picture's shape: black bars of 40 rows above and below it, once the show
    # has laid the picture out again (polled for up to 10 s).
    xdotool windowsize --sync "$id" 640 480
    i=0
    while [ $i -lt 100 ] && [ "$("$probe" lit "$id" 0 0 640 30)" != 0 ]; do sleep 0.1; i=$((i + 1)); done
    set -- $("$probe" wait "$title" 5)
    echo "resized ${2}x${3}"
    band top 0 30
    band middle 200 30
    band bottom 450 30
    "$probe" close "$id" ;;
  fullscreen)
    band top 0 20
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key alt+Return
    # Nothing should change, so there is nothing to wait for: give the show a moment to get it wrong.
    sleep 1.5
    set -- $("$probe" wait "$title" 5)
    echo "again ${2}x${3}"
    band top 0 20
    "$probe" close "$id" ;;
  # A tap as key-press automation makes it: both halves fall between two frames.
  esc|gdi|deep) xdotool windowfocus --sync "$id" 2>/dev/null; xdotool key Escape ;;
  close|toolarge) "$probe" close "$id" ;;
esac
# The show must be gone within a few seconds.
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then echo "still running"; exit 5; fi
wait $pid
echo "exit $?"
