#!/usr/bin/env python3
"""The minimum-Windows check (scripts/windows_imports.py) against planted.dll
(which states Windows 7) and against its PE header changed to another version:
it passes a DLL that states the list's minimum and imports only what the list
names, and names each fault of the DLL or of the list.

usage: python3 -m unittest discover -s tests/win32/tools
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import planted_dll  # noqa: E402
import windows_imports  # noqa: E402


class WindowsImports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        dump = subprocess.run([planted_dll.OBJDUMP, "-p", planted_dll.path()], check=True,
                              capture_output=True, text=True).stdout
        # The same DLL as the linker writes it when told no version: 4.0.
        unstated = re.sub(r"^((?:Major|Minor)(?:OSystem|Subsystem)Version\s+)\d+",
                          lambda m: m.group(1) + ("4" if "Major" in m.group(1) else "0"), dump,
                          flags=re.M)
        cls.dumps = {"windows7": dump, "unstated": unstated}
        imports = windows_imports.imports_of(cls.dumps["windows7"])
        cls.listed = ["minimum 6.1"] + [f"{dll.lower()} {function} 5.0"
                                        for dll, function in imports]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def faults(self, lines, dll):
        path = os.path.join(self.dir.name, "imports.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("# a comment\n" + "\n".join(lines) + "\n")
        minimum, allowed, faults = windows_imports.read_list(path)
        if minimum is not None:
            faults += windows_imports.check(dll, self.dumps[dll], minimum, allowed)
        return [re.sub(r"^\S*imports\.txt", "list", fault) for fault in faults]

    def test_cases(self):
        listed = self.listed
        self.assertIn("kernel32.dll Sleep 5.0", listed)
        cases = [
            ("all listed, Windows 7 stated", listed, "windows7", []),
            ("no version in the PE header", listed, "unstated",
             ["unstated: its PE header's OSystem version is 4.0, not 6.1",
              "unstated: its PE header's Subsystem version is 4.0, not 6.1"]),
            ("an import the list does not name",
             [x for x in listed if x != "kernel32.dll Sleep 5.0"], "windows7", ["windows7: imports KERNEL32.DLL Sleep, which the list does not name"]),
            ("a listed function newer than the minimum",
             [x.replace("Sleep 5.0", "Sleep 6.2") for x in listed], "windows7",
             ["list: KERNEL32.DLL Sleep needs Windows 6.2, newer than the minimum 6.1"]),
            ("a higher minimum than the DLL states",
             [x.replace("minimum 6.1", "minimum 6.2") for x in listed], "windows7",
             ["windows7: its PE header's OSystem version is 6.1, not 6.2",
              "windows7: its PE header's Subsystem version is 6.1, not 6.2"]),
            ("no minimum", listed[1:], "windows7", ["list: names no minimum"]),
            ("a line that is no entry", listed + ["kernel32.dll Sleep"], "windows7",
             [f"list:{len(listed) + 2}: not 'DLL Function VERSION' or 'minimum VERSION'"]),
        ]
        for name, lines, dll, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.faults(lines, dll), expected)


if __name__ == "__main__":
    unittest.main()
