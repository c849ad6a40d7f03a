#!/usr/bin/env bash
# Installs every Debian package the show, the toolkit, the tests and the benchmarks need.
# Shared by the README, CI and people; safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # packaging (cpack finds the programs with file, their dependencies with dpkg-shlibdeps)
  dpkg-dev file
  # the show
  libsdl2-dev libx11-dev libmpg123-dev libopenmpt-dev libxxhash-dev
  # the toolkit
  libmp3lame-dev libfreetype-dev fonts-dejavu-core libjpeg-dev libpng-dev
  # tests, oracles and benchmarks
  googletest libgtest-dev libgmock-dev libgif-dev libbenchmark-dev
  xvfb xauth xdotool ffmpeg sox mpg123 openmpt123
  # fonts for the fatal-error message box the window tests bring up
  xfonts-base
  # the web build (its decoders come from Debian's source packages) and its browser tests
  emscripten nodejs chromium dpkg-dev
)
# Node's own packaging ships npm inside nodejs; Debian's nodejs needs its npm package beside it.
command -v npm >/dev/null || packages+=(npm)

# The web build compiles libmpg123 and libopenmpt from their source packages, so apt needs a
# deb-src twin of each of Debian's own deb entries (other repositories may serve no sources).
add_source_entries() {
  local from=$1 to=$2 text
  [ -f "$from" ] || return 0
  if [[ $from == *.sources ]]; then
    text=$(awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {
      sub(/Types:[ \t]*deb[ \t]*(\n|$)/, "Types: deb-src\n"); gsub(/(^|\n)#[^\n]*/, ""); sub(/^\n/, ""); print }' "$from")
  else
    text=$(sed -n -E 's/^deb[[:space:]]/deb-src /p' "$from")
  fi
  [ -n "$text" ] || return 0
  if [ "$(cat "$to" 2>/dev/null)" != "$text" ]; then
    echo "$text" | $SUDO tee "$to" >/dev/null
  fi
}
add_source_entries /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/debian-src.sources
add_source_entries /etc/apt/sources.list /etc/apt/sources.list.d/debian-src.list

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"

# The browser tests' npm packages, exactly as the lockfile has them (puppeteer-core drives the
# installed Chromium and downloads no browser).
web_test=$(cd "$(dirname "$0")/../web/test" && pwd)
if [ ! -f "$web_test/node_modules/.package-lock.json" ] || [ "$web_test/package-lock.json" -nt "$web_test/node_modules/.package-lock.json" ]; then
  (cd "$web_test" && npm ci --no-audit --no-fund)
fi
