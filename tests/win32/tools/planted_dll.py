"""planted.dll, built once per test run from planted.c and planted.def with the
32-bit MinGW compiler (VELK_MINGW_CC, default i686-w64-mingw32-gcc), stating
Windows 7 in its PE header."""

import atexit
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CC = os.environ.get("VELK_MINGW_CC", "i686-w64-mingw32-gcc")
OBJDUMP = re.sub(r"gcc(-\w+)?$", "objdump", CC)
_built = []


def path():
    if not _built:
        folder = tempfile.TemporaryDirectory()
        atexit.register(folder.cleanup)
        dll = os.path.join(folder.name, "planted.dll")
        subprocess.run([CC, "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-o", dll,
                        os.path.join(HERE, "planted.c"), os.path.join(HERE, "planted.def"),
                        "-Wl,--enable-stdcall-fixup",
                        "-Wl,--major-os-version,6,--minor-os-version,1",
                        "-Wl,--major-subsystem-version,6,--minor-subsystem-version,1"],
                       check=True)
        _built.extend([folder, dll])
    return _built[1]


def header():
    with open(os.path.join(HERE, "planted.h"), encoding="utf-8") as f:
        return f.read()
