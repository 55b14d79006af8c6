// A half-life with the per-step recession divisor of the linear store it drives.
#pragma once

#include "parameters/parameter.hpp"

// A store holding C releases C / coef in one step.
struct Halflife {
    Parameter param;     // half-life [months of 30.4375 days, or time steps]
    float coef = 0.0f;   // recession divisor, valid after init_halflife

    // dt [s]; unit_time_step: the half-life is counted in time steps rather than months.
    // A half-life of 0 or less (or not a number) gives 1: the store empties in one step.
    void init_halflife(int dt, bool unit_time_step);
};
