// Half-life of a groundwater store with two parallel linear outlets: drainage and baseflow.
#pragma once

#include "parameters/halflife.hpp"

// The inherited param holds the combined half-life written by init_gw_halflife.
struct Gw_halflife : Halflife {
    Parameter halflife_drainage{.value = 0.0f, .lower = 0.05f, .upper = 50.0f};  // to the next store
    Parameter halflife_baseflow{.value = 0.0f, .lower = 0.05f, .upper = 15.0f};  // to the river

    // Combines the two half-lives into param, then computes the divisor (see Halflife).
    void init_gw_halflife(int dt, bool unit_time_step);
};
