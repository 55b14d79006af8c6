"""The signs of the two soil capacities choose the soil stores that run, and negative
store parameters (a calibration nudge among them) run to the end, through the command."""

import pytest

from model_text import edited_copy, replaced

MODEL = "examples/au_saumon/model.toml"
OUT = "outputs-au_saumon"


def columns(path):
    """A result file as {title: [values]}; the Date column stays text."""
    lines = path.read_text().splitlines()
    titles = [t.strip() for t in lines[0].split(";")]
    rows = [[v.strip() for v in line.split(";")] for line in lines[1:]]
    table = {t: [r[i] for r in rows] for i, t in enumerate(titles)}
    return {t: (v if t == "Date" else [float(x) for x in v]) for t, v in table.items()}


def rainfed_model(example_dir, thornthwaite, progressive):
    """The example without temperatures (all precipitation is rain) and with the two
    soil capacities given."""
    replacements = [
        ('temperature = "examples/au_saumon/temperature.txt"', ""),
        ("capacity = { value = 10.0,", f"capacity = {{ value = {thornthwaite},"),
        ("capacity = { value = 180.0,", f"capacity = {{ value = {progressive},"),
    ]
    return edited_copy(example_dir, MODEL, replacements, f"soil_{thornthwaite}_{progressive}.toml")


# (thornthwaite, progressive, mode): "both", "thornthwaite", "progressive", "zero
# bucket" or "none".
CAPACITIES = [
    (10.0, 180.0, "both"),
    (10.0, 0.0, "thornthwaite"),
    (0.0, 180.0, "progressive"),
    (-5.0, 180.0, "progressive"),
    (0.0, 0.0, "zero bucket"),
    (-5.0, 0.0, "none"),
    (-5.0, -5.0, "none"),
]


@pytest.mark.parametrize("thornthwaite, progressive, mode", CAPACITIES)
def test_capacity_signs_choose_the_soil_stores(talvix, example_dir, thornthwaite, progressive, mode):
    done = talvix(rainfed_model(example_dir, thornthwaite, progressive), cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    budget = columns(example_dir / OUT / "budget" / "watershed_1.csv")
    flows = columns(example_dir / OUT / "riverflow.csv")["1"]

    # A store that does not run keeps its empty level.
    thornthwaite_runs = mode in ("both", "thornthwaite")
    progressive_runs = mode in ("both", "progressive")
    assert any(h > 0 for h in budget["H_thorn"]) == thornthwaite_runs
    assert all(h == 0 for h in budget["H_thorn"]) != thornthwaite_runs
    assert any(h > 0 for h in budget["H_prog"]) == progressive_runs
    assert all(h == 0 for h in budget["H_prog"]) != progressive_runs

    rain, pet = budget["Rainfall"], budget["PET"]
    if mode == "zero bucket":
        # The empty bucket passes rainfall above PET through and meets PET from rainfall.
        for p, e, runoff, aet in zip(rain, pet, budget["Total_runoff"], budget["AET"]):
            assert runoff == pytest.approx(max(p - e, 0.0), abs=2e-5)
            assert aet == pytest.approx(min(p, e), abs=2e-5)
    if mode == "none":
        # No soil store: nothing leaves the soil, nothing evaporates, the river stays dry
        # although it rains.
        assert sum(rain) > 0
        assert set(budget["Total_runoff"]) == set(budget["AET"]) == set(flows) == {0.0}
    else:
        assert sum(budget["Total_runoff"]) > 0 and max(flows) > 0


def test_negative_bucket_beside_a_progressive_store_is_no_bucket(talvix, example_dir):
    # Both runs take the progressive store alone on the same rain: the same river flow.
    results = []
    for thornthwaite in (0.0, -5.0):
        assert talvix(rainfed_model(example_dir, thornthwaite, 180.0), cwd=example_dir).returncode == 0
        results.append((example_dir / OUT / "riverflow.csv").read_text())
    assert results[0] == results[1]


def test_snow_retention_nudged_below_its_bounds_reaches_the_forecast(talvix, example_dir):
    # Two watersheds, the second left out of the calibration: its snow retention of 5,
    # marked for calibration with the default bounds [0, 0], is nudged to -1e-4 and kept.
    text = (example_dir / MODEL).read_text().replace("[watershed.1", "[watershed.all")
    text = replaced(text, [
        ('tree = "examples/au_saumon/tree.txt"', 'tree = "tree.txt"'),
        ('riverobs = "examples/au_saumon/riverobs.txt"', 'riverobs = "riverobs.txt"'),
        ("maxit = 0 ", "maxit = 2\nselected_watersheds = [1]\n#"),
        ("forecast = false ", "forecast = true\nemission_date = 2001-06-15\nscope = { days = 30 }\n#"),
        ("retention = { value = 5.0, opti = false }", "retention = { value = 5.0, opti = true }"),
    ])
    (example_dir / "nudged.toml").write_text(text)
    (example_dir / "tree.txt").write_text("id downstream_id\n1 0\n2 0\n")
    rows = (example_dir / "examples/au_saumon/riverobs.txt").read_text().splitlines()
    (example_dir / "riverobs.txt").write_text(
        "\n".join([rows[0] + " second"] + [r + " " + r.split()[-1] for r in rows[1:] if r.strip()]) + "\n"
    )

    done = talvix("nudged.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    out = example_dir / OUT
    assert (out / "forecast" / "riverflow_watershed_2.csv").is_file()
    echo = (out / "parameters.toml").read_text()
    second = echo[echo.index("[watershed.2.snow]") :].splitlines()[1]
    assert second.startswith("retention = { value = -")
    assert float(second.split("=")[2].split("}")[0]) == pytest.approx(-1e-4)

    # The written model loads and runs (calibration and forecast again) as well.
    (example_dir / "echo.toml").write_text(echo)
    done = talvix("echo.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
