// A tunable model quantity: its value with the calibration bounds, switch and tie.
#pragma once

struct Parameter {
    float value = 0.0f;
    float lower = 0.0f;       // lower bound of the calibration search
    float upper = 0.0f;       // upper bound of the calibration search
    bool opti = false;        // the calibration adjusts this parameter
    int sameas = 0;           // id of the watershed whose same parameter this one copies; 0 = none
    bool has_bounds = true;   // lower, upper and sameas are in force (false: estimated by regression)
};

namespace mod_parameter {

// `place` takes the value, bounds, opti and sameas of `given` and keeps its own bounds
// flag: whether a parameter has bounds belongs to where it stands (those estimated by
// regression have none, as the model file reads and writes them), not to the value
// handed in.
void assign(Parameter& place, const Parameter& given);

// Value, bounds, opti and sameas compare equal; has_bounds is not compared.
bool equal(const Parameter& a, const Parameter& b);

// Pairwise products of value and bounds; the flags are those of `a`.
Parameter parameter_mul_parameter(const Parameter& a, const Parameter& b);

// Value and bounds scaled by `r`; a negative `r` leaves the bounds reversed.
Parameter parameter_mul_real(const Parameter& p, float r);

}  // namespace mod_parameter
