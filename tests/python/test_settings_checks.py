"""Settings that would otherwise do nothing, or something else than written, through the
command: each faulty model file ends with its one error line and exit status 1 before
anything is written; the same settings used as the system uses them run."""

import shutil

import pytest

import vostrel

from model_text import edited_copy

MODEL = "examples/au_saumon/model.toml"
CALIBRATION = "examples/au_saumon/calibration.toml"
FORECAST = "examples/au_saumon/forecast.toml"


edited = edited_copy


def fails(talvix, directory, model, message):
    done = talvix(model, cwd=directory)
    assert (done.returncode, done.stdout) == (1, f" {message}\n")
    assert not list(directory.glob("outputs-*"))


def results(directory):
    """The result files of the one run made in the directory, by name."""
    (out,) = directory.glob("outputs-*")
    return {str(p.relative_to(out)): p.read_bytes() for p in out.rglob("*") if p.is_file()}


def runs(talvix, directory, model):
    done = talvix(model, cwd=directory)
    assert done.returncode == 0, done.stdout


@pytest.mark.parametrize(
    "replacements, message",
    [
        (
            [("runsee = { value = 25.0,", "runsee = { value = nan,")],
            "Invalid value nan of watershed.1.transfer.runsee.value: expected a finite real value.",
        ),
        (
            [("upper = 9999.0 }", "upper = inf }")],
            "Invalid value inf of watershed.1.transfer.runsee.upper: expected a finite real value.",
        ),
        (
            [("temperature = { value = 0.0, opti = false, lower = -2.0,",
              "temperature = { value = 0.0, opti = false, lower = -inf,")],
            "Invalid value -inf of watershed.1.snow.degree_day.temperature.lower: expected a finite"
            " real value.",
        ),
        (
            [("area = { value = 738.0,", "area = { value = -nan,")],
            "Invalid value -nan of watershed.1.river.area.value: expected a finite real value.",
        ),
        (
            [("[watershed.1.river]", "[watershed.all.river]\nweight = nan\n[watershed.1.river]")],
            "Invalid value nan of watershed.all.river.weight: expected a finite real value.",
        ),
        (
            [("observed_reservoir = 1", "observed_reservoir = 1\nweight = +inf")],
            "Invalid value +inf of watershed.1.groundwater.weight: expected a finite real value.",
        ),
        (
            [("weights = [1.0]", "weights = [nan]")],
            "Invalid value nan of watershed.1.meteo.weights: expected finite real values.",
        ),
        (
            [("[watershed.1.river]", "[watershed.1.river]\nobslim = [0.0, inf]")],
            "Invalid value inf of watershed.1.river.obslim: expected a finite real value.",
        ),
        (
            [("[watershed.1.river]", "[watershed.1.forecast.river]\nhalflife = nan\n[watershed.1.river]")],
            "Invalid value nan of watershed.1.forecast.river.halflife: expected a finite real value.",
        ),
    ],
)
def test_non_finite_values_are_refused_at_load(talvix, example_dir, replacements, message):
    fails(talvix, example_dir, edited(example_dir, MODEL, replacements), message)


def test_the_module_gets_the_same_record(example_dir, monkeypatch):
    monkeypatch.chdir(example_dir)
    model = edited(example_dir, MODEL, [("runsee = { value = 25.0,", "runsee = { value = nan,")])
    error = vostrel.CModel().from_toml(model, True)
    assert (error.getInt(0), error.getString(0)) == (
        -1,
        "Invalid value nan of watershed.1.transfer.runsee.value: expected a finite real value.",
    )


@pytest.mark.parametrize(
    "replacements, message",
    [
        (
            [("[forecast]", "[forecast]\nquantiles = [-10, 50, 150]")],
            "Invalid value -10 of forecast.quantiles: expected a percentage from 0 to 100.",
        ),
        (
            [("[forecast]", "[forecast]\nquantiles = [10, 101]")],
            "Invalid value 101 of forecast.quantiles: expected a percentage from 0 to 100.",
        ),
        (
            [("[forecast]", "[forecast]\nquantiles = [10, 50.5]")],
            "Invalid value 50.5 of forecast.quantiles: expected an integer value.",
        ),
        (
            [("[forecast]", "[forecast]\nquantiles = []")],
            "Invalid value [] of forecast.quantiles: expected an array of at least 1 element.",
        ),
        (
            [("[forecast]", "[forecast]\nscope = {days = -10}")],
            "Invalid value {days = -10} of forecast.scope: expected a time span of 0 or more.",
        ),
        (
            [("[forecast]", "[forecast]\nscope = 10")],
            "Invalid value 10 of forecast.scope: expected a table.",
        ),
        (
            [("cycles = 3", "cycles = 3.0")],
            "Invalid value 3.0 of spinup.cycles: expected an integer value.",
        ),
        (
            [("[watershed.1.river]", "[watershed.1.river]\nobslim = [1.0]")],
            "Invalid value [1.0] of watershed.1.river.obslim: expected an array of 2 real values.",
        ),
        (
            [("columns = [1]", 'columns = ["1"]')],
            'Invalid value "1" of watershed.1.meteo.columns: expected integer values.',
        ),
        (
            [("opti = false, lower = -20.0", "opti = 0, lower = -20.0")],
            "Invalid value 0 of watershed.1.groundwater.1.exchanges.opti: expected a boolean value.",
        ),
    ],
)
def test_a_key_error_is_one_line_naming_the_key(talvix, example_dir, replacements, message):
    fails(talvix, example_dir, edited(example_dir, MODEL, replacements), message)


def test_a_syntax_error_is_one_line_placing_it(talvix, example_dir):
    model = edited(example_dir, MODEL, [('name = "au_saumon"', 'name = "au_saumon')])
    done = talvix(model, cwd=example_dir)
    assert done.returncode == 1
    line, = done.stdout.splitlines()
    assert done.stdout == line + "\n"
    assert line.startswith(' Invalid TOML in "edited.toml" line 16, column 18: '), line


@pytest.mark.parametrize(
    "section, key, text, accepted",
    [
        ("optimization", "method", "ALL", '"all", "independent" or "strahler"'),
        ("optimization", "method", "bogus", '"all", "independent" or "strahler"'),
        ("optimization", "method", "", '"all", "independent" or "strahler"'),
        ("optimization", "transformation", "cube",
         '"no", "square root", "fifth root", "inverse" or "log"'),
        ("optimization", "transformation", "Square root",
         '"no", "square root", "fifth root", "inverse" or "log"'),
        ("forecast", "correction", "bogus", '"no" or "halflife"'),
        ("forecast", "correction", "half-life", '"no" or "halflife"'),
    ],
)
def test_unknown_choice_texts_list_the_accepted_ones(talvix, example_dir, section, key, text, accepted):
    model = edited(example_dir, MODEL, [(f"[{section}]", f'[{section}]\n{key} = "{text}"')])
    fails(talvix, example_dir, model, f'Unknown {key} "{text}": expected {accepted}.')


@pytest.mark.parametrize(
    "model, field, text, message",
    [
        (CALIBRATION, 2, "bogus", 'Unknown method "bogus": expected "all", "independent" or "strahler".'),
        (CALIBRATION, 0, "cube",
         'Unknown transformation "cube": expected "no", "square root", "fifth root", "inverse" or "log".'),
        (FORECAST, 0, "bogus", 'Unknown correction "bogus": expected "no" or "halflife".'),
    ],
    ids=["method", "transformation", "correction"],
)
def test_unknown_choice_texts_set_from_python_stop_the_run(example_dir, monkeypatch, model, field, text, message):
    monkeypatch.chdir(example_dir)
    loaded = vostrel.CModel()
    assert loaded.from_toml(model, True).getInt(0) == 0
    if model == FORECAST:
        settings = loaded.getForecastSettings(0)
        settings.setString(text, field)
        _, error = loaded.run_forecast(settings)
    else:
        settings = loaded.getOptimizationSettings(0)
        settings.setInt(5, 0)  # maxit
        settings.setString(text, field)
        _, error = loaded.run_optimization(settings)
    assert (error.getInt(0), error.getString(0)) == (-1, message)


def test_a_calibration_from_python_without_a_method_searches_all(example_dir, monkeypatch, capfd):
    monkeypatch.chdir(example_dir)
    loaded = vostrel.CModel()
    assert loaded.from_toml(CALIBRATION, True).getInt(0) == 0
    settings = vostrel.COptimizationSettings()
    assert settings.getString(2) == ""  # no method: the model file's default, "all"
    for date in (0, 1):  # the calibration window
        settings.setDatetime(loaded.getOptimizationSettings(0).getDatetime(date), date)
    settings.setInt(5, 0)  # maxit
    settings.setBool(True, 0)  # verbose
    _, error = loaded.run_optimization(settings)
    assert error.getInt(0) == 0
    assert len(capfd.readouterr().out.splitlines()) == 6  # the first evaluation and five more


def test_accepted_choice_texts_with_trailing_blanks_run(talvix, example_dir):
    model = edited(
        example_dir,
        MODEL,
        [
            ("[optimization]", '[optimization]\nmethod = "strahler  "\ntransformation = "fifth root "'),
            ("[forecast]", '[forecast]\ncorrection = "halflife "'),
        ],
    )
    runs(talvix, example_dir, model)


CAPACITY = "capacity = { value = 10.0, opti = true, lower = 0.0, upper = 500.0 }"
SLOW_BASEFLOW = "halflife_baseflow = { value = 3.0, opti = true, lower = 0.05, upper = 15.0 }"


@pytest.mark.parametrize(
    "replacements, message",
    [
        (
            [(CAPACITY, "capacity = { value = 10.0, opti = true, lower = 500.0, upper = 0.0 }")],
            "Lower bound 500 of thornthwaite.capacity for watershed 1 is above its upper bound 0.",
        ),
        (
            [(SLOW_BASEFLOW, "halflife_baseflow = { value = 3.0, opti = true, lower = 15, upper = 0.05 }")],
            "Lower bound 15 of groundwater.2.halflife_baseflow for watershed 1 is above its upper"
            " bound 0.05.",
        ),
        # Only the calibrated watersheds are checked: here none is, so the block is empty.
        (
            [
                (CAPACITY, "capacity = { value = 10.0, opti = true, lower = 500.0, upper = 0.0 }"),
                ('method = "all"', 'method = "all"\nselected_watersheds = [5]'),
            ],
            "No watersheds to optimize.",
        ),
    ],
)
def test_reversed_bounds_of_a_searched_parameter(talvix, example_dir, replacements, message):
    replacements = replacements + [("maxit = 400", "maxit = 2")]
    fails(talvix, example_dir, edited(example_dir, CALIBRATION, replacements), message)


@pytest.mark.parametrize(
    "capacity, maxit",
    [
        ("capacity = { value = 10.0, opti = false, lower = 500.0, upper = 0.0 }", 2),  # not searched
        ("capacity = { value = 10.0, opti = true, lower = 500.0, upper = 0.0, sameas = 1 }", 2),  # tied
        ("capacity = { value = 10.0, opti = true, lower = 500.0, upper = 0.0 }", 0),  # no calibration
    ],
)
def test_reversed_bounds_the_search_does_not_use(talvix, example_dir, capacity, maxit):
    model = edited(example_dir, CALIBRATION, [(CAPACITY, capacity), ("maxit = 400", f"maxit = {maxit}")])
    runs(talvix, example_dir, model)


HALFLIFE = "halflife = 5.0 "


@pytest.mark.parametrize(
    "replacements, message",
    [
        (
            [(HALFLIFE, "halflife = -5.0 ")],
            "Invalid value -5 of forecast.river.halflife for watershed 1: expected a half-life of 0"
            " or more.",
        ),
        # Fitting the river half-life leaves the groundwater one in use.
        (
            [
                (HALFLIFE, "halflife = -5.0\nhalflife_estimation = true\n"
                           "[watershed.1.forecast.groundwater]\nhalflife = -1.0\n#"),
                ('riverobs = "examples/au_saumon/riverobs.txt"',
                 'riverobs = "examples/au_saumon/riverobs.txt"\ngroundwaterobs = "levels.txt"'),
            ],
            "Invalid value -1 of forecast.groundwater.halflife for watershed 1: expected a half-life"
            " of 0 or more.",
        ),
    ],
)
def test_a_negative_halflife_the_correction_uses(talvix, example_dir, replacements, message):
    write_levels(example_dir)
    fails(talvix, example_dir, edited(example_dir, FORECAST, replacements), message)


@pytest.mark.parametrize(
    "replacements",
    [
        # no correction: the half-lives change nothing
        [(HALFLIFE, "halflife = -5.0 "), ('correction = "halflife"', 'correction = "no"')],
        # fitted: the fit replaces it
        [(HALFLIFE, "halflife = -5.0\nhalflife_estimation = true ")],
        # no groundwater observations: the water table is not corrected
        [(HALFLIFE, "halflife = 5.0\n[watershed.1.forecast.groundwater]\nhalflife = -1.0\n#")],
    ],
)
def test_a_negative_halflife_the_correction_does_not_use(talvix, example_dir, replacements):
    runs(talvix, example_dir, edited(example_dir, FORECAST, replacements))


def write_levels(directory):
    """Groundwater levels on the dates of the river observations."""
    rows = (directory / "examples/au_saumon/riverobs.txt").read_text().splitlines()[1:]
    (directory / "levels.txt").write_text(
        "date level\n" + "".join(f"{r.split()[0]} {100 + i % 7}\n" for i, r in enumerate(rows))
    )


TRANSFER = "[watershed.1.transfer]"
FAST_STORE = "[watershed.1.groundwater.1]"
ACCEPTED_LOSSES = '"no", "loss" or "groundwater"'


@pytest.mark.parametrize(
    "table, text",
    [
        (TRANSFER, "Groundwater"),
        (TRANSFER, "grondwater"),
        (TRANSFER, ""),
        (TRANSFER, "no" + " " * 18 + "x"),  # the text as written, not its first 20 bytes
        (FAST_STORE, "lost"),
    ],
)
def test_unknown_overflow_loss_texts_list_the_accepted_ones(talvix, example_dir, table, text):
    # Read as "no" they would send the overflow to the river.
    model = edited(example_dir, MODEL, [(table, f'{table}\noverflow.loss = "{text}"')])
    path = table.strip("[]") + ".overflow.loss"
    fails(talvix, example_dir, model, f'Unknown {path} "{text}": expected {ACCEPTED_LOSSES}.')


def test_accepted_overflow_loss_texts_with_trailing_blanks_run(talvix, example_dir):
    model = edited(
        example_dir,
        MODEL,
        [
            (TRANSFER, f'{TRANSFER}\noverflow.loss = "groundwater  "'),
            (FAST_STORE, f'{FAST_STORE}\noverflow.loss = "loss"'),
        ],
    )
    runs(talvix, example_dir, model)


DAILY = "time_step = { days = 1 }"
RAINFALL = '"examples/au_saumon/rainfall.txt"'


@pytest.mark.parametrize(
    "time_step, given",
    [
        ("{ days = 2 }", "2 days (172800 s)"),
        ("{ hours = 1 }", "1 hour (3600 s)"),
        ("{ minutes = 90 }", "90 minutes (5400 s)"),
    ],
)
def test_a_time_step_contradicting_the_dates_is_refused(talvix, example_dir, time_step, given):
    # It would run every dated step as a step of that length.
    model = edited(example_dir, MODEL, [(DAILY, f"time_step = {time_step}")])
    fails(
        talvix,
        example_dir,
        model,
        f"The time step of the input format, {given}, contradicts the step of the dates in {RAINFALL},"
        " 1 day (86400 s).",
    )


def test_a_negative_time_step_is_refused_at_load(talvix, example_dir):
    model = edited(example_dir, MODEL, [(DAILY, "time_step = {days = -1}")])
    fails(talvix, example_dir, model,
          "Invalid value {days = -1} of input_format.time_step: expected a time span of 0 or more.")


def riverflow(talvix, directory, model, name):
    model = edited(directory, MODEL, model + [('name = "au_saumon"', f'name = "{name}"')], f"{name}.toml")
    runs(talvix, directory, model)
    return (directory / f"outputs-{name}" / "riverflow.csv").read_text()


def undated(directory, series):
    """A copy of a series file without its date column."""
    rows = (directory / "examples/au_saumon" / series).read_text().splitlines()
    (directory / series).write_text(rows[0] + "\n" + "".join(r.split(None, 1)[1] + "\n" for r in rows[1:]))
    return [(f'"examples/au_saumon/{series}"', f'"{series}"')]


def test_time_steps_that_agree_with_the_dates_run_alike(talvix, example_dir):
    expected = riverflow(talvix, example_dir, [], "daily")
    for name, time_step in [("hours", "{ hours = 24 }"), ("zero", "{ days = 0 }"), ("absent", None)]:
        change = f"time_step = {time_step}" if time_step else ""
        assert riverflow(talvix, example_dir, [(DAILY, change)], name) == expected, name
    # Series without dates are dated from the starting date by the time step.
    starting = [("meteo_files = false", "meteo_files = false\nstarting_date = 1993-01-01")]
    for series in ["rainfall.txt", "pet.txt", "temperature.txt"]:
        starting += undated(example_dir, series)
    assert riverflow(talvix, example_dir, starting, "undated") == expected


@pytest.mark.parametrize(
    "model, replacements, warnings",
    [
        (
            FORECAST,
            [("norain = true", "norain = true\nhalflife_estimation = true")],
            ["key forecast.halflife_estimation is not read here; it belongs in"
             " watershed.<id>.forecast.river or watershed.<id>.forecast.groundwater."],
        ),
        (
            MODEL,
            [("[watershed.1.river]", '[watershed.01]\nname = "Au_Saumon"\n[watershed.1.river]')],
            ["section watershed.01 repeats watershed 1 (given as watershed.1) and is read after it."],
        ),
        (
            MODEL,
            [
                ("cycles = 3", "cycles = 3\nmaxit = 5"),
                ("[files]", "[spinup.2]\n[files]"),
                ("area = { value = 738.0, opti = false }", "area = { value = 738.0, opti = false, lower = 1.0 }"),
            ],
            [
                "key spinup.maxit is not read here; it belongs in optimization.",
                "key spinup.2 is not read here.",
                "key watershed.1.river.area.lower is not read here; it belongs in a parameter table with bounds.",
            ],
        ),
    ],
    ids=["forecast key in the forecast table", "second section of an id", "keys of other tables"],
)
def test_keys_not_read_where_they_stand_are_named_and_the_run_goes_on(
    talvix, example_dir, model, replacements, warnings
):
    runs(talvix, example_dir, model)
    expected = results(example_dir)
    for out in example_dir.glob("outputs-*"):
        shutil.rmtree(out)
    done = talvix(edited(example_dir, model, replacements), cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "".join(f" Warning: {w}\n" for w in warnings))
    assert results(example_dir) == expected
