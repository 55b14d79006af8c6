/*
 * Turns the half-life into the divisor coef, so that a store releases the share 1 - exp(-x / t) of
 * its content each step.
 */
#include "parameters/halflife.hpp"

#include <cmath>

void Halflife::init_halflife(int dt, bool unit_time_step) {
    float t;
    float x;
    if (unit_time_step) {
        t = param.value;
        x = 0.6931472f;
    } else {
        t = param.value * 30.4375f * 86400.0f;  // a month [s]
        x = static_cast<float>(dt) * 0.6931472f;
    }
    coef = t > 0.0f ? 1.0f / (1.0f - std::exp(-(x / t))) : 1.0f;
}
