// The operations of the model, simulation, input and states handles in Python: each
// method converts its arguments, calls one entry point of wrapper_sub_ftopy and builds
// the handles it returns.
//
// Raised before anything runs: TypeError for a handle that holds no record (except a
// settings argument that stands for the model's own settings) and ValueError for a path
// holding a NUL. Refused steps, counts and shapes raise ValueError with the model's
// message, with nothing changed; operations that return an error view report in it.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "abstract_object.hpp"
#include "utils.hpp"
#include "utils/allocation_guard.hpp"
#include "wrapper_sub_ftopy.hpp"

namespace class_operations {

template <int Code>
using self_t = nb::pointer_and_handle<handle_t<Code>>;

// A view of a component of the record behind `container`: a handle of Code that owns
// nothing and keeps the container's Python object alive while it lives. No component
// gives an empty handle.
template <int Code>
nb::object view_of(void* component, nb::handle container) {
    auto view = std::make_unique<handle_t<Code>>(false);
    view->object_ptr = component;
    nb::object result = nb::cast(view.get(), nb::rv_policy::take_ownership);
    view.release();
    if (component != nullptr) nb::detail::keep_alive(result.ptr(), container.ptr());
    return result;
}

// A new handle of Code that owns a new default record, handed to Python.
template <int Code>
std::pair<handle_t<Code>*, nb::object> owned() {
    auto handle = std::make_unique<handle_t<Code>>(true);
    nb::object result = nb::cast(handle.get(), nb::rv_policy::take_ownership);
    return {handle.release(), std::move(result)};
}

// The view of an error slot after the operation that filled it.
template <void (*Get_error)(void* const*, void**)>
nb::object error_view(AbstractObject& owner, nb::handle owner_object) {
    void* slot = nullptr;
    Get_error(&owner.object_ptr, &slot);
    return view_of<33>(slot, owner_object);
}

inline void require(const AbstractObject& handle, const char* method, const char* what) {
    if (handle.object_ptr == nullptr)
        throw nb::type_error((std::string(method) + ": the " + what + " handle holds no record").c_str());
}

// A text crosses as its bytes and count; a NUL would end it early and name another file.
inline std::int32_t path_length(std::string_view path, const char* method) {
    if (path.find('\0') != std::string_view::npos)
        throw nb::value_error((std::string(method) + ": the path holds a NUL character").c_str());
    return AbstractObject::int32_count(path.size(), "path");
}

inline void raise_refusal(const Error& refusal) {
    if (!refusal) return;
    if (refusal->message == mod_allocation_guard::out_of_memory) {
        PyErr_SetString(PyExc_MemoryError, refusal->message.c_str());
        throw nb::python_error();
    }
    throw nb::value_error(refusal->message.c_str());
}

inline std::uint8_t byte(bool value) { return value ? 1 : 0; }

// create_simulation and the runs: a new simulation handle of Code, the model's run on it,
// and the pair (simulation, view of the model's error).
template <int Code, class Settings, void (*Run)(void* const*, void* const*, void* const*)>
nb::tuple model_run(self_t<41> self, Settings& settings, const char* method) {
    require(*self.p, method, "model");
    auto [simulation, simulation_object] = owned<Code>();
    Run(&self.p->object_ptr, &simulation->object_ptr, &settings.object_ptr);
    return nb::make_tuple(simulation_object, error_view<model_get_error>(*self.p, self.h));
}

}  // namespace class_operations

// CModel
template <>
struct Class_operations<41> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        using ops::self_t;
        cls.def("getInputs",
                [](self_t<41> self) {
                    ops::require(*self.p, "CModel.getInputs", "model");
                    void* inputs = nullptr;
                    model_get_inputs(&self.p->object_ptr, &inputs);
                    return ops::view_of<38>(inputs, self.h);
                })
            .def("setInputs",
                 [](self_t<41> self, handle_t<38>& inputs) {
                     ops::require(*self.p, "CModel.setInputs", "model");
                     ops::require(inputs, "CModel.setInputs", "input collection");
                     model_set_inputs(&self.p->object_ptr, &inputs.object_ptr);
                     return ops::error_view<model_get_error>(*self.p, self.h);
                 })
            .def("set_default_init_states",
                 [](self_t<41> self) {
                     ops::require(*self.p, "CModel.set_default_init_states", "model");
                     Error refusal;
                     model_set_default_init_states(&self.p->object_ptr, &refusal);
                     ops::raise_refusal(refusal);
                 })
            .def("create_simulation",
                 [](self_t<41> self, handle_t<21>& settings) {
                     return ops::model_run<0, handle_t<21>, model_create_simulation>(self, settings,
                                                                                   "CModel.create_simulation");
                 })
            .def("run_simulation",
                 [](self_t<41> self, handle_t<21>& settings) {
                     return ops::model_run<0, handle_t<21>, model_run_simulation>(self, settings,
                                                                                "CModel.run_simulation");
                 })
            .def("run_optimization",
                 [](self_t<41> self, handle_t<22>& settings) {
                     return ops::model_run<1, handle_t<22>, model_run_optimization>(self, settings,
                                                                                  "CModel.run_optimization");
                 })
            .def("to_toml",
                 [](self_t<41> self, std::string_view path, handle_t<34>& tree) {
                     ops::require(*self.p, "CModel.to_toml", "model");
                     ops::require(tree, "CModel.to_toml", "tree");
                     const std::int32_t length = ops::path_length(path, "CModel.to_toml");
                     model_dump_to_toml(&self.p->object_ptr, path.data(), &tree.object_ptr, &length);
                     return ops::error_view<model_get_error>(*self.p, self.h);
                 })
            .def("from_toml", [](self_t<41> self, std::string_view path, bool load_inputs) {
                ops::require(*self.p, "CModel.from_toml", "model");
                const std::int32_t length = ops::path_length(path, "CModel.from_toml");
                const std::uint8_t flag = ops::byte(load_inputs);
                model_load_from_toml(&self.p->object_ptr, path.data(), &flag, &length);
                return ops::error_view<model_get_error>(*self.p, self.h);
            });
    }
};

// CSimulation; COptiSimulation and CForecastSimulation inherit these.
template <>
struct Class_operations<0> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        using S = handle_t<0>;
        cls.def("getStates",
                [](S& self, std::int32_t step) {
                    ops::require(self, "CSimulation.getStates", "simulation");
                    auto [states, states_object] = ops::owned<37>();
                    Error refusal;
                    simulation_get_states(&self.object_ptr, &states->object_ptr, &step, &refusal);
                    ops::raise_refusal(refusal);
                    return states_object;
                })
            .def("setStates",
                 [](S& self, handle_t<37>& states, std::int32_t step, bool keep_flows) {
                     ops::require(self, "CSimulation.setStates", "simulation");
                     ops::require(states, "CSimulation.setStates", "states collection");
                     const std::uint8_t flag = ops::byte(keep_flows);
                     Error refusal;
                     simulation_set_states(&self.object_ptr, &states.object_ptr, &step, &flag, &refusal);
                     ops::raise_refusal(refusal);
                 })
            .def("run",
                 [](S& self, std::int32_t first, std::int32_t last, bool init) {
                     ops::require(self, "CSimulation.run", "simulation");
                     const std::uint8_t flag = ops::byte(init);
                     Error refusal;
                     simulation_run(&self.object_ptr, &first, &last, &flag, &refusal);
                     ops::raise_refusal(refusal);
                 })
            .def("watertable_simulation",
                 [](S& self, std::int32_t step) {
                     ops::require(self, "CSimulation.watertable_simulation", "simulation");
                     Error refusal;
                     simulation_watertable_simulation(&self.object_ptr, &step, &refusal);
                     ops::raise_refusal(refusal);
                 })
            .def("getFlowLocal",
                 [](S& self) {
                     ops::require(self, "CSimulation.getFlowLocal", "simulation");
                     std::int32_t shape[2] = {0, 0};
                     simulation_get_flow_local_size(&self.object_ptr, shape);
                     const auto rows = static_cast<std::size_t>(shape[0]);
                     const auto columns = static_cast<std::size_t>(shape[1]);
                     std::vector<float> buffer(rows * columns, 0.0f);
                     simulation_get_flow_local(&self.object_ptr, shape, buffer.data());
                     return vostrel_utils::to_ndarray_2d(rows, columns, std::move(buffer));
                 })
            .def("getMetrics",
                 [](S& self, std::int32_t n, std::int32_t first, std::int32_t last) {
                     ops::require(self, "CSimulation.getMetrics", "simulation");
                     if (n < 0)
                         throw nb::value_error(
                             ("CSimulation.getMetrics: a row count of " + std::to_string(n)).c_str());
                     const std::int32_t shape[2] = {n, 11};
                     const auto rows = static_cast<std::size_t>(n);
                     std::vector<float> buffer(rows * 11, 0.0f);
                     Error refusal;
                     simulation_get_metrics(&self.object_ptr, &first, &last, shape, buffer.data(), &refusal);
                     ops::raise_refusal(refusal);
                     return vostrel_utils::to_ndarray_2d(rows, std::size_t{11}, std::move(buffer));
                 })
            .def("to_toml",
                 [](ops::self_t<0> self, std::string_view path, handle_t<22>& optimization,
                    handle_t<19>& forecast) {
                     constexpr const char* method = "CSimulation.to_toml";
                     ops::require(*self.p, method, "simulation");
                     ops::require(optimization, method, "optimization settings");
                     ops::require(forecast, method, "forecast settings");
                     const std::int32_t length = ops::path_length(path, method);
                     simulation_dump_to_toml(&self.p->object_ptr, path.data(), &length, &optimization.object_ptr,
                                             &forecast.object_ptr);
                     return ops::error_view<simulation_get_error>(*self.p, self.h);
                 })
            .def("write_outputs", [](ops::self_t<0> self, std::string_view directory, handle_t<22>& optimization,
                                     handle_t<19>& forecast, handle_t<9>& output) {
                constexpr const char* method = "CSimulation.write_outputs";
                ops::require(*self.p, method, "simulation");
                ops::require(optimization, method, "optimization settings");
                ops::require(forecast, method, "forecast settings");
                const std::int32_t length = ops::path_length(directory, method);
                simulation_write_outputs(&self.p->object_ptr, directory.data(), &length, &optimization.object_ptr,
                                         &forecast.object_ptr, &output.object_ptr);
                return ops::error_view<simulation_get_error>(*self.p, self.h);
            });
    }
};

// CStatesCollection
template <>
struct Class_operations<37> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        cls.def("from_file",
                [](ops::self_t<37> self, std::string_view path) {
                    constexpr const char* method = "CStatesCollection.from_file";
                    ops::require(*self.p, method, "states collection");
                    const std::int32_t length = ops::path_length(path, method);
                    states_collection_from_file(&self.p->object_ptr, path.data(), &length);
                    return ops::error_view<states_collection_get_error>(*self.p, self.h);
                })
            .def("to_file", [](handle_t<37>& self, std::string_view path, const std::vector<std::int32_t>& ids) {
                constexpr const char* method = "CStatesCollection.to_file";
                ops::require(self, method, "states collection");
                const std::int32_t length = ops::path_length(path, method);
                const std::int32_t n = AbstractObject::int32_count(ids.size(), "id list");
                Error refusal;
                states_collection_to_file(&self.object_ptr, path.data(), &length, ids.data(), &n, &refusal);
                ops::raise_refusal(refusal);
            });
    }
};

// CInputCollection
template <>
struct Class_operations<38> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        cls.def("from_files", [](ops::self_t<38> self) {
            ops::require(*self.p, "CInputCollection.from_files", "input collection");
            input_collection_read_data_from_files(&self.p->object_ptr);
            return ops::error_view<input_collection_get_error>(*self.p, self.h);
        });
    }
};
