"""The velk100 package's frame helpers, ciphers and port list, and its
declarations as made from the header."""
import os
import re

import pytest

import velk100
from velk100 import Result, VelkError, _api


def frame(address, command, payload):
    body = bytes([command]) + payload
    checksum = sum(body) & 0xFFFF
    return (b"\xa5\xa5" + address.to_bytes(2, "little") + (len(payload) + 3).to_bytes(2, "little") + body +
            checksum.to_bytes(2, "little"))


RECORD = bytes(range(28))


@pytest.mark.parametrize("data,call,expected", [
    (frame(1, 0x06, b"\x00" + bytes.fromhex("1A2B3C4D4008")), lambda f: velk100.get_data(f),
     b"\x00" + bytes.fromhex("1A2B3C4D4008")),
    (frame(1, 0x06, b"\x00abc") + b"behind", lambda f: velk100.get_data(f, 2), b"\x00a"),
    (frame(5, 0x03, RECORD * 2 + b"xy"), velk100.get_real_time_record, [RECORD, RECORD]),
    (frame(5, 0x03, RECORD), lambda f: velk100.pack_response(f, b"\x00"), frame(5, 0x03, b"\x00")),
], ids=["data", "first-bytes", "records", "reply-frame"])
def test_frame_helpers(data, call, expected):
    assert call(data) == expected


@pytest.mark.parametrize("data,code", [
    (frame(1, 0x06, b"\x00abc")[:-1] + b"\x00", Result.BAD_CHECKSUM),
    (frame(1, 0x06, b"\x00abc")[:-3], Result.BAD_LENGTH),  # not yet whole
], ids=["broken-checksum", "cut"])
def test_unsound_frames_raise(data, code):
    with pytest.raises(VelkError) as caught:
        velk100.get_data(data)
    assert caught.value.code == code and caught.value.function == "GetData"


def test_des_known_answer_and_round_trips():
    key = bytes.fromhex("133457799BBCDFF1")
    assert velk100.encrypt(key, bytes.fromhex("0123456789ABCDEF")) == bytes.fromhex("85E813540F0AB405")
    assert velk100.decrypt(key, bytes.fromhex("85E813540F0AB405")) == bytes.fromhex("0123456789ABCDEF")
    for data in (b"x", b"12345678", b"a longer text of 29 bytes...."):
        sealed = velk100.y_encrypt(key, data)
        assert len(sealed) == (len(data) // 8 + 1) * 8
        assert velk100.y_decrypt(key, sealed) == data


@pytest.mark.parametrize("call,error", [
    (lambda: velk100.encrypt(b"short", bytes(8)), ValueError),
    (lambda: velk100.encrypt(bytes(8), bytes(7)), ValueError),
    (lambda: velk100.y_decrypt(bytes(8), velk100.encrypt(bytes(8), bytes(8))), VelkError),  # no padding
], ids=["short-key", "partial-block", "unsound-padding"])
def test_cipher_refusals(call, error):
    with pytest.raises(error):
        call()


def test_ports_and_version():
    ports = velk100.list_ports()
    assert all(p.startswith("/dev/") for p in ports)
    assert re.fullmatch(r"Velk100\.\d+\.\d+\.\d+", velk100.version())


def test_declarations_cover_the_header():
    """Every export of the header is declared, and every command of a handle
    session is a method (but the two the package writes itself)."""
    header = open(os.path.join(os.environ["VELK_SOURCE_DIR"], "velk100/include/velk100.h")).read()
    exports = re.findall(r"^VELK_API [^(]*?(\w+)\(", header, re.M)
    assert [name for name, _, _ in _api.EXPORTS] == exports
    commands = re.findall(r"/\* as (\w+), on session[^/]*?\*/\s*VELK_API [^(]*?(VelkSession\w+)\(", header)
    assert len(commands) > 70
    for flat, name in commands:
        method = re.sub(r"_+", "_", re.sub(r"([a-z0-9])([A-Z])", r"\1_\2",
                                           re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", flat))).lower()
        assert hasattr(velk100.Session, method), "%s has no method %s" % (name, method)
    for member in ("OK", "NO_REPLY", "RECORD_OUTCOME"):
        assert member in Result.__members__
