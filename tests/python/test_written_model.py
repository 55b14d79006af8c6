"""The model written back (parameters.toml, to_toml) for a tree whose watersheds differ in
many ways: its watershed part is the golden file's, byte for byte."""

from pathlib import Path

import pytest

import vostrel

GOLDEN = Path(__file__).resolve().parents[1] / "data" / "written_command_watersheds.toml"

TREE = "id downstream_id\n4 2\n7 2\n2 0\n9 7\n3 7\n12 9\n"

# Every watershed reads column 1 of the example's series. Values shared by all, shared by
# most, split evenly, NaN, differing reservoir counts and arrays held by some only.
MODEL = """name = "varied"
starting_date = 1995-01-01
ending_date = 1995-02-28

[input_format]
meteo_files = false
time_step = { days = 1 }

[outputs]
budget = false
budget_riverflow = false
metrics = false
parameters = false
states = false
toml = true

[files]
rainfall = "examples/au_saumon/rainfall.txt"
pet = "examples/au_saumon/pet.txt"
temperature = "examples/au_saumon/temperature.txt"
tree = "tree.txt"

[watershed.all]
meteo = { columns = [1], weights = [1.0] }
river.area = { value = 100.0 }
thornthwaite.capacity = { value = 10.0, lower = 0.0, upper = 500.0 }
transfer.runsee = { value = 25.0, opti = true }
snow.degree_day.coefficient = { value = 3.0 }
groundwater.1.halflife_baseflow = { value = 0.4 }
groundwater.1.halflife_drainage = { value = 5.0 }

[watershed.4]
name = "North  "
river.area = { value = 50.0 }
river.obslim = [0.0, 10.0]
groundwater.1 = {}
groundwater.2.halflife_baseflow = { value = 3.0 }

[watershed.7]
name = "North"
unit_time_step = true
transfer.runsee = { value = 30.0, opti = false }
groundwater.1 = {}
groundwater.2.halflife_baseflow = { value = 3.0 }
groundwater.3.exchanges = { value = -1.0 }

[watershed.2]
name = "Outlet"
is_confluence = true
river.weight = 2.0
forecast.river.halflife = 7.5
groundwater.1 = {}
groundwater.2.halflife_baseflow = { value = 2.0 }

[watershed.9]
river.area = { value = 50.0 }
thornthwaite.capacity = { value = 10.0, lower = 1.0, upper = 500.0, sameas = 4 }
transfer.overflow.loss = "loss"
groundwater.1 = {}
groundwater.2.halflife_baseflow = { value = 3.0 }

[watershed.3]
meteo = { columns = [1], weights = [0.9] }
progressive.pet_decrease = true
groundwater.1 = {}
groundwater.2.overflow = { loss = "groundwater", threshold = { value = 5.0 } }

[watershed.12]
river.area = { value = 75.0 }
snow.degree_day.coefficient = { value = 2.5 }
groundwater.1 = {}
groundwater.2.halflife_baseflow = { value = 2.0 }
"""


def watershed_part(text):
    return text[text.index("[watershed.") :]


@pytest.fixture
def varied(example_dir, monkeypatch):
    monkeypatch.chdir(example_dir)
    (example_dir / "tree.txt").write_text(TREE)
    (example_dir / "varied.toml").write_text(MODEL)
    return example_dir


def test_command_writes_the_watershed_part_as_before(talvix, varied):
    done = talvix("varied.toml", cwd=varied)
    assert done.returncode == 0, done.stdout + done.stderr
    written = (varied / "outputs-varied" / "parameters.toml").read_text()
    assert watershed_part(written) == GOLDEN.read_text()

    # and the written model, run again, writes itself again
    (varied / "echo.toml").write_text(written.replace('name = "varied"', 'name = "echo"'))
    done = talvix("echo.toml", cwd=varied)
    assert done.returncode == 0, done.stdout + done.stderr
    assert watershed_part((varied / "outputs-echo" / "parameters.toml").read_text()) == GOLDEN.read_text()


def test_module_writes_the_watershed_part_as_before(varied):
    model = vostrel.CModel()
    error = model.from_toml("varied.toml", True)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    error = model.to_toml("written.toml", model.getTree(0))
    assert (error.getInt(0), error.getString(0)) == (0, "")
    assert watershed_part(Path("written.toml").read_text()) == GOLDEN.read_text()
