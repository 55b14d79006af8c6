"""Forecasts of the example basin through the command."""

import shutil

import pytest

MODEL = "examples/au_saumon/model.toml"
OUT = "outputs-au_saumon"
FORECAST = (
    "forecast = true\n"
    "emission_date = 2001-06-15\n"
    "scope = { days = 30 }\n"
    "year_members = [1996, 1997, 2001]\n"
)


def forecast_model(example_dir, extra="", name="forecast.toml", watershed=""):
    """The example model file with a forecast of 30 days from 15 June 2001."""
    text = (example_dir / MODEL).read_text()
    old = "forecast = false "
    assert old in text
    path = example_dir / name
    path.write_text(text.replace(old, FORECAST + extra + "#", 1) + watershed)
    return name


def table(path):
    """The rows of a result file: the date and the values of each row, and the titles."""
    lines = path.read_text().splitlines()
    titles = [t.strip() for t in lines[0].split(";")]
    rows = [line.split(";") for line in lines[1:]]
    return titles, [(r[0], [float(v) for v in r[1:]]) for r in rows]


def written(directory):
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*") if p.is_file())


def test_members_start_from_the_emission_states(talvix, example_dir):
    done = talvix(forecast_model(example_dir, "norain = true\n"), cwd=example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    out = example_dir / OUT
    assert written(out) == [
        "forecast/riverflow.csv",
        "forecast/riverflow_watershed_1.csv",
        "forecast/watertable.csv",
        "forecast/watertable_watershed_1.csv",
        "parameters.toml",
    ]
    text = (out / "forecast" / "riverflow_watershed_1.csv").read_text()
    assert text.splitlines()[0] == (
        "               Date;No_rain        ;           1996;           1997;           2001"
    )
    assert len(text.splitlines()) == 30 + 2
    titles, rows = table(out / "forecast" / "riverflow_watershed_1.csv")
    assert rows[0][0] == "2001-06-15 00:00:00"
    assert rows[-1][0] == "2001-07-15 00:00:00"
    # Row 1: the same states and the same weather of the emission day in every year member.
    assert rows[0][1][1] == rows[0][1][2] == rows[0][1][3] > 0.0
    assert [r[1][1] for r in rows[1:]] != [r[1][2] for r in rows[1:]]

    # The series of the run on recorded inputs end at the emission.
    series = (out / "forecast" / "riverflow.csv").read_text().splitlines()
    assert series[-1].startswith("2001-06-15 00:00:00;")

    # The member of the emission year is the plain run over the horizon.
    shutil.rmtree(out)
    assert talvix(MODEL, cwd=example_dir).returncode == 0
    plain = {d: v[0] for d, v in table(out / "riverflow.csv")[1]}
    assert [r[1][3] for r in rows] == [plain[d] for d, _ in rows]


@pytest.mark.parametrize("emission", ["1995-01-01", "1995-01-02"], ids=["first simulated day", "the day after"])
def test_members_emitted_on_the_first_simulated_day_start_from_the_spun_up_states(talvix, example_dir, emission):
    text = (example_dir / MODEL).read_text().replace(
        "forecast = false ",
        f"forecast = true\nemission_date = {emission}\nscope = {{ days = 30 }}\nyear_members = [1995, 1996]\n#",
        1,
    )
    (example_dir / "first.toml").write_text(text)
    done = talvix("first.toml", cwd=example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    _, rows = table(example_dir / OUT / "forecast" / "riverflow_watershed_1.csv")
    assert rows[0][0] == emission + " 00:00:00"

    # The member of the emission year is the plain run over the horizon, the spin-up
    # included, whether a step ran before the emission or none did.
    shutil.rmtree(example_dir / OUT)
    assert talvix(MODEL, cwd=example_dir).returncode == 0
    plain = {d: v[0] for d, v in table(example_dir / OUT / "riverflow.csv")[1]}
    assert plain["1995-01-01 00:00:00"] > 10.0
    assert [r[1][0] for r in rows] == [plain[d] for d, _ in rows]


def test_quantiles_0_and_100_are_the_member_extremes(talvix, example_dir):
    assert talvix(forecast_model(example_dir), cwd=example_dir).returncode == 0
    members = table(example_dir / OUT / "forecast" / "riverflow_watershed_1.csv")[1]
    model = forecast_model(example_dir, "quantiles_output = true\nquantiles = [0, 100, 50]\n", "q.toml")
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    titles, quantiles = table(example_dir / OUT / "forecast" / "riverflow_watershed_1.csv")
    assert titles == ["Date", "0", "100", "50"]
    for (date, m), (qdate, q) in zip(members, quantiles):
        assert date == qdate
        assert q == [min(m), max(m), sorted(m)[1]]


@pytest.mark.parametrize(
    "old, new, watershed, message",
    [
        (
            "emission_date = 2001-06-15",
            "emission_date = 1994-06-01",
            "",
            " Emission date older than simulation starting date\n",
        ),
        (
            "emission_date = 2001-06-15",
            "emission_date = 2010-06-01",
            "",
            " Emission date not available in meteorological dates\n",
        ),
        (
            "year_members = [1996, 1997, 2001]",
            "year_members = [1980]",
            "",
            " Forecast scope outside of the forecast ensemble members.\n",
        ),
        (
            "year_members = [1996, 1997, 2001]",
            "year_members = []",
            "",
            " No year members defined.\n",
        ),
        (
            "year_members = [1996, 1997, 2001]",
            'year_members = [1996, 1997, 2001]\ncorrection = "halflife"',
            "\n[watershed.1.forecast.river]\nhalflife = -1.0\n",
            " Invalid value -1 of forecast.river.halflife for watershed 1: expected a half-life of 0 or"
            " more.\n",
        ),
    ],
)
def test_setup_errors_write_nothing(talvix, example_dir, old, new, watershed, message):
    model = forecast_model(example_dir, watershed=watershed)
    path = example_dir / model
    path.write_text(path.read_text().replace(old, new, 1))
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, message)
    assert not list(example_dir.glob("outputs-*"))


def test_a_member_file_that_cannot_be_written(talvix, example_dir):
    blocked = example_dir / OUT / "forecast" / "riverflow_watershed_1.csv"
    blocked.mkdir(parents=True)
    done = talvix(forecast_model(example_dir), cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        f' Error in opening "{OUT}/forecast/riverflow_watershed_1.csv": Is a directory.\n',
    )
    out = example_dir / OUT
    for name in ["forecast/riverflow.csv", "forecast/watertable_watershed_1.csv", "parameters.toml"]:
        assert (out / name).is_file(), name


def test_fitted_half_life_is_echoed_and_reloads(talvix, example_dir):
    watershed = (
        "\n[watershed.1.forecast.river]\nhalflife = 3.0\nhalflife_estimation = true\n"
        "\n[watershed.1.forecast.groundwater]\nhalflife = 2.0\n"
    )
    model = forecast_model(example_dir, 'correction = "halflife"\n', watershed=watershed)
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    out = example_dir / OUT
    echo = (out / "parameters.toml").read_text()
    first = {name: (out / name).read_text() for name in written(out) if name.startswith("forecast/")}

    # The river half-life is the fitted one; the water table keeps its own.
    values = dict(
        line.split(" = ", 1)
        for line in echo[echo.index("[watershed.all.forecast]") :].splitlines()[1:5]
    )
    fitted = float(values["river.halflife"])
    assert fitted != 3.0 and fitted >= 0.05
    assert float(values["groundwater.halflife"]) == 2.0

    # The echo runs to the same forecast (the fit is made again from the same data).
    shutil.copy(out / "parameters.toml", example_dir / "echo.toml")
    assert_reruns_to(talvix, example_dir, out, first)


def assert_reruns_to(talvix, example_dir, out, first):
    """echo.toml, run afresh, writes the files `first` holds, byte for byte."""
    shutil.rmtree(out)
    done = talvix("echo.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    for name, text in first.items():
        assert (out / name).read_text() == text, name


def test_calibrated_first_when_maxit_is_above_0(talvix, example_dir):
    text = (example_dir / "examples/au_saumon/calibration.toml").read_text()
    for old, new in [
        ("maxit = 400 ", "maxit = 20 "),
        ("verbose = true ", "verbose = false "),
        ("forecast = false ", FORECAST + 'correction = "halflife"\n#'),
    ]:
        assert old in text, old
        text = text.replace(old, new, 1)
    text += "\n[watershed.1.forecast.river]\nhalflife = 3.0\nhalflife_estimation = true\n"
    (example_dir / "both.toml").write_text(text)
    done = talvix("both.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    out = example_dir / "outputs-au_saumon_calibration"
    assert written(out) == [
        "forecast/riverflow.csv",
        "forecast/riverflow_watershed_1.csv",
        "forecast/watertable.csv",
        "forecast/watertable_watershed_1.csv",
        "parameters.toml",
    ]
    echo = (out / "parameters.toml").read_text()
    # The calibrated parameters (the model file starts from a concentration time of 1.0),
    # the calibration's own settings and the fitted half-life.
    assert "river.concentration_time = { value = 1.0," not in echo
    assert "river.concentration_time = { value = " in echo
    assert "maxit = 20\n" in echo
    fitted = next(line for line in echo.splitlines() if line.startswith("river.halflife ="))
    assert float(fitted.split("=")[1]) not in (0.0, 3.0)
    first = {name: (out / name).read_text() for name in written(out) if name.startswith("forecast/")}

    # The echo, run without calibrating, reloads the calibrated model: the same forecast.
    (example_dir / "echo.toml").write_text(echo.replace("maxit = 20\n", "maxit = 0\n"))
    assert_reruns_to(talvix, example_dir, out, first)


def test_example_forecast(talvix, example_dir):
    done = talvix("examples/au_saumon/forecast.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    out = example_dir / "outputs-au_saumon_forecast"
    assert sorted(p.name for p in (out / "forecast").iterdir()) == [
        "riverflow.csv", "riverflow_watershed_1.csv", "watertable.csv", "watertable_watershed_1.csv"]
    rows = (out / "forecast" / "riverflow_watershed_1.csv").read_text().splitlines()
    assert [t.strip() for t in rows[0].split(";")] == ["Date", "No_rain", "10", "50", "90"]
    assert len(rows) == 1 + 92  # the emission day and 91 days ahead
    assert rows[1].startswith("2002-04-01 00:00:00;")
    for row in rows[1:]:
        no_rain, q10, q50, q90 = (float(v) for v in row.split(";")[1:])
        assert 0.0 <= q10 <= q50 <= q90
