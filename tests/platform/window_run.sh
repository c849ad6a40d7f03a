#!/bin/sh
# Runs the show in a real window on the current X display and drives it like a viewer.
# usage: window_run.sh esc|close|gdi BUILD_DIR PROBE
set -u
mode=$1 build=$2 probe=$3
cd "$build" || exit 3
title="tavelune - a tribute to orven tulke"
extra=""
[ "$mode" = gdi ] && extra="-gdi"
TAVELUNE_NO_MESSAGE_BOX=1 ./tavelune -windowed -nosound $extra &
pid=$!
info=$("$probe" wait "$title" 15) || { echo "no window"; kill $pid; exit 4; }
sleep 1.5
# Asked again: the window may have been made anew when the renderer was set up.
info=$("$probe" wait "$title" 5) || { echo "window gone"; kill $pid; exit 4; }
set -- $info
echo "window $2x$3"
echo "lit $("$probe" lit "$1")"
case "$mode" in
  # Held like a person would: the scenes look at the key state once per frame.
  esc|gdi) xdotool windowfocus "$1" 2>/dev/null; sleep 0.2; xdotool keydown Escape; sleep 0.3; xdotool keyup Escape ;;
  close) "$probe" close "$1" ;;
esac
# The show must be gone within a few seconds.
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then echo "still running"; kill -9 $pid; exit 5; fi
wait $pid
echo "exit $?"
