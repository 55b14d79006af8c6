"""The Python blocks of README.md, run one after the other in one interpreter, as a user
pasting them into one session would, from a copy of the repository root."""

import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vostrel
from test_example import FILES as PLAIN_FILES, written

ROOT = Path(__file__).resolve().parents[2]

CALIBRATION = "examples/au_saumon/calibration.toml"
# What write_outputs gives for a calibration under the switches of calibration.toml
# (no budgets): the files of a plain run and the scores over the calibration window.
CALIBRATION_FILES = sorted(
    [f for f in PLAIN_FILES if not f.startswith("budget")] + ["metrics_opti_riverflow.csv", "metrics_opti_watertable.csv"]
)


def python_blocks(text):
    return re.findall(r"^```python\n(.*?)^```$", text, re.MULTILINE | re.DOTALL)


def repository_copy(root):
    """The README and the examples at their places under root, which stands for the
    repository root so that nothing lands in the checkout."""
    shutil.copy(ROOT / "README.md", root)
    shutil.copytree(ROOT / "examples", root / "examples")
    return root


def run_blocks(root):
    blocks = python_blocks((root / "README.md").read_text())
    assert blocks, "no python block in README.md"
    return subprocess.run(
        [sys.executable, "-c", "\n".join(blocks)],
        cwd=root,
        capture_output=True,
        text=True,
        timeout=600,
    )


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    """The copy after the blocks ran there, with the finished process."""
    root = repository_copy(tmp_path_factory.mktemp("root"))
    return root, run_blocks(root)


def loaded(path):
    model = vostrel.CModel()
    error = model.from_toml(str(path), True)
    assert (error.getInt(0), error.getString(0)) == (0, ""), path
    return model


def searched(path):
    """The parameters of the example's one watershed that the calibration searches (the
    river area and exchange are estimated by least squares instead, so they are left out)."""
    (watershed,) = loaded(path).getTree(0).getVectorWatershed(0)
    degree_day = watershed.getSnowReservoir(0).getDegreeDayParameters(0)
    transfer = watershed.getTransferReservoir(0)
    stores = watershed.getGroundwaterParameters(0).getVectorGroundwaterReservoir(0)
    parameters = {
        "concentration_time": watershed.getRiverParameters(0).getParameter(2),
        "degree_day.temperature": degree_day.getParameter(0),
        "degree_day.coefficient": degree_day.getParameter(1),
        "thornthwaite.capacity": watershed.getThornthwaiteReservoir(0).getParameter(0),
        "progressive.capacity": watershed.getProgressiveReservoir(0).getParameter(0),
        "transfer.runsee": transfer.getParameter(0),
        "transfer.halflife": transfer.getParameter(1),
        "groundwater.1.halflife_baseflow": stores[0].getParameter(0),
        "groundwater.1.halflife_drainage": stores[0].getParameter(1),
        "groundwater.2.halflife_baseflow": stores[1].getParameter(0),
    }
    return {name: (p.getFloat(0), p.getBool(0)) for name, p in parameters.items()}


def test_blocks_run_to_the_end(session):
    _, done = session
    assert done.returncode == 0, done.stderr
    assert "Traceback" not in done.stderr and "Error" not in done.stderr, done.stderr


def test_calibration_results_are_written_and_reload(session, monkeypatch):
    root, _ = session
    out = root / "out"
    assert out.is_dir(), "the block wrote no out/"
    assert written(out) == CALIBRATION_FILES
    # The flows of the simulated period, 1995-01-01 to 2002-12-31, after the header line.
    rows = (out / "riverflow.csv").read_text().splitlines()
    assert len(rows) == 1 + 8 * 365 + 2
    assert all(float(row.split(";")[1]) > 0.0 for row in rows[1:])
    assert (root / "echo.toml").is_file()

    # The written models name their series from the repository root.
    monkeypatch.chdir(root)
    for path in ["out/parameters.toml", "echo.toml"]:
        _, error = loaded(path).run_simulation(vostrel.CSimulationSettings(False))
        assert (error.getInt(0), error.getString(0)) == (0, ""), path
    # Both hold the calibrated tree.
    assert searched("echo.toml") == searched("out/parameters.toml")


def test_calibration_changed_the_searched_parameters(session, monkeypatch):
    root, _ = session
    assert (root / "out" / "parameters.toml").is_file(), "the block wrote no out/parameters.toml"
    monkeypatch.chdir(root)
    start = searched(CALIBRATION)
    assert all(opti for _, opti in start.values())
    calibrated = searched("out/parameters.toml")
    assert all(opti for _, opti in calibrated.values())  # still marked for the next calibration
    assert calibrated != start


def test_a_failed_operation_stops_the_blocks_with_its_message(tmp_path):
    # A calibration without a parameter to search fails; the blocks must not go on quietly.
    root = repository_copy(tmp_path)
    shutil.copy(root / "examples/au_saumon/model.toml", root / CALIBRATION)
    done = run_blocks(root)
    assert done.returncode != 0
    assert done.stderr.splitlines()[-1] == "RuntimeError: No parameters to optimize."
    assert not (root / "out").exists() and not (root / "echo.toml").exists()
