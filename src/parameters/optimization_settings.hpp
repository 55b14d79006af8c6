// Settings of a calibration: window, criterion, grouping and iteration limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utils/dates.hpp"

struct Optimization_settings {
    My_date starting_date;  // first date of the calibration window
    My_date ending_date;    // last date of the calibration window
    std::optional<std::string> transformation;  // "no" when the model file gives none
    std::optional<std::string> method;          // "all" when the model file gives none
    int maxit = 0;  // largest number of objective evaluations; above 0 a command run calibrates
    std::optional<std::string> river_objective_function;  // "nse" when the model file gives none
    std::optional<std::vector<int>> selected_watersheds;  // watershed ids; absent: every one
    bool verbose = false;  // a progress line after every evaluation
};
