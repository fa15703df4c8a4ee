"""The Python bench's smoke run: a few calls each way, so it cannot rot (its
figures mean something only on a build without sanitizers)."""
import os
import re
import subprocess
import sys

import pytest

from conftest import HANG_GUARD


def test_sn_bench_runs_all_three_ways():
    build = os.environ["VELK_BUILD_DIR"]
    if not os.path.exists(os.path.join(build, "bin", "velkpysnanchor")):
        pytest.skip("velkpysnanchor is not built (VELK_BUILD_BENCH=OFF)")
    script = os.path.join(os.environ["VELK_SOURCE_DIR"], "bench", "python", "sn_bench.py")
    run = subprocess.run([sys.executable, script, build, "--calls", "20", "--rounds", "1"],
                         capture_output=True, text=True, timeout=HANG_GUARD * 4)
    assert run.returncode == 0, run.stderr
    assert re.search(r"anchor\)\s+[\d.]+ us", run.stdout)
    assert len(re.findall(r"[\d.]+ x the anchor", run.stdout)) == 2, run.stdout
