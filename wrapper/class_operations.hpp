// The operations of the model, simulation, input and states handles in Python: each
// method converts its arguments, calls one entry point of wrapper_sub_ftopy on the records
// of its handles and builds the handles it returns (owned simulations and states, views of
// error records and of the model's inputs).
//
// Raised before anything runs: TypeError for a handle that holds no record (except a
// settings argument, which then stands for the model's or the simulation's own) and
// ValueError for a path holding a NUL. Refused steps, counts and shapes raise ValueError
// with the model's message, with nothing changed; operations that return an error view
// report in it instead.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "abstract_object.hpp"
#include "utils.hpp"
#include "utils/allocation_guard.hpp"
#include "wrapper_sub_ftopy.hpp"

namespace class_operations {

using vostrel_views::component_view;
using vostrel_views::raise_refusal;

// The record behind a handle for this call; TypeError for a handle that holds none.
inline void* record_of(AbstractObject& handle, const char* method, const char* what) {
    void* record = handle.record();
    if (record == nullptr)
        throw nb::type_error((std::string(method) + ": the " + what + " handle holds no record").c_str());
    return record;
}

// A handle an operation works on, and what its TypeError calls it.
struct Operand {
    AbstractObject& handle;
    const char* what;
};

// Runs one operation of a handle class: finds the records of the operands in order (the
// first that holds none raises TypeError), calls `call` with them and an error record,
// then raises the refusal recorded there, if any (MemoryError for a failed allocation,
// ValueError otherwise), or returns what `call` returned. Entry points that report in an
// error view leave the error record empty; `call` checks the other arguments first.
template <std::size_t N, class Call>
auto operate(const char* method, const Operand (&operands)[N], Call&& call) {
    std::array<void*, N> records{};
    for (std::size_t k = 0; k < N; ++k) records[k] = record_of(operands[k].handle, method, operands[k].what);
    Error refusal;
    const auto run = [&] {
        return std::apply([&](auto... record) { return call(record..., &refusal); }, records);
    };
    if constexpr (std::is_void_v<decltype(run())>) {
        run();
        raise_refusal(refusal);
    } else {
        auto result = run();
        raise_refusal(refusal);
        return result;
    }
}

// The view of the error record in which an operation on `handle` reported.
inline nb::object error_view(AbstractObject& handle) { return component_view<Type_code::CTomlError>(handle, 0); }

// A new handle of Code that owns a new default record, handed to Python.
template <Type_code Code>
std::pair<handle_t<Code>*, nb::object> owned() {
    auto handle = std::make_unique<handle_t<Code>>(true);
    nb::object result = nb::cast(handle.get(), nb::rv_policy::take_ownership);
    return {handle.release(), std::move(result)};
}

// A text crosses as its bytes and count; a NUL would end it early and name another file.
inline std::int32_t path_length(std::string_view path, const char* method) {
    if (path.find('\0') != std::string_view::npos)
        throw nb::value_error((std::string(method) + ": the path holds a NUL character").c_str());
    return AbstractObject::int32_count(path.size(), "path");
}

inline std::uint8_t byte(bool value) { return value ? 1 : 0; }

// create_simulation and the runs: a new simulation handle of Code, the model's run on it,
// and the pair (simulation, view of the model's error). An empty settings handle stands
// for the model's own settings.
template <Type_code Code, void (*Run)(void* const*, void* const*, void* const*)>
nb::tuple model_run(handle_t<Type_code::CModel>& model, AbstractObject& settings, const char* method) {
    return operate(method, {{model, "model"}}, [&](void* m, Error*) {
        void* given = settings.record();
        auto [simulation, simulation_object] = owned<Code>();
        void* s = simulation->record();
        Run(&m, &s, &given);
        return nb::make_tuple(simulation_object, error_view(model));
    });
}

}  // namespace class_operations

template <>
struct Class_operations<Type_code::CModel> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        using enum Type_code;
        using M = handle_t<CModel>;
        cls.def("getInputs",
                [](M& self) {
                    return ops::operate("CModel.getInputs", {{self, "model"}}, [&](void*, Error*) {
                        return ops::component_view<CInputCollection>(self, 0);
                    });
                })
            .def("setInputs",
                 [](M& self, handle_t<CInputCollection>& inputs) {
                     return ops::operate("CModel.setInputs", {{self, "model"}, {inputs, "input collection"}},
                                         [&](void* m, void* given, Error*) {
                                             model_set_inputs(&m, &given);
                                             return ops::error_view(self);
                                         });
                 })
            .def("set_default_init_states",
                 [](M& self) {
                     ops::operate("CModel.set_default_init_states", {{self, "model"}},
                                  [](void* m, Error* refusal) { model_set_default_init_states(&m, refusal); });
                 })
            .def("create_simulation",
                 [](M& self, handle_t<CSimulationSettings>& settings) {
                     return ops::model_run<CSimulation, model_create_simulation>(self, settings,
                                                                                 "CModel.create_simulation");
                 })
            .def("run_simulation",
                 [](M& self, handle_t<CSimulationSettings>& settings) {
                     return ops::model_run<CSimulation, model_run_simulation>(self, settings,
                                                                              "CModel.run_simulation");
                 })
            .def("run_optimization",
                 [](M& self, handle_t<COptimizationSettings>& settings) {
                     return ops::model_run<COptiSimulation, model_run_optimization>(self, settings,
                                                                                    "CModel.run_optimization");
                 })
            .def("run_forecast",
                 [](M& self, handle_t<CForecastSettings>& settings) {
                     return ops::model_run<CForecastSimulation, model_run_forecast>(self, settings,
                                                                                    "CModel.run_forecast");
                 })
            .def("to_toml",
                 [](M& self, std::string_view path, handle_t<CTree>& tree) {
                     constexpr const char* method = "CModel.to_toml";
                     return ops::operate(method, {{self, "model"}, {tree, "tree"}}, [&](void* m, void* t, Error*) {
                         const std::int32_t length = ops::path_length(path, method);
                         model_dump_to_toml(&m, path.data(), &t, &length);
                         return ops::error_view(self);
                     });
                 })
            .def("from_toml", [](M& self, std::string_view path, bool load_inputs) {
                constexpr const char* method = "CModel.from_toml";
                return ops::operate(method, {{self, "model"}}, [&](void* m, Error*) {
                    const std::int32_t length = ops::path_length(path, method);
                    const std::uint8_t flag = ops::byte(load_inputs);
                    model_load_from_toml(&m, path.data(), &flag, &length);
                    return ops::error_view(self);
                });
            });
    }
};

// COptiSimulation and CForecastSimulation inherit these.
template <>
struct Class_operations<Type_code::CSimulation> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        using enum Type_code;
        using S = handle_t<CSimulation>;
        cls.def("getStates",
                [](S& self, std::int32_t step) {
                    return ops::operate("CSimulation.getStates", {{self, "simulation"}},
                                        [&](void* s, Error* refusal) {
                                            auto [states, states_object] = ops::owned<CStatesCollection>();
                                            void* out = states->record();
                                            simulation_get_states(&s, &out, &step, refusal);
                                            return states_object;
                                        });
                })
            .def("setStates",
                 [](S& self, handle_t<CStatesCollection>& states, std::int32_t step, bool keep_flows) {
                     ops::operate("CSimulation.setStates", {{self, "simulation"}, {states, "states collection"}},
                                  [&](void* s, void* given, Error* refusal) {
                                      const std::uint8_t flag = ops::byte(keep_flows);
                                      simulation_set_states(&s, &given, &step, &flag, refusal);
                                  });
                 })
            .def("run",
                 [](S& self, std::int32_t first, std::int32_t last, bool init) {
                     ops::operate("CSimulation.run", {{self, "simulation"}}, [&](void* s, Error* refusal) {
                         const std::uint8_t flag = ops::byte(init);
                         simulation_run(&s, &first, &last, &flag, refusal);
                     });
                 })
            .def("watertable_simulation",
                 [](S& self, std::int32_t step) {
                     ops::operate("CSimulation.watertable_simulation", {{self, "simulation"}},
                                  [&](void* s, Error* refusal) {
                                      simulation_watertable_simulation(&s, &step, refusal);
                                  });
                 })
            .def("getFlowLocal",
                 [](S& self) {
                     return ops::operate("CSimulation.getFlowLocal", {{self, "simulation"}}, [](void* s, Error*) {
                         std::int32_t shape[2] = {0, 0};
                         simulation_get_flow_local_size(&s, shape);
                         const auto rows = static_cast<std::size_t>(shape[0]);
                         const auto columns = static_cast<std::size_t>(shape[1]);
                         std::vector<float> buffer(rows * columns, 0.0f);
                         simulation_get_flow_local(&s, shape, buffer.data());
                         return vostrel_utils::to_ndarray_2d(rows, columns, std::move(buffer));
                     });
                 })
            .def("getMetrics",
                 [](S& self, std::int32_t n, std::int32_t first, std::int32_t last) {
                     constexpr const char* method = "CSimulation.getMetrics";
                     return ops::operate(method, {{self, "simulation"}}, [&](void* s, Error* refusal) {
                         if (n < 0)
                             throw nb::value_error(
                                 (std::string(method) + ": " + std::to_string(n) + " rows asked for; at least 0")
                                     .c_str());
                         constexpr std::int32_t columns = 11;
                         const std::int32_t shape[2] = {n, columns};
                         const auto rows = static_cast<std::size_t>(n);
                         std::vector<float> buffer(rows * columns, 0.0f);
                         simulation_get_metrics(&s, &first, &last, shape, buffer.data(), refusal);
                         return vostrel_utils::to_ndarray_2d(rows, std::size_t{columns}, std::move(buffer));
                     });
                 })
            .def("to_toml",
                 [](S& self, std::string_view path, handle_t<COptimizationSettings>& optimization,
                    handle_t<CForecastSettings>& forecast) {
                     constexpr const char* method = "CSimulation.to_toml";
                     return ops::operate(method,
                                         {{self, "simulation"},
                                          {optimization, "optimization settings"},
                                          {forecast, "forecast settings"}},
                                         [&](void* s, void* o, void* f, Error*) {
                                             const std::int32_t length = ops::path_length(path, method);
                                             simulation_dump_to_toml(&s, path.data(), &length, &o, &f);
                                             return ops::error_view(self);
                                         });
                 })
            .def("write_outputs", [](S& self, std::string_view directory,
                                     handle_t<COptimizationSettings>& optimization,
                                     handle_t<CForecastSettings>& forecast, handle_t<COutputSettings>& output) {
                constexpr const char* method = "CSimulation.write_outputs";
                return ops::operate(method,
                                    {{self, "simulation"},
                                     {optimization, "optimization settings"},
                                     {forecast, "forecast settings"}},
                                    [&](void* s, void* o, void* f, Error*) {
                                        void* switches = output.record();  // none: the simulation's own
                                        const std::int32_t length = ops::path_length(directory, method);
                                        simulation_write_outputs(&s, directory.data(), &length, &o, &f, &switches);
                                        return ops::error_view(self);
                                    });
            });
    }
};

template <>
struct Class_operations<Type_code::CStatesCollection> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        using T = handle_t<Type_code::CStatesCollection>;
        cls.def("from_file",
                [](T& self, std::string_view path) {
                    constexpr const char* method = "CStatesCollection.from_file";
                    return ops::operate(method, {{self, "states collection"}}, [&](void* c, Error*) {
                        const std::int32_t length = ops::path_length(path, method);
                        states_collection_from_file(&c, path.data(), &length);
                        return ops::error_view(self);
                    });
                })
            .def("to_file", [](T& self, std::string_view path, const std::vector<std::int32_t>& ids) {
                constexpr const char* method = "CStatesCollection.to_file";
                ops::operate(method, {{self, "states collection"}}, [&](void* c, Error* refusal) {
                    const std::int32_t length = ops::path_length(path, method);
                    const std::int32_t n = AbstractObject::int32_count(ids.size(), "id list");
                    states_collection_to_file(&c, path.data(), &length, ids.data(), &n, refusal);
                });
            });
    }
};

template <>
struct Class_operations<Type_code::CInputCollection> {
    template <class C>
    static void def(C& cls) {
        namespace ops = class_operations;
        cls.def("from_files", [](handle_t<Type_code::CInputCollection>& self) {
            return ops::operate("CInputCollection.from_files", {{self, "input collection"}}, [&](void* c, Error*) {
                input_collection_read_data_from_files(&c);
                return ops::error_view(self);
            });
        });
    }
};
