// The synthetic basin of the benchmarks: 100 watersheds with snow and three groundwater
// reservoirs and 30 years of daily inputs, made in memory (no files) from fixed seeds.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "io/input_collection.hpp"
#include "parameters/tree.hpp"

namespace synthetic_basin {

// Watershed i (id i + 1) flows into watershed (i + 1) / 2: a binary tree whose outlet is
// watershed 1, with every other junction a confluence and fractional delays.
inline Tree synthetic_tree(int n) {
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
inline Input daily_series(int n_steps, int n, std::mt19937& random, float (*value)(int step, std::mt19937&)) {
    Input s;
    s.allocate_from_integer(n_steps, n);
    const std::int64_t first = mod_dates::seconds_since_epoch(Datetime{1990, 1, 1});
    for (int t = 0; t < n_steps; ++t) (*s.dates)[static_cast<std::size_t>(t)].init_from_sec_date(first + std::int64_t{86400} * t);
    for (int j = 0; j < n; ++j)
        for (int t = 0; t < n_steps; ++t) s.column(j)[static_cast<std::size_t>(t)] = value(t, random);
    return s;
}

inline float season(int step) { return std::sin(6.2831853f * static_cast<float>(step % 365) / 365.0f); }

// Rainfall, PET and temperature of n watersheds over n_steps days from 1990-01-01.
inline Input_collection meteo_inputs(int n_steps, int n, std::mt19937& random) {
    Input_collection inputs;
    inputs.init_input_collection(Input_format{}, Files{}, n);
    inputs.rainfall = Meteo_input{daily_series(n_steps, n, random, [](int, std::mt19937& r) {
        std::lognormal_distribution<float> rain(0.0f, 1.5f);
        std::uniform_real_distribution<float> wet(0.0f, 1.0f);
        return wet(r) < 0.4f ? rain(r) : 0.0f;
    })};
    inputs.pet = Meteo_input{daily_series(n_steps, n, random, [](int t, std::mt19937&) {
        return 1.5f - 1.2f * season(t + 91);
    })};
    inputs.temperature = Meteo_input{daily_series(n_steps, n, random, [](int t, std::mt19937& r) {
        std::normal_distribution<float> noise(0.0f, 3.0f);
        return 6.0f - 12.0f * season(t + 91) + noise(r);
    })};
    return inputs;
}

}  // namespace synthetic_basin
