// The runs of a simulation, over periods, watershed by watershed or step by step, and
// the scores of their results.
#include "simulation/simulation.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "parameters/tree_watersheds.hpp"
#include "simulation/simulation_shapes.hpp"
#include "simulation/watershed_steps.hpp"

namespace {

std::string text(int value) { return std::to_string(value); }

// Copies of an observed and a simulated series, both transformed, for one criterion pass.
struct Transformed {
    Abstract_input_output observed;
    Abstract_input_output simulated;
};

Transformed transformed(const Abstract_input_output& observed, const Abstract_input_output& simulated,
                        Series_transform kind) {
    Transformed t{observed, simulated};
    t.observed.transform(kind);
    t.simulated.transform(kind);
    return t;
}

// Record j (of the first n) takes the score of column j.
template <class Record, class Field>
void put_scores(std::span<Record> records, int n, const std::vector<float>& scores, Field field) {
    const int count = std::min(n, static_cast<int>(scores.size()));
    for (int j = 0; j < count; ++j) records[static_cast<std::size_t>(j)].*field = scores[static_cast<std::size_t>(j)];
}

mod_metrics::Matrix_view section(const Abstract_input_output& series, int first, int last) {
    return mod_metrics::steps_section(*series.data, series.ntime, first, last);
}

// super_run's zeroing: every output becomes 0 except the rows its runs are about to
// overwrite (the standard run of steps first to last and of the spin-up), so that a row
// no run writes reads 0 afterwards. When a run could stop at an error before writing
// them, all of them.
void zero_outputs_before_runs(Simulation& sim, int first, int last) {
    const Spinup_settings& spinup = sim.simulation_settings.spinup;
    const bool spinup_runs = spinup.cycles > 0;
    const int n = sim.tree.nwatershed;
    const bool states_held = sim.init_states.states && static_cast<int>(sim.init_states.states->size()) >= n;
    const bool spinup_valid = 1 <= spinup.istart && spinup.istart <= spinup.iend && spinup.iend <= sim.n_steps;
    if (!states_held || (spinup_runs && !spinup_valid)) {
        sim.outputs.init_to_zeros();
        return;
    }
    std::vector<const float*> columns;
    for (const int w : *sim.tree.windices) Watershed_steps(sim, w).overwritten_columns(columns);
    std::sort(columns.begin(), columns.end(), std::less<const float*>{});
    const Output_collection::Step_range kept[] = {{first, last}, {spinup.istart, spinup.iend}};
    sim.outputs.init_to_zeros(columns, std::span(kept, spinup_runs ? 2 : 1));
}

}  // namespace

using mod_simulation_shapes::check_step_range;
using mod_simulation_shapes::holds_steps;
using mod_tree::reservoir_count;

void mod_simulation::local_run_standard(Simulation& simulation, int first, int last, int w) {
    Watershed_steps(simulation, w).run(first, last);
}

void Simulation::super_run(Error& error) { super_run(std::nullopt, std::nullopt, error); }

void Simulation::super_run(std::optional<int> first, std::optional<int> last, Error& error) {
    const int f = first.value_or(simulation_settings.istart);
    const int l = last.value_or(simulation_settings.iend);
    if (!check_step_range(f, l, n_steps, error)) return;
    start_run(f, l, error);
    if (error) return;
    run_watersheds(f, l);  // start_run checked the shapes
}

void Simulation::start_run(int first, int last, Error& error) {
    // Its own run may be empty (last = first - 1): an emission on the first step.
    const bool empty = last == first - 1;
    if (!(empty ? mod_simulation_shapes::check_step(last, n_steps, error)
                : check_step_range(first, last, n_steps, error)))
        return;
    check_shapes(error);
    if (error) return;
    local_run = mod_simulation::local_run_standard;
    zero_outputs_before_runs(*this, first, last);
    States_collection spun_up;
    apply_spinup(init_states, spun_up, error);
    if (error) return;
    set_states(spun_up, first - 1, std::nullopt, error);
}

void Simulation::apply_spinup(const States_collection& initial, States_collection& spun_up, Error& error) {
    spun_up = initial;
    const Spinup_settings& spinup = simulation_settings.spinup;
    const int cycles = spinup.cycles;
    for (int c = 0; c < cycles; ++c) {
        set_states(spun_up, spinup.istart - 1, std::nullopt, error);
        if (error) return;
        run_strahler(spinup.istart, spinup.iend, error);
        if (error) return;
        get_states(spun_up, spinup.iend, error);
        if (error) return;
    }
}

void Simulation::run_strahler(int first, int last, Error& error) {
    if (!check_step_range(first, last, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    run_watersheds(first, last);
}

void Simulation::run_watersheds(int first, int last) {
    // An unset procedure runs the standard one rather than nothing.
    const Local_run run = local_run != nullptr ? local_run : mod_simulation::local_run_standard;
    for (const int w : *tree.windices) run(*this, first, last, w);
    stores_step = last;
    if (steps_run && first == steps_run->last + 1)
        steps_run->last = last;
    else
        steps_run = Output_collection::Step_range{first, last};
}

void Simulation::production_function(int t, int w) { Watershed_steps(*this, w).production(t); }

void Simulation::transfer_function(int t, int w) { Watershed_steps(*this, w).transfer(t); }

void Simulation::convert_to_model_obs(int t, int w) { Watershed_steps(*this, w).end_of_step(t); }

void Simulation::local_riverflow_sum(int t, int w, float& local_flow) {
    local_flow = Watershed_steps(*this, w).local_riverflow_sum(t);
}

void Simulation::compute_flow(int t, int w, Flow_nolag& histories, float& local, float& routed) {
    Watershed_steps(*this, w).compute_flow(t, histories, local, routed);
}

float Simulation::delayed_upstream(int t, int w, const Flow_history& outlet) const {
    return mod_watershed_steps::delayed_upstream((*tree.watersheds)[static_cast<std::size_t>(w)], t, outlet);
}

float Simulation::multiply_by_area(float depth, int w) const {
    return mod_watershed_steps::multiply_by_area((*tree.watersheds)[static_cast<std::size_t>(w)], depth,
                                                 static_cast<float>(deltat));
}

void Simulation::riverflow_sum(int t, int w, float routed) { Watershed_steps(*this, w).riverflow_sum(t, routed); }

void Simulation::watertable_simulation(int t, int w) { Watershed_steps(*this, w).watertable_simulation(t); }

void Simulation::compute_riverflow_budget(int t, int w) {
    Watershed_steps(*this, w).compute_riverflow_budget(t);
}

void Simulation::run_range(int first, int last, bool init, Error& error) {
    if (!check_step_range(first, last, n_steps, error)) return;
    // Its results would be those of no model file: the written model would load otherwise.
    tree.check_groundwater_stores(error);
    if (error) return;
    check_shapes(!init, error);
    if (error) return;
    if (init) {
        // The set-up's cap: a lag beyond it would size the histories past any memory.
        tree.check_lags(true, error);
        if (error) return;
        // Either done whole or, when memory runs out, not at all.
        init_parameters();
    }
    // The checks above and init_parameters leave the histories fitting the delays.
    local_run = mod_simulation::local_run_standard;
    run_watersheds(first, last);
    // The result files end on the states of this run, as after any run; taken once needed.
    final_states_pending = true;
}

void Simulation::refresh_watertable(int t, Error& error) {
    if (!check_step_range(t, t, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    // It moves the lagged pumping and influence stores.
    take_final_states(error);
    if (error) return;
    const auto row = static_cast<std::size_t>(t - 1);
    for (int i = 0; i < tree.nwatershed; ++i) {
        const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        const int k = w.groundwater.observed_reservoir - 1;
        // check_shapes made sure gw_h holds a series for every reservoir of w.
        if (k >= 0 && k < reservoir_count(w))
            (*outputs.gw_h)[static_cast<std::size_t>(k)].column(i)[row] =
                (*w.groundwater.reservoirs)[static_cast<std::size_t>(k)].level;
        watertable_simulation(t, i);
    }
}

void Simulation::compute_metrics(std::span<Metrics_riverflow> river, std::span<Metrics_groundwater> groundwater,
                                 int first, int last, Error& error) const {
    if (!check_step_range(first, last, n_steps, error)) return;
    const int n = tree.nwatershed;
    if (static_cast<int>(river.size()) < n || static_cast<int>(groundwater.size()) < n) {
        set_error(error, "Metrics of " + text(static_cast<int>(std::min(river.size(), groundwater.size()))) +
                             " watersheds for a tree of " + text(n) + " watersheds");
        return;
    }
    if (!holds_steps(outputs.riverflow, n_steps, n) || !holds_steps(outputs.watertable, n_steps, n)) {
        set_error(error, "Simulation outputs do not match its steps and watersheds");
        return;
    }

    using Field = float Metrics_riverflow::*;
    const auto put = [&](const std::vector<float>& scores, Field field) { put_scores(river, n, scores, field); };
    // The three efficiency criteria of one form of the series.
    const auto efficiencies = [&](const Abstract_input_output& observed, const Abstract_input_output& simulated,
                                  Field nse, Field kge, Field kge_2012) {
        const float missing = observed.nodata;
        const auto obs = section(observed, first, last);
        const auto sim = section(simulated, first, last);
        put(mod_metrics::nse(obs, sim, missing), nse);
        put(mod_metrics::kge(obs, sim, missing), kge);
        put(mod_metrics::kge_2012(obs, sim, missing), kge_2012);
    };
    if (!inputs.riverobs.data) {
        for (int j = 0; j < n; ++j) mod_metrics::set_missing(river[static_cast<std::size_t>(j)]);
    } else {
        using M = Metrics_riverflow;
        const Abstract_input_output& observed = inputs.riverobs;
        const Abstract_input_output& simulated = outputs.riverflow;
        efficiencies(observed, simulated, &M::nse, &M::kge, &M::kge_2012);
        put(mod_metrics::ratio(section(observed, first, last), section(simulated, first, last), observed.nodata),
            &M::ratio);
        const Transformed roots = transformed(observed, simulated, Series_transform::square_root);
        efficiencies(roots.observed, roots.simulated, &M::nse_sqrt, &M::kge_sqrt, &M::kge_2012_sqrt);
        const Transformed logs = transformed(observed, simulated, Series_transform::log);
        efficiencies(logs.observed, logs.simulated, &M::nse_log, &M::kge_log, &M::kge_2012_log);
    }

    if (!inputs.groundwaterobs.data) {
        for (int j = 0; j < n; ++j) mod_metrics::set_missing(groundwater[static_cast<std::size_t>(j)]);
    } else {
        const Abstract_input_output& observed = inputs.groundwaterobs;
        put_scores(groundwater, n,
                   mod_metrics::nse(section(observed, first, last), section(outputs.watertable, first, last),
                                    observed.nodata),
                   &Metrics_groundwater::nse);
    }
}
