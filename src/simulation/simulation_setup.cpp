// The set-up of a simulation from the caller's records, and the checks of its inputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "simulation/simulation.hpp"
#include "simulation/simulation_shapes.hpp"
#include "utils/text.hpp"

namespace {

std::string text(int value) { return std::to_string(value); }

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

}  // namespace

using mod_simulation_shapes::enough_states;

void Simulation::init_simulation(const Simulation_settings& settings, const Input_collection& source_inputs,
                                 const States_collection& states, const Tree& source_tree,
                                 const Output_settings& switches, Error& error) {
    // What an earlier set-up left is released, so no second set of series is made over it.
    outputs = Output_collection{};
    flows = Flow_nolag{};
    budget_flows.reset();
    n_steps = 0;
    deltat = 0;
    stores_step = 0;
    steps_run.reset();
    final_states_pending = false;
    final_states_step = 0;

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
    initial.allocate_states(n, tree.sizes, river_budget());
    initial.set_from_another_states(states);
    init_states = std::move(initial);
}

void Simulation::init_parameters(int areas) {
    // The histories for the lags about to be derived are made first, aside (when their
    // bounds change): when memory runs out, the parameters, the sizes and the flows on
    // their way are all as they were.
    const Tree_sizes sizes = tree.max_array_sizes(true);
    const int local = sizes.max_concentration_lag;
    const int outlet = sizes.max_propagation_lag;
    const int n = tree.nwatershed;
    std::optional<Flow_nolag> sized;
    if (!flows.sized_for(local, outlet, n_steps, n)) sized = flows.resized(local, outlet, n_steps, n);
    std::optional<Budgetflow_nolag> budget_sized;
    if (river_budget() && !(budget_flows && budget_flows->sized_for(sizes.max_reservoirs, local, outlet, n_steps, n))) {
        const Budgetflow_nolag none;
        const Budgetflow_nolag& held = budget_flows ? *budget_flows : none;
        budget_sized = held.resized(sizes.max_reservoirs, local, outlet, n_steps, n);
    }
    // Nothing below allocates.
    tree.init_tree_parameters(deltat, areas != 0);
    tree.sizes = sizes;
    if (sized) flows = std::move(*sized);
    if (budget_sized) budget_flows = std::move(*budget_sized);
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
                const Datetime& date = (*rainfall->dates)[static_cast<std::size_t>(t - 1)].date;
                set_error(error, what + " in the " + std::string(m.name) + " series for watershed " +
                                     text((*tree.watersheds)[static_cast<std::size_t>(w)].id) + " on " +
                                     mod_output::datetime_text(date));
                return;
            }
        }
    }
}
