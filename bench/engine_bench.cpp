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
#include "simulation/simulation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Watershed i (id i + 1) flows into watershed (i + 1) / 2: a binary tree whose outlet is
// watershed 1, with every other junction a confluence and fractional delays.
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
    }
    return tree;
}

// Daily series of n_steps rows and n columns from 1990-01-01.
Input daily_series(int n_steps, int n, std::mt19937& random, float (*value)(int step, std::mt19937&)) {
    Input s;
    s.allocate_from_integer(n_steps, n);
    const std::int64_t first = mod_dates::seconds_since_epoch(Datetime{1990, 1, 1});
    for (int t = 0; t < n_steps; ++t) (*s.dates)[static_cast<std::size_t>(t)].init_from_sec_date(first + std::int64_t{86400} * t);
    for (int j = 0; j < n; ++j)
        for (int t = 0; t < n_steps; ++t) s.column(j)[static_cast<std::size_t>(t)] = value(t, random);
    return s;
}

float season(int step) { return std::sin(6.2831853f * static_cast<float>(step % 365) / 365.0f); }

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 30 years of days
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
    const double per_step = best * 1e9 / (static_cast<double>(n_steps) * n_watersheds);
    std::printf("engine: %d watersheds (snow, 3 groundwater reservoirs) x %d daily steps: set-up %.3f s, "
                "run %.3f s (best of %d): %.1f ns per watershed-step\n",
                n_watersheds, n_steps, setup, best, runs, per_step);
    std::printf("outlet flow at the last step: %.3f m3/s\n",
                static_cast<double>(sim.outputs.riverflow.cell(n_steps - 1, 0)));
    return 0;
}
