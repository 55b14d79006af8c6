// Thornthwaite bucket: the first soil store; spills what rises above its capacity.
#pragma once

#include <algorithm>

#include "parameters/parameter.hpp"

struct Thornthwaite_reservoir {
    Parameter capacity{.value = 0.0f, .lower = 0.0f, .upper = 500.0f};  // [mm]
    float level = 0.0f;      // [mm]
    float max_level = 0.0f;  // [mm], only ever raised

    // [mm/step]. With capacity 0 and an empty bucket, rainfall minus PET passes through.
    void production_thornthwaite(float rainfall, float pet, float& effective_rainfall,
                                 float& aet, float& unsatisfied_pet) {
        unsatisfied_pet = 0.0f;
        effective_rainfall = 0.0f;
        const float a = capacity.value;
        if (rainfall >= pet) {
            aet = pet;
            level = level + (rainfall - pet);
            if (level > a) {
                effective_rainfall = level - a;
                level = a;
            }
        } else {
            aet = std::min(rainfall + level, pet);
            level = std::max(level - (pet - rainfall), 0.0f);
            unsatisfied_pet = std::max(pet - aet, 0.0f);
        }
        max_level = std::max(max_level, level);
    }
};
