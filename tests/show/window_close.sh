#!/bin/sh
# Plays the show in a real window on the current X display and closes the window as a window
# manager's close button does (WM_DELETE_WINDOW), once per run; reports how each run ended.
# usage: window_close.sh BUILD_DIR PROBE RUN...
#   RUN is START:DELAY:SOUND: play from START seconds of show time (-start), close DELAY seconds
#   after the window is up, with sound through SDL's disk driver (1) or without (0).
# Prints per run "run N exit CODE after MS" (MS from the close to the end of the process) and
# the run's stderr, each line as "run N stderr: ...".
set -u
build=$1 probe=$2
shift 2
cd "$build" || exit 3
title="tavelune - a tribute to orven tulke"
# Built with the sanitizers, the display's own libraries leave blocks behind at exit (libdbus,
# which SDL loads for the screen saver, and Mesa's software GL): not the show's, and not
# reported here. The headless runs check the show's own shutdown for leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
export ASAN_OPTIONS
err=$(mktemp)
trap 'rm -f "$err"' EXIT
n=0
for run in "$@"; do
  n=$((n + 1))
  start=${run%%:*} rest=${run#*:}
  delay=${rest%%:*} sound=${rest#*:}
  if [ "$sound" = 1 ]; then
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null TAVELUNE_NO_MESSAGE_BOX=1 \
      ./tavelune -windowed -start "$start" 2>"$err" &
  else
    TAVELUNE_NO_MESSAGE_BOX=1 ./tavelune -windowed -nosound -start "$start" 2>"$err" &
  fi
  pid=$!
  if ! info=$("$probe" wait "$title" 30); then
    echo "run $n no window"
    kill -9 $pid 2>/dev/null
    wait $pid
    continue
  fi
  set -- $info
  sleep "$delay"
  "$probe" close "$1"
  closed=$(date +%s%N)
  # A run that does not end within five seconds is ended here and reported by its status.
  (sleep 5; kill -9 $pid) </dev/null >/dev/null 2>&1 &
  watchdog=$!
  wait $pid
  code=$?
  ended=$(date +%s%N)
  kill $watchdog 2>/dev/null
  wait $watchdog 2>/dev/null
  echo "run $n exit $code after $(((ended - closed) / 1000000))"
  sed "s/^/run $n stderr: /" "$err"
  # The server takes the window away a moment after the process ends: the next run must not
  # find this one.
  i=0
  while "$probe" wait "$title" 0.01 >/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
done
