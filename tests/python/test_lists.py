"""Lists of records: read as views in list order, replaced by copies; the tree renumbered
and rewired as outlets; None refused before anything changes."""

import numpy as np
import pytest

import vostrel


def _set_output(h, v):
    h.setData(np.full((1, 1), float(v), dtype=np.float32))


def _read_output(h):
    return float(h.getData()[0, 0])


# Element class: (mark, read).
ELEMENTS = {
    "CArrayString": (lambda h, v: h.setString(f"file_{v}.txt", 0), lambda h: h.getString(0)),
    "CGroundwaterReservoir": (lambda h, v: h.setFloat(float(v), 0), lambda h: h.getFloat(0)),
    "CWatershed": (lambda h, v: h.setString(f"w{v}", 0), lambda h: h.getString(0)),
    "CDatetime_f": (lambda h, v: h.setDatetime({"year": 2000 + v, "month": 1, "day": 1}),
                    lambda h: h.getDatetime()["year"]),
    "CStates": (lambda h, v: h.setFloat(float(v), 2), lambda h: h.getFloat(2)),
    "CInput": (lambda h, v: h.setFloat(float(v), 0), lambda h: h.getFloat(0)),
    "COutput": (_set_output, _read_output),
    "CPumpingReservoir": (lambda h, v: h.getParameter(0).setFloat(float(v), 0),
                          lambda h: h.getParameter(0).getFloat(0)),
}

# Container, getter, setter, field id, element class, what an empty list reads back.
LISTS = [
    ("CFiles", "getVectorArrayString", "setVectorArrayString", 0, "CArrayString"),
    ("CGroundwater", "getVectorGroundwaterReservoir", "setVectorGroundwaterReservoir", 0, "CGroundwaterReservoir"),
    ("CTree", "getVectorWatershed", "setVectorWatershed", 0, "CWatershed"),
    ("CInput", "getVectorDates", "setVectorDates", 0, "CDatetime_f"),
    ("CStatesCollection", "getVectorStates", "setVectorStates", 0, "CStates"),
    ("CInputCollection", "getVectorInput", "setVectorInput", 0, "CInput"),
    ("CForecastOutputCollection", "getVariable", "setVectorOutput", 0, "COutput"),
    ("CForecastOutputCollection", "getVariable", "setVectorOutput", 1, "COutput"),
    ("CForecastOutputCollection", "getDates", "setVectorDates", 0, "CDatetime_f"),
    ("CInfluence", "getVectorPumpingReservoir", "setVectorPumpingReservoir", 0, "CPumpingReservoir"),
]


def made(cls, values):
    mark, _ = ELEMENTS[cls]
    handles = []
    for v in values:
        h = getattr(vostrel, cls)()
        mark(h, v)
        handles.append(h)
    return handles


@pytest.mark.parametrize("container, getter, setter, field_id, cls", LISTS)
def test_a_list_is_read_as_views_and_replaced_by_copies(container, getter, setter, field_id, cls):
    mark, read = ELEMENTS[cls]
    box = getattr(vostrel, container)()
    get = lambda: getattr(box, getter)(field_id)  # noqa: E731
    set_ = lambda values: getattr(box, setter)(values, field_id)  # noqa: E731
    assert get() == []
    given = made(cls, [1, 2, 3])
    set_(given)
    views = get()
    assert [type(v) for v in views] == [getattr(vostrel, cls)] * 3
    assert [read(v) for v in views] == [read(h) for h in given]
    mark(given[0], 9)  # the list holds copies
    assert read(get()[0]) != read(given[0])
    mark(views[1], 7)  # a view writes the element in place
    assert read(get()[1]) == read(made(cls, [7])[0])
    # Its own views, reversed and with one more: copies made before the old elements go.
    set_(list(reversed(views)) + given[:1])
    assert [read(v) for v in get()] == [read(made(cls, [k])[0]) for k in (3, 7, 1)] + [read(given[0])]
    # None anywhere refuses the whole list.
    before = [read(v) for v in get()]
    with pytest.raises(TypeError):
        set_(made(cls, [4]) + [None])
    assert [read(v) for v in get()] == before
    set_(())
    assert get() == []


@pytest.mark.parametrize("field_id", range(8))
def test_per_reservoir_outputs_are_read_only_lists(field_id):
    outputs = vostrel.COutputCollection()
    assert outputs.getVectorVariable(field_id) == []
    outputs.setVectorOutput(made("COutput", [1, 2]), field_id)
    assert outputs.getVectorVariable(field_id) == []
    outputs.setVectorDates(made("CDatetime_f", [1]), 0)
    assert outputs.getDates() == []


def test_unserved_lists_are_empty_and_their_setters_change_nothing():
    series = vostrel.COutput()
    assert series.getVectorDates(0) == []
    series.setVectorDates(made("CDatetime_f", [1]), 0)
    assert series.getVectorDates(0) == []
    files = vostrel.CFiles()
    files.setVectorArrayString(made("CArrayString", [1]), 1)
    assert files.getVectorArrayString(1) == files.getVectorArrayString(0) == []
    forecast = vostrel.CForecastOutputCollection()
    assert forecast.getVariable(2) == []


def test_watersheds_are_renumbered_outlets():
    tree = vostrel.CTree()
    given = made("CWatershed", [1, 2, 3])
    for w, wid in zip(given, (7, 12, 30)):
        w.setInt(wid, 0)
    tree.setVectorWatershed(given, 0)
    assert [w.getInt(0) for w in tree.getVectorWatershed(0)] == [1, 2, 3]
    np.testing.assert_array_equal(tree.getConnection(), [[1, 2, 3], [1, 2, 3], [0, 0, 0]])
    # Wired, then one more watershed: every watershed an outlet again.
    tree.setConnection(np.array([[1, 2, 3], [1, 2, 3], [3, 3, 0]], dtype=np.int32))
    tree.setVectorWatershed(tree.getVectorWatershed(0) + made("CWatershed", [4]), 0)
    np.testing.assert_array_equal(tree.getConnection(), [[1, 2, 3, 4], [1, 2, 3, 4], [0, 0, 0, 0]])
    assert [w.getString(0) for w in tree.getVectorWatershed(0)] == ["w1", "w2", "w3", "w4"]
    assert [w.getInt(1) for w in tree.getVectorWatershed(0)] == [1, 1, 1, 1]  # Strahler orders
    tree.setVectorWatershed([], 0)
    assert tree.getConnection().shape == (3, 0)


def test_dates_of_a_series_are_set_with_their_calendar_values():
    series = vostrel.CInput()
    dates = made("CDatetime_f", range(10))
    series.setVectorDates(dates, 0)
    got = series.getVectorDates(0)
    assert len(got) == 10
    assert [d.getDatetime()["year"] for d in got] == list(range(2000, 2010))
    got[4].setDatetime({"year": 1999, "month": 12, "day": 31, "hour": 23})
    assert series.getVectorDates(0)[4].getDatetime() == {
        "day": 31, "hour": 23, "minute": 0, "month": 12, "second": 0, "year": 1999}


def test_a_list_refuses_handles_of_another_class():
    tree = vostrel.CTree()
    with pytest.raises(TypeError):
        tree.setVectorWatershed([vostrel.CWatershed(), vostrel.CParameter()], 0)
    with pytest.raises(TypeError):
        tree.setVectorWatershed(vostrel.CWatershed(), 0)
    assert tree.getVectorWatershed(0) == []
