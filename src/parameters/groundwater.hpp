// Groundwater block of a watershed: the cascade of stores and how it makes a water table.
#pragma once

#include <optional>
#include <vector>

#include "parameters/groundwater_reservoir.hpp"
#include "parameters/parameter.hpp"
#include "parameters/storage.hpp"

struct Groundwater {
    int observed_reservoir = 1;             // 1-based number of the store making the level
    bool direct_reservoir_pumping = false;  // pumping taken from the observed store
    float weight = 0.0f;                    // of the groundwater criterion in the objective
    std::optional<std::vector<float>> obslim;                  // [low, high] of observed levels
    Parameter base_level{.value = 0.0f, .has_bounds = false};  // [m]
    Storage storage;
    // Drainage of store k feeds store k+1.
    std::optional<std::vector<Groundwater_reservoir>> reservoirs;
};
