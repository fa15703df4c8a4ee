#!/usr/bin/env python3
"""One version everywhere: the newest release in CHANGELOG.md is the project's
version (CMakeLists.txt), the Debian changelog made from it starts with that
version and the packages' revision, and the library's version string
(GetDllVersion) names it.

usage: check_version.py CHANGELOG.md VERSION REVISION CHANGELOG.Debian.gz LIBRARY
"""
import gzip
import re
import sys


def main():
    changelog, version, revision, debian, library = sys.argv[1:6]
    releases = re.findall(r"^## \[(\d+\.\d+\.\d+)\] - \d{4}-\d{2}-\d{2}", open(changelog).read(), re.M)
    if not releases:
        sys.exit("FAILED: CHANGELOG.md names no release (## [X.Y.Z] - YYYY-MM-DD)")
    if releases[0] != version:
        sys.exit("FAILED: CHANGELOG.md's newest release is %s, the project's version %s: "
                 "add its entry (or fix project(Velk100 VERSION ...))" % (releases[0], version))
    first = gzip.open(debian).read().decode().split("\n", 1)[0]
    if not first.startswith("velk100 (%s-%s) " % (version, revision)):
        sys.exit("FAILED: changelog.Debian.gz starts %r, not with version %s-%s" % (first, version, revision))
    if b"Velk100.%s\0" % version.encode() not in open(library, "rb").read():
        sys.exit("FAILED: %s does not hold the version string Velk100.%s (GetDllVersion)" % (library, version))
    print("ok: version %s in CHANGELOG.md, changelog.Debian.gz (%s-%s) and GetDllVersion" %
          (version, version, revision))


if __name__ == "__main__":
    main()
