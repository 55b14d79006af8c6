// Corrections applied inside the snow step: temperature shift, PET and rain-melt factors.
#pragma once

#include "parameters/parameter.hpp"

struct Snow_correction {
    Parameter temperature{.value = 0.0f, .lower = -20.0f, .upper = 20.0f};  // added [degree C]
    Parameter pet{.value = 0.0f, .lower = -20.0f, .upper = 20.0f};          // [%] of the PET
    Parameter rainfall{.value = 0.0f, .lower = 0.001f, .upper = 20.0f};     // [%] of the rain
    float rainfall_factor = 0.0f;  // 1 + rainfall / 100, set by init_snow_correction
    float pet_factor = 0.0f;       // 1 + pet / 100, set by init_snow_correction

    void init_snow_correction();
};
