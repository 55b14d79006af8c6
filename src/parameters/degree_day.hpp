// Degree-day melt law of the snow pack.
#pragma once

#include "parameters/parameter.hpp"

struct Degree_day {
    Parameter coefficient{.value = 0.0f, .lower = 0.001f, .upper = 7.0f};  // [mm/(degree C day)]
    Parameter temperature{.value = 0.0f, .lower = -2.0f, .upper = 2.0f};   // threshold [degree C]
    float coefficient_step = 0.0f;  // [mm/(degree C step)], set by init_degree_day

    void init_degree_day(int dt);  // dt [s]
};
