"""What a simulation run from Python holds and writes once it has run: its final states,
read or written late, are those of its last step whatever changes through a view since;
the river budget is what its set-up made; a calibration scores the steps it writes."""

import math
from pathlib import Path

import pytest

import vostrel
from model_text import edited_copy
from simulations import BUDGET_FILES, RIVER_BUDGET, created, loaded, result_files, write

MODEL = "examples/au_saumon/model.toml"
CALIBRATION = "examples/au_saumon/calibration.toml"
LAST = 1000  # the step the runs below stop at, 1995-09-27; the inputs go on to 2002


@pytest.fixture
def basin(example_dir, monkeypatch):
    monkeypatch.chdir(example_dir)
    return example_dir


def states_file(states, path):
    states.to_file(path, [1])
    return Path(path).read_text()


def nothing(simulation):
    pass


def river_budget_switched(simulation):
    simulation.getOutputSettings(0).setBool(not simulation.getOutputSettings(0).getBool(RIVER_BUDGET), RIVER_BUDGET)


def pet_cut_to_the_steps_run(simulation):
    pet = simulation.getInputs().getInput(1)
    pet.setData(pet.getData()[:LAST])


# Each change is made after the run and before the states are read; `held` changes
# through a view of the output settings taken before the run.
@pytest.mark.parametrize("river_budget", [False, True], ids=["no river budget", "river budget"])
@pytest.mark.parametrize("change", ["nothing", "switch", "held view", "inputs"])
def test_final_states_read_late_are_those_of_the_last_step_run(basin, river_budget, change):
    model = loaded(MODEL, river_budget)
    simulation = created(model)
    held = simulation.getOutputSettings(0)
    simulation.run(1, LAST, False)
    expected = states_file(simulation.getStates(LAST), "expected.csv")
    # 15 values a watershed and its id; the river budget's windows make 47.
    assert len(expected.splitlines()[1].split()) == (48 if river_budget else 16)
    assert float(expected.splitlines()[1].split()[2]) > 0.0  # a soil store holds water

    if change == "switch":
        river_budget_switched(simulation)
    elif change == "held view":
        held.setBool(not river_budget, RIVER_BUDGET)
    elif change == "inputs":
        pet_cut_to_the_steps_run(simulation)

    assert states_file(simulation.getOutputs().getFinalStates(0), "read.csv") == expected
    assert write(simulation, model, "out") == (0, "")
    assert (basin / "out" / "final_states.csv").read_text() == expected


@pytest.mark.parametrize("river_budget", [False, True], ids=["no river budget", "river budget"])
def test_a_river_budget_switched_between_runs_takes_effect_at_the_next_set_up(basin, river_budget):
    model = loaded(MODEL, river_budget)
    model.getOutputSettings(0).setBool(True, BUDGET_FILES)
    whole = created(model)
    whole.run(1, whole.getInt(0), False)
    assert write(whole, model, "whole") == (0, "")

    switched = created(model)
    switched.run(1, 2000, False)
    river_budget_switched(switched)
    switched.run(2001, switched.getInt(0), False)
    assert switched.getStates(switched.getInt(0)) is not None
    assert write(switched, model, "switched") == (0, "")

    files = result_files(basin / "switched")
    assert files == result_files(basin / "whole")
    assert any(name.startswith("budget_riverflow/") for name in files) == river_budget

    # A new set-up follows the switch.
    model.getOutputSettings(0).setBool(not river_budget, RIVER_BUDGET)
    again = created(model)
    again.run(1, again.getInt(0), False)
    assert write(again, model, "again") == (0, "")
    assert any(name.startswith("budget_riverflow/") for name in result_files(basin / "again")) != river_budget


# A groundwater pumping series whose lagged store holds water: refreshing the water table
# moves that store after the run.
PUMPING = [
    ("[files]\n", '[files]\ngroundwaterpumping = "pumping.txt"\n'),
    ("[watershed.1.groundwater]\n",
     "[watershed.1.pumping.groundwater]\nhalflife_rise = { value = 2.0 }\nhalflife_fall = { value = 3.0 }\n"
     "coefficient = { value = 0.5 }\n\n[watershed.1.groundwater]\n"),
]


def test_refreshing_the_water_table_after_a_run_leaves_its_final_states(basin):
    rows = (basin / "examples/au_saumon/rainfall.txt").read_text().splitlines()[1:]
    (basin / "pumping.txt").write_text(
        "date pumping_m3s\n" + "".join(f"{row.split()[0]} {-2.0 if i % 20 < 5 else 0.0}\n" for i, row in enumerate(rows)))
    model = loaded(edited_copy(basin, MODEL, PUMPING))
    simulation = created(model)
    simulation.run(1, LAST, False)
    expected = states_file(simulation.getStates(LAST), "expected.csv")

    simulation.watertable_simulation(LAST)
    moved = states_file(simulation.getStates(LAST), "moved.csv")
    assert moved != expected  # the lagged pumping store moved
    assert write(simulation, model, "out") == (0, "")
    assert (basin / "out" / "final_states.csv").read_text() == expected


def test_a_non_finite_final_state_is_reported_at_the_step_of_the_states(basin):
    model = loaded(MODEL)
    simulation = created(model)
    simulation.run(1, 730, False)
    states = simulation.getStates(730)
    states.getVectorStates(0)[0].setFloat(math.nan, 5)  # the river pumping store, unused here
    simulation.setStates(states, 730, False)
    simulation.run(731, LAST, False)
    assert write(simulation, model, "out") == (
        -1, 'Non-finite value NaN in "out/final_states.csv" for watershed 1 at 1995-09-27 00:00:00 '
           "(column h_pump_riv).")


def metrics_row(path):
    return [cell.strip() for cell in Path(path).read_text().splitlines()[1].split(";")[2:] if cell.strip()]


def test_a_calibration_rerun_over_part_of_its_window_scores_the_steps_written(basin):
    model = vostrel.CModel()
    assert model.from_toml(CALIBRATION, True).getInt(0) == 0
    model.getOptimizationSettings(0).setInt(20, 0)  # maxit: a short search will do
    model.getOptimizationSettings(0).setBool(False, 0)  # verbose
    calibration, error = model.run_optimization(vostrel.COptimizationSettings(False))
    assert error.getInt(0) == 0
    assert write(calibration, model, "whole") == (0, "")
    window = metrics_row("whole/metrics_opti_riverflow.csv")

    # Written: steps 731 to 2000; the window is 1096 to 3652.
    calibration.run(731, 2000, False)
    assert write(calibration, model, "part") == (0, "")
    part = metrics_row("part/metrics_opti_riverflow.csv")
    scores = calibration.getMetrics(1, 1096, 2000)[0]
    assert part == [f"{v:.2f}" for v in scores[:10]] != window

    # No step of the window written: every score is missing, as over steps without data.
    calibration.run(731, 1000, False)
    assert write(calibration, model, "none") == (0, "")
    for name in ["metrics_opti_riverflow.csv", "metrics_opti_watertable.csv"]:
        assert {c for cell in metrics_row(f"none/{name}") for c in cell} == {"*"}, name
