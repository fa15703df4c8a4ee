#!/usr/bin/env bash
# The main job: build the library and run the end-to-end demonstration
# against the built-in terminal simulator (no hardware needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/velkdemo "$@"
