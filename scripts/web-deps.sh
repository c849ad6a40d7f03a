#!/usr/bin/env bash
# Builds the two audio decoders the show links, libmpg123 and libopenmpt, as static WebAssembly
# libraries for the browser build, with Debian's emscripten, from Debian's source packages of the very
# versions the native program links (so both programs decode alike). Nothing else is fetched.
#   scripts/web-deps.sh [OUTDIR]     (default build-web/deps)
# Makes OUTDIR/include (mpg123.h, fmt123.h, libopenmpt/*.h) and OUTDIR/lib (libmpg123.a, libopenmpt.a);
# the sources and logs stay in OUTDIR/src. Does nothing when those are there and current.
# Only what the show needs is built: mpg123's decoder with the generic floating-point synth (no
# assembler, no output modules), libopenmpt with no optional codecs, players, examples or tests.
# libopenmpt throws and catches C++ exceptions while it reads a module, so it is built with them on and
# the program that links it must link with -fexceptions as well.
# Last, a small program decodes an MP3 and renders a module through both libraries under node;
# a build that fails it is not marked current.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-web/deps}")
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
started=$SECONDS

die() { echo "web-deps: $*" >&2; exit 1; }
for tool in emcc emconfigure emmake node apt-get dpkg-query patch tar; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

# The versions the native build links, from the installed development packages.
source_version() {
  local v
  v=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}' "$1" 2>/dev/null) || true
  [[ $v == ii* ]] || die "$1 is not installed; the decoders are built at the version it has (run scripts/install-deps.sh)"
  echo "${v##* }"
}
mpg123_version=$(source_version libmpg123-dev)
openmpt_version=$(source_version libopenmpt-dev)
upstream() { local v=${1#*:}; echo "${v%-*}"; }

check_src=$root/web/test/decoders_check.cpp
check_mp3=$root/web/test/fixtures/tone.mp3
stamp_text="mpg123 $mpg123_version, libopenmpt $openmpt_version, $(emcc --version | head -n 1), \
$(sha256sum <"$0" | cut -c1-16)"
check_stamp_text="$stamp_text, $(cat "$check_src" "$check_mp3" | sha256sum | cut -c1-16)"
products=(include/mpg123.h include/fmt123.h include/libopenmpt/libopenmpt.h lib/libmpg123.a lib/libopenmpt.a)

# Runs a step with its output in a log; on failure shows the log's end and stops.
step() {
  local name=$1; shift
  echo "web-deps: $name"
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    die "$name failed (whole log: $logs/$name.log)"
  fi
}

# Builds and runs the check program against the libraries in OUTDIR. (Compiled at once: this
# emscripten's loader would fetch() the .wasm by path under a node that has fetch.)
run_check() {
  local check=$out/src/check
  mkdir -p "$check"
  step check-build em++ -std=c++20 -O2 -fexceptions -Wall -Wextra -Werror -I"$out/include" "$check_src" \
    "$out/lib/libopenmpt.a" "$out/lib/libmpg123.a" -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 \
    --embed-file "$check_mp3@/tone.mp3" -o "$check/decoders_check.js"
  echo "web-deps: checking both libraries under node"
  node "$check/decoders_check.js" /tone.mp3 || die "the decoders check failed: the libraries in $out are not usable"
  echo "$check_stamp_text" >"$out/check-stamp"
}

current=1
for f in "${products[@]}"; do [ -f "$out/$f" ] || current=0; done
if [ "$current" = 1 ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp_text" ]; then
  if [ "$(cat "$out/check-stamp" 2>/dev/null)" != "$check_stamp_text" ]; then
    mkdir -p "$out/src/logs"
    logs=$out/src/logs
    run_check
  fi
  echo "web-deps: up to date in $out"
  exit 0
fi

rm -rf "$out/include" "$out/lib" "$out/stamp" "$out/check-stamp" "$out/src/unpacked"
mkdir -p "$out/include/libopenmpt" "$out/lib" "$out/src/download" "$out/src/unpacked" "$out/src/logs"
logs=$out/src/logs

# Fetches a source package (unless already here) and unpacks it with Debian's patches applied.
# mpg123's source names a signature file that the archive does not serve; apt-get then fails
# after the tarballs have arrived, so its status is not trusted and the tarballs are checked instead.
unpack_source() {
  local package=$1 version=$2 dir
  local base=${package}_$(upstream "$version")
  local debian=${package}_${version#*:}.debian.tar.xz
  if ! compgen -G "$out/src/download/$base.orig.tar.*" >/dev/null || [ ! -f "$out/src/download/$debian" ]; then
    echo "web-deps: fetching the $package $version source package"
    (cd "$out/src/download" && apt-get source --download-only "$package=$version" >"$logs/fetch-$package.log" 2>&1) || true
  fi
  local orig
  orig=$(compgen -G "$out/src/download/$base.orig.tar.*" | grep -v '\.asc$' | head -n 1) || true
  [ -n "$orig" ] && [ -f "$out/src/download/$debian" ] || {
    tail -n 20 "$logs/fetch-$package.log" >&2 || true
    die "the $package $version source package did not arrive (needs a deb-src entry: run scripts/install-deps.sh)"
  }
  dir=$out/src/unpacked/$package
  mkdir -p "$dir"
  local tarball
  for tarball in "$orig" "$out/src/download/$debian"; do
    tar -xf "$tarball" -C "$dir" $([ "$tarball" = "$orig" ] && echo --strip-components=1) 2>"$logs/unpack-$package.log" ||
      die "$tarball cannot be unpacked ($(grep -m 1 . "$logs/unpack-$package.log")); delete it to fetch it again"
  done
  if [ -f "$dir/debian/patches/series" ]; then
    local p
    while read -r p _; do
      [ -z "$p" ] || [[ $p == \#* ]] && continue
      patch -d "$dir" -p1 --batch --quiet <"$dir/debian/patches/$p" || die "Debian's patch $p does not apply to $package"
    done <"$dir/debian/patches/series"
  fi
}

unpack_source mpg123 "$mpg123_version"
unpack_source libopenmpt "$openmpt_version"

# Through ccache where there is one: a build from scratch (as in CI) then compiles only what changed.
cc=emcc cxx=em++
if command -v ccache >/dev/null; then cc="ccache emcc" cxx="ccache em++"; fi
# The config.sub in both tarballs predates emscripten's triplet; plain wasm32 is the nearest it knows.
mpg=$out/src/unpacked/mpg123
mpt=$out/src/unpacked/libopenmpt
configure_mpg123() {
  cd "$mpg" && step mpg123-configure emconfigure ./configure --host=wasm32 --disable-shared --enable-static \
    --with-cpu=generic_fpu --enable-modules=no --with-audio=dummy --with-default-audio=dummy \
    --disable-network --disable-ipv6 --disable-feature_report CC="$cc" CFLAGS="-O2"
}
configure_libopenmpt() {
  cd "$mpt" && step libopenmpt-configure emconfigure ./configure --host=wasm32 --disable-shared --enable-static \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sdl2 --without-sndfile --without-flac \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    CC="$cc" CXX="$cxx" CXXFLAGS="-O2 -fexceptions" CFLAGS="-O2"
}
# A configure script compiles and runs one small program at a time: the two side by side use two cores.
configure_mpg123 &
mpg_configure=$!
configure_libopenmpt &
mpt_configure=$!
wait "$mpg_configure" || { kill "$mpt_configure" 2>/dev/null || true; exit 1; }
wait "$mpt_configure" || exit 1

cd "$mpg"
step mpg123-build emmake make -j "$jobs" src/libmpg123/libmpg123.la
cp src/libmpg123/.libs/libmpg123.a "$out/lib/"
cp src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$out/include/"

cd "$mpt"
step libopenmpt-build emmake make -j "$jobs" libopenmpt.la
cp .libs/libopenmpt.a "$out/lib/"
cp libopenmpt/libopenmpt.h libopenmpt/libopenmpt.hpp libopenmpt/libopenmpt_version.h libopenmpt/libopenmpt_config.h \
  libopenmpt/libopenmpt_ext.h libopenmpt/libopenmpt_ext.hpp libopenmpt/libopenmpt_stream_callbacks_*.h \
  "$out/include/libopenmpt/"

echo "$stamp_text" >"$out/stamp"
run_check
echo "web-deps: built in $((SECONDS - started)) s: $(cd "$out/lib" && stat -c '%n %s bytes' libmpg123.a libopenmpt.a | paste -sd, -)"
