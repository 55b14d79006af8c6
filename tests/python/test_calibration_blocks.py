"""Calibrations of a basin of several watersheds block by block, through the command and
from Python: a block's evaluations run only what the block can change, so the results of
calibrating some watersheds do not depend on the watersheds below them, and the module
writes the files the command writes."""

import re

import pytest

# 1 -> 2 -> 4 -> 5 (outlet), 3 -> 4 and 6 -> 5; the basin cut below 4 keeps 1 to 4, in the
# same positions.
FULL_TREE = "id downstream\n1 2\n2 4\n3 4\n4 5\n6 5\n5 0\n"
CUT_TREE = "id downstream\n1 2\n2 4\n3 4\n4 0\n"
AREAS = {1: 120.0, 2: 90.0, 3: 200.0, 4: 60.0, 6: 150.0, 5: 80.0}
PROGRESS = re.compile(r"^Iteration \d+: objective function = .{9}$")

MODEL = """
name = "{name}"
starting_date = 1995-01-01
ending_date = 1997-12-31

[input_format]
meteo_files = false
time_step = {{ days = 1 }}

[outputs]
budget = false
budget_riverflow = false
metrics = true
parameters = true
toml = true
states = true

[spinup]
cycles = 2
starting_date = 1993-01-01
ending_date = 1994-12-31

[optimization]
maxit = 15
method = "{method}"
selected_watersheds = {selected}
river_objective_function = "nse"
transformation = "no"
verbose = true

[forecast]
forecast = false

[files]
rainfall = "examples/au_saumon/rainfall.txt"
pet = "examples/au_saumon/pet.txt"
temperature = "examples/au_saumon/temperature.txt"
riverobs = "{riverobs}"
tree = "{tree}"

[watershed.all]
is_confluence = false
unit_time_step = false
meteo.columns = [1]
meteo.weights = [1.0]
river.area = {{ value = 100.0, opti = true }}
river.exchange_riverflow = {{ value = 0.0, opti = true }}
river.concentration_time = {{ value = 1.0, lower = 0.0, upper = 5.0, opti = true }}
river.propagation_time = {{ value = 1.5, lower = 0.0, upper = 5.0 }}
snow.degree_day.coefficient = {{ value = 3.0, lower = 0.5, upper = 7.0, opti = true }}
thornthwaite.capacity = {{ value = 40.0, lower = 0.0, upper = 500.0, opti = true }}
progressive.capacity = {{ value = 180.0, lower = 0.0, upper = 650.0 }}
transfer.runsee = {{ value = 25.0, lower = 1.0, upper = 9999.0, opti = true }}
transfer.halflife = {{ value = 0.1, lower = 0.05, upper = 10.0, opti = true }}
groundwater.observed_reservoir = 1

[watershed.all.groundwater.1]
halflife_baseflow = {{ value = 0.4, lower = 0.05, upper = 15.0, opti = true }}
halflife_drainage = {{ value = 5.0, lower = 0.05, upper = 50.0 }}

[watershed.all.groundwater.2]
halflife_baseflow = {{ value = 3.0, lower = 0.05, upper = 15.0 }}
"""


def observations(example_dir, columns):
    """River observations of `columns` watersheds: the example's, scaled and shifted per
    watershed."""
    rows = (example_dir / "examples/au_saumon/riverobs.txt").read_text().splitlines()[1:]
    dates = [r.split()[0] for r in rows]
    values = [float(r.split()[1]) for r in rows]
    lines = ["date " + " ".join(f"q{j + 1}" for j in range(columns))]
    for i, date in enumerate(dates):
        row = []
        for j in range(columns):
            v = values[max(i - j, 0)]
            row.append("-2" if v < 0 else f"{v * (0.2 + 0.15 * j):.4f}")
        lines.append(date + " " + " ".join(row))
    return "\n".join(lines) + "\n"


def write_basin(example_dir, name, tree, method, selected, ties=""):
    """A model of the basin of the tree file text `tree`; returns its file name."""
    ids = [int(line.split()[0]) for line in tree.splitlines()[1:]]
    (example_dir / f"{name}_tree.txt").write_text(tree)
    (example_dir / f"{name}_riverobs.txt").write_text(observations(example_dir, len(ids)))
    text = MODEL.format(name=name, method=method, selected=selected, riverobs=f"{name}_riverobs.txt",
                        tree=f"{name}_tree.txt")
    for i in ids:
        text += f"\n[watershed.{i}]\nriver.area = {{ value = {AREAS[i]}, opti = true }}\n"
    (example_dir / f"{name}.toml").write_text(text + ties)
    return f"{name}.toml"


def rows_by_id(path, ids):
    """The rows of a per-watershed result file (ID first), for these ids."""
    rows = {}
    for line in path.read_text().splitlines()[1:]:
        cells = [c.strip() for c in line.split(";")]
        if int(cells[0]) in ids:
            rows[int(cells[0])] = cells
    return rows


def columns_by_id(path, ids):
    """The columns of a series file (Date, then one column per watershed id)."""
    lines = path.read_text().splitlines()
    header = [c.strip() for c in lines[0].split(";")]
    table = [[c.strip() for c in line.split(";")] for line in lines[1:]]
    return {int(h): [row[j] for row in table] for j, h in enumerate(header) if j > 0 and int(h) in ids}


@pytest.mark.parametrize(
    "method, selected, ties",
    [
        ("independent", "[2, 4]", ""),
        # 3 is tied to 2 and runs with it; 1 is tied to 4.
        ("independent", "[4, 2, 3]",
         "\n[watershed.3.transfer]\nrunsee = { value = 25.0, lower = 1.0, upper = 9999.0, sameas = 2 }\n"
         "\n[watershed.1.snow.degree_day]\ncoefficient = { value = 3.0, lower = 0.5, upper = 7.0, sameas = 4 }\n"),
        ("strahler", "[1, 2, 3, 4]", ""),
    ],
)
def test_blocks_ignore_the_watersheds_below_them(talvix, example_dir, method, selected, ties):
    """Calibrating watersheds of the basin gives what calibrating them in the basin cut
    below them gives: the same evaluations, parameters, flows and scores."""
    done = {}
    for name, tree in [("full", FULL_TREE), ("cut", CUT_TREE)]:
        model = write_basin(example_dir, name, tree, method, selected, ties)
        run = talvix(model, cwd=example_dir)
        assert run.returncode == 0, run.stdout
        done[name] = run.stdout.splitlines()
        assert done[name] and all(PROGRESS.match(line) for line in done[name]), run.stdout
    assert done["full"] == done["cut"]

    full, cut = example_dir / "outputs-full", example_dir / "outputs-cut"
    kept = {1, 2, 3, 4}
    for name in ["parameters.csv", "metrics_opti_riverflow.csv", "metrics_riverflow.csv"]:
        rows = rows_by_id(full / name, kept)
        assert len(rows) == 4, name
        # The name column is the run's; the watersheds' values must agree.
        assert rows == rows_by_id(cut / name, kept), name
    assert columns_by_id(full / "riverflow.csv", kept) == columns_by_id(cut / "riverflow.csv", kept)
    # The watersheds below were not calibrated.
    header = [c.strip() for c in (full / "parameters.csv").read_text().splitlines()[0].split(";")]
    for row in rows_by_id(full / "parameters.csv", {5, 6}).values():
        assert (row[header.index("Thorn_capacity")], row[header.index("Transfer_runsee")]) == ("40.00000", "25.00000")


TIES = ("\n[watershed.6.transfer]\nrunsee = { value = 25.0, lower = 1.0, upper = 9999.0, sameas = 3 }\n"
        "\n[watershed.1.snow.degree_day]\ncoefficient = { value = 3.0, lower = 0.5, upper = 7.0, sameas = 4 }\n")


@pytest.mark.parametrize(
    "first, then, ties",
    [
        ("[2]", "[4]", ""),
        ("[3, 1]", "[4, 6]", ""),
        ("[2, 3]", "[4, 6, 5]", TIES),
    ],
)
def test_later_blocks_as_from_the_calibrated_model(talvix, example_dir, first, then, ties):
    """A calibration's later blocks give what calibrating them from the model written back
    after its first blocks gives: their evaluations use the flows kept from earlier blocks
    where those still hold, and rerun the watersheds whose flows changed."""
    both = first[:-1] + ", " + then[1:]
    model = write_basin(example_dir, "whole", FULL_TREE, "independent", both, ties)
    whole = talvix(model, cwd=example_dir)
    assert whole.returncode == 0, whole.stdout
    model = write_basin(example_dir, "first", FULL_TREE, "independent", first, ties)
    step = talvix(model, cwd=example_dir)
    assert step.returncode == 0, step.stdout

    echo = (example_dir / "outputs-first" / "parameters.toml").read_text()
    echo = echo.replace('name = "first"', 'name = "then"')
    echo, count = re.subn(r"(?m)^selected_watersheds = .*$", f"selected_watersheds = {then}", echo)
    assert count == 1
    (example_dir / "then.toml").write_text(echo)
    then_step = talvix("then.toml", cwd=example_dir)
    assert then_step.returncode == 0, then_step.stdout

    assert whole.stdout.splitlines() == step.stdout.splitlines() + then_step.stdout.splitlines()
    whole_out, then_out = example_dir / "outputs-whole", example_dir / "outputs-then"
    for name in ["parameters.csv", "riverflow.csv", "metrics_opti_riverflow.csv", "final_states.csv"]:
        assert (whole_out / name).read_bytes() == (then_out / name).read_bytes(), name


def test_module_writes_what_the_command_writes(talvix, example_dir, monkeypatch):
    """The calibration of the basin from Python gives the command's files."""
    vostrel = pytest.importorskip("vostrel")
    ties = "\n[watershed.6.transfer]\nrunsee = { value = 25.0, lower = 1.0, upper = 9999.0, sameas = 3 }\n"
    model_file = write_basin(example_dir, "full", FULL_TREE, "independent", "[5, 4, 2, 6, 3, 1]", ties)
    run = talvix(model_file, cwd=example_dir)
    assert run.returncode == 0, run.stdout

    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    error = model.from_toml(model_file, True)
    assert error.getInt(0) == 0, error.getString(0)
    calibrated, error = model.run_optimization(vostrel.COptimizationSettings(False))
    assert error.getInt(0) == 0, error.getString(0)
    (example_dir / "module").mkdir()
    calibrated.write_outputs("module", model.getOptimizationSettings(0), model.getForecastSettings(0),
                             vostrel.COutputSettings(False))
    for name in ["parameters.csv", "riverflow.csv", "metrics_opti_riverflow.csv"]:
        assert (example_dir / "module" / name).read_bytes() == (example_dir / "outputs-full" / name).read_bytes(), name


CAPACITY = "progressive.capacity = {{ value = 180.0, lower = 0.0, upper = 650.0{tie} }}"


@pytest.mark.parametrize(
    "all_tie, ties, message",
    [
        ("", "\n[watershed.4.progressive]\ncapacity = { value = 180.0, sameas = 2 }\n"
             "\n[watershed.2.progressive]\ncapacity = { value = 180.0, sameas = 4 }\n",
         "Sameas ties of progressive.capacity form a cycle: watershed 2 -> 4 -> 2."),
        # The all section ties every watershed to 3, whose own section ties it to 4.
        (", sameas = 3", "\n[watershed.3.progressive]\ncapacity = { value = 180.0, sameas = 4 }\n",
         "Sameas ties of progressive.capacity lead into a cycle: watershed 1 -> 3 -> 4 -> 3."),
    ],
)
def test_a_cycle_of_ties_stops_the_calibration(talvix, example_dir, all_tie, ties, message):
    """Ties in a cycle have no value to copy: the calibration is refused at its set-up
    rather than run with the cycle's own values, unsearched."""
    model = write_basin(example_dir, "cycle", FULL_TREE, "all", "[1, 2, 3, 4, 5, 6]", ties)
    path = example_dir / model
    path.write_text(path.read_text().replace(CAPACITY.format(tie=""), CAPACITY.format(tie=all_tie)))
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, f" {message}\n")
    assert not (example_dir / "outputs-cycle").exists()
