// A lag of a flow series in time steps, fractions allowed: linear interpolation between
// the two neighbouring whole-step lags.
#pragma once

#include <span>

#include "parameters/parameter.hpp"

struct Delay_flow {
    Parameter param;          // lag [time steps]
    int lag_floor = 0;        // derived by init_delay_flow
    int lag_ceiling = 0;
    float lag_fraction = 0.0f;

    // Clamps the lag at 0 (stored back; not a number counts as 0) and splits it.
    void init_delay_flow();

    // q holds the series from index `first` on (flow histories reach back before step 1);
    // t is the current index in that numbering. Needs t - lag_ceiling >= first.
    float delayed_flow(std::span<const float> q, int t, int first) const {
        const int i = t - first;
        if (param.value > 0.0f) {
            return (1.0f - lag_fraction) * q[static_cast<std::size_t>(i - lag_floor)] +
                   lag_fraction * q[static_cast<std::size_t>(i - lag_ceiling)];
        }
        return q[static_cast<std::size_t>(i)];
    }
};
