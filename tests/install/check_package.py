#!/usr/bin/env python3
"""Builds the Debian package of a build tree (cpack -G DEB into a temporary
folder) and checks its control fields and that it holds the library with its
links, the header, the pkg-config and CMake files and the programs.

usage: check_package.py BUILD_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HANG_GUARD = 300


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=HANG_GUARD)
    if r.returncode != 0:
        sys.exit("FAILED (%d): %s\n%s%s" % (r.returncode, " ".join(cmd), r.stdout, r.stderr))
    return r.stdout


def main():
    build = os.path.abspath(sys.argv[1])
    out = tempfile.mkdtemp(prefix="velk-deb-")
    try:
        run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")])
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            sys.exit("FAILED: expected one package, found %r" % debs)
        fields = {}
        for line in run(["dpkg-deb", "-f", debs[0]]).splitlines():
            if ": " in line and not line.startswith(" "):
                key, value = line.split(": ", 1)
                fields[key] = value
        for key, expected in (("Package", "velk100"), ("Version", "1.0.0")):
            if fields.get(key) != expected:
                sys.exit("FAILED: %s is %r" % (key, fields.get(key)))
        for key in ("Maintainer", "Description", "Depends"):
            if not fields.get(key):
                sys.exit("FAILED: no %s field" % key)
        if "libc6" not in fields["Depends"]:
            sys.exit("FAILED: Depends %r" % fields["Depends"])
        listing = run(["dpkg-deb", "-c", debs[0]])
        for path in ("./usr/lib/libVelk100.so.1.0.0", "./usr/lib/libVelk100.so.1 -> libVelk100.so.1.0.0",
                     "./usr/lib/libVelk100.so -> libVelk100.so.1", "./usr/include/velk100.h",
                     "./usr/lib/pkgconfig/velk100.pc", "./usr/lib/cmake/Velk100/Velk100Config.cmake",
                     "./usr/bin/velk", "./usr/bin/termsim", "./usr/bin/devsim",
                     "./usr/share/doc/velk100/examples/serial_sn.c",
                     "./usr/share/doc/velk100/copyright", "./usr/share/doc/velk100/LICENSE"):
            if path not in listing:
                sys.exit("FAILED: %s not in the package:\n%s" % (path, listing))
        print("ok: %s" % os.path.basename(debs[0]))
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
