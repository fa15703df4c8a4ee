"""Fixtures of the velk100 package's tests: termsim, the terminal simulator,
started for real on a pseudo-terminal and on loopback TCP ports.

The environment names the parts (tests/python/CMakeLists.txt sets it):
VELK100_LIBRARY the library, VELK_TERMSIM the simulator, PYTHONPATH the built
package, VELK_SOURCE_DIR the source tree."""
import os
import re
import subprocess

import pytest

HANG_GUARD = 30  # seconds; never reached by a sound run
CARD_SN = bytes.fromhex("1A2B3C4D4008")  # termsim's default card: UID, check byte, SAK


class Termsim:
    """termsim as a child process: its serial device and its TCP ports by address."""

    def __init__(self, *args):
        fleet = "--fleet" in args
        quiet = [] if fleet else ["-q"]  # fleet mode prints only its start and its end
        self.process = subprocess.Popen([os.environ["VELK_TERMSIM"], *quiet, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.device = None
        self.ports = {}
        for line in self.process.stdout:
            m = re.match(r"termsim: terminals? ([\d-]+) on (\S+)$", line.strip())
            t = re.match(r"(?:termsim: )?terminal (\d+) on tcp 127\.0\.0\.1:(\d+)", line.strip())
            if t:
                self.ports[int(t.group(1))] = int(t.group(2))
            elif m:
                self.device = m.group(2)
            if fleet and re.match(r"termsim: \d+ terminals ready", line):
                break
            if not fleet and self.device and ("-t" not in args or self.ports):
                break
        if self.device is None:
            self.stop()
            raise RuntimeError("termsim named no line")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            self.process.wait(timeout=HANG_GUARD)
        self.process.stdout.close()


@pytest.fixture
def termsim(request):
    """One terminal at address 1 on a pseudo-terminal and a loopback TCP port;
    extra termsim options by @pytest.mark.termsim_args(...)."""
    marker = request.node.get_closest_marker("termsim_args")
    sim = Termsim("-t", "0", *(marker.args if marker else ()))
    yield sim
    sim.stop()


@pytest.fixture
def fleet():
    """Three terminals (addresses 1-3), 25 stored records each, on loopback TCP ports."""
    sim = Termsim("--fleet", "3", "--base-port", "0", "--records", "25")
    yield sim
    sim.stop()


def pytest_configure(config):
    config.addinivalue_line("markers", "termsim_args(*args): extra options of the termsim fixture")
