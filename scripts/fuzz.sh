#!/usr/bin/env bash
# Runs the fuzz targets (clang, ASan and UBSan), each for SECONDS (default 60) from its seeds in
# fuzz/corpus/NAME/ and its working corpus in BUILD/corpus/NAME/, FUZZ_JOBS targets at a time
# (default: one per processor). A finding fails the run and leaves the input in BUILD/findings/.
#   scripts/fuzz.sh [SECONDS] [NAME...]    fuzz every target, or the ones named
#   scripts/fuzz.sh merge [NAME...]        minimise seeds and working corpus back into fuzz/corpus/
# BUILD is build-fuzz, configured and built here, unless FUZZ_BUILD names a build directory that
# already holds the targets (the sanitized test build does).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
seconds=60
if [ "${1:-}" = merge ]; then
  mode=merge
  shift
elif [ $# -gt 0 ]; then
  seconds=$1
  shift
fi

build=${FUZZ_BUILD:-build-fuzz}
if [ -z "${FUZZ_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVELUNE_FUZZ=ON -DBUILD_TESTING=OFF -DTAVELUNE_DATA=OFF \
    -DTAVELUNE_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] && names+=("$(basename "${target#"$build"/fuzz/fuzz_}")")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzz"
  exit 0
fi

if [ "$mode" = merge ]; then
  # The smallest set of inputs that keeps every feature the seeds and the working corpus reach.
  for name in "${names[@]}"; do
    fresh=$(mktemp -d)
    old=()
    [ -d "fuzz/corpus/$name" ] && old+=("fuzz/corpus/$name")
    [ -d "$build/corpus/$name" ] && old+=("$build/corpus/$name")
    "$build/fuzz/fuzz_$name" -merge=1 "$fresh" "${old[@]}" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
    rm -rf "fuzz/corpus/$name"
    mkdir -p "fuzz/corpus/$name"
    # Named by content, so a merge run again finds the same names.
    for f in "$fresh"/*; do cp "$f" "fuzz/corpus/$name/$(sha1sum "$f" | cut -c1-16)"; done
    rm -rf "$fresh"
    echo "fuzz: $name: $(ls "fuzz/corpus/$name" | wc -l) inputs kept in fuzz/corpus/$name"
  done
  exit 0
fi

jobs=${FUZZ_JOBS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
mkdir -p "$build/findings"

fuzz_one() {
  local name=$1 work=$build/corpus/$1
  mkdir -p "$work"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "$work" "${seeds[@]}" >"$logs/$name" 2>&1 || true
}

running=0
for name in "${names[@]}"; do
  echo "fuzz: $name for ${seconds}s"
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${names[@]}"; do
  log=$logs/$name
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
  done_line=$(grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -n 1 || true)
  cov=$(echo "$done_line" | sed -nE 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/.*/\1 edges, \2 features, \3 inputs/p')
  echo "fuzz: $name: ${runs:-?} executions, ${cov:-no final coverage}"
  if grep -qE "ERROR: |runtime error|Test unit written to" "$log"; then
    grep -E "ERROR: |runtime error|SUMMARY|Test unit written to" "$log" | head -n 6 >&2 || true
    echo "fuzz: $name found a failing input (in $build/findings/)" >&2
    failed=1
  fi
done
exit "$failed"
