#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian. Idempotent:
# does nothing when every package is already there.
#   --docs   what scripts/docs.sh needs (doxygen, in the full list too)
#   --demo   only what the demo needs (a compiler, CMake, and velkd's SQLite and libsystemd)
set -euo pipefail
packages=(build-essential cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
          clang-format qt6-base-dev xvfb xauth x11-apps imagemagick python3 dpkg-dev
          googletest g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
          clang libclang-rt-14-dev lld  # lld: the quicker linker of Debug builds
          doxygen lintian groff-base file  # the reference, the Debian packages and their checks
          libsqlite3-dev sqlite3 libsystemd-dev systemd  # velkd: its store, its readiness notice, its unit's checks
          python3-pytest python3-serial  # the Python package's tests; its bench's exchange by hand
          libcpp-httplib-dev nlohmann-json3-dev libmosquitto-dev  # velkd: HTTP API, JSON, MQTT client
          mosquitto chromium python3-websocket)  # velkd's tests: a real broker, a real browser and its DevTools client
if [ "${1:-}" = "--docs" ]; then
  packages+=(doxygen)
elif [ "${1:-}" = "--demo" ]; then
  packages=(build-essential cmake g++ pkg-config libsqlite3-dev libsystemd-dev  # velkd is in the demo
            libssl-dev libcpp-httplib-dev nlohmann-json3-dev libmosquitto-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
