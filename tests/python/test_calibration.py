"""Calibrations through the command: the bundled calibration of the example basin, its
result files, and the messages that stop a calibration before anything is written."""

import filecmp
import re
import shutil

import pytest

from model_text import edited_copy

MODEL = "examples/au_saumon/calibration.toml"
OUT = "outputs-au_saumon_calibration"
PROGRESS = re.compile(r"^Iteration (\d+): objective function = (.{9})$")


def edited(directory, replacements, name="edited.toml", model=MODEL):
    return edited_copy(directory, model, replacements, name)


def test_example_calibration(talvix, example_dir):
    done = talvix(MODEL, cwd=example_dir)
    assert done.returncode == 0, done.stdout
    lines = done.stdout.splitlines()
    values = []
    for number, line in enumerate(lines):
        match = PROGRESS.match(line)
        assert match, line
        assert int(match.group(1)) == number
        values.append(float(match.group(2)))
    assert len(values) == 401  # maxit + 1 evaluations
    # The best criterion so far: an accepted evaluation may be worse by less than 1e-6.
    assert all(b >= a - 1.5e-6 for a, b in zip(values, values[1:]))
    assert values[-1] > values[0]

    out = example_dir / OUT
    for name in ["metrics_opti_riverflow.csv", "metrics_opti_watertable.csv", "riverflow.csv",
                 "parameters.toml", "metrics_riverflow.csv"]:
        assert (out / name).is_file(), name
    header, row = (out / "metrics_opti_riverflow.csv").read_text().splitlines()
    assert header.split(";")[2].strip() == "NSE"
    assert float(row.split(";")[2]) == pytest.approx(values[-1], abs=0.006)

    # The same model file gives the same files.
    first = example_dir / "first"
    shutil.move(out, first)
    assert talvix(MODEL, cwd=example_dir).returncode == 0
    same = filecmp.dircmp(first, out)
    assert same.left_only == same.right_only == []
    for name in same.common_files:
        assert (first / name).read_bytes() == (out / name).read_bytes(), name

    # The calibrated model, written back and run without calibrating, gives the same flows.
    echo = (out / "parameters.toml").read_text()
    echo = re.sub(r"(?m)^maxit = \d+$", "maxit = 0", echo)
    echo = echo.replace('name = "au_saumon_calibration"', 'name = "rerun"')
    (example_dir / "rerun.toml").write_text(echo)
    done = talvix("rerun.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    assert (example_dir / "outputs-rerun" / "riverflow.csv").read_bytes() == (out / "riverflow.csv").read_bytes()


def write_series(path, dates, values):
    path.write_text("date value\n" + "".join(f"{d} {v}\n" for d, v in zip(dates, values)))


def observed(example_dir):
    rows = (example_dir / "examples/au_saumon/riverobs.txt").read_text().splitlines()[1:]
    return [r.split()[0] for r in rows], [r.split()[1] for r in rows]


@pytest.mark.parametrize(
    "replacements, message",
    [
        (
            [("starting_date = 1995-01-01", "starting_date = 1990-01-01")],
            "Simulation starting date not in input dates",
        ),
        (
            [("starting_date = 1996-01-01     #", "starting_date = 1996-01-01T12:00:00     #")],
            "Optimization starting date not included in time steps.",
        ),
        (
            [("starting_date = 1996-01-01     #", "starting_date = 1994-06-01     #")],
            "Optimization starting date older than simulation starting date.",
        ),
        (
            [
                ("ending_date = 2002-12-31     #", "ending_date = 2000-12-31     #"),
                ("starting_date = 1996-01-01     #", "starting_date = 2001-06-01     #"),
            ],
            "Optimization starting date is more than simulation ending date.",
        ),
        (
            [("ending_date = 2002-12-31\nverbose", "ending_date = 2002-12-30T06:00:00\nverbose")],
            "Optimization ending date not included in time steps.",
        ),
        (
            [("ending_date = 2002-12-31\nverbose", "ending_date = 1995-12-31\nverbose")],
            "Optimization ending date older than optimization starting date.",
        ),
        (
            [
                ("ending_date = 2002-12-31     #", "ending_date = 2000-12-31     #"),
                ("ending_date = 2002-12-31\nverbose", "ending_date = 2001-12-31\nverbose"),
            ],
            "Optimization ending date is more recent thant simulation starting date.",
        ),
        (
            [
                ('riverobs = "examples/au_saumon/riverobs.txt"', ""),
                ("starting_date = 1996-01-01", "# no window"),
                ("ending_date = 2002-12-31\nverbose", "verbose"),
            ],
            "Observations needed for optimization.",
        ),
        (
            [('riverobs = "examples/au_saumon/riverobs.txt"', 'groundwaterobs = "levels.txt"')],
            "River observations needed for optimization.",
        ),
        (
            [("observed_reservoir = 1", "observed_reservoir = 1\nweight = 1.0")],
            "Groundwater observations needed for optimization.",
        ),
        (
            [('method = "all"', 'method = "all"\nselected_watersheds = [5]')],
            "No watersheds to optimize.",
        ),
        (
            [('riverobs = "examples/au_saumon/riverobs.txt"', 'riverobs = "gap.txt"'),
             ("ending_date = 2002-12-31\nverbose", "ending_date = 1996-12-31\nverbose")],
            "Observations unavailable for optimization of watershed : 1",
        ),
    ],
)
def test_calibration_stops_before_writing(talvix, example_dir, replacements, message):
    dates, values = observed(example_dir)
    write_series(example_dir / "levels.txt", dates, values)
    # No river observation in 1996.
    write_series(example_dir / "gap.txt", dates, ["-2" if d.startswith("1996") else v for d, v in zip(dates, values)])
    model = edited(example_dir, replacements)
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, f" {message}\n")
    assert not (example_dir / OUT).exists()


def test_nothing_marked_for_calibration(talvix, example_dir):
    model = edited(example_dir, [("maxit = 0 ", "maxit = 5 ")], model="examples/au_saumon/model.toml")
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, " No parameters to optimize.\n")
    assert not (example_dir / "outputs-au_saumon").exists()
