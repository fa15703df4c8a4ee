#!/usr/bin/env python3
"""Writes velk100(3), the library's manual page (gzip -9n), from the XML that
Doxygen makes of the public header's comments: the same text as the HTML
reference, so the two cannot differ. One page: the header's own description,
then each group of exports in the header's order with what the group shares,
each export's declaration, its arguments, what it returns and its result codes,
and the group's constants.

Beside the page, EXPORT.3.gz for every export is a link to it (man OpenVelk).

usage: man_from_doxygen.py --xml DIR --version V --date YYYY-MM-DD --out FILE.gz
"""
import argparse
import gzip
import os
import re
import sys
import xml.etree.ElementTree as ET

BLOCKS = {"parameterlist", "simplesect", "itemizedlist", "orderedlist", "programlisting", "table"}


def esc(text):
    text = re.sub(r"\s+", " ", text).strip()
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def inline(node):
    """The text of an element and its inline children (no blocks)."""
    parts = [node.text or ""]
    for child in node:
        if child.tag == "sp":
            parts.append(" ")
        elif child.tag not in BLOCKS:
            parts.append(inline(child))
        parts.append(child.tail or "")
    return "".join(parts)


def description(node):
    """roff for a <briefdescription>/<detaileddescription> or a nested part of one."""
    out = []
    if node is None:
        return out
    for para in node.findall("para"):
        text = [para.text or ""]

        def flush():
            t = "".join(text).strip()
            if t:
                out.extend([".PP", esc(t)])
            text.clear()

        for child in para:
            if child.tag in BLOCKS:
                flush()
                out.extend(block(child))
            elif child.tag == "sp":
                text.append(" ")
            else:
                text.append(inline(child))
            text.append(child.tail or "")
        flush()
    return out


def block(node):
    out = []
    if node.tag == "parameterlist":
        title = {"param": "Arguments:", "retval": "Results:"}.get(node.get("kind"), "")
        if title:
            out += [".PP", "\\fI" + title + "\\fR"]
        for item in node.findall("parameteritem"):
            names = ", ".join(inline(n).strip() for n in item.iter("parametername"))
            out += [".TP", "\\fB" + esc(names) + "\\fR"]
            out += [l for l in description(item.find("parameterdescription")) if l != ".PP"]
    elif node.tag == "simplesect":
        kind = node.get("kind")
        body = [l for l in description(node) if l != ".PP"]
        if kind == "return":
            out += [".PP", "\\fIReturns:\\fR"] + body
        else:
            out += [".PP"] + body
    elif node.tag in ("itemizedlist", "orderedlist"):
        for item in node.findall("listitem"):
            out += [".IP \\(bu 2"] + [l for l in description(item) if l != ".PP"]
        out.append(".PP")
    elif node.tag == "programlisting":
        out.append(".nf")
        for line in node.findall("codeline"):
            out.append(esc(inline(line)) or "\\&")
        out.append(".fi")
    else:  # a table or anything new: its text
        out += [".PP", esc(inline(node))]
    return out


def line_of(node):
    loc = node.find("location")
    return int(loc.get("line", "0")) if loc is not None else 0


def type_of(m):
    """A member's type as the header spells it: a type the header defines is a link
    (<ref>) inside <type>, so its text is the element's whole text."""
    node = m.find("type")
    return "" if node is None else re.sub(r"\s+", " ", inline(node)).strip()


def member(m):
    kind = m.get("kind")
    out = []
    if kind == "function":
        returns = type_of(m)
        # "void *VelkLocalAlloc(...)", as the arguments are spelled ("void *context")
        decl = "%s%s%s%s;" % (returns, "" if returns.endswith("*") else " ", m.findtext("name"),
                              m.findtext("argsstring"))
        out += [".PP", "\\fB" + esc(re.sub(r"\s+", " ", decl)) + "\\fR", ".RS 4"]
        out += description(m.find("briefdescription")) + description(m.find("detaileddescription"))
        out.append(".RE")
    else:
        name = m.findtext("name")
        value = (m.findtext("initializer") or "").strip()
        if kind == "typedef":
            term = re.sub(r"\s+", " ", "typedef %s %s%s" % (type_of(m), name, m.findtext("argsstring") or ""))
        else:
            term = "%s %s" % (name, value) if value else name
        out += [".TP", "\\fB" + esc(term) + "\\fR"]
        out += [l for l in description(m.find("briefdescription")) + description(m.find("detaileddescription"))
                if l != ".PP"]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--xml", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    header = ET.parse(os.path.join(a.xml, "velk100_8h.xml")).getroot().find("compounddef")
    # The groups in the header's order, as the index lists them.
    groups = []
    for ref in ET.parse(os.path.join(a.xml, "index.xml")).getroot().findall("compound"):
        if ref.get("kind") == "group":
            g = ET.parse(os.path.join(a.xml, ref.get("refid") + ".xml")).getroot().find("compounddef")
            groups.append((g.findtext("title"), g, list(g.iter("memberdef"))))
    if not groups:
        sys.exit("man_from_doxygen: no groups in %s" % a.xml)
    grouped = {m.get("id") for _, _, members in groups for m in members}
    loose = [m for m in header.iter("memberdef") if m.get("id") not in grouped]
    if loose:
        groups.insert(0, ("Types and macros", None, loose))

    page = ['.\\" Made by man_from_doxygen.py from velk100.h\'s comments; do not edit.',
            '.TH VELK100 3 "%s" "Velk100 %s" "Velk100 manual"' % (a.date, a.version),
            ".nh", ".ad l",
            ".SH NAME", "velk100 \\- drive card terminals over a serial line or TCP (the C library)",
            ".SH SYNOPSIS", ".nf", ".B #include <velk100.h>", ".PP",
            "cc host.c $(pkg\\-config \\-\\-cflags \\-\\-libs velk100)", ".fi",
            ".SH DESCRIPTION"]
    page += description(header.find("briefdescription")) + description(header.find("detaileddescription"))
    page.append(".SH EXPORTS")
    for title, g, members in groups:
        page += [".SS " + esc(title)]
        if g is not None:
            page += description(g.find("briefdescription")) + description(g.find("detaileddescription"))
        functions = [m for m in members if m.get("kind") == "function"]
        others = [m for m in members if m.get("kind") != "function"]
        for m in sorted(functions, key=line_of):
            page += member(m)
        if others:
            page.append(".PP")
            for m in sorted(others, key=line_of):
                page += member(m)
    page += [".SH SEE ALSO", "\\fBvelk\\fR(1), \\fBtermsim\\fR(1), \\fBdevsim\\fR(1), \\fBprobe\\fR(1);",
             "the HTML reference in /usr/share/doc/velk100/html/index.html"]
    data = ("\n".join(page) + "\n").encode()
    folder = os.path.dirname(os.path.abspath(a.out))
    os.makedirs(folder, exist_ok=True)
    with open(a.out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
        z.write(data)

    # One link per export, none for an export that is gone.
    page_name = os.path.basename(a.out)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.islink(path) and os.readlink(path) == page_name:
            os.remove(path)
    for _, _, members in groups:
        for m in members:
            if m.get("kind") == "function":
                os.symlink(page_name, os.path.join(folder, m.findtext("name") + ".3.gz"))


if __name__ == "__main__":
    main()
