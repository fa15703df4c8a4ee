#!/usr/bin/env python3
"""Installs the build into a temporary prefix and builds and runs every example
from that installed tree against the installed terminal simulator: the C serial
host with pkg-config and with find_package(Velk100) (it is the README's first
host, which must show it as it is), the same host posting replies back itself,
the Python script over ctypes, the velk tool and the console (each must find
the library through its own run path), the C TCP fleet host (threads, handle
sessions, records fetched and deleted) against a simulated fleet, and the C
server-mode host (run only
with --server-mode; built in any case).

usage: run_examples.py BUILD_DIR [--sanitize address] [--server-mode]
"""
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

HANG_GUARD = 120  # seconds; never reached by a sound run
EXPECTED_SN = "1A2B3C4D4008"  # termsim's default card: UID 1A2B3C4D, check byte, SAK


def run(cmd, **kw):
    kw.setdefault("timeout", HANG_GUARD)
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.stderr.write("FAILED (%d): %s\n%s%s" % (r.returncode, " ".join(cmd), r.stdout, r.stderr))
        raise SystemExit(1)
    return r.stdout


def expect_sn(what, cmd, **kw):
    out = run(cmd, **kw).strip()
    if out != EXPECTED_SN:
        sys.stderr.write("FAILED: %s printed %r, expected %s\n" % (what, out, EXPECTED_SN))
        raise SystemExit(1)
    print("ok: %s" % what)


def readme_block(readme, example):
    """The code block the README marks with <!-- EXAMPLE --> (None without one)."""
    lines = open(readme).read().split("\n")
    marker = "<!-- %s -->" % example
    if marker not in lines:
        return None
    at = lines.index(marker) + 1
    if at >= len(lines) or not lines[at].startswith("```"):
        return None
    end = lines.index("```", at + 1) if "```" in lines[at + 1:] else len(lines)
    return "\n".join(lines[at + 1:end]) + "\n"


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args[0])
    sanitize = "address" if "--sanitize" in args and args[args.index("--sanitize") + 1] == "address" else ""
    server_mode = "--server-mode" in args

    work = tempfile.mkdtemp(prefix="velk-install-")
    termsim = None
    try:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])

        # The tree: versioned library with its links, header, pkg-config and CMake files, programs.
        libs = glob.glob(os.path.join(prefix, "lib*", "**", "libVelk100.so.1.0.0"), recursive=True)
        if len(libs) != 1:
            sys.exit("FAILED: libVelk100.so.1.0.0 not installed once: %r" % libs)
        libdir = os.path.dirname(libs[0])
        for name, target in (("libVelk100.so.1", "libVelk100.so.1.0.0"),
                             ("libVelk100.so", "libVelk100.so.1")):
            link = os.path.join(libdir, name)
            if os.readlink(link) != target:
                sys.exit("FAILED: %s -> %s" % (link, os.readlink(link)))
        for path in ("include/velk100.h", "bin/velk", "bin/termsim", "bin/devsim"):
            if not os.path.exists(os.path.join(prefix, path)):
                sys.exit("FAILED: %s not installed" % path)
        for path in ("pkgconfig/velk100.pc", "cmake/Velk100/Velk100Config.cmake",
                     "cmake/Velk100/Velk100ConfigVersion.cmake"):
            if not os.path.exists(os.path.join(libdir, path)):
                sys.exit("FAILED: %s not installed" % path)
        # pkg-config names the prefix given to cmake --install, without a climb.
        pc_env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        for variable, want in (("prefix", prefix), ("libdir", libdir),
                               ("includedir", os.path.join(prefix, "include"))):
            got = run(["pkg-config", "--variable=" + variable, "velk100"], env=pc_env).strip()
            if got != want or os.path.normpath(got) != got:
                sys.exit("FAILED: velk100.pc: %s is %r, not %r" % (variable, got, want))
        # Scripts are installed executable.
        for script in glob.glob(os.path.join(prefix, "share", "doc", "velk100", "examples", "*.py")):
            if not os.access(script, os.X_OK):
                sys.exit("FAILED: %s is not executable" % script)
        print("ok: installed tree")
        docs = os.path.join(prefix, "share", "doc", "velk100")
        examples = os.path.join(docs, "examples")

        # The README's first host is the serial example exactly as installed.
        shown = readme_block(os.path.join(docs, "README.md"), "examples/serial_sn.c")
        if shown != open(os.path.join(examples, "serial_sn.c")).read():
            sys.exit("FAILED: the README's <!-- examples/serial_sn.c --> block differs from "
                     "examples/serial_sn.c (or is missing)")
        print("ok: README's first host is examples/serial_sn.c")

        # Programs run without LD_LIBRARY_PATH unless they are the user's own builds.
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        sanitizer_flags = ["-fsanitize=address,undefined"] if sanitize else []

        termsim = subprocess.Popen([os.path.join(prefix, "bin", "termsim"), "-q"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        line = termsim.stdout.readline()  # "termsim: terminal 1 on /dev/pts/N"
        port = line.split()[-1] if line.startswith("termsim: terminal") else ""
        if not port:
            sys.exit("FAILED: termsim printed %r" % line)

        # 1. C serial host through pkg-config, run from another folder.
        pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "velk100"], env=pc_env).split()
        rpath = run(["pkg-config", "--variable=libdir", "velk100"], env=pc_env).strip()
        exe = os.path.join(work, "serial_sn")
        run(["cc", "-Wall", "-Wextra", "-Werror", "-std=c99"] + sanitizer_flags +
            [os.path.join(examples, "serial_sn.c"), "-o", exe] + flags + ["-Wl,-rpath," + rpath])
        expect_sn("serial_sn.c with pkg-config", [exe, port], cwd="/", env=env)

        # 2. The same program through find_package(Velk100), its folder copied out of the tree.
        cm_source = os.path.join(work, "my-project")
        shutil.copytree(os.path.join(examples, "cmake"), cm_source)
        cm_build = os.path.join(work, "cmake-example")
        cm_flags = ["-DCMAKE_C_FLAGS=" + " ".join(sanitizer_flags)] if sanitize else []
        run(["cmake", "-S", cm_source, "-B", cm_build,
             "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Debug"] + cm_flags, env=env)
        run(["cmake", "--build", cm_build], env=env)
        expect_sn("serial_sn.c with find_package(Velk100)", [os.path.join(cm_build, "serial_sn"), port],
                  cwd="/", env=env)

        # 2b. The host that posts replies back itself (reply assembly off).
        frames_exe = os.path.join(work, "serial_sn_host_frames")
        run(["cc", "-Wall", "-Wextra", "-Werror", "-std=c99"] + sanitizer_flags +
            [os.path.join(examples, "serial_sn_host_frames.c"), "-o", frames_exe] + flags +
            ["-Wl,-rpath," + rpath])
        expect_sn("serial_sn_host_frames.c", [frames_exe, port], cwd="/", env=env)

        # 3. Python over ctypes.
        py_env = dict(env, VELK100_LIBRARY=os.path.join(libdir, "libVelk100.so.1"))
        if sanitize:  # an instrumented library in an uninstrumented interpreter
            libasan = run(["cc", "-print-file-name=libasan.so"]).strip()
            py_env["LD_PRELOAD"] = libasan
            py_env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"  # the last one counts
        expect_sn("read_sn.py over ctypes",
                  [sys.executable, os.path.join(examples, "read_sn.py"), port], cwd="/", env=py_env)
        # Without the library: one line saying so, no traceback, a failure status.
        missing = subprocess.run([sys.executable, os.path.join(examples, "read_sn.py"), port],
                                 env=dict(py_env, VELK100_LIBRARY=os.path.join(work, "none.so")),
                                 capture_output=True, text=True, timeout=60)
        if (missing.returncode == 0 or "Traceback" in missing.stderr
                or len(missing.stderr.strip().splitlines()) != 1
                or "cannot load the Velk100 library" not in missing.stderr):
            sys.exit("FAILED: read_sn.py without its library: %d %r" % (missing.returncode, missing.stderr))
        print("ok: read_sn.py without its library")

        # 4. The installed velk finds the library through its run path.
        expect_sn("installed velk", [os.path.join(prefix, "bin", "velk"), "--port", port, "sn"],
                  cwd="/", env=env)

        # 5. The installed console loads the library by name (beside it, then the system search).
        probe = os.path.join(prefix, "bin", "probe")
        if os.path.exists(probe):
            probe_env = dict(env, QT_QPA_PLATFORM="offscreen",
                             ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            if sanitize:
                # ASan's dlopen interceptor hides the program's run path from the loader, so
                # check the run path names the library folder and run with it given outright.
                dynamic = run(["readelf", "-d", probe])
                runpath = [l.split("[")[1].rstrip("]") for l in dynamic.splitlines() if "RUNPATH" in l]
                folder = runpath[0].replace("$ORIGIN", os.path.dirname(probe)) if runpath else ""
                if not folder or os.path.realpath(folder) != os.path.realpath(libdir):
                    sys.exit("FAILED: probe's run path %r is not %s" % (runpath, libdir))
                probe_env["LD_LIBRARY_PATH"] = libdir
            run([probe, "--step-delay", "0", "--quit-after", "0"], cwd="/", env=probe_env)
            print("ok: installed probe loads the library")

        # 5b. The TCP fleet host: a thread and a handle session per terminal, every record
        # fetched once and deleted, against a simulated fleet with records stored.
        fleet_exe = os.path.join(work, "tcp_fleet")
        run(["cc", "-Wall", "-Wextra", "-Werror", "-std=c99", "-pthread"] + sanitizer_flags +
            [os.path.join(examples, "tcp_fleet.c"), "-o", fleet_exe] + flags + ["-Wl,-rpath," + rpath])
        run_fleet_example(os.path.join(prefix, "bin", "termsim"), fleet_exe, env)

        # 6. The server-mode host: built always, run once the library has server mode.
        server = os.path.join(work, "server_host")
        run(["cc", "-Wall", "-Wextra", "-Werror", "-std=c99"] + sanitizer_flags +
            [os.path.join(examples, "server_host.c"), "-o", server] + flags + ["-Wl,-rpath," + rpath])
        if server_mode:
            run_server_example(server, env)
        else:
            print("ok: server_host.c builds (not run: server-mode test switched off)")
    finally:
        if termsim:
            termsim.stdin.close()
            termsim.terminate()
            termsim.wait(timeout=HANG_GUARD)
        shutil.rmtree(work, ignore_errors=True)


FLEET_TERMINALS = 3
FLEET_RECORDS = 25  # more than one RecvRecord takes (20)


def run_fleet_example(termsim_path, exe, env):
    fleet = subprocess.Popen([termsim_path, "--fleet", str(FLEET_TERMINALS), "--base-port", "0",
                              "--records", str(FLEET_RECORDS)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        specs = []
        for line in fleet.stdout:  # "termsim: terminal A on tcp 127.0.0.1:PORT", then "... ready"
            words = line.split()
            if words[:2] == ["termsim:", "terminal"] and words[3:5] == ["on", "tcp"]:
                specs.append("%s/%s" % (words[5], words[2]))
            if "terminals ready" in line:
                break
        if len(specs) != FLEET_TERMINALS:
            sys.exit("FAILED: termsim --fleet gave terminals %r" % specs)
        out = run([exe] + specs, cwd="/", env=env).splitlines()
        for spec in specs:
            sequences = sorted(int(l.split()[2]) for l in out if l.startswith(spec + " record "))
            if sequences != list(range(1, FLEET_RECORDS + 1)):
                sys.exit("FAILED: tcp_fleet.c fetched %r from %s" % (sequences, spec))
            if "%s: %d records fetched and deleted" % (spec, FLEET_RECORDS) not in out:
                sys.exit("FAILED: tcp_fleet.c said %r" % out)
        # Deleted: a second run finds none.
        again = run([exe] + specs, cwd="/", env=env).splitlines()
        if sorted(again) != sorted("%s: 0 records fetched and deleted" % s for s in specs):
            sys.exit("FAILED: tcp_fleet.c's second run said %r" % again)
        print("ok: tcp_fleet.c fetched and deleted %d records of each of %d terminals" %
              (FLEET_RECORDS, FLEET_TERMINALS))
    finally:
        fleet.stdin.close()
        fleet.terminate()
        fleet.wait(timeout=HANG_GUARD)


def record_frame(address):
    """A real-time record frame as a terminal sends it: command 0x03, one 28-byte record."""
    payload = bytes(range(28))
    body = bytes([0x03]) + payload
    checksum = sum(body) & 0xFFFF
    return (b"\xa5\xa5" + address.to_bytes(2, "little") + (len(body) + 2).to_bytes(2, "little") +
            body + checksum.to_bytes(2, "little"))


def run_server_example(server, env):
    with socket.socket() as s:  # a free port, chosen by the system
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    host = subprocess.Popen([server, str(port)], stdout=subprocess.PIPE, text=True, env=env)
    try:
        if not host.stdout.readline().startswith("listening"):
            sys.exit("FAILED: server_host did not listen")
        with socket.create_connection(("127.0.0.1", port), timeout=HANG_GUARD) as c:
            c.sendall(record_frame(1))
            answer = b""
            while True:
                chunk = c.recv(1000)
                if not chunk:
                    break
                answer += chunk
        host.send_signal(signal.SIGTERM)  # the answer is in: stop the host
        out = host.communicate(timeout=HANG_GUARD)[0]
        if host.returncode != 0 or "record 00 01 02" not in out:
            sys.exit("FAILED: server_host (%d) printed %r" % (host.returncode, out))
        if answer[:2] != b"\xa5\xa5" or answer[6:8] != b"\x03\x00":
            sys.exit("FAILED: answer %s" % answer.hex())
        print("ok: server_host.c answered a terminal")
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()


if __name__ == "__main__":
    main()
