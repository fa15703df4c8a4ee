#!/usr/bin/env bash
# Windows: cross-builds Velk100.dll with MinGW-w64 for i686 (stdcall, plain
# and decorated export names) and x86_64 (plain names), checks both export
# tables against the public header, builds the Win32 host example, and runs
# the Windows test program and the example under 64-bit Wine (a private
# prefix, an Xvfb display) against termsim: on a pseudo-terminal that the
# prefix links as COM5, on a free loopback TCP port (network mode), and as a
# caller (termsim --call) of the program's server mode on a port picked here.
# The 32-bit build is only inspected: this machine's kernel runs no 32-bit
# programs.
#
# usage: scripts/windows.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR  a built Linux tree holding bin/termsim (default: build-asan)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
linux_build="${1:-build-asan}"
termsim="$linux_build/bin/termsim"
jobs=$(nproc)
header=velk100/include/velk100.h

[[ -x "$termsim" ]] || { echo "windows: $termsim is not built" >&2; exit 1; }
wine64="$(command -v wine64 || true)"
[[ -n "$wine64" ]] || wine64=/usr/lib/wine/wine64
[[ -x "$wine64" ]] || { echo "windows: wine64 is not installed" >&2; exit 1; }

# The README shows the Windows host example as it is built here.
readme_example="$(awk '/^<!-- examples\/win32\/host.c -->$/ { on = 1; next }
                       on && /^```c$/ { body = 1; next }
                       body && /^```$/ { exit }
                       body { print }' README.md)"
if [[ "$readme_example" != "$(cat examples/win32/host.c)" ]]; then
    echo "windows: the README's Windows host example differs from examples/win32/host.c" >&2
    exit 1
fi

echo "-- building Velk100.dll (i686, x86_64)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVELK_WERROR=ON \
      -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build build-win32 -j"$jobs" --target Velk100 win32_host
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DVELK_WERROR=ON >/dev/null
cmake --build build-win64 -j"$jobs"

# The export table must hold exactly the header's exports: on i686 each by its
# plain name and its decorated name (_OpenVelk@8), both at the same address;
# on x86_64 by its plain name. The DLL may need nothing but system libraries.
check_exports() {
    local objdump="$1" dll="$2" decorated="$3" count="$4"
    local dump expected actual
    dump="$("$objdump" -p "$dll")"
    expected="$(cmake -DHEADER="$header" -DDECORATED="$decorated" \
                      -P velk100/os/win32/exports.cmake | sort)"
    actual="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
              sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)"
    if [[ "$expected" != "$actual" ]]; then
        echo "windows: $dll exports differ from the header (< missing, > extra):" >&2
        diff <(echo "$expected") <(echo "$actual") >&2 || true
        return 1
    fi
    if [[ "$(wc -l <<<"$actual")" -ne "$count" ]]; then
        echo "windows: $dll exports $(wc -l <<<"$actual") names, not $count" >&2
        return 1
    fi
    if [[ "$decorated" == ON ]]; then
        # name -> ordinal index -> address; both names of an entry share it.
        awk '
            /^Export Address Table --/ { eat = 1; next }
            /^\[Ordinal\/Name Pointer\] Table/ { eat = 0; names = 1; next }
            eat && /Export RVA/ { gsub(/[][]/, " "); rva[$1] = $4 }
            names && NF == 0 { names = 0 }
            names && NF > 0 { gsub(/[][]/, " "); at[$2] = rva[$1] }
            END {
                bad = 0
                for (n in at) {
                    if (n !~ /^_.*@[0-9]+$/) continue
                    plain = n; sub(/^_/, "", plain); sub(/@[0-9]+$/, "", plain)
                    if (!(plain in at) || at[n] == "" || at[plain] != at[n]) { print "windows: " n " and " plain " differ"; bad = 1 }
                }
                exit bad
            }' <<<"$dump" >&2 || return 1
    fi
    local imports
    imports="$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')"
    for lib in $imports; do
        case "$lib" in
            KERNEL32.DLL | USER32.DLL | COMCTL32.DLL | WS2_32.DLL | ADVAPI32.DLL | MSVCRT.DLL) ;;
            *) echo "windows: $dll needs $lib" >&2; return 1 ;;
        esac
    done
    echo "-- $dll: $count export names as the header says; imports $imports"
}
check_exports i686-w64-mingw32-objdump build-win32/bin/Velk100.dll ON 210
check_exports x86_64-w64-mingw32-objdump build-win64/bin/Velk100.dll OFF 105

echo "-- Wine: test program and host example against termsim on COM5 and loopback TCP"
work="$(mktemp -d)"
xvfb_pid="" termsim_pid="" split_pid="" caller_pid=""
cleanup() {
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    for pid in "$caller_pid" "$split_pid" "$termsim_pid" "$xvfb_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Whether a socket listens on TCP port $1 of this machine (IPv4 or IPv6).
listening() {
    awk -v port="$(printf ':%04X' "$1")" \
        'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
         END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# A port below the ephemeral range that no socket of this machine uses.
free_port() {
    local port
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 12000))
        if ! awk -v port="$(printf ':%04X' "$port")" \
                'FNR > 1 && substr($2, length($2) - 4) == port { found = 1 } END { exit !found }' \
                /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# Wine creates windows only with an X display: a private Xvfb.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wineboot -i >"$work/wineboot.log" 2>&1

# The simulated terminal on a pseudo-terminal and on a free loopback TCP port,
# holding two stored card swipes (typed on its standard input) for the record
# fetch. Its first lines name the device and the port.
"$termsim" --tcp 0 <<<$'store\nstore' >"$work/termsim.out" 2>&1 &
termsim_pid=$!
for _ in $(seq 100); do
    [[ "$(grep -c 'card swipe record stored' "$work/termsim.out" 2>/dev/null)" -ge 2 ]] && break
    kill -0 "$termsim_pid" 2>/dev/null || break
    sleep 0.1
done
pty="$(sed -n 's/^termsim: terminal [0-9]* on \(\/dev\/[^ ]*\)$/\1/p' "$work/termsim.out" | head -n1)"
tcp_port="$(sed -n 's/^termsim: terminal [0-9]* on tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' \
                "$work/termsim.out" | head -n1)"
if [[ -z "$pty" || -z "$tcp_port" ]] ||
   [[ "$(grep -c 'card swipe record stored' "$work/termsim.out")" -ne 2 ]]; then
    echo "windows: termsim did not start as asked" >&2
    cat "$work/termsim.out" >&2
    exit 1
fi
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"

# A second terminal that sends each TCP reply in four pieces.
"$termsim" --tcp 0 --split 4 --split-gap 40 --quiet </dev/null >"$work/split.out" 2>&1 &
split_pid=$!
split_port=""
for _ in $(seq 100); do
    split_port="$(sed -n 's/^termsim: terminal [0-9]* on tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' \
                      "$work/split.out" | head -n1)"
    [[ -n "$split_port" ]] && break
    kill -0 "$split_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$split_port" ]] || { echo "windows: termsim --split named no port" >&2; cat "$work/split.out" >&2; exit 1; }

# Server mode: the test program listens on listen_port; as soon as it does,
# termsim calls in once with a real-time record and checks the answer.
listen_port="$(free_port)" || { echo "windows: no free port" >&2; exit 1; }
(
    for _ in $(seq 1500); do # the program starts listening within five minutes
        if listening "$listen_port"; then
            exec "$termsim" --call "$listen_port" --timeout 20000
        fi
        sleep 0.2
    done
    echo "termsim: nothing listened on port $listen_port"
    exit 1
) >"$work/caller.out" 2>&1 &
caller_pid=$!

status=0
(cd build-win64/bin && timeout 300 "$wine64" velk_wine_os_test.exe) || status=1
(cd build-win64/bin && VELK_TEST_COM=COM5 VELK_TEST_TCP_PORT="$tcp_port" \
    VELK_TEST_TCP_SPLIT_PORT="$split_port" VELK_TEST_LISTEN_PORT="$listen_port" timeout 300 "$wine64" velk_wine_test.exe) || status=1
(cd build-win64/bin && timeout 60 "$wine64" win32_host.exe COM5) || status=1

# The caller has ended once the program stopped server mode; its exit code
# says whether the answer was a sound frame for its record.
for _ in $(seq 100); do kill -0 "$caller_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$caller_pid" 2>/dev/null; then
    echo "windows: termsim --call $listen_port did not end" >&2
    status=1
elif ! wait "$caller_pid"; then
    echo "windows: termsim --call $listen_port got no sound answer" >&2
    status=1
fi
caller_pid=""
sed 's/^/  /' "$work/caller.out"
if [[ $status -ne 0 ]]; then
    echo "windows: the Wine run failed" >&2
    cat "$work/termsim.out" "$work/caller.out" >&2
fi
exit $status
