#!/usr/bin/env python3
"""Checks that a DLL is for the oldest Windows its list names.

usage: windows_imports.py [--objdump OBJDUMP] LIST DLL...

LIST (velk100/os/win32/system_imports.txt) names the oldest Windows version
("minimum 6.1") and every function a DLL may import, one a line: the system
DLL, the function, and the oldest Windows version that has it. Each DLL passes
when
  - its PE header states the minimum as its operating system version and its
    subsystem version (older systems do not load it);
  - it imports only listed functions of listed DLLs (names compared without
    regard to case for the DLLs), none by ordinal;
and the list passes when none of its functions is newer than the minimum.
Prints one line per fault and exits 1 when there is any.
"""

import argparse
import re
import subprocess
import sys


def version(text):
    major, minor = text.split(".")
    return int(major), int(minor)


def read_list(path):
    minimum, allowed, faults = None, {}, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#")[0].split()
            if not line:
                continue
            if line[0] == "minimum" and len(line) >= 2:
                minimum = version(line[1])
            elif len(line) == 3 and re.fullmatch(r"\d+\.\d+", line[2]):
                allowed[(line[0].upper(), line[1])] = version(line[2])
            else:
                faults.append(f"{path}:{number}: not 'DLL Function VERSION' or 'minimum VERSION'")
    if minimum is None:
        faults.append(f"{path}: names no minimum")
        return None, allowed, faults
    for (dll, function), since in sorted(allowed.items()):
        if since > minimum:
            faults.append(f"{path}: {dll} {function} needs Windows {since[0]}.{since[1]}, newer "
                          f"than the minimum {minimum[0]}.{minimum[1]}")
    return minimum, allowed, faults


def imports_of(dump):
    """[(DLL, function, or None for an ordinal)] from objdump -p."""
    found, dll = [], None
    for line in dump.split("\n"):
        m = re.match(r"^\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).upper()
            continue
        if line.startswith("The Export Tables") or line.startswith("There is an export table"):
            dll = None
        if dll is None:
            continue
        m = re.match(r"^\s*[0-9a-f]+\s+(\d+)\s+(\S+)\s*$", line)
        if m:
            found.append((dll, None if m.group(2) == "<none>" else m.group(2)))
    return found


def check(dll, dump, minimum, allowed):
    faults = []
    header = {}
    for key in ("MajorOSystemVersion", "MinorOSystemVersion", "MajorSubsystemVersion",
                "MinorSubsystemVersion"):
        m = re.search(rf"^{key}\s+(\d+)", dump, re.M)
        header[key] = int(m.group(1)) if m else None
    for what in ("OSystem", "Subsystem"):
        stated = (header[f"Major{what}Version"], header[f"Minor{what}Version"])
        if stated != minimum:
            faults.append(f"{dll}: its PE header's {what} version is {stated[0]}.{stated[1]}, "
                          f"not {minimum[0]}.{minimum[1]}")
    for library, function in imports_of(dump):
        if function is None:
            faults.append(f"{dll}: imports from {library} by ordinal")
        elif (library, function) not in allowed:
            faults.append(f"{dll}: imports {library} {function}, which the list does not name")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("list")
    parser.add_argument("dlls", nargs="+")
    options = parser.parse_args()
    minimum, allowed, faults = read_list(options.list)
    if minimum is not None:
        for dll in options.dlls:
            dump = subprocess.run([options.objdump, "-p", dll], check=True, capture_output=True,
                                  text=True).stdout
            faults += check(dll, dump, minimum, allowed)
    for fault in faults:
        print(f"windows imports: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"-- {', '.join(options.dlls)}: for Windows {minimum[0]}.{minimum[1]} in the PE header; "
          f"imports only functions {options.list} names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
