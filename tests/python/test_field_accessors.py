"""The inherited field methods: every served (class, field id) pair of each kind of field
read at its default, set and read back alone, and every other pair left alone."""

import datetime
import gc
import re

import numpy as np
import pytest

import vostrel

from test_handles import CONSTRUCTIBLE

# The missing value of a new series, 1e20 held in 32 bits.
NODATA = float(np.float32(1e20))
assert NODATA == 1.0000000200408773e20

# (class, field id, default, value set): every served pair of each kind.
FLOAT_ROWS = [
    ("CParameter", 0, 0.0, 1.5),  # value
    ("CParameter", 1, 0.0, 2.5),  # lower
    ("CParameter", 2, 0.0, 3.5),  # upper
    ("CForecastParameter", 0, 0.0, 4.5),  # halflife
    ("CGroundwaterReservoir", 0, 0.0, 5.5),  # level
    ("CRiver", 0, 0.0, 6.5),  # corrected_area
    ("CRiver", 1, 0.0, 7.5),  # total_area
    ("CRiver", 2, 1.0, 8.5),  # weight
    ("CSnowReservoir", 0, 0.0, 9.5),  # stock
    ("CSnowReservoir", 1, 0.0, 0.25),  # liquid_ratio
    # h_thornthwaite, h_edijatno, h_transfer, h_snow, r_snow, h_pump_riv, h_pump_gw,
    # gm_pump_riv, gm_pump_gw
    *[("CStates", k, 0.0, 10.5 + k) for k in range(9)],
    ("CThornthwaiteReservoir", 0, 0.0, 20.5),  # level
    ("CProgressiveReservoir", 0, 0.0, 21.5),  # level
    ("CTransferReservoir", 0, 0.0, 22.5),  # level
    ("CGroundwater", 0, 0.0, 23.5),  # weight
    ("CInput", 0, NODATA, -2.0),  # missing value
]

INT_ROWS = [
    ("CParameter", 0, 0, 3),  # sameas
    ("CSpinupSettings", 0, 0, 2),  # cycles
    ("CForecastSettings", 0, 0, 3 * 86400),  # scope [s]
    ("CInputFormat", 0, 0, 3600),  # time step [s]
    ("COptimizationSettings", 0, 0, 500),  # maxit
    ("CGroundwater", 0, 1, 2),  # observed_reservoir
    ("CWatershed", 0, 1, 17),  # id
    ("CWatershed", 1, 1, 3),  # strahler_order
    ("CTomlError", 0, -1, 0),  # status
]

BOOL_ROWS = [
    ("CParameter", 0, False, True),  # opti
    ("CForecastParameter", 0, False, True),  # halflife_estimation
    ("COutputSettings", 0, False, True),  # budget
    ("COutputSettings", 1, True, False),  # metrics
    ("COutputSettings", 2, True, False),  # parameters
    ("COutputSettings", 3, True, False),  # states
    ("COutputSettings", 4, True, False),  # toml
    ("COutputSettings", 5, False, True),  # budget_riverflow
    ("CStorage", 0, False, True),  # regression
    ("CForecastSettings", 0, False, True),  # quantiles_output
    ("CForecastSettings", 1, False, True),  # norain
    ("CInputFormat", 0, False, True),  # meteo_files
    ("COptimizationSettings", 0, False, True),  # verbose
    ("CProgressiveReservoir", 0, False, True),  # pet_decrease
    ("CGroundwater", 0, False, True),  # direct_reservoir_pumping
    ("CWatershed", 0, False, True),  # is_confluence
    ("CWatershed", 1, False, True),  # unit_time_step
]

STRING_ROWS = [
    # rainfall, pet, snow, temperature, tree, riverobs, riverpumping, groundwaterobs,
    # groundwaterpumping, states
    *[("CFiles", k, "", f"data/file_{k}.txt") for k in range(10)],
    ("COverflow", 0, "no", "loss"),
    ("CForecastSettings", 0, "", "halflife"),  # correction
    ("CSimulationSettings", 0, "", "au_saumon"),  # name
    ("COptimizationSettings", 0, "", "square root"),  # transformation
    ("COptimizationSettings", 1, "", "kge"),  # river_objective_function
    ("COptimizationSettings", 2, "", "independent"),  # method
    ("CWatershed", 0, "", "Rivière au Saumon"),  # name
    ("CTomlError", 0, "", "Rainfall required."),  # message
    ("CArrayString", None, "", "influence_1.txt"),  # any id
]

VECTOR_INT_ROWS = [
    ("CMeteo", 0, [], [1, 3]),  # columns, numbered from 1
    ("CForecastSettings", 0, [], [2001, 2003]),  # year_members
    ("CForecastSettings", 1, [], [10, 50, 90]),  # quantiles
    ("COptimizationSettings", 0, [], [7, 2]),  # selected_watersheds
]

VECTOR_FLOAT_ROWS = [
    ("CMeteo", 0, [], [0.25, 0.75]),  # weights
    ("CRiver", 0, [0.0, 0.0], [0.5, 100.0]),  # obslim
    # h_groundwater, q_local, q_outlet, h_infl_gw, gm_infl_gw
    *[("CStates", k, [], [1.5 + k, 2.5, 3.5]) for k in range(5)],
    ("CGroundwater", 0, [0.0, 0.0], [-5.0, 5.0]),  # obslim
]

# Kind of field: its rows, the zero value of an unserved pair and a value to set on one.
FAMILIES = {
    "Float": (FLOAT_ROWS, 0.0, 9.0),
    "Int": (INT_ROWS, 0, 9),
    "Bool": (BOOL_ROWS, False, True),
    "String": (STRING_ROWS, "", "zz"),
    "VectorInt": (VECTOR_INT_ROWS, [], [9]),
    "VectorFloat": (VECTOR_FLOAT_ROWS, [], [9.0]),
}


def rows_of(family, name):
    return [(i, d, v) for c, i, d, v in FAMILIES[family][0] if c == name]


def served(family, name, field_id):
    return any(i is None or i == field_id for i, _, _ in rows_of(family, name))


def accessors(handle, family):
    return getattr(handle, "get" + family), getattr(handle, "set" + family)


def groups():
    for family, (rows, _, _) in FAMILIES.items():
        for name in dict.fromkeys(c for c, *_ in rows):
            yield family, name


@pytest.mark.parametrize("family, name", list(groups()))
def test_each_served_field_reads_its_default_then_takes_a_value_alone(family, name):
    rows = rows_of(family, name)
    get, _ = accessors(getattr(vostrel, name)(), family)
    for field_id, default, _ in rows:
        assert get(field_id or 0) == default, field_id
    for field_id, _, value in rows:
        handle = getattr(vostrel, name)()
        get, set_ = accessors(handle, family)
        set_(value, field_id or 0)
        for other, default, _ in rows:
            assert get(other or 0) == (value if other == field_id else default), (field_id, other)


IDS = [-(2**31), -1, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 2**31 - 1]


@pytest.mark.parametrize("name", CONSTRUCTIBLE)
def test_unserved_pairs_read_zero_and_change_nothing(name):
    handle = getattr(vostrel, name)()
    for family, (_, zero, sample) in FAMILIES.items():
        get, set_ = accessors(handle, family)
        for field_id in IDS:
            if served(family, name, field_id):
                continue
            assert get(field_id) == zero, (family, field_id)
            set_(sample, field_id)
            assert get(field_id) == zero, (family, field_id)
        if family == "Int":
            for field_id in IDS:
                if not served(family, name, field_id):
                    handle.setTimedelta(datetime.timedelta(seconds=9), field_id)
                    assert handle.getTimedelta(field_id) == datetime.timedelta(0)
    if name not in ("CInput", "COutput"):
        for field_id in IDS:
            handle.setData(np.ones((2, 2), dtype=np.float32), field_id)
            assert handle.getData(field_id).shape == (0, 0)
    # Every served field still holds its default.
    for family in FAMILIES:
        get, _ = accessors(handle, family)
        for field_id, default, _ in rows_of(family, name):
            assert get(field_id or 0) == default, (family, field_id)
    gc.collect()


def test_a_simulation_step_count_is_read_only():
    sim = vostrel.CSimulation()
    assert sim.getInt(0) == 0
    sim.setInt(5, 0)
    assert sim.getInt(0) == 0
    assert vostrel.CSimulation(False).getInt(0) == 0


@pytest.mark.parametrize(
    "given, read",
    [
        ("abc  ", "abc"),
        ("  abc", "  abc"),
        ("ab\x00cd", "ab"),
        ("\x00abc", ""),
        ("", ""),
        ("   ", ""),
        ("Rivière ∑ 🌊", "Rivière ∑ 🌊"),
    ],
)
def test_texts_lose_trailing_blanks_and_stop_at_a_nul(given, read):
    settings = vostrel.CSimulationSettings()
    settings.setString(given, 0)
    assert settings.getString(0) == read


@pytest.mark.parametrize(
    "given, read",
    [
        ("groundwater" + " " * 15, "groundwater"),  # 26 bytes: the blanks past 20 go
        ("no", "no"),
        ("loss\0 is cut here", "loss"),
    ],
)
def test_the_overflow_loss_takes_its_texts_without_trailing_blanks(given, read):
    overflow = vostrel.COverflow()
    overflow.setString(given, 0)
    assert overflow.getString(0) == read


@pytest.mark.parametrize("text", ["Groundwater", "", "lost", "abcdefghijklmnopqrstuvwxy", "no" + " " * 18 + "x"])
def test_the_overflow_loss_refuses_other_texts(text):
    # Any other text would run as "no".
    overflow = vostrel.COverflow()
    overflow.setString("loss", 0)
    message = f'setString: Unknown overflow.loss "{text}": expected "no", "loss" or "groundwater".'
    with pytest.raises(ValueError, match=re.escape(message)):
        overflow.setString(text, 0)
    assert overflow.getString(0) == "loss"


def test_an_array_string_serves_any_id():
    path = vostrel.CArrayString()
    path.setString("influence_1.txt", 3)
    assert path.getString(7) == path.getString(-1) == "influence_1.txt"


@pytest.mark.parametrize("name", ["CInputFormat", "CForecastSettings"])
@pytest.mark.parametrize(
    "span, seconds",
    [
        (datetime.timedelta(days=1), 86400),
        (datetime.timedelta(hours=1), 3600),
        (datetime.timedelta(0), 0),
        (datetime.timedelta(seconds=-5), -5),
        (datetime.timedelta(seconds=1, microseconds=700000), 1),
        (datetime.timedelta(seconds=-1, microseconds=-700000), -1),
        (datetime.timedelta(seconds=2**31 - 1), 2**31 - 1),
        (datetime.timedelta(seconds=-(2**31)), -(2**31)),
    ],
)
def test_time_spans_travel_as_whole_seconds(name, span, seconds):
    settings = getattr(vostrel, name)()
    settings.setTimedelta(span, 0)
    assert settings.getInt(0) == seconds
    assert settings.getTimedelta(0) == datetime.timedelta(seconds=seconds)
    settings.setInt(seconds, 0)
    assert settings.getTimedelta(0) == datetime.timedelta(seconds=seconds)


@pytest.mark.parametrize(
    "span",
    [
        datetime.timedelta(seconds=2**31),
        datetime.timedelta(seconds=-(2**31) - 1),
        datetime.timedelta(days=30000),
        datetime.timedelta.max,
        datetime.timedelta.min,
    ],
)
def test_a_time_span_beyond_int32_seconds_is_refused(span):
    settings = vostrel.CInputFormat()
    settings.setTimedelta(datetime.timedelta(days=1), 0)
    with pytest.raises(OverflowError):
        settings.setTimedelta(span, 0)
    assert settings.getInt(0) == 86400


@pytest.mark.parametrize("field_id", [1, 2])  # q_local, q_outlet
def test_a_single_flow_value_makes_a_window_of_two(field_id):
    states = vostrel.CStates()
    states.setVectorFloat([7.5], field_id)
    assert states.getVectorFloat(field_id) == [0.0, 7.5]
    states.setVectorFloat([1.0, 2.0, 3.0], field_id)
    assert states.getVectorFloat(field_id) == [1.0, 2.0, 3.0]
    states.setVectorFloat([], field_id)  # no value: the window stays
    assert states.getVectorFloat(field_id) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("field_id", [0, 3, 4])  # h_groundwater, h_infl_gw, gm_infl_gw
def test_other_state_vectors_take_any_length(field_id):
    states = vostrel.CStates()
    for values in ([7.5], [1.0, 2.0, 3.0], []):
        states.setVectorFloat(values, field_id)
        assert states.getVectorFloat(field_id) == values


@pytest.mark.parametrize("name", ["CRiver", "CGroundwater"])
@pytest.mark.parametrize(
    "given, read",
    [([5.0, 1.0, 2.0], [5.0, 1.0]), ([3.0], [3.0, 0.0]), ([], [0.0, 0.0]), ([1.0, 2.0], [1.0, 2.0])],
)
def test_observation_limits_read_as_a_pair_whatever_is_stored(name, given, read):
    block = getattr(vostrel, name)()
    block.setVectorFloat(given, 0)
    assert block.getVectorFloat(0) == read


def test_vectors_take_tuples_and_arrays():
    meteo = vostrel.CMeteo()
    meteo.setVectorInt((2, 4), 0)
    meteo.setVectorFloat(np.array([0.5, 0.5]), 0)
    assert meteo.getVectorInt(0) == [2, 4]
    assert meteo.getVectorFloat(0) == [0.5, 0.5]


@pytest.mark.parametrize("name", ["CInput", "COutput"])
@pytest.mark.parametrize("rows, columns", [(10, 3), (4, 2), (1, 1), (5, 1), (1, 5)])
def test_data_is_read_back_column_major(name, rows, columns):
    series = getattr(vostrel, name)()
    values = np.random.default_rng(rows * columns).random((rows, columns), dtype=np.float32)
    series.setData(values)
    data = series.getData()
    assert data.shape == (rows, columns)
    assert data.dtype == np.float32
    assert data.strides == (4, 4 * rows)
    assert data.flags.f_contiguous and data.flags.writeable
    np.testing.assert_array_equal(data, values)


@pytest.mark.parametrize("name", ["CInput", "COutput"])
def test_data_of_any_layout_or_type_is_stored_by_element(name):
    base = np.arange(24, dtype=np.float64).reshape(6, 4)
    expected = base[::2, ::-1].astype(np.float32)
    for given in (expected, np.asfortranarray(expected), base[::2, ::-1], expected.tolist()):
        series = getattr(vostrel, name)()
        series.setData(np.asarray(given))
        np.testing.assert_array_equal(series.getData(), expected)


@pytest.mark.parametrize("name", ["CInput", "COutput"])
def test_data_getter_gives_a_copy(name):
    series = getattr(vostrel, name)()
    series.setData(np.zeros((3, 2), dtype=np.float32))
    data = series.getData()
    data[:] = 5.0
    np.testing.assert_array_equal(series.getData(), np.zeros((3, 2)))


@pytest.mark.parametrize("name", ["CInput", "COutput"])
def test_data_without_columns_is_absent(name):
    series = getattr(vostrel, name)()
    assert series.getData().shape == (0, 0)
    series.setData(np.ones((3, 2), dtype=np.float32))
    series.setData(np.ones((4, 0), dtype=np.float32))
    assert series.getData().shape == (0, 0)
    series.setData(np.ones((0, 3), dtype=np.float32))
    assert series.getData().shape == (0, 3)


@pytest.mark.parametrize("name", ["CInput", "COutput"])
def test_data_is_served_under_id_0_only(name):
    series = getattr(vostrel, name)()
    series.setData(np.ones((2, 3), dtype=np.float32))
    for field_id in (-1, 1, 2**31 - 1):
        series.setData(np.zeros((5, 5), dtype=np.float32), field_id)
        assert series.getData(field_id).shape == (0, 0)
    np.testing.assert_array_equal(series.getData(0), np.ones((2, 3)))
