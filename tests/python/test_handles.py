"""The surface of the module: handle classes, their order, bases and constructors, and the
argument rules of the field methods."""

import gc

import numpy as np
import pytest

import vostrel

# Registration order, with the base of each class.
CLASSES = [
    ("AbstractObject", None),
    ("CParameter", "AbstractObject"),
    ("CCorrection", "AbstractObject"),
    ("CDegreeDay", "AbstractObject"),
    ("CFiles", "AbstractObject"),
    ("CForecastParameter", "AbstractObject"),
    ("CForecastCorrection", "AbstractObject"),
    ("COutputSettings", "AbstractObject"),
    ("COverflow", "AbstractObject"),
    ("CSnowCorrection", "AbstractObject"),
    ("CStorage", "AbstractObject"),
    ("CDatetime_f", "AbstractObject"),
    ("CGroundwaterReservoir", "AbstractObject"),
    ("CSpinupSettings", "AbstractObject"),
    ("CMeteo", "AbstractObject"),
    ("CRiver", "AbstractObject"),
    ("CSnowReservoir", "AbstractObject"),
    ("CForecastSettings", "AbstractObject"),
    ("CInputFormat", "AbstractObject"),
    ("CSimulationSettings", "AbstractObject"),
    ("COptimizationSettings", "AbstractObject"),
    ("CMetricsWatertable", "AbstractObject"),
    ("CMetricsRiverflow", "AbstractObject"),
    ("CStates", "AbstractObject"),
    ("CPumpingReservoir", "AbstractObject"),
    ("CPumping", "AbstractObject"),
    ("CThornthwaiteReservoir", "AbstractObject"),
    ("CProgressiveReservoir", "AbstractObject"),
    ("CTransferReservoir", "AbstractObject"),
    ("CGroundwater", "AbstractObject"),
    ("CWatershed", "AbstractObject"),
    ("CTomlError", "AbstractObject"),
    ("CTree", "AbstractObject"),
    ("CInput", "AbstractObject"),
    ("COutput", "AbstractObject"),
    ("CStatesCollection", "AbstractObject"),
    ("CInputCollection", "AbstractObject"),
    ("CForecastOutputCollection", "AbstractObject"),
    ("COutputCollection", "AbstractObject"),
    ("CModel", "AbstractObject"),
    ("CSimulation", "AbstractObject"),
    ("COptiSimulation", "CSimulation"),
    ("CForecastSimulation", "COptiSimulation"),
    ("CArrayString", "AbstractObject"),
    ("CInfluence", "AbstractObject"),
]
NOT_CONSTRUCTIBLE = {"AbstractObject", "COptiSimulation", "CForecastSimulation"}
CONSTRUCTIBLE = [name for name, _ in CLASSES if name not in NOT_CONSTRUCTIBLE]

FIELD_METHODS = [
    "getFloat", "setFloat", "getInt", "setInt", "getBool", "setBool",
    "getTimedelta", "setTimedelta", "getVectorInt", "setVectorInt",
    "getVectorFloat", "setVectorFloat", "getString", "setString", "getData", "setData",
]


def test_classes_are_registered_in_order_after_main():
    names = [n for n in vars(vostrel) if n == "_main" or n == "AbstractObject" or n.startswith("C")]
    assert names == ["_main"] + [name for name, _ in CLASSES]


@pytest.mark.parametrize("name, base", CLASSES[1:])
def test_each_class_has_its_base(name, base):
    cls = getattr(vostrel, name)
    assert cls.__bases__ == (getattr(vostrel, base),)


def test_the_simulation_kinds_extend_one_another():
    assert issubclass(vostrel.CForecastSimulation, vostrel.COptiSimulation)
    assert issubclass(vostrel.CForecastSimulation, vostrel.CSimulation)
    assert issubclass(vostrel.COptiSimulation, vostrel.CSimulation)
    assert not issubclass(vostrel.CSimulation, vostrel.COptiSimulation)
    assert not hasattr(vostrel.CSimulation, "getForecastOutputs")


@pytest.mark.parametrize("name", sorted(NOT_CONSTRUCTIBLE))
def test_handles_of_some_classes_cannot_be_built_from_python(name):
    with pytest.raises(TypeError):
        getattr(vostrel, name)()


@pytest.mark.parametrize("name", CONSTRUCTIBLE)
def test_every_other_class_builds_owned_and_empty_handles(name):
    cls = getattr(vostrel, name)
    for handle in (cls(), cls(True), cls(alloc=True), cls(False), cls(alloc=False)):
        assert isinstance(handle, vostrel.AbstractObject)
        for method in FIELD_METHODS:
            assert callable(getattr(handle, method))
    gc.collect()


@pytest.mark.parametrize("alloc", [1, 0, None, "yes", np.bool_(True), 1.0])
def test_alloc_takes_only_true_or_false(alloc):
    with pytest.raises(TypeError):
        vostrel.CParameter(alloc)
    with pytest.raises(TypeError):
        vostrel.CParameter(alloc=alloc)


def test_an_empty_handle_reads_zeros_and_ignores_writes():
    for handle in (vostrel.CParameter(False), vostrel.CMetricsRiverflow(), vostrel.CMetricsWatertable()):
        handle.setFloat(3.0, 0)
        handle.setString("text", 0)
        handle.setData(np.ones((2, 2), dtype=np.float32))
        assert handle.getFloat(0) == 0.0
        assert handle.getInt(0) == 0
        assert handle.getBool(0) is False
        assert handle.getString(0) == ""
        assert handle.getVectorFloat(0) == []
        assert handle.getData().shape == (0, 0)


def test_field_ids_and_values_are_positional_but_for_get_and_set_data():
    p = vostrel.CParameter()
    with pytest.raises(TypeError):
        p.getFloat(id=0)
    with pytest.raises(TypeError):
        p.setFloat(value=1.0, id=0)
    series = vostrel.CInput()
    series.setData(val=np.ones((2, 1), dtype=np.float32), val_id=0)
    assert series.getData(val_id=0).shape == series.getData().shape == (2, 1)


@pytest.mark.parametrize(
    "call",
    [
        lambda p: p.getFloat(2**31),
        lambda p: p.getFloat(-(2**31) - 1),
        lambda p: p.setInt(2**31, 0),
        lambda p: p.setInt(-(2**31) - 1, 0),
        lambda p: p.getInt(0.0),
        lambda p: p.setBool(1, 0),
        lambda p: p.setBool(None, 0),
        lambda p: p.setFloat("1", 0),
        lambda p: p.setString(b"bytes", 0),
        lambda p: p.setVectorInt([1, 2**31], 0),
        lambda p: p.setVectorInt([1.5], 0),
        lambda p: p.setTimedelta(86400, 0),
        lambda p: p.setData(np.ones(3, dtype=np.float32)),
    ],
)
def test_arguments_that_do_not_convert_are_rejected_before_anything_runs(call):
    p = vostrel.CParameter()
    with pytest.raises(TypeError):
        call(p)
    assert p.getFloat(0) == 0.0 and p.getInt(0) == 0 and p.getBool(0) is False


def test_int32_limits_are_accepted():
    p = vostrel.CParameter()
    for value in (2**31 - 1, -(2**31)):
        p.setInt(value, 0)
        assert p.getInt(0) == value
    assert p.getFloat(-(2**31)) == 0.0


def test_an_array_outlives_the_handle_that_produced_it():
    series = vostrel.CInput()
    series.setData(np.arange(8, dtype=np.float32).reshape(4, 2))
    data = series.getData()
    del series
    gc.collect()
    assert data.strides == (4, 16)
    np.testing.assert_array_equal(data, np.arange(8, dtype=np.float32).reshape(4, 2))


def test_classes_can_be_subclassed_but_take_no_new_attributes():
    class Named(vostrel.CParameter):
        pass

    p = Named()
    p.setFloat(1.5, 0)
    assert p.getFloat(0) == 1.5
    with pytest.raises(AttributeError):
        vostrel.CParameter().label = "x"
