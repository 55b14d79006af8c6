// Pumping lag: a rise store and a fall store in cascade that delay and smooth a pumping or
// influence series before it acts on the river or the groundwater level.
#pragma once

#include <cmath>

#include "parameters/halflife.hpp"
#include "parameters/parameter.hpp"

struct Pumping_reservoir {
    Halflife halflife_rise{.param = {.value = 0.0f, .lower = 0.05f, .upper = 10.0f}};
    Halflife halflife_fall{.param = {.value = 0.0f, .lower = 0.05f, .upper = 15.0f}};
    // Multiplier of the lagged series, applied by the caller; estimated by regression.
    Parameter coefficient{.value = 1.0f, .has_bounds = false};
    float level_rise = 0.0f;
    float level_fall = 0.0f;

    // Needs both divisors computed. Contents follow the series' sign; only values within
    // 1e-20 of 0 are flushed to 0.
    void pumping_budget(float value, float& flow_out) {
        const float r = level_rise + value;
        const float o1 = r / halflife_rise.coef;
        level_rise = flush(r - o1);
        const float g = o1 + level_fall;
        const float o2 = g / halflife_fall.coef;
        flow_out = o2;
        level_fall = flush(g - o2);
    }

    void set_states_to_zeros() {
        level_rise = 0.0f;
        level_fall = 0.0f;
    }

private:
    static float flush(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }
};
