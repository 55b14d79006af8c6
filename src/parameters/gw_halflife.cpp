/*
 * Combines the drainage and baseflow half-lives as parallel outlets (2 and 3 give 1.2) into param,
 * then derives the divisor.
 */
#include "parameters/gw_halflife.hpp"

void Gw_halflife::init_gw_halflife(int dt, bool unit_time_step) {
    const float td = halflife_drainage.value;
    const float tb = halflife_baseflow.value;
    float combined;
    if (td > 0.0f)
        combined = tb > 0.0f ? td * tb / (td + tb) : td;
    else
        combined = tb;
    param.value = combined;
    init_halflife(dt, unit_time_step);
}
