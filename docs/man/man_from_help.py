#!/usr/bin/env python3
"""Writes a program's manual page (gzip -9n) from what the built program prints
for --help, so the page cannot say other than the program does.

usage: man_from_help.py --name NAME --summary TEXT --version V --date YYYY-MM-DD
                        --out FILE.gz [--section N] [--commands] [--part TITLE=ARGS]... -- PROGRAM

The help's first "usage:" line (and the lines indented under it) becomes the
SYNOPSIS, the rest the DESCRIPTION: a line "heading:" alone starts a
subsection (unless it goes on a paragraph), "  TERM  text" lines (two spaces or more between) become tagged
paragraphs with their more-indented lines (an option term, "-x" or "--name", always starts its own), other
lines flow into paragraphs.
--commands adds a COMMANDS section with "PROGRAM COMMAND --help" of every
command the help's "commands:" block lists; --part adds a section TITLE with
the help that PROGRAM ARGS prints (e.g. a second mode's own --help).
"""
import argparse
import gzip
import os
import re
import subprocess
import sys

ENTRY = re.compile(r"^( {1,8})(\S.*?)( {2,})(\S.*)$")
HEADING = re.compile(r"^(\S.*):$")


def run_help(argv):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # A sanitized build's leak report at exit is no part of the help.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=60)
    text = r.stdout if r.stdout.strip() else r.stderr
    if r.returncode != 0 or not text.strip():
        sys.exit("man_from_help: %s gave %d and no help:\n%s" % (" ".join(argv), r.returncode, r.stderr))
    return text.expandtabs().rstrip("\n").split("\n")


def esc(text):
    """Text as roff reads it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def split_usage(lines):
    """(the usage lines, the rest): "usage:" and the lines indented at least as far as its text."""
    if not lines or not lines[0].lower().startswith("usage:"):
        return [], lines
    usage = [lines[0][len("usage:"):].strip()]
    i = 1
    while i < len(lines) and lines[i].startswith(" " * len("usage: ")) and lines[i].strip():
        usage.append(lines[i].strip())
        i += 1
    return usage, lines[i:]


def render_body(lines, heading_macro):
    """roff for the help text after its usage lines."""
    out = []
    entry_indent = None  # indentation of the tagged paragraph being written
    text_col = 0  # where its text starts
    in_text = False
    for i, raw in enumerate(lines):
        if not raw.strip():
            entry_indent, in_text = None, False
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        m = HEADING.match(raw)
        # A line ending in a colon heads what is indented under it; followed by a line
        # that is not indented it is a paragraph's line (which may end in a colon).
        after = next((l for l in lines[i + 1:] if l.strip()), "")
        if m and after.startswith(" "):
            out += heading_macro(m.group(1))
            entry_indent, in_text = None, False
            continue
        # An option alone on its line, its text on the lines under it, indented further.
        if (re.match(r"^ {1,8}-", raw) and not ENTRY.match(raw) and after.startswith(" ")
                and len(after) - len(after.lstrip(" ")) > indent):
            out += [".TP", esc(raw.strip())]
            entry_indent, in_text = indent, False
            text_col = len(after) - len(after.lstrip(" "))
            continue
        m = ENTRY.match(raw)
        # An option ("-x" or "--name") always begins an entry of its own, however far it is
        # indented ("      --no-card" under "  -a, --address N"); another term only when it
        # is indented no further than the entry before it.
        if m and (entry_indent is None or len(m.group(1)) <= entry_indent or m.group(2).startswith("-")):
            out += [".TP", esc(m.group(2)), esc(m.group(4))]
            entry_indent, in_text = len(m.group(1)), False
            text_col = len(raw) - len(m.group(4))
            continue
        if (entry_indent == indent and indent > 0 and len(raw) > text_col
                and raw[text_col - 1] == " " and raw[text_col] != " "):
            # A term as wide as its column, one space before the text under the others'.
            out += [".TP", esc(raw[:text_col].strip()), esc(raw[text_col:].strip())]
            continue
        if entry_indent is not None and indent > entry_indent:
            out.append(esc(raw.strip()))  # the entry's text goes on
            continue
        if not in_text or indent == 0 and entry_indent is not None:
            out.append(".PP")
        entry_indent, in_text = None, True
        out.append(esc(raw.strip()))
    return out


def synopsis(usage):
    return [".nf"] + [esc(u) for u in usage] + [".fi"] if usage else []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", required=True)
    ap.add_argument("--summary", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--section", default="1")
    ap.add_argument("--commands", action="store_true")
    ap.add_argument("--part", action="append", default=[], metavar="TITLE=ARGS")
    ap.add_argument("program", nargs="+")
    a = ap.parse_args()
    prog = a.program

    lines = run_help(prog + ["--help"])
    usage, body = split_usage(lines)
    page = ['.\\" Made by man_from_help.py from "%s \\-\\-help"; do not edit.' % a.name,
            '.TH %s %s "%s" "Velk100 %s" "Velk100 manual"' % (a.name.upper(), a.section, a.date, a.version),
            ".nh", ".ad l",
            ".SH NAME", "%s \\- %s" % (esc(a.name), esc(a.summary)),
            ".SH SYNOPSIS"] + synopsis(usage)
    page += [".SH DESCRIPTION"] + render_body(body, lambda h: [".SS " + esc(h)])

    if a.commands:
        names = []
        in_block = False
        for raw in body:
            if HEADING.match(raw):
                in_block = raw.strip().lower() == "commands:"
                continue
            if in_block:
                m = ENTRY.match(raw)
                if not m:
                    in_block = raw.startswith(" ")
                    continue
                names.append(m.group(2).split()[0])
        if not names:
            sys.exit("man_from_help: %s --help lists no commands" % a.name)
        page.append(".SH COMMANDS")
        for name in names:
            usage, rest = split_usage(run_help(prog + [name, "--help"]))
            page += [".SS " + esc("%s %s" % (a.name, name))] + synopsis(usage)
            page += render_body(rest, lambda h: [".PP", "\\fB" + esc(h) + ":\\fR"])

    for part in a.part:
        title, args = part.split("=", 1)
        args = args.split()
        usage, rest = split_usage(run_help(prog + args))
        page += [".SH " + esc(title.upper())] + synopsis(usage)
        page += render_body(rest, lambda h: [".SS " + esc(h)])

    page += [".SH SEE ALSO", "\\fBvelk100\\fR(3), /usr/share/doc/velk100/README.md"]
    data = ("\n".join(page) + "\n").encode()
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
        z.write(data)


if __name__ == "__main__":
    main()
