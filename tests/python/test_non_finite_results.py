"""A run whose results hold NaN or infinity writes its files, then says where the first
such value lies and fails, through the command, through vostrel._main and through
write_outputs of the Python module."""

import math
import subprocess
import sys

import pytest

import vostrel
from model_text import edited_copy
from test_calibration_blocks import write_basin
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


def spoilt_beside(example_dir):
    """A calibration of watershed 1 beside a second outlet, watershed 2, whose flows are all
    NaN: the search scores watershed 1 alone, the final run gives the NaN."""
    name = write_basin(example_dir, "spoilt", "id downstream\n1 0\n2 0\n", "all", "[1]",
                       "\n[watershed.2.correction]\nrainfall = { value = -1e20 }\n")
    text = (example_dir / name).read_text()
    (example_dir / name).write_text(text.replace("maxit = 15", "maxit = 3").replace("verbose = true", "verbose = false"))
    return name


def test_calibration_checks_its_final_run(talvix, example_dir):
    done = talvix(spoilt_beside(example_dir), cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        ' Non-finite value NaN in "outputs-spoilt/riverflow.csv" for watershed 2 at 1995-01-01 00:00:00.\n',
    )
    files = written(example_dir / "outputs-spoilt")
    assert "metrics_opti_riverflow.csv" in files and "final_states.csv" in files


@pytest.mark.parametrize(
    "old, new, window",
    [
        ("starting_date = 1996-01-01 ", "starting_date = 2002-12-31 ", "2002-12-31 00:00:00 to 2002-12-31"),
        ("[watershed.1.meteo]", RAIN_CORRECTION, "1996-01-01 00:00:00 to 2002-12-31"),
    ],
    ids=["a window of one day", "flows that are not numbers"],
)
def test_calibration_that_cannot_score_its_start_stops_before_writing(talvix, example_dir, old, new, window):
    model = spoilt(example_dir, "calibration.toml", old, new)
    done = talvix(model, cwd=example_dir)
    # Only the starting point is evaluated: nothing could improve on an objective that is
    # not a finite number.
    assert done.stdout.splitlines()[:-1] == ["Iteration 0: objective function = *********"]
    assert (done.returncode, done.stdout.splitlines()[-1]) == (
        1,
        f" Calibration window {window} 00:00:00 cannot be scored: the river flow criterion of watershed 1 is not"
        " a finite number at the starting parameters (the observed and simulated values of the window must be"
        " finite and vary).",
    )
    assert not (example_dir / "outputs-au_saumon_calibration").exists()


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


def module_run(kind, model):
    """The run of a model of that kind through the Python module, as the command makes it."""
    if kind == "forecast":
        return model.run_forecast(vostrel.CForecastSettings(False))
    if kind == "calibration":
        return model.run_optimization(vostrel.COptimizationSettings(False))
    return model.run_simulation(vostrel.CSimulationSettings(False))


@pytest.mark.parametrize(
    "kind, source, replacements, first, extra",
    [
        ("plain", "model.toml", [], "riverflow.csv\" for watershed 1 at 1995-01-01", []),
        ("calibration", None, [], "riverflow.csv\" for watershed 2 at 1995-01-01", ["metrics_opti_riverflow.csv"]),
        ("forecast", "forecast.toml", [], "forecast/riverflow.csv\" for watershed 1 at 1993-01-01",
         ["forecast/riverflow_watershed_1.csv"]),
    ],
)
def test_write_outputs_reports_as_the_command_after_writing(example_dir, monkeypatch, kind, source, replacements,
                                                            first, extra):
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    if source is None:
        path = spoilt_beside(example_dir)
    else:
        path = spoilt(example_dir, source, "[watershed.1.meteo]", RAIN_CORRECTION, replacements)
    assert model.from_toml(path, True).getInt(0) == 0
    simulation, error = module_run(kind, model)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    (example_dir / "py").mkdir()
    error = simulation.write_outputs("py", model.getOptimizationSettings(0), model.getForecastSettings(0),
                                     vostrel.COutputSettings(False))
    assert (error.getInt(0), error.getString(0)) == (-1, f'Non-finite value NaN in "py/{first} 00:00:00.')
    files = written(example_dir / "py")
    assert set(extra) <= set(files)
    if kind == "plain":
        assert files == PLAIN_FILES


def test_write_outputs_reports_an_area_set_from_python(example_dir, monkeypatch):
    """An area set to NaN through the model's tree, written with the series switched on only."""
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    assert model.from_toml(f"{EXAMPLE}/model.toml", True).getInt(0) == 0
    model.getTree(0).getVectorWatershed(0)[0].getRiverParameters(0).getParameter(0).setFloat(math.nan, 0)
    simulation, error = module_run("plain", model)
    assert error.getInt(0) == 0
    switches = vostrel.COutputSettings()
    for field in range(6):
        switches.setBool(False, field)
    (example_dir / "py").mkdir()
    error = simulation.write_outputs("py", model.getOptimizationSettings(0), model.getForecastSettings(0), switches)
    assert (error.getInt(0), error.getString(0)) == (
        -1, 'Non-finite value NaN in "py/riverflow.csv" for watershed 1 at 1995-01-01 00:00:00.')
    assert written(example_dir / "py") == ["riverflow.csv", "watertable.csv"]
