// Which meteorological input columns, with which weights, make a watershed's series.
#pragma once

#include <optional>
#include <vector>

struct Meteo {
    std::optional<std::vector<int>> columns;    // 0-based columns of the meteorological files
    std::optional<std::vector<float>> weights;  // weight of each of those columns
};
