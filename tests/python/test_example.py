"""examples/fleet_records.py against a fleet played by termsim, one terminal
of it switched off."""
import os
import subprocess
import sys

from conftest import HANG_GUARD, Termsim


def test_fleet_example_fetches_every_record_once(tmp_path):
    sim = Termsim("--fleet", "3", "--base-port", "0", "--records", "45", "--offline", "3")
    try:
        out = tmp_path / "records.csv"
        script = os.path.join(os.environ["VELK_SOURCE_DIR"], "examples", "fleet_records.py")
        args = ["%d@127.0.0.1:%d" % (a, p) for a, p in sorted(sim.ports.items())]
        run = subprocess.run([sys.executable, script, str(out)] + args, capture_output=True, text=True,
                             timeout=HANG_GUARD)
        # Again: everything was deleted, nothing comes twice.
        again = subprocess.run([sys.executable, script, str(tmp_path / "again.csv")] + args[:2],
                               capture_output=True, text=True, timeout=HANG_GUARD)
    finally:
        sim.stop()
    assert run.returncode == 1, run.stderr  # terminal 3 is off
    lines = run.stdout.splitlines()
    assert lines[0].endswith(": 45 records") and lines[1].endswith(": 45 records")
    assert lines[2].startswith("terminal 3 ") and "failed" in lines[2] and "refused" in lines[2]
    rows = out.read_text().splitlines()
    assert len(rows) == 90 and len(set(rows)) == 90
    assert all(len(r.split(",")[1]) == 56 for r in rows)
    assert again.returncode == 0 and again.stdout.count(": 0 records") == 2
