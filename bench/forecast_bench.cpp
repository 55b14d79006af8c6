// Cost of an ensemble forecast on the synthetic basin of engine_bench (100 watersheds with
// snow and three groundwater reservoirs, 30 years of daily inputs held in memory): the
// members per member-watershed-step beside the plain run's per watershed-step, and the
// half-life fit beside one hindcast sweep.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "io/input_collection.hpp"
#include "simulation/forecast_simulation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `runs` timings of f [s]; false as soon as f reports an error.
template <class F>
bool best_of(int runs, double& best, F f) {
    best = 1e30;
    for (int i = 0; i < runs; ++i) {
        Error error;
        const auto start = Clock::now();
        f(error);
        best = std::min(best, seconds_since(start));
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return false;
        }
    }
    return true;
}

// The tree of engine_bench: watershed i (id i + 1) flows into watershed (i + 1) / 2, every
// seventh is a confluence, fractional delays, snow and three groundwater reservoirs.
Tree synthetic_tree(int n) {
    Tree tree;
    tree.nwatershed = n;
    tree.watersheds.emplace(static_cast<std::size_t>(n));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        w.index = i;
        w.id = i + 1;
        w.downstream_id = (i + 1) / 2;
        w.is_confluence = i > 0 && i % 7 == 0;
        w.river.area.value = 10.0f + 90.0f * u(random);
        w.river.concentration_time.param.value = 3.0f * u(random);
        w.river.propagation_time.param.value = 2.0f * u(random);
        w.snow.degree_day.coefficient.value = 2.0f + u(random);
        w.snow.retention_capacity.value = 10.0f;
        w.snow.melting.value = 2.0f;
        w.thornthwaite.capacity.value = 20.0f + 60.0f * u(random);
        w.progressive.capacity.value = 100.0f + 200.0f * u(random);
        w.transfer.runsee.value = 50.0f + 100.0f * u(random);
        w.transfer.overflow.threshold.value = 20.0f;
        w.transfer.overflow.halflife.param.value = 2.0f;
        w.groundwater.reservoirs.emplace(3);
        float halflife = 1.0f;
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
            r.halflife.halflife_drainage.value = 2.0f * halflife;
            r.halflife.halflife_baseflow.value = halflife;
            r.exchanges.value = -2.0f;
            r.overflow.threshold.value = 100.0f;
            r.overflow.halflife.param.value = 1.0f;
            halflife *= 3.0f;
        }
        w.groundwater.storage.coefficient.value = 0.05f;
        w.forecast.river.halflife_estimation = true;
    }
    return tree;
}

Input daily_series(int n_steps, int n, std::mt19937& random, float (*value)(int step, std::mt19937&)) {
    Input s;
    s.allocate_from_integer(n_steps, n);
    const std::int64_t first = mod_dates::seconds_since_epoch(Datetime{1990, 1, 1});
    for (int t = 0; t < n_steps; ++t)
        (*s.dates)[static_cast<std::size_t>(t)].init_from_sec_date(first + std::int64_t{86400} * t);
    for (int j = 0; j < n; ++j)
        for (int t = 0; t < n_steps; ++t) s.column(j)[static_cast<std::size_t>(t)] = value(t, random);
    return s;
}

float season(int step) { return std::sin(6.2831853f * static_cast<float>(step % 365) / 365.0f); }

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 1990-01-01 to 2019-12-31
    constexpr int n_watersheds = 100;
    std::mt19937 random(1);

    Input_collection inputs;
    inputs.init_input_collection(Input_format{}, Files{}, n_watersheds);
    inputs.rainfall = Meteo_input{daily_series(n_steps, n_watersheds, random, [](int, std::mt19937& r) {
        std::lognormal_distribution<float> rain(0.0f, 1.5f);
        std::uniform_real_distribution<float> wet(0.0f, 1.0f);
        return wet(r) < 0.4f ? rain(r) : 0.0f;
    })};
    inputs.pet = Meteo_input{daily_series(n_steps, n_watersheds, random, [](int t, std::mt19937&) {
        return 1.5f - 1.2f * season(t + 91);
    })};
    inputs.temperature = Meteo_input{daily_series(n_steps, n_watersheds, random, [](int t, std::mt19937& r) {
        std::normal_distribution<float> noise(0.0f, 3.0f);
        return 6.0f - 12.0f * season(t + 91) + noise(r);
    })};

    const Tree tree = synthetic_tree(n_watersheds);
    Simulation_settings settings;
    settings.starting_date.init_from_sec_date(My_date::unset);
    settings.ending_date.init_from_sec_date(My_date::unset);
    settings.spinup.starting_date.init_from_sec_date(My_date::unset);
    settings.spinup.ending_date.init_from_sec_date(My_date::unset);
    Output_settings output_settings;
    States_collection states;
    states.allocate_states(n_watersheds, Tree_sizes{3, 4, 3, 0}, false);

    // The plain run, and observations made from it.
    Simulation plain;
    Error error;
    plain.init_simulation(settings, inputs, states, tree, output_settings, error);
    if (!error) plain.set_states(plain.init_states, 0, std::nullopt, error);
    if (error) {
        std::printf("%s\n", error->message.c_str());
        return 1;
    }
    double run = 0.0;
    if (!best_of(3, run, [&](Error& e) { plain.super_run(e); })) return 1;
    const double plain_per_step = run * 1e9 / (static_cast<double>(n_steps) * n_watersheds);

    inputs.riverobs = daily_series(n_steps, n_watersheds, random, [](int, std::mt19937&) { return 0.0f; });
    inputs.riverobs.nodata = -2.0f;
    std::normal_distribution<float> noise(1.0f, 0.2f);
    for (int j = 0; j < n_watersheds; ++j)
        for (int t = 0; t < n_steps; ++t)
            inputs.riverobs.column(j)[static_cast<std::size_t>(t)] =
                t % 7 == 3 ? -2.0f : plain.outputs.riverflow.cell(t, j) * noise(random);

    Forecast_settings fs;
    fs.forecast = true;
    fs.emission_date.init_from_date(Datetime{2019, 11, 1});
    fs.pumping_date.init_from_sec_date(My_date::unset);
    fs.scope.init_from_sec_timedelta(90 * 86400);
    fs.correction = "halflife";
    fs.quantiles_output = true;
    fs.quantiles = std::vector<int>{10, 20, 50, 80, 90};

    Forecast_simulation forecast;
    auto start = Clock::now();
    forecast.init_forecast(fs, settings, inputs, states, tree, output_settings, error);
    const double setup = seconds_since(start);
    if (error) {
        std::printf("%s\n", error->message.c_str());
        return 1;
    }
    const int scope = forecast.forecast_settings.scope_steps;
    const int members = static_cast<int>(forecast.members->size());
    States_collection emission;
    start = Clock::now();
    forecast.get_emission_states(emission, error);
    const double to_emission = seconds_since(start);
    if (error) return 1;

    double ensemble = 0.0;
    if (!best_of(3, ensemble, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;
    const double member_per_step = ensemble * 1e9 / (static_cast<double>(members) * (scope + 1) * n_watersheds);
    // The same members kept as they are: the quantile reduction is the difference.
    double runs_only = 0.0;
    forecast.forecast_settings.quantiles_output = false;
    if (!best_of(3, runs_only, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;
    forecast.forecast_settings.quantiles_output = true;
    double again = 0.0;  // the quantiles back in the results
    if (!best_of(1, again, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;

    double sweep = 0.0;
    std::vector<float> candidates(2 * n_watersheds, 1.0f);
    std::vector<float> errors(2 * n_watersheds);
    if (!best_of(1, sweep, [&](Error& e) { forecast.estimate_halflife_error(candidates, errors, e); })) return 1;
    double fit = 0.0;
    std::vector<float> fitted(2 * n_watersheds);
    if (!best_of(1, fit, [&](Error& e) { forecast.main_optim(fitted, e); })) return 1;
    const int windows = forecast.forecast_settings.iemission - forecast.simulation_settings.istart + 1;

    std::printf("forecast: %d watersheds x %d daily steps, emission 2019-11-01, scope %d steps, %d members, "
                "quantiles\n",
                n_watersheds, n_steps, scope, members);
    std::printf("plain run:  %.3f s (best of 3): %.1f ns per watershed-step\n", run, plain_per_step);
    std::printf("set-up %.3f s, run to the emission %.3f s\n", setup, to_emission);
    std::printf("members:    %.4f s (best of 3): %.1f ns per member-watershed-step (%.2f x the plain run), "
                "of which %.4f s the quantiles\n",
                ensemble, member_per_step, member_per_step / plain_per_step, ensemble - runs_only);
    std::printf("hindcast sweep (%d windows of %d steps): %.2f s\n", windows, scope + 1, sweep);
    std::printf("half-life fit (36 candidates): %.2f s (%.2f hindcast sweeps)\n", fit, fit / sweep);
    std::printf("fitted river half-life of watershed 2: %.4f steps; median outlet flow at the horizon: %.3f m3/s\n",
                static_cast<double>(fitted[1]),
                static_cast<double>((*forecast.forecast_outputs.riverflow)[2].cell(scope, 0)));
    return 0;
}
