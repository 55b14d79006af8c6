// Forecast error correction of a watershed: one for its water table, one for its river flow.
#pragma once

#include "parameters/forecast_parameter.hpp"

struct Forecast_correction {
    Forecast_parameter groundwater;
    Forecast_parameter river;
};
