#!/usr/bin/env bash
# Builds everything and runs every test; then builds the tests again with ASan and UBSan
# (build-san/, with clang when it is there), runs them there too and checks that both builds'
# programs draw the same frames; then, when clang is there, a short run of each fuzzer.
#   FUZZ_SECONDS (default 20)  how long each fuzz target runs; 0 skips fuzzing
#   SANITIZE=0                 skips the sanitized build and its tests
#   WEB=0                      skips the browser build and its tests in headless Chromium
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
seconds=${FUZZ_SECONDS:-20}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS
stage() { echo "test.sh: $1 ($((SECONDS - started)) s in)"; }

stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
stage "tests"
ctest --test-dir build --output-on-failure -j "$jobs" | tee "$logs/plain"

# The browser build, played in headless Chromium against the native program just built.
if [ "${WEB:-1}" = 0 ]; then
  echo "test.sh: web stage skipped (WEB=0)"
elif ! command -v em++ >/dev/null || ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ]; then
  echo "test.sh: web stage SKIPPED: it needs emscripten (em++), node and /usr/bin/chromium (scripts/install-deps.sh)"
else
  [ -d web/test/node_modules/puppeteer-core ] || { echo "test.sh: web/test has no node_modules: run scripts/install-deps.sh" >&2; exit 1; }
  web_tests=(web/test/digest_compare.test.mjs web/test/harness.test.mjs web/test/web.test.mjs)
  stage "web build"
  bash scripts/web.sh
  stage "web tests"
  node --test --test-reporter=spec "${web_tests[@]}" 2>&1 | tee "$logs/web"
fi

fuzz_build=""
if [ "${SANITIZE:-1}" != 0 ]; then
  # Clang builds the fuzz targets in the same directory, so they need no build of their own.
  # Line tables only: the build takes much less time and reports still name files and lines.
  # The sanitized toolkit makes its own data: that checks the generators too, and the compilers
  # need not round every float of the soundtrack alike.
  compilers=()
  fuzz=OFF
  if command -v clang++ >/dev/null; then
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fuzz=ON
  fi
  stage "sanitized build"
  cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1" \
    -DTAVELUNE_SANITIZE=ON -DTAVELUNE_FUZZ="$fuzz" -DTAVELUNE_BENCH=OFF
  cmake --build build-san -j "$jobs"
  stage "sanitized tests"
  ctest --test-dir build-san --output-on-failure -j "$jobs" | tee "$logs/sanitized"
  [ "$fuzz" = ON ] && fuzz_build=build-san
  # Every frame of the whole show and of the hidden show the same from both compilers, both
  # programs reading build/'s data.
  stage "same frames from build and build-san"
  bash scripts/same-frames.sh build build-san
fi

if [ "$seconds" != 0 ] && command -v clang++ >/dev/null; then
  stage "fuzzing"
  FUZZ_BUILD=$fuzz_build bash scripts/fuzz.sh "$seconds"
fi

# The test counts once more, last, where a reader of the log looks first.
for log in "$logs"/plain "$logs"/sanitized; do
  [ -f "$log" ] || continue
  summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1)
  total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
  failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
  echo "tests ($(basename "$log")): $((total - failed)) passed, $failed failed"
done
if [ -f "$logs/web" ]; then
  passed=$(grep -E '^ℹ pass [0-9]+' "$logs/web" | tail -n 1 | grep -oE '[0-9]+')
  failed=$(grep -E '^ℹ fail [0-9]+' "$logs/web" | tail -n 1 | grep -oE '[0-9]+')
  echo "tests (web): ${passed:-0} passed, ${failed:-0} failed"
fi
stage "done"
