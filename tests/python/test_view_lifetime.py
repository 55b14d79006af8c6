"""Views keep their container alive and never reach a record that was released: a list
element that was replaced or dropped raises ValueError, a component replaced in place is
seen anew."""

import gc
import sys

import numpy as np
import pytest

import vostrel


def model_with(n):
    m = vostrel.CModel()
    m.getTree(0).setVectorWatershed([vostrel.CWatershed() for _ in range(n)], 0)
    return m


def test_a_view_outlives_every_handle_above_it():
    store = model_with(2).getTree(0).getVectorWatershed(0)[1].getTransferReservoir(0)
    gc.collect()
    store.setFloat(5.0, 0)
    assert store.getFloat(0) == 5.0
    assert store.transfer(1.0, 86400)["overflow"] == 0.0
    dates = vostrel.CInput()
    dates.setVectorDates([vostrel.CDatetime_f()], 0)
    date = dates.getVectorDates(0)[0]
    del dates
    gc.collect()
    date.setDatetime({"year": 1990})
    assert date.getDatetime()["year"] == 1990


def test_a_view_holds_one_reference_to_its_container_and_gives_it_back():
    m = vostrel.CModel()
    before = sys.getrefcount(m)
    tree = m.getTree(0)
    assert sys.getrefcount(m) == before + 1
    watersheds = [tree.getRiverParameters(0) for _ in range(3)]  # unserved: empty, no reference
    assert sys.getrefcount(m) == before + 1
    del tree, watersheds
    gc.collect()
    assert sys.getrefcount(m) == before


def test_views_of_replaced_or_dropped_elements_raise_value_error():
    m = model_with(3)
    tree = m.getTree(0)
    old = tree.getVectorWatershed(0)
    river = old[2].getRiverParameters(0)
    area = river.getParameter(0)
    tree.setVectorWatershed(old[:1], 0)  # copies made from the views themselves
    gc.collect()
    for view in (old[0], old[1], old[2], river, area):
        with pytest.raises(ValueError):
            view.getFloat(0)
        with pytest.raises(ValueError):
            view.setFloat(1.0, 0)
    with pytest.raises(ValueError):
        old[2].getTransferReservoir(0)
    with pytest.raises(ValueError):
        old[1].getInt(0)
    with pytest.raises(ValueError):
        tree.setVectorWatershed([old[0]], 0)  # nothing changes
    assert len(tree.getVectorWatershed(0)) == 1
    assert tree.getVectorWatershed(0)[0].getInt(0) == 1


def test_dates_of_a_replaced_list_raise_value_error():
    series = vostrel.CInput()
    series.setVectorDates([vostrel.CDatetime_f(), vostrel.CDatetime_f()], 0)
    dates = series.getVectorDates(0)
    series.setVectorDates([], 0)
    for call in (lambda d: d.getDatetime(), lambda d: d.setDatetime({"year": 2000})):
        with pytest.raises(ValueError):
            call(dates[1])


def test_a_tree_replaced_whole_drops_the_views_of_its_watersheds():
    m = model_with(1)
    views = m.getTree(0).getVectorWatershed(0)
    bigger = vostrel.CTree()
    bigger.setVectorWatershed([vostrel.CWatershed() for _ in range(3)], 0)
    m.setTree(bigger, 0)
    with pytest.raises(ValueError):
        views[0].getString(0)
    assert len(m.getTree(0).getVectorWatershed(0)) == 3


def test_a_component_replaced_in_place_is_seen_by_its_old_view():
    inputs = vostrel.CInputCollection()
    rainfall = inputs.getInput(0)
    data = rainfall.getVectorDates(0)
    given = vostrel.CInput()
    given.setData(np.full((2, 1), 4.0, dtype=np.float32))
    inputs.setInput(given, 0)
    np.testing.assert_array_equal(rainfall.getData(), np.full((2, 1), 4.0))
    assert data == []
    w = vostrel.CWatershed()
    transfer = w.getTransferReservoir(0)
    replacement = vostrel.CTransferReservoir()
    replacement.setFloat(8.0, 0)
    w.setTransferReservoir(replacement, 0)
    assert transfer.getFloat(0) == 8.0


def test_dropping_many_views_in_any_order_releases_nothing_twice():
    m = model_with(4)
    views = []
    for w in m.getTree(0).getVectorWatershed(0):
        views += [w, w.getSnowReservoir(0), w.getSnowReservoir(0).getDegreeDayParameters(0)]
        views += w.getGroundwaterParameters(0).getVectorGroundwaterReservoir(0)
    del m
    for k in (3, 0, 7, 1):
        if k < len(views):
            views.pop(k)
    gc.collect()
    assert all(isinstance(v.getFloat(0), float) for v in views)
    del views
    gc.collect()
