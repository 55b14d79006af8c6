// The exchange of states between a simulation and a states collection: store levels and
// the windows of the flow histories ending at a step.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "parameters/tree_watersheds.hpp"
#include "simulation/simulation.hpp"
#include "simulation/simulation_shapes.hpp"
#include "states/states_def.hpp"

namespace {

using mod_states_def::scalar_names;
using mod_tree::influence_count;
using mod_tree::reservoir_count;

// The store field behind each of the nine scalar states, in the order of scalar_names.
template <typename W>
auto scalar_fields(W& w) {
    using Field = std::conditional_t<std::is_const_v<W>, const float*, float*>;
    return std::array<Field, scalar_names.size()>{
        &w.thornthwaite.level,        &w.progressive.level,         &w.transfer.level,
        &w.snow.stock,                &w.snow.liquid_ratio,         &w.pumping.river.level_rise,
        &w.pumping.groundwater.level_rise, &w.pumping.river.level_fall, &w.pumping.groundwater.level_fall};
}

// The per-reservoir river budget histories with their state names.
const struct {
    std::string_view name;
    std::optional<std::vector<Flow_nolag>> Budgetflow_nolag::*histories;
} reservoir_budgets[] = {{"q_gw_baseflow", &Budgetflow_nolag::q_gw_baseflow},
                         {"q_gw_exchange", &Budgetflow_nolag::q_gw_exchange},
                         {"q_gw_overflow", &Budgetflow_nolag::q_gw_overflow}};

// The stores of an array that may be absent (absent: none).
template <class Store>
std::span<Store> stores_of(std::optional<std::vector<Store>>& stores) {
    return stores ? std::span<Store>(*stores) : std::span<Store>{};
}

template <class Store>
std::span<const Store> stores_of(const std::optional<std::vector<Store>>& stores) {
    return stores ? std::span<const Store>(*stores) : std::span<const Store>{};
}

// Member `level` of each store from the named state vector; a vector shorter than the
// stores leaves the last stores as they are.
template <class Store>
void levels_from(const States_composite& c, std::string_view name, std::span<Store> stores, float Store::*level,
                 std::vector<float>& values) {
    values.resize(stores.size());
    for (std::size_t k = 0; k < stores.size(); ++k) values[k] = stores[k].*level;
    c.get_vector_real(name, values);
    for (std::size_t k = 0; k < stores.size(); ++k) stores[k].*level = values[k];
}

// The named state vector from member `level` of each store.
template <class Store>
void levels_to(States_composite& c, std::string_view name, std::span<const Store> stores, float Store::*level,
               std::vector<float>& values) {
    values.resize(stores.size());
    for (std::size_t k = 0; k < stores.size(); ++k) values[k] = stores[k].*level;
    c.set_vector_real(name, values);
}

// Rows s - lag + 1 to s of column w of a history, oldest first.
void read_window(const Flow_history& history, int w, int step, int lag, Flow_window& window) {
    window.emplace(static_cast<std::size_t>(std::max(lag, 0)));
    for (int k = 0; k < lag; ++k) (*window)[static_cast<std::size_t>(k)] = history.at(step - lag + 1 + k, w);
}

void write_window(Flow_history& history, int w, int step, const Flow_window& window) {
    if (!window) return;
    const int lag = static_cast<int>(window->size());
    for (int k = 0; k < lag; ++k) history.at(step - lag + 1 + k, w) = (*window)[static_cast<std::size_t>(k)];
}

void read_flows(const Flow_nolag& histories, int w, int step, const Tree_sizes& sizes, State_flows& flows) {
    read_window(histories.q_local, w, step, sizes.max_concentration_lag, flows.q_local);
    read_window(histories.q_outlet, w, step, sizes.max_propagation_lag, flows.q_outlet);
}

// The windows of `name` aligned into windows of the tree's lengths (missing places 0),
// then copied into the rows ending at the step.
void write_flows(const States_composite& composite, std::string_view name, int index, int w,
                 int step, const Tree_sizes& sizes, Flow_nolag& histories) {
    State_flows flows;
    flows.allocate_state_flows(sizes.max_concentration_lag, sizes.max_propagation_lag);
    composite.get_state_flows(name, flows, index);
    write_window(histories.q_local, w, step, flows.q_local);
    write_window(histories.q_outlet, w, step, flows.q_outlet);
}

}  // namespace

using mod_simulation_shapes::check_step;
using mod_simulation_shapes::enough_states;

void Simulation::set_states(const States_collection& states, int step, std::optional<bool> keep_flows,
                            Error& error) {
    if (!check_step(step, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    const int n = tree.nwatershed;
    if (!enough_states(states, n, error)) return;
    // Those of the run before, taken while the stores and windows stand where it left them.
    take_final_states(error);
    if (error) return;
    const bool windows = !keep_flows.value_or(false);
    for (int i = 0; i < n; ++i) set_watershed_states((*states.states)[static_cast<std::size_t>(i)], step, i, windows);
    stores_step = step;
}

void Simulation::set_watershed_states(const States_composite& c, int step, int i, bool windows) {
    Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
    const bool budget = river_budget();
    const Tree_sizes& sizes = tree.sizes;
    std::vector<float> values;
    const auto fields = scalar_fields(w);
    for (std::size_t k = 0; k < scalar_names.size(); ++k) c.get_scalar_real(scalar_names[k], *fields[k]);

    const int r = reservoir_count(w);
    if (r > 0)
        levels_from(c, "h_groundwater", stores_of(w.groundwater.reservoirs), &Groundwater_reservoir::level, values);
    if (windows) write_flows(c, "q", 0, i, step, sizes, flows);
    if (sizes.n_influences > 0 && influence_count(w) > 0) {
        const auto stores = stores_of(w.influence.groundwater);
        levels_from(c, "h_infl_gw", stores, &Pumping_reservoir::level_rise, values);
        levels_from(c, "gm_infl_gw", stores, &Pumping_reservoir::level_fall, values);
    }
    // Budget windows a collection does not carry start at 0. Every store number of the
    // tree has its windows here, whatever the watershed's own count: the shares of a
    // store above pass through it.
    if (budget && windows) {
        Budgetflow_nolag& b = *budget_flows;
        write_flows(c, "q_runoff", 0, i, step, sizes, b.q_runoff);
        write_flows(c, "q_runoff_overflow", 0, i, step, sizes, b.q_runoff_overflow);
        for (int j = 0; j < b.n_gw; ++j)
            for (const auto& g : reservoir_budgets)
                write_flows(c, g.name, j, i, step, sizes, (*(b.*g.histories))[static_cast<std::size_t>(j)]);
    }
}

void Simulation::get_states(States_collection& states, int step, Error& error) const {
    if (!check_step(step, n_steps, error)) return;
    // A change of the inputs or settings since the run does not bear on its states.
    check_state_shapes(error);
    if (error) return;
    const int n = tree.nwatershed;
    // Made aside: when memory runs out, `states` keeps what it held.
    States_collection taken;
    taken.allocate_states(n, tree.sizes, river_budget());
    for (int i = 0; i < n; ++i) get_watershed_states((*taken.states)[static_cast<std::size_t>(i)], step, i);
    states = std::move(taken);
}

void Simulation::get_current_states(States_collection& states, int step, Error& error) const {
    if (!check_step(step, n_steps, error)) return;
    if (stores_step != step) {
        const std::string stand =
            stores_step ? "at step " + std::to_string(*stores_step) +
                              " (where the last run ended or the last states were set)"
                        : "at no single step (a calibration's evaluation mixed runs); set states or run first";
        set_error(error,
                  "Cannot take the states at step " + std::to_string(step) + ": the stores stand " + stand + ".");
        return;
    }
    get_states(states, step, error);
}

void Simulation::get_watershed_states(States_composite& c, int step, int i) const {
    const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
    const bool budget = river_budget();
    const Tree_sizes& sizes = tree.sizes;
    std::vector<float> values;
    State_flows window_pair;
    const auto fields = scalar_fields(w);
    for (std::size_t k = 0; k < scalar_names.size(); ++k) c.set_scalar_real(scalar_names[k], *fields[k]);

    levels_to(c, "h_groundwater", stores_of(w.groundwater.reservoirs), &Groundwater_reservoir::level, values);

    read_flows(flows, i, step, sizes, window_pair);
    c.set_state_flows("q", window_pair, 0);

    if (sizes.n_influences > 0) {
        const auto stores = stores_of(w.influence.groundwater);
        levels_to(c, "h_infl_gw", stores, &Pumping_reservoir::level_rise, values);
        levels_to(c, "gm_infl_gw", stores, &Pumping_reservoir::level_fall, values);
    }
    if (budget) {
        const Budgetflow_nolag& b = *budget_flows;
        const auto keep = [&](std::string_view name, const Flow_nolag& histories, int j) {
            read_flows(histories, i, step, sizes, window_pair);
            c.set_state_flows(name, window_pair, j);
        };
        keep("q_runoff", b.q_runoff, 0);
        keep("q_runoff_overflow", b.q_runoff_overflow, 0);
        for (int j = 0; j < b.n_gw; ++j)
            for (const auto& g : reservoir_budgets) keep(g.name, (*(b.*g.histories))[static_cast<std::size_t>(j)], j);
    }
}

void Simulation::set_states_reshaped(const States_collection& states, int step, bool keep_flows, Error& error) {
    if (!check_step(step, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    if (!enough_states(states, tree.nwatershed, error)) return;
    States_collection shaped;
    shaped.allocate_states(tree.nwatershed, tree.sizes, river_budget());
    shaped.set_from_another_states(states);
    set_states(shaped, step, keep_flows, error);
}

void Simulation::set_final_states(Error& error) {
    // Where the run ended, levels and windows alike: the windows of later steps are not
    // of this run.
    const int step = stores_step.value_or(simulation_settings.iend);
    get_states(outputs.final_states, step, error);
    if (error) return;
    final_states_pending = false;
    final_states_step = step;
}

void Simulation::take_final_states(Error& error) {
    if (final_states_pending) set_final_states(error);
}

bool Simulation::check_has_run(Error& error) const {
    // Before any run the outputs hold the zeros of the set-up.
    if (steps_run) return true;
    set_error(error, "The simulation has not run: it has no results to write.");
    return false;
}

std::optional<Output_collection::Step_range> Simulation::written_steps(Error& error) const {
    // Rows outside the period are not the files'.
    if (!check_has_run(error)) return std::nullopt;
    const int istart = simulation_settings.istart;
    const int iend = simulation_settings.iend;
    const int first = std::max(steps_run->first, istart);
    const int last = std::min(steps_run->last, iend);
    if (first <= last) return Output_collection::Step_range{first, last};
    set_error(error, "The simulation has not run over its period (steps " + std::to_string(istart) + " to " +
                         std::to_string(iend) + "): the steps run since its set-up are " +
                         std::to_string(steps_run->first) + " to " + std::to_string(steps_run->last) +
                         ", so it has no results to write.");
    return std::nullopt;
}
