"""Result files: replaced whole (a run stopped at any point leaves old or new files, never
a cut one), one run at a time per output folder, and write errors that say why."""

import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import vostrel

from model_text import replaced

MODEL = "examples/au_saumon/model.toml"
OUT = "outputs-au_saumon"
TEMPORARY = re.compile(r"^\..*\.talvix-\d+-\d+\.tmp$")
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def model_file(directory, name, watersheds=1, capacity="10.0", replacements=()):
    """The example model, with `watersheds` outlets sharing its meteorology, and the
    Thornthwaite capacity given (a different capacity gives different files)."""
    text = (directory / MODEL).read_text()
    if watersheds > 1:
        rows = "".join(f"{i} 0\n" for i in range(1, watersheds + 1))
        (directory / "many.txt").write_text("id downstream_id\n" + rows)
        text = text.replace('riverobs = "examples/au_saumon/riverobs.txt"', "")
        text = text.replace('tree = "examples/au_saumon/tree.txt"', 'tree = "many.txt"')
        text = text.replace("[watershed.1", "[watershed.all")
    old_capacity = "capacity = { value = 10.0,"
    assert old_capacity in text
    text = text.replace(old_capacity, f"capacity = {{ value = {capacity},", 1)
    (directory / name).write_text(replaced(text, replacements))
    return name


def files_in(folder):
    """Every result file below the folder, by relative path, with its bytes."""
    found = {}
    for path in Path(folder).rglob("*"):
        if path.is_file() and not TEMPORARY.match(path.name):
            found[str(path.relative_to(folder))] = path.read_bytes()
    return found


def leftovers(folder):
    return [p for p in Path(folder).rglob("*") if TEMPORARY.match(p.name)]


def listing(folder):
    """Names, sizes and modification times of the folder's entries."""
    found = set()
    for entry in os.scandir(folder):
        try:
            status = entry.stat(follow_symlinks=False)
        except FileNotFoundError:  # renamed meanwhile
            continue
        found.add((entry.name, status.st_size, status.st_mtime_ns))
    return found


def differing(found, expected):
    """Names whose bytes differ between two file sets, or that only one holds."""
    return sorted(n for n in set(found) | set(expected) if found.get(n) != expected.get(n))


def file_size_limit(size):
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    return limit


def command(talvix_path, cwd, model, limit=None):
    return subprocess.run(
        [talvix_path, model], cwd=cwd, capture_output=True, text=True, timeout=600, preexec_fn=limit
    )


@pytest.mark.parametrize("trigger", [".", "budget", "budget_riverflow"])
def test_a_run_killed_while_writing_leaves_no_cut_file(talvix_path, example_dir, trigger):
    # 20 watersheds with budgets: about 40 MB of results, written over a good fraction
    # of a second, while the folder is watched.
    old = model_file(example_dir, "old.toml", watersheds=20)
    new = model_file(example_dir, "new.toml", watersheds=20, capacity="20.0")
    out = example_dir / OUT
    assert command(talvix_path, example_dir, new).returncode == 0
    new_files = files_in(out)
    assert command(talvix_path, example_dir, old).returncode == 0
    old_files = files_in(out)
    assert old_files["riverflow.csv"] != new_files["riverflow.csv"]
    assert old_files["parameters.toml"] != new_files["parameters.toml"]

    watched = out / trigger
    for _ in range(5):
        # Killed at the first change seen in the watched folder: a file made, cut or grown.
        before = listing(watched)
        child = subprocess.Popen([talvix_path, new], cwd=example_dir, stdout=subprocess.DEVNULL)
        caught = False
        while child.poll() is None:
            if listing(watched) != before:
                child.send_signal(signal.SIGKILL)
                caught = True
                break
        child.wait()
        # Every file is the old run's or the new run's, whole.
        found = files_in(out)
        assert set(found) <= set(old_files) | set(new_files)
        cut = [n for n, data in found.items() if data not in (old_files.get(n), new_files.get(n))]
        assert cut == []
        if caught:
            assert child.returncode == -signal.SIGKILL
            break
        # The run ended before it was caught: start again from the old files.
        assert command(talvix_path, example_dir, old).returncode == 0

    # The next run into the folder clears what the killed one left, and writes whole files.
    done = command(talvix_path, example_dir, new)
    assert (done.returncode, done.stdout) == (0, "")
    assert differing(files_in(out), new_files) == []
    assert leftovers(out) == []


def waiting_for_a_lock(pid):
    """Whether the process waits for a flock, as /proc/locks shows it ("->" lines)."""
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if len(fields) > 5 and fields[1] == "->" and fields[5] == str(pid):
                return True
    return False


WRITE_FROM_PYTHON = """
import sys, vostrel
model = vostrel.CModel()
assert model.from_toml(sys.argv[1], True).getInt(0) == 0
simulation, error = model.run_simulation(vostrel.CSimulationSettings(False))
assert error.getInt(0) == 0
error = simulation.write_outputs(sys.argv[2], model.getOptimizationSettings(0),
                                 model.getForecastSettings(0), vostrel.COutputSettings(False))
print(error.getString(0), end="")
"""


@pytest.mark.parametrize("writer", ["command", "python"])
def test_a_second_writer_waits_for_the_folder(talvix_path, example_dir, writer):
    out = example_dir / OUT
    out.mkdir()
    if writer == "command":
        args = [talvix_path, MODEL]
    else:
        args = [sys.executable, "-c", WRITE_FROM_PYTHON, MODEL, OUT]
    held = os.open(out, os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        child = subprocess.Popen(args, cwd=example_dir, stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 120
        while not waiting_for_a_lock(child.pid):
            assert child.poll() is None, "the writer did not wait for the folder"
            assert time.monotonic() < deadline
            time.sleep(0.01)
        assert os.listdir(out) == []
    finally:
        os.close(held)
    stdout, _ = child.communicate(timeout=600)
    assert (child.returncode, stdout) == (0, "")
    assert {"riverflow.csv", "final_states.csv", "parameters.toml"} <= set(os.listdir(out))


def test_runs_at_the_same_time_leave_one_run_s_files(talvix_path, example_dir):
    first = model_file(example_dir, "first.toml", watersheds=10)
    second = model_file(example_dir, "second.toml", watersheds=10, capacity="20.0")
    out = example_dir / OUT
    expected = {}
    for model in (first, second):
        assert command(talvix_path, example_dir, model).returncode == 0
        expected[model] = files_in(out)
        shutil.rmtree(out)
    for _ in range(3):
        children = [
            subprocess.Popen([talvix_path, m], cwd=example_dir, stdout=subprocess.PIPE, text=True)
            for m in (first, second)
        ]
        # Both succeed (making the folder at the same moment included).
        assert [(c.communicate(timeout=600)[0], c.returncode) for c in children] == [("", 0)] * 2
        found = files_in(out)
        assert min(len(differing(found, files)) for files in expected.values()) == 0
        shutil.rmtree(out)


@pytest.mark.parametrize(
    "setup, limit, message",
    [
        (None, 10_000, f' Error in opening "{OUT}/riverflow.csv": File too large.\n'),
        ("dangling link", None, f" Cannot create {OUT} directory: File exists\n"),
        ("link to a file", None, f" Cannot create {OUT} directory: Not a directory\n"),
    ],
)
def test_write_errors_name_their_cause(talvix_path, example_dir, setup, limit, message):
    out = example_dir / OUT
    if setup == "dangling link":
        out.symlink_to("nowhere")
    elif setup == "link to a file":
        (example_dir / "plain").write_text("x")
        out.symlink_to("plain")
    done = command(talvix_path, example_dir, MODEL, limit and file_size_limit(limit))
    # An error line and status 1: the size limit's signal did not end the process.
    assert (done.returncode, done.stdout, done.stderr) == (1, message, "")
    if limit:
        assert os.listdir(out) == []


@pytest.mark.skipif(ROOT, reason="root may write into any folder")
def test_a_folder_without_write_permission(talvix_path, example_dir):
    example_dir.chmod(0o555)
    try:
        done = command(talvix_path, example_dir, MODEL)
    finally:
        example_dir.chmod(0o755)
    assert (done.returncode, done.stdout) == (1, f" Cannot create {OUT} directory: Permission denied\n")


def test_python_writes_report_a_size_limit_and_leave_signals_alone(example_dir):
    # Whatever the interpreter set for the signal, the write leaves it so.
    code = (
        "import signal\nhandler = signal.getsignal(signal.SIGXFSZ)\n"
        + WRITE_FROM_PYTHON
        + "\nprint('|', signal.SIGXFSZ in signal.pthread_sigmask(signal.SIG_BLOCK, []),"
        " signal.getsignal(signal.SIGXFSZ) == handler)\n"
    )
    os.mkdir(example_dir / "py")
    done = subprocess.run(
        [sys.executable, "-c", code, MODEL, "py"],
        cwd=example_dir,
        capture_output=True,
        text=True,
        preexec_fn=file_size_limit(10_000),
    )
    assert (done.returncode, done.stdout) == (
        0,
        'Error in opening "py/riverflow.csv": File too large.| False True\n',
    )
    assert os.listdir(example_dir / "py") == []


@pytest.mark.parametrize(
    "path, reason",
    [("/dev/full", "No space left on device"), ("missing/echo.toml", "No such file or directory")],
)
def test_a_model_written_back_names_its_file_and_reason(example_dir, monkeypatch, path, reason):
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    assert model.from_toml(MODEL, False).getInt(0) == 0
    error = model.to_toml(path, model.getTree(0))
    assert error.getString(0) == f'Error in opening "{path}": {reason}.'
    assert error.getInt(0) != 0


def test_a_states_file_read_from_the_output_folder_stays_whole(talvix_path, example_dir):
    assert command(talvix_path, example_dir, MODEL).returncode == 0
    # The run reads its states from its own output folder and writes them back there; one
    # simulated day keeps the series files smaller than the states file.
    chain = model_file(
        example_dir,
        "chain.toml",
        replacements=[
            ("[files]", f'[files]\nstates = "{OUT}/final_states.csv"'),
            ("starting_date = 1995-01-01", "starting_date = 2002-12-31"),
            ("budget = true", "budget = false"),
            ("metrics = true", "metrics = false"),
            ("parameters = true", "parameters = false"),
            ("toml = true", "toml = false"),
        ],
    )
    states = example_dir / OUT / "final_states.csv"
    header = states.read_text().splitlines()[0]
    for _ in range(3):
        done = command(talvix_path, example_dir, chain)
        assert (done.returncode, done.stdout) == (0, "")
        lines = states.read_text().splitlines()
        assert lines[0] == header and len(lines) == 2
        assert len(lines[1].split()) == len(header.split())

    before = states.read_bytes()
    series = max((example_dir / OUT / name).stat().st_size for name in ["riverflow.csv", "watertable.csv"])
    assert series < len(before)
    done = command(talvix_path, example_dir, chain, file_size_limit((series + len(before)) // 2))
    assert (done.returncode, done.stdout) == (1, f' Error in opening "{OUT}/final_states.csv": File too large.\n')
    assert states.read_bytes() == before
    assert leftovers(example_dir / OUT) == []
    # The chain goes on from the states kept.
    assert command(talvix_path, example_dir, chain).returncode == 0
