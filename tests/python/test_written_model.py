"""The model written back (parameters.toml, to_toml) for a tree whose watersheds differ in
many ways: its watershed part is the golden file's, byte for byte. And every parameter set
from Python is written back as the loader reads it, with bounds where its place has them."""

import ctypes
from pathlib import Path

import pytest

import vostrel

from model_text import edited_copy

libc = ctypes.CDLL(None)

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


# Every parameter a store's setParameter reaches: the steps from a watershed to the store
# (a getter with its id, and the element of a list), the parameter ids, and those of
# them that have no bounds (estimated by regression).
STORES = [
    ("correction", [("CorrectionParameters", 0)], [0, 1, 2], []),
    ("river", [("RiverParameters", 0)], [0, 1, 2, 3], [0, 1]),
    ("thornthwaite", [("ThornthwaiteReservoir", 0)], [0], []),
    ("progressive", [("ProgressiveReservoir", 0)], [0], []),
    ("transfer", [("TransferReservoir", 0)], [0, 1], []),
    ("transfer overflow", [("TransferReservoir", 0), ("OverflowParameters", 0)], [0, 1], []),
    ("groundwater", [("GroundwaterParameters", 0)], [0], [0]),
    ("storage", [("GroundwaterParameters", 0), ("StorageParameters", 0)], [0], []),
    ("reservoir 2", [("GroundwaterParameters", 0), ("VectorGroundwaterReservoir", 0, 1)], [0, 1, 2], []),
    (
        "reservoir 2 overflow",
        [("GroundwaterParameters", 0), ("VectorGroundwaterReservoir", 0, 1), ("OverflowParameters", 0)],
        [0, 1],
        [],
    ),
    ("snow", [("SnowReservoir", 0)], [0, 1], []),
    ("degree day", [("SnowReservoir", 0), ("DegreeDayParameters", 0)], [0, 1], []),
    ("snow correction", [("SnowReservoir", 0), ("SnowCorrectionParameters", 0)], [0, 1, 2], []),
    ("groundwater pumping", [("Pumping", 0), ("PumpingReservoir", 0)], [0, 1, 2], [2]),
    ("river pumping", [("Pumping", 0), ("PumpingReservoir", 1)], [0, 1, 2], [2]),
    ("influence", [("Influence", 0), ("VectorPumpingReservoir", 0, 0)], [0, 1, 2], [2]),
]
PARAMETERS = [(steps, i, i in unbounded) for _, steps, ids, unbounded in STORES for i in ids]
PARAMETER_IDS = [f"{name} {i}" for name, _, ids, _ in STORES for i in ids]


def reach(watershed, steps):
    record = watershed
    for name, field_id, *element in steps:
        record = getattr(record, "get" + name)(field_id)
        if element:
            record = record[element[0]]
    return record


def set_in_place(watershed, steps, parameter, parameter_id):
    reach(watershed, steps).setParameter(parameter, parameter_id)


def set_whole_store(watershed, steps, parameter, parameter_id):
    """Into a new store of the kind, which then replaces the one of the watershed."""
    *above, (name, field_id, *element) = steps
    container = reach(watershed, above)
    old = reach(watershed, steps)
    store = type(old)()
    if isinstance(store, vostrel.CGroundwater):  # a model file cannot hold one without stores
        store.setVectorGroundwaterReservoir(old.getVectorGroundwaterReservoir(0), 0)
    store.setParameter(parameter, parameter_id)
    if element:
        stores = getattr(container, "get" + name)(field_id)
        stores[element[0]] = store
        getattr(container, "set" + name)(stores, field_id)
    else:
        getattr(container, "set" + name)(store, field_id)


def new_parameter():
    return vostrel.CParameter()


def parameter_without_bounds():
    return vostrel.CRiver().getParameter(0)  # the river area


@pytest.mark.parametrize("give", [set_in_place, set_whole_store])
@pytest.mark.parametrize("source", [new_parameter, parameter_without_bounds])
@pytest.mark.parametrize("steps, parameter_id, unbounded", PARAMETERS, ids=PARAMETER_IDS)
def test_a_parameter_set_from_python_keeps_the_bounds_of_its_place(
    example_dir, monkeypatch, capfd, give, source, steps, parameter_id, unbounded
):
    monkeypatch.chdir(example_dir)
    # One influence store in every watershed.
    model_file = edited_copy(
        example_dir,
        "examples/au_saumon/model.toml",
        [("[files]", '[files]\ngroundwaterinfluence = { 1 = "examples/au_saumon/riverobs.txt" }')],
    )
    model = vostrel.CModel()
    assert model.from_toml(model_file, False).getInt(0) == 0
    parameter = source()
    for field_id, value in enumerate([0.5, 0.25, 0.75]):  # value, lower, upper
        parameter.setFloat(value, field_id)
    give(model.getTree(0).getVectorWatershed(0)[0], steps, parameter, parameter_id)
    assert model.to_toml("written.toml", model.getTree(0)).getInt(0) == 0

    capfd.readouterr()
    loaded = vostrel.CModel()
    error = loaded.from_toml("written.toml", False)
    libc.fflush(None)  # the loader writes its warnings through the C library's buffer
    assert capfd.readouterr().out == ""
    assert (error.getInt(0), error.getString(0)) == (0, "")
    read = reach(loaded.getTree(0).getVectorWatershed(0)[0], steps).getParameter(parameter_id)
    assert read.getFloat(0) == 0.5
    if not unbounded:
        assert (read.getFloat(1), read.getFloat(2)) == (0.25, 0.75)


def no_store(groundwater):
    groundwater.setVectorGroundwaterReservoir([], 0)


def observed_store_removed(groundwater):
    groundwater.setInt(2, 0)  # observed_reservoir: the slow store
    groundwater.setVectorGroundwaterReservoir(groundwater.getVectorGroundwaterReservoir(0)[:1], 0)


def observed_store_beyond(groundwater):
    groundwater.setInt(3, 0)


OPERATIONS = [
    ("created", "model.toml", lambda m: m.create_simulation(vostrel.CSimulationSettings(False))),
    ("plain", "model.toml", lambda m: m.run_simulation(vostrel.CSimulationSettings(False))),
    ("calibration", "calibration.toml", lambda m: m.run_optimization(vostrel.COptimizationSettings(False))),
    ("forecast", "forecast.toml", lambda m: m.run_forecast(vostrel.CForecastSettings(False))),
]


@pytest.mark.parametrize(
    "change, message",
    [
        (no_store, "Watershed 1 has no groundwater store: every watershed needs at least one."),
        (observed_store_removed, "Groundwater observed reservoir 2 undefined in watershed 1"),
        (observed_store_beyond, "Groundwater observed reservoir 3 undefined in watershed 1"),
    ],
    ids=["no store", "observed store removed", "observed store beyond"],
)
@pytest.mark.parametrize("model_file, operation", [r[1:] for r in OPERATIONS], ids=[r[0] for r in OPERATIONS])
def test_a_tree_no_model_file_holds_is_refused_where_it_runs(example_dir, monkeypatch, change, message,
                                                             model_file, operation):
    # A model file cannot say either: its reader gives a watershed without store tables one
    # default store, and refuses an observed reservoir the watershed lacks. So a model that
    # ran from Python would not be the one its written files reload to.
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    assert model.from_toml("examples/au_saumon/" + model_file, True).getInt(0) == 0
    change(model.getTree(0).getVectorWatershed(0)[0].getGroundwaterParameters(0))
    simulation, error = operation(model)
    assert (error.getInt(0), error.getString(0)) == (-1, message)
    settings = (model.getOptimizationSettings(0), model.getForecastSettings(0))
    error = simulation.write_outputs("py", *settings, vostrel.COutputSettings(False))
    assert (error.getInt(0), error.getString(0)) == (-1, message)
    assert simulation.to_toml("py.toml", *settings).getInt(0) == -1
    assert not Path("py").exists() and not Path("py.toml").exists()


@pytest.mark.parametrize(
    "change, message",
    [
        (no_store, "Watershed 1 has no groundwater store: every watershed needs at least one."),
        (observed_store_beyond, "Groundwater observed reservoir 3 undefined in watershed 1"),
    ],
    ids=["no store", "observed store beyond"],
)
@pytest.mark.parametrize("model_file, operation", [r[1:] for r in OPERATIONS], ids=[r[0] for r in OPERATIONS])
def test_a_simulation_tree_changed_into_one_no_model_file_holds_is_refused(example_dir, monkeypatch, change,
                                                                           message, model_file, operation):
    # The simulation's own tree, changed after its set-up or its run: run refuses it
    # before any step, and nothing writes it as a model that would load as another one.
    monkeypatch.chdir(example_dir)
    model = vostrel.CModel()
    assert model.from_toml("examples/au_saumon/" + model_file, True).getInt(0) == 0
    simulation, error = operation(model)
    assert error.getInt(0) == 0
    n = simulation.getInt(0)
    flows = simulation.getOutputs().getVariable(0).getData().copy()
    change(simulation.getTree(0).getVectorWatershed(0)[0].getGroundwaterParameters(0))
    with pytest.raises(ValueError, match=message):
        simulation.run(1, n, False)
    assert (simulation.getOutputs().getVariable(0).getData() == flows).all()

    settings = (model.getOptimizationSettings(0), model.getForecastSettings(0))
    error = simulation.write_outputs("py", *settings, vostrel.COutputSettings(False))
    assert (error.getInt(0), error.getString(0)) == (-1, message)
    error = simulation.to_toml("py.toml", *settings)
    assert (error.getInt(0), error.getString(0)) == (-1, message)
    error = model.to_toml("model.toml", simulation.getTree(0))
    assert (error.getInt(0), error.getString(0)) == (-1, message)
    assert not any(Path(p).exists() for p in ("py", "py.toml", "model.toml"))
    # The model's own tree is as it was, and writes.
    assert model.to_toml("model.toml", model.getTree(0)).getInt(0) == 0
