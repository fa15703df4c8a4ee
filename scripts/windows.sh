#!/usr/bin/env bash
# Windows: cross-builds Velk100.dll with MinGW-w64 for i686 (stdcall, plain
# and decorated export names) and x86_64 (plain names), checks both export
# tables against the public header, proves that every 32-bit stdcall export
# pops its argument bytes (scripts/stdcall_proof.py), checks that both DLLs
# are for the oldest Windows velk100/os/win32/system_imports.txt names
# (scripts/windows_imports.py), builds the release archive of each
# architecture, builds the Win32 host example, and runs the Windows test
# program and the example under 64-bit Wine (a private prefix, an Xvfb
# display) against termsim: on a pseudo-terminal that the prefix links as
# COM5, on a free loopback TCP port (network mode), and as a caller (termsim
# --call) of the program's server mode on a port picked here. The 32-bit build
# is only inspected: this machine's kernel runs no 32-bit programs.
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
export PYTHONDONTWRITEBYTECODE=1 # leave no __pycache__ in the tree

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
cmake --build build-win32 -j"$jobs" --target Velk100 win32_host velk_windows_archive
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DVELK_WERROR=ON >/dev/null
cmake --build build-win64 -j"$jobs"
cmake --build build-win64 --target velk_windows_archive

# The checking tools on a small DLL with planted faults, then on the library.
if ! python3 -m unittest discover -s tests/win32/tools 2>&1 | sed 's/^/  /'; then
    echo "windows: the tests of the checking tools failed" >&2
    exit 1
fi
python3 scripts/stdcall_proof.py "$header" build-win32/bin/Velk100.dll

# The export table must hold exactly the header's exports: on i686 each by its
# plain name and its decorated name (_OpenVelk@8) (the stdcall proof checks
# that both lead to one address); on x86_64 by its plain name.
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
    echo "-- $dll: $count export names as the header says"
}
# The header's export count, read from it (a list kept by hand went stale):
# i686 exports each name twice, x86_64 once.
exports="$(cmake -DHEADER="$header" -DDECORATED=OFF -P velk100/os/win32/exports.cmake | wc -l)"
if [[ "$exports" -lt 1 ]]; then
    echo "windows: no export read from $header" >&2
    exit 1
fi
check_exports i686-w64-mingw32-objdump build-win32/bin/Velk100.dll ON $((2 * exports))
check_exports x86_64-w64-mingw32-objdump build-win64/bin/Velk100.dll OFF "$exports"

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

# The release archives: one zip per architecture with the stripped DLL, its
# import library and definition file, the header, the README's Windows
# section and the licence, and one with the DLL's debug information. The
# example runs under Wine with the archive's 64-bit DLL.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win32/CMakeCache.txt)"
unpacked="$work/archives"
check_archive() {
    local prefix="$1" build="$2" arch="$3" name
    name="Velk100-$version-windows-$arch"
    local release="$build/$name.zip" debug="$build/$name-debug.zip" got want
    got="$(python3 -m zipfile -l "$release" | awk 'NR > 1 { print $1 }' | sort)"
    want="$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/README-Windows.txt" \
                "$name/Velk100.def" "$name/Velk100.dll" "$name/Velk100.lib" "$name/include/" \
                "$name/include/velk100.h" | sort)"
    if [[ "$got" != "$want" ]]; then
        echo "windows: $release holds (< missing, > extra):" >&2
        diff <(echo "$want") <(echo "$got") >&2 || true
        return 1
    fi
    python3 -m zipfile -e "$release" "$unpacked/$arch"
    python3 -m zipfile -e "$debug" "$unpacked/$arch"
    local dll="$unpacked/$arch/$name/Velk100.dll"
    # Stripped: no debug sections and no symbols; linked to its debug file;
    # the same code as the DLL the checks above read.
    if "$prefix-objdump" -h "$dll" | grep -q '\.debug_' ||
       [[ -n "$("$prefix-nm" "$dll" 2>/dev/null)" ]]; then
        echo "windows: $release: Velk100.dll is not stripped" >&2
        return 1
    fi
    # The link: the debug file's name, a zero, padding to 4, the file's CRC-32.
    "$prefix-objdump" -s -j .gnu_debuglink "$dll" | python3 -c '
import re, sys, zlib
link = bytes.fromhex("".join(m.group(1).replace(" ", "") for m in
                             re.finditer(r"^ [0-9a-f]+ ((?:[0-9a-f]{8} ?){1,4})", sys.stdin.read(), re.M)))
debug = open(sys.argv[1], "rb").read()
sys.exit(link != b"Velk100.dll.debug\0" + bytes(2) + zlib.crc32(debug).to_bytes(4, "little"))
' "$unpacked/$arch/$name/Velk100.dll.debug" ||
        { echo "windows: $release: Velk100.dll does not name its debug file" >&2; return 1; }
    "$prefix-objcopy" -O binary -j .text "$dll" "$unpacked/$arch/text.archived"
    "$prefix-objcopy" -O binary -j .text "$build/bin/Velk100.dll" "$unpacked/$arch/text.built"
    cmp -s "$unpacked/$arch/text.archived" "$unpacked/$arch/text.built" ||
        { echo "windows: $release: Velk100.dll's code differs from $build/bin/Velk100.dll" >&2; return 1; }
    grep -q '^## Windows$' "$unpacked/$arch/$name/README-Windows.txt" ||
        { echo "windows: $release: README-Windows.txt is not the README's Windows section" >&2; return 1; }
    echo "-- $release: Velk100.dll $(stat -c %s "$dll") bytes stripped" \
         "($(stat -c %s "$build/bin/Velk100.dll") built); $debug"
}
check_archive i686-w64-mingw32 build-win32 i686
check_archive x86_64-w64-mingw32 build-win64 x86_64
python3 scripts/windows_imports.py --objdump i686-w64-mingw32-objdump \
    velk100/os/win32/system_imports.txt "$unpacked/i686/Velk100-$version-windows-i686/Velk100.dll"
python3 scripts/windows_imports.py --objdump x86_64-w64-mingw32-objdump \
    velk100/os/win32/system_imports.txt "$unpacked/x86_64/Velk100-$version-windows-x86_64/Velk100.dll"

echo "-- Wine: test program and host example against termsim on COM5 and loopback TCP"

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
# The example with the DLL of the release archive.
cp build-win64/bin/win32_host.exe "$unpacked/x86_64/Velk100-$version-windows-x86_64/"
(cd "$unpacked/x86_64/Velk100-$version-windows-x86_64" && timeout 60 "$wine64" win32_host.exe COM5) ||
    status=1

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
