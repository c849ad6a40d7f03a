#!/usr/bin/env bash
# Builds the show for web browsers into build-web/site/: index.html and its script and style,
# tavelune.js and tavelune.wasm (emscripten), the data archive tavelune.dat (packed by the native
# velmora, as for the native program) and the soundtrack tavelune.mp3. Any static server plays
# it:  python3 -m http.server -d build-web/site 8000
#   JOBS (default: the number of processors)  parallel compile jobs
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# Debian's emscripten runs its tools with the system's Node.js, which finds its modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The module decoder (and the other audio libraries) built to WebAssembly, when the script is there.
if [ -f scripts/web-deps.sh ]; then
  bash scripts/web-deps.sh
fi

# The native toolkit makes the data and packs the archive.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build build -j "$jobs" --target velmora
data=build-web/data
if [ ! -f "$data/.stamp" ] || [ build/velmora -nt "$data/.stamp" ]; then
  rm -rf "$data"
  build/velmora gen "$data"
  touch "$data/.stamp"
fi

emcmake cmake -S . -B build-web/program -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DTAVELUNE_WEB_DEPS="$PWD/build-web/deps" >/dev/null
cmake --build build-web/program -j "$jobs"

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/page.js web/page.css build-web/program/tavelune.js build-web/program/tavelune.wasm "$site/"
cp "$data/tavelune.mp3" "$site/"
# The archive as a file of its own: packed onto an empty program.
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
files=$(cd "$data" && ls | grep -v -x -e tavelune.mp3 -e .stamp | LC_ALL=C sort)
(cd "$data" && "$OLDPWD/build/velmora" pack "$OLDPWD/$site/tavelune.dat" "$empty" $files)
echo "web.sh: $site is ready; play it with: python3 -m http.server -d $site 8000"
