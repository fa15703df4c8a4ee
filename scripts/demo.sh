#!/usr/bin/env bash
# The main job: build the library and run the end-to-end demonstration
# against the built-in terminal simulator (no hardware needed), then velkd,
# the site's host service, against simulated terminals (scripts/velkd_demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the demo runs: the library, the simulator, the demo itself and
# velkd (the tests, benchmarks and console are the test suite's to build).
scripts/setup.sh --demo
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=OFF \
      -DVELK_BUILD_BENCH=OFF -DVELK_BUILD_PROBE=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target velkdemo velkd termsim
build-demo/bin/velkdemo "$@"
scripts/velkd_demo.sh build-demo
