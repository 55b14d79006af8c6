"""The store budget closes on every step for every configuration: each case below sends
some water where the example's stores send none (into the model from outside, out of it
through no column, or on a path that makes a column count twice)."""

import pytest

from model_text import replaced
from store_budget import budget_rows, imbalances

MODEL = "examples/au_saumon/model.toml"
EXAMPLE = "examples/au_saumon"
BUDGET = "outputs-au_saumon/budget/watershed_1.csv"
AREA_KM2 = 738.0
STEP_S = 86400.0
# Each column is written to 5 decimals (5e-6 each, some 20 terms), and the stores add and
# take in 32-bit floats on levels of a few hundred mm (a unit in the last place is 3e-5):
# 1e-3 mm bounds both, while every term a wrong balance misses exceeds it on some step.
TOLERANCE = 1e-3

STORE_1 = "[watershed.1.groundwater.1]\n"
TRANSFER_HALFLIFE = "halflife = { value = 0.1, opti = false, lower = 0.05, upper = 10.0 }"
DIRECT_PUMPING = [
    ("[files]", f'[files]\ngroundwaterpumping = "{EXAMPLE}/pumping.txt"'),
    ("observed_reservoir = 1", "observed_reservoir = 1\ndirect_reservoir_pumping = true"),
]
NO_SOIL_STORE = [
    ("capacity = { value = 10.0,", "capacity = { value = -10.0,"),
    ("capacity = { value = 180.0,", "capacity = { value = 0.0,"),
    ("melting = { value = 0.0,", "melting = { value = 10.0,"),  # 1 mm a day
]


def series(path):
    """A one-column series file of the example as {date: value}."""
    return {line.split()[0]: float(line.split()[1]) for line in path.read_text().splitlines()[1:]}


def write_series(path, header, values):
    path.write_text(header + "\n" + "".join(f"{date} {value}\n" for date, value in values.items()))


def day(row):
    return row["Date"][:10]


def with_pumping(directory):
    """Withdrawals of 30 m3/s, ten days a month, that run the first store dry at times, and
    injections of 5 m3/s for two days after each; the water they add to the store [mm]."""
    dates = series(directory / EXAMPLE / "rainfall.txt")
    pumping = {d: -30.0 if i % 30 < 10 else 5.0 if i % 30 < 12 else 0.0 for i, d in enumerate(dates)}
    write_series(directory / EXAMPLE / "pumping.txt", "date pumping_m3s", pumping)
    return {"pumped": lambda row: 0.001 * pumping[day(row)] * STEP_S / AREA_KM2}


def with_pumping_unused(directory):
    """The pumping file, for a model whose groundwater stores do not run."""
    with_pumping(directory)
    return {}


def with_snow_series(directory):
    """A snow series: the rainfall of the days below 0 degrees C falls once more as snow."""
    rain = series(directory / EXAMPLE / "rainfall.txt")
    temperature = series(directory / EXAMPLE / "temperature.txt")
    write_series(directory / EXAMPLE / "snow.txt", "date snow_mm",
                 {d: rain[d] if temperature[d] < 0.0 else 0.0 for d in rain})
    return {}


def with_soil_water_lost(directory):
    """What reaches the soil, without a snow series: the ground melt (1 mm a day while the
    pack holds it) and the rainfall of a step that leaves no pack unless it fell as snow."""
    temperature = series(directory / EXAMPLE / "temperature.txt")

    def lost(before, row):
        fell_as_snow = temperature[day(row)] < 0.0
        pack = before["H_snow"] + (row["Rainfall"] if fell_as_snow else 0.0)
        rain = row["Rainfall"] if row["H_snow"] == 0.0 and not fell_as_snow else 0.0
        return min(1.0, pack) + rain

    return {"soil_lost": lost}


def nothing(directory):
    return {}


def without_groundwater(text):
    return text[: text.index("[watershed.1.groundwater]")]


def edits(*replacements):
    return lambda text: replaced(text, replacements)


def overflow(loss):
    return edits((TRANSFER_HALFLIFE, TRANSFER_HALFLIFE + f'\noverflow.loss = "{loss}"\n'
                  "overflow.threshold = { value = 3.0 }\noverflow.halflife = { value = 2.0 }"))


def anything(rows, terms):
    return 1.0


def largest(column):
    return lambda rows, terms: max(r[column] for r in rows)


# The model's edit, the files it needs (giving the terms no column holds), the balance's
# other arguments, and a figure that shows the case moves the water it is about (it must
# exceed 0.01 mm). Without a transfer store the pumping enters nowhere.
CASES = [
    pytest.param(edits(), nothing, {"stores": 2}, anything, id="example"),
    pytest.param(without_groundwater, nothing, {"stores": 1, "emptying": (1,)}, largest("Soil_seepage"),
                 id="default store"),
    pytest.param(
        edits(("exchanges = { value = 0.0,", "exchanges = { value = 10.0,"),
              ("exchanges = { value = 0.0,", "exchanges = { value = -10.0,")),
        nothing, {"stores": 2},
        lambda rows, terms: min(max(r["Gw_exchanges.1"] for r in rows), -min(r["Gw_exchanges.2"] for r in rows)),
        id="exchanges"),
    pytest.param(edits(("halflife_drainage = { value = 0.0,", "halflife_drainage = { value = 10.0,")),
                 nothing, {"stores": 2}, largest("Gw_drainage.2"), id="drainage of the last store"),
    pytest.param(edits(("halflife_baseflow = { value = 3.0,", "halflife_baseflow = { value = 0.0,")),
                 nothing, {"stores": 2, "emptying": (2,)}, largest("Gw_drainage.1"), id="last store without outlet"),
    pytest.param(overflow("groundwater"), nothing, {"stores": 2, "overflow_to_groundwater": True},
                 largest("Soil_overflow"), id="transfer overflow to groundwater"),
    pytest.param(overflow("loss"), nothing, {"stores": 2}, largest("Soil_overflow"), id="transfer overflow lost"),
    pytest.param(
        edits(*DIRECT_PUMPING), with_pumping, {"stores": 2},
        lambda rows, terms: min(max(r["GW_unmet_pump"] for r in rows), max(map(terms["pumped"], rows))),
        id="direct pumping"),
    pytest.param(edits(*DIRECT_PUMPING, ("runsee = { value = 25.0,", "runsee = { value = 0.0,")),
                 with_pumping_unused, {"stores": 2}, anything, id="no transfer store"),
    pytest.param(edits(("[files]", f'[files]\nsnow = "{EXAMPLE}/snow.txt"')), with_snow_series, {"stores": 2},
                 largest("Snow"), id="snow series"),
    pytest.param(
        edits(*NO_SOIL_STORE), with_soil_water_lost, {"stores": 2},
        lambda rows, terms: max(map(terms["soil_lost"], rows, rows[1:])), id="no soil store"),
]


@pytest.mark.parametrize("edit, files, identity, moved", CASES)
def test_the_store_budget_closes_every_step(talvix, example_dir, edit, files, identity, moved):
    (example_dir / "model.toml").write_text(edit((example_dir / MODEL).read_text()))
    terms = identity | files(example_dir)
    done = talvix("model.toml", cwd=example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")

    rows = budget_rows(example_dir / BUDGET)
    assert len(rows) == 2922
    assert moved(rows, terms) > 0.01
    off = [(row["Date"], round(x, 5)) for row, x in zip(rows[1:], imbalances(rows, **terms)) if abs(x) > TOLERANCE]
    assert off == []


@pytest.mark.parametrize("loss", ["loss", "groundwater"])
def test_the_overflow_loss_of_a_groundwater_store_changes_nothing(talvix, example_dir, loss):
    spilling = STORE_1 + "overflow.threshold = { value = 5.0 }\noverflow.halflife = { value = 0.2 }\n"
    results = {}
    for given in ("no", loss):
        text = replaced((example_dir / MODEL).read_text(), [(STORE_1, spilling + f'overflow.loss = "{given}"\n')])
        (example_dir / "model.toml").write_text(text)
        assert talvix("model.toml", cwd=example_dir).returncode == 0
        out = example_dir / "outputs-au_saumon"
        results[given] = [(out / name).read_text() for name in ("riverflow.csv", "budget/watershed_1.csv")]
    assert results[loss] == results["no"]
    assert max(r["Gw_overflow.1"] for r in budget_rows(out / "budget/watershed_1.csv")) > 0.1


def test_the_first_row_closes_against_the_levels_the_run_started_from(talvix, example_dir):
    (example_dir / "model.toml").write_text(replaced((example_dir / MODEL).read_text(), [("cycles = 3", "cycles = 0")]))
    assert talvix("model.toml", cwd=example_dir).returncode == 0
    rows = budget_rows(example_dir / BUDGET)
    empty = {column: 0.0 for column in rows[0]}
    assert rows[0]["H_snow"] > 1.0
    assert abs(imbalances([empty, rows[0]], 2)[0]) <= TOLERANCE
