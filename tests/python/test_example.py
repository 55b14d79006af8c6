import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from store_budget import budget_rows, imbalances

ROOT = Path(__file__).resolve().parents[2]
MODEL = "examples/au_saumon/model.toml"
OUT = "outputs-au_saumon"

FILES = [
    "budget/watershed_1.csv",
    "budget_riverflow/watershed_1.csv",
    "final_states.csv",
    "metrics_riverflow.csv",
    "metrics_watertable.csv",
    "parameters.csv",
    "parameters.toml",
    "riverflow.csv",
    "watertable.csv",
]


def written(directory):
    return sorted(
        str(p.relative_to(directory)) for p in directory.rglob("*") if p.is_file()
    )


def edited(example_dir, old, new, name="edited.toml"):
    """A copy of the example model file with one text replaced."""
    text = (example_dir / MODEL).read_text()
    assert old in text
    path = example_dir / name
    path.write_text(text.replace(old, new, 1))
    return name


def test_example_writes_every_result(talvix, example_dir):
    done = talvix(MODEL, cwd=example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    out = example_dir / OUT
    assert written(out) == FILES

    # 1995-01-01 to 2002-12-31, two leap years, after the header line.
    rows = (out / "riverflow.csv").read_text().splitlines()
    assert len(rows) == 1 + 8 * 365 + 2
    assert rows[1].startswith("1995-01-01 00:00:00;")
    assert rows[-1].startswith("2002-12-31 00:00:00;")
    assert all(float(r.split(";")[1]) > 0.0 for r in rows[1:])

    header, line = (out / "metrics_riverflow.csv").read_text().splitlines()
    scores = dict(zip([h.strip() for h in header.split(";")], [v.strip() for v in line.split(";")]))
    assert scores["Name"] == "Au_Saumon"
    assert 0.5 < float(scores["NSE"]) <= 1.0
    assert 0.5 < float(scores["KGE"]) <= 1.0


def test_the_store_budget_closes_every_day(talvix, example_dir):
    assert talvix(MODEL, cwd=example_dir).returncode == 0
    rows = budget_rows(example_dir / OUT / "budget/watershed_1.csv")

    assert all(abs(x) < 1e-3 for x in imbalances(rows, 2))
    # Rain met the PET on a snow pack on some days: both left as evaporation.
    assert sum(row["AET"] > row["PET"] + 1e-3 for row in rows[1:]) > 0
    assert all(row["AET"] <= 2.0 * row["PET"] + 1e-3 for row in rows)


def test_parameters_toml_runs_to_the_same_results(talvix, example_dir):
    assert talvix(MODEL, cwd=example_dir).returncode == 0
    out = example_dir / OUT
    first = {name: (out / name).read_text() for name in FILES}
    shutil.copy(out / "parameters.toml", example_dir / "echo.toml")
    shutil.rmtree(out)

    done = talvix("echo.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    for name in FILES:
        assert (out / name).read_text() == first[name], name


def test_main_runs_the_example(example_dir):
    code = f"import vostrel; vostrel._main({MODEL!r})"
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=example_dir, capture_output=True, text=True
    )
    assert (done.returncode, done.stdout) == (0, "")
    assert written(example_dir / OUT) == FILES


def test_main_prints_the_error_of_a_failed_run(example_dir):
    model = edited(example_dir, "[spinup]", "[spinup]\nbogus = 1")
    code = f"import vostrel; vostrel._main({model!r})"
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=example_dir, capture_output=True, text=True
    )
    assert (done.returncode, done.stdout) == (0, " Unknown key bogus\n")


@pytest.mark.parametrize(
    "old, new, message",
    [
        ("[spinup]", "[spinup]\nbogus = 1", " Unknown key bogus\n"),
        ("au_saumon/pet.txt", "au_saumon/nope.txt", ' "examples/au_saumon/nope.txt" filepath not found.\n'),
        # Results go to "outputs-<name>": a separator would place them elsewhere, a NUL
        # would end the error line early, another control character hide in it.
        *[
            (
                'name = "au_saumon"',
                f'name = "{written}"',
                f' Invalid value "{written}" of name: expected a name without a control character or path'
                " separator.\n",
            )
            for written in ["../escaped", "sub/dir", "sub\\\\dir", "au\\u0000saumon", "au\\tsaumon"]
        ],
    ],
)
def test_model_file_errors(talvix, example_dir, old, new, message):
    done = talvix(edited(example_dir, old, new), cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, message)
    # Nothing is written when the load or the run fails.
    assert not list(example_dir.glob("outputs-*"))
    assert not (example_dir.parent / "escaped").exists()


def test_a_calibration_under_a_refused_name_stops_before_its_first_evaluation(talvix, example_dir):
    calibration = example_dir / "examples/au_saumon/calibration.toml"
    text = calibration.read_text()
    assert 'name = "au_saumon_calibration"' in text and "verbose = true" in text
    calibration.write_text(text.replace('name = "au_saumon_calibration"', 'name = "cal/x"', 1))
    done = talvix("examples/au_saumon/calibration.toml", cwd=example_dir)
    # verbose: any evaluation would have printed its line first
    assert (done.returncode, done.stdout) == (
        1,
        ' Invalid value "cal/x" of name: expected a name without a control character or path separator.\n',
    )
    assert not list(example_dir.rglob("outputs-*"))


def test_unwritable_output_directory(talvix, example_dir):
    (example_dir / OUT).write_text("a file in the way\n")
    done = talvix(MODEL, cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, f" Cannot create {OUT} directory: Not a directory\n")


@pytest.mark.parametrize(
    "name, directory",
    [('"au_saumon  "', "outputs-au_saumon"), ('""', "outputs-"), ('"run .."', "outputs-run ..")],
)
def test_output_directory_follows_the_name(talvix, example_dir, name, directory):
    model = edited(example_dir, '"au_saumon"', name)
    for _ in range(2):  # the second run reuses the directory
        done = talvix(model, cwd=example_dir)
        assert (done.returncode, done.stdout) == (0, "")
    assert written(example_dir / directory) == FILES


def test_python_example_script_prints_scores_and_flows(talvix, example_dir):
    shutil.copy(ROOT / "examples" / "run_from_python.py", example_dir / "examples")
    done = subprocess.run(
        [sys.executable, "examples/run_from_python.py", MODEL, "3"],
        cwd=example_dir, capture_output=True, text=True, timeout=600,
    )
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    assert lines[0] == "Scores over steps 731 to 3652"

    assert talvix(MODEL, cwd=example_dir).returncode == 0
    out = example_dir / OUT
    header, row = (out / "metrics_riverflow.csv").read_text().splitlines()
    command = [float(v) for v in row.split(";")[2:]]
    printed = lines[2].split()
    assert printed[0] == "Au_Saumon" and printed[-1] == "-"  # no observed water table
    assert [float(v) for v in printed[1:11]] == pytest.approx(command, abs=0.0051)

    flows = lines[lines.index("River flow [m3/s], first 3 days") + 2 :]
    assert len(flows) == 3
    simulated = [r.split(";")[1].strip() for r in (out / "riverflow.csv").read_text().splitlines()[1:4]]
    observed = {
        r.split()[0]: r.split()[1]
        for r in (example_dir / "examples/au_saumon/riverobs.txt").read_text().splitlines()[1:]
    }
    for line, sim in zip(flows, simulated):
        date, q_sim, q_obs = line.split()
        assert float(q_sim) == pytest.approx(float(sim), abs=5e-4)
        assert float(q_obs) == pytest.approx(float(observed[date]), abs=5e-4)
