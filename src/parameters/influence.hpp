// Groundwater influence lags of a watershed: one per groundwater influence series.
#pragma once

#include <optional>
#include <vector>

#include "parameters/pumping_reservoir.hpp"

struct Influence {
    // Element k lags influence series k; absent until sized.
    std::optional<std::vector<Pumping_reservoir>> groundwater;

    // Sizes the lags to n series (none when n < 1): existing lags keep their parameters and
    // contents, new ones are defaults, lags beyond n are dropped.
    void init_influences(int n);
};
