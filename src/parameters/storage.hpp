// Storage coefficient turning the observed groundwater store's level into a water table.
#pragma once

#include "parameters/parameter.hpp"

struct Storage {
    bool regression = false;  // the calibration estimates the coefficient by regression
    Parameter coefficient{.value = 0.0f, .lower = 0.001f, .upper = 20.0f};
    bool opti_regression = false;  // set by the calibration while it regresses the coefficient
};
