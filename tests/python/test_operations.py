"""Loading, running, calibrating and writing a model from Python, against what the command
writes for the same model file; the checks that refuse a call with nothing changed."""

import filecmp
from pathlib import Path

import numpy as np
import pytest

import vostrel

MODEL = "examples/au_saumon/model.toml"
CALIBRATION = "examples/au_saumon/calibration.toml"
N_STEPS = 3652  # 1993-01-01 to 2002-12-31
ISTART = 731  # 1995-01-01
IEND = N_STEPS


@pytest.fixture
def basin(example_dir, monkeypatch):
    """The example's working directory, current for the test (model files name their series
    relative to it)."""
    monkeypatch.chdir(example_dir)
    return example_dir


def loaded(path=MODEL, inputs=True):
    model = vostrel.CModel()
    error = model.from_toml(path, inputs)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    return model


def own_settings():
    return vostrel.CSimulationSettings(False)


def run(model):
    simulation, error = model.run_simulation(own_settings())
    assert (error.getInt(0), error.getString(0)) == (0, "")
    return simulation


def riverflow(simulation):
    return simulation.getOutputs().getVariable(0).getData()


def csv_table(path):
    """The values of a result file, without its header and first (date or id) column."""
    rows = [line.split(";") for line in Path(path).read_text().splitlines()[1:]]
    return [[cell.strip() for cell in row[1:]] for row in rows]


def edited(path, old, new, name):
    text = Path(path).read_text()
    assert old in text, old
    Path(name).write_text(text.replace(old, new, 1))
    return name


def test_run_gives_the_command_flows_and_scores(basin, talvix):
    assert talvix(MODEL, cwd=basin).returncode == 0
    out = basin / "outputs-au_saumon"
    simulation = run(loaded())
    assert isinstance(simulation, vostrel.CSimulation)
    assert simulation.getInt(0) == N_STEPS

    flows = riverflow(simulation)
    assert flows.dtype == np.float32 and flows.shape == (N_STEPS, 1)
    printed = np.array(csv_table(out / "riverflow.csv"), dtype=np.float64)
    assert printed.shape == (IEND - ISTART + 1, 1)
    # Printed with 5 decimals.
    assert np.abs(flows[ISTART - 1 : IEND].astype(np.float64) - printed).max() <= 0.5e-5 + 1e-9

    metrics = simulation.getMetrics(1, ISTART, IEND)
    assert metrics.shape == (1, 11) and metrics.dtype == np.float32
    (row,) = csv_table(out / "metrics_riverflow.csv")
    assert [f"{v:.2f}" for v in metrics[0, :10]] == row[1:]
    # No observed water table: its score is missing.
    assert metrics[0, 10] == np.float32(1e20)
    # Rows beyond the watersheds stay zero.
    wide = simulation.getMetrics(3, ISTART, IEND)
    assert np.array_equal(wide[0], metrics[0]) and not wide[1:].any()


def test_states_taken_at_a_step_and_set_back_reproduce_the_whole_run(basin):
    model = loaded()
    whole = riverflow(run(model))

    # The same model stopped at the end of 1998: its stores then hold the levels of that step.
    stopped = run(loaded(edited(MODEL, "ending_date = 2002-12-31", "ending_date = 1998-12-31", "stop.toml")))
    step = ISTART + 4 * 365  # 1998-12-31, one leap day (1996) after 1995-01-01
    states = stopped.getStates(step)
    assert isinstance(states, vostrel.CStatesCollection)
    del stopped  # the states are Python's own

    resumed, error = model.create_simulation(own_settings())
    assert error.getInt(0) == 0
    assert not riverflow(resumed).any()  # created, not run
    resumed.setStates(states, step, False)
    resumed.run(step + 1, IEND, False)
    assert np.array_equal(riverflow(resumed)[step:IEND], whole[step:IEND])

    # The states file of those states reads back to the same run.
    states.to_file("states.csv", [1])
    read = vostrel.CStatesCollection()
    error = read.from_file("states.csv")
    assert (error.getInt(0), error.getString(0)) == (0, "")
    again, _ = model.create_simulation(own_settings())
    again.setStates(read, step, False)
    again.run(step + 1, IEND, False)
    # The file holds the states with 5 decimals.
    assert np.allclose(riverflow(again)[step:IEND], whole[step:IEND], rtol=1e-4, atol=1e-4)


def test_model_written_back_reruns_to_the_same_flows(basin):
    model = loaded()
    first = riverflow(run(model))
    error = model.to_toml("echo.toml", model.getTree(0))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert np.array_equal(riverflow(run(loaded("echo.toml"))), first)

    # The simulation writes its own parameters with the settings given.
    simulation = run(model)
    error = simulation.to_toml("sim.toml", model.getOptimizationSettings(0), model.getForecastSettings(0))
    assert error.getInt(0) == 0
    assert np.array_equal(riverflow(run(loaded("sim.toml"))), first)


def given_settings(model):
    """The model's calibration and forecast settings and the simulation's own switches."""
    return model.getOptimizationSettings(0), model.getForecastSettings(0), vostrel.COutputSettings(False)


def test_write_outputs_gives_the_command_files(basin, talvix):
    assert talvix(MODEL, cwd=basin).returncode == 0
    model = loaded()
    simulation = run(model)
    # The folder is made as the command makes its own.
    error = simulation.write_outputs("py", *given_settings(model))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert Path("py").stat().st_mode == Path("outputs-au_saumon").stat().st_mode
    same = filecmp.dircmp("py", "outputs-au_saumon")
    assert same.left_only == same.right_only == []
    for name in ["riverflow.csv", "watertable.csv", "final_states.csv", "metrics_riverflow.csv",
                 "parameters.csv", "parameters.toml", "budget/watershed_1.csv"]:
        assert Path("py", name).read_bytes() == Path("outputs-au_saumon", name).read_bytes(), name

    # Only the last component is made: a missing parent is the error, with its reason.
    error = simulation.write_outputs("nowhere/deeper", *given_settings(model))
    assert (error.getInt(0), error.getString(0)) == (
        -1, "Cannot create nowhere/deeper directory: No such file or directory")
    assert not Path("nowhere").exists()


@pytest.mark.parametrize("directory", ["", "   "], ids=["empty", "blanks"])
def test_write_outputs_refuses_a_folder_without_a_name(done, directory):
    model, simulation, _ = done
    before = sorted(Path(".").rglob("*"))
    error = simulation.write_outputs(directory, *given_settings(model))
    # As a result file without a name is refused, before anything is written.
    assert (error.getInt(0), error.getString(0)) == (-1, 'Error in opening "": No such file or directory.')
    assert sorted(Path(".").rglob("*")) == before


def test_calibration_gives_the_command_files(basin, talvix, capfd):
    assert talvix(CALIBRATION, cwd=basin).returncode == 0
    model = loaded(CALIBRATION)
    calibrated, error = model.run_optimization(vostrel.COptimizationSettings(False))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert type(calibrated) is vostrel.COptiSimulation
    assert isinstance(calibrated, vostrel.CSimulation)
    progress = capfd.readouterr().out.splitlines()
    assert len(progress) == 401 and progress[-1].startswith("Iteration 400:")

    # The stores stand where the final run of the calibrated parameters ended.
    assert states_values(calibrated.getStates(IEND).getVectorStates(0)) == states_values(
        calibrated.getOutputs().getFinalStates(0).getVectorStates(0))
    with pytest.raises(ValueError, match=f"stand at step {IEND} "):
        calibrated.getStates(ISTART)

    Path("py").mkdir()
    error = calibrated.write_outputs("py", *given_settings(model))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    out = Path("outputs-au_saumon_calibration")
    names = sorted(p.name for p in out.iterdir())
    assert names == sorted(p.name for p in Path("py").iterdir())
    assert "metrics_opti_riverflow.csv" in names
    for name in names:
        assert Path("py", name).read_bytes() == (out / name).read_bytes(), name


FORECAST = (
    "forecast = true\n"
    "emission_date = 2001-06-15\n"
    "scope = { days = 30 }\n"
    "year_members = [1996, 1997, 2001]\n"
)
HALFLIFE_FIT = (
    "\n[watershed.1.forecast.river]\nhalflife = 3.0\nhalflife_estimation = true\n"
)


@pytest.mark.parametrize(
    "extra, watershed",
    [
        ("norain = true\n", ""),
        ('quantiles_output = true\nquantiles = [10, 50, 90]\ncorrection = "halflife"\n', HALFLIFE_FIT),
    ],
    ids=["members", "quantiles and fitted half-life"],
)
def test_forecast_gives_the_command_files(basin, talvix, extra, watershed):
    text = Path(MODEL).read_text()
    Path("forecast.toml").write_text(text.replace("forecast = false ", FORECAST + extra + "#", 1) + watershed)
    done = talvix("forecast.toml", cwd=basin)
    assert (done.returncode, done.stdout) == (0, "")

    model = loaded("forecast.toml")
    forecast, error = model.run_forecast(vostrel.CForecastSettings(False))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert type(forecast) is vostrel.CForecastSimulation
    assert isinstance(forecast, vostrel.COptiSimulation) and isinstance(forecast, vostrel.CSimulation)
    members = forecast.getForecastOutputs().getVariable(0)
    assert len(members) == (3 if watershed else 4)  # three quantiles; three years and no rain

    Path("py").mkdir()
    error = forecast.write_outputs(
        "py", model.getOptimizationSettings(0), model.getForecastSettings(0), vostrel.COutputSettings(False)
    )
    assert (error.getInt(0), error.getString(0)) == (0, "")
    out = Path("outputs-au_saumon")
    names = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert names == sorted(str(p.relative_to("py")) for p in Path("py").rglob("*") if p.is_file())
    assert "forecast/riverflow_watershed_1.csv" in names and "parameters.toml" in names
    for name in names:
        assert Path("py", name).read_bytes() == (out / name).read_bytes(), name

    # The model's own forecast settings given as a record: the same forecast.
    again, _ = model.run_forecast(model.getForecastSettings(0))
    for a, b in zip(again.getForecastOutputs().getVariable(0), members):
        assert np.array_equal(a.getData(), b.getData())


# Calibration texts that differ from every default: transformation, river objective, method.
CHOSEN_TEXTS = ["square root", "kge", "independent"]


def settings_texts(settings):
    return [settings.getString(k) for k in range(3)]


@pytest.mark.parametrize("whose", ["the forecast's own", "another record"])
def test_forecast_echoes_the_calibration_settings_it_is_given(basin, whose):
    Path("forecast.toml").write_text(Path(MODEL).read_text().replace("forecast = false ", FORECAST + "#", 1))
    model = loaded("forecast.toml")
    forecast, error = model.run_forecast(vostrel.CForecastSettings(False))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    own = forecast.getOptimizationSettings(0)
    given = own if whose == "the forecast's own" else vostrel.COptimizationSettings()
    for k, text in enumerate(CHOSEN_TEXTS):
        given.setString(text, k)
    own_before = settings_texts(own)

    error = forecast.write_outputs("py", given, model.getForecastSettings(0), vostrel.COutputSettings(False))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert settings_texts(own) == own_before  # only read
    echo = Path("py/parameters.toml").read_text()
    for key, text in zip(["transformation", "river_objective_function", "method"], CHOSEN_TEXTS):
        assert f'{key} = "{text}"' in echo.splitlines(), key

    again = loaded("py/parameters.toml")
    assert settings_texts(again.getOptimizationSettings(0)) == CHOSEN_TEXTS
    rerun, error = again.run_forecast(vostrel.CForecastSettings(False))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    for a, b in zip(rerun.getForecastOutputs().getVariable(0), forecast.getForecastOutputs().getVariable(0)):
        assert np.array_equal(a.getData(), b.getData())


def with_nan_rainfall(model):
    """The model's rainfall with a NaN on 1995-03-12, inside the simulated period."""
    rainfall = model.getInputs().getInput(0)
    values = rainfall.getData().copy()
    values[800, 0] = np.nan
    rainfall.setData(values)


def calibrated_briefly(model):
    settings = model.getOptimizationSettings(0)
    settings.setInt(3, 0)  # maxit
    return model.run_optimization(settings)


FAILED_RUNS = [
    ("created", MODEL, lambda m: m.create_simulation(vostrel.CSimulationSettings(False))),
    ("plain", MODEL, lambda m: m.run_simulation(vostrel.CSimulationSettings(False))),
    ("calibration", CALIBRATION, calibrated_briefly),
    ("forecast", "examples/au_saumon/forecast.toml", lambda m: m.run_forecast(vostrel.CForecastSettings(False))),
]


NOT_RUN = (-1, "The simulation has not run: it has no results to write.")


@pytest.mark.parametrize("name, model_file, failing", FAILED_RUNS, ids=[r[0] for r in FAILED_RUNS])
def test_write_outputs_after_a_failed_run_returns_its_error_and_writes_nothing(basin, name, model_file, failing):
    model = loaded(model_file)
    with_nan_rainfall(model)
    simulation, error = failing(model)
    failure = (error.getInt(0), error.getString(0))
    assert failure == (-1, "Non-finite value in the rainfall series for watershed 1 on 1995-03-12 00:00:00")

    def write(directory):
        error = simulation.write_outputs(directory, *given_settings(model))
        return error.getInt(0), error.getString(0)

    assert write("py") == failure
    assert not Path("py").exists()
    # Nor is the model file of that half run (a calibration's tree may be half calibrated).
    error = simulation.to_toml("echo.toml", *given_settings(model)[:2])
    assert (error.getInt(0), error.getString(0)) == failure
    assert not Path("echo.toml").exists()
    Path("kept").mkdir()
    Path("kept/riverflow.csv").write_text("earlier\n")
    assert write("kept") == failure
    assert [p.name for p in Path("kept").iterdir()] == ["riverflow.csv"]
    assert Path("kept/riverflow.csv").read_text() == "earlier\n"

    # Going on from what the failed run left does not make it a finished run.
    try:
        simulation.run(1, 10, True)
    except ValueError:
        pass
    assert write("py") == failure and not Path("py").exists()

    # A new run of the mended model writes its files (a set-up, once a step has run).
    model = loaded(model_file)
    done, error = failing(model)
    assert error.getInt(0) == 0
    assert done.to_toml("echo.toml", *given_settings(model)[:2]).getInt(0) == 0
    assert loaded("echo.toml")
    if name == "created":
        error = done.write_outputs("py", *given_settings(model))
        assert (error.getInt(0), error.getString(0)) == NOT_RUN
        done.run(1, N_STEPS, False)
    assert done.write_outputs("py", *given_settings(model)).getInt(0) == 0
    assert Path("py/parameters.toml").exists()


def test_a_simulation_that_ran_no_step_has_nothing_to_write(basin):
    model = loaded()
    simulation, error = model.create_simulation(own_settings())
    assert error.getInt(0) == 0
    states = simulation.getStates(0)
    for _ in range(2):  # states set at a step are not a run either
        error = simulation.write_outputs("py", *given_settings(model))
        assert (error.getInt(0), error.getString(0)) == NOT_RUN
        assert not Path("py").exists()
        simulation.setStates(states, ISTART - 1, False)

    simulation.run(ISTART, IEND, False)
    assert simulation.write_outputs("py", *given_settings(model)).getInt(0) == 0
    assert max(float(row[0]) for row in csv_table("py/riverflow.csv")) > 1.0


def result_files(directory):
    return sorted(str(p.relative_to(directory)) for p in Path(directory).rglob("*.csv"))


def test_write_outputs_after_a_part_of_the_period_writes_the_steps_run(basin):
    model = loaded()
    whole, error = model.create_simulation(own_settings())
    whole.run(1, N_STEPS, False)
    assert whole.write_outputs("whole", *given_settings(model)).getInt(0) == 0
    files = result_files("whole")
    assert "budget_riverflow/watershed_1.csv" in files and "metrics_riverflow.csv" in files

    def lines(directory, name):
        return Path(directory, name).read_text().splitlines()

    def written(simulation, runs, directory):
        for first, last in runs:
            simulation.run(first, last, False)
        assert simulation.write_outputs(directory, *given_settings(model)).getInt(0) == 0
        assert result_files(directory) == files

    # Runs that follow on from one another extend the steps written; the rows are the
    # whole run's, header included, and the last run's end gives the final states.
    for runs, rows in [([(1, 800)], (ISTART, 800)), ([(1, 800), (801, 900)], (ISTART, 900))]:
        part, error = model.create_simulation(own_settings())
        written(part, runs, "part")
        for name in files:
            if name.startswith("metrics") or name == "final_states.csv" or name == "parameters.csv":
                continue
            whole_lines = lines("whole", name)
            assert lines("part", name) == whole_lines[:1] + whole_lines[rows[0] - ISTART + 1 : rows[1] - ISTART + 2]
        # The metrics score those rows only.
        scores = part.getMetrics(1, *rows)[0]
        metrics = csv_table("part/metrics_riverflow.csv")[0]
        assert [float(v) for v in metrics[1:]] == pytest.approx([scores[c] for c in range(10)], abs=0.006)
        assert [float(v) for v in csv_table("whole/metrics_riverflow.csv")[0][1:]] != pytest.approx(
            [float(v) for v in metrics[1:]], abs=0.006
        )
        part.getStates(rows[1]).to_file("states.csv", [1])
        assert lines("part", "final_states.csv") == lines(".", "states.csv")

    # A run that does not follow on starts the steps written again.
    part, error = model.create_simulation(own_settings())
    written(part, [(1, 800), (1001, 1100)], "part")
    dates = [line.split(";")[0] for line in lines("part", "riverflow.csv")[1:]]
    assert (len(dates), dates[0], dates[-1]) == (100, "1995-09-28 00:00:00", "1996-01-05 00:00:00")

    # None of the period's steps ran: nothing to write, and the steps run are named.
    early, error = model.create_simulation(own_settings())
    early.run(1, 500, False)
    error = early.write_outputs("early", *given_settings(model))
    assert (error.getInt(0), error.getString(0)) == (
        -1,
        "The simulation has not run over its period (steps 731 to 3652): the steps run since its set-up "
        "are 1 to 500, so it has no results to write.",
    )
    assert not Path("early").exists()


def test_inputs_read_after_the_model(basin):
    model = loaded(inputs=False)
    inputs = model.getInputs()
    assert isinstance(inputs, vostrel.CInputCollection)
    assert inputs.getInput(0).getData().shape == (0, 0)
    error = inputs.from_files()
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert inputs.getInput(0).getData().shape == (N_STEPS, 1)
    del inputs
    assert riverflow(run(model)).any()

    missing = vostrel.CStatesCollection().from_file("nowhere.csv")
    assert (missing.getInt(0), missing.getString(0)) == (-1, '"nowhere.csv" filepath not found.')


def test_a_long_model_path_is_used_whole(basin):
    directory = Path(*["d" * 200] * 6)
    directory.mkdir(parents=True)
    path = str(directory / "model.toml")
    assert len(path) > 1024
    Path(path).write_text(Path(MODEL).read_text())
    assert riverflow(run(loaded(path))).any()


def test_error_view_outlives_its_model_and_follows_later_calls(basin):
    model = vostrel.CModel()
    view = model.from_toml("nowhere.toml", True)
    assert view.getInt(0) != 0
    assert model.from_toml(MODEL, True).getInt(0) == 0
    assert (view.getInt(0), view.getString(0)) == (0, "")
    del model
    assert view.getInt(0) == 0  # the view keeps its model alive


def test_settings_handle_passes_its_record(basin):
    model = loaded()
    settings = vostrel.CSimulationSettings()
    settings.setString("later", 0)
    settings.setDatetime({"year": 2000, "month": 1, "day": 1}, 0)
    settings.setDatetime({"year": 2000, "month": 12, "day": 31}, 1)
    simulation, error = model.run_simulation(settings)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert simulation.getSimulationSettings(0).getString(0) == "later"
    flows = riverflow(simulation)
    start = ISTART + 5 * 365 + 1  # 2000-01-01; no spin-up in these settings
    assert flows[start + 364].all() and not flows[: start - 1].any() and not flows[start + 365 :].any()


@pytest.fixture
def done(basin):
    """A model and its whole run, with what a refused call must leave as it was."""
    model = loaded()
    simulation = run(model)
    snapshot = lambda: (riverflow(simulation).copy(), simulation.getFlowLocal().copy(),
                        simulation.getStates(IEND).getVectorStates(0))
    return model, simulation, snapshot


def states_values(states):
    return [[s.getFloat(k) for k in range(9)] for s in states]


CHECKED = [
    ("run from step 0", lambda m, s: s.run(0, 10, False)),
    ("run first after last", lambda m, s: s.run(11, 10, True)),
    ("run past the last step", lambda m, s: s.run(1, N_STEPS + 1, True)),
    ("states before step 0", lambda m, s: s.getStates(-1)),
    ("states past the last step", lambda m, s: s.getStates(N_STEPS + 1)),
    ("set states past the last step", lambda m, s: s.setStates(s.getStates(IEND), N_STEPS + 1, False)),
    ("set states of no watershed", lambda m, s: s.setStates(vostrel.CStatesCollection(), 5, False)),
    ("water table at step 0", lambda m, s: s.watertable_simulation(0)),
    ("metrics of -1 rows", lambda m, s: s.getMetrics(-1, ISTART, IEND)),
    ("metrics first after last", lambda m, s: s.getMetrics(1, 20, 19)),
    ("states at another step than the stores'", lambda m, s: s.getStates(ISTART)),
    ("ids short of the states", lambda m, s: s.getStates(IEND).to_file("short.csv", [])),
    ("path with a NUL", lambda m, s: s.getStates(IEND).to_file("a\0b.csv", [1])),
]


@pytest.mark.parametrize("name, call", CHECKED, ids=[c[0] for c in CHECKED])
def test_checked_arguments_raise_with_nothing_changed(done, name, call):
    model, simulation, snapshot = done
    flows, local, states = snapshot()
    with pytest.raises(ValueError):
        call(model, simulation)
    after_flows, after_local, after_states = snapshot()
    assert np.array_equal(after_flows, flows) and np.array_equal(after_local, local)
    assert states_values(after_states) == states_values(states)
    assert not Path("short.csv").exists()


EMPTY = [
    ("tree to write", lambda m, s: m.to_toml("x.toml", vostrel.CTree(False))),
    ("inputs to set", lambda m, s: m.setInputs(vostrel.CInputCollection(False))),
    ("states to set", lambda m, s: s.setStates(vostrel.CStatesCollection(False), 5, False)),
    ("calibration settings", lambda m, s: s.to_toml("x.toml", vostrel.COptimizationSettings(False),
                                                     vostrel.CForecastSettings())),
    ("forecast settings", lambda m, s: s.write_outputs(".", vostrel.COptimizationSettings(),
                                                        vostrel.CForecastSettings(False),
                                                        vostrel.COutputSettings())),
    ("model", lambda m, s: vostrel.CModel(False).from_toml(MODEL, True)),
    ("simulation", lambda m, s: vostrel.CSimulation(False).run(1, 1, False)),
]


@pytest.mark.parametrize("name, call", EMPTY, ids=[c[0] for c in EMPTY])
def test_empty_handles_raise_type_error(done, name, call):
    model, simulation, snapshot = done
    flows, _, _ = snapshot()
    with pytest.raises(TypeError):
        call(model, simulation)
    assert np.array_equal(snapshot()[0], flows)
    assert not Path("x.toml").exists()


def test_simulation_never_set_up_or_changed_after_set_up_is_refused(done):
    model, simulation, snapshot = done
    never = vostrel.CSimulation()
    for call in [lambda s: s.run(1, 1, False), lambda s: s.getStates(0),
                 lambda s: s.setStates(simulation.getStates(0), 0, False), lambda s: s.watertable_simulation(1)]:
        with pytest.raises(ValueError):
            call(never)
    assert never.getFlowLocal().shape == (0, 0)

    # A third groundwater store, added through views after the outputs were sized for two.
    groundwater = simulation.getTree(0).getVectorWatershed(0)[0].getGroundwaterParameters(0)
    stores = groundwater.getVectorGroundwaterReservoir(0)
    groundwater.setVectorGroundwaterReservoir(stores + [vostrel.CGroundwaterReservoir()], 0)
    flows, local, _ = riverflow(simulation).copy(), simulation.getFlowLocal().copy(), None
    for call in [lambda s: s.run(1, 10, False), lambda s: s.run(1, 10, True), lambda s: s.getStates(IEND)]:
        with pytest.raises(ValueError, match="reservoirs"):
            call(simulation)
    assert np.array_equal(riverflow(simulation), flows)
    assert np.array_equal(simulation.getFlowLocal(), local)


def test_states_are_taken_where_the_stores_stand(done):
    """The stores hold the levels of one step: where the last run ended or the last states
    were set. Their states are taken there, never beside the flows of another step."""
    model, simulation, _ = done
    with pytest.raises(ValueError, match=f"Cannot take the states at step 1217: the stores stand at step {IEND} "):
        simulation.getStates(1217)
    taken = simulation.getStates(IEND)

    simulation.setStates(taken, 1217, False)
    again = simulation.getStates(1217)
    assert states_values(again.getVectorStates(0)) == states_values(taken.getVectorStates(0))
    with pytest.raises(ValueError, match="stand at step 1217 "):
        simulation.getStates(IEND)
    simulation.run(1218, 1300, False)
    simulation.getStates(1300)

    created, _ = model.create_simulation(own_settings())
    created.getStates(0)
    with pytest.raises(ValueError, match="stand at step 0 "):
        created.getStates(1)


def test_water_table_refreshed_from_the_observed_store(done):
    model, simulation, _ = done
    groundwater = simulation.getTree(0).getVectorWatershed(0)[0].getGroundwaterParameters(0)
    groundwater.getStorageParameters(0).getParameter(0).setFloat(0.5, 0)
    groundwater.getParameter(0).setFloat(100.0, 0)
    store = groundwater.getVectorGroundwaterReservoir(0)[0]
    store.setFloat(40.0, 0)
    simulation.watertable_simulation(7)
    table = simulation.getOutputs().getVariable(1).getData()
    assert table[6, 0] == np.float32(100.0) + np.float32(0.1) * np.float32(40.0) / np.float32(0.5)
    # Store 3 is none of the watershed's two: the base level alone.
    groundwater.setInt(3, 0)
    simulation.watertable_simulation(7)
    assert simulation.getOutputs().getVariable(1).getData()[6, 0] == np.float32(100.0)


def test_flow_local_covers_the_lag_margin(done):
    model, simulation, _ = done
    local = simulation.getFlowLocal()
    assert local.dtype == np.float32 and local.shape[1] == 1
    assert local.shape[0] > N_STEPS  # steps before step 1 for the concentration lag
    assert local.strides == (4, 4 * local.shape[0])
    del simulation
    assert local[-1, 0] == local[-1, 0]  # still the array's own buffer


def test_default_init_states(basin):
    model = loaded()
    model.set_default_init_states()
    states = model.getStatesCollection(0).getVectorStates(0)
    assert len(states) == 1 and all(v == 0.0 for v in states_values(states)[0])


# Each class's own methods beside the inherited field methods, in registration order.
OWN_METHODS = {
    "CFiles": ["getVectorArrayString", "setVectorArrayString"],
    "CDatetime_f": ["getDatetime", "setDatetime"],
    "CGroundwaterReservoir": ["transfer"],
    "CSnowReservoir": ["getDegreeDayParameters", "setDegreeDayParameters", "getSnowCorrectionParameters",
                       "setSnowCorrectionParameters", "production"],
    "CPumpingReservoir": ["budget"],
    "CThornthwaiteReservoir": ["production"],
    "CProgressiveReservoir": ["production"],
    "CTransferReservoir": ["transfer"],
    "CGroundwater": ["getVectorGroundwaterReservoir", "setVectorGroundwaterReservoir"],
    "CWatershed": [f"{a}{b}" for b in ["CorrectionParameters", "ThornthwaiteReservoir", "ProgressiveReservoir",
                                       "TransferReservoir", "SnowReservoir", "Influence",
                                       "GroundwaterParameters", "Pumping"] for a in ["get", "set"]],
    "CTree": ["getVectorWatershed", "setVectorWatershed", "getConnection", "setConnection", "getStepsToUpdate"],
    "CStatesCollection": ["from_file", "to_file"],
    "CInputCollection": ["getVectorInput", "setVectorInput", "from_files"],
    "CForecastOutputCollection": ["getVariable", "getDates"],
    "COutputCollection": ["getFinalStates", "getVectorVariable", "getVariable", "getDates"],
    "CModel": ["getInputs", "setInputs", "set_default_init_states", "create_simulation", "run_simulation",
               "run_optimization", "run_forecast", "to_toml", "from_toml"],
    "CSimulation": ["getInputCollection", "setInputCollection", "getInputs", "getOutputs", "getStates",
                    "setStates", "run", "watertable_simulation", "getFlowLocal", "getMetrics", "to_toml",
                    "write_outputs"],
    "COptiSimulation": [],
    "CForecastSimulation": ["getForecastOutputs"],
    "CInfluence": ["getVectorPumpingReservoir", "setVectorPumpingReservoir"],
}


def test_every_class_has_its_own_methods():
    for name in dir(vostrel):
        cls = getattr(vostrel, name)
        if not (isinstance(cls, type) and name.startswith("C")):
            continue
        own = [k for k in cls.__dict__ if not k.startswith("__") and callable(cls.__dict__[k])]
        assert own == OWN_METHODS.get(name, []), name
    # The named parameters and their defaults.
    simulation = vostrel.CSimulation()
    for method in [simulation.getInputs, simulation.getOutputs]:
        assert method(val_id=0) is not None
    collection = vostrel.COutputCollection()
    assert collection.getDates(val_id=0) == [] and collection.getFinalStates(val_id=0) is not None
    assert vostrel.CForecastOutputCollection().getDates(val_id=0) == []
    with pytest.raises(TypeError):
        simulation.run(first=1, last=1, init=False)  # positional only
