// The handle behind every Python object of the module: the address of a model record,
// the type code of its kind, and whether the handle owns it; with the generic field
// methods that every handle class inherits.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/chrono.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "utils.hpp"
#include "utils/allocation_guard.hpp"
#include "wrapper_ftopy.hpp"
#include "wrapper_sub_ftopy.hpp"

namespace nb = nanobind;

using wrapper_ftopy::code_number;
using wrapper_ftopy::Type_code;

// A time span as whole seconds, truncated toward zero; Python sees a datetime.timedelta.
struct Whole_seconds {
    std::int64_t count = 0;
};

namespace vostrel_views {

// Raises the refusal recorded there, if any: MemoryError for a failed allocation,
// ValueError otherwise, with the model's message.
inline void raise_refusal(const Error& refusal) {
    if (!refusal) return;
    if (refusal->message == mod_allocation_guard::out_of_memory) {
        PyErr_SetString(PyExc_MemoryError, refusal->message.c_str());
        throw nb::python_error();
    }
    throw nb::value_error(refusal->message.c_str());
}

// A simulation's outputs and tree are reached once the final states its last run left
// pending are taken (the component getter takes them too, and gives no component when it
// cannot): raises why they cannot be, rather than handing back an empty view.
inline void take_final_states(void* parent, std::int32_t parent_code, std::int32_t element) {
    const bool simulation = parent_code == code_number(Type_code::CSimulation) ||
                            parent_code == code_number(Type_code::COptiSimulation) ||
                            parent_code == code_number(Type_code::CForecastSimulation);
    if (!simulation || (element != code_number(Type_code::COutputCollection) &&
                        element != code_number(Type_code::CTree)))
        return;
    Error refusal;
    simulation_take_final_states(&parent, &refusal);
    raise_refusal(refusal);
}

}  // namespace vostrel_views

// Three kinds of handle: owned (owner, with a record made for it), view (a component of
// another record; owns nothing) and empty (no record). Only the owning handle releases
// its record, once.
//
// How a view stays safe: it holds a strong reference to the Python object of its
// container (an owned handle or another view), so the container's record lives as long
// as the view, whoever else drops it. It never trusts an address it kept: at each use,
// record() finds the component again from the container's record, by the view's own type
// code as element code and its field id (wrapper_get_derived_type), so a component that
// the container made anew (an error record, a meteorological series) is found where it
// now is. A list element also keeps its position and the address it was made from; once
// the list was replaced or shortened (the new elements are made while the old ones still
// exist, so they never share that address), the element is gone and using the view
// raises ValueError. Code that calls a flat entry point on a handle therefore passes the
// address of a local holding record(), never &object_ptr; a view is made with
// component_view or list_views below.
struct AbstractObject {
    bool owner = false;
    std::int32_t type_code = 0;
    void* object_ptr = nullptr;  // owned and empty handles: the record; views: the last one found
    nb::object container;        // views only: the Python object of the container
    AbstractObject* container_handle = nullptr;
    std::int32_t field_id = 0;   // views: the component's field id in the container
    std::int32_t position = -1;  // list elements: the position (from 0); -1 for a component

    // With alloc, a new default record of the code's kind (none for a code without one).
    AbstractObject(std::int32_t code, bool alloc) : owner(alloc), type_code(code) {
        if (alloc) wrapper_alloc(&object_ptr, &type_code);
    }
    // Not copied: a second handle on the same record would be a view that keeps nothing
    // alive. A move hands everything over, the ownership included.
    AbstractObject(const AbstractObject&) = delete;
    AbstractObject(AbstractObject&& other) noexcept
        : owner(std::exchange(other.owner, false)),
          type_code(other.type_code),
          object_ptr(other.object_ptr),
          container(std::move(other.container)),
          container_handle(std::exchange(other.container_handle, nullptr)),
          field_id(other.field_id),
          position(other.position) {}
    AbstractObject& operator=(const AbstractObject&) = delete;
    AbstractObject& operator=(AbstractObject&&) = delete;
    ~AbstractObject() {
        if (owner) wrapper_dealloc(&object_ptr, &type_code);
    }

    bool is_view() const { return container_handle != nullptr; }

    // The record behind the handle for this use: null for an empty handle. A view finds
    // its component in its container's record; ValueError when it is no longer there.
    void* record() {
        if (!is_view()) return object_ptr;
        void* parent = container_handle->record();
        std::int32_t parent_code = container_handle->type_code;
        void* found = nullptr;
        if (position < 0) {
            vostrel_views::take_final_states(parent, parent_code, type_code);
            wrapper_get_derived_type(&parent, &parent_code, &found, &type_code, &field_id);
        } else {
            wrapper_get_element_derived_type(&parent, &parent_code, &position, &found, &type_code, &field_id);
        }
        if (found == nullptr || (position >= 0 && found != object_ptr))
            throw nb::value_error("the record this handle stood for was replaced or released");
        object_ptr = found;
        return found;
    }

    // The Python object of this handle.
    nb::object python_object() {
        nb::object self = nb::find(this);
        if (!self.is_valid()) throw nb::type_error("handle without a Python object");
        return self;
    }

    // Field methods: a getter gives the zero value of its kind for a field id that the
    // record does not serve (the accessors leave their outputs alone), a setter changes
    // nothing. A text the field cannot hold raises ValueError, with nothing changed.
    template <class T>
    T getScalar(std::int32_t id);
    template <class T>
    void setScalar(T value, std::int32_t id);

    template <class T>
    std::vector<T> getVector(std::int32_t id) {
        void* p = record();
        std::int32_t n = 0;
        if constexpr (std::is_same_v<T, float>)
            wrapper_get_vector_size_float(&p, &type_code, &n, &id);
        else
            wrapper_get_vector_size_int(&p, &type_code, &n, &id);
        std::vector<T> values(static_cast<std::size_t>(std::max(n, 0)), T{});
        if constexpr (std::is_same_v<T, float>)
            wrapper_get_vector_float(&p, &type_code, &n, values.data(), &id);
        else
            wrapper_get_vector_int(&p, &type_code, &n, values.data(), &id);
        return values;
    }

    template <class T>
    void setVector(const std::vector<T>& values, std::int32_t id) {
        void* p = record();
        const std::int32_t n = int32_count(values.size(), "sequence");
        if constexpr (std::is_same_v<T, float>)
            wrapper_set_vector_float(&p, &type_code, &n, values.data(), &id);
        else
            wrapper_set_vector_int(&p, &type_code, &n, values.data(), &id);
    }

    vostrel_utils::Array_2d<float> get2DArray(std::int32_t id) {
        void* p = record();
        std::int32_t shape[2] = {0, 0};
        wrapper_get_array_size_float(&p, &type_code, shape, &id);
        const auto rows = static_cast<std::size_t>(shape[0]);
        const auto columns = static_cast<std::size_t>(shape[1]);
        std::vector<float> buffer(rows * columns, 0.0f);
        wrapper_get_array_float(&p, &type_code, shape, buffer.data(), &id);
        return vostrel_utils::to_ndarray_2d(rows, columns, std::move(buffer));
    }

    // Element (i, j) of the array becomes element (i, j) of the component: the binding
    // hands over a column-major float32 array, converting (a copy) an array of another
    // type or layout.
    void set2DArray(nb::ndarray<const float, nb::ndim<2>, nb::f_contig, nb::device::cpu> values, std::int32_t id) {
        void* p = record();
        const std::int32_t shape[2] = {int32_count(values.shape(0), "array extent"),
                                       int32_count(values.shape(1), "array extent")};
        wrapper_set_array_float(&p, &type_code, shape, values.data(), &id);
    }

    static std::int32_t int32_count(std::size_t n, const char* what) {
        if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::overflow_error(std::string(what) + " too long for a count of int32");
        return static_cast<std::int32_t>(n);
    }
};

template <>
inline float AbstractObject::getScalar<float>(std::int32_t id) {
    void* p = record();
    float value = 0.0f;
    wrapper_get_float(&p, &type_code, &value, &id);
    return value;
}

template <>
inline std::int32_t AbstractObject::getScalar<std::int32_t>(std::int32_t id) {
    void* p = record();
    std::int32_t value = 0;
    wrapper_get_int(&p, &type_code, &value, &id);
    return value;
}

template <>
inline bool AbstractObject::getScalar<bool>(std::int32_t id) {
    void* p = record();
    std::uint8_t value = 0;
    wrapper_get_bool(&p, &type_code, &value, &id);
    return value != 0;
}

template <>
inline Whole_seconds AbstractObject::getScalar<Whole_seconds>(std::int32_t id) {
    void* p = record();
    std::int32_t value = 0;
    wrapper_get_int(&p, &type_code, &value, &id);
    return {value};
}

// Stored texts come from Python or from model files and are UTF-8; a byte sequence that is
// not is shown with replacement characters rather than failing the read.
template <>
inline nb::str AbstractObject::getScalar<nb::str>(std::int32_t id) {
    void* p = record();
    std::int32_t n = 0;
    wrapper_get_string_size(&p, &type_code, &n, &id);
    std::vector<char> buffer(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    wrapper_get_string(&p, &type_code, &n, buffer.data(), &id);
    const std::string_view text(buffer.data());
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw nb::python_error();
    return nb::steal<nb::str>(decoded);
}

template <>
inline void AbstractObject::setScalar<float>(float value, std::int32_t id) {
    void* p = record();
    wrapper_set_float(&p, &type_code, &value, &id);
}

template <>
inline void AbstractObject::setScalar<std::int32_t>(std::int32_t value, std::int32_t id) {
    void* p = record();
    wrapper_set_int(&p, &type_code, &value, &id);
}

template <>
inline void AbstractObject::setScalar<bool>(bool value, std::int32_t id) {
    void* p = record();
    const std::uint8_t byte = value ? 1 : 0;
    wrapper_set_bool(&p, &type_code, &byte, &id);
}

// A span beyond the int32 range of seconds cannot be held: refused, never cut to 32 bits.
template <>
inline void AbstractObject::setScalar<Whole_seconds>(Whole_seconds value, std::int32_t id) {
    void* p = record();
    if (value.count < std::numeric_limits<std::int32_t>::min() || value.count > std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("time span of " + std::to_string(value.count) +
                                  " seconds outside the int32 range of seconds");
    const auto seconds = static_cast<std::int32_t>(value.count);
    wrapper_set_int(&p, &type_code, &seconds, &id);
}

template <>
inline void AbstractObject::setScalar<std::string_view>(std::string_view value, std::int32_t id) {
    void* p = record();
    const std::int32_t n = int32_count(value.size(), "text");
    Error refusal;
    wrapper_set_string(&p, &type_code, &n, value.data(), &id, &refusal);
    if (refusal) throw nb::value_error(("setString: " + refusal->message).c_str());
}

namespace nanobind::detail {

// datetime.timedelta <-> whole seconds (truncated toward zero); nothing else converts.
template <>
struct type_caster<Whole_seconds> {
    NB_TYPE_CASTER(Whole_seconds, const_name("datetime.timedelta"))

    bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
        int days = 0;
        int seconds = 0;
        int microseconds = 0;
        try {
            if (!src || !unpack_timedelta(src.ptr(), &days, &seconds, &microseconds)) return false;
        } catch (python_error& e) {
            e.discard_as_unraisable(src.ptr());
            return false;
        }
        // days may be negative; seconds and microseconds never are.
        std::int64_t count = std::int64_t{days} * 86400 + seconds;
        if (count < 0 && microseconds > 0) count += 1;
        value.count = count;
        return true;
    }

    static handle from_cpp(const Whole_seconds& src, rv_policy, cleanup_list*) noexcept {
        const std::int64_t days = src.count / 86400;
        const std::int64_t seconds = src.count % 86400;
        return pack_timedelta(static_cast<int>(days), static_cast<int>(seconds), 0);
    }
};

}  // namespace nanobind::detail

// The Python class of a type code: one C++ type per class, deriving as the table of kinds
// says (the calibration handle from the simulation handle, the forecast handle from the
// calibration handle), all with the layout of AbstractObject.
template <Type_code Code, class Base>
struct Handle : Base {
    explicit Handle(bool alloc) : Base(code_number(Code), alloc) {}

protected:
    Handle(std::int32_t code, bool alloc) : Base(code, alloc) {}
};

template <Type_code Code>
struct Handle_of;

template <Type_code Base_code>
struct Base_handle {
    using type = typename Handle_of<Base_code>::type;
};

template <>
struct Base_handle<wrapper_ftopy::no_base> {
    using type = AbstractObject;
};

template <Type_code Code>
struct Handle_of {
    using type = Handle<Code, typename Base_handle<wrapper_ftopy::kind_t<Code>::base>::type>;
};

template <Type_code Code>
using handle_t = typename Handle_of<Code>::type;

// The methods of one class beside the inherited ones, registered right after (or, for a
// few classes, right before) its constructor; none unless a specialisation for its code
// defines them.
template <Type_code Code>
struct Class_methods {
    template <class C>
    static void def(C&) {}
};

// The operations of one class (loading, running, reading and writing files), registered
// right after its Class_methods; none unless a specialisation for its code defines them.
template <Type_code Code>
struct Class_operations {
    template <class C>
    static void def(C&) {}
};

// Views and the setters of components and lists, for the methods of every class.
namespace vostrel_views {

inline AbstractObject& handle_of(nb::handle object) { return *nb::cast<AbstractObject*>(object); }

// A view of class Code on the component (element code Code, field id) of the record of
// `container`; an empty handle of that class when the container does not serve it.
template <Type_code Code>
nb::object component_view(AbstractObject& container, std::int32_t id) {
    handle_t<Code> view(false);
    void* parent = container.record();
    std::int32_t parent_code = container.type_code;
    std::int32_t element = code_number(Code);
    void* found = nullptr;
    take_final_states(parent, parent_code, element);
    wrapper_get_derived_type(&parent, &parent_code, &found, &element, &id);
    if (found != nullptr) {
        view.container = container.python_object();
        view.container_handle = &handle_of(view.container);
        view.object_ptr = found;
        view.field_id = id;
    }
    return nb::cast(std::move(view));
}

// One view of class Code per element of the list (element code Code, field id) of the
// record of `container`, in list order; [] when the container does not serve it.
template <Type_code Code>
nb::list list_views(AbstractObject& container, std::int32_t id) {
    void* parent = container.record();
    std::int32_t parent_code = container.type_code;
    std::int32_t element = code_number(Code);
    std::int32_t n = 0;
    wrapper_get_vector_size_derived_type(&parent, &parent_code, &n, &element, &id);
    std::vector<void*> addresses(static_cast<std::size_t>(std::max(n, 0)), nullptr);
    wrapper_get_vector_derived_type(&parent, &parent_code, &n, addresses.data(), &element, &id);
    nb::list views;
    if (addresses.empty()) return views;
    const nb::object owner = container.python_object();
    AbstractObject* owner_handle = &handle_of(owner);
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        handle_t<Code> view(false);
        if (addresses[k] != nullptr) {
            view.container = owner;
            view.container_handle = owner_handle;
            view.object_ptr = addresses[k];
            view.field_id = id;
            view.position = static_cast<std::int32_t>(k);
        }
        views.append(nb::cast(std::move(view)));
    }
    return views;
}

// Copies the record of `value` into the component (element code: value's type code,
// field id) of the record of `target`.
inline void set_component(AbstractObject& target, AbstractObject& value, std::int32_t id) {
    void* source = value.record();
    void* record = target.record();
    wrapper_set_derived_type(&record, &target.type_code, &source, &value.type_code, &id);
}

// Replaces the list (element code Code, field id) of the record of `target` by copies of
// the records of `values`. Every value is checked before anything changes: None is
// refused with TypeError, a view whose record is gone with ValueError.
template <Type_code Code>
void set_list(AbstractObject& target, const std::vector<handle_t<Code>*>& values, std::int32_t id) {
    std::vector<void*> records;
    records.reserve(values.size());
    for (handle_t<Code>* value : values) {
        if (value == nullptr) throw nb::type_error("None in a list of records");
        records.push_back(value->record());
    }
    const std::int32_t n = AbstractObject::int32_count(records.size(), "list");
    std::int32_t element = code_number(Code);
    void* record = target.record();
    wrapper_set_vector_derived_type(&record, &target.type_code, &n, records.data(), &element, &id);
}

}  // namespace vostrel_views
