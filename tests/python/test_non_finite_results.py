"""A run whose results hold NaN or infinity writes its files, then says where the first
such value lies and fails, through the command and through vostrel._main."""

import subprocess
import sys

import pytest

from model_text import edited_copy
from test_example import FILES as PLAIN_FILES, written

EXAMPLE = "examples/au_saumon"
RAIN_CORRECTION = "[watershed.1.correction]\nrainfall = { value = -1e20 }\n[watershed.1.meteo]"


def spoilt(example_dir, source, old, new, replacements=()):
    return edited_copy(example_dir, f"{EXAMPLE}/{source}", [(old, new), *replacements], "spoilt.toml")


@pytest.mark.parametrize(
    "old, new",
    [
        ("[watershed.1.meteo]", RAIN_CORRECTION),
        ("halflife = { value = 0.1,", "halflife = { value = 1e20,"),
    ],
)
def test_plain_run_with_non_finite_river_flow(talvix, example_dir, old, new):
    done = talvix(spoilt(example_dir, "model.toml", old, new), cwd=example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (
        1,
        ' Non-finite value NaN in "outputs-au_saumon/riverflow.csv" for watershed 1'
        " at 1995-01-01 00:00:00.\n",
        "",
    )
    out = example_dir / "outputs-au_saumon"
    assert written(out) == PLAIN_FILES
    # The files show the value as they always did.
    assert (out / "riverflow.csv").read_text().splitlines()[1] == "1995-01-01 00:00:00;            NaN"


def test_python_entry_point_reports_the_same_line(example_dir):
    model = spoilt(example_dir, "model.toml", "[watershed.1.meteo]", RAIN_CORRECTION)
    done = subprocess.run(
        [sys.executable, "-c", f"import vostrel; vostrel._main({model!r})"],
        cwd=example_dir,
        capture_output=True,
        text=True,
    )
    assert (done.returncode, done.stdout) == (
        0,
        ' Non-finite value NaN in "outputs-au_saumon/riverflow.csv" for watershed 1'
        " at 1995-01-01 00:00:00.\n",
    )
    assert written(example_dir / "outputs-au_saumon") == PLAIN_FILES


def test_calibration_checks_its_final_run(talvix, example_dir):
    model = spoilt(
        example_dir,
        "calibration.toml",
        "[watershed.1.meteo]",
        RAIN_CORRECTION,
        [("maxit = 400 ", "maxit = 3 "), ("verbose = true ", "verbose = false ")],
    )
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        ' Non-finite value NaN in "outputs-au_saumon_calibration/riverflow.csv" for watershed 1'
        " at 1995-01-01 00:00:00.\n",
    )
    files = written(example_dir / "outputs-au_saumon_calibration")
    assert "metrics_opti_riverflow.csv" in files and "final_states.csv" in files


def test_forecast_checks_its_files(talvix, example_dir):
    done = talvix(spoilt(example_dir, "forecast.toml", "[watershed.1.meteo]", RAIN_CORRECTION), cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        ' Non-finite value NaN in "outputs-au_saumon_forecast/forecast/riverflow.csv" for watershed 1'
        " at 1993-01-01 00:00:00.\n",
    )
    assert written(example_dir / "outputs-au_saumon_forecast") == [
        "forecast/riverflow.csv",
        "forecast/riverflow_watershed_1.csv",
        "forecast/watertable.csv",
        "forecast/watertable_watershed_1.csv",
        "parameters.toml",
    ]
