// Ranks and weights that turn sorted ensemble members into requested quantiles.
#pragma once

#include <optional>
#include <vector>

#include "utils/toml_error.hpp"

// Quantile k (0-based) of the members sorted in increasing order is
//   (1 - weight(k)) * member[lower(k) - 1] + weight(k) * member[upper(k) - 1],
// the ranks counting members from 1.
struct Forecast_quantiles {
    // nq rows by 2 columns, column-major: lower ranks at [0, nq), upper ranks at [nq, 2 nq).
    std::optional<std::vector<int>> ranks;
    std::optional<std::vector<float>> weights;  // weight of the upper member, one per quantile

    int size() const { return weights ? static_cast<int>(weights->size()) : 0; }
    int lower(int k) const { return (*ranks)[static_cast<std::size_t>(k)]; }
    int upper(int k) const { return (*ranks)[static_cast<std::size_t>(size() + k)]; }

    // Rebuilds ranks and weights for the percentages `quantiles` (each 0 to 100) over n
    // members. Absent quantiles leave both tables absent. On error nothing changes.
    void init_forecast_quantiles(const std::optional<std::vector<int>>& quantiles, int n,
                                 Error& error);
};
