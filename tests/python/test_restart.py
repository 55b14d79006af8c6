"""A run split in two, the second part started from the states the first part ended on,
gives the files of one run: through the states file of the command, and through getStates
and setStates of the module. The tree's watersheds hold uneven numbers of groundwater
stores, the river budget is on and the inputs go on past the first part's end."""

from datetime import date
from pathlib import Path

import pytest

import vostrel

# 1 -> 3, 2 -> 3, 3 -> 4 (outlet) with 2, 3, 1 and 1 groundwater stores: the shares of
# stores 2 and 3 pass through watershed 3, which has one, on their way to watershed 4.
TREE = "id downstream_id\n1 3\n2 3\n3 4\n4 0\n"

MODEL = """name = "{name}"
starting_date = {start}
ending_date = {end}

[input_format]
meteo_files = false
time_step = {{ days = 1 }}

[outputs]
budget = true
budget_riverflow = true
metrics = false
parameters = false
toml = false
states = true

[spinup]
cycles = {cycles}
starting_date = 1993-01-01
ending_date = 1994-12-31

[files]
rainfall = "examples/au_saumon/rainfall.txt"
pet = "examples/au_saumon/pet.txt"
temperature = "examples/au_saumon/temperature.txt"
tree = "tree.txt"
{states}
[watershed.all]
is_confluence = false
unit_time_step = false
meteo = {{ columns = [1], weights = [1.0] }}
river.concentration_time = {{ value = 1.5, lower = 0.0, upper = 10.0 }}
snow.degree_day.coefficient = {{ value = 3.0, lower = 0.001, upper = 7.0 }}
thornthwaite.capacity = {{ value = 10.0, lower = 0.0, upper = 500.0 }}
progressive.capacity = {{ value = 180.0, lower = 0.0, upper = 650.0 }}
transfer.runsee = {{ value = 25.0, lower = 1.0, upper = 9999.0 }}
transfer.halflife = {{ value = 0.1, lower = 0.05, upper = 10.0 }}
groundwater.observed_reservoir = 1

[watershed.all.groundwater.1]
halflife_baseflow = {{ value = 0.4, lower = 0.05, upper = 15.0 }}
halflife_drainage = {{ value = 5.0, lower = 0.05, upper = 50.0 }}

[watershed.1]
river.area = {{ value = 120.0 }}

[watershed.1.groundwater.1]
halflife_baseflow = {{ value = 0.6, lower = 0.05, upper = 15.0 }}
halflife_drainage = {{ value = 4.0, lower = 0.05, upper = 50.0 }}

[watershed.1.groundwater.2]
halflife_baseflow = {{ value = 3.0, lower = 0.05, upper = 15.0 }}

[watershed.2]
river.area = {{ value = 300.0 }}

[watershed.2.groundwater.1]
halflife_baseflow = {{ value = 0.3, lower = 0.05, upper = 15.0 }}
halflife_drainage = {{ value = 3.0, lower = 0.05, upper = 50.0 }}

[watershed.2.groundwater.2]
halflife_baseflow = {{ value = 2.0, lower = 0.05, upper = 15.0 }}
halflife_drainage = {{ value = 8.0, lower = 0.05, upper = 50.0 }}

[watershed.2.groundwater.3]
halflife_baseflow = {{ value = 6.0, lower = 0.05, upper = 15.0 }}
exchanges = {{ value = -0.5, lower = -20.0, upper = 20.0 }}

[watershed.3]
river.area = {{ value = 80.0 }}
river.propagation_time = {{ value = 1.0, lower = 0.0, upper = 10.0 }}

[watershed.4]
river.area = {{ value = 60.0 }}
river.propagation_time = {{ value = 2.5, lower = 0.0, upper = 10.0 }}
"""

FIRST_INPUT_DAY = date(1993, 1, 1)
START, END = "1995-01-01", "2002-12-31"
SPLITS = [("1996-03-14", "1996-03-15"), ("1998-12-31", "1999-01-01"), ("2001-06-30", "2001-07-01")]


def write_model(directory, name, start, end, cycles=2, states=None):
    states_line = f'states = "{states}"\n' if states else ""
    text = MODEL.format(name=name, start=start, end=end, cycles=cycles, states=states_line)
    (directory / f"{name}.toml").write_text(text)
    return f"{name}.toml"


def result_files(out):
    """Every result file of an output folder by its path inside the folder."""
    return {str(p.relative_to(out)): p.read_text() for p in sorted(out.rglob("*.csv"))}


def rows_from(text, date):
    """The header and the rows of a dated result file from that date on."""
    lines = text.splitlines()
    kept = [line for line in lines[1:] if line[:10] >= date]
    assert kept and kept[0].startswith(date)
    return [lines[0], *kept]


@pytest.fixture
def basin(example_dir, monkeypatch):
    (example_dir / "tree.txt").write_text(TREE)
    monkeypatch.chdir(example_dir)
    return example_dir


@pytest.fixture
def whole(basin, talvix):
    """The files of one run over the whole period."""
    done = talvix(write_model(basin, "whole", START, END), cwd=basin)
    assert (done.returncode, done.stdout) == (0, "")
    files = result_files(basin / "outputs-whole")
    # The budget of the river flow of watershed 4 holds the shares of all three stores of
    # watershed 2, though it has one store of its own, as watershed 3 between them.
    header = files["budget_riverflow/watershed_4.csv"].splitlines()[0]
    assert "Baseflow.3" in header.replace(" ", "")
    return files


def cells(line):
    return [c.strip() for c in (line.split(";") if ";" in line else line.split())]


def assert_second_part_is_the_whole_run(second, whole, restart, tolerance=0.0):
    """The files of the second part hold the rows of one run from the restart on (its final
    states whole), each value within `tolerance` of one run's."""
    assert second.keys() == whole.keys()
    for name, text in second.items():
        expected = whole[name].splitlines() if name == "final_states.csv" else rows_from(whole[name], restart)
        got = text.splitlines()
        if tolerance == 0.0:
            assert got == expected, name
            continue
        assert len(got) == len(expected) and got[0] == expected[0], name
        for line, other in zip(got[1:], expected[1:]):
            a, b = cells(line), cells(other)
            assert a[0] == b[0] and len(a) == len(b), name
            off = [(title, x, y) for title, x, y in zip(cells(got[0])[1:], a[1:], b[1:])
                   if x != y and not abs(float(x) - float(y)) <= tolerance]
            assert off == [], (name, a[0])


@pytest.mark.parametrize("last, restart", SPLITS, ids=[s[1] for s in SPLITS])
def test_a_run_restarted_from_its_states_file_gives_the_files_of_one_run(basin, talvix, whole, last, restart):
    done = talvix(write_model(basin, "first", START, last), cwd=basin)
    assert (done.returncode, done.stdout) == (0, "")
    first = result_files(basin / "outputs-first")
    lines = first["riverflow.csv"].splitlines()
    assert lines == whole["riverflow.csv"].splitlines()[: len(lines)]

    second = write_model(basin, "second", restart, END, cycles=0, states="outputs-first/final_states.csv")
    done = talvix(second, cwd=basin)
    assert (done.returncode, done.stdout) == (0, "")
    # The states file keeps 5 decimals: a last digit may differ.
    assert_second_part_is_the_whole_run(result_files(basin / "outputs-second"), whole, restart, tolerance=1e-4)


@pytest.mark.parametrize("init", [False, True], ids=["run as set up", "time-step parameters derived again"])
@pytest.mark.parametrize("last, restart", SPLITS, ids=[s[1] for s in SPLITS])
def test_states_taken_from_python_restart_a_new_simulation_exactly(basin, whole, last, restart, init):
    def loaded(name, start, end, cycles=2):
        model = vostrel.CModel()
        error = model.from_toml(write_model(basin, name, start, end, cycles), True)
        assert (error.getInt(0), error.getString(0)) == (0, "")
        return model

    model = loaded("first", START, last)
    first, error = model.run_simulation(vostrel.CSimulationSettings(False))
    assert error.getInt(0) == 0
    # Steps count from the first input day; the inputs go on to the end of 2002.
    istart = (date.fromisoformat(restart) - FIRST_INPUT_DAY).days + 1
    states = first.getStates(istart - 1)

    model = loaded("second", restart, END, cycles=0)
    second, error = model.create_simulation(vostrel.CSimulationSettings(False))
    assert error.getInt(0) == 0
    second.setStates(states, istart - 1, False)
    # Deriving the parameters again keeps the flows on their way, the river budget's too.
    second.run(istart, second.getInt(0), init)
    settings = (model.getOptimizationSettings(0), model.getForecastSettings(0), vostrel.COutputSettings(False))
    assert second.write_outputs("py", *settings).getInt(0) == 0
    assert_second_part_is_the_whole_run(result_files(Path("py")), whole, restart)


def states_set_elsewhere(simulation, states, step):
    simulation.setStates(states, step, False)


def level_changed_through_the_tree(simulation, states, step):
    simulation.getTree(0).getVectorWatershed(0)[0].getProgressiveReservoir(0).setFloat(1.0, 0)  # its level


@pytest.mark.parametrize("move_stores", [states_set_elsewhere, level_changed_through_the_tree])
def test_a_run_step_by_step_ends_on_the_states_of_its_last_step(basin, whole, move_stores):
    # As data assimilation drives it: one step per call, the states taken and set again
    # on the way. The final states are those of the last step run, whatever moves the
    # stores after it (states set elsewhere, a level changed through the tree).
    last, restart = SPLITS[1]

    def loaded(name, start, end, cycles=2):
        model = vostrel.CModel()
        assert model.from_toml(write_model(basin, name, start, end, cycles), True).getInt(0) == 0
        return model

    first, error = loaded("first", START, last).run_simulation(vostrel.CSimulationSettings(False))
    istart = (date.fromisoformat(restart) - FIRST_INPUT_DAY).days + 1
    states = first.getStates(istart - 1)

    model = loaded("second", restart, END, cycles=0)
    second, error = model.create_simulation(vostrel.CSimulationSettings(False))
    second.setStates(states, istart - 1, False)
    n = second.getInt(0)
    for t in range(istart, n + 1):
        second.run(t, t, False)
        if t % 500 == 0:
            second.setStates(second.getStates(t), t, False)
        if t % 700 == 0:
            assert second.getOutputs().getVariable(0).getData()[t - 1, 3] > 0.0
    move_stores(second, states, istart - 1)
    settings = (model.getOptimizationSettings(0), model.getForecastSettings(0), vostrel.COutputSettings(False))
    assert second.write_outputs("py", *settings).getInt(0) == 0
    assert_second_part_is_the_whole_run(result_files(Path("py")), whole, restart)
