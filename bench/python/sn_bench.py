#!/usr/bin/env python3
"""ReadCardSN from Python: the velk100 package on a handle session against the
same call from C (velkpysnanchor, run beside it), and a script doing the
exchange by hand (pyserial, or the device opened raw when pyserial is missing),
all against one termsim terminal on a pseudo-terminal. Prints the mean time of
one call of each and their ratios to the C anchor; asserts nothing.

    usage: sn_bench.py BUILD_DIR [--calls N] [--rounds R]

Run it on a build without sanitizers (e.g. build-rel). The package is taken from
BUILD_DIR/python, the library from BUILD_DIR/bin.
"""
import os
import statistics
import subprocess
import sys
import time

REQUEST = bytes.fromhex("A5A501000300060600")  # ReadCardSN to terminal 1


def start_termsim(build):
    sim = subprocess.Popen([os.path.join(build, "bin", "termsim"), "-q"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    if not line.startswith("termsim: terminal 1 on "):
        sys.exit("sn_bench.py: termsim printed %r" % line)
    return sim, line.split()[-1]


def python_ns(velk100, device, calls):
    with velk100.Session.serial(device) as s:
        for _ in range(10):
            s.read_card_sn(1)
        read = s.read_card_sn
        start = time.perf_counter_ns()
        for _ in range(calls):
            read(1)
        return (time.perf_counter_ns() - start) / calls


class RawLine:
    """The device opened raw, for want of pyserial."""

    def __init__(self, device):
        import termios
        import tty
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def write(self, data):
        os.write(self.fd, data)

    def read(self, n):
        return os.read(self.fd, n)

    def close(self):
        os.close(self.fd)


def by_hand_ns(device, calls):
    try:
        import serial
        line = serial.Serial(device, 115200, timeout=2)
        how = "pyserial"
    except ImportError:
        line, how = RawLine(device), "os.read/os.write"

    def exchange():
        line.write(REQUEST)
        reply = b""
        while len(reply) < 6 or len(reply) < int.from_bytes(reply[4:6], "little") + 6:
            part = line.read(6 if len(reply) < 6 else int.from_bytes(reply[4:6], "little") + 6 - len(reply))
            if not part:
                raise SystemExit("sn_bench.py: no reply by hand")
            reply += part
        if reply[7:13] != bytes.fromhex("1A2B3C4D4008") and reply[8:14] != bytes.fromhex("1A2B3C4D4008"):
            raise SystemExit("sn_bench.py: by hand, an unexpected reply %s" % reply.hex())
    try:
        for _ in range(10):
            exchange()
        start = time.perf_counter_ns()
        for _ in range(calls):
            exchange()
        return (time.perf_counter_ns() - start) / calls, how
    finally:
        line.close()


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    calls = int(args[args.index("--calls") + 1]) if "--calls" in args else 2000
    rounds = int(args[args.index("--rounds") + 1]) if "--rounds" in args else 5
    os.environ.setdefault("VELK100_LIBRARY", os.path.join(build, "bin", "libVelk100.so.1"))
    sys.path.insert(0, os.path.join(build, "python"))
    import velk100

    sim, device = start_termsim(build)
    c, py, hand, how = [], [], [], ""
    try:
        for _ in range(rounds):  # interleaved, so a busy machine weighs on all three alike
            out = subprocess.run([os.path.join(build, "bin", "velkpysnanchor"), device, str(calls)],
                                 capture_output=True, text=True, timeout=600)
            if out.returncode != 0:
                sys.exit("sn_bench.py: velkpysnanchor failed: %s" % out.stderr)
            c.append(float(out.stdout))
            py.append(python_ns(velk100, device, calls))
            ns, how = by_hand_ns(device, calls)
            hand.append(ns)
    finally:
        sim.stdin.close()
        sim.terminate()
        sim.wait()
    c_ns, py_ns, hand_ns = statistics.median(c), statistics.median(py), statistics.median(hand)
    print("ReadCardSN on a pseudo-terminal, %d calls, median of %d rounds (one call):" % (calls, rounds))
    print("  C, handle session (anchor)    %8.1f us" % (c_ns / 1000))
    print("  Python, velk100 package       %8.1f us   %.2f x the anchor" % (py_ns / 1000, py_ns / c_ns))
    print("  Python, by hand (%s)%s %8.1f us   %.2f x the anchor" %
          (how, " " * max(0, 12 - len(how)), hand_ns / 1000, hand_ns / c_ns))


if __name__ == "__main__":
    main()
