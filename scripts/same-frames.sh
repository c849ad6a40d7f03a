#!/usr/bin/env bash
# Do two builds draw the same frames? Runs both bare programs over the first build's data, as
# loose files (each build's toolkit makes its own data, and two toolkits need not agree on every
# byte of it), and compares the frame digests of the whole show and of 90 s of the hidden show
# on the 60 Hz fixed step, line by line. Prints the first frame that differs.
#   scripts/same-frames.sh [BUILD_A [BUILD_B]]    default: build build-san
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
a=${1:-build}
b=${2:-build-san}
data=$root/$a/data
for build in "$a" "$b"; do
  [ -x "$root/$build/bin/tavelune" ] || { echo "same-frames: $build/bin/tavelune is missing" >&2; exit 1; }
done
[ -f "$data/tavelune.mp3" ] || { echo "same-frames: $a/data holds no show data" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A sanitized program ends with status 86 on any report; the D-Bus library SDL loads keeps its
# buffers to the end, which is no leak of ours.
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:exitcode=86
export LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp

# digests BUILD NAME ARGS...: the digest lines alone (the loading text is passed over).
digests() {
  local build=$1 name=$2
  shift 2
  if ! (cd "$data" && "$root/$build/bin/tavelune" -headless -digest "$@") >"$out/$name.raw" 2>"$out/$name.err"; then
    echo "same-frames: $build/bin/tavelune $* failed:" >&2
    tail -n 20 "$out/$name.err" >&2
    return 1
  fi
  awk -F '\t' 'NF == 3' "$out/$name.raw" >"$out/$name"
}

# The two programs run side by side, one show after the other.
status=0
for show in show hidden; do
  args=()
  [ "$show" = hidden ] && args=(-ripple -escat 90)
  digests "$a" "$show.a" "${args[@]}" &
  first=$!
  ran=0
  digests "$b" "$show.b" "${args[@]}" || ran=1
  wait "$first" || ran=1
  [ "$ran" = 0 ] || exit 1
  lines=$(wc -l <"$out/$show.a")
  if [ "$lines" -lt 5000 ]; then
    echo "same-frames: $show: only $lines frames from $a" >&2
    exit 1
  fi
  # Every line that differs; a shorter run differs from where it ends.
  paste "$out/$show.a" "$out/$show.b" |
    awk -F '\t' -v a="$a" -v b="$b" '
      function side(frame, time, hash, build) {
        return frame == "" ? build "'"'"'s run had ended" : "frame " frame " at " time " s is " hash " from " build
      }
      $1 != $4 || $2 != $5 || $3 != $6 { if (!n++) first = "line " NR ": " side($1, $2, $3, a) ", " side($4, $5, $6, b) }
      END { if (n) print n " of " NR " lines differ; the first, " first }' >"$out/$show.diff"
  if [ -s "$out/$show.diff" ]; then
    echo "same-frames: $show: $(cat "$out/$show.diff")" >&2
    status=1
  else
    echo "same-frames: $show: all $lines frames equal ($a, $b)"
  fi
done
exit "$status"
