#!/usr/bin/env python3
"""Builds the Debian packages of a build tree (cpack -G DEB into a temporary
folder) and checks them the way a distribution would:
  - the split: runtime library, development files, tools, console, documentation
    and the debug symbols, each file in its package, only the console needing Qt;
  - every package with its copyright and changelog.Debian.gz, the library's
    with the ldconfig trigger and no maintainer scripts, programs stripped;
  - lintian on every package: no error and no warning;
  - the runtime and development packages unpacked into a clean root: the
    README's first host (examples/serial_sn.c) builds against them with
    pkg-config and reads the card of the packaged terminal simulator, and so
    does the Python package of python3-velk100 unpacked beside them;
  - with --daemon, the service's package: its files, configuration files and
    maintainer scripts, its unit accepted by systemd-analyze as packaged, and
    its postinst, run against the unpacked root, making the system user, the
    state folder and the unit's enabling link.

usage: check_package.py BUILD_DIR VERSION REVISION TRIPLET [--sanitize address] [--no-probe] [--daemon]
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HANG_GUARD = 600  # seconds; never reached by a sound run (cpack takes about a minute)
EXPECTED_SN = "1A2B3C4D4008"  # termsim's default card
DAEMON = "velk100-daemon"
PYTHON = "python3-velk100"
PYTHON_DIR = "/usr/lib/python3/dist-packages/velk100"
CONFFILES = ["/etc/velk100/velkd.conf", "/etc/velk100/terminals"]


def run(cmd, **kw):
    kw.setdefault("timeout", HANG_GUARD)
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit("FAILED (%d): %s\n%s%s" % (r.returncode, " ".join(cmd), r.stdout, r.stderr))
    return r.stdout


def fail(message):
    sys.exit("FAILED: " + message)


def fields_of(deb):
    fields, key = {}, None
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        elif ": " in line:
            key, value = line.split(": ", 1)
            fields[key] = value
    return fields


def main():
    args = sys.argv[1:]
    build, version, revision, triplet = os.path.abspath(args[0]), args[1], args[2], args[3]
    sanitize = "--sanitize" in args
    with_probe = "--no-probe" not in args
    with_daemon = "--daemon" in args
    full = "%s-%s" % (version, revision)
    lib = "/usr/lib/%s" % triplet
    soname_major = version.split(".")[0]
    runtime = "libvelk100-%s" % soname_major

    # What each package must hold (paths as dpkg-deb -c shows them), and must not.
    expected = {
        runtime: ["%s/libVelk100.so.%s" % (lib, version),
                  "%s/libVelk100.so.%s -> libVelk100.so.%s" % (lib, soname_major, version)],
        "libvelk100-dev": ["%s/libVelk100.so -> libVelk100.so.%s" % (lib, soname_major),
                           "/usr/include/velk100.h", "%s/pkgconfig/velk100.pc" % lib,
                           "%s/cmake/Velk100/Velk100Config.cmake" % lib,
                           "%s/cmake/Velk100/Velk100Targets.cmake" % lib,
                           "/usr/share/man/man3/velk100.3.gz",
                           "/usr/share/man/man3/OpenVelk.3.gz -> velk100.3.gz"],
        "velk100-tools": ["/usr/bin/velk", "/usr/bin/termsim", "/usr/bin/devsim",
                          "/usr/share/man/man1/velk.1.gz", "/usr/share/man/man1/termsim.1.gz",
                          "/usr/share/man/man1/devsim.1.gz"],
        "velk100-doc": ["/usr/share/doc/velk100/README.md", "/usr/share/doc/velk100/CHANGELOG.md",
                        "/usr/share/doc/velk100/docs/network.md", "/usr/share/doc/velk100/docs/probe.png",
                        "/usr/share/doc/velk100/html/index.html",
                        "/usr/share/doc/velk100/examples/serial_sn.c"],
    }
    expected[PYTHON] = [PYTHON_DIR + "/__init__.py", PYTHON_DIR + "/_api.py", PYTHON_DIR + "/py.typed"]
    if with_probe:
        expected["velk100-probe"] = ["/usr/bin/probe", "/usr/share/man/man1/probe.1.gz"]
    if with_daemon:
        expected[DAEMON] = ["/usr/sbin/velkd", "/usr/share/man/man8/velkd.8.gz",
                            "/usr/lib/systemd/system/velkd.service", "/usr/lib/sysusers.d/velk100.conf",
                            "/usr/lib/tmpfiles.d/velk100.conf"] + CONFFILES
    for name, paths in expected.items():
        paths += ["/usr/share/doc/%s/copyright" % name, "/usr/share/doc/%s/changelog.Debian.gz" % name]

    out = tempfile.mkdtemp(prefix="velk-deb-")
    termsim = None
    try:
        run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")])
        debs = sorted(glob.glob(os.path.join(out, "*.deb")))
        ddebs = sorted(glob.glob(os.path.join(out, "*.ddeb")))
        by_name = {}
        for deb in debs:
            f = fields_of(deb)
            by_name[f["Package"]] = (deb, f)
        if sorted(by_name) != sorted(expected):
            fail("packages %s, expected %s" % (sorted(by_name), sorted(expected)))

        listing = {}
        for name, (deb, f) in by_name.items():
            if f.get("Version") != full:
                fail("%s: Version %r, expected %s" % (name, f.get("Version"), full))
            contents = run(["dpkg-deb", "-c", deb])
            listing[name] = [re.sub(r"^\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+\.", "", l) for l in contents.splitlines()]
            for path in expected[name]:
                if path not in listing[name]:
                    fail("%s not in %s:\n%s" % (path, name, contents))
            depends = f.get("Depends", "")
            if ("libqt" in depends) != (name == "velk100-probe"):
                fail("%s: Depends %r (only the console needs Qt)" % (name, depends))
            if name == PYTHON:
                if f.get("Architecture") != "all" or "python3" not in depends or runtime not in depends:
                    fail("%s: Architecture %r, Depends %r (all; python3 and %s)" %
                         (name, f.get("Architecture"), depends, runtime))
                if any("__pycache__" in path or path.endswith(".pyc") for path in listing[name]):
                    fail("%s holds compiled Python files" % name)
            if name in ("libvelk100-dev", "velk100-tools", "velk100-probe", DAEMON) and \
                    "%s (= %s)" % (runtime, full) not in depends:
                fail("%s: Depends %r lacks %s (= %s)" % (name, depends, runtime, full))
        # Installed-Size: what the package's files take, in KiB (each file rounded up,
        # each folder and link at most one more).
        for name, (deb, f) in by_name.items():
            files = kib = entries = 0
            for line in run(["dpkg-deb", "-c", deb]).splitlines():
                parts = line.split()
                entries += 1
                if line.startswith("-"):
                    kib += (int(parts[2]) + 1023) // 1024
                    files += 1
            declared = int(f.get("Installed-Size", "-1"))
            if not kib <= declared <= kib + (entries - files) + 2:
                fail("%s: Installed-Size %d KiB for %d KiB of files in %d entries" %
                     (name, declared, kib, entries))
        print("ok: every package's Installed-Size is what its files take")

        # Nothing twice: each file in one package.
        seen = {}
        for name, paths in listing.items():
            for path in paths:
                if not path.endswith("/") and path in seen:
                    fail("%s in both %s and %s" % (path, seen[path], name))
                seen[path] = name
        print("ok: %d packages, each file in its own: %s" % (len(by_name), ", ".join(sorted(by_name))))

        # The library: the ldconfig trigger, a shlibs file, no maintainer scripts.
        members = subprocess.run(["sh", "-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -t", "-", by_name[runtime][0]],
                                 capture_output=True, text=True, timeout=HANG_GUARD).stdout.split()
        for script in ("./postinst", "./postrm", "./preinst", "./prerm"):
            if script in members:
                fail("%s has the maintainer script %s" % (runtime, script))
        triggers = subprocess.run(["dpkg-deb", "-I", by_name[runtime][0], "triggers"], capture_output=True,
                                  text=True, timeout=HANG_GUARD).stdout
        if "activate-noawait ldconfig" not in triggers:
            fail("%s does not activate the ldconfig trigger: %r" % (runtime, triggers))
        shlibs = run(["dpkg-deb", "-I", by_name[runtime][0], "shlibs"])
        if "libVelk100 %s %s" % (soname_major, runtime) not in shlibs:
            fail("%s: shlibs %r" % (runtime, shlibs))
        print("ok: %s triggers ldconfig, names itself in shlibs, has no maintainer scripts" % runtime)

        # Debug symbols: one package for each package with programs, holding .debug files.
        dbg_names = sorted(fields_of(d)["Package"] for d in ddebs)
        want_dbg = sorted(n + "-dbgsym" for n in (runtime, "velk100-tools", "velk100-probe", DAEMON)
                          if n in by_name)
        if dbg_names != want_dbg:
            fail("debug packages %s, expected %s" % (dbg_names, want_dbg))
        for d in ddebs:
            if not re.search(r"\./usr/lib/debug/\.build-id/../.*\.debug", run(["dpkg-deb", "-c", d])):
                fail("%s holds no .debug file" % d)
        print("ok: debug symbols in %s" % ", ".join(dbg_names))

        # lintian: no error, no warning (information lines are not counted).
        r = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0"] + debs + ddebs,
                           capture_output=True, text=True, timeout=HANG_GUARD)
        report = (r.stdout + r.stderr).strip()
        if r.returncode != 0 or re.search(r"^[EW]: ", report, re.M):
            fail("lintian:\n%s" % report)
        print("ok: lintian on %d packages: no error, no warning%s" %
              (len(debs) + len(ddebs), ("\n" + report) if report else ""))

        if with_daemon:
            check_daemon(by_name[DAEMON][0], by_name[DAEMON][1], out)

        # A clean root with the runtime and development packages (and the tools for the simulator).
        root = os.path.join(out, "root")
        for name in (runtime, "libvelk100-dev", "velk100-tools", PYTHON):
            run(["dpkg-deb", "-x", by_name[name][0], root])
        libdir = root + lib
        env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        env.pop("LD_LIBRARY_PATH", None)
        # The .pc file names the installed folders as they are, without a climb.
        for variable, want in (("prefix", "/usr"), ("libdir", lib), ("includedir", "/usr/include")):
            got = run(["pkg-config", "--variable=" + variable, "velk100"], env=env).strip()
            if got != want:
                fail("velk100.pc: %s is %r, not %r" % (variable, got, want))
        print("ok: velk100.pc names /usr, %s and /usr/include as they are" % lib)
        env["PKG_CONFIG_SYSROOT_DIR"] = root
        flags = run(["pkg-config", "--cflags", "--libs", "velk100"], env=env).split()
        includes = [os.path.realpath(f[2:]) for f in flags if f.startswith("-I")]
        if includes != [os.path.realpath(root + "/usr/include")]:
            fail("pkg-config --cflags gave %r, not the unpacked root's include folder" % flags)
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        source = os.path.join(out, "serial_sn.c")
        with open(source, "w") as f:
            f.write(readme_block(readme, "examples/serial_sn.c"))
        exe = os.path.join(out, "serial_sn")
        sanitizer_flags = ["-fsanitize=address,undefined"] if sanitize else []
        run(["cc", "-Wall", "-Wextra", "-Werror", "-std=c99"] + sanitizer_flags + [source, "-o", exe] + flags +
            ["-Wl,-rpath," + libdir], env=env)
        print("ok: the README's first host builds against the unpacked packages with pkg-config")

        # The packaged programs carry no run path: they find the library through the loader.
        for program in ("velk", "termsim", "devsim"):
            if "PATH" in run(["readelf", "-d", root + "/usr/bin/" + program]):
                fail("%s carries a run path" % program)
        run_env = dict(env, LD_LIBRARY_PATH=libdir)
        termsim = subprocess.Popen([root + "/usr/bin/termsim", "-q"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True, env=run_env)
        line = termsim.stdout.readline()
        port = line.split()[-1] if line.startswith("termsim: terminal") else ""
        if not port:
            fail("termsim printed %r" % line)
        sn = run([exe, port], cwd="/", env=dict(env)).strip()
        if sn != EXPECTED_SN:
            fail("serial_sn printed %r, expected %s" % (sn, EXPECTED_SN))
        print("ok: it reads the card of the packaged simulator: %s" % sn)

        # The Python package as packaged, on the packaged library (found by its SONAME).
        py_env = dict(run_env, PYTHONPATH=root + "/usr/lib/python3/dist-packages", PYTHONDONTWRITEBYTECODE="1")
        py_env.pop("VELK100_LIBRARY", None)
        if sanitize:  # the sanitizers' runtime first, as the interpreter is not built with it
            asan = run(["cc", "-print-file-name=libasan.so"]).strip()
            py_env.update(LD_PRELOAD=asan, ASAN_OPTIONS="detect_leaks=0")
        script = ("import velk100\nwith velk100.Session.serial(%r) as s:\n"
                  "    print(s.read_card_sn(1).hex().upper())\n" % port)
        sn = run(["/usr/bin/python3", "-c", script], cwd="/", env=py_env).strip()
        if sn != EXPECTED_SN:
            fail("%s read %r, expected %s" % (PYTHON, sn, EXPECTED_SN))
        print("ok: %s reads it too: %s" % (PYTHON, sn))
    finally:
        if termsim:
            termsim.stdin.close()
            termsim.terminate()
            termsim.wait(timeout=HANG_GUARD)
        shutil.rmtree(out, ignore_errors=True)


def check_daemon(deb, fields, out):
    """The service's package beyond its files: the configuration files marked
    as such, its own maintainer scripts, the unit as packaged, and what its
    postinst makes of an unpacked root."""
    if "systemd | systemd-sysusers" not in fields.get("Depends", ""):
        fail("%s: Depends %r lacks systemd | systemd-sysusers (postinst runs systemd-sysusers)" %
             (DAEMON, fields.get("Depends")))
    conffiles = run(["dpkg-deb", "-I", deb, "conffiles"]).split()
    if sorted(conffiles) != sorted(CONFFILES):
        fail("%s: conffiles %r, expected %r" % (DAEMON, conffiles, CONFFILES))
    for script, says in (("postinst", "systemd-sysusers"), ("prerm", "deb-systemd-invoke stop"),
                         ("postrm", "deb-systemd-helper purge")):
        if says not in run(["dpkg-deb", "-I", deb, script]):
            fail("%s: %s does not run %s" % (DAEMON, script, says))
    print("ok: %s marks %s as configuration files and keeps its maintainer scripts" %
          (DAEMON, " and ".join(CONFFILES)))

    root = os.path.join(out, "daemon-root")
    run(["dpkg-deb", "-x", deb, root])
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    import check_unit
    if shutil.which("systemd-analyze"):
        work = os.path.join(out, "unit")
        os.makedirs(work)
        check_unit.verify_unit(root + "/usr/lib/systemd/system/velkd.service", root + "/usr/sbin/velkd",
                               root + "/usr/share/man", work)
    else:
        print("skipped: systemd-analyze not installed")

    # The maintainer scripts against the unpacked root, as dpkg runs them there (DPKG_ROOT).
    os.makedirs(os.path.join(root, "etc"), exist_ok=True)
    scripts = os.path.join(out, "daemon-scripts")
    os.makedirs(scripts)
    run(["sh", "-e", "-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -x -C \"$2\"", "-", deb, scripts])

    def maintainer_script(name, *args):
        env = dict(os.environ, DPKG_ROOT=root, DPKG_MAINTSCRIPT_PACKAGE=DAEMON, DPKG_MAINTSCRIPT_NAME=name)
        run(["sh", os.path.join(scripts, name)] + list(args), env=env)

    maintainer_script("postinst", "configure")
    if not re.search(r"^velk100:x:\d+:\d+:[^:]*:/var/lib/velk100:/usr/sbin/nologin$",
                     open(os.path.join(root, "etc/passwd")).read(), re.M):
        fail("postinst made no system user velk100:\n%s" % open(os.path.join(root, "etc/passwd")).read())
    if not os.path.isdir(os.path.join(root, "var/lib/velk100")):
        fail("postinst made no state folder /var/lib/velk100")
    link = os.path.join(root, "etc/systemd/system/multi-user.target.wants/velkd.service")
    if not os.path.islink(link) or os.readlink(link) != "/usr/lib/systemd/system/velkd.service":
        fail("postinst did not enable velkd.service: no link %s to its unit" % link)
    print("ok: its postinst makes the user velk100, /var/lib/velk100 and enables velkd.service")
    maintainer_script("prerm", "remove")
    maintainer_script("postrm", "remove")
    maintainer_script("postrm", "purge")
    if os.path.lexists(link):
        fail("postrm purge left the link %s" % link)
    if not os.path.isdir(os.path.join(root, "var/lib/velk100")):
        fail("postrm purge took the store's folder /var/lib/velk100")
    print("ok: its postrm purge takes the unit's link away and leaves the store")


def readme_block(readme, example):
    """The code block the README marks with <!-- EXAMPLE -->."""
    lines = open(readme).read().split("\n")
    at = lines.index("<!-- %s -->" % example) + 1
    end = lines.index("```", at + 1)
    return "\n".join(lines[at + 1:end]) + "\n"


if __name__ == "__main__":
    main()
