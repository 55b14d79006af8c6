"""What the readers take of a model file: numbered keys read as numbers wherever the file
numbers things, tables of stores the model does not have warned about, and every model
file the project ships or the program writes loading without a warning."""

from pathlib import Path

import pytest

import vostrel

from model_text import edited_copy

ROOT = Path(__file__).resolve().parents[2]
MODEL = "examples/au_saumon/model.toml"
FILES = "[files]\n"


def write_influence(directory):
    """A groundwater influence series over the example's dates: 0.1 m per step of rain."""
    rows = (directory / "examples/au_saumon/rainfall.txt").read_text().splitlines()
    body = "".join(f"{date} {float(rain) / 10:.3f}\n" for date, rain in (r.split() for r in rows[1:]))
    (directory / "infl.txt").write_text("date influence_m\n" + body)


def run(talvix, directory, replacements, name):
    model = edited_copy(directory, MODEL, replacements + [('name = "au_saumon"', f'name = "{name}"')], f"{name}.toml")
    done = talvix(model, cwd=directory)
    assert done.returncode == 0, done.stdout
    return done.stdout, directory / f"outputs-{name}"


@pytest.mark.parametrize("key", ['"1"', '"01"', '"+1"', '" 1"'])
def test_an_influence_file_is_read_under_any_key_that_reads_as_its_number(talvix, example_dir, key):
    write_influence(example_dir)
    _, plain = run(talvix, example_dir, [], "plain")
    out, given = run(talvix, example_dir, [(FILES, f'{FILES}groundwaterinfluence = {{ {key} = "infl.txt" }}\n')], "given")
    assert out == ""
    assert (given / "watertable.csv").read_bytes() != (plain / "watertable.csv").read_bytes()
    assert 'groundwaterinfluence.1 = "infl.txt"' in (given / "parameters.toml").read_text()
    # the same levels as the plain key gives
    _, reference = run(talvix, example_dir, [(FILES, f'{FILES}groundwaterinfluence.1 = "infl.txt"\n')], "reference")
    assert (given / "watertable.csv").read_bytes() == (reference / "watertable.csv").read_bytes()


@pytest.mark.parametrize(
    "files, tables, warning",
    [
        ("", [1], "key watershed.1.influence.groundwater.1 is not read here."),
        ('groundwaterinfluence.1 = "infl.txt"\n', [1, 2], "key watershed.1.influence.groundwater.2 is not read here."),
    ],
    ids=["no influence file", "a second table beside one file"],
)
def test_influence_tables_beyond_the_influence_files_are_warned(talvix, example_dir, files, tables, warning):
    write_influence(example_dir)

    def with_tables(numbers, name):
        added = "".join(f"[watershed.1.influence.groundwater.{k}]\ncoefficient = {{ value = 2.0 }}\n" for k in numbers)
        return run(talvix, example_dir, [(FILES, FILES + files), ("[watershed.1.river]", added + "[watershed.1.river]")], name)

    # the same results as without the last table, which is read into nothing
    _, expected = with_tables(tables[:-1], "expected")
    out, given = with_tables(tables, "given")
    assert out == f" Warning: {warning}\n"
    assert (given / "watertable.csv").read_bytes() == (expected / "watertable.csv").read_bytes()


def model_files():
    return sorted(str(p.relative_to(ROOT)) for p in (ROOT / "examples").rglob("*.toml"))


def loads_quietly(path, capfd):
    capfd.readouterr()
    error = vostrel.CModel().from_toml(str(path), False)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("model", model_files())
def test_every_example_loads_without_a_warning(model, monkeypatch, capfd):
    monkeypatch.chdir(ROOT)
    loads_quietly(model, capfd)


@pytest.mark.parametrize(
    "model, replacements",
    [
        (MODEL, []),
        ("examples/au_saumon/calibration.toml", []),
        ("examples/au_saumon/forecast.toml", []),
        # read only under a setting: the influence tables with an influence file, and the
        # bounds of parameters that have them
        (MODEL, [(FILES, f'{FILES}groundwaterinfluence.1 = "infl.txt"\n'),
                 ("[watershed.1.river]", "[watershed.1.influence.groundwater.1]\n"
                  "coefficient = { value = 0.5 }\nhalflife_rise = { value = 1.0, lower = 0.5, upper = 4.0 }\n"
                  "[watershed.1.river]")]),
    ],
    ids=["model", "calibration", "forecast", "influence"],
)
def test_every_file_the_command_writes_loads_without_a_warning(
    talvix, example_dir, model, replacements, monkeypatch, capfd
):
    write_influence(example_dir)
    done = talvix(edited_copy(example_dir, model, replacements), cwd=example_dir)
    assert done.returncode == 0, done.stdout
    (out,) = example_dir.glob("outputs-*")
    monkeypatch.chdir(example_dir)
    loads_quietly(out / "parameters.toml", capfd)
