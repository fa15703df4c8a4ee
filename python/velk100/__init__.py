"""velk100: card terminals over a serial line or TCP, from Python.

The Velk100 library through ctypes: sessions of their own (one per terminal line
or connection, any number per process), the frame helpers, the DES ciphers and
the machine's serial ports. Its declarations are made from the library's header
when the package is built (velk100._api).

    import velk100
    with velk100.Session.serial("/dev/ttyUSB0") as s:
        print(s.read_card_sn(1).hex())

A result other than success raises VelkError, which carries the result code and
the library's reason. The library is loaded as libVelk100.so.1 by the system's
search, or from the path in the environment variable VELK100_LIBRARY.
"""
import ctypes
import os
import threading
from typing import Callable, List, Optional, Tuple

from . import _api
from ._api import (RESULT_TEXT, VELK_PORT_LIST_BYTES, Message, Option, Result, ServerCount,
                   SessionMode)
from ._need import _need

__all__ = ["Session", "VelkError", "Result", "Option", "ServerCount", "SessionMode", "Message",
           "FrameHandler", "list_ports", "version", "get_data", "get_real_time_record",
           "pack_response", "encrypt", "decrypt", "y_encrypt", "y_decrypt", "library",
           "RECORD_SIZE", "VELK_PORT_LIST_BYTES"]

RECORD_SIZE = 28  # bytes of one stored record, as a terminal keeps it
MAX_RECORDS = 20  # records one RecvRecord fetches at most
# The codes after which the library's VelkLastErrorText tells why; after any
# other the header's meaning of the code is the reason.
_REASONED = {Result.NOT_WRITTEN, Result.NO_REPLY, Result.OTHER_REPLY, Result.OUT_OF_RANGE,
             Result.NOT_OPEN}


class VelkError(Exception):
    """A call the library refused or that failed: code is the library's result
    (a Result where it is one), reason why, function the export that gave it."""

    def __init__(self, function: str, code: int, reason: str):
        self.function = function
        try:
            self.code: int = Result(code)
        except ValueError:
            self.code = code
        self.reason = reason
        super().__init__("%s: %d (%s)" % (function, code, reason) if reason else "%s: %d" % (function, code))


def _load() -> ctypes.CDLL:
    name = os.environ.get("VELK100_LIBRARY", "libVelk100.so.1")
    try:
        lib = ctypes.CDLL(name)
    except OSError as error:
        raise ImportError("velk100: cannot load the Velk100 library %s (%s); set VELK100_LIBRARY "
                          "to its path" % (name, error)) from error
    _api.declare(lib)
    return lib


library = _load()


def _last_error() -> str:
    text = library.VelkLastErrorText()
    return text.decode("utf-8", "replace") if text else ""


def _reason(code: int) -> str:
    meaning = RESULT_TEXT.get(code, "")
    said = _last_error() if code in _REASONED else ""
    if said and meaning:
        return "%s: %s" % (meaning, said)
    return said or meaning


def _failed(function: str, code: int = 0) -> VelkError:
    """An export that gives 0 or -1 for failure: the library's reason alone."""
    return VelkError(function, code, _last_error() or "failed")


# A frame that is no command's reply: the session that read it and the frame's bytes.
FrameHandler = Callable[["Session", bytes], None]


class Session(_api.SessionCommands):
    """A session of its own: one serial line or TCP connection, owned by the thread
    that opened it. Use it as a context manager, or call close().

    on_frame, when given, receives every frame that is no command's reply (a
    terminal's real-time record, a late reply), during a command or poll() of
    this session, on its thread; an exception it raises is raised again by the
    command or poll() once the library returns."""

    def __init__(self, mode: SessionMode = SessionMode.SERIAL,
                 on_frame: Optional[FrameHandler] = None):
        self._lib = library
        self._on_frame = on_frame
        self._handler_error: Optional[BaseException] = None
        # The callback object lives as long as the session: the library holds its address.
        self._callback = _api.VelkFrameHandler(self._deliver) if on_frame else _api.VelkFrameHandler()
        handle = library.VelkSessionOpen(int(mode), self._callback, None)
        if not handle:
            raise MemoryError("VelkSessionOpen: out of memory")
        self._handle: Optional[int] = handle
        self.mode = SessionMode(1 if mode else 0)

    @classmethod
    def serial(cls, port: str, settings: str = "115200,n,8,0", wait_ms: int = 0,
               on_frame: Optional[FrameHandler] = None) -> "Session":
        """A serial session with its port open (wait_ms: the reply wait, 0 the default)."""
        s = cls(SessionMode.SERIAL, on_frame)
        try:
            if wait_ms:
                s.set_wait_time(wait_ms)
            s.start_comm(port, settings)
        except BaseException:
            s.close()
            raise
        return s

    @classmethod
    def tcp(cls, ip: str, port: int, wait_ms: int = 0,
            on_frame: Optional[FrameHandler] = None) -> "Session":
        """A TCP session connected to the terminal at ip:port."""
        s = cls(SessionMode.TCP, on_frame)
        try:
            if wait_ms:
                s.set_wait_time(wait_ms)
            s.connect_tcp_terminal(ip, port)
        except BaseException:
            s.close()
            raise
        return s

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        # Only a session its opener forgot; the library refuses a close from
        # another thread while the opener runs, and then the session stays.
        if getattr(self, "_handle", None):
            self.close()

    @property
    def is_open(self) -> bool:
        return self._handle is not None

    def close(self) -> None:
        """Close the session, its port or connection (again: nothing happens)."""
        if self._handle is not None:
            library.VelkSessionClose(self._handle)
            self._handle = None

    def _deliver(self, session, frame, size, context) -> None:
        if self._handler_error is not None:
            return
        try:
            self._on_frame(self, ctypes.string_at(frame, size))
        except BaseException as error:  # raised again once the library returns
            self._handler_error = error

    def _raise_handler_error(self) -> None:
        if self._handler_error is not None:
            error, self._handler_error = self._handler_error, None
            raise error

    def _check(self, name: str, result: int) -> None:
        if self._handler_error is not None:
            self._raise_handler_error()
        if result != 0:
            raise VelkError(name, result, _reason(result))

    def _h(self) -> int:
        if self._handle is None:
            raise VelkError("Session", Result.NOT_OPEN, "the session is closed")
        return self._handle

    def set_wait_time(self, ms: int) -> int:
        """The reply wait in milliseconds, 1-10000 (0: the default 5000)."""
        return library.VelkSessionSetWaitTime(self._h(), ms)

    def start_comm(self, port: str, settings: str = "115200,n,8,0") -> None:
        """Open the serial port ("COMn" or a device path) of a serial session."""
        if not library.VelkSessionStartComm(self._h(), port.encode(), settings.encode()):
            raise _failed("VelkSessionStartComm")

    def stop_comm(self) -> bool:
        """Close the serial port; False when none was open."""
        return bool(library.VelkSessionStopComm(self._h()))

    def write_comm_data(self, data: bytes) -> None:
        """Write 1-5000 bytes on the serial line as they are."""
        if not library.VelkSessionWriteCommData(self._h(), bytes(data), len(data)):
            raise _failed("VelkSessionWriteCommData")

    def connect_tcp_terminal(self, ip: str, port: int) -> None:
        """Connect a TCP session to the terminal at ip (dotted IPv4) and port."""
        if not library.VelkSessionConnectTcpTerminal(self._h(), ip.encode(), port):
            raise _failed("VelkSessionConnectTcpTerminal")

    def disconnect_tcp_terminal(self) -> None:
        library.VelkSessionDisConnectTcpTerminal(self._h())

    def send_data_to_tcp_terminal(self, data: bytes) -> bytes:
        """Send bytes as they are over TCP and return the reply that came."""
        if not library.VelkSessionSendDataToTcpTerminal(self._h(), bytes(data), len(data)):
            self._raise_handler_error()
            raise _failed("VelkSessionSendDataToTcpTerminal")
        return self.last_reply()

    def fd(self) -> int:
        """The descriptor to poll for reading (take it anew after each command)."""
        fd = library.VelkSessionFd(self._h())
        if fd < 0:
            raise _failed("VelkSessionFd", fd)
        return fd

    def poll(self, timeout_ms: int = 0) -> int:
        """Hand what came between commands to on_frame; the number of frames."""
        n = library.VelkSessionPoll(self._h(), timeout_ms)
        self._raise_handler_error()
        if n < 0:
            raise _failed("VelkSessionPoll", n)
        return n

    def last_reply(self) -> bytes:
        """The reply the last command took, as it came (b"" when none)."""
        buffer = ctypes.create_string_buffer(3000)
        n = library.VelkSessionLastReply(self._h(), buffer, len(buffer))
        if n < 0:
            raise _failed("VelkSessionLastReply", n)
        return buffer.raw[:n]

    def recv_record(self, addr: int, count: int = MAX_RECORDS) -> List[bytes]:
        """Fetch up to count (at most 20) stored records, 28 bytes each; [] when the
        terminal holds none. Store them, then delete_record(addr, len(records))."""
        n = ctypes.c_int32(count)
        buffer = ctypes.create_string_buffer(MAX_RECORDS * RECORD_SIZE + 256)
        result = library.VelkSessionRecvRecord(self._h(), addr, ctypes.byref(n), buffer, len(buffer))
        if result == Result.RECORD_OUTCOME:
            self._check("VelkSessionRecvRecord", 0)
            return []
        self._check("VelkSessionRecvRecord", result)
        raw = buffer.raw
        return [raw[i * RECORD_SIZE:(i + 1) * RECORD_SIZE] for i in range(n.value)]

    def re_recv_record(self, addr: int, value: int, size: int = 3000) -> bytes:
        """Fetch records again: the reply's data (b"" when the terminal sent none)."""
        buffer = ctypes.create_string_buffer(size)
        result = library.VelkSessionRe_RecvRecord(self._h(), addr, value, buffer, size)
        if result == 0:
            self._check("VelkSessionRe_RecvRecord", 0)
            return b""
        self._check("VelkSessionRe_RecvRecord", 0 if result == Result.RECORD_OUTCOME else result)
        # No count comes back: the reply frame's data bytes are what was copied.
        return buffer.raw[:max(len(self.last_reply()) - 9, 0)]

    def fetch_records(self, addr: int) -> List[bytes]:
        """Every record the terminal holds, each batch deleted once fetched."""
        records: List[bytes] = []
        while True:
            batch = self.recv_record(addr)
            if not batch:
                return records
            records.extend(batch)
            self.delete_record(addr, len(batch))


def list_ports() -> List[str]:
    """This machine's serial ports, as device paths."""
    size = VELK_PORT_LIST_BYTES
    while True:
        buffer = ctypes.create_string_buffer(size)
        needed = library.VelkListComPorts(buffer, size)
        if needed < size:
            text = buffer.value.decode("utf-8", "replace")
            return [p for p in text.split(",") if p]
        size = needed + 1


def version() -> str:
    """The library's version string, for example "Velk100.1.0.0"."""
    buffer = ctypes.create_string_buffer(32)
    library.GetDllVersion(buffer)
    return buffer.value.decode()


# The frame helpers and the ciphers work on the library's default session, which
# the package opens for them on first use (nothing else of the package uses it).
# They are served on the thread that first used them.
_default_lock = threading.Lock()
_default_open = False


def _default_session() -> None:
    global _default_open
    if _default_open:
        return
    with _default_lock:
        if not _default_open:
            if not library.OpenVelk(0, 0):
                raise _failed("OpenVelk")
            _default_open = True


def _helper(name: str, result: int) -> None:
    if result != 0:
        raise VelkError(name, result, _reason(result))


def get_data(frame: bytes, want: Optional[int] = None) -> bytes:
    """Check a frame and return its data bytes (want of them; all by default)."""
    _default_session()
    frame = bytes(frame)
    if want is None:
        want = max(0, int.from_bytes(frame[4:6], "little") - 3) if len(frame) >= 6 else 0
    dest = ctypes.create_string_buffer(max(want, 1))
    _helper("GetData", library.GetData(frame, len(frame), dest, want))
    return dest.raw[:want]


def get_real_time_record(frame: bytes) -> List[bytes]:
    """Check a record message and return its whole 28-byte records."""
    _default_session()
    frame = bytes(frame)
    dest = ctypes.create_string_buffer(max(len(frame) - 9, 1))
    records = ctypes.c_int32(0)
    _helper("GetRealTimeRecord", library.GetRealTimeRecord(frame, len(frame), dest, ctypes.byref(records)))
    return [dest.raw[i * RECORD_SIZE:(i + 1) * RECORD_SIZE] for i in range(records.value)]


def pack_response(frame: bytes, payload: bytes) -> bytes:
    """The reply frame to a received frame: its address and command, the payload."""
    _default_session()
    buffer = ctypes.create_string_buffer(bytes(frame), max(len(frame), len(payload) + 10))
    size = ctypes.c_int32(len(buffer))
    _helper("PackResponseByte", library.PackResponseByte(buffer, ctypes.byref(size), bytes(payload), len(payload)))
    return buffer.raw[:size.value]


def _cipher(name: str, key8: bytes, data: bytes, room: int, *extra) -> Tuple[ctypes.Array, int]:
    _default_session()
    _need("key8", key8, 8)
    buffer = ctypes.create_string_buffer(bytes(data), room)
    if not getattr(library, name)(bytes(key8), buffer, *extra):
        raise _failed(name)
    return buffer, room


def encrypt(key8: bytes, data: bytes) -> bytes:
    """DES-ECB encipher data, a whole number of 8-byte blocks."""
    if not data or len(data) % 8:
        raise ValueError("encrypt: whole 8-byte blocks expected, %d bytes given" % len(data))
    buffer, room = _cipher("Encrypt", key8, data, len(data), len(data) // 8)
    return buffer.raw[:room]


def decrypt(key8: bytes, data: bytes) -> bytes:
    """DES-ECB decipher data, a whole number of 8-byte blocks."""
    if not data or len(data) % 8:
        raise ValueError("decrypt: whole 8-byte blocks expected, %d bytes given" % len(data))
    buffer, room = _cipher("Decrypt", key8, data, len(data), len(data) // 8)
    return buffer.raw[:room]


def y_encrypt(key8: bytes, data: bytes) -> bytes:
    """Pad data to the next multiple of 8 above its length and encipher it."""
    if not data:
        raise ValueError("y_encrypt: at least one byte expected")
    room = (len(data) // 8 + 1) * 8
    buffer, _ = _cipher("yEncrypt", key8, data, room, len(data))
    return buffer.raw[:room]


def y_decrypt(key8: bytes, data: bytes) -> bytes:
    """Decipher y_encrypt's output and strip its padding (VelkError when unsound)."""
    if not data or len(data) % 8:
        raise ValueError("y_decrypt: whole 8-byte blocks expected, %d bytes given" % len(data))
    length = ctypes.c_int32(0)
    buffer, _ = _cipher("yDecrypt", key8, data, len(data), len(data) // 8, ctypes.byref(length))
    return buffer.raw[:length.value]
