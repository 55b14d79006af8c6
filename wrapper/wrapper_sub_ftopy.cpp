/*
 * Carries out model, simulation and collection operations for C callers, each given as the address
 * of a slot holding its record; simulations are reached through a Ptr_sim container. Operations
 * follow one of two error paths: into_slot leaves the outcome in the error slot of the record that
 * owns it, while refused_unless writes into a refusal the caller supplies and runs nothing without
 * one. Both run the operation under the allocation guard. Optional settings records are copied
 * into std::optional, a null record meaning absent, and text arrives as bytes plus a length
 * pointer.
 */
#include "wrapper_sub_ftopy.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/toml_utils.hpp"
#include "mod_main.hpp"
#include "model.hpp"
#include "simulation/run_outputs.hpp"
#include "utils/allocation_guard.hpp"
#include "utils/metrics.hpp"
#include "utils_strings.hpp"
#include "wrapper_ftopy.hpp"

namespace {

using mod_allocation_guard::guarded;

// A null slot address gives null; so does a null record in the slot.
template <class Record>
Record* record_of(void* const* ptr) {
    return ptr != nullptr ? static_cast<Record*>(*ptr) : nullptr;
}

// Two levels: the slot holds the container, which holds the simulation; either being null gives
// null.
Simulation* simulation_of(void* const* ptr) {
    Ptr_sim* container = record_of<Ptr_sim>(ptr);
    return container != nullptr ? container->simulation.get() : nullptr;
}

// An optional settings argument: a null record stands for an absent one.
template <class Settings>
std::optional<Settings> settings_of(void* const* ptr) {
    // The optional holds a copy, so the operation never writes into the caller's settings record.
    const Settings* settings = record_of<Settings>(ptr);
    return settings != nullptr ? std::optional<Settings>(*settings) : std::nullopt;
}

// A null pointer gives an empty string; a negative length counts as 0.
std::string text_of(const char* bytes, const std::int32_t* length) {
    if (bytes == nullptr || length == nullptr) return {};
    const auto n = static_cast<std::size_t>(std::max(*length, 0));
    return mod_utils_strings::copy_string_ctof(bytes, n, n);
}

// The record of an operation in its owner's slot, assigned over the one held so that
// views of the slot stay valid.
void settle(Error& slot, Error& outcome) {
    // With no outcome, the slot holds toml_error{0, {}} built in place, so an earlier outcome is
    // always replaced.
    toml_error value = outcome ? std::move(*outcome) : toml_error{0, {}};
    if (slot)
        *slot = std::move(value);
    else
        slot.emplace(std::move(value));
}

// Runs call(outcome) under the allocation guard, then leaves its outcome in slot.
template <class Call>
void into_slot(Error& slot, Call&& call) {
    // Storing the outcome runs under its own guard, so an allocation failure while moving it is
    // caught too.
    Error outcome;
    guarded(outcome, [&] { call(outcome); });
    guarded(outcome, [&] { settle(slot, outcome); });
}

// With an empty slot, an empty outcome is stored first so there is something to point to; result
// then receives the address of the toml_error inside the slot, which settle keeps at the same
// place.
void give_slot(Error& slot, void** result) {
    if (result == nullptr) return;
    if (!slot) {
        Error none;
        guarded(none, [&] { settle(slot, none); });
        if (!slot) return;
    }
    *result = &*slot;
}

template <class Call>
void refused_unless(Error* refusal, Call&& call) {
    // Without a refusal the operation does not run at all; an earlier refusal is cleared before
    // the call.
    if (refusal == nullptr) return;
    refusal->reset();
    guarded(*refusal, [&] { call(*refusal); });
}

// A model run on a simulation whose kind the run needs.
template <class Settings, class Run>
void model_run(void* const* model, void* const* simulation, void* const* settings, bool (*needs)(const Simulation&),
               Run run) {
    // A simulation whose kind fails needs is ignored: nothing runs and the model's error slot
    // keeps its previous outcome.
    Model* m = record_of<Model>(model);
    Simulation* s = simulation_of(simulation);
    if (m == nullptr || s == nullptr || !needs(*s)) return;
    into_slot(m->error, [&](Error& error) { (m->*run)(*s, settings_of<Settings>(settings), error); });
}

// Lets creation and plain runs accept every simulation kind.
bool any_kind(const Simulation&) { return true; }

// Columns of the metrics matrix: the river flow scores in the order of the metrics file,
// then the water table's NSE.
constexpr std::size_t metrics_columns = 11;

}  // namespace

extern "C" {

// Only the lowest bit of load_inputs is read, so 2 counts as false.
void model_load_from_toml(void* const* model, const char* path, const std::uint8_t* load_inputs,
                          const std::int32_t* path_length) noexcept {
    Model* m = record_of<Model>(model);
    if (m == nullptr || load_inputs == nullptr) return;
    const bool read = (*load_inputs & 1u) != 0;
    into_slot(m->error, [&](Error& error) { m->from_toml(text_of(path, path_length), read, error); });
}

// Writes the model's inputs and settings with the tree given here, not one held by the model.
void model_dump_to_toml(void* const* model, const char* path, void* const* tree,
                        const std::int32_t* path_length) noexcept {
    Model* m = record_of<Model>(model);
    const Tree* t = record_of<Tree>(tree);
    if (m == nullptr || t == nullptr) return;
    into_slot(m->error, [&](Error& error) {
        mod_toml_utils::to_toml(text_of(path, path_length), m->inputs.files, m->inputs.input_format,
                                m->output_settings, m->simulation_settings, m->optimization_settings,
                                m->forecast_settings, *t, error);
    });
}

void model_set_inputs(void* const* model, void* const* inputs) noexcept {
    Model* m = record_of<Model>(model);
    Input_collection* given = record_of<Input_collection>(inputs);
    if (m == nullptr || given == nullptr) return;
    into_slot(m->error, [&](Error& error) { m->set_inputs(*given, error); });
}

// The operation takes no error of its own, so the refusal holds only what the allocation guard
// catches.
void model_set_default_init_states(void* const* model, Error* refusal) noexcept {
    Model* m = record_of<Model>(model);
    if (m == nullptr) return;
    refused_unless(refusal, [&](Error&) { m->set_default_init_states(); });
}

void model_create_simulation(void* const* model, void* const* simulation, void* const* settings) noexcept {
    model_run<Simulation_settings>(model, simulation, settings, any_kind, &Model::create_simulation);
}

void model_run_simulation(void* const* model, void* const* simulation, void* const* settings) noexcept {
    model_run<Simulation_settings>(model, simulation, settings, any_kind, &Model::run_simulation);
}

void model_run_optimization(void* const* model, void* const* simulation, void* const* settings) noexcept {
    // Runs only on a simulation that passes is_calibration.
    model_run<Optimization_settings>(model, simulation, settings, mod_simulation::is_calibration,
                                     &Model::run_optimization);
}

void model_run_forecast(void* const* model, void* const* simulation, void* const* settings) noexcept {
    // Runs only on a simulation that passes is_forecast.
    model_run<Forecast_settings>(model, simulation, settings, mod_simulation::is_forecast, &Model::run_forecast);
}

// Only init's lowest bit matters; the range and its checks are run_range's.
void simulation_run(void* const* simulation, const std::int32_t* first, const std::int32_t* last,
                    const std::uint8_t* init, Error* refusal) noexcept {
    Simulation* s = simulation_of(simulation);
    if (s == nullptr || first == nullptr || last == nullptr || init == nullptr) return;
    refused_unless(refusal, [&](Error& error) { s->run_range(*first, *last, (*init & 1u) != 0, error); });
}

void simulation_get_states(void* const* simulation, void* const* states, const std::int32_t* step,
                           Error* refusal) noexcept {
    Simulation* s = simulation_of(simulation);
    States_collection* out = record_of<States_collection>(states);
    if (s == nullptr || out == nullptr || step == nullptr) return;
    // Fills the caller's states collection from the simulation at this step.
    refused_unless(refusal, [&](Error& error) { s->get_current_states(*out, *step, error); });
}

// Only the lowest bit of keep_flows is read.
void simulation_set_states(void* const* simulation, void* const* states, const std::int32_t* step,
                           const std::uint8_t* keep_flows, Error* refusal) noexcept {
    Simulation* s = simulation_of(simulation);
    const States_collection* given = record_of<States_collection>(states);
    if (s == nullptr || given == nullptr || step == nullptr || keep_flows == nullptr) return;
    refused_unless(refusal,
                   [&](Error& error) { s->set_states_reshaped(*given, *step, (*keep_flows & 1u) != 0, error); });
}

void simulation_take_final_states(void* const* simulation, Error* refusal) noexcept {
    Simulation* s = simulation_of(simulation);
    if (s == nullptr) return;
    refused_unless(refusal, [&](Error& error) { s->take_final_states(error); });
}

void simulation_watertable_simulation(void* const* simulation, const std::int32_t* step, Error* refusal) noexcept {
    Simulation* s = simulation_of(simulation);
    if (s == nullptr || step == nullptr) return;
    refused_unless(refusal, [&](Error& error) { s->refresh_watertable(*step, error); });
}

// Zeros come back for a missing simulation or one with no local flow history yet.
void simulation_get_flow_local_size(void* const* simulation, std::int32_t* shape) noexcept {
    if (shape == nullptr) return;
    shape[0] = 0;
    shape[1] = 0;
    const Simulation* s = simulation_of(simulation);
    if (s == nullptr || !s->flows.q_local.values) return;
    shape[0] = s->flows.q_local.n_rows;
    shape[1] = s->flows.q_local.n_columns;
}

// Both tables are column-major, with the history's stride held_rows and the buffer's shape[0].
// With 10 held rows and shape (4, 2), the second column's rows come from values[10..13] and go to
// buffer[4..7]; with shape[0] = 12, ten rows are copied and buffer[10..11] keep their values.
void simulation_get_flow_local(void* const* simulation, const std::int32_t* shape, float* buffer) noexcept {
    const Simulation* s = simulation_of(simulation);
    if (s == nullptr || shape == nullptr || buffer == nullptr || shape[0] < 1 || shape[1] < 1) return;
    const Flow_history& history = s->flows.q_local;
    if (!history.values) return;
    // Both column-major: watershed w's history is contiguous in each.
    const auto held_rows = static_cast<std::size_t>(std::max(history.n_rows, 0));
    const auto rows = static_cast<std::size_t>(shape[0]);
    const std::size_t n_rows = std::min(rows, held_rows);
    const int n_columns = std::min(shape[1], history.n_columns);
    // A history vector too short for the columns to copy leaves the buffer unwritten.
    if (history.values->size() < held_rows * static_cast<std::size_t>(std::max(n_columns, 0))) return;
    for (int w = 0; w < n_columns; ++w) {
        const float* from = history.values->data() + static_cast<std::size_t>(w) * held_rows;
        std::copy(from, from + n_rows, buffer + static_cast<std::size_t>(w) * rows);
    }
}

// Metrics are computed even with a null buffer, so their errors still reach the refusal.
void simulation_get_metrics(void* const* simulation, const std::int32_t* first, const std::int32_t* last,
                            const std::int32_t* shape, float* buffer, Error* refusal) noexcept {
    const Simulation* s = simulation_of(simulation);
    if (s == nullptr || first == nullptr || last == nullptr || shape == nullptr) return;
    refused_unless(refusal, [&](Error& error) {
        const auto n = static_cast<std::size_t>(std::max(s->tree.nwatershed, 0));
        std::vector<Metrics_riverflow> river(n);
        std::vector<Metrics_groundwater> groundwater(n);
        s->compute_metrics(river, groundwater, *first, *last, error);
        if (error || buffer == nullptr || shape[0] < 1 || shape[1] < 1) return;
        const auto rows = static_cast<std::size_t>(shape[0]);
        // Column j < 10 is the river score in file order; column 10 is the watershed's water table
        // NSE. Watersheds past shape[0] are dropped, and rows past the tree's count stay as they
        // are.
        const std::size_t columns = std::min(static_cast<std::size_t>(shape[1]), metrics_columns);
        for (std::size_t w = 0; w < std::min(rows, n); ++w) {
            const std::array<float, 10> scores = river[w].in_file_order();
            for (std::size_t j = 0; j < columns; ++j)
                buffer[j * rows + w] = j < scores.size() ? scores[j] : groundwater[w].nse;
        }
    });
}

void simulation_dump_to_toml(void* const* simulation, const char* path, const std::int32_t* path_length,
                             void* const* optimization, void* const* forecast) noexcept {
    Simulation* s = simulation_of(simulation);
    const Optimization_settings* o = record_of<Optimization_settings>(optimization);
    const Forecast_settings* f = record_of<Forecast_settings>(forecast);
    if (s == nullptr || o == nullptr || f == nullptr) return;
    // Both the optimization and forecast records are required, even for a plain simulation.
    into_slot(s->error,
              [&](Error& error) { mod_run_outputs::write_model(*s, text_of(path, path_length), *o, *f, error); });
}

void simulation_write_outputs(void* const* simulation, const char* directory, const std::int32_t* length,
                              void* const* optimization, void* const* forecast, void* const* output) noexcept {
    Simulation* s = simulation_of(simulation);
    const Optimization_settings* o = record_of<Optimization_settings>(optimization);
    const Forecast_settings* f = record_of<Forecast_settings>(forecast);
    if (s == nullptr || o == nullptr || f == nullptr) return;
    into_slot(s->error, [&](Error& error) {
        // The output settings record is optional; a null one is passed as absent.
        mod_run_outputs::write_outputs(*s, text_of(directory, length), *o, *f, settings_of<Output_settings>(output),
                                       error);
    });
}

void input_collection_read_data_from_files(void* const* collection) noexcept {
    Input_collection* c = record_of<Input_collection>(collection);
    if (c == nullptr) return;
    // The outcome stays in the collection's own slot, to be read later.
    into_slot(c->error, [&](Error& error) { c->read_data_from_files(error); });
}

void states_collection_from_file(void* const* collection, const char* path, const std::int32_t* length) noexcept {
    States_collection* c = record_of<States_collection>(collection);
    if (c == nullptr) return;
    into_slot(c->error, [&](Error& error) { c->from_file(text_of(path, length), error); });
}

// The pointer stays valid while the collection lives, since later outcomes are assigned into the
// same slot.
void states_collection_get_error(void* const* collection, void** result) noexcept {
    if (States_collection* c = record_of<States_collection>(collection)) give_slot(c->error, result);
}

void states_collection_to_file(void* const* collection, const char* path, const std::int32_t* length,
                               const std::int32_t* ids, const std::int32_t* n_ids, Error* refusal) noexcept {
    const States_collection* c = record_of<States_collection>(collection);
    if (c == nullptr || n_ids == nullptr) return;
    // A negative count counts as 0; null ids are accepted only for an empty list.
    const auto n = static_cast<std::size_t>(std::max(*n_ids, 0));
    if (n > 0 && ids == nullptr) return;
    refused_unless(refusal, [&](Error& error) {
        c->to_file_all(text_of(path, length), std::span<const int>(ids, n), error);
    });
}

// A null text is passed as an empty string.
void main_run_main(const char* text) { mod_main::main_entry(text != nullptr ? text : ""); }

}  // extern "C"
