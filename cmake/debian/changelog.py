#!/usr/bin/env python3
"""Writes the Debian changelog (gzip -9n, as changelog.Debian.gz) from
CHANGELOG.md: one entry per released version, newest first, with Debian
revision REVISION, the version's date and its items grouped by kind.

usage: changelog.py CHANGELOG.md SOURCE REVISION MAINTAINER OUT.gz
"""
import datetime
import gzip
import re
import sys
import textwrap

RELEASE = re.compile(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})\s*$")


def releases(path):
    """[(version, date, [(kind, [item, ...]), ...]), ...] in the file's order."""
    out = []
    kind = None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        m = RELEASE.match(line)
        if m:
            out.append((m.group(1), m.group(2), []))
            kind = None
            continue
        if line.startswith("## "):  # [Unreleased] and anything else: not a release
            kind = None
            if out:
                out.append(None)
            continue
        if not out or out[-1] is None:
            continue
        if line.startswith("### "):
            kind = (line[4:].strip(), [])
            out[-1][2].append(kind)
        elif kind and line.startswith("- "):
            kind[1].append(line[2:].strip())
        elif kind and kind[1] and line.startswith("  ") and line.strip():
            kind[1][-1] += " " + line.strip()
    return [r for r in out if r]


def main():
    path, source, revision, maintainer, target = sys.argv[1:6]
    entries = []
    for version, date, kinds in releases(path):
        day = datetime.datetime.strptime(date, "%Y-%m-%d")
        text = ["%s (%s-%s) unstable; urgency=medium" % (source, version, revision), ""]
        for kind, items in kinds:
            text.append("  * %s:" % kind)
            for item in items:
                text += textwrap.wrap(item.replace("`", ""), 78, initial_indent="    - ",
                                      subsequent_indent="      ", break_on_hyphens=False)
        text += ["", " -- %s  %s" % (maintainer, day.strftime("%a, %d %b %Y 00:00:00 +0000")), ""]
        entries.append("\n".join(text))
    if not entries:
        sys.exit("changelog.py: no released version in %s" % path)
    with open(target, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
        z.write("\n".join(entries).encode())


if __name__ == "__main__":
    main()
