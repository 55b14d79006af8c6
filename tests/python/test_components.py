"""Record components: each (container, kind, field id) of the table read as a view that
writes the container in place, and set by copy; the ids and kinds the table leaves out."""

import gc

import numpy as np
import pytest

import vostrel


# How to mark and read a record of each kind of component: (class, mark, read).
def _float(field_id):
    return (lambda h, v: h.setFloat(float(v), field_id)), (lambda h: h.getFloat(field_id))


def _int(field_id):
    return (lambda h, v: h.setInt(v, field_id)), (lambda h: h.getInt(field_id))


def _param_of(getter, field_id=0):
    return (
        lambda h, v: getattr(h, getter)(field_id).setFloat(float(v), 0),
        lambda h: getattr(h, getter)(field_id).getFloat(0),
    )


def _text(field_id):
    return (lambda h, v: h.setString(str(v), field_id)), (lambda h: h.getString(field_id) and int(h.getString(field_id)))


PROBES = {
    "Parameter": ("CParameter", *_float(0)),
    "ForecastParameter": ("CForecastParameter", *_float(0)),
    "OverflowParameters": ("COverflow", *_param_of("getParameter", 0)),
    "SpinupSettings": ("CSpinupSettings", *_int(0)),
    "SimulationSettings": ("CSimulationSettings", *_text(0)),
    "OptimizationSettings": ("COptimizationSettings", *_int(0)),
    "ForecastSettings": ("CForecastSettings", *_text(0)),
    "OutputSettings": (  # the value in the bits of three switches
        "COutputSettings",
        lambda h, v: [h.setBool(bool(v >> k & 1), k) for k in range(3)],
        lambda h: sum(h.getBool(k) << k for k in range(3)),
    ),
    "StatesCollection": (
        "CStatesCollection",
        lambda h, v: h.setVectorStates([vostrel.CStates() for _ in range(v)], 0),
        lambda h: len(h.getVectorStates(0)),
    ),
    "Tree": (
        "CTree",
        lambda h, v: h.setVectorWatershed([vostrel.CWatershed() for _ in range(v)], 0),
        lambda h: len(h.getVectorWatershed(0)),
    ),
    "PumpingReservoir": ("CPumpingReservoir", *_param_of("getParameter", 1)),
    "RiverParameters": ("CRiver", *_float(2)),
    "ForecastCorrection": ("CForecastCorrection", *_param_of("getForecastParameter", 1)),
    "StorageParameters": ("CStorage", *_param_of("getParameter", 0)),
    "Input": ("CInput", *_float(0)),
    "InputFormat": ("CInputFormat", *_int(0)),
    "FilePaths": ("CFiles", *_text(4)),
    "Meteo": ("CMeteo", lambda h, v: h.setVectorFloat([float(v)], 0), lambda h: h.getVectorFloat(0)[0]),
    "DegreeDayParameters": ("CDegreeDay", *_param_of("getParameter", 1)),
    "SnowCorrectionParameters": ("CSnowCorrection", *_param_of("getParameter", 2)),
    "CorrectionParameters": ("CCorrection", *_param_of("getParameter", 1)),
    "ThornthwaiteReservoir": ("CThornthwaiteReservoir", *_float(0)),
    "ProgressiveReservoir": ("CProgressiveReservoir", *_float(0)),
    "TransferReservoir": ("CTransferReservoir", *_float(0)),
    "SnowReservoir": ("CSnowReservoir", *_float(0)),
    "Influence": (
        "CInfluence",
        lambda h, v: h.setVectorPumpingReservoir([vostrel.CPumpingReservoir() for _ in range(v)], 0),
        lambda h: len(h.getVectorPumpingReservoir(0)),
    ),
    "GroundwaterParameters": ("CGroundwater", *_float(0)),
    "Pumping": (
        "CPumping",
        lambda h, v: h.getPumpingReservoir(1).getParameter(0).setFloat(float(v), 0),
        lambda h: h.getPumpingReservoir(1).getParameter(0).getFloat(0),
    ),
}

# The table: container class, kind of component, served ids.
COMPONENTS = [
    ("CCorrection", "Parameter", [0, 1, 2]),  # area, pet, rainfall
    ("CDegreeDay", "Parameter", [0, 1]),  # temperature, coefficient
    ("CForecastCorrection", "ForecastParameter", [0, 1]),  # river, groundwater
    ("COverflow", "Parameter", [0, 1]),  # threshold, half-life
    ("CSnowCorrection", "Parameter", [0, 1, 2]),  # rainfall, pet, temperature
    ("CStorage", "Parameter", [0]),  # coefficient
    ("CGroundwaterReservoir", "Parameter", [0, 1, 2]),  # half-lives baseflow, drainage; exchanges
    ("CGroundwaterReservoir", "OverflowParameters", [0]),
    ("CRiver", "Parameter", [0, 1, 2, 3]),  # area, exchange, concentration, propagation
    ("CSnowReservoir", "Parameter", [0, 1]),  # retention capacity, melting
    ("CSnowReservoir", "DegreeDayParameters", [0]),
    ("CSnowReservoir", "SnowCorrectionParameters", [0]),
    ("CSimulationSettings", "SpinupSettings", [0]),
    ("CPumpingReservoir", "Parameter", [0, 1, 2]),  # half-lives rise, fall; coefficient
    ("CPumping", "PumpingReservoir", [0, 1]),  # groundwater, river
    ("CThornthwaiteReservoir", "Parameter", [0]),  # capacity
    ("CProgressiveReservoir", "Parameter", [0]),  # capacity
    ("CTransferReservoir", "Parameter", [0, 1]),  # runsee, half-life
    ("CTransferReservoir", "OverflowParameters", [0]),
    ("CGroundwater", "Parameter", [0]),  # base level
    ("CGroundwater", "StorageParameters", [0]),
    *[
        ("CWatershed", kind, [0])
        for kind in (
            "Meteo", "ForecastCorrection", "RiverParameters", "GroundwaterParameters",
            "CorrectionParameters", "ThornthwaiteReservoir", "ProgressiveReservoir",
            "TransferReservoir", "SnowReservoir", "Pumping", "Influence",
        )
    ],
    ("CInputCollection", "Input", [0, 1, 2, 3, 4, 5, 6, 7]),
    ("CInputCollection", "InputFormat", [0]),
    ("CInputCollection", "FilePaths", [0]),
    *[
        ("CModel", kind, None)  # any id
        for kind in (
            "Tree", "StatesCollection", "SimulationSettings", "ForecastSettings",
            "OptimizationSettings", "OutputSettings",
        )
    ],
]

CASES = [(c, k, i) for c, k, ids in COMPONENTS for i in (ids or [0, 7, -3])]


@pytest.mark.parametrize("container, kind, field_id", CASES)
def test_a_component_is_a_view_in_place_and_a_setter_copies(container, kind, field_id):
    cls_name, mark, read = PROBES[kind]
    box = getattr(vostrel, container)()
    get, set_ = getattr(box, "get" + kind), getattr(box, "set" + kind)
    ids = next(ids for c, k, ids in COMPONENTS if (c, k) == (container, kind))
    view = get(field_id)
    assert type(view) is getattr(vostrel, cls_name)
    others = {i: read(get(i)) for i in ids or [] if i != field_id}
    mark(view, 3)
    assert read(get(field_id)) == 3  # the container's own component
    assert {i: read(get(i)) for i in others} == others
    given = getattr(vostrel, cls_name)()
    mark(given, 5)
    set_(given, field_id)
    assert read(view) == 5  # replaced where it stood: the old view sees the new value
    mark(given, 6)
    assert read(get(field_id)) == 5  # a copy: the given handle is its own
    assert read(given) == 6


@pytest.mark.parametrize(
    "container, kind, field_id",
    [
        ("CCorrection", "Parameter", 3),
        ("CCorrection", "Parameter", -1),
        ("CRiver", "Parameter", 4),
        ("CGroundwaterReservoir", "OverflowParameters", 1),
        ("CWatershed", "RiverParameters", 1),
        ("CInputCollection", "Input", 8),
        ("CParameter", "Parameter", 0),
        ("CTree", "Tree", 0),
        ("CSimulationSettings", "OptimizationSettings", 0),
        ("CMetricsRiverflow", "Parameter", 0),
    ],
)
def test_an_unserved_component_is_an_empty_handle_and_its_setter_changes_nothing(container, kind, field_id):
    cls_name, mark, read = PROBES[kind]
    box = getattr(vostrel, container)()
    empty = getattr(box, "get" + kind)(field_id)
    assert type(empty) is getattr(vostrel, cls_name)
    assert empty.getFloat(0) == 0.0 and empty.getString(0) == "" and empty.getVectorFloat(0) == []
    given = getattr(vostrel, cls_name)()
    mark(given, 5)
    getattr(box, "set" + kind)(given, field_id)
    assert read(getattr(box, "get" + kind)(field_id)) == read(empty)


def test_the_model_serves_each_component_whatever_the_id():
    m = vostrel.CModel()
    m.getTree(7).setVectorWatershed([vostrel.CWatershed()], 0)
    assert len(m.getTree(0).getVectorWatershed(0)) == 1
    m.getSimulationSettings(-5).setString("basin", 0)
    assert m.getSimulationSettings(2**31 - 1).getString(0) == "basin"


@pytest.mark.parametrize(
    "container, field_id",
    [
        ("CSpinupSettings", 0), ("CSpinupSettings", 1),
        ("CForecastSettings", 0), ("CForecastSettings", 1),
        ("CInputFormat", 0),
        ("CSimulationSettings", 0), ("CSimulationSettings", 1),
        ("COptimizationSettings", 0), ("COptimizationSettings", 1),
    ],
)
def test_dates_travel_as_their_calendar_value(container, field_id):
    box = getattr(vostrel, container)()
    box.setDatetime({"year": 2020, "month": 3, "day": 1, "hour": 6, "extra": 9}, field_id)
    assert box.getDatetime(field_id) == {"day": 1, "hour": 6, "minute": 0, "month": 3, "second": 0, "year": 2020}
    other = 1 - field_id if container not in ("CInputFormat",) else None
    if other is not None:
        assert box.getDatetime(other)["year"] != 2020
    box.setDatetime({}, field_id)  # a missing key counts as 0
    assert box.getDatetime(field_id) == dict.fromkeys(["day", "hour", "minute", "month", "second", "year"], 0)


def test_a_date_dictionary_has_its_keys_in_alphabetical_order():
    assert list(vostrel.CDatetime_f().getDatetime()) == ["day", "hour", "minute", "month", "second", "year"]
    assert list(vostrel.CSimulationSettings().getDatetime(0)) == ["day", "hour", "minute", "month", "second", "year"]
    assert vostrel.CParameter().getDatetime(0) == dict.fromkeys(["day", "hour", "minute", "month", "second", "year"], 0)


def test_dates_refuse_what_is_not_a_mapping_of_int32():
    settings = vostrel.CSimulationSettings()
    settings.setDatetime({"year": 2001}, 0)
    for bad in ([("year", 2000)], {"year": 2**31}, {"year": 20.5}, {1: 2000}, None):
        with pytest.raises(TypeError):
            settings.setDatetime(bad, 0)
    assert settings.getDatetime(0)["year"] == 2001


def test_meteorological_series_are_made_on_demand_and_set_as_plain_copies():
    inputs = vostrel.CInputCollection()
    snow = inputs.getInput(3)
    assert snow.getData().shape == (0, 0)
    snow.setData(np.ones((3, 2), dtype=np.float32))
    assert inputs.getInput(3).getData().shape == (3, 2)
    series = vostrel.CInput()
    series.setData(np.full((4, 1), 2.0, dtype=np.float32))
    inputs.setInput(series, 0)
    inputs.setInput(inputs.getInput(0), 0)  # itself: copied before the slot is replaced
    np.testing.assert_array_equal(inputs.getInput(0).getData(), np.full((4, 1), 2.0))
    inputs.setInput(inputs.getInput(0), 1)
    np.testing.assert_array_equal(inputs.getInput(1).getData(), np.full((4, 1), 2.0))


def test_a_plain_simulation_serves_neither_calibration_nor_forecast_settings():
    sim = vostrel.CSimulation()
    assert isinstance(sim.getSimulationSettings(0), vostrel.CSimulationSettings)
    assert isinstance(sim.getTree(3), vostrel.CTree)
    assert isinstance(sim.getOutputSettings(0), vostrel.COutputSettings)
    assert isinstance(sim.getInputs(), vostrel.CInputCollection)
    assert isinstance(sim.getOutputs(val_id=4), vostrel.COutputCollection)
    assert sim.getInputCollection(2).getInputFormat(0).getInt(0) == 0
    assert sim.getOptimizationSettings(0).getInt(0) == 0
    assert sim.getForecastSettings(0).getBool(0) is False
    # Read only: the setters of a simulation reach nothing.
    settings = vostrel.CSimulationSettings()
    settings.setString("x", 0)
    sim.setSimulationSettings(settings, 0)
    assert sim.getSimulationSettings(0).getString(0) == ""
    collection = vostrel.CInputCollection()
    collection.getInputFormat(0).setInt(3600, 0)
    sim.setInputCollection(collection, 0)
    assert sim.getInputs().getInputFormat(0).getInt(0) == 0


def test_an_output_collection_serves_23_outputs_and_its_final_states_read_only():
    outputs = vostrel.COutputCollection()
    for k in range(23):
        view = outputs.getVariable(k)
        view.setData(np.full((2, 1), float(k), dtype=np.float32))
    for k in range(23):
        assert outputs.getVariable(k).getData()[0, 0] == k
    assert outputs.getVariable(23).getData().shape == (0, 0)
    states = outputs.getFinalStates()
    assert isinstance(states, vostrel.CStatesCollection)
    given = vostrel.CStatesCollection()
    given.setVectorStates([vostrel.CStates()], 0)
    outputs.setStatesCollection(given, 0)
    assert outputs.getFinalStates(val_id=0).getVectorStates(0) == []


def test_a_value_of_another_class_is_refused():
    river = vostrel.CRiver()
    with pytest.raises(TypeError):
        river.setParameter(vostrel.CForecastParameter(), 0)
    with pytest.raises(TypeError):
        river.setParameter(None, 0)
    gc.collect()
