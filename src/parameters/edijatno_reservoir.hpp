// Progressive soil store: fills and dries along a hyperbolic-tangent law of its capacity.
#pragma once

#include <algorithm>
#include <cmath>

#include "parameters/parameter.hpp"

struct Edijatno_reservoir {
    Parameter capacity{.value = 150.0f, .lower = 0.0f, .upper = 650.0f};  // A [mm]
    bool pet_decrease = false;  // above half capacity, dry at the full net PET
    float level = 0.0f;         // S [mm]
    float max_level = 0.0f;     // [mm], only ever raised

    // [mm/step]. Needs a capacity > 0.
    void production_edijatno(float rainfall, float pet, float& effective_rainfall, float& aet,
                             float& unsatisfied_pet) {
        effective_rainfall = 0.0f;
        aet = 0.0f;
        unsatisfied_pet = 0.0f;
        const float a = capacity.value;
        const float s = level;
        if (std::fabs(rainfall - pet) < 1e-6f) {
            aet = pet;
        } else if (pet > rainfall) {
            const float en = pet - rainfall;
            float dried;
            if (pet_decrease && s > a * 0.5f) {
                dried = s - en;
            } else {
                const float c = pet_decrease ? a * 0.5f : a;
                const float t = std::tanh(en / c);
                dried = (1.0f - t) * s / ((1.0f - s / c) * t + 1.0f);
            }
            // A level far above the capacity (from a states file) can make the formula
            // divide by zero or rise: drying never fills the store, nor empties it below 0.
            if (!(dried > 0.0f)) dried = 0.0f;
            dried = std::min(dried, std::max(s, 0.0f));
            level = dried;
            aet = rainfall + s - dried;
            unsatisfied_pet = pet - aet;
        } else {
            const float pn = rainfall - pet;
            aet = pet;
            const float t = std::tanh(pn / a);
            const float r = (a * t + s) / ((s / a) * t + 1.0f);
            const float filled = std::min(a, r);
            level = filled;
            // R exceeds A beyond rounding only when the level entered above the capacity;
            // that excess already leaves through -(filled - s), so adding R - A again would
            // create water.
            const float excess = s <= a ? std::max(r - a, 0.0f) : 0.0f;
            effective_rainfall = pn - (filled - s) + excess;
        }
        max_level = std::max(max_level, level);
    }
};
