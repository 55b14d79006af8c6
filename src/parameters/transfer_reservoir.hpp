// Transfer store: splits its inflow into runoff and seepage; spills above a threshold.
#pragma once

#include <algorithm>
#include <cmath>

#include "parameters/halflife.hpp"
#include "parameters/overflow.hpp"
#include "parameters/parameter.hpp"

struct Transfer_reservoir {
    Parameter runsee{.value = 100.0f, .lower = 1.0f, .upper = 9999.0f};  // scale d [mm]
    Halflife halflife{.param = {.value = 0.5f, .lower = 0.05f, .upper = 10.0f, .opti = true}};
    Overflow overflow;
    float level = 0.0f;      // [mm]
    float max_level = 0.0f;  // [mm], only ever raised

    // [mm/step]. Needs runsee > 0 and both divisors computed. The overflow is taken before
    // the store drains.
    void transf(float inflow, float& runoff, float& seepage, float& spill) {
        spill = 0.0f;
        float w = level + inflow;
        const float threshold = overflow.threshold.value;
        if (threshold > 0.0f && w > threshold) {
            spill = (w - threshold) / overflow.halflife.coef;
            w = std::max(w - spill, 0.0f);
        }
        const float d = runsee.value;
        const float e = halflife.coef;
        const float f = (e - 1.0f) * w / (w / d + e);
        level = f;
        // A divisor of 1 empties the store in one step: the inflow is the seepage capacity.
        const float capacity = e > 1.0f ? d * std::log(w / (e * d) + 1.0f) : inflow;
        runoff = std::max(w - f - capacity, 0.0f);
        seepage = w - f - runoff;
        max_level = std::max(max_level, f);
    }
};
