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
#include "wrapper_ftopy.hpp"

namespace nb = nanobind;

// A time span as whole seconds, truncated toward zero; Python sees a datetime.timedelta.
struct Whole_seconds {
    std::int64_t count = 0;
};

// Three kinds of handle: owned (owner, with a record made for it), view (a component of
// another record; owns nothing) and empty (no record). Only the owning handle releases
// its record, once.
struct AbstractObject {
    bool owner = false;
    std::int32_t type_code = 0;
    void* object_ptr = nullptr;

    // With alloc, a new default record of the code's kind (none for a code without one).
    AbstractObject(std::int32_t code, bool alloc) : owner(alloc), type_code(code) {
        if (alloc) wrapper_alloc(&object_ptr, &type_code);
    }
    // A copy is a view and a move hands the ownership over, so that no record ever has
    // two owners.
    AbstractObject(const AbstractObject& other)
        : owner(false), type_code(other.type_code), object_ptr(other.object_ptr) {}
    AbstractObject(AbstractObject&& other) noexcept
        : owner(std::exchange(other.owner, false)), type_code(other.type_code), object_ptr(other.object_ptr) {}
    AbstractObject& operator=(const AbstractObject&) = delete;
    AbstractObject& operator=(AbstractObject&&) = delete;
    ~AbstractObject() {
        if (owner) wrapper_dealloc(&object_ptr, &type_code);
    }

    // Field methods: a getter gives the zero value of its kind for a field id that the
    // record does not serve (the accessors leave their outputs alone), a setter changes
    // nothing.
    template <class T>
    T getScalar(std::int32_t id);
    template <class T>
    void setScalar(T value, std::int32_t id);

    template <class T>
    std::vector<T> getVector(std::int32_t id) {
        std::int32_t n = 0;
        if constexpr (std::is_same_v<T, float>)
            wrapper_get_vector_size_float(&object_ptr, &type_code, &n, &id);
        else
            wrapper_get_vector_size_int(&object_ptr, &type_code, &n, &id);
        std::vector<T> values(static_cast<std::size_t>(std::max(n, 0)), T{});
        if constexpr (std::is_same_v<T, float>)
            wrapper_get_vector_float(&object_ptr, &type_code, &n, values.data(), &id);
        else
            wrapper_get_vector_int(&object_ptr, &type_code, &n, values.data(), &id);
        return values;
    }

    template <class T>
    void setVector(const std::vector<T>& values, std::int32_t id) {
        const std::int32_t n = int32_count(values.size(), "sequence");
        if constexpr (std::is_same_v<T, float>)
            wrapper_set_vector_float(&object_ptr, &type_code, &n, values.data(), &id);
        else
            wrapper_set_vector_int(&object_ptr, &type_code, &n, values.data(), &id);
    }

    vostrel_utils::Array_2d<float> get2DArray(std::int32_t id) {
        std::int32_t shape[2] = {0, 0};
        wrapper_get_array_size_float(&object_ptr, &type_code, shape, &id);
        const auto rows = static_cast<std::size_t>(shape[0]);
        const auto columns = static_cast<std::size_t>(shape[1]);
        std::vector<float> buffer(rows * columns, 0.0f);
        wrapper_get_array_float(&object_ptr, &type_code, shape, buffer.data(), &id);
        return vostrel_utils::to_ndarray_2d(rows, columns, std::move(buffer));
    }

    // Element (i, j) of the array becomes element (i, j) of the component: the binding
    // hands over a column-major float32 array, converting (a copy) an array of another
    // type or layout.
    void set2DArray(nb::ndarray<const float, nb::ndim<2>, nb::f_contig, nb::device::cpu> values, std::int32_t id) {
        const std::int32_t shape[2] = {int32_count(values.shape(0), "array extent"),
                                       int32_count(values.shape(1), "array extent")};
        wrapper_set_array_float(&object_ptr, &type_code, shape, values.data(), &id);
    }

    static std::int32_t int32_count(std::size_t n, const char* what) {
        if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::overflow_error(std::string(what) + " too long for a count of int32");
        return static_cast<std::int32_t>(n);
    }
};

template <>
inline float AbstractObject::getScalar<float>(std::int32_t id) {
    float value = 0.0f;
    wrapper_get_float(&object_ptr, &type_code, &value, &id);
    return value;
}

template <>
inline std::int32_t AbstractObject::getScalar<std::int32_t>(std::int32_t id) {
    std::int32_t value = 0;
    wrapper_get_int(&object_ptr, &type_code, &value, &id);
    return value;
}

template <>
inline bool AbstractObject::getScalar<bool>(std::int32_t id) {
    std::uint8_t value = 0;
    wrapper_get_bool(&object_ptr, &type_code, &value, &id);
    return value != 0;
}

template <>
inline Whole_seconds AbstractObject::getScalar<Whole_seconds>(std::int32_t id) {
    std::int32_t value = 0;
    wrapper_get_int(&object_ptr, &type_code, &value, &id);
    return {value};
}

// Stored texts come from Python or from model files and are UTF-8; a byte sequence that is
// not is shown with replacement characters rather than failing the read.
template <>
inline nb::str AbstractObject::getScalar<nb::str>(std::int32_t id) {
    std::int32_t n = 0;
    wrapper_get_string_size(&object_ptr, &type_code, &n, &id);
    std::vector<char> buffer(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    wrapper_get_string(&object_ptr, &type_code, &n, buffer.data(), &id);
    const std::string_view text(buffer.data());
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw nb::python_error();
    return nb::steal<nb::str>(decoded);
}

template <>
inline void AbstractObject::setScalar<float>(float value, std::int32_t id) {
    wrapper_set_float(&object_ptr, &type_code, &value, &id);
}

template <>
inline void AbstractObject::setScalar<std::int32_t>(std::int32_t value, std::int32_t id) {
    wrapper_set_int(&object_ptr, &type_code, &value, &id);
}

template <>
inline void AbstractObject::setScalar<bool>(bool value, std::int32_t id) {
    const std::uint8_t byte = value ? 1 : 0;
    wrapper_set_bool(&object_ptr, &type_code, &byte, &id);
}

// A span beyond the int32 range of seconds cannot be held: refused, never cut to 32 bits.
template <>
inline void AbstractObject::setScalar<Whole_seconds>(Whole_seconds value, std::int32_t id) {
    if (value.count < std::numeric_limits<std::int32_t>::min() || value.count > std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("time span of " + std::to_string(value.count) +
                                  " seconds outside the int32 range of seconds");
    const auto seconds = static_cast<std::int32_t>(value.count);
    wrapper_set_int(&object_ptr, &type_code, &seconds, &id);
}

template <>
inline void AbstractObject::setScalar<std::string_view>(std::string_view value, std::int32_t id) {
    const std::int32_t n = int32_count(value.size(), "text");
    wrapper_set_string(&object_ptr, &type_code, &n, value.data(), &id);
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
template <int Code, class Base>
struct Handle : Base {
    explicit Handle(bool alloc) : Base(Code, alloc) {}

protected:
    Handle(std::int32_t code, bool alloc) : Base(code, alloc) {}
};

template <int Code>
struct Handle_of;

template <int Base_code>
struct Base_handle {
    using type = typename Handle_of<Base_code>::type;
};

template <>
struct Base_handle<wrapper_ftopy::no_base> {
    using type = AbstractObject;
};

template <int Code>
struct Handle_of {
    using type = Handle<Code, typename Base_handle<wrapper_ftopy::kind_t<Code>::base>::type>;
};

template <int Code>
using handle_t = typename Handle_of<Code>::type;

// The methods of one class beside the inherited ones, registered right after (or, for a
// few classes, right before) its constructor; none unless a specialisation for its code
// defines them.
template <int Code>
struct Class_methods {
    template <class C>
    static void def(C&) {}
};

// The operations of one class (loading, running, reading and writing files), registered
// right after its Class_methods; none unless a specialisation for its code defines them.
template <int Code>
struct Class_operations {
    template <class C>
    static void def(C&) {}
};
