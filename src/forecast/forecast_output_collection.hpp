// The result set of an ensemble forecast: the forecast dates and, for the river flow and
// the water table, one series per member (or per quantile), each forecast rows by
// watersheds, with the writer of the per-watershed member files.
#pragma once

#include <optional>
#include <vector>

#include "io/output.hpp"
#include "utils/dates.hpp"

struct Forecast_output_collection {
    std::optional<std::vector<Datetime>> dates;     // of each forecast row, the emission first
    std::optional<std::vector<Output>> riverflow;   // one per member or quantile
    std::optional<std::vector<Output>> watertable;  // the same for the water table
};
