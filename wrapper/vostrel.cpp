// The Python module `vostrel`: the module function _main, the handle base class
// AbstractObject with its field methods, and one handle class per type code, registered
// in the order of the table of kinds.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "abstract_object.hpp"
#include "class_operations.hpp"
#include "component_methods.hpp"
#include "mod_main.hpp"
#include "wrapper_ftopy.hpp"

namespace {

using wrapper_ftopy::Kind_list;
using wrapper_ftopy::Kinds;

// The field methods every class inherits, getter then setter per kind (setter first for
// the states collection and the tree); field ids and values are positional, except for
// getData and setData.
void def_field_methods(nb::class_<AbstractObject>& cls) {
    using O = AbstractObject;
    using namespace vostrel_methods;
    cls.def("getFloat", &O::getScalar<float>)
        .def("setFloat", &O::setScalar<float>)
        .def("getInt", &O::getScalar<std::int32_t>)
        .def("setInt", &O::setScalar<std::int32_t>)
        .def("getBool", &O::getScalar<bool>)
        .def("setBool", &O::setScalar<bool>)
        .def("getParameter", &get_derived<CParameter>)
        .def("setParameter", &set_derived<CParameter>)
        .def("getForecastParameter", &get_derived<CForecastParameter>)
        .def("setForecastParameter", &set_derived<CForecastParameter>)
        .def("getOverflowParameters", &get_derived<COverflow>)
        .def("setOverflowParameters", &set_derived<COverflow>)
        .def("getSpinupSettings", &get_derived<CSpinupSettings>)
        .def("setSpinupSettings", &set_derived<CSpinupSettings>)
        .def("getSimulationSettings", &get_derived<CSimulationSettings>)
        .def("setSimulationSettings", &set_derived<CSimulationSettings>)
        .def("getOptimizationSettings", &get_derived<COptimizationSettings>)
        .def("setOptimizationSettings", &set_derived<COptimizationSettings>)
        .def("getForecastSettings", &get_derived<CForecastSettings>)
        .def("setForecastSettings", &set_derived<CForecastSettings>)
        .def("getOutputSettings", &get_derived<COutputSettings>)
        .def("setOutputSettings", &set_derived<COutputSettings>)
        .def("setStatesCollection", &set_derived<CStatesCollection>)
        .def("getStatesCollection", &get_derived<CStatesCollection>)
        .def("setTree", &set_derived<CTree>)
        .def("getTree", &get_derived<CTree>)
        .def("getPumpingReservoir", &get_derived<CPumpingReservoir>)
        .def("setPumpingReservoir", &set_derived<CPumpingReservoir>)
        .def("getRiverParameters", &get_derived<CRiver>)
        .def("setRiverParameters", &set_derived<CRiver>)
        .def("getForecastCorrection", &get_derived<CForecastCorrection>)
        .def("setForecastCorrection", &set_derived<CForecastCorrection>)
        .def("getStorageParameters", &get_derived<CStorage>)
        .def("setStorageParameters", &set_derived<CStorage>)
        .def("getInput", &get_derived<CInput>)
        .def("setInput", &set_derived<CInput>)
        .def("getInputFormat", &get_derived<CInputFormat>)
        .def("setInputFormat", &set_derived<CInputFormat>)
        .def("getFilePaths", &get_derived<CFiles>)
        .def("setFilePaths", &set_derived<CFiles>)
        .def("getMeteo", &get_derived<CMeteo>)
        .def("setMeteo", &set_derived<CMeteo>)
        .def("getTimedelta", &O::getScalar<Whole_seconds>)
        .def("setTimedelta", &O::setScalar<Whole_seconds>)
        .def("getDatetime", &get_date_field)
        .def("setDatetime", &set_date_field)
        .def("getVectorInt", &O::getVector<std::int32_t>)
        .def("setVectorInt", &O::setVector<std::int32_t>)
        .def("getVectorDates", &get_list<CDatetime_f>)
        .def("setVectorDates", &set_list<CDatetime_f>)
        .def("getVectorFloat", &O::getVector<float>)
        .def("setVectorFloat", &O::setVector<float>)
        .def("getVectorStates", &get_list<CStates>)
        .def("setVectorStates", &set_list<CStates>)
        .def("getVectorOutput", &get_list<COutput>)
        .def("setVectorOutput", &set_list<COutput>)
        .def("getString", &O::getScalar<nb::str>)
        .def("setString", &O::setScalar<std::string_view>)
        .def("getData", &O::get2DArray, nb::arg("val_id") = 0)
        .def("setData", &O::set2DArray, nb::arg("val"), nb::arg("val_id") = 0);
}

// Classes whose own methods are registered before their constructor.
constexpr bool methods_first(Type_code code) { return code == Type_code::CFiles || code == Type_code::CInfluence; }

template <class K>
void register_class(nb::module_& m) {
    using H = handle_t<K::code>;
    using Base = typename Base_handle<K::base>::type;
    nb::class_<H, Base> cls(m, K::class_name);
    const auto def_init = [&] {
        if constexpr (K::constructor) {
            cls.def(
                "__init__", [](H* self, bool alloc) { new (self) H(alloc); }, nb::arg("alloc") = true);
        } else {
            // Such handles come only from the operations of the model; without this the
            // constructor of the base class would be found.
            cls.def("__init__", [](H*) {
                throw nb::type_error((std::string(K::class_name) + ": no constructor defined!").c_str());
            });
        }
    };
    if constexpr (methods_first(K::code)) {
        Class_methods<K::code>::def(cls);
        Class_operations<K::code>::def(cls);
        def_init();
    } else {
        def_init();
        Class_methods<K::code>::def(cls);
        Class_operations<K::code>::def(cls);
    }
}

template <class... K>
void register_classes(nb::module_& m, Kind_list<K...>) {
    (register_class<K>(m), ...);
}

}  // namespace

// Allocation failures: `_main` goes through mod_main::main_entry, which catches them. Each
// further entry point wraps its one core call in mod_allocation_guard::guarded with the
// error record the Python side reads (utils/allocation_guard.hpp), so that a file asking
// for more memory than there is fails like any other error instead of raising MemoryError
// from the middle of a core operation.

NB_MODULE(vostrel, m) {
    nb::set_leak_warnings(false);
    m.doc() = "Conceptual hydrological model of a tree of watersheds.";
    m.def(
        "_main",
        [](nb::str s) {
            // The bytes the file system names the file by: a name that is not UTF-8 comes
            // from Python with its bytes escaped as surrogates, which go back here. Any
            // other text still reaches the run (and its "not found"), so _main never raises.
            PyObject* bytes = PyUnicode_EncodeFSDefault(s.ptr());
            if (bytes == nullptr) {
                PyErr_Clear();
                bytes = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
            }
            if (bytes == nullptr) throw nb::python_error();
            const nb::bytes path = nb::steal<nb::bytes>(bytes);
            mod_main::main_entry(std::string_view(path.c_str(), path.size()));
        },
        nb::arg("s") = "",
        "Runs a model file as the command talvix does; prints the usage text for an empty "
        "text, \"-h\" or \"--help\".");
    nb::class_<AbstractObject> abstract(m, "AbstractObject");
    def_field_methods(abstract);
    register_classes(m, Kinds{});
}
