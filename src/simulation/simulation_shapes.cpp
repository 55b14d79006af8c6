// The checks of a simulation's shapes: the tree, inputs, outputs and histories against one
// another, and the steps and states callers give.
#include "simulation/simulation_shapes.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "io/result_series.hpp"
#include "parameters/tree_watersheds.hpp"
#include "simulation/simulation.hpp"

namespace {

std::string text(int value) { return std::to_string(value); }

}  // namespace

namespace mod_simulation_shapes {

// A range is valid when 1 ≤ first ≤ last ≤ n_steps; with 10 steps, 3..10 passes, while 5..4 and
// 0..2 are refused.
bool check_step_range(int first, int last, int n_steps, Error& error) {
    if (1 <= first && first <= last && last <= n_steps) return true;
    set_error(error, "Invalid step range " + text(first) + " to " + text(last) + " (steps 1 to " +
                         text(n_steps) + ", first not after last)");
    return false;
}

// A single step may be 0, unlike the first step of a range; with 10 steps, 0..10 pass and 11 is
// refused.
bool check_step(int step, int n_steps, Error& error) {
    if (0 <= step && step <= n_steps) return true;
    set_error(error, "Invalid step " + text(step) + " (steps 0 to " + text(n_steps) + ")");
    return false;
}

// More states than watersheds are accepted; absent states count as 0, so 3 held for a tree of 4 is
// refused.
bool enough_states(const States_collection& states, int n, Error& error) {
    const int held = states.states ? static_cast<int>(states.states->size()) : 0;
    if (held >= n) return true;
    set_error(error, "States of " + text(held) + " watersheds for a tree of " + text(n) + " watersheds");
    return false;
}

// An output series fits only with data present and exactly n_steps rows and n columns, and when
// holds agrees with those sizes.
bool holds_steps(const Output& output, int n_steps, int n) {
    return output.data.has_value() && output.ntime == n_steps && output.nvar == n && output.holds(n_steps, n);
}

}  // namespace mod_simulation_shapes

namespace {

// A per-reservoir list must hold exactly count series, each fitting the steps and watersheds.
bool holds_steps(const std::optional<std::vector<Output>>& series, int count, int n_steps, int n) {
    if (!series || static_cast<int>(series->size()) != count) return false;
    return std::all_of(series->begin(), series->end(),
                       [&](const Output& o) { return mod_simulation_shapes::holds_steps(o, n_steps, n); });
}

// An input series covers the steps and watersheds of the run.
bool covers(const Input& series, int n_steps, int n) {
    // Coverage asks for at least the run's steps and columns, not exactly them, and enough values
    // for the declared shape: 365 steps by 5 columns need 1825 values.
    if (!series.data) return false;
    return series.ntime >= n_steps && series.nvar >= n &&
           series.data->size() >= static_cast<std::size_t>(series.ntime) * static_cast<std::size_t>(series.nvar);
}

// A history must reach lag rows before step 1 and last through step n_steps: with lag 3 its first
// index must be −3 or lower. Columns must match n exactly.
bool history_fits(const Flow_history& history, int lag, int n_steps, int n) {
    return history.values.has_value() && history.first <= -lag && history.last() >= n_steps &&
           history.n_columns == n &&
           history.values->size() >= static_cast<std::size_t>(history.n_rows) * static_cast<std::size_t>(n);
}

// The local history is checked against the concentration lag, the outlet history against the
// propagation lag.
bool histories_fit(const Flow_nolag& flows, const Tree_sizes& sizes, int n_steps, int n) {
    return history_fits(flows.q_local, sizes.max_concentration_lag, n_steps, n) &&
           history_fits(flows.q_outlet, sizes.max_propagation_lag, n_steps, n);
}

// The river budget's histories, one set per groundwater store number of the tree.
bool budget_histories_fit(const Budgetflow_nolag& b, const Tree_sizes& sizes, int n_res, int n_steps, int n) {
    // The count of groundwater stores used by the budget must lie within 0..n_res.
    bool fit = b.n_gw >= 0 && b.n_gw <= n_res && histories_fit(b.q_runoff, sizes, n_steps, n) &&
               histories_fit(b.q_runoff_overflow, sizes, n_steps, n);
    // Each of the three per-store arrays must exist with at least n_gw entries, and each of its
    // first n_gw entries must fit; entries beyond n_gw are not checked.
    for (const auto* a : {&b.q_gw_baseflow, &b.q_gw_exchange, &b.q_gw_overflow}) {
        fit = fit && a->has_value() && static_cast<int>((*a)->size()) >= b.n_gw;
        if (fit)
            for (int k = 0; k < b.n_gw; ++k)
                fit = fit && histories_fit((**a)[static_cast<std::size_t>(k)], sizes, n_steps, n);
    }
    return fit;
}

// The refusals that the checks of a run and of the states share; the tests return true
// when it fits.
bool holds_watersheds(const Tree& tree, Error& error) {
    const int n = tree.nwatershed;
    // A negative count is refused even when it matches an empty list.
    if (tree.watersheds && static_cast<int>(tree.watersheds->size()) == n && n >= 0) return true;
    set_error(error, "Simulation tree does not hold its " + text(n) + " watersheds");
    return false;
}

[[gnu::cold]] void refuse_reservoirs(int id, Error& error) {
    set_error(error,
              "Watershed " + text(id) + " has more groundwater reservoirs than the simulation's outputs: set it up again");
}

// Tested for every watershed at every call of a run: the refusal is kept out of line.
inline bool reservoirs_fit(const Watershed& w, int n_res, Error& error) {
    // A watershed may have fewer reservoirs than the outputs hold, but never more.
    if (mod_tree::reservoir_count(w) <= n_res) [[likely]]
        return true;
    refuse_reservoirs(w.id, error);
    return false;
}

bool flows_fit(const Flow_nolag& flows, const Tree_sizes& sizes, int n_steps, int n, Error& error) {
    if (histories_fit(flows, sizes, n_steps, n)) return true;
    set_error(error, "Simulation flow histories do not match its tree: initialise its parameters again");
    return false;
}

void refuse_river_budget(Error& error) {
    set_error(error, "Simulation river budget series do not match its tree: set it up again");
}

// The margin is the number of history rows before step 1, so a delay fits when 0 ≤ lag_floor ≤
// lag_ceiling ≤ margin.
bool delay_fits(const Delay_flow& delay, int margin) {
    return delay.lag_floor >= 0 && delay.lag_floor <= delay.lag_ceiling && delay.lag_ceiling <= margin;
}

}  // namespace

using mod_simulation_shapes::holds_steps;
using mod_tree::influence_count;

void Simulation::check_shapes(Error& error) const { check_shapes(true, error); }

// With histories false, the flow histories, the delays against them and the budget histories are
// not checked; the outputs, tree and inputs still are.
void Simulation::check_shapes(bool histories, Error& error) const {
    const int n = tree.nwatershed;
    if (!holds_watersheds(tree, error)) return;
    const auto& ws = *tree.watersheds;
    // The computation order must list n positions, each an index within the tree.
    if (!tree.windices || static_cast<int>(tree.windices->size()) != n ||
        std::any_of(tree.windices->begin(), tree.windices->end(), [&](int p) { return p < 0 || p >= n; })) {
        set_error(error, "Simulation tree without a computation order of its watersheds");
        return;
    }
    // With no groundwater outputs n_res is −1, so the test below refuses the outputs.
    const int n_res = outputs.gw_h ? static_cast<int>(outputs.gw_h->size()) : -1;
    // Every series a run writes, of the river budget or not.
    const auto written_fit = [&](bool river_budget) {
        // Walks every known result series; those that nothing writes are skipped. A row points at
        // either one series or a per-reservoir list, reached through member pointers.
        for (const Result_series& row : mod_result_series::all) {
            if (row.river_budget != river_budget || row.written_by == Written_by::nothing) continue;
            if (row.single ? !holds_steps(outputs.*row.single, n_steps, n)
                           : !holds_steps(outputs.*row.per_reservoir, n_res, n_steps, n))
                return false;
        }
        return true;
    };
    // Only the series outside the river budget are checked here; the budget ones are checked at
    // the end.
    if (!(n_steps >= 0 && n_res >= 0 && written_fit(false))) {
        set_error(error, "Simulation outputs do not match its steps and watersheds: set it up again");
        return;
    }
    if (histories && !flows_fit(flows, tree.sizes, n_steps, n, error)) return;
    const int n_series = inputs.groundwaterinfluence ? static_cast<int>(inputs.groundwaterinfluence->size()) : 0;
    for (const Watershed& w : ws) {
        if (!reservoirs_fit(w, n_res, error)) return;
        // Each delay's bounds are set against the rows the shared histories keep before step 1.
        if (histories && (!delay_fits(w.river.concentration_time, -flows.q_local.first) ||
                          !delay_fits(w.river.propagation_time, -flows.q_outlet.first))) {
            set_error(error, "Watershed " + text(w.id) +
                                 " has delays beyond the simulation's flow histories: initialise its parameters again");
            return;
        }
        // Extra influence stores are allowed; fewer than the influence series are refused.
        if (influence_count(w) < n_series) {
            set_error(error, "Watershed " + text(w.id) + " has fewer influence stores than influence series");
            return;
        }
        if (w.upstream_indices &&
            std::any_of(w.upstream_indices->begin(), w.upstream_indices->end(), [&](int u) { return u < 0 || u >= n; })) {
            set_error(error, "Watershed " + text(w.id) + " has an upstream watershed outside the tree");
            return;
        }
    }

    // Sets the error and returns nothing, so "return input_error(...)" ends check_shapes after
    // naming the series.
    const auto input_error = [&](std::string_view name) {
        set_error(error, "Input series " + std::string(name) + " does not cover the simulation's steps and watersheds");
    };
    const struct {
        std::string_view name;
        const Input* series;
        bool required;
    } meteo[] = {{"rainfall", mod_input_collection::series(inputs.rainfall), true},
                 {"pet", mod_input_collection::series(inputs.pet), true},
                 {"snow", mod_input_collection::series(inputs.snow), false},
                 {"temperature", mod_input_collection::series(inputs.temperature), false}};
    // Rainfall and PET must be present and cover the run; snow and temperature are checked only
    // when present.
    for (const auto& m : meteo) {
        const bool present = m.series != nullptr && m.series->data.has_value();
        if ((present || m.required) && !(present && covers(*m.series, n_steps, n))) return input_error(m.name);
    }
    // Pumping and influence series are optional and checked only when they hold data.
    if (inputs.riverpumping.data && !covers(inputs.riverpumping, n_steps, n)) return input_error("riverpumping");
    if (inputs.groundwaterpumping.data && !covers(inputs.groundwaterpumping, n_steps, n))
        return input_error("groundwaterpumping");
    if (inputs.groundwaterinfluence)
        for (const Input& s : *inputs.groundwaterinfluence)
            if (s.data && !covers(s, n_steps, n)) return input_error("groundwaterinfluence");
    // The time step is checked after the inputs, so an input that does not cover the run is
    // reported first.
    if (deltat <= 0) {
        set_error(error, "Simulation time step not set: set it up again");
        return;
    }

    if (river_budget()) {
        // The river budget histories are required only when histories are checked; its written
        // series are checked either way.
        const bool held =
            !histories || (budget_flows && budget_histories_fit(*budget_flows, tree.sizes, n_res, n_steps, n));
        if (!(written_fit(true) && held)) refuse_river_budget(error);
    }
}

// Unlike check_shapes, the flow histories are always checked here, and the outputs and inputs are
// not.
void Simulation::check_state_shapes(Error& error) const {
    if (!holds_watersheds(tree, error)) return;
    const int n = tree.nwatershed;
    // The states have the set-up's number of stores, as the outputs.
    const int n_res = outputs.gw_h ? static_cast<int>(outputs.gw_h->size()) : 0;
    // With no groundwater outputs n_res is 0 here, so only watersheds without reservoirs pass.
    for (const Watershed& w : *tree.watersheds)
        if (!reservoirs_fit(w, n_res, error)) return;
    if (!flows_fit(flows, tree.sizes, n_steps, n, error)) return;
    if (river_budget() && !(budget_flows && budget_histories_fit(*budget_flows, tree.sizes, n_res, n_steps, n)))
        refuse_river_budget(error);
}
