#include "simulation/simulation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "io/result_series.hpp"
#include "simulation/watershed_steps.hpp"
#include "utils/fixed_format.hpp"
#include "utils/text.hpp"

namespace {

constexpr std::array<std::string_view, 9> scalar_states{
    "h_thornthwaite", "h_edijatno", "h_transfer",  "h_snow",    "r_snow",
    "h_pump_riv",     "h_pump_gw",  "gm_pump_riv", "gm_pump_gw"};

// The store field behind each of the nine scalar states, in the order of scalar_states.
template <typename W>
auto scalar_fields(W& w) {
    using Field = std::conditional_t<std::is_const_v<W>, const float*, float*>;
    return std::array<Field, 9>{
    &w.thornthwaite.level,          &w.progressive.level,
            &w.transfer.level,              &w.snow.stock,
            &w.snow.liquid_ratio,           &w.pumping.river.level_rise,
            &w.pumping.groundwater.level_rise, &w.pumping.river.level_fall,
            &w.pumping.groundwater.level_fall};
}

int reservoir_count(const Watershed& w) {
    return w.groundwater.reservoirs ? static_cast<int>(w.groundwater.reservoirs->size()) : 0;
}

int influence_count(const Watershed& w) {
    return w.influence.groundwater ? static_cast<int>(w.influence.groundwater->size()) : 0;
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

std::string text(int value) { return std::to_string(value); }

bool check_step_range(int first, int last, int n_steps, Error& error) {
    if (1 <= first && first <= last && last <= n_steps) return true;
    set_error(error, "Invalid step range " + text(first) + " to " + text(last) + " (steps 1 to " +
                         text(n_steps) + ", first not after last)");
    return false;
}

bool check_step(int step, int n_steps, Error& error) {
    if (0 <= step && step <= n_steps) return true;
    set_error(error, "Invalid step " + text(step) + " (steps 0 to " + text(n_steps) + ")");
    return false;
}

bool enough_states(const States_collection& states, int n, Error& error) {
    const int held = states.states ? static_cast<int>(states.states->size()) : 0;
    if (held >= n) return true;
    set_error(error, "States of " + text(held) + " watersheds for a tree of " + text(n) + " watersheds");
    return false;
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

bool holds_steps(const Output& output, int n_steps, int n) {
    return output.data.has_value() && output.ntime == n_steps && output.nvar == n && output.holds(n_steps, n);
}

bool holds_steps(const std::optional<std::vector<Output>>& series, int count, int n_steps, int n) {
    if (!series || static_cast<int>(series->size()) != count) return false;
    return std::all_of(series->begin(), series->end(),
                       [&](const Output& o) { return holds_steps(o, n_steps, n); });
}

// An input series covers the steps and watersheds of the run.
bool covers(const Input& series, int n_steps, int n) {
    if (!series.data) return false;
    return series.ntime >= n_steps && series.nvar >= n &&
           series.data->size() >= static_cast<std::size_t>(series.ntime) * static_cast<std::size_t>(series.nvar);
}

// Every series that holds values has them for its steps and columns, and one date per step.
// A series changed from Python (its values replaced, or its dates alone) may not: it is
// refused by name before anything reads it.
void check_series_agree(const Input_collection& inputs, Error& error) {
    const auto check = [&](const std::string& name, const Input* series) {
        if (error || series == nullptr || !series->data || mod_input::is_sized(*series)) return;
        set_error(error, "Values, steps and dates of the " + name + " series do not agree: " +
                             std::to_string(series->data->size()) + " values in " + text(series->nvar) +
                             " columns, " + text(series->ntime) + " steps, " +
                             std::to_string(series->dates ? series->dates->size() : 0) + " dates");
    };
    check("rainfall", mod_input_collection::series(inputs.rainfall));
    check("pet", mod_input_collection::series(inputs.pet));
    check("snow", mod_input_collection::series(inputs.snow));
    check("temperature", mod_input_collection::series(inputs.temperature));
    check("riverobs", &inputs.riverobs);
    check("riverpumping", &inputs.riverpumping);
    check("groundwaterobs", &inputs.groundwaterobs);
    check("groundwaterpumping", &inputs.groundwaterpumping);
    if (!inputs.groundwaterinfluence) return;
    for (std::size_t k = 0; k < inputs.groundwaterinfluence->size(); ++k)
        check("groundwaterinfluence " + std::to_string(k + 1), &(*inputs.groundwaterinfluence)[k]);
}

bool history_fits(const Flow_history& history, int lag, int n_steps, int n) {
    return history.values.has_value() && history.first <= -lag && history.last() >= n_steps &&
           history.n_columns == n &&
           history.values->size() >= static_cast<std::size_t>(history.n_rows) * static_cast<std::size_t>(n);
}

bool histories_fit(const Flow_nolag& flows, const Tree_sizes& sizes, int n_steps, int n) {
    return history_fits(flows.q_local, sizes.max_concentration_lag, n_steps, n) &&
           history_fits(flows.q_outlet, sizes.max_propagation_lag, n_steps, n);
}

bool delay_fits(const Delay_flow& delay, int margin) {
    return delay.lag_floor >= 0 && delay.lag_floor <= delay.lag_ceiling && delay.lag_ceiling <= margin;
}

std::string date_text(const My_date& date) {
    std::string out;
    mod_fixed_format::append_datetime(out, mod_output::datetime_fields(date.date));
    return out;
}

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

void mod_simulation::local_run_standard(Simulation& simulation, int first, int last, int w) {
    Watershed_steps(simulation, w).run(first, last);
}

void Simulation::init_simulation(const Simulation_settings& settings, const Input_collection& source_inputs,
                                 const States_collection& states, const Tree& source_tree,
                                 const Output_settings& switches, Error& error) {
    // What an earlier set-up left is released, so no second set of series is made over it.
    outputs = Output_collection{};
    flows = Flow_nolag{};
    budget_flows.reset();
    n_steps = 0;
    deltat = 0;

    simulation_settings = settings;
    inputs.copy(source_inputs);
    tree = source_tree;
    output_settings = switches;

    const int n = tree.nwatershed;
    const int held = tree.watersheds ? static_cast<int>(tree.watersheds->size()) : 0;
    if (n < 0 || held != n) {
        set_error(error, "Tree of " + text(n) + " watersheds holds " + text(held) + " watersheds");
        return;
    }
    if (n == 0) {
        set_error(error, "Tree without any watershed");
        return;
    }
    tree.set_strahler_order();
    tree.set_default_meteo();
    tree.set_nconfl();
    if (static_cast<int>(tree.windices->size()) != n) {
        set_error(error, "Watershed tree with a cycle: some watersheds lie downstream of themselves");
        return;
    }
    if (!mod_input_collection::present(inputs.rainfall)) {
        inputs.load_inputs(error);
        if (error) return;
    }
    check_series_agree(inputs, error);
    if (error) return;
    inputs.apply_meteo_weights(tree, error);
    if (error) return;
    inputs.set_deltat(error);
    if (error) return;
    inputs.adjust_observation_size(error);
    if (error) return;

    for (Watershed& w : *tree.watersheds) {
        if (inputs.groundwaterinfluence)
            w.influence.init_influences(static_cast<int>(inputs.groundwaterinfluence->size()));
        else
            w.influence.groundwater.reset();
    }

    limit_observations();

    // The outputs are sized from the tree's sizes: derive them from this tree, whatever
    // sizes the caller's tree carried.
    tree.init_river_delay_time();
    tree.check_lags(error);
    if (error) return;
    tree.set_max_array_sizes();

    const Input& rainfall = *mod_input_collection::series(inputs.rainfall);
    const int rows = rainfall.ntime;
    const std::span<const My_date> dates =
        rainfall.dates ? std::span<const My_date>(*rainfall.dates) : std::span<const My_date>{};
    outputs.init_output_collection(rows, dates, tree, output_settings);

    std::vector<std::int64_t> counts(dates.size());
    std::transform(dates.begin(), dates.end(), counts.begin(), [](const My_date& d) { return d.sec_date; });
    simulation_settings.config_simulation_settings(counts, error);
    if (error) return;

    n_steps = rows;
    deltat = inputs.deltat;

    check_meteo_values(simulation_settings.istart, simulation_settings.iend, error);
    if (error) return;
    const Spinup_settings& spinup = simulation_settings.spinup;
    if (spinup.cycles > 0) {
        check_meteo_values(spinup.istart, spinup.iend, error);
        if (error) return;
    }

    init_parameters();

    // Built aside: the given states may be this simulation's own.
    if (!enough_states(states, n, error)) return;
    States_collection initial;
    initial.allocate_states(n, tree.sizes, output_settings.budget_riverflow);
    initial.set_from_another_states(states);
    init_states = std::move(initial);
}

void Simulation::init_parameters(int areas) {
    tree.init_tree_parameters(deltat, areas != 0);
    tree.set_max_array_sizes();
    const Tree_sizes& sizes = tree.sizes;
    flows.init_flow_nolag(sizes.max_concentration_lag, sizes.max_propagation_lag, n_steps, tree.nwatershed);
    if (output_settings.budget_riverflow) {
        if (!budget_flows) budget_flows.emplace();
        budget_flows->init_budgetflow_nolag(sizes.max_reservoirs, sizes.max_concentration_lag,
                                            sizes.max_propagation_lag, n_steps, tree.nwatershed);
    }
}

void Simulation::limit_observations() {
    if (!tree.watersheds) return;
    const auto limit = [&](Input& series, auto limits_of) {
        if (!series.data) return;
        const int columns = std::min({tree.nwatershed, series.nvar, static_cast<int>(tree.watersheds->size())});
        for (int w = 0; w < columns; ++w) {
            const std::optional<std::vector<float>>& limits = limits_of((*tree.watersheds)[static_cast<std::size_t>(w)]);
            // Limits are a [low, high] pair; anything else is no limit.
            if (!limits || limits->size() != 2) continue;
            const float low = (*limits)[0];
            const float high = (*limits)[1];
            if (!(high - low >= 1e-6f)) continue;
            const std::span<float> values = series.column(w);
            for (float& v : values) {
                if (v == series.nodata) continue;
                if (v < low || v > high) v = series.nodata;
            }
        }
    };
    limit(inputs.riverobs, [](const Watershed& w) -> const auto& { return w.river.obslim; });
    limit(inputs.groundwaterobs, [](const Watershed& w) -> const auto& { return w.groundwater.obslim; });
}

void Simulation::super_run(Error& error) { super_run(std::nullopt, std::nullopt, error); }

void Simulation::super_run(std::optional<int> first, std::optional<int> last, Error& error) {
    const int f = first.value_or(simulation_settings.istart);
    const int l = last.value_or(simulation_settings.iend);
    if (!check_step_range(f, l, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    local_run = mod_simulation::local_run_standard;
    zero_outputs_before_runs(*this, f, l);
    States_collection spun_up;
    apply_spinup(init_states, spun_up, error);
    if (error) return;
    set_states(spun_up, f - 1, std::nullopt, error);
    if (error) return;
    run_strahler(f, l, error);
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
    // An unset procedure runs the standard one rather than nothing.
    const Local_run run = local_run != nullptr ? local_run : mod_simulation::local_run_standard;
    for (const int w : *tree.windices) run(*this, first, last, w);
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

void Simulation::set_states(const States_collection& states, int step, std::optional<bool> keep_flows,
                            Error& error) {
    if (!check_step(step, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    const int n = tree.nwatershed;
    if (!enough_states(states, n, error)) return;
    const bool windows = !keep_flows.value_or(false);
    for (int i = 0; i < n; ++i) set_watershed_states((*states.states)[static_cast<std::size_t>(i)], step, i, windows);
}

void Simulation::set_watershed_states(const States_composite& c, int step, int i, bool windows) {
    Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
    const bool budget = output_settings.budget_riverflow;
    const Tree_sizes& sizes = tree.sizes;
    std::vector<float> values;
    const auto fields = scalar_fields(w);
    for (std::size_t k = 0; k < scalar_states.size(); ++k) c.get_scalar_real(scalar_states[k], *fields[k]);

    const int r = reservoir_count(w);
    if (r > 0)
        levels_from(c, "h_groundwater", stores_of(w.groundwater.reservoirs), &Groundwater_reservoir::level, values);
    if (windows) write_flows(c, "q", 0, i, step, sizes, flows);
    if (sizes.n_influences > 0 && influence_count(w) > 0) {
        const auto stores = stores_of(w.influence.groundwater);
        levels_from(c, "h_infl_gw", stores, &Pumping_reservoir::level_rise, values);
        levels_from(c, "gm_infl_gw", stores, &Pumping_reservoir::level_fall, values);
    }
    // Budget windows a collection does not carry start at 0.
    if (budget && windows) {
        Budgetflow_nolag& b = *budget_flows;
        write_flows(c, "q_runoff", 0, i, step, sizes, b.q_runoff);
        write_flows(c, "q_runoff_overflow", 0, i, step, sizes, b.q_runoff_overflow);
        for (int j = 0; j < std::min(r, b.n_gw); ++j)
            for (const auto& g : reservoir_budgets)
                write_flows(c, g.name, j, i, step, sizes, (*(b.*g.histories))[static_cast<std::size_t>(j)]);
    }
}

void Simulation::get_states(States_collection& states, int step, Error& error) const {
    if (!check_step(step, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    const int n = tree.nwatershed;
    states = States_collection{};
    states.allocate_states(n, tree.sizes, output_settings.budget_riverflow);
    for (int i = 0; i < n; ++i) get_watershed_states((*states.states)[static_cast<std::size_t>(i)], step, i);
}

void Simulation::get_watershed_states(States_composite& c, int step, int i) const {
    const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
    const bool budget = output_settings.budget_riverflow;
    const Tree_sizes& sizes = tree.sizes;
    std::vector<float> values;
    State_flows window_pair;
    const auto fields = scalar_fields(w);
    for (std::size_t k = 0; k < scalar_states.size(); ++k) c.set_scalar_real(scalar_states[k], *fields[k]);

    const int r = reservoir_count(w);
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
        for (int j = 0; j < std::min(r, b.n_gw); ++j)
            for (const auto& g : reservoir_budgets) keep(g.name, (*(b.*g.histories))[static_cast<std::size_t>(j)], j);
    }
}

void Simulation::run_range(int first, int last, bool init, Error& error) {
    if (!check_step_range(first, last, n_steps, error)) return;
    check_shapes(!init, error);
    if (error) return;
    local_run = mod_simulation::local_run_standard;
    if (init) init_parameters();
    run_strahler(first, last, error);
}

void Simulation::set_states_reshaped(const States_collection& states, int step, bool keep_flows, Error& error) {
    if (!check_step(step, n_steps, error)) return;
    check_shapes(error);
    if (error) return;
    if (!enough_states(states, tree.nwatershed, error)) return;
    States_collection shaped;
    shaped.allocate_states(tree.nwatershed, tree.sizes, output_settings.budget_riverflow);
    shaped.set_from_another_states(states);
    set_states(shaped, step, keep_flows, error);
}

void Simulation::refresh_watertable(int t, Error& error) {
    if (!check_step_range(t, t, n_steps, error)) return;
    check_shapes(error);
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

void Simulation::set_final_states(Error& error) { get_states(outputs.final_states, n_steps, error); }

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
        for (int j = 0; j < n; ++j) {
            Metrics_riverflow& m = river[static_cast<std::size_t>(j)];
            m.nse = m.nse_sqrt = m.nse_log = m.kge = m.kge_sqrt = m.kge_log = m.kge_2012 = m.kge_2012_sqrt =
                m.kge_2012_log = m.ratio = mod_metrics::missing_score;
        }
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
        for (int j = 0; j < n; ++j) groundwater[static_cast<std::size_t>(j)].nse = mod_metrics::missing_score;
    } else {
        const Abstract_input_output& observed = inputs.groundwaterobs;
        put_scores(groundwater, n,
                   mod_metrics::nse(section(observed, first, last), section(outputs.watertable, first, last),
                                    observed.nodata),
                   &Metrics_groundwater::nse);
    }
}

void Simulation::check_shapes(Error& error) const { check_shapes(true, error); }

void Simulation::check_shapes(bool histories, Error& error) const {
    const int n = tree.nwatershed;
    if (!tree.watersheds || static_cast<int>(tree.watersheds->size()) != n || n < 0) {
        set_error(error, "Simulation tree does not hold its " + text(n) + " watersheds");
        return;
    }
    const auto& ws = *tree.watersheds;
    if (!tree.windices || static_cast<int>(tree.windices->size()) != n ||
        std::any_of(tree.windices->begin(), tree.windices->end(), [&](int p) { return p < 0 || p >= n; })) {
        set_error(error, "Simulation tree without a computation order of its watersheds");
        return;
    }
    const int n_res = outputs.gw_h ? static_cast<int>(outputs.gw_h->size()) : -1;
    // Every series a run writes, of the river budget or not.
    const auto written_fit = [&](bool river_budget) {
        for (const Result_series& row : mod_result_series::all) {
            if (row.river_budget != river_budget || row.written_by == Written_by::nothing) continue;
            if (row.single ? !holds_steps(outputs.*row.single, n_steps, n)
                           : !holds_steps(outputs.*row.per_reservoir, n_res, n_steps, n))
                return false;
        }
        return true;
    };
    if (!(n_steps >= 0 && n_res >= 0 && written_fit(false))) {
        set_error(error, "Simulation outputs do not match its steps and watersheds: set it up again");
        return;
    }
    if (histories && !histories_fit(flows, tree.sizes, n_steps, n)) {
        set_error(error, "Simulation flow histories do not match its tree: initialise its parameters again");
        return;
    }
    const int n_series = inputs.groundwaterinfluence ? static_cast<int>(inputs.groundwaterinfluence->size()) : 0;
    for (const Watershed& w : ws) {
        if (reservoir_count(w) > n_res) {
            set_error(error, "Watershed " + text(w.id) +
                                 " has more groundwater reservoirs than the simulation's outputs: set it up again");
            return;
        }
        if (histories && (!delay_fits(w.river.concentration_time, -flows.q_local.first) ||
                          !delay_fits(w.river.propagation_time, -flows.q_outlet.first))) {
            set_error(error, "Watershed " + text(w.id) +
                                 " has delays beyond the simulation's flow histories: initialise its parameters again");
            return;
        }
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
    for (const auto& m : meteo) {
        const bool present = m.series != nullptr && m.series->data.has_value();
        if ((present || m.required) && !(present && covers(*m.series, n_steps, n))) return input_error(m.name);
    }
    if (inputs.riverpumping.data && !covers(inputs.riverpumping, n_steps, n)) return input_error("riverpumping");
    if (inputs.groundwaterpumping.data && !covers(inputs.groundwaterpumping, n_steps, n))
        return input_error("groundwaterpumping");
    if (inputs.groundwaterinfluence)
        for (const Input& s : *inputs.groundwaterinfluence)
            if (s.data && !covers(s, n_steps, n)) return input_error("groundwaterinfluence");
    if (deltat <= 0) {
        set_error(error, "Simulation time step not set: set it up again");
        return;
    }

    if (output_settings.budget_riverflow) {
        bool fit = outputs.budget_riverflow && written_fit(true);
        if (histories) fit = fit && budget_flows.has_value();
        if (fit && histories) {
            const Budgetflow_nolag& b = *budget_flows;
            fit = b.n_gw >= 0 && b.n_gw <= n_res && histories_fit(b.q_runoff, tree.sizes, n_steps, n) &&
                  histories_fit(b.q_runoff_overflow, tree.sizes, n_steps, n);
            for (const auto* a : {&b.q_gw_baseflow, &b.q_gw_exchange, &b.q_gw_overflow}) {
                fit = fit && a->has_value() && static_cast<int>((*a)->size()) >= b.n_gw;
                if (fit)
                    for (int k = 0; k < b.n_gw; ++k)
                        fit = fit && histories_fit((**a)[static_cast<std::size_t>(k)], tree.sizes, n_steps, n);
            }
        }
        if (!fit) {
            set_error(error, "Simulation river budget series do not match its tree: set it up again");
            return;
        }
    }
}

void Simulation::check_meteo_values(int first, int last, Error& error) const {
    const Input* rainfall = mod_input_collection::series(inputs.rainfall);
    if (rainfall == nullptr || !rainfall->dates) return;
    const int n = tree.nwatershed;
    // Rainfall and snow are depths that fall: a negative one (a -999 or -9999 missing
    // marker, most often) would drain the stores. PET may be negative (condensation).
    const struct {
        std::string_view name;
        const Input* series;
        bool depth;
    } meteo[] = {{"rainfall", rainfall, true},
                 {"pet", mod_input_collection::series(inputs.pet), false},
                 {"snow", mod_input_collection::series(inputs.snow), true},
                 {"temperature", mod_input_collection::series(inputs.temperature), false}};
    first = std::max(first, 1);
    for (const auto& m : meteo) {
        if (m.series == nullptr || !m.series->data) continue;
        const int rows = std::min({last, m.series->ntime, static_cast<int>(rainfall->dates->size())});
        for (int w = 0; w < std::min(n, m.series->nvar); ++w) {
            const std::span<const float> values = m.series->column(w);
            for (int t = first; t <= rows; ++t) {
                const float v = values[static_cast<std::size_t>(t - 1)];
                // A missing value stays far above any real depth or temperature after the
                // weighting, which scales it by a weight fraction.
                const bool finite = std::isfinite(v);
                const bool missing = !finite || std::fabs(v) >= 1e10f;
                if (!missing && !(m.depth && v < 0.0f)) continue;
                const std::string what = missing ? (finite ? "Missing value" : "Non-finite value")
                                                 : "Negative value " + mod_text::float_text(v);
                set_error(error, what + " in the " + std::string(m.name) + " series for watershed " +
                                     text((*tree.watersheds)[static_cast<std::size_t>(w)].id) + " on " +
                                     date_text((*rainfall->dates)[static_cast<std::size_t>(t - 1)]));
                return;
            }
        }
    }
}
