#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz/) for the given number of seconds each
# (default 60), starting from its seed corpus in fuzz/corpus/<target>/. New
# inputs collect in build-fuzz/corpus/<target>/ (the seeds in the repository
# stay as they are); a finding is written to build-fuzz/findings/ and makes
# the script fail once every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
# With "build" in place of the seconds, only builds the targets.
seconds=${1:-60}
scripts/setup.sh
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELK_BUILD_FUZZ=ON -DVELK_BUILD_TESTS=OFF \
    -DVELK_BUILD_BENCH=OFF -DVELK_BUILD_PROBE=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
else
  cmake build-fuzz >/dev/null
fi
mapfile -t targets < build-fuzz/fuzz_targets.txt
targets=("${targets[@]//[[:space:]]/}")
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" >/dev/null
if [ "$seconds" = build ]; then
  exit 0
fi
mkdir -p build-fuzz/findings
failed=()
for t in "${targets[@]}"; do
  [ -n "$t" ] || continue
  mkdir -p "build-fuzz/corpus/$t" "fuzz/corpus/$t"
  echo "== $t (${seconds}s)"
  if ! "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
       > "build-fuzz/$t.log" 2>&1; then
    failed+=("$t")
    tail -n 40 "build-fuzz/$t.log"
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "build-fuzz/$t.log" | tr '\n' ' '
    echo
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in build-fuzz/findings/)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, no finding"
