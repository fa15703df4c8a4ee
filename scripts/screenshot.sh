#!/usr/bin/env bash
# Takes docs/probe.png: starts the console under Xvfb against the device
# simulator, lets it connect and send a few commands, and saves the window.
#
# usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG]
#   BUILD_DIR   a configured and built tree (default: build); needs bin/probe,
#               bin/devsim and bin/libVelk100.so
#   OUTPUT_PNG  default: docs/probe.png
# Needs Xvfb (xvfb), xwd (x11-apps) and convert (imagemagick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
output="${2:-$root/docs/probe.png}"
probe="$build/bin/probe"
devsim="$build/bin/devsim"
for tool in Xvfb xwd convert; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is not installed" >&2; exit 1; }
done
for program in "$probe" "$devsim"; do
    [[ -x "$program" ]] || { echo "screenshot: $program is not built" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid="" devsim_pid="" probe_pid=""
cleanup() {
    for pid in "$probe_pid" "$devsim_pid" "$xvfb_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A private X server on the first free display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The simulated module; its first output line is the device path to open.
"$devsim" >"$work/devsim.out" 2>"$work/devsim.log" &
devsim_pid=$!
for _ in $(seq 50); do [[ -s "$work/devsim.out" ]] && break; sleep 0.1; done
port="$(head -n1 "$work/devsim.out")"
[[ -n "$port" ]] || { echo "screenshot: devsim printed no device path" >&2; exit 1; }

# The console connects, asks the module for its peers, connects to the first
# and sends data over the connection; the receive display shows text.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" QT_QPA_PLATFORM=xcb \
    "$probe" --step-delay 900 --port "$port" --recv-text \
    --send "AT" --send "AT+INQ" --wait 1500 \
    --send "AT+CONN=00:1A:7D:DA:71:13" \
    --device 0x10 --send "Hello terminal\r\n" >"$work/probe.log" 2>&1 &
probe_pid=$!
sleep 12

mkdir -p "$(dirname "$output")"
xwd -silent -name Probe | convert xwd:- "$output"
echo "screenshot: saved $output"
