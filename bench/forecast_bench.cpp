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
#include "synthetic_basin.hpp"
#include "simulation/forecast_simulation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time on the steady clock, in seconds as a double.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `runs` timings of f [s]; false as soon as f reports an error.
template <class F>
bool best_of(int runs, double& best, F f) {
    // Starting from 1e30 lets the first timing replace it; with `runs` of 0 it stays 1e30 and the
    // function still returns true.
    best = 1e30;
    for (int i = 0; i < runs; ++i) {
        // Each run gets its own Error, so the check below sees only that run's failure.
        Error error;
        const auto start = Clock::now();
        f(error);
        // A failing run's time still enters `best` before the function returns false.
        best = std::min(best, seconds_since(start));
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 1990-01-01 to 2019-12-31
    constexpr int n_watersheds = 100;
    std::mt19937 random(1);

    Input_collection inputs = synthetic_basin::meteo_inputs(n_steps, n_watersheds, random);

    Tree tree = synthetic_basin::synthetic_tree(n_watersheds);
    // The river half-life estimation is switched on in every watershed before `init_forecast`
    // reads the tree; the half-life fit timed below works on these watersheds.
    for (Watershed& w : *tree.watersheds) w.forecast.river.halflife_estimation = true;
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
    // The three runs reuse one simulation whose states were set once above.
    if (!best_of(3, run, [&](Error& e) { plain.super_run(e); })) return 1;
    // Nanoseconds per watershed-step: a 1.0958 s run over 10958 steps of 100 watersheds gives
    // 1.0958e9 / 1095800 = 1000 ns.
    const double plain_per_step = run * 1e9 / (static_cast<double>(n_steps) * n_watersheds);

    // Zero-filled observations with the same daily dates from 1990-01-01, overwritten just below;
    // the lambda ignores `random`.
    inputs.riverobs =
        synthetic_basin::daily_series(n_steps, n_watersheds, random, [](int, std::mt19937&) { return 0.0f; });
    inputs.riverobs.nodata = -2.0f;
    // Multiplicative noise of mean 1 and standard deviation 0.2 on the simulated flow.
    std::normal_distribution<float> noise(1.0f, 0.2f);
    // Steps with t % 7 == 3 (3, 10, 17, ...) get the no-data value -2, so about one day in seven
    // is missing; every other day is the plain run's flow of that watershed times a noise draw.
    for (int j = 0; j < n_watersheds; ++j)
        for (int t = 0; t < n_steps; ++t)
            inputs.riverobs.column(j)[static_cast<std::size_t>(t)] =
                t % 7 == 3 ? -2.0f : plain.outputs.riverflow.cell(t, j) * noise(random);

    Forecast_settings fs;
    fs.forecast = true;
    fs.emission_date.init_from_date(Datetime{2019, 11, 1});
    fs.pumping_date.init_from_sec_date(My_date::unset);
    // A scope of 90 days in seconds; the member timing below counts `scope_steps + 1` steps per
    // member.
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
    // Both counts are read from the forecast after `init_forecast`, not from the settings given to
    // it.
    const int scope = forecast.forecast_settings.scope_steps;
    const int members = static_cast<int>(forecast.members->size());
    States_collection emission;
    start = Clock::now();
    // Runs the model from the start to the emission date once and fills `emission`; a failure here
    // returns without printing its message.
    forecast.get_emission_states(emission, error);
    const double to_emission = seconds_since(start);
    if (error) return 1;

    double ensemble = 0.0;
    // Each of the three ensembles starts from the same emission states.
    if (!best_of(3, ensemble, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;
    // For example, 50 members with a scope of 90 steps divide the time by 50 * 91 * 100 = 455000
    // member-watershed-steps.
    const double member_per_step = ensemble * 1e9 / (static_cast<double>(members) * (scope + 1) * n_watersheds);
    // The same members kept as they are: the quantile reduction is the difference.
    double runs_only = 0.0;
    // Quantiles are switched off for this timing and back on after it, so `ensemble - runs_only`
    // is the cost of the quantile reduction.
    forecast.forecast_settings.quantiles_output = false;
    if (!best_of(3, runs_only, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;
    forecast.forecast_settings.quantiles_output = true;
    double again = 0.0;  // the quantiles back in the results
    // This timing is not reported; the run leaves quantile results in `forecast_outputs` for the
    // final print.
    if (!best_of(1, again, [&](Error& e) { forecast.emit_ensemble_forecast(emission, e); })) return 1;

    double sweep = 0.0;
    // Two values per watershed, all candidates 1.0; `errors` receives the same number of results.
    std::vector<float> candidates(2 * n_watersheds, 1.0f);
    std::vector<float> errors(2 * n_watersheds);
    if (!best_of(1, sweep, [&](Error& e) { forecast.estimate_halflife_error(candidates, errors, e); })) return 1;
    double fit = 0.0;
    std::vector<float> fitted(2 * n_watersheds);
    if (!best_of(1, fit, [&](Error& e) { forecast.main_optim(fitted, e); })) return 1;
    // Emission step minus start step, plus one, counts the hindcast windows that the sweep label
    // reports.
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
    // Entry 2 of the forecast river-flow outputs is read at step `scope` for column 0, watershed
    // id 1 in the synthetic tree; the quantile list puts 50 third.
    std::printf("fitted river half-life of watershed 2: %.4f steps; median outlet flow at the horizon: %.3f m3/s\n",
                static_cast<double>(fitted[1]),
                static_cast<double>((*forecast.forecast_outputs.riverflow)[2].cell(scope, 0)));
    return 0;
}
