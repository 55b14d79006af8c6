// River block of a watershed: area, exchange, delays and the calibration weight.
#pragma once

#include <optional>
#include <vector>

#include "parameters/delay_flow.hpp"
#include "parameters/parameter.hpp"

struct River {
    std::optional<std::vector<float>> obslim;  // [low, high] of observed flow [m3/s]
    Parameter area{.value = 1.0f, .has_bounds = false};               // [km2]
    Parameter exchange_riverflow{.value = 0.0f, .has_bounds = false};  // added at the outlet [m3/s]
    Delay_flow concentration_time{.param = {.value = 0.0f, .lower = 0.0f, .upper = 10.0f}};
    Delay_flow propagation_time{.param = {.value = 0.0f, .lower = 0.0f, .upper = 45.0f}};
    float weight = 1.0f;          // of the river criterion in the calibration objective
    float total_area = 0.0f;      // corrected area of this and every upstream watershed [km2]
    float corrected_area = 0.0f;  // area times its correction [km2]
};
