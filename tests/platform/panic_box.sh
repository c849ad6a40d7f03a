#!/bin/sh
# A fatal error in a real window (the program finds none of its files) shows the panic message
# box; a signal then ends the process, as a script's timeout or Ctrl+C would.
# usage: panic_box.sh SIGNAL BUILD_DIR PROBE
set -u
signal=$1 build=$2 probe=$3
work=$(mktemp -d)
trap 'kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
cp "$build/bin/tavelune" "$work/tavelune"
cd "$work" || exit 3
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" ./tavelune -nosound -windowed >/dev/null 2>"$work/err" &
pid=$!
if ! "$probe" wait "velmora system panic" 20 >/dev/null; then echo "no message box"; cat "$work/err"; exit 4; fi
kill "-$signal" $pid
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then echo "still running"; exit 5; fi
wait $pid
echo "exit $?"
# The box went with the process (SDL shows it from a child process of its own).
sleep 0.5
if "$probe" wait "velmora system panic" 1 >/dev/null; then echo "box left behind"; fi
cat "$work/err"
