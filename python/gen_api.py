#!/usr/bin/env python3
"""Writes the velk100 package's declarations (velk100/_api.py) from the public
C header: the ctypes argument and result types of every export, the callback
types, the header's integer constants as enums with their descriptions, and a
typed method for every terminal command of a handle session. Nothing in the
output is kept by hand: the build runs this whenever the header changes.

usage: gen_api.py HEADER OUTPUT
"""
import keyword
import re
import sys

# C types of the header -> ctypes expressions.
SCALARS = {
    "int32_t": "ctypes.c_int32", "uint32_t": "ctypes.c_uint32", "int": "ctypes.c_int",
    "uint16_t": "ctypes.c_uint16", "size_t": "ctypes.c_size_t", "uintptr_t": "ctypes.c_size_t",
    "intptr_t": "ctypes.c_ssize_t", "VelkWnd": "ctypes.c_size_t", "void*": "ctypes.c_void_p",
    "const char*": "ctypes.c_char_p", "char*": "ctypes.c_char_p",
    # Byte buffers as char pointers: bytes objects pass without a copy, buffers of
    # ctypes.create_string_buffer receive.
    "const uint8_t*": "ctypes.c_char_p", "uint8_t*": "ctypes.c_char_p",
    "const uint16_t*": "ctypes.POINTER(ctypes.c_uint16)", "uint16_t*": "ctypes.POINTER(ctypes.c_uint16)",
    "int32_t*": "ctypes.POINTER(ctypes.c_int32)", "uint32_t*": "ctypes.POINTER(ctypes.c_uint32)",
    "VelkSession*": "ctypes.c_void_p", "void": "None",
}
# Integer constants whose name starts so form an enum of that name; the rest of
# the header's "Result codes" section forms Result; any other one stays a plain
# module constant.
ENUM_PREFIXES = [("VELK_OPTION_", "Option"), ("VELK_SERVER_", "ServerCount"),
                 ("VELK_SESSION_", "SessionMode"), ("WM_", "Message")]


def norm_type(text):
    text = re.sub(r"\s+", " ", text.strip())
    return re.sub(r"\s*\*", "*", text)


def split_params(text):
    """Top-level comma split (function pointer parameters hold commas)."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip() and cur.strip() != "void":
        parts.append(cur)
    return [p.strip() for p in parts]


def parse_param(text, callbacks):
    m = re.match(r"^(.*?)\(\s*\*\s*(\w+)\s*\)\s*\((.*)\)$", text, re.S)
    if m:  # an inline function pointer: a callback type of its own
        ret, name, params = m.groups()
        ctype = "_cb_" + name
        callbacks[ctype] = callback_expr(ret, params, callbacks)
        return ctype, name, ctype
    m = re.match(r"^(.*?)(\w+)$", text, re.S)
    ctype, name = norm_type(m.group(1)), m.group(2)
    return ctype, name, None


def callback_expr(ret, params, callbacks):
    types = []
    for p in split_params(params):
        ctype, _, _ = parse_param(p, callbacks)
        types.append(ctype_of(ctype, callbacks, in_callback=True))
    return "ctypes.CFUNCTYPE(%s)" % ", ".join([ctype_of(norm_type(ret), callbacks)] + types)


def ctype_of(ctype, callbacks, in_callback=False):
    if ctype in callbacks:
        return ctype
    if in_callback and ctype in ("const uint8_t*", "uint8_t*"):
        return "ctypes.POINTER(ctypes.c_uint8)"  # a frame read with ctypes.string_at
    if ctype not in SCALARS:
        raise SystemExit("gen_api.py: no ctypes type for the C type %r" % ctype)
    return SCALARS[ctype]


def parse(header):
    text = open(header, encoding="utf-8").read()
    # Tokens in order: comments, typedefs of callbacks, defines, declarations.
    token = re.compile(
        r"(?P<comment>/\*.*?\*/)"
        r"|(?P<typedef>typedef\s+(?P<tret>[\w\s\*]+?)\s*\(\s*(?:VELK_CALL\s*)?\*\s*(?P<tname>\w+)\s*\)\s*\((?P<tparams>[^;]*)\)\s*;)"
        r"|(?P<define>^#define\s+(?P<dname>\w+)\s+(?P<dvalue>0x[0-9A-Fa-f]+|\d+)[ \t]*(?:/\*(?P<dnote>.*?)\*/)?[ \t]*$)"
        r"|(?P<decl>^VELK_API\s+(?P<ret>[\w\s\*]+?)\s*VELK_CALL\s+(?P<name>\w+)\s*\((?P<params>.*?)\)\s*;)",
        re.S | re.M)
    callbacks, constants, functions = {}, [], []
    last_comment, last_end, section = "", -1, ""
    groups = {}
    for m in token.finditer(text):
        between = text[last_end:m.start()] if last_end >= 0 else "x"
        if m.group("comment"):
            body = m.group("comment")[2:-2]
            head = re.match(r"\s*----\s*(.*?)\s*----", body)
            if head:
                section = head.group(1)
                groups[section] = body
            last_comment = body
        elif m.group("typedef"):
            callbacks[m.group("tname")] = callback_expr(m.group("tret"), m.group("tparams"), callbacks)
        elif m.group("define"):
            constants.append((m.group("dname"), int(m.group("dvalue"), 0),
                              (m.group("dnote") or "").strip(), section,
                              last_comment if between.strip() == "" else ""))
        elif m.group("decl"):
            params = [parse_param(p, callbacks) for p in split_params(m.group("params"))]
            functions.append({
                "name": m.group("name"), "ret": norm_type(m.group("ret")), "params": params,
                "doc": last_comment if between.strip() == "" else "", "group": section,
            })
        last_end = m.end()
    return callbacks, constants, functions, groups


def param_docs(*texts):
    """@param lines of the given comments, first one wins: name -> text."""
    docs = {}
    for text in texts:
        for m in re.finditer(r"@param\s+(\w+)\s+(.*?)(?=\n\s*\*\s*@|\Z)", text or "", re.S):
            docs.setdefault(m.group(1), re.sub(r"\s*\n\s*\*\s*", " ", m.group(2)).strip())
    return docs


def summary(text):
    for line in (text or "").splitlines():
        line = line.strip().lstrip("*").strip()
        if line:
            return line
    return ""


def snake(name):
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", s)
    s = re.sub(r"_+", "_", s).lower()
    return s + "_" if keyword.iskeyword(s) else s


def byte_size(name, doc):
    """A buffer's size: the digits its name ends with (key6, record116), else the
    "N bytes" that starts its documentation, else the first "N-byte" in it;
    None when none of them says."""
    m = re.search(r"[a-z](\d+)[a-z]?$", name)
    if m:
        return int(m.group(1))
    m = re.match(r"(\d+) bytes?\b", doc or "") or re.search(r"\b(\d+)-byte\b", doc or "")
    return int(m.group(1)) if m else None


def command_method(fn, flat, groups):
    """A typed method of SessionCommands for VelkSession<Name>, or None when the
    command's buffers are not sized by the header (the package writes those)."""
    docs = param_docs(fn["doc"], flat["doc"], groups.get(flat["group"], ""))
    entry = re.search(r"\((\d+) bytes each", flat["doc"])
    args, pre, call, outs, hints = [], [], ["self._handle"], [], []
    for ctype, name, _ in fn["params"][1:]:
        py = snake(name)
        doc = docs.get(name, "")
        if ctype in ("int32_t", "uint32_t"):
            args.append("%s: int" % py)
            call.append(py)
        elif ctype == "const uint8_t*":
            size = byte_size(name, doc)
            args.append("%s: bytes" % py)
            if entry and "download block" in doc:  # a count, a field, count entries
                pre.append("_need_block(%r, %s, %d)" % (py, py, int(entry.group(1))))
            elif size is not None:
                pre.append("_need(%r, %s, %d)" % (py, py, size))
            else:
                return None
            call.append(py)
        elif ctype == "const uint16_t*":
            args.append("%s: int" % py)
            call.append("ctypes.byref(ctypes.c_uint16(%s))" % py)
        elif ctype == "uint8_t*":
            size = byte_size(name, doc)
            if size is None:
                return None
            pre.append("%s = ctypes.create_string_buffer(%d)" % (py, size))
            call.append(py)
            if size == 1:
                outs.append("%s.raw[0]" % py)
                hints.append("int")
            else:
                outs.append("%s.raw" % py)
                hints.append("bytes")
        elif ctype in ("uint16_t*", "uint32_t*", "int32_t*"):
            ct = {"uint16_t*": "c_uint16", "uint32_t*": "c_uint32", "int32_t*": "c_int32"}[ctype]
            pre.append("%s = ctypes.%s(0)" % (py, ct))
            call.append("ctypes.byref(%s)" % py)
            outs.append("%s.value" % py)
            hints.append("int")
        else:
            return None
    if len(outs) == 0:
        ret, result = "None", None
    elif len(outs) == 1:
        ret, result = hints[0], outs[0]
    else:
        ret, result = "Tuple[%s]" % ", ".join(hints), "(%s)" % ", ".join(outs)
    lines = ["    def %s(self, %s) -> %s:" % (snake(flat["name"]), ", ".join(args), ret),
             "        %s" % repr(summary(flat["doc"]) or flat["name"])]
    lines += ["        " + p for p in pre]
    lines.append("        self._check(%r, self._lib.%s(%s))" % (fn["name"], fn["name"], ", ".join(call)))
    if result:
        lines.append("        return " + result)
    return "\n".join(lines)


def generate(header):
    callbacks, constants, functions, groups = parse(header)
    by_name = {f["name"]: f for f in functions}
    out = ['"""Declarations of the Velk100 library, made from velk100.h by gen_api.py',
           'at build time; do not edit."""', "import ctypes", "import enum",
           "from typing import Tuple", "", "from ._need import _need, _need_block", ""]
    for name, expr in callbacks.items():
        out.append("%s = %s" % (name, expr))
    out.append("")

    enums, plain, descriptions = {}, [], {}
    for name, value, note, section, comment in constants:
        doc = note or summary(comment)
        for prefix, enum_name in ENUM_PREFIXES:
            if name.startswith(prefix):
                enums.setdefault(enum_name, []).append((name[len(prefix):], value, doc))
                break
        else:
            if section.startswith("Result codes") and name.startswith("VELK_"):
                enums.setdefault("Result", []).append((name[len("VELK_"):], value, doc))
                descriptions[value] = doc
            else:
                plain.append((name, value, doc))
    for enum_name, members in enums.items():
        out.append("class %s(enum.IntEnum):" % enum_name)
        for member, value, doc in members:
            out.append("    %s = %d%s" % (member, value, ("  # " + doc) if doc else ""))
        out.append("")
    for name, value, doc in plain:
        out.append("%s = %d%s" % (name, value, ("  # " + doc) if doc else ""))
    out.append("")
    out.append("# What each result code means, as the header says it.")
    out.append("RESULT_TEXT = {")
    for value, doc in descriptions.items():
        out.append("    %d: %r," % (value, doc))
    out.append("}")
    out.append("")

    out.append("# Every export: (name, result type, argument types).")
    out.append("EXPORTS = [")
    for f in functions:
        argtypes = [ctype_of(c, callbacks) if not cb else cb for c, _, cb in f["params"]]
        out.append("    (%r, %s, [%s])," % (f["name"], ctype_of(f["ret"], callbacks), ", ".join(argtypes)))
    out.append("]")
    out.append("")
    out.append("")
    out.append("def declare(lib: ctypes.CDLL) -> None:")
    out.append('    """Give every export its argument and result types. An export an older')
    out.append('    library lacks stays undeclared: calling it raises AttributeError."""')
    out.append("    for name, restype, argtypes in EXPORTS:")
    out.append("        try:")
    out.append("            fn = getattr(lib, name)")
    out.append("        except AttributeError:")
    out.append("            continue")
    out.append("        fn.restype = restype")
    out.append("        fn.argtypes = argtypes")
    out.append("")
    out.append("")
    out.append("class SessionCommands:")
    out.append('    """The terminal commands of a handle session: each raises VelkError for a')
    out.append('    result other than 0 and returns what the command reads."""')
    out.append("")
    out.append("    _lib: ctypes.CDLL")
    out.append("    _handle: ctypes.c_void_p")
    out.append("")
    out.append("    def _check(self, name: str, result: int) -> None:")
    out.append("        raise NotImplementedError")
    made = []
    for f in functions:
        m = re.match(r"\s*as (\w+), on session", f["doc"])
        if not (f["name"].startswith("VelkSession") and m and m.group(1) in by_name):
            continue
        if f["ret"] != "int32_t" or not f["params"] or f["params"][0][0] != "VelkSession*":
            continue
        method = command_method(f, by_name[m.group(1)], groups)
        if method:
            out.append("")
            out.append(method)
            made.append(f["name"])
    out.append("")
    out.append("")
    out.append("COMMANDS = %r" % made)
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_api.py HEADER OUTPUT")
    text = generate(sys.argv[1])
    compile(text, sys.argv[2], "exec")  # a header the parser misread fails here, not at import
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
