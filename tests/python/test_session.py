"""The velk100 package's handle sessions against termsim: commands over both
transports, the errors they raise with the library's reasons, the frame
handler, records, and the thread rule."""
import gc
import threading

import pytest

import velk100
from conftest import CARD_SN
from velk100 import Result, Session, SessionMode, VelkError


def open_serial(sim, **kw):
    return Session.serial(sim.device, wait_ms=kw.pop("wait_ms", 1000), **kw)


def open_tcp(sim, **kw):
    return Session.tcp("127.0.0.1", sim.ports[1], wait_ms=kw.pop("wait_ms", 1000), **kw)


TRANSPORTS = [pytest.param(open_serial, id="serial"), pytest.param(open_tcp, id="tcp")]


@pytest.mark.parametrize("open_session", TRANSPORTS)
def test_terminal_commands_on_both_transports(termsim, open_session):
    with open_session(termsim) as s:
        assert len(s.get_terminal_sn(1)) == 64
        assert s.get_black_or_white_count(1) == 0
        entries = (0x01020304).to_bytes(4, "little") + b"\x01"  # card 01020304, black
        s.down_load_ic_black_or_white(1, (1).to_bytes(4, "little") + bytes(4) + entries)
        assert s.get_black_or_white_count(1) == 1
        assert s.card_is_black_or_white(1, 0x01020304) == 1  # a one-byte answer as an int
        s.set_record_mode(1, 1)  # a 16-bit value by reference
        assert s.last_reply()[:2] == b"\xa5\xa5"
    assert not s.is_open


def test_card_commands_on_the_serial_line(termsim):
    key = b"\xff" * 6
    with open_serial(termsim) as s:
        assert s.read_card_sn(1) == CARD_SN
        s.write_block_data(1, 4, 0, key, bytes(range(16)))
        assert s.read_block_data(1, 4, 0, key) == bytes(range(16))
        assert s.read_sector_data(1, 1, 0, key)[:16] == bytes(range(16))


def test_session_closes_when_the_block_raises(termsim):
    with pytest.raises(RuntimeError):
        with open_serial(termsim) as s:
            raise RuntimeError("host failure")
    assert not s.is_open
    # The port was let go: another session opens it at once.
    with open_serial(termsim) as again:
        assert again.read_card_sn(1) == CARD_SN


@pytest.mark.parametrize("call,code,reason", [
    # a terminal that is not on the line: the library says which and how long it waited
    (lambda s: s.read_card_sn(7), Result.NO_REPLY, "no reply from terminal 7 within 200 ms"),
    # termsim with no card on the reader: the header's meaning of the code
    (lambda s: s.read_card_sn(1), Result.BAD_LENGTH, "length wrong"),
], ids=["no-reply", "no-card"])
@pytest.mark.termsim_args("--no-card")
def test_failed_commands_raise_code_and_reason(termsim, call, code, reason):
    with open_serial(termsim, wait_ms=200) as s:
        with pytest.raises(VelkError) as caught:
            call(s)
    assert caught.value.code == code
    assert reason in caught.value.reason
    assert caught.value.function == "VelkSessionReadCardSN"
    assert str(int(code)) in str(caught.value)


def test_transport_failures_carry_the_library_reason(tmp_path):
    missing = str(tmp_path / "ttyNOPE")
    with pytest.raises(VelkError) as caught:
        Session.serial(missing)
    assert caught.value.function == "VelkSessionStartComm" and missing in caught.value.reason
    # A loopback port nobody listens on: bound, then closed.
    import socket
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
    with pytest.raises(VelkError) as caught:
        Session.tcp("127.0.0.1", port, wait_ms=500)
    assert "refused" in caught.value.reason


@pytest.mark.parametrize("call,error", [
    (lambda s: s.read_block_data(1, 4, 0, b"\xff" * 5), ValueError),   # a key one byte short
    (lambda s: s.write_card(1, 0x4D3C2B1A, bytes(115)), ValueError),   # a record one byte short
    (lambda s: s.set_terminal_key(1, "12345678", bytes(8)), TypeError),
    (lambda s: s.down_load_ic_black_or_white(1, (3).to_bytes(4, "little") + bytes(4 + 2 * 5)), ValueError),
], ids=["short-key", "short-record", "text-for-bytes", "block-shorter-than-its-count"])
def test_short_buffers_are_refused_before_the_call(termsim, call, error):
    with open_serial(termsim) as s:
        with pytest.raises(error):
            call(s)
        assert s.last_reply() == b""  # nothing was sent


def test_a_closed_session_raises_not_open(termsim):
    s = open_serial(termsim)
    s.close()
    s.close()  # twice: nothing happens
    with pytest.raises(VelkError) as caught:
        s.read_card_sn(1)
    assert caught.value.code == Result.NOT_OPEN


def test_another_thread_is_refused_with_the_reason(termsim):
    with open_serial(termsim) as s:
        caught = []

        def other():
            try:
                s.read_card_sn(1)
            except VelkError as error:
                caught.append(error)
        t = threading.Thread(target=other)
        t.start()
        t.join()
        assert caught and caught[0].code == Result.NOT_WRITTEN
        assert "thread" in caught[0].reason
        assert s.read_card_sn(1) == CARD_SN  # the owner's session is untouched


@pytest.mark.termsim_args("--unsolicited")
@pytest.mark.parametrize("open_session", TRANSPORTS)
def test_frame_handler_gets_unasked_frames_as_bytes(termsim, open_session):
    frames = []
    # A lambda nobody else holds: the session keeps its callback alive.
    s = open_session(termsim, on_frame=lambda session, frame: frames.append((session, frame)))
    gc.collect()
    with s:
        assert s.get_black_or_white_count(1) == 0
    assert frames, "the real-time record frame termsim sends before the reply did not reach the handler"
    session, frame = frames[0]
    assert session is s
    assert isinstance(frame, bytes) and frame[:2] == b"\xa5\xa5" and frame[6] == 0x03


@pytest.mark.termsim_args("--unsolicited")
def test_an_exception_in_the_frame_handler_is_raised_by_the_command(termsim):
    calls = []

    def handler(session, frame):
        calls.append(frame)
        if len(calls) == 1:
            raise KeyError("host bug")
    with open_serial(termsim, on_frame=handler) as s:
        with pytest.raises(KeyError):
            s.read_card_sn(1)
        # Raised once, by the command that was running: the next one runs as usual.
        assert s.read_card_sn(1) == CARD_SN
        assert len(calls) >= 2


def test_records_fetched_and_deleted(fleet):
    with Session.tcp("127.0.0.1", fleet.ports[2], wait_ms=2000) as s:
        first = s.recv_record(2, 20)
        assert len(first) == 20 and all(len(r) == velk100.RECORD_SIZE for r in first)
        s.delete_record(2, len(first))
        rest = s.fetch_records(2)
        assert len(rest) == 5
        assert s.recv_record(2) == []  # none left: not a failure


def test_session_mode_and_tcp_only_calls(termsim):
    with Session(SessionMode.TCP) as s:
        assert s.mode == SessionMode.TCP
        with pytest.raises(VelkError):
            s.start_comm(termsim.device)  # a TCP session has no serial port
        s.connect_tcp_terminal("127.0.0.1", termsim.ports[1])
        request = bytes.fromhex("A5A501000300060600")  # ReadCardSN to terminal 1
        reply = s.send_data_to_tcp_terminal(request)
        assert velk100.get_data(reply)[-6:] == CARD_SN
