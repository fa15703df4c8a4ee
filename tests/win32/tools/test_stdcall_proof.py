#!/usr/bin/env python3
"""The stdcall proof (scripts/stdcall_proof.py) against planted.dll: it passes
the sound exports and names exactly the planted faults, under the header as
written and under headers changed the way a careless edit would change them.

usage: python3 -m unittest discover -s tests/win32/tools
"""

import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import planted_dll  # noqa: E402
import stdcall_proof  # noqa: E402
PLANTED = ["WrongRet", "BadDecoration", "Split", "Cdecl", "DeepWrong", "ViaCall", "WrongThunk",
           "TailFree", "Indirect", "Missing", "NoCall"]


def without(text, names):
    """The header without the declarations of names."""
    return "\n".join(line for line in text.split("\n")
                     if not re.search(r"\b(%s)\(" % "|".join(names), line))


class StdcallProof(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.read = stdcall_proof.Dll(planted_dll.path(), planted_dll.OBJDUMP)
        cls.header = planted_dll.header()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def prove(self, header):
        """The proof's result and the exports its faults name."""
        path = os.path.join(self.dir.name, "planted_case.h")
        with open(path, "w", encoding="utf-8") as f:
            f.write(header)
        _, _, faults = stdcall_proof.prove(path, self.read)
        faulty = {fault.split(":")[0] for fault in faults}
        return (1 if faults else 0), faulty, "\n".join(faults)

    def test_cases(self):
        sound_only = without(self.header, PLANTED)
        cases = [
            ("every planted fault, nothing else", self.header, set(PLANTED)),
            ("the sound exports alone", sound_only, set()),
            # A 64-bit argument counted as 32 bits: the decoration says 12.
            ("an argument's size misread", sound_only.replace("Stamp stamp", "int32_t stamp"),
             {"Wide"}),
            # An argument the header gained that the DLL never had.
            ("an argument too many", sound_only.replace("Table(int32_t which)",
                                                       "Table(int32_t which, int32_t more)"),
             {"Table"}),
            # The thunk into the method: the header's argument bytes no longer
            # match the decoration.
            ("a thunk's arguments changed", sound_only.replace("Thunk(int32_t a)",
                                                              "Thunk(int32_t a, int32_t b)"),
             {"Thunk"}),
            ("a struct passed by value", sound_only.replace(
                "NoArgs(void)", "NoArgs(struct Pair pair)"), {"NoArgs"}),
            ("a declaration's calling convention lost",
             sound_only.replace("VELK_CALL Sound(", "Sound("), {"Sound"}),
        ]
        for name, header, expected in cases:
            with self.subTest(name):
                status, faulty, stderr = self.prove(header)
                self.assertEqual(faulty, expected, stderr)
                self.assertEqual(status, 1 if expected else 0, stderr)

    def test_windows_blocks_are_left_out(self):
        # LinuxOnly, which planted.dll lacks, sits under #ifndef _WIN32; outside
        # it, it is missing.
        status, faulty, _ = self.prove(without(self.header, PLANTED))
        self.assertEqual((status, faulty), (0, set()))
        opened = without(self.header, PLANTED).replace("#ifndef _WIN32", "#if 1")
        status, faulty, _ = self.prove(opened)
        self.assertEqual((status, faulty), (1, {"LinuxOnly"}))


if __name__ == "__main__":
    unittest.main()
