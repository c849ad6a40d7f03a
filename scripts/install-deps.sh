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
  libsdl2-dev libmpg123-dev libopenmpt-dev libxxhash-dev
  # the toolkit
  libmp3lame-dev libfreetype-dev fonts-dejavu-core libjpeg-dev libpng-dev
  # tests, oracles and benchmarks
  googletest libgtest-dev libgmock-dev libgif-dev libbenchmark-dev
  xvfb xauth xdotool ffmpeg sox mpg123 openmpt123
  # fonts for the fatal-error message box the window tests bring up
  xfonts-base
)
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
