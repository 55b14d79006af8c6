"""Malformed files and values through the command: each ends with its error line and
exit status 1, within a bounded address space, never with an abort."""

import resource
import subprocess
import sys

import pytest

MODEL = "examples/au_saumon/model.toml"
RAINFALL = "examples/au_saumon/rainfall.txt"
GIB = 1 << 30


def run_limited(talvix_path, cwd, model, limit=GIB):
    """The command with its address space limited to `limit` bytes (ulimit -v)."""

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run(
        [talvix_path, model],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=600,
        preexec_fn=limit_memory,
    )


def edited(example_dir, old, new, name="edited.toml"):
    text = (example_dir / MODEL).read_text()
    assert old in text
    (example_dir / name).write_text(text.replace(old, new, 1))
    return name


def replace_row(path, line_number, row):
    lines = path.read_text().split("\n")
    lines[line_number - 1] = row
    path.write_text("\n".join(lines))


def test_long_first_row_of_a_series(talvix_path, example_dir):
    # 1,000,001 values on the first row of a one-column file of 3,652 rows: sized from
    # that row alone, the table would take 14.6 GB.
    rainfall = example_dir / RAINFALL
    replace_row(rainfall, 2, "1993-01-01" + " 1" * 1_000_001)
    done = run_limited(talvix_path, example_dir, MODEL)
    assert (done.returncode, done.stdout, done.stderr) == (
        1,
        f' Error in reading "{RAINFALL}" line 3: 1000001 values expected, 1 found.\n',
        "",
    )


def test_long_header_of_a_states_file(talvix_path, example_dir):
    # 120,000 header cells over 5,000 short rows: 2.4 GB if sized from the header.
    cells = ["ID"] + [f"s{k}" for k in range(9)] + [f"h_groundwater{k}" for k in range(119_990)]
    header = " ".join(c.rjust(19) for c in cells)
    rows = [" ".join(["1"] + ["0.0"] * 9)] * 5000
    (example_dir / "states.csv").write_text(header + "\n" + "\n".join(rows) + "\n")
    model = edited(example_dir, "[files]", '[files]\nstates = "states.csv"')
    done = run_limited(talvix_path, example_dir, model)
    assert (done.returncode, done.stdout) == (
        1,
        ' Error in reading "states.csv" line 2: 120000 values expected, 10 found.\n',
    )


def test_allocation_failure_is_an_error_line(talvix_path, example_dir):
    # 5,000 watersheds over 3,652 days: the result series alone need more than 1 GB.
    tree = "id downstream_id\n" + "".join(f"{i} 0\n" for i in range(1, 5001))
    (example_dir / "big_tree.txt").write_text(tree)
    text = (example_dir / MODEL).read_text()
    text = text.replace('riverobs = "examples/au_saumon/riverobs.txt"', "")
    text = text.replace('tree = "examples/au_saumon/tree.txt"', 'tree = "big_tree.txt"')
    text = text.replace("[watershed.1.meteo]", "[watershed.all.meteo]")
    (example_dir / "big.toml").write_text(text)
    done = run_limited(talvix_path, example_dir, "big.toml")
    assert (done.returncode, done.stdout, done.stderr) == (
        1,
        " Not enough memory to load or run the model\n",
        "",
    )
    # The Python module's entry point prints the same line.
    code = (
        "import resource, vostrel\n"
        f"resource.setrlimit(resource.RLIMIT_AS, ({GIB}, {GIB}))\n"
        "vostrel._main('big.toml')\n"
    )
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=example_dir, capture_output=True, text=True
    )
    assert (done.returncode, done.stdout) == (0, " Not enough memory to load or run the model\n")


@pytest.mark.parametrize("marker", ["-999", "-9999", "-0.1"])
def test_negative_rainfall_of_a_run_step(talvix, example_dir, marker):
    replace_row(example_dir / RAINFALL, 2 + 800, "1995-03-12 " + marker)
    done = talvix(MODEL, cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        f" Negative value {marker} in the rainfall series for watershed 1 on 1995-03-12 00:00:00\n",
    )
    assert not list(example_dir.glob("outputs-*"))


def test_negative_snow_of_a_spinup_step(talvix, example_dir):
    rows = (example_dir / RAINFALL).read_text().splitlines()
    snow = ["date snow_mm"] + [r.split()[0] + " 0.0" for r in rows[1:]]
    snow[3] = "1993-01-03 -999"
    (example_dir / "snow.txt").write_text("\n".join(snow) + "\n")
    model = edited(example_dir, "[files]", '[files]\nsnow = "snow.txt"')
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        " Negative value -999 in the snow series for watershed 1 on 1993-01-03 00:00:00\n",
    )


def test_negative_pet_runs(talvix, example_dir):
    # Condensation: a negative PET is a value, not an error.
    replace_row(example_dir / "examples/au_saumon/pet.txt", 2 + 800, "1995-03-12 -0.3")
    done = talvix(MODEL, cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")


SPOILT = (
    ' Non-finite value NaN in "outputs-au_saumon/riverflow.csv" for watershed 1 at 1995-01-01 00:00:00.\n'
)


@pytest.mark.parametrize(
    "old, new, status, stdout",
    [
        # A negative degree-day coefficient makes a negative melt on every warm day, which
        # drains the stores below into NaN: the run writes its files and ends in error.
        ("coefficient = { value = 3.0,", "coefficient = { value = -3.0,", 1, SPOILT),
        ("retention = { value = 5.0,", "retention = { value = -0.5,", 0, ""),
        ("capacity = { value = 10.0,", "capacity = { value = -10.0,", 0, ""),
        ("capacity = { value = 180.0,", "capacity = { value = -999,", 0, ""),
    ],
)
def test_negative_store_parameter_runs(talvix, example_dir, old, new, status, stdout):
    # A negative soil capacity switches that store off; negative snow parameters are
    # values the stores take as they are.
    done = talvix(edited(example_dir, old, new), cwd=example_dir)
    assert (done.returncode, done.stdout) == (status, stdout)
    assert (example_dir / "outputs-au_saumon" / "parameters.toml").is_file()
