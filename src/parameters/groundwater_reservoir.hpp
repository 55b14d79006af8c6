// One groundwater store of the cascade: baseflow to the river, drainage to the next store,
// an overflow above a threshold and an external exchange.
#pragma once

#include <algorithm>

#include "parameters/gw_halflife.hpp"
#include "parameters/overflow.hpp"
#include "parameters/parameter.hpp"

struct Groundwater_reservoir {
    Gw_halflife halflife;
    Parameter exchanges{.value = 0.0f, .lower = -20.0f, .upper = 20.0f};  // [% of baseflow]
    Overflow overflow;
    float level = 0.0f;      // [mm]
    float max_level = 0.0f;  // [mm], only ever raised

    // [mm/step]. The inflow may be negative (pumping); what the store cannot supply is the
    // unmet pumping. The store drains before it overflows.
    void drain(float inflow, float& outflow, float& spill, float& level_out,
               float& unmet_pumping) {
        spill = 0.0f;
        float l = level + inflow;
        unmet_pumping = l < 0.0f ? -l : 0.0f;
        l = std::max(l, 0.0f);
        outflow = std::min(l / halflife.coef, l);
        l = l - outflow;
        level = l;
        const float threshold = overflow.threshold.value;
        if (threshold > 0.0f && l > threshold) {
            spill = (l - threshold) / overflow.halflife.coef;
            l = std::max(l - spill, 0.0f);
            level = l;
        }
        level_out = l;
        max_level = std::max(max_level, l);
    }

    // Shares of the outflow in the ratio of the two half-lives; together they make the
    // outflow whenever one half-life is > 0.
    void get_baseflow(float outflow, float& baseflow) const {
        const float td = halflife.halflife_drainage.value;
        const float tb = halflife.halflife_baseflow.value;
        if (tb > 0.0f)
            baseflow = td > 0.0f ? (halflife.param.value / tb) * outflow : outflow;
        else
            baseflow = 0.0f;
    }

    void get_drainage(float outflow, float& drainage) const {
        const float td = halflife.halflife_drainage.value;
        const float tb = halflife.halflife_baseflow.value;
        if (td > 0.0f)
            drainage = tb > 0.0f ? outflow * (halflife.param.value / td) : outflow;
        else
            drainage = 0.0f;
    }

    // Exchange reckoned on the step's baseflow: a loss never exceeds it, a gain is unbounded.
    void ext_drain(float flow, float& exchange) const {
        const float x = exchanges.value;
        exchange = x == 0.0f ? 0.0f : std::max(x / 100.0f * flow, -flow);
    }
};
