// Corrections of a watershed's rainfall, PET and area.
#pragma once

#include "parameters/parameter.hpp"

struct Correction {
    Parameter rainfall{.value = 0.0f, .lower = -10.0f, .upper = 10.0f};  // [%]
    Parameter pet{.value = 0.0f, .lower = -15.0f, .upper = 15.0f};       // [%]
    Parameter area{.value = 1.0f, .lower = 0.001f, .upper = 7.0f};       // multiplier
};
