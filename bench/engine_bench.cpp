// Cost of the simulation loop: a synthetic tree of 100 watersheds, each with snow and
// three groundwater reservoirs, run over 30 years of daily inputs held in memory (no
// files), reported in nanoseconds per watershed-step.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "io/input_collection.hpp"
#include "synthetic_basin.hpp"
#include "simulation/simulation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 30 years of days
    constexpr int n_watersheds = 100;
    std::mt19937 random(1);

    Input_collection inputs = synthetic_basin::meteo_inputs(n_steps, n_watersheds, random);

    const Tree tree = synthetic_basin::synthetic_tree(n_watersheds);
    Simulation_settings settings;
    settings.starting_date.init_from_sec_date(My_date::unset);
    settings.ending_date.init_from_sec_date(My_date::unset);
    Output_settings output_settings;
    States_collection states;
    states.allocate_states(n_watersheds, Tree_sizes{3, 4, 3, 0}, false);

    Error error;
    auto start = Clock::now();
    Simulation sim;
    sim.init_simulation(settings, inputs, states, tree, output_settings, error);
    if (!error) sim.set_states(sim.init_states, 0, std::nullopt, error);
    const double setup = seconds_since(start);
    if (error) {
        std::printf("%s\n", error->message.c_str());
        return 1;
    }

    // The best of a few runs: the loop itself, without the noise of a busy machine.
    double best = 1e30;
    constexpr int runs = 5;
    for (int i = 0; i < runs; ++i) {
        start = Clock::now();
        sim.super_run(error);
        best = std::min(best, seconds_since(start));
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return 1;
        }
    }
    // The same steps one call each, as a caller driving the run step by step does (data
    // assimilation): what a call costs beyond its step, without crossing from Python.
    double best_loop = 1e30;
    for (int i = 0; i < runs; ++i) {
        sim.set_states(sim.init_states, 0, std::nullopt, error);
        start = Clock::now();
        for (int t = 1; t <= n_steps && !error; ++t) sim.run_range(t, t, false, error);
        best_loop = std::min(best_loop, seconds_since(start));
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return 1;
        }
    }
    const double per_step = best * 1e9 / (static_cast<double>(n_steps) * n_watersheds);
    std::printf("engine: %d watersheds (snow, 3 groundwater reservoirs) x %d daily steps: set-up %.3f s, "
                "run %.3f s (best of %d): %.1f ns per watershed-step\n",
                n_watersheds, n_steps, setup, best, runs, per_step);
    std::printf("step by step: %.3f s (best of %d), %.2f whole runs, %.1f ns per watershed-step\n", best_loop,
                runs, best_loop / best, best_loop * 1e9 / (static_cast<double>(n_steps) * n_watersheds));
    std::printf("outlet flow at the last step: %.3f m3/s\n",
                static_cast<double>(sim.outputs.riverflow.cell(n_steps - 1, 0)));
    return 0;
}
