#!/usr/bin/env python3
"""Checks that the built manual pages say what the programs and the header say:
every word of each program's --help (and of each velk command's --help, and of
termsim's caller and fleet modes; velkd(8) where the service is built) appears in
its page in the same order, and velk100(3)
documents every export and constant of the header, with a link to it named for
each export; each export's declaration there has the header's return type, and
each handle session's command (VelkSessionName) the arguments and results of
its command Name. The pages are rendered with groff as man(1) would show them.

usage: check_man.py DOCS_DIR BIN_DIR HEADER [--no-probe] [--no-reference] [--daemon]
"""
import gzip
import os
import re
import subprocess
import sys

HANG_GUARD = 60


def words(text):
    return re.findall(r"[a-z0-9]+", text.lower())


def rendered(page):
    source = gzip.open(page).read()
    r = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=200n"], input=source,
                       capture_output=True, timeout=HANG_GUARD)
    if r.returncode != 0:
        sys.exit("FAILED: groff on %s: %s" % (page, r.stderr.decode()))
    return r.stdout.decode("ascii", "replace")


def help_text(argv):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=HANG_GUARD)
    return r.stdout if r.stdout.strip() else r.stderr


def commands_of(text):
    names, inside = [], False
    for line in text.splitlines():
        if re.match(r"^\S[^:]*:$", line):
            inside = line.strip().lower() == "commands:"
        elif inside and re.match(r"^ +\S+ {2,}\S", line):
            names.append(line.split()[0])
        elif inside and not line.startswith(" "):
            inside = False
    return names


def in_order(needles, haystack):
    """The index in needles of the first word not found in order in haystack, or None."""
    at = 0
    for i, w in enumerate(needles):
        try:
            at = haystack.index(w, at) + 1
        except ValueError:
            return i
    return None


def check_program(docs, bindir, name, extra_invocations=(), section=1, sections=()):
    page = os.path.join(docs, "man", "man%d" % section, "%s.%d.gz" % (name, section))
    if not os.path.exists(page):
        sys.exit("FAILED: no page %s" % page)
    shown_page = rendered(page)
    text = words(shown_page)
    for heading in sections:
        if not re.search(r"^%s$" % re.escape(heading), shown_page, re.M):
            sys.exit("FAILED: %s(%d) has no section %s" % (name, section, heading))
    program = os.path.join(bindir, name)
    invocations = [[program, "--help"]]
    top = help_text(invocations[0])
    if name == "velk":
        names = commands_of(top)
        if len(names) < 10:
            sys.exit("FAILED: velk --help lists %d commands: %r" % (len(names), names))
        invocations += [[program, c, "--help"] for c in names]
    invocations += [[program] + list(args) for args in extra_invocations]
    for argv in invocations:
        # "usage:" is the page's SYNOPSIS heading, or left out under a command's heading.
        shown = words(re.sub(r"^usage:", "", help_text(argv), flags=re.I | re.M))
        if not shown:
            sys.exit("FAILED: %s printed no help" % " ".join(argv))
        # Each option the help lists at the start of a line starts a line of the page
        # too: its own entry, never run into the text of the one before it.
        for option in re.findall(r"^ {1,8}(-[-\w]+(?:, --[-\w]+)?)(?= |$)", help_text(argv), re.M):
            if not re.search(r"^ *%s(?=[ ,]|$)" % re.escape(option), shown_page, re.M):
                sys.exit("FAILED: %s(%d): the option %s of '%s' does not start a line of the page "
                         "(run into the entry before it?)" % (name, section, option, " ".join(argv[1:])))
        missing = in_order(shown, text)
        if missing is not None:
            sys.exit("FAILED: %s(%d) does not say what '%s' says, from the word %r on "
                     "(the page is stale or lost text):\n  ... %s" %
                     (name, section, " ".join(argv[1:]), shown[missing],
                      " ".join(shown[max(0, missing - 8):missing + 8])))
    print("ok: %s(%d) says all that %d --help texts say" % (name, section, len(invocations)))


def c_type(text):
    """A C type spelled one way: "VelkSession*" and "VelkSession *" alike."""
    return re.sub(r"\s*\*\s*", "*", re.sub(r"\s+", " ", text)).strip()


def entries(roff):
    """Each function's entry of the page source: name -> (the return type its
    declaration shows, its argument names, its result codes)."""
    found = {}
    for m in re.finditer(r"^\.PP\n\\fB(.*?)\\fR\n\.RS 4\n(.*?)^\.RE$", roff, re.M | re.S):
        decl = m.group(1).replace("\\-", "-")
        name = re.search(r"(\w+)\(", decl).group(1)
        lists = {}
        for title, items in re.findall(r"^\\fI(\w+):\\fR\n(.*?)(?=^\.PP\n\\fI|\Z)", m.group(2), re.M | re.S):
            lists[title] = re.findall(r"^\.TP\n\\fB(.*?)\\fR$", items, re.M)
        found[name] = (c_type(decl[:decl.index(name + "(")]), lists.get("Arguments", []),
                       lists.get("Results", []))
    return found


def check_library(docs, header):
    page = os.path.join(docs, "man", "man3", "velk100.3.gz")
    text = rendered(page)
    source = open(header).read()
    exports = re.findall(r"^VELK_API\b[^;(]*?\b([A-Za-z_]\w*)\s*\(", source, re.M)
    returns = dict((name, c_type(t)) for t, name in
                   re.findall(r"^VELK_API\s+(.*?)\bVELK_CALL\s+(\w+)\s*\(", source, re.M | re.S))
    documented = entries(gzip.open(page).read().decode())
    constants = re.findall(r"^#define\s+((?:VELK|WM)_\w+)\s+\S", source, re.M)
    if len(exports) < 50:
        sys.exit("FAILED: only %d exports found in %s" % (len(exports), header))
    for name in exports:
        if not re.search(r"\b%s\(" % re.escape(name), text):
            sys.exit("FAILED: velk100(3) does not document the export %s" % name)
        link = os.path.join(os.path.dirname(page), name + ".3.gz")
        if not os.path.islink(link) or os.readlink(link) != "velk100.3.gz":
            sys.exit("FAILED: %s is no link to velk100.3.gz (man %s)" % (link, name))
        if documented.get(name, ("",))[0] != returns[name]:
            sys.exit("FAILED: velk100(3) declares %s returning %r, the header %r" %
                     (name, documented.get(name, ("(no entry)",))[0], returns[name]))
    # A handle session's command is documented as its command is: the same
    # arguments after the session, the same results.
    twins = 0
    for name in exports:
        base = name[len("VelkSession"):]
        if not name.startswith("VelkSession") or base not in returns:
            continue
        twins += 1
        _, args, codes = documented[name]
        _, base_args, base_codes = documented[base]
        if args != ["session"] + base_args or codes != base_codes:
            sys.exit("FAILED: velk100(3) documents %s with arguments %s and results %s; %s has %s and %s" %
                     (name, args, codes, base, base_args, base_codes))
    if not twins:
        sys.exit("FAILED: no handle session command matched to its command")
    for name in constants:
        if not re.search(r"\b%s\b" % re.escape(name), text):
            sys.exit("FAILED: velk100(3) does not document %s" % name)
    print("ok: velk100(3) documents the header's %d exports (%d handle session commands as their commands) and %d "
          "constants" % (len(exports), twins, len(constants)))


def main():
    args = sys.argv[1:]
    docs, bindir, header = args[:3]
    check_program(docs, bindir, "velk", [["help", t] for t in ("examples", "environment", "files",
                                                             "exit-codes")],
                  sections=("EXAMPLES", "ENVIRONMENT", "FILES", "EXIT STATUS"))
    check_program(docs, bindir, "termsim", [["--call", "1", "--help"], ["--fleet", "1", "--help"]])
    check_program(docs, bindir, "devsim")
    if "--no-probe" not in args:
        check_program(docs, bindir, "probe")
    if "--daemon" in args:
        check_program(docs, bindir, "velkd", section=8)
    if "--no-reference" not in args:
        check_library(docs, header)


if __name__ == "__main__":
    main()
