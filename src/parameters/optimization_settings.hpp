// Settings of a calibration: window, criterion, grouping and iteration limit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/choices.hpp"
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

    // The texts `transformation` and `method` accept.
    static constexpr std::array<std::string_view, 5> transformations{"no", "square root", "fifth root",
                                                                     "inverse", "log"};
    static constexpr std::array<std::string_view, 3> methods{"all", "independent", "strahler"};

    // Refuses a transformation or a method that names none of them, as a calibration
    // set up from Python may hold.
    bool check_choices(Error& error) const {
        return mod_choices::check("transformation", transformation, transformations, error) &&
               mod_choices::check("method", method, methods, error);
    }
};
