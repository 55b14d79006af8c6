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
        .def("getParameter", &get_derived<3>)
        .def("setParameter", &set_derived<3>)
        .def("getForecastParameter", &get_derived<7>)
        .def("setForecastParameter", &set_derived<7>)
        .def("getOverflowParameters", &get_derived<10>)
        .def("setOverflowParameters", &set_derived<10>)
        .def("getSpinupSettings", &get_derived<15>)
        .def("setSpinupSettings", &set_derived<15>)
        .def("getSimulationSettings", &get_derived<21>)
        .def("setSimulationSettings", &set_derived<21>)
        .def("getOptimizationSettings", &get_derived<22>)
        .def("setOptimizationSettings", &set_derived<22>)
        .def("getForecastSettings", &get_derived<19>)
        .def("setForecastSettings", &set_derived<19>)
        .def("getOutputSettings", &get_derived<9>)
        .def("setOutputSettings", &set_derived<9>)
        .def("setStatesCollection", &set_derived<37>)
        .def("getStatesCollection", &get_derived<37>)
        .def("setTree", &set_derived<34>)
        .def("getTree", &get_derived<34>)
        .def("getPumpingReservoir", &get_derived<26>)
        .def("setPumpingReservoir", &set_derived<26>)
        .def("getRiverParameters", &get_derived<17>)
        .def("setRiverParameters", &set_derived<17>)
        .def("getForecastCorrection", &get_derived<8>)
        .def("setForecastCorrection", &set_derived<8>)
        .def("getStorageParameters", &get_derived<12>)
        .def("setStorageParameters", &set_derived<12>)
        .def("getInput", &get_derived<35>)
        .def("setInput", &set_derived<35>)
        .def("getInputFormat", &get_derived<20>)
        .def("setInputFormat", &set_derived<20>)
        .def("getFilePaths", &get_derived<6>)
        .def("setFilePaths", &set_derived<6>)
        .def("getMeteo", &get_derived<16>)
        .def("setMeteo", &set_derived<16>)
        .def("getTimedelta", &O::getScalar<Whole_seconds>)
        .def("setTimedelta", &O::setScalar<Whole_seconds>)
        .def("getDatetime", &get_date_field)
        .def("setDatetime", &set_date_field)
        .def("getVectorInt", &O::getVector<std::int32_t>)
        .def("setVectorInt", &O::setVector<std::int32_t>)
        .def("getVectorDates", &get_list<13>)
        .def("setVectorDates", &set_list<13>)
        .def("getVectorFloat", &O::getVector<float>)
        .def("setVectorFloat", &O::setVector<float>)
        .def("getVectorStates", &get_list<25>)
        .def("setVectorStates", &set_list<25>)
        .def("getVectorOutput", &get_list<36>)
        .def("setVectorOutput", &set_list<36>)
        .def("getString", &O::getScalar<nb::str>)
        .def("setString", &O::setScalar<std::string_view>)
        .def("getData", &O::get2DArray, nb::arg("val_id") = 0)
        .def("setData", &O::set2DArray, nb::arg("val"), nb::arg("val_id") = 0);
}

// Classes whose own methods are registered before their constructor.
constexpr bool methods_first(int code) { return code == 6 || code == 43; }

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
