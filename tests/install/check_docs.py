#!/usr/bin/env python3
"""Installs the documentation of a build tree (its "doc" component) into a
temporary prefix and checks that it works where it is installed: the README,
the changelog and the HTML reference are there, and every relative link of
every installed Markdown file (README.md, docs/*.md, ...) names a file or
folder that is installed too.

usage: check_docs.py BUILD_DIR [--no-html]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s*\[[^\]]+\]:\s*(\S+)", re.M)
CODE = re.compile(r"```.*?```|`[^`\n]*`", re.S)


def links(text):
    text = CODE.sub("", text)  # code is not a link
    return LINK.findall(text) + REFERENCE.findall(text)


def main():
    build = os.path.abspath(sys.argv[1])
    prefix = tempfile.mkdtemp(prefix="velk-docs-")
    try:
        r = subprocess.run(["cmake", "--install", build, "--component", "doc", "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            sys.exit("FAILED: cmake --install --component doc\n%s%s" % (r.stdout, r.stderr))
        docs = os.path.join(prefix, "share", "doc", "velk100")
        wanted = ["README.md", "CHANGELOG.md", "LICENSE", "copyright", "examples/serial_sn.c"]
        if "--no-html" not in sys.argv:
            wanted.append("html/index.html")
        for path in wanted:
            if not os.path.exists(os.path.join(docs, path)):
                sys.exit("FAILED: %s not installed" % path)
        checked, dead = 0, []
        for folder, _, files in os.walk(prefix):
            for name in files:
                if not name.endswith(".md"):
                    continue
                path = os.path.join(folder, name)
                for target in links(open(path, encoding="utf-8").read()):
                    if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I) or target.startswith("#"):
                        continue  # another site, or a place in the same file
                    checked += 1
                    if not os.path.exists(os.path.join(folder, target.split("#")[0])):
                        dead.append("%s: %s" % (os.path.relpath(path, prefix), target))
        if dead:
            sys.exit("FAILED: links that lead nowhere once installed:\n  " + "\n  ".join(dead))
        if checked < 20:
            sys.exit("FAILED: only %d relative links found: is the documentation installed?" % checked)
        print("ok: %d relative links of the installed Markdown files lead to installed files" % checked)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
