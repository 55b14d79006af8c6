"""One step of a store from Python, the tree's connection and steps-to-update tables, and
dates as dictionaries."""

import math
import signal

import numpy as np
import pytest

import vostrel

f32 = np.float32


def daily_divisor(months):
    t = f32(months) * f32(30.4375) * f32(86400.0)
    x = f32(86400.0) * f32(0.6931472)
    return f32(1.0) / (f32(1.0) - f32(math.exp(-(x / t))))


def test_a_bucket_step_by_hand():
    bucket = vostrel.CThornthwaiteReservoir()
    bucket.getParameter(0).setFloat(100.0, 0)
    bucket.setFloat(50.0, 0)
    assert bucket.production(10.0, 3.0) == {"effective_rainfall": 0.0, "aet": 3.0, "unsatisfied_pet": 0.0}
    assert bucket.getFloat(0) == 57.0
    # The next step starts from there: 57 + 50 - 7 spills 0 above 100.
    assert bucket.production(50.0, 7.0) == {"effective_rainfall": 0.0, "aet": 7.0, "unsatisfied_pet": 0.0}
    assert bucket.getFloat(0) == 100.0
    assert bucket.production(0.0, 150.0) == {"effective_rainfall": 0.0, "aet": 100.0, "unsatisfied_pet": 50.0}


def test_the_transfer_store_at_a_daily_step():
    store = vostrel.CTransferReservoir()  # scale 100 mm, half-life 0.5 month
    result = store.transfer(10.0, 86400)
    assert list(result) == ["runoff", "seepage", "overflow"]
    w, d, e = f32(10.0), f32(100.0), daily_divisor(0.5)
    level = (e - f32(1.0)) * w / (w / d + e)
    capacity = d * f32(math.log(w / (e * d) + f32(1.0)))
    runoff = w - level - capacity
    assert store.getFloat(0) == pytest.approx(level, rel=1e-6)
    assert result["runoff"] == pytest.approx(runoff, rel=1e-4)
    assert result["seepage"] == pytest.approx(w - level - runoff, rel=1e-5)
    assert result["overflow"] == 0.0
    # A second step continues from the level the first left.
    second = store.transfer(10.0, 86400)
    assert store.getFloat(0) > level
    assert second["runoff"] > result["runoff"]


def test_a_groundwater_store_gives_its_baseflow():
    store = vostrel.CGroundwaterReservoir()
    store.getParameter(0).setFloat(1.0, 0)  # baseflow half-life [months]; no drainage
    store.getParameter(2).setFloat(-10.0, 0)  # exchanges [% of the baseflow]
    store.setFloat(100.0, 0)
    result = store.transfer(0.0, 86400)
    assert list(result) == ["baseflow", "drainage", "overflow", "exchanges", "unmet_pump"]
    outflow = f32(100.0) / daily_divisor(1.0)
    assert result["baseflow"] == pytest.approx(outflow, rel=1e-6)
    assert result["drainage"] == 0.0
    assert result["exchanges"] == pytest.approx(-0.1 * outflow, rel=1e-6)
    assert store.getFloat(0) == pytest.approx(100.0 - outflow, rel=1e-6)
    # Pumping more than the store holds: the rest is unmet.
    assert store.transfer(-200.0, 86400)["unmet_pump"] == pytest.approx(200.0 - (100.0 - outflow), rel=1e-6)


def test_the_snow_store_splits_precipitation_by_temperature():
    store = vostrel.CSnowReservoir()
    result = store.production(5.0, 2.0, 1e20, -3.0, 86400)
    assert result == {"snow_melt_to_soil": 0.0, "snow_melt": 0.0, "runoff": 0.0, "aet": 2.0, "upet": 0.0}
    assert store.getFloat(0) == 3.0  # the rain fell as snow, 2 mm evaporated from the pack
    store.getDegreeDayParameters(0).getParameter(1).setFloat(2.0, 0)  # 2 mm per degree-day
    warm = store.production(0.0, 0.0, 1e20, 5.0, 86400)
    assert warm["snow_melt"] == 3.0  # 10 mm could melt; the pack holds 3
    assert store.getFloat(0) == 0.0
    # With a snow series, the snow value decides and the rain stays rain.
    rainy = vostrel.CSnowReservoir().production(4.0, 0.0, 1.5, -3.0, 86400)
    assert rainy["runoff"] == 4.0


def test_rain_on_a_pack_that_meets_the_pet_is_its_evaporation():
    # Nothing of the rain reaches the soil while the pack holds snow: what does not run
    # off or stay in the pack evaporates, and the aet says so.
    store = vostrel.CSnowReservoir()
    store.setFloat(10.0, 0)
    below = store.production(1.0, 3.0, 0.0, -1.0, 86400)
    assert below == {"snow_melt_to_soil": 0.0, "snow_melt": 0.0, "runoff": 0.0, "aet": 3.0, "upet": 0.0}
    assert store.getFloat(0) == 8.0  # the 2 mm the rain left of the PET came from the pack
    above = store.production(4.0, 1.0, 0.0, -1.0, 86400)
    assert (above["runoff"], above["aet"]) == (3.0, 1.0)
    assert store.getFloat(0) == 8.0


def test_the_progressive_store_fills_by_its_law():
    store = vostrel.CProgressiveReservoir()  # capacity 150
    result = store.production(10.0, 0.0)
    t = f32(math.tanh(f32(10.0) / f32(150.0)))
    filled = f32(150.0) * t
    assert store.getFloat(0) == pytest.approx(filled, rel=1e-6)
    assert result["effective_rainfall"] == pytest.approx(10.0 - filled, rel=1e-3)
    assert result["aet"] == 0.0


def test_a_pumping_budget_before_its_divisors_are_computed_passes_the_flow():
    lag = vostrel.CPumpingReservoir()
    assert lag.budget(10.0) == {"flow_out": 10.0}
    assert lag.budget(-4.0) == {"flow_out": -4.0}


def test_a_step_on_a_view_changes_the_watershed_store():
    tree = vostrel.CTree()
    tree.setVectorWatershed([vostrel.CWatershed()], 0)
    store = tree.getVectorWatershed(0)[0].getTransferReservoir(0)
    store.transfer(10.0, 86400)
    assert tree.getVectorWatershed(0)[0].getTransferReservoir(0).getFloat(0) > 0.0


def two_watersheds(c1, c2, p2):
    """Watershed 1 flows into 2; concentration lags c1, c2 and propagation lag p2 [steps]."""
    w1, w2 = vostrel.CWatershed(), vostrel.CWatershed()
    w1.getRiverParameters(0).getParameter(2).setFloat(c1, 0)
    w2.getRiverParameters(0).getParameter(2).setFloat(c2, 0)
    w2.getRiverParameters(0).getParameter(3).setFloat(p2, 0)
    tree = vostrel.CTree()
    tree.setVectorWatershed([w1, w2], 0)
    tree.setConnection(np.array([[1, 2], [1, 2], [2, 0]], dtype=np.int32))
    return tree


def test_steps_to_update_of_two_watersheds_with_fractional_lags():
    tree = two_watersheds(2.0, 1.25, 0.75)
    table = tree.getStepsToUpdate(2)
    # (id, local lag, local weight, outlet lag, outlet weight), worked by hand:
    expected = [
        [2, 2, 0.25, 0, 1],  # the outlet's own local flow: ceiling of 1.25 ...
        [2, 1, 0.75, -1, -1],  # ... and its floor
        [1, 2, 0.25, 0, 0.25],  # 1's outlet flow lagged by the floor of 0.75, then its lag 2
        [1, 3, 0.75, 1, 0.75],  # and by the ceiling
    ]
    assert table.shape == (4, 5)
    assert table.dtype == np.float32 and table.flags.f_contiguous
    np.testing.assert_array_equal(table, expected)
    np.testing.assert_array_equal(tree.getStepsToUpdate(1), [[1, 2, 1, 0, 1]])
    assert tree.getStepsToUpdate(3).shape == (0, 5)


@pytest.mark.parametrize(
    "lag, rows", [(2.5, [[1, 3, 0.5, 0, 1], [1, 2, 0.5, -1, -1]]), (0.0, [[1, 0, 1, 0, 1]])]
)
def test_steps_to_update_of_a_leaf(lag, rows):
    w = vostrel.CWatershed()
    w.getRiverParameters(0).getParameter(2).setFloat(lag, 0)
    tree = vostrel.CTree()
    tree.setVectorWatershed([w], 0)
    np.testing.assert_array_equal(tree.getStepsToUpdate(1), rows)


def test_lags_changed_after_the_tree_was_built_are_used():
    tree = two_watersheds(0.0, 0.0, 0.0)
    assert tree.getStepsToUpdate(2).shape == (2, 5)
    tree.getVectorWatershed(0)[1].getRiverParameters(0).getParameter(3).setFloat(0.5, 0)
    assert tree.getStepsToUpdate(2).shape == (3, 5)


@pytest.fixture
def deadline():
    """Fails a call that does not return within 10 s."""

    def expire(*_):
        raise TimeoutError("no answer within 10 s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(10)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


THREE = np.array([[1, 2, 3], [1, 2, 3], [3, 3, 0]], dtype=np.int32)


@pytest.mark.parametrize(
    "table",
    [
        np.array([[1, 2, 3], [1, 2, 3]]),  # two rows
        np.zeros((4, 3)),  # four rows
        np.array([[1, 2, 3, 4], [1, 2, 3, 4], [0, 0, 0, 0]]),  # more columns than watersheds
        np.zeros((3, 3, 1)).reshape(3, 3)[:, :0],  # three rows, no column: accepted below
        np.array([[1, 2, 3], [1, 2, 3], [2, 3, 1]]),  # a cycle through every watershed
        np.array([[1, 2, 3], [1, 2, 3], [1, 0, 0]]),  # a watershed flowing into itself
        np.array([[1, 2, 3], [1, 2, 3], [9, 0, 0]]),  # an unknown downstream id
        np.array([[1, 2, 3], [1, 1, 3], [0, 0, 0]]),  # a repeated id
        np.array([[2, 1, 3], [1, 2, 3], [0, 0, 0]]),  # positions out of order
    ],
)
def test_a_faulty_connection_table_is_refused_and_the_tree_unchanged(table, deadline):
    tree = vostrel.CTree()
    tree.setVectorWatershed([vostrel.CWatershed() for _ in range(3)], 0)
    tree.setConnection(THREE)
    steps = tree.getStepsToUpdate(3)
    if table.shape == (3, 0):
        tree.setConnection(table)  # nothing to write
    else:
        with pytest.raises(ValueError):
            tree.setConnection(table)
    np.testing.assert_array_equal(tree.getConnection(), THREE)
    np.testing.assert_array_equal(tree.getStepsToUpdate(3), steps)


def test_the_connection_table_round_trips_in_any_layout():
    tree = vostrel.CTree()
    tree.setVectorWatershed([vostrel.CWatershed() for _ in range(3)], 0)
    tree.setConnection(THREE)
    table = tree.getConnection()
    assert table.dtype == np.int32 and table.shape == (3, 3) and table.flags.f_contiguous
    tree.setConnection(table)
    tree.setConnection(np.ascontiguousarray(table))
    tree.setConnection(table.astype(np.int64))
    np.testing.assert_array_equal(tree.getConnection(), THREE)
    # Fewer columns: the others keep their links.
    tree.setConnection(np.array([[1], [1], [0]]))
    np.testing.assert_array_equal(tree.getConnection(), [[1, 2, 3], [1, 2, 3], [0, 3, 0]])
    np.testing.assert_array_equal(tree.getStepsToUpdate(3)[:, 0], [3, 2])


def test_date_dictionaries():
    date = vostrel.CDatetime_f()
    assert date.getDatetime() == {"day": 1, "hour": 0, "minute": 0, "month": 1, "second": 0, "year": 1}
    date.setDatetime({"year": 2021, "month": 6, "day": 15, "hour": 12})
    assert date.getDatetime() == {"day": 15, "hour": 12, "minute": 0, "month": 6, "second": 0, "year": 2021}
    date.setDatetime({})
    assert date.getDatetime() == dict.fromkeys(["day", "hour", "minute", "month", "second", "year"], 0)
    with pytest.raises(TypeError):
        date.getDatetime(0)
    with pytest.raises(TypeError):
        date.setDatetime({"year": 2000}, 0)
    assert vostrel.CDatetime_f(False).getDatetime()["year"] == 0
