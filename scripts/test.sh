#!/usr/bin/env bash
# The full test suite: formatting, an ASan+UBSan build of everything with
# warnings as errors and every test (among them, label "install": the installed
# tree, the manual pages, and the Debian packages made from that tree with
# lintian's verdict), the Windows builds with their tests under
# Wine (scripts/windows.sh), then the threaded tests under TSan, then a short
# smoke run of every fuzz target (scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# Each stage's name, and the time the stage before it took, so a slow stage shows.
stage_start=$SECONDS
stage() {
  echo "== $1 (the stage before: $((SECONDS - stage_start)) s)"
  stage_start=$SECONDS
}

stage "formatting"
files=$(git ls-files '*.cpp' '*.h' | grep -E '^(velk100|velkd|probe|tools|tests|bench|fuzz)/' || true)
if [ -n "$files" ]; then
  clang-format --dry-run --Werror $files
fi

stage "ASan + UBSan"
# Unoptimised: the tests wait rather than compute, and the build is several
# times quicker. The optimiser's warnings still stop the run: the Windows
# build of the library is optimised. Line tables only (-g1): the sanitizers'
# reports still name every function, file and line, and each compile is
# quicker. (lld and the precompiled test header: cmake/build_speed.cmake.)
debug_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
cmake -S . -B build-asan -DVELK_SANITIZE=address -DVELK_WERROR=ON "${debug_flags[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests mostly wait (for replies, time-outs, the library's pauses), not
# compute: several per core keep the run short.
test_jobs=$((jobs * 3))
# The fuzz targets build meanwhile at the lowest priority, on the processor
# time the waiting tests leave; the smoke run at the end only runs them.
fuzz_log=$(mktemp)
nice -n 19 scripts/fuzz.sh build >"$fuzz_log" 2>&1 &
fuzz_build=$!
(cd build-asan && ctest --output-on-failure -j"$test_jobs")
if ! wait "$fuzz_build"; then
  cat "$fuzz_log"
  echo "the fuzz targets did not build" >&2
  exit 1
fi
rm -f "$fuzz_log"

stage "Windows: Velk100.dll for i686 and x86_64, export tables, tests under Wine"
scripts/windows.sh build-asan

stage "TSan (threaded tests)"
# Unoptimised like the ASan build: the threaded tests wait rather than compute,
# and the library's optimised warnings are the Windows build's to give.
cmake -S . -B build-tsan -DVELK_SANITIZE=thread -DVELK_WERROR=ON -DVELK_BUILD_PROBE=OFF \
      -DVELK_BUILD_BENCH=OFF "${debug_flags[@]}" >/dev/null
cmake --build build-tsan -j"$jobs" --target threaded_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build-tsan && ctest --output-on-failure -j"$test_jobs" -L threaded)

stage "fuzz smoke"
scripts/fuzz.sh 1
stage "done"
