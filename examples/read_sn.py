#!/usr/bin/env python3
"""read_sn.py: reads the serial number of the card on a terminal's reader,
through the Velk100 library over ctypes.

    usage: read_sn.py PORT [ADDRESS]        e.g. read_sn.py /dev/ttyUSB0 1

The library is found as libVelk100.so.1 by the system's search, or named by
the environment variable VELK100_LIBRARY. As in serial_sn.c, the host window
cuts the received bytes into frames and posts each reply back to the session
window, which ends the command's wait. Exit status: the result code.
"""
import ctypes
import os
import sys

WM_SESSION_FRAME = 1131
WM_HOST_DATA = 1132

library = os.environ.get("VELK100_LIBRARY", "libVelk100.so.1")
try:
    lib = ctypes.CDLL(library)
except OSError as error:
    sys.exit("read_sn.py: cannot load the Velk100 library %s (%s); "
             "set VELK100_LIBRARY to its path" % (library, error))
WNDPROC = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_size_t, ctypes.c_uint32,
                           ctypes.c_size_t, ctypes.c_ssize_t, ctypes.c_void_p)
lib.VelkCreateWindow.restype = ctypes.c_size_t
lib.VelkCreateWindow.argtypes = [WNDPROC, ctypes.c_void_p]
lib.VelkDestroyWindow.argtypes = [ctypes.c_size_t]
lib.VelkFindChildWindow.restype = ctypes.c_size_t
lib.VelkFindChildWindow.argtypes = [ctypes.c_size_t, ctypes.c_char_p]
lib.VelkPostMessage.argtypes = [ctypes.c_size_t, ctypes.c_uint32, ctypes.c_size_t,
                                ctypes.c_ssize_t]
lib.VelkLocalAlloc.restype = ctypes.c_void_p
lib.VelkLocalAlloc.argtypes = [ctypes.c_size_t]
lib.VelkLocalFree.argtypes = [ctypes.c_void_p]
lib.VelkLastErrorText.restype = ctypes.c_char_p
lib.OpenVelk.argtypes = [ctypes.c_size_t, ctypes.c_int32]
lib.StartComm.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.SetReadIntervalTime.argtypes = [ctypes.c_uint32]
lib.ReadCardSN.argtypes = [ctypes.c_int32, ctypes.c_char_p]

pending = bytearray()
host = 0


def post_frames():
    """Posts every whole frame in pending to the session window."""
    global pending
    while True:
        start = pending.find(b"\xa5\xa5")
        if start < 0:
            pending = pending[-1:] if pending[-1:] == b"\xa5" else bytearray()
            return
        del pending[:start]
        if len(pending) < 6:
            return
        size = int.from_bytes(pending[4:6], "little") + 6
        if size < 9 or size > 3000:
            del pending[:1]
            continue
        if len(pending) < size:
            return
        frame, pending = bytes(pending[:size]), pending[size:]
        if frame[6] == 0x03:  # a record the terminal sends on its own, not a reply
            continue
        block = lib.VelkLocalAlloc(size + 1)
        ctypes.memmove(block, frame, size)
        session = lib.VelkFindChildWindow(host, b"ToolbarWindow32")
        if not lib.VelkPostMessage(session, WM_SESSION_FRAME, size, block):
            lib.VelkLocalFree(block)


@WNDPROC
def on_message(wnd, msg, wparam, lparam, context):
    if msg == WM_HOST_DATA:
        pending.extend(ctypes.string_at(lparam, wparam))
        lib.VelkLocalFree(lparam)  # every WM_HOST_DATA block is the host's to free
        post_frames()
    return 0


def main():
    global host
    if len(sys.argv) not in (2, 3):
        print("usage: read_sn.py PORT [ADDRESS]", file=sys.stderr)
        return 2
    address = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    host = lib.VelkCreateWindow(on_message, None)
    if not lib.OpenVelk(host, 0):
        return 1
    lib.SetReadIntervalTime(10)
    if not lib.StartComm(sys.argv[1].encode(), b"115200,n,8,0"):
        print("cannot open %s: %s" % (sys.argv[1], lib.VelkLastErrorText().decode()),
              file=sys.stderr)
        lib.CloseVelk()
        return 1
    sn = ctypes.create_string_buffer(6)
    result = lib.ReadCardSN(address, sn)  # pumps this thread's messages while it waits
    if result == 0:
        print(sn.raw.hex().upper())
    else:
        print("ReadCardSN: result %d" % result, file=sys.stderr)
    lib.StopComm()
    lib.CloseVelk()
    lib.VelkPumpMessages()
    lib.VelkDestroyWindow(host)
    return result


if __name__ == "__main__":
    sys.exit(main())
