#!/usr/bin/env python3
"""Static proof that a 32-bit x86 DLL's stdcall exports pop their arguments.

usage: stdcall_proof.py [--objdump OBJDUMP] HEADER DLL

For every export the header declares for Windows (VELK_API ... VELK_CALL
Name(args), outside "#ifndef _WIN32" blocks):

  - the argument bytes of its prototype (each argument's size on 32-bit x86,
    rounded up to 4) equal N of its decorated export name _Name@N;
  - the plain name and the decorated name lead to one address;
  - every ret reachable from that address pops N bytes ("ret $N"; a plain
    "ret" pops 0). Reachable: through conditional and unconditional direct
    jumps anywhere in the DLL (tail calls and thunks into C++ methods), jump
    tables, and past every call (a call returns; the walk ends where nothing
    but padding lies between a call and the start of another function, the
    case of a call that never returns). A tail jump through an import slot
    counts as a ret of the imported function's own decoration (_Sleep@4 pops
    4, an undecorated one 0). Any other indirect jump cannot be followed and
    fails the proof. Jump tables are read up to the bound of the compare
    before the jump or, without one, while their entries lie in the function.

The DLL must carry its symbol table (an unstripped build): function starts
bound the walk. Reads the disassembly and the export table that OBJDUMP
(default i686-w64-mingw32-objdump) prints. Prints one line per fault and exits
1 when there is any, else prints a summary and exits 0.
"""

import argparse
import bisect
import re
import struct
import subprocess
import sys

# ---- the header ----------------------------------------------------------

# Sizes on 32-bit x86 Windows of the scalar types a prototype may name.
SCALAR_SIZES = {
    "char": 1, "short": 2, "int": 4, "long": 4, "long long": 8, "float": 4,
    "double": 8, "long double": 12, "_Bool": 1, "bool": 1,
    "int8_t": 1, "uint8_t": 1, "int16_t": 2, "uint16_t": 2, "int32_t": 4,
    "uint32_t": 4, "int64_t": 8, "uint64_t": 8, "size_t": 4, "ptrdiff_t": 4,
    "intptr_t": 4, "uintptr_t": 4, "wchar_t": 2,
}
QUALIFIERS = {"const", "volatile", "restrict", "register", "enum"}
CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$")


class HeaderError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def condition_holds(kind, expr):
    """A preprocessor condition with _WIN32 and __i386__ defined, every
    other macro undefined (the header's own guard counts as undefined)."""
    expr = expr.strip()
    if kind == "ifdef":
        return expr in ("_WIN32", "__i386__")
    if kind == "ifndef":
        return expr not in ("_WIN32", "__i386__")
    expr = re.sub(r"defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)",
                  lambda m: "1" if (m.group(1) or m.group(2)) in ("_WIN32", "__i386__") else "0",
                  expr)
    expr = re.sub(r"\b(?!\d)\w+\b", "0", expr)
    expr = expr.replace("&&", " and ").replace("||", " or ")
    expr = re.sub(r"!(?!=)", " not ", expr)
    try:
        return bool(eval(expr, {"__builtins__": {}}))  # digits, operators, and/or/not only
    except Exception as error:
        raise HeaderError(f"cannot evaluate #{kind} {expr}: {error}")


def windows_text(text):
    """The lines of the header that a Windows compiler sees."""
    out = []
    stack = []  # (this branch is taken, some branch was taken, the enclosing block is live)
    live = True
    for line in text.split("\n"):
        m = CONDITION.match(line)
        if not m:
            out.append(line if live else "")
            continue
        kind, expr = m.group(1), m.group(2)
        if kind in ("if", "ifdef", "ifndef"):
            taken = live and condition_holds(kind, expr)
            stack.append((taken, taken, live))
            live = taken
        elif kind in ("elif", "else"):
            if not stack:
                raise HeaderError(f"#{kind} without #if")
            _, any_taken, outer = stack.pop()
            taken = outer and not any_taken and (kind == "else" or condition_holds("if", expr))
            stack.append((taken, any_taken or taken, outer))
            live = taken
        else:
            if not stack:
                raise HeaderError("#endif without #if")
            live = stack.pop()[2]
        out.append("")
    if stack:
        raise HeaderError("#if without #endif")
    return "\n".join(out)


def split_top_level(args):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(args):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(args[start:i])
            start = i + 1
    parts.append(args[start:])
    return [p.strip() for p in parts]


def type_size(words, typedefs, seen=()):
    words = [w for w in words if w not in QUALIFIERS]
    if len(words) == 1 and words[0] in typedefs:
        if words[0] in seen:
            raise HeaderError(f"typedef loop at {words[0]}")
        return typedefs[words[0]](seen + (words[0],))
    if "struct" in words or "union" in words:
        raise HeaderError(f"cannot size '{' '.join(words)}' passed by value")
    base = [w for w in words if w not in ("signed", "unsigned")]
    if not base and words:
        base = ["int"]
    key = " ".join(base)
    if key == "long int":
        key = "long"
    if key in ("long long int", "short int"):
        key = key[: -len(" int")]
    if key in SCALAR_SIZES:
        return SCALAR_SIZES[key]
    raise HeaderError(f"unknown type '{' '.join(words)}'")


def argument_bytes(arg, typedefs):
    """Bytes one argument takes on the stack: its size rounded up to 4."""
    if "(" in arg or "*" in arg or "[" in arg:
        return 4  # a pointer (arrays and functions decay to one)
    words = re.findall(r"\w+", arg)
    if "enum" in words:
        return 4
    if len(words) > 1 and words[-1] not in QUALIFIERS | {"signed", "unsigned"} \
            and words[-1] not in typedefs and words[-1] not in SCALAR_SIZES \
            and words[-1] not in ("short", "long", "char", "int"):
        words = words[:-1]  # the parameter's name
    return (type_size(words, typedefs) + 3) // 4 * 4


def read_typedefs(text):
    typedefs = {}
    for m in re.finditer(r"\btypedef\s+([^;]*);", text):
        decl = " ".join(m.group(1).split())
        # A function pointer, with or without a calling convention: (*Name), (VELK_CALL* Name).
        fn = re.match(r".*\(\s*(?:\w+\s*)?\*\s*(\w+)\s*\)\s*\(.*\)$", decl)
        if fn:
            typedefs[fn.group(1)] = lambda seen: 4
            continue
        name = re.search(r"(\w+)\s*$", decl).group(1)
        body = decl[: -len(name)].strip()
        if "*" in body:
            typedefs[name] = lambda seen: 4
        elif re.match(r"^(struct|union|enum)\b.*\{", body):
            size = 4 if body.startswith("enum") else None

            def sized(seen, size=size, name=name):
                if size is None:
                    raise HeaderError(f"cannot size '{name}' passed by value")
                return size
            typedefs[name] = sized
        else:
            words = re.findall(r"\w+", body)
            typedefs[name] = lambda seen, words=words: type_size(words, typedefs, seen)
    return typedefs


def header_exports(path):
    """{name: argument bytes} of the exports the header declares for Windows;
    faults (a declaration that cannot be read or lacks VELK_CALL) go to a list."""
    with open(path, encoding="utf-8") as f:
        text = windows_text(strip_comments(f.read()))
    text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)  # the macro definitions
    typedefs = read_typedefs(text)
    exports, faults = {}, []
    for m in re.finditer(r"\bVELK_API\b", text):
        end = text.find(";", m.end())
        decl = " ".join(text[m.end(): end].split())
        call = re.search(r"\bVELK_CALL\s+(\w+)\s*\(", decl)
        if not call:
            name = re.search(r"(\w+)\s*\(", decl)
            faults.append((name.group(1) if name else decl, "declared without VELK_CALL"))
            continue
        name = call.group(1)
        depth, i = 1, call.end()
        while i < len(decl) and depth:
            depth += {"(": 1, ")": -1}.get(decl[i], 0)
            i += 1
        args = decl[call.end(): i - 1].strip()
        try:
            if args in ("", "void"):
                exports[name] = 0
            else:
                exports[name] = sum(argument_bytes(a, typedefs) for a in split_top_level(args))
        except HeaderError as error:
            faults.append((name, str(error)))
    return exports, faults


# ---- the DLL -------------------------------------------------------------

INSN = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*(.*)$")
PREFIXES = {"rep", "repz", "repe", "bnd", "notrack", "ds", "cs", "data16"}
# What compilers put between functions: the walk ends where, past a call that
# never returns, only such bytes lead to the next function.
PADDING = re.compile(r"^(nop[wl]?|xchg %ax,%ax|lea 0x0\(%(\w+)(,%eiz,1)?\),%\2|"
                     r"mov %(\w+),%\4|int3|nopw .*|nopl .*)$")
LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
DIRECT = re.compile(r"^([0-9a-f]+)(?: <.*>)?$")


def run(objdump, *args):
    return subprocess.run([objdump, *args], check=True, capture_output=True, text=True).stdout


def export_table(dump):
    """{name: address} from objdump -p."""
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", dump, re.M).group(1), 16)
    rvas, names = {}, {}
    section = None
    for line in dump.split("\n"):
        if line.startswith("Export Address Table"):
            section = "eat"
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
        elif not line.strip():
            if section == "names":
                break
        elif section == "eat":
            m = re.match(r"\s*\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", line)
            if m:
                rvas[int(m.group(1))] = int(m.group(2), 16)
        elif section == "names":
            m = re.match(r"\s*\[\s*(\d+)\] (\S+)", line)
            if m:
                names[m.group(2)] = base + rvas[int(m.group(1))]
    return names


class Sections:
    """The DLL's section contents, to read jump tables."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        count = struct.unpack_from("<H", self.data, pe + 6)[0]
        optional = struct.unpack_from("<H", self.data, pe + 20)[0]
        self.base = struct.unpack_from("<I", self.data, pe + 24 + 28)[0]
        self.sections = []
        for i in range(count):
            at = pe + 24 + optional + 40 * i
            vsize, rva, rawsize, raw = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append((self.base + rva, min(vsize, rawsize), raw))

    def import_slots(self, symbols):
        """{slot address: imported name} from objdump -t: the import address
        table's slots are named __imp_ plus the import's own name (decorated
        for stdcall: __imp__Sleep@4)."""
        slots = {}
        for m in re.finditer(r"^\[.*\(sec +(\d+)\).* 0x([0-9a-f]+) __imp_(\S+)$", symbols, re.M):
            section = int(m.group(1)) - 1
            if 0 <= section < len(self.sections):
                slots[self.sections[section][0] + int(m.group(2), 16)] = m.group(3)
        return slots

    def word(self, address):
        for start, size, raw in self.sections:
            if start <= address and address + 4 <= start + size:
                return struct.unpack_from("<I", self.data, raw + address - start)[0]
        return None


class Code:
    def __init__(self, disassembly):
        self.insns = {}  # address -> (mnemonic, operands)
        self.symbols = {}  # start address -> name
        for line in disassembly.split("\n"):
            m = INSN.match(line)
            if m:
                mnemonic, operands = m.group(2), m.group(3).strip()
                while mnemonic in PREFIXES and operands:
                    mnemonic, _, operands = operands.partition(" ")
                    operands = operands.strip()
                self.insns[int(m.group(1), 16)] = (mnemonic, operands)
                continue
            m = LABEL.match(line)
            if m:
                self.symbols[int(m.group(1), 16)] = m.group(2)
        self.order = sorted(self.insns)
        self.starts = sorted(self.symbols)
    def next_address(self, address):
        i = bisect.bisect_right(self.order, address)
        return self.order[i] if i < len(self.order) else None

    def only_padding_to_a_function(self, address):
        """Whether nothing but padding lies from address to a function's start."""
        while address is not None and address not in self.symbols:
            mnemonic, operands = self.insns[address]
            if not PADDING.match(f"{mnemonic} {operands}".strip()):
                return False
            address = self.next_address(address)
        return True

    def function(self, address):
        """(start, end, name) of the symbol holding address."""
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0:
            return None
        end = self.starts[i + 1] if i + 1 < len(self.starts) else self.order[-1] + 1
        return self.starts[i], end, self.symbols[self.starts[i]]

    def name(self, address):
        f = self.function(address)
        return f"{address:08x}" if not f else f"{f[2]}+0x{address - f[0]:x}"


def pops_of(name):
    m = re.search(r"@(\d+)$", name)
    return int(m.group(1)) if m else 0


def jump_table(code, sections, address, operands):
    """The targets of jmp *TABLE(,%reg,4): entries up to the bound of the
    compare before it, or, without one, while they lie in this function."""
    m = re.match(r"^\*0x([0-9a-f]+)\(,%(\w+),4\)$", operands)
    if not m:
        return None
    table, reg = int(m.group(1), 16), m.group(2)
    start, end, _ = code.function(address)
    count = None
    i = bisect.bisect_left(code.order, address)
    for back in code.order[max(0, i - 8): i][::-1]:
        mnemonic, ops = code.insns[back]
        c = re.match(rf"^\$0x([0-9a-f]+),%{reg}$", ops)
        if mnemonic == "cmp" and c:
            count = int(c.group(1), 16) + 1
            break
        if ops.endswith(f"%{reg}"):
            break  # the register changed after any compare: no bound
    targets = []
    for n in range(count if count is not None else 4096):
        target = sections.word(table + 4 * n)
        if target is None or (count is None and not start <= target < end):
            break
        targets.append(target)
    return targets


def walk(code, sections, slots, entry):
    """Every ret reachable from entry: [(address, bytes popped)] and faults."""
    rets, faults = [], []
    seen = set()
    todo = [entry]
    while todo:
        address = todo.pop()
        while address is not None and address not in seen:
            seen.add(address)
            insn = code.insns.get(address)
            if insn is None:
                faults.append(f"a jump leads to {address:08x}, not the start of an instruction")
                break
            mnemonic, operands = insn
            if mnemonic in ("ret", "retl", "retn"):
                m = re.match(r"^\$0x([0-9a-f]+)$", operands)
                rets.append((address, int(m.group(1), 16) if m else 0))
                break
            if mnemonic in ("ud2", "int3", "hlt"):
                break
            if mnemonic == "jmp" or mnemonic.startswith("j") or mnemonic.startswith("loop"):
                direct = DIRECT.match(operands)
                if direct:
                    todo.append(int(direct.group(1), 16))
                elif mnemonic == "jmp":
                    slot = re.match(r"^\*0x([0-9a-f]+)$", operands)
                    table = jump_table(code, sections, address, operands)
                    if slot and int(slot.group(1), 16) in slots:
                        rets.append((address, pops_of(slots[int(slot.group(1), 16)])))
                    elif table:
                        todo.extend(table)
                    else:
                        faults.append(f"an indirect jump at {code.name(address)} ({operands}) "
                                      "cannot be followed")
                else:
                    faults.append(f"an indirect branch at {code.name(address)} cannot be followed")
                if mnemonic == "jmp":
                    break
            following = code.next_address(address)
            if mnemonic.startswith("call") and code.only_padding_to_a_function(following):
                break  # a call that does not return, at the end of its function
            address = following
    return rets, faults


# ---- the proof -----------------------------------------------------------

class Dll:
    """What the proof reads of a DLL, read once."""

    def __init__(self, path, objdump):
        self.table = export_table(run(objdump, "-p", path))
        self.code = Code(run(objdump, "-d", "--no-show-raw-insn", "-j", ".text", path))
        self.sections = Sections(path)
        self.slots = self.sections.import_slots(run(objdump, "-t", path))


def prove(header, dll):
    """(exports, rets walked, faults) of the header's exports in dll (a Dll)."""
    exports, faults = header_exports(header)
    faults = [f"{name}: {why}" for name, why in faults]
    table, code = dll.table, dll.code
    ret_count = 0
    for name, argbytes in sorted(exports.items()):
        decorated = [n for n in table if re.fullmatch(rf"_{re.escape(name)}@\d+", n)]
        if name not in table or not decorated:
            faults.append(f"{name}: not exported as {name} and _{name}@{argbytes}")
            continue
        if decorated != [f"_{name}@{argbytes}"]:
            faults.append(f"{name}: exported as {', '.join(decorated)}, but its arguments "
                          f"take {argbytes} bytes")
            continue
        if table[name] != table[decorated[0]]:
            faults.append(f"{name}: {name} at {table[name]:08x}, {decorated[0]} at "
                          f"{table[decorated[0]]:08x}")
            continue
        rets, walk_faults = walk(code, dll.sections, dll.slots, table[name])
        faults += [f"{name}: {why}" for why in walk_faults]
        if not rets and not walk_faults:
            faults.append(f"{name}: no ret reachable from {table[name]:08x}")
        for address, popped in rets:
            if popped != argbytes:
                faults.append(f"{name}: {code.name(address)} pops {popped} bytes, "
                              f"not {argbytes}")
        ret_count += len(rets)
    return len(exports), ret_count, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("header")
    parser.add_argument("dll")
    options = parser.parse_args()
    try:
        count, rets, faults = prove(options.header, Dll(options.dll, options.objdump))
    except HeaderError as error:
        print(f"stdcall proof: {options.header}: {error}", file=sys.stderr)
        return 1
    for fault in faults:
        print(f"stdcall proof: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"-- stdcall proof: {count} exports of {options.header}: every one of {rets} reachable "
          f"rets pops the argument bytes its decorated name states")
    return 0


if __name__ == "__main__":
    sys.exit(main())
