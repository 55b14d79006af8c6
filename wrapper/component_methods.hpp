// The methods of the handle classes over components, lists, single store steps, the tree's
// tables and dates: the inherited record and date field methods, and each class's own
// (Class_methods) where it has any.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/map.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "abstract_object.hpp"
#include "utils.hpp"
#include "wrapper_steps_ftopy.hpp"

namespace vostrel_methods {

using enum Type_code;

// Record components and lists, by the class that stands for the element.
template <Type_code Code>
nb::object get_derived(AbstractObject& self, std::int32_t id) {
    // Hands the record's component of kind Code under id to vostrel_views::component_view, which
    // builds the Python object for it; the function is bound unchanged, so Python passes the id
    // positionally.
    return vostrel_views::component_view<Code>(self, id);
}

template <Type_code Code>
void set_derived(AbstractObject& self, handle_t<Code>& value, std::int32_t id) {
    // Writes through vostrel_views::set_component for every component kind; Code only fixes the
    // handle type that Python must pass.
    vostrel_views::set_component(self, value, id);
}

template <Type_code Code>
nb::list get_list(AbstractObject& self, std::int32_t id) {
    // Gives a Python list with one entry per element of the record's list of kind Code under id,
    // as built by vostrel_views::list_views.
    return vostrel_views::list_views<Code>(self, id);
}

template <Type_code Code>
void set_list(AbstractObject& self, const std::vector<handle_t<Code>*>& values, std::int32_t id) {
    // Replaces the whole list from the given handles; the parameter type requires each entry to be
    // a handle of the element's kind.
    vostrel_views::set_list<Code>(self, values, id);
}

using Date_mapping = std::map<std::string, std::int32_t>;

// The calendar fields of a Datetime record, keys in alphabetical order; zeros without one.
inline nb::dict date_dict(void* record) {
    // Every field holds 0 before the call, so each key always has a value.
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    // The getter takes the address of the record pointer, as every record entry point does; the
    // millisecond is read but left out of the dictionary.
    datetime_get_datetime(&record, &year, &month, &day, &hour, &minute, &second, &millisecond);
    nb::dict d;
    d["day"] = day;
    d["hour"] = hour;
    d["minute"] = minute;
    d["month"] = month;
    d["second"] = second;
    d["year"] = year;
    return d;
}

// A Datetime from a mapping: a missing key counts as 0, other keys are ignored, the
// millisecond is never given.
inline Datetime date_from(const Date_mapping& value) {
    // Looks each key up once; for example, a mapping holding only "day": 3 gives day 3 and 0 for
    // every other field.
    const auto field = [&](const char* key) {
        const auto it = value.find(key);
        return it == value.end() ? std::int32_t{0} : it->second;
    };
    const std::int32_t year = field("year"), month = field("month"), day = field("day"), hour = field("hour"),
                       minute = field("minute"), second = field("second");
    // Default-constructed, then filled through the C-callable setter, which takes the address of a
    // pointer to it.
    Datetime date;
    void* record = &date;
    datetime_set_datetime(&record, &year, &month, &day, &hour, &minute, &second, nullptr);
    return date;
}

// The date component `id` of the handle's record.
inline nb::dict get_date_field(AbstractObject& self, std::int32_t id) {
    void* record = self.record();
    // The element code makes wrapper_get_derived_type look for a date row, and the id picks which
    // date of the record: for example, id 1 of spinup settings is its ending date.
    std::int32_t element = code_number(CDatetime_f);
    // Stays null when no row serves (type_code, date, id), because the entry point writes its
    // result only when it finds a component.
    void* date = nullptr;
    wrapper_get_derived_type(&record, &self.type_code, &date, &element, &id);
    return date_dict(date);
}

// Through the container's setter, so that a date with a count of seconds gets its count.
inline void set_date_field(AbstractObject& self, const Date_mapping& value, std::int32_t id) {
    Datetime date = date_from(value);
    void* source = &date;
    void* record = self.record();
    std::int32_t element = code_number(CDatetime_f);
    // For a date row, the setter calls init_from_date on the member, so its count of seconds is
    // recomputed; an unserved id leaves the record as it was.
    wrapper_set_derived_type(&record, &self.type_code, &source, &element, &id);
}

// A date handle's own value. A view writes through its container, as above.
inline nb::dict get_own_date(AbstractObject& self) { return date_dict(self.record()); }

// Backs setDatetime on a date handle: the mapping is converted once, then written either into the
// handle's own record or, for a view, through its container.
inline void set_own_date(AbstractObject& self, const Date_mapping& value) {
    void* own = self.record();
    // A handle without a record takes no write.
    if (own == nullptr) return;
    Datetime date = date_from(value);
    void* source = &date;
    // An owning handle holds the Datetime itself, so a plain assignment is enough.
    if (!self.is_view()) {
        *static_cast<Datetime*>(own) = date;
        return;
    }
    AbstractObject& container = *self.container_handle;
    void* record = container.record();
    // A negative position marks a view of a record component, written by the container's date row
    // that field_id picks, which recomputes the count. Otherwise the view is element `position` of
    // a list, written through that list's set_at: for series dates it recomputes the count, and
    // for collection dates it assigns the value.
    if (self.position < 0)
        wrapper_set_derived_type(&record, &container.type_code, &source, &self.type_code, &self.field_id);
    else
        wrapper_set_element_derived_type(&record, &container.type_code, &self.position, &source, &self.type_code,
                                         &self.field_id);
}

// A dictionary of floats in the order of the keys.
inline nb::dict flows(std::initializer_list<std::pair<const char*, float>> values) {
    // Insertion follows the initializer list, so Python sees the keys in the order each step gives
    // them.
    nb::dict d;
    for (const auto& [key, value] : values) d[key] = value;
    return d;
}

// One transfer-reservoir step over dt: the three outputs start at 0, are filled by the C-callable
// call, and are returned by name.
inline nb::dict transfer_step(AbstractObject& self, float inflow, std::int32_t dt) {
    void* record = self.record();
    float runoff = 0.0f, seepage = 0.0f, overflow = 0.0f;
    transfer_reservoir_transfer(&record, &inflow, &dt, &runoff, &seepage, &overflow);
    return flows({{"runoff", runoff}, {"seepage", seepage}, {"overflow", overflow}});
}

// Works like transfer_step with five outputs; the unmet pumping output appears under the key
// unmet_pump.
inline nb::dict groundwater_step(AbstractObject& self, float inflow, std::int32_t dt) {
    void* record = self.record();
    float baseflow = 0.0f, drainage = 0.0f, overflow = 0.0f, exchanges = 0.0f, unmet = 0.0f;
    groundwater_reservoir_transfer(&record, &inflow, &dt, &baseflow, &drainage, &overflow, &exchanges, &unmet);
    return flows({{"baseflow", baseflow},
                  {"drainage", drainage},
                  {"overflow", overflow},
                  {"exchanges", exchanges},
                  {"unmet_pump", unmet}});
}

// Snow production for one step of dt, from rainfall, pet, snow and temperature; the five outputs
// start at 0 before the call.
inline nb::dict snow_step(AbstractObject& self, float rainfall, float pet, float snow, float temperature,
                          std::int32_t dt) {
    void* record = self.record();
    float melt_soil = 0.0f, melt = 0.0f, runoff = 0.0f, aet = 0.0f, upet = 0.0f;
    snow_reservoir_production(&record, &rainfall, &pet, &snow, &temperature, &dt, &melt_soil, &melt, &runoff, &aet,
                              &upet);
    return flows({{"snow_melt_to_soil", melt_soil},
                  {"snow_melt", melt},
                  {"runoff", runoff},
                  {"aet", aet},
                  {"upet", upet}});
}

// Shared by the Thornthwaite and progressive soil reservoirs: Step is a C-callable production
// function with this signature, fixed at compile time, so each class binds its own instantiation.
template <void (*Step)(void* const*, const float*, const float*, float*, float*, float*) noexcept>
nb::dict soil_step(AbstractObject& self, float rainfall, float pet) {
    void* record = self.record();
    float effective = 0.0f, aet = 0.0f, unsatisfied = 0.0f;
    Step(&record, &rainfall, &pet, &effective, &aet, &unsatisfied);
    return flows({{"effective_rainfall", effective}, {"aet", aet}, {"unsatisfied_pet", unsatisfied}});
}

// One budget step of a pumping reservoir; the single output comes back as flow_out.
inline nb::dict pumping_step(AbstractObject& self, float inflow) {
    void* record = self.record();
    float out = 0.0f;
    pumping_reservoir_budget(&record, &inflow, &out);
    return flows({{"flow_out", out}});
}

inline vostrel_utils::Array_2d<std::int32_t> get_connection(AbstractObject& self) {
    void* record = self.record();
    std::int32_t n = 0;
    std::int32_t element = code_number(CWatershed);
    std::int32_t id = 0;
    // The table has one column per watershed, and the count comes from the tree's watershed list
    // (element CWatershed, id 0): for example, 4 watersheds give n = 4.
    wrapper_get_vector_size_derived_type(&record, &self.type_code, &n, &element, &id);
    // Three rows by n columns; for 4 watersheds that is a 3 x 4 table of 12 integers.
    const std::int32_t shape[2] = {3, n};
    // Zero-filled, so any entry the call leaves unwritten reads 0; the size_t product keeps 3 * n
    // from overflowing int.
    std::vector<std::int32_t> buffer(3 * static_cast<std::size_t>(n), 0);
    tree_get_connection(&record, shape, buffer.data());
    // The buffer moves into the array without a copy, column-major like the shape passed to
    // tree_get_connection.
    return vostrel_utils::to_ndarray_2d(3, static_cast<std::size_t>(n), std::move(buffer));
}

// Element (i, j) of the array is row i of column j, whatever its layout or integer type.
inline void set_connection(AbstractObject& self,
                           nb::ndarray<const std::int32_t, nb::ndim<2>, nb::f_contig, nb::device::cpu> table) {
    void* record = self.record();
    // A handle without a record ignores the table.
    if (record == nullptr) return;
    // Each extent must fit an int32 before the core sees it; int32_count decides what happens when
    // one does not.
    const std::int32_t rows = AbstractObject::int32_count(table.shape(0), "array extent");
    const std::int32_t columns = AbstractObject::int32_count(table.shape(1), "array extent");
    Error error;
    // The span covers the elements in column-major order, so element (i, j) sits at offset i + j *
    // rows.
    wrapper_steps::set_connection(*static_cast<Tree*>(record), rows, columns,
                                  std::span<const std::int32_t>(table.data(), table.size()), error);
    // Any error the core sets is raised in Python as ValueError, carrying the core's message.
    if (error) throw nb::value_error(error->message.c_str());
}

inline vostrel_utils::Array_2d<float> get_steps_to_update(AbstractObject& self, std::int32_t id) {
    void* record = self.record();
    // The column count is fixed at 5; the size query writes the row count for the given id into
    // shape.
    std::int32_t shape[2] = {0, 5};
    tree_get_steps_to_update_size(&record, &id, shape);
    // A negative row count is treated as 0 and gives an empty 0 x 5 array.
    const auto rows = static_cast<std::size_t>(std::max(shape[0], 0));
    std::vector<float> buffer(rows * 5, 0.0f);
    // Filled with the same shape, column-major, then handed to Python without a copy.
    tree_get_steps_to_update(&record, &id, shape, buffer.data());
    return vostrel_utils::to_ndarray_2d(rows, 5, std::move(buffer));
}

}  // namespace vostrel_methods

// Each class's own methods, in the order of its table; field ids are positional.

template <>
struct Class_methods<Type_code::CFiles> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // The strings of the files record's list under id 0; in the list table that list is
        // groundwaterinfluence, which becomes absent when set empty.
        cls.def("getVectorArrayString", &get_list<CArrayString>)
            .def("setVectorArrayString", &set_list<CArrayString>);
    }
};

template <>
struct Class_methods<Type_code::CDatetime_f> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // A date handle's methods act on its own value and shadow the inherited getDatetime and
        // setDatetime, which take a field id.
        cls.def("getDatetime", &get_own_date).def("setDatetime", &set_own_date);
    }
};

template <>
struct Class_methods<Type_code::CGroundwaterReservoir> {
    template <class C>
    static void def(C& cls) {
        cls.def("transfer", &vostrel_methods::groundwater_step);
    }
};

template <>
struct Class_methods<Type_code::CSnowReservoir> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // The degree-day and snow-correction components are each id 0 of their kind on a snow
        // reservoir.
        cls.def("getDegreeDayParameters", &get_derived<CDegreeDay>)
            .def("setDegreeDayParameters", &set_derived<CDegreeDay>)
            .def("getSnowCorrectionParameters", &get_derived<CSnowCorrection>)
            .def("setSnowCorrectionParameters", &set_derived<CSnowCorrection>)
            .def("production", &snow_step);
    }
};

template <>
struct Class_methods<Type_code::CPumpingReservoir> {
    template <class C>
    static void def(C& cls) {
        cls.def("budget", &vostrel_methods::pumping_step);
    }
};

template <>
struct Class_methods<Type_code::CThornthwaiteReservoir> {
    template <class C>
    static void def(C& cls) {
        cls.def("production", &vostrel_methods::soil_step<thornthwaite_reservoir_production>);
    }
};

template <>
struct Class_methods<Type_code::CProgressiveReservoir> {
    template <class C>
    static void def(C& cls) {
        cls.def("production", &vostrel_methods::soil_step<edijatno_reservoir_production>);
    }
};

template <>
struct Class_methods<Type_code::CTransferReservoir> {
    template <class C>
    static void def(C& cls) {
        cls.def("transfer", &vostrel_methods::transfer_step);
    }
};

template <>
struct Class_methods<Type_code::CGroundwater> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // The groundwater's reservoir list (id 0); set empty, it stays a present, empty list.
        cls.def("getVectorGroundwaterReservoir", &get_list<CGroundwaterReservoir>)
            .def("setVectorGroundwaterReservoir", &set_list<CGroundwaterReservoir>);
    }
};

template <>
struct Class_methods<Type_code::CWatershed> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // Each component is id 0 of its kind on the watershed record; the Python methods still
        // take that id, passed positionally.
        cls.def("getCorrectionParameters", &get_derived<CCorrection>)
            .def("setCorrectionParameters", &set_derived<CCorrection>)
            .def("getThornthwaiteReservoir", &get_derived<CThornthwaiteReservoir>)
            .def("setThornthwaiteReservoir", &set_derived<CThornthwaiteReservoir>)
            .def("getProgressiveReservoir", &get_derived<CProgressiveReservoir>)
            .def("setProgressiveReservoir", &set_derived<CProgressiveReservoir>)
            .def("getTransferReservoir", &get_derived<CTransferReservoir>)
            .def("setTransferReservoir", &set_derived<CTransferReservoir>)
            .def("getSnowReservoir", &get_derived<CSnowReservoir>)
            .def("setSnowReservoir", &set_derived<CSnowReservoir>)
            .def("getInfluence", &get_derived<CInfluence>)
            .def("setInfluence", &set_derived<CInfluence>)
            .def("getGroundwaterParameters", &get_derived<CGroundwater>)
            .def("setGroundwaterParameters", &set_derived<CGroundwater>)
            .def("getPumping", &get_derived<CPumping>)
            .def("setPumping", &set_derived<CPumping>);
    }
};

template <>
struct Class_methods<Type_code::CTree> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // Setting the watershed list renumbers the watersheds from 1 and makes each one an outlet
        // until setConnection wires them, so the list must be set before the connection.
        cls.def("getVectorWatershed", &get_list<CWatershed>)
            .def("setVectorWatershed", &set_list<CWatershed>)
            .def("getConnection", &get_connection)
            .def("setConnection", &set_connection)
            .def("getStepsToUpdate", &get_steps_to_update);
    }
};

template <>
struct Class_methods<Type_code::CInputCollection> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // For an input collection, the input list served is its groundwaterinfluence series, each
        // copied as a series when set.
        cls.def("getVectorInput", &get_list<CInput>).def("setVectorInput", &set_list<CInput>);
    }
};

template <>
struct Class_methods<Type_code::CForecastOutputCollection> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // Forecast variables are list ids 0 (riverflow) and 1 (watertable); the dates default to
        // id 0, and this date list can be replaced.
        cls.def("getVariable", &get_list<COutput>).def("getDates", &get_list<CDatetime_f>, nb::arg("val_id") = 0);
    }
};

template <>
struct Class_methods<Type_code::COutputCollection> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // getVariable reads one single result series by id and getVectorVariable one per-reservoir
        // list by id; both are read only, as is getFinalStates.
        cls.def("getFinalStates", &get_derived<CStatesCollection>, nb::arg("val_id") = 0)
            .def("getVectorVariable", &get_list<COutput>)
            .def("getVariable", &get_derived<COutput>)
            .def("getDates", &get_list<CDatetime_f>, nb::arg("val_id") = 0);
    }
};

template <>
struct Class_methods<Type_code::CSimulation> {  // the simulation's components are read only
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // getInputs and getInputCollection reach the same collection, because the simulation rows
        // serve any id.
        cls.def("getInputCollection", &get_derived<CInputCollection>)
            .def("setInputCollection", &set_derived<CInputCollection>)
            .def("getInputs", &get_derived<CInputCollection>, nb::arg("val_id") = 0)
            .def("getOutputs", &get_derived<COutputCollection>, nb::arg("val_id") = 0);
    }
};

template <>
struct Class_methods<Type_code::CForecastSimulation> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // Gives a component only when the container's simulation is a forecast simulation; the id
        // is ignored.
        cls.def("getForecastOutputs", &get_derived<CForecastOutputCollection>, nb::arg("d") = 0);
    }
};

template <>
struct Class_methods<Type_code::CInfluence> {
    template <class C>
    static void def(C& cls) {
        using namespace vostrel_methods;
        // An influence's pumping reservoirs; set empty, the list becomes absent.
        cls.def("getVectorPumpingReservoir", &get_list<CPumpingReservoir>)
            .def("setVectorPumpingReservoir", &set_list<CPumpingReservoir>);
    }
};
