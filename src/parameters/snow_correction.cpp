/*
 * Turns the rain and PET percentages into multipliers: for example, 5 gives 1.05.
 */
#include "parameters/snow_correction.hpp"

void Snow_correction::init_snow_correction() {
    rainfall_factor = rainfall.value * 0.01f + 1.0f;
    pet_factor = pet.value * 0.01f + 1.0f;
}
