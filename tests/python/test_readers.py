"""What the readers of outside files accept, through the command and the module: only
regular files, a model file of bounded size, observations whose NaN and infinities are
gaps, values that are numbers, and watershed names that keep the result files whole."""

import ctypes
import math
import os
import resource
import subprocess
import sys

import pytest

import vostrel

from model_text import edited_copy

MODEL = "examples/au_saumon/model.toml"
CALIBRATION = "examples/au_saumon/calibration.toml"
GIB = 1 << 30


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (GIB, GIB))
    # Root reads any file whatever its mode; the child gives that up, so that a file of
    # mode 000 is refused to it as to anyone else.
    if os.geteuid() == 0:
        libc = ctypes.CDLL(None, use_errno=True)
        for capability in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
            if libc.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP, kept after exec
                raise OSError(ctypes.get_errno(), "prctl")


def run(args, cwd):
    """A child process in bounded memory and time, with the file permissions of anyone: a
    reader that followed a device or a pipe would grow or block instead of failing."""
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=60, preexec_fn=limited)


def edited(directory, replacements, name="edited.toml", model=MODEL):
    return edited_copy(directory, model, replacements, name)


def special_file(directory, kind):
    """A path of the given kind, relative to the directory when it is made there: one that
    is not a regular file, or one that is there but cannot be opened."""
    if kind == "no permission":
        (directory / "locked.txt").write_text("id downstream_id\n1 0\n")
        os.chmod(directory / "locked.txt", 0)
        return "locked.txt"
    if kind == "folder without search permission":
        os.mkdir(directory / "closed")
        (directory / "closed" / "inside.txt").write_text("x\n")
        os.chmod(directory / "closed", 0o600)
        return "closed/inside.txt"
    if kind == "dangling link":
        os.symlink("nowhere.txt", directory / "dangling.txt")
        return "dangling.txt"
    if kind == "link loop":
        os.symlink("loop.txt", directory / "loop.txt")
        return "loop.txt"
    if kind == "folder":
        return "examples/au_saumon"
    if kind == "link to a folder":
        os.symlink("examples", directory / "linked")
        return "linked"
    if kind == "pipe":
        os.mkfifo(directory / "pipe")
        return "pipe"
    return "/dev/zero"


KINDS = {
    "folder": '"{}" is a directory.',
    "link to a folder": '"{}" is a directory.',
    "pipe": '"{}" is not a regular file.',
    "device": '"{}" is not a regular file.',
    # the system's reason
    "no permission": 'Error in opening "{}": Permission denied.',
    "folder without search permission": 'Error in opening "{}": Permission denied.',
    "dangling link": 'Error in opening "{}": No such file or directory.',
    "link loop": 'Error in opening "{}": Too many levels of symbolic links.',
}


@pytest.mark.parametrize("kind", list(KINDS))
def test_model_file_must_be_a_regular_file_that_opens(talvix_path, example_dir, kind):
    path = special_file(example_dir, kind)
    message = KINDS[kind].format(path)

    done = run([talvix_path, path], example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (1, f" {message}\n", "")

    # _main prints what the command prints and returns None; it never raises.
    code = "import sys, vostrel; print(repr(vostrel._main(sys.argv[1])))"
    done = run([sys.executable, "-c", code, path], example_dir)
    assert (done.returncode, done.stdout, done.stderr) == (0, f" {message}\nNone\n", "")

    code = (
        "import sys, vostrel\n"
        "error = vostrel.CModel().from_toml(sys.argv[1], True)\n"
        "print(error.getInt(0), error.getString(0))\n"
    )
    done = run([sys.executable, "-c", code, path], example_dir)
    assert (done.returncode, done.stdout) == (0, f"-1 {message}\n")


def test_main_takes_names_that_are_not_utf8(example_dir):
    # A file name of bytes that are not UTF-8 reaches Python with surrogate escapes;
    # _main gives the file system its bytes back, and runs whatever text it gets.
    os.mkdir(example_dir / os.fsdecode(b"folder\xff"))
    code = (
        "import os, vostrel\n"
        "print(repr(vostrel._main(os.fsdecode(b'folder\\xff'))), flush=True)\n"
        "print(repr(vostrel._main('\\ud800')), flush=True)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], cwd=example_dir, capture_output=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (
        0,
        b' "folder\xff" is a directory.\nNone\n "\xed\xa0\x80" filepath not found.\nNone\n',
        b"",
    )


def meteo_list(directory, listed):
    (directory / "rainfall.lst").write_text(listed + "\n")
    return [
        ("meteo_files = false", "meteo_files = true"),
        ('rainfall = "examples/au_saumon/rainfall.txt"', 'rainfall = "rainfall.lst"'),
    ]


READERS = {
    "series": lambda d, p: [('rainfall = "examples/au_saumon/rainfall.txt"', f'rainfall = "{p}"')],
    "observations": lambda d, p: [('riverobs = "examples/au_saumon/riverobs.txt"', f'riverobs = "{p}"')],
    "tree": lambda d, p: [('tree = "examples/au_saumon/tree.txt"', f'tree = "{p}"')],
    "states": lambda d, p: [("[files]", f'[files]\nstates = "{p}"')],
    "groundwater": lambda d, p: [("[files]", f'[files]\ngroundwaterobs = "{p}"')],
    "listed meteo file": meteo_list,
    "meteo list": lambda d, p: [("meteo_files = false", "meteo_files = true"),
                                ('rainfall = "examples/au_saumon/rainfall.txt"', f'rainfall = "{p}"')],
}


@pytest.mark.parametrize(
    "kind, reader",
    [
        ("folder", "series"),
        ("device", "observations"),
        ("pipe", "tree"),
        ("link to a folder", "states"),
        ("pipe", "groundwater"),
        ("folder", "listed meteo file"),
        ("device", "meteo list"),
    ]
    + [("no permission", reader) for reader in READERS],
)
def test_files_named_by_the_model_must_be_regular_and_open(talvix_path, example_dir, kind, reader):
    path = special_file(example_dir, kind)
    model = edited(example_dir, READERS[reader](example_dir, path))
    done = run([talvix_path, model], example_dir)
    assert (done.returncode, done.stdout) == (1, f" {KINDS[kind].format(path)}\n")


def test_model_file_size_is_bounded(talvix_path, example_dir):
    big = example_dir / "big.toml"
    big.write_text('name = "big"\n')
    os.truncate(big, 256 * 1024 * 1024 + 1)  # sparse: nothing is read to refuse it
    message = '"big.toml" holds 268435457 bytes, more than the 268435456 bytes (256 MiB) a model file may hold.'
    done = run([talvix_path, "big.toml"], example_dir)
    assert (done.returncode, done.stdout) == (1, f" {message}\n")

    code = "import vostrel; e = vostrel.CModel().from_toml('big.toml', True); print(e.getString(0))"
    done = run([sys.executable, "-c", code], example_dir)
    assert (done.returncode, done.stdout) == (0, message + "\n")


def with_rows(path, rows):
    """The series file with the values of the given data rows (1 = first row) replaced."""
    lines = path.read_text().splitlines()
    for row, value in rows.items():
        lines[row] = lines[row].split()[0] + " " + value
    path.write_text("\n".join(lines) + "\n")


def groundwater_levels(path, rainfall):
    """Levels on every rainfall date, so that the water table has a score."""
    dates = [line.split()[0] for line in rainfall.read_text().splitlines()[1:]]
    path.write_text("date level\n" + "".join(f"{d} {100 + math.sin(i / 60):.3f}\n" for i, d in enumerate(dates)))


# Rows of the simulated period (from 1995-01-01, row 732) and of the spin-up.
GAPS = {800: "nan", 801: "inf", 802: "-inf", 1500: "NaN", 2000: "nan", 10: "nan"}


def test_non_finite_observations_are_missing_values(talvix, example_dir):
    base = example_dir / "examples/au_saumon"
    groundwater_levels(base / "groundwaterobs.txt", base / "rainfall.txt")
    for directory, river_gap, level_gap in [("gaps", None, None), ("markers", "-2", "9999")]:
        (example_dir / directory).mkdir()
        for name, marker in [("riverobs.txt", river_gap), ("groundwaterobs.txt", level_gap)]:
            target = example_dir / directory / name
            target.write_text((base / name).read_text())
            with_rows(target, {row: marker or value for row, value in GAPS.items()})
        edited(
            example_dir,
            [
                ('name = "au_saumon"', f'name = "{directory}"'),
                ('riverobs = "examples/au_saumon/riverobs.txt"', f'riverobs = "{directory}/riverobs.txt"'),
                ("[files]", f'[files]\ngroundwaterobs = "{directory}/groundwaterobs.txt"'),
            ],
            name=f"{directory}.toml",
        )
        done = talvix(f"{directory}.toml", cwd=example_dir)
        assert (done.returncode, done.stdout) == (0, "")

    for name in ["metrics_riverflow.csv", "metrics_watertable.csv"]:
        gaps = (example_dir / "outputs-gaps" / name).read_text()
        assert gaps == (example_dir / "outputs-markers" / name).read_text(), name
        scores = [float(v) for v in gaps.splitlines()[1].split(";")[2:]]
        assert all(math.isfinite(v) for v in scores), gaps


def test_calibration_skips_non_finite_observations(talvix, example_dir):
    observed = example_dir / "examples/au_saumon/riverobs.txt"
    original = observed.read_text()
    outputs = {}
    for run_name, value in [("gaps", "nan"), ("markers", "-2")]:
        observed.write_text(original)
        # In the calibration window (from 1996-01-01, row 1097).
        with_rows(observed, {1200: value, 1201: value.replace("nan", "inf"), 1500: value})
        model = edited(
            example_dir,
            [("maxit = 400 ", "maxit = 10 "), ("verbose = true ", "verbose = false "),
             ('name = "au_saumon_calibration"', f'name = "{run_name}"')],
            model=CALIBRATION,
        )
        done = talvix(model, cwd=example_dir)
        assert (done.returncode, done.stdout) == (0, "")
        outputs[run_name] = example_dir / f"outputs-{run_name}"
    for name in ["metrics_opti_riverflow.csv", "parameters.csv"]:
        assert (outputs["gaps"] / name).read_text() == (outputs["markers"] / name).read_text(), name
    nse = float((outputs["gaps"] / "metrics_opti_riverflow.csv").read_text().splitlines()[1].split(";")[2])
    assert math.isfinite(nse)


@pytest.mark.parametrize("series", ["rainfall.txt", "riverobs.txt"])
def test_value_that_is_not_a_number(talvix, example_dir, series):
    with_rows(example_dir / "examples/au_saumon" / series, {4: "abc"})
    done = talvix(MODEL, cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        f' Error in reading "examples/au_saumon/{series}" line 5, value 1: "abc" is not a number.\n',
    )


# The C1 controls (NEL among them) and the line and paragraph separators, as a name holds
# them and as a model file writes them: some readers end a line at each (str.splitlines).
WIDE_CONTROLS = [
    ("a\x80b", r"a\u0080b"),
    ("a\x85b", r"a\u0085b"),
    ("a\x9fb", r"a\u009Fb"),
    ("a\u2028b", r"a\u2028b"),
    ("a\u2029b", r"a\u2029b"),
]

# Control characters other than line ends would be written raw into the result files.
BREAKING_NAMES = [
    ("a;b", r"a;b"),
    ("a\nb", r"a\nb"),
    ("a\rb", r"a\rb"),
    ("a\tb", r"a\tb"),
    ("a\x1bb", r"a\u001Bb"),
    ("a\x7fb", r"a\u007Fb"),
    *WIDE_CONTROLS,
]


@pytest.mark.parametrize("written", [w for _, w in BREAKING_NAMES] + [r"a\u0000b"])
def test_name_breaking_result_files_is_refused_at_load(talvix, example_dir, written):
    model = edited(example_dir, [('name = "Au_Saumon"', f'name = "{written}"')])
    done = talvix(model, cwd=example_dir)
    assert done.returncode == 1
    assert done.stdout == (
        f' Invalid value "{written}" of watershed.1.name: expected a name without \';\','
        " a line break or a control character.\n"
    )
    assert not (example_dir / "outputs-au_saumon").exists()


# Through setString a NUL ends the text: "a\0b" is stored as "a" and blanks.
@pytest.mark.parametrize("name", [n for n, _ in BREAKING_NAMES])
def test_name_setter_refuses_what_breaks_result_files(example_dir, monkeypatch, name):
    monkeypatch.chdir(example_dir)  # the model's file names are relative to it
    model = vostrel.CModel()
    error = model.from_toml(MODEL, False)
    assert error.getInt(0) == 0, error.getString(0)
    watershed = model.getTree(0).getVectorWatershed(0)[0]
    with pytest.raises(ValueError, match="a watershed name must not hold ';', a line break or a control character"):
        watershed.setString(name, 0)
    assert watershed.getString(0) == "Au_Saumon"

    own = vostrel.CWatershed()
    own.setString("North, upper", 0)
    with pytest.raises(ValueError):
        own.setString(name, 0)
    assert own.getString(0) == "North, upper"


@pytest.mark.parametrize(
    "name", ["a\nb", "a\tb", "a\x1bb", "a\x7fb", "cal/x", "..\\x", *[n for n, _ in WIDE_CONTROLS]]
)
def test_simulation_name_setter_refuses_control_characters_and_separators(example_dir, monkeypatch, name):
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    assert model.from_toml(MODEL, False).getInt(0) == 0
    settings = model.getSimulationSettings(0)
    with pytest.raises(
        ValueError, match="a simulation name must not hold a control character or path separator: it names"
    ):
        settings.setString(name, 0)
    assert settings.getString(0) == "au_saumon"
    settings.setString("a;b", 0)  # a directory name may hold it
    assert settings.getString(0) == "a;b"


@pytest.mark.parametrize("written", [w for _, w in WIDE_CONTROLS])
def test_simulation_name_with_a_wide_control_is_refused_at_load(talvix, example_dir, written):
    model = edited(example_dir, [('name = "au_saumon"', f'name = "{written}"')])
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (
        1,
        f' Invalid value "{written}" of name: expected a name without a control character or path separator.\n',
    )
    assert not list(example_dir.glob("outputs-*"))


# Written raw into the file (not as an escape), the refused character is still shown
# escaped: the error stays one line for readers that end a line there.
@pytest.mark.parametrize("raw, written", WIDE_CONTROLS)
@pytest.mark.parametrize(
    "old, key, expected",
    [
        ('name = "Au_Saumon"', "watershed.1.name", "a name without ';', a line break or a control character"),
        ('name = "au_saumon"', "name", "a name without a control character or path separator"),
    ],
    ids=["watershed name", "simulation name"],
)
def test_a_raw_control_in_a_refused_name_is_shown_escaped(talvix, example_dir, raw, written, old, key, expected):
    text = (example_dir / MODEL).read_text(encoding="utf-8")
    assert old in text
    (example_dir / "raw.toml").write_text(text.replace(old, f'name = "{raw}"', 1), encoding="utf-8")
    done = talvix("raw.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, f' Invalid value "{written}" of {key}: expected {expected}.\n')
    assert done.stdout.isascii() and len(done.stdout.splitlines()) == 1


# Any text of the file that an error or a warning quotes (a key, a path, a value) shows
# its control characters escaped, written raw or as a TOML escape: the line stays one.
@pytest.mark.parametrize(
    "old, new, shown",
    [
        ("[input_format]\n", '[input_format]\n"x\u2028y" = 1\n', " Unknown key x\\u2028y"),
        ("[input_format]\n", '[input_format]\n"x\x85y" = 1\n', " Unknown key x\\u0085y"),
        ("[input_format]\n", '[input_format]\n"x\\ty" = 1\n', " Unknown key x\\ty"),
        ("[watershed.1]", '[watershed."1\u2028"]\nname = "b"\n\n[watershed.1]', " Unknown key 1\\u2028"),
        ('tree = "examples/au_saumon/tree.txt"', 'tree = "examples/au_saumon/tr\\nee.txt"',
         ' "examples/au_saumon/tr\\nee.txt" filepath not found.'),
        ('tree = "examples/au_saumon/tree.txt"', 'tree = "examples/au_saumon/tr\u2028ee.txt"',
         ' "examples/au_saumon/tr\\u2028ee.txt" filepath not found.'),
        ('name = "Au_Saumon"', 'name = "Au\tSaumon"',
         ' Invalid value "Au\\tSaumon" of watershed.1.name: expected a name without \';\', a line break or a '
         "control character."),
    ],
    ids=["key with U+2028", "key with NEL", "key with a tab escape", "watershed key with U+2028",
         "path with a line break escape", "path with U+2028", "name with a raw tab"],
)
def test_a_text_of_the_file_in_an_error_is_shown_escaped(talvix, example_dir, old, new, shown):
    text = (example_dir / MODEL).read_text(encoding="utf-8")
    assert old in text
    (example_dir / "raw.toml").write_text(text.replace(old, new, 1), encoding="utf-8")
    done = talvix("raw.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, shown + "\n")


# A watershed section whose key is no id of the tree is a warning, not an error: the run
# goes on, and the warning stays one line.
def test_a_watershed_key_in_a_warning_is_shown_escaped(talvix, example_dir):
    text = (example_dir / MODEL).read_text(encoding="utf-8")
    (example_dir / "raw.toml").write_text(
        text.replace("[watershed.1]", '[watershed."7,\\nx\u2028"]\nname = "b"\n\n[watershed.1]', 1), encoding="utf-8")
    done = talvix("raw.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, " Warning: watershed 7,\\nx\\u2028 not defined in watersheds tree.\n")


def test_a_model_path_on_the_command_line_is_shown_escaped(talvix, example_dir):
    done = talvix("no\nsuch\u2028model.toml", cwd=example_dir)
    assert (done.returncode, done.stdout) == (1, ' "no\\nsuch\\u2028model.toml" filepath not found.\n')


# Other text beyond ASCII is a name like any: an accented letter, a no-break space.
@pytest.mark.parametrize("name, written", [("Rivi\u00e8re", r"Rivi\u00E8re"), ("a\u00a0b", r"a\u00A0b")])
def test_names_beyond_ascii_are_kept(talvix, example_dir, monkeypatch, name, written):
    model = edited(
        example_dir, [('name = "au_saumon"', f'name = "{written}"'), ('name = "Au_Saumon"', f'name = "{written}"')]
    )
    done = talvix(model, cwd=example_dir)
    assert (done.returncode, done.stdout) == (0, "")
    metrics = (example_dir / f"outputs-{name}" / "metrics_riverflow.csv").read_text(encoding="utf-8")
    assert metrics.splitlines()[1].split(";")[1].strip() == name

    monkeypatch.chdir(example_dir)
    loaded = vostrel.CModel()
    assert loaded.from_toml(model, False).getInt(0) == 0
    for record in [loaded.getSimulationSettings(0), loaded.getTree(0).getVectorWatershed(0)[0]]:
        assert record.getString(0) == name
        record.setString("x", 0)
        record.setString(name, 0)
        assert record.getString(0) == name
