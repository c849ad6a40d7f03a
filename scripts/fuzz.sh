#!/usr/bin/env bash
# Builds the parsers' fuzz targets with clang, ASan and UBSan, and runs each for N seconds
# (default 60) from its seed corpus. A finding fails the run and leaves the crashing input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVELUNE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets yet"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target"); name=${name#fuzz_}
  work=build-fuzz/corpus/$name
  mkdir -p "$work" build-fuzz/findings
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -artifact_prefix=build-fuzz/findings/"$name"- \
    -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY" || true
  findings=(build-fuzz/findings/"$name"-*)  # nullglob: empty when nothing was found
  if [ ${#findings[@]} -gt 0 ]; then
    echo "fuzz: $name found a failing input in build-fuzz/findings/" >&2
    exit 1
  fi
done
