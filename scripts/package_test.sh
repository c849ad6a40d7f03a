#!/usr/bin/env bash
# Builds the .deb from a finished build, unpacks it into a scratch root and plays the installed
# program headless from a directory of its own: its frames must be the build tree's, frame for
# frame, and it must find its soundtrack where the package put it.
# usage: scripts/package_test.sh [BUILD_DIR]   (exit 77: not a Debian system, nothing to test)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "package_test: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*"; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/tavelune_*.deb)
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libsdl2 libmpg123 libopenmpt libpng; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends does not name $lib"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/tavelune usr/bin/velmora usr/share/tavelune/tavelune.mp3 \
         usr/share/applications/tavelune.desktop usr/share/icons/hicolor/128x128/apps/tavelune.png; do
  [ -f "$root/$f" ] || fail "the package has no $f"
done
cmp -s "$root/usr/bin/tavelune" "$build/tavelune" || fail "the installed program is not the packed one"

# A few seconds of show, with sound: the soundtrack is needed for the clock, so the run finds it
# or fails. The data come out of the program's own archive.
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
options=(-headless -digest -fps 30 -escat 3)
(cd "$build" && ./tavelune "${options[@]}") >"$work/built.digest" 2>"$work/built.err" || { cat "$work/built.err"; fail "the build tree's program failed"; }
(cd "$elsewhere" && "$root/usr/bin/tavelune" "${options[@]}") >"$work/installed.digest" 2>"$work/installed.err" ||
  { cat "$work/installed.err"; fail "the installed program failed"; }
frames=$(wc -l <"$work/built.digest")
[ "$frames" -ge 90 ] || fail "only $frames frames in the build tree's digest"
cmp -s "$work/built.digest" "$work/installed.digest" || { diff "$work/built.digest" "$work/installed.digest" | head; fail "the frames differ"; }
echo "frames: $frames, the same in both"

# The soundtrack the run above played came from the package's data directory: without it the
# program says it looked there.
mv "$root/usr/share/tavelune/tavelune.mp3" "$work/kept.mp3"
if (cd "$elsewhere" && "$root/usr/bin/tavelune" -headless -fps 30 -escat 1) >/dev/null 2>"$work/missing.err"; then
  fail "the installed program played without its soundtrack"
fi
grep -q "could not load tavelune.mp3: it is in none of .*$(cd "$root/usr/share/tavelune" && pwd -P)" "$work/missing.err" ||
  { cat "$work/missing.err"; fail "the installed program did not look for its soundtrack in its data directory"; }
"$root/usr/bin/velmora" help >/dev/null || fail "the installed toolkit does not run"
echo "package_test: ok"
