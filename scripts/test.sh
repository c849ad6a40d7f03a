#!/usr/bin/env bash
# Builds everything and runs every test; then, when clang is there, a short run of each fuzzer.
# FUZZ_SECONDS (default 10) sets how long each fuzz target runs; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
if [ "${FUZZ_SECONDS:-10}" != 0 ] && command -v clang++ >/dev/null; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
fi
