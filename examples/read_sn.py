#!/usr/bin/env python3
"""read_sn.py: reads the serial number of the card on a terminal's reader,
through the Velk100 library over ctypes.

    usage: read_sn.py PORT [ADDRESS]        e.g. read_sn.py /dev/ttyUSB0 1

The library is found as libVelk100.so.1 by the system's search, or named by
the environment variable VELK100_LIBRARY. As in serial_sn.c, the session's
reply assembly takes each reply from the line, so the script needs no window
and no frame handling. Exit status: the result code.
"""
import ctypes
import os
import sys

VELK_NO_REPLY = 3
VELK_OPTION_REPLY_ASSEMBLY = 1

library = os.environ.get("VELK100_LIBRARY", "libVelk100.so.1")
try:
    lib = ctypes.CDLL(library)
except OSError as error:
    sys.exit("read_sn.py: cannot load the Velk100 library %s (%s); "
             "set VELK100_LIBRARY to its path" % (library, error))
lib.VelkLastErrorText.restype = ctypes.c_char_p
lib.OpenVelk.argtypes = [ctypes.c_size_t, ctypes.c_int32]
lib.VelkSetSessionOption.argtypes = [ctypes.c_int, ctypes.c_int]
lib.StartComm.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.ReadCardSN.argtypes = [ctypes.c_int32, ctypes.c_char_p]


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: read_sn.py PORT [ADDRESS]", file=sys.stderr)
        return 2
    address = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    if not lib.OpenVelk(0, 0):  # no host window; 0: serial mode
        return 1
    lib.VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1)
    if not lib.StartComm(sys.argv[1].encode(), b"115200,n,8,0"):
        print("cannot open %s: %s" % (sys.argv[1], lib.VelkLastErrorText().decode()),
              file=sys.stderr)
        lib.CloseVelk()
        return 1
    sn = ctypes.create_string_buffer(6)
    result = lib.ReadCardSN(address, sn)
    if result == 0:
        print(sn.raw.hex().upper())
    elif result == VELK_NO_REPLY:
        print("ReadCardSN: %s" % lib.VelkLastErrorText().decode(), file=sys.stderr)
    else:
        print("ReadCardSN: result %d" % result, file=sys.stderr)
    lib.StopComm()
    lib.CloseVelk()
    return result


if __name__ == "__main__":
    sys.exit(main())
