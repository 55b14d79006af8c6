// Pumping lags of a watershed: one for the river pumping series, one for the groundwater one.
#pragma once

#include "parameters/pumping_reservoir.hpp"

struct Pumping {
    Pumping_reservoir river;
    Pumping_reservoir groundwater;
};
