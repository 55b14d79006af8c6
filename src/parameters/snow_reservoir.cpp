/*
 * Derives the per-step ground melt and retention fraction from the parameters, then the degree-day
 * and correction factors.
 */
#include "parameters/snow_reservoir.hpp"

void Snow_reservoir::init_snow(int dt) {
    min_temperature = 1e20f;
    max_stock = 0.0f;
    melting_step = static_cast<float>(dt) * melting.value / 86400.0f / 10.0f;
    retention_fraction = 0.01f * retention_capacity.value;
    degree_day.init_degree_day(dt);
    correction.init_snow_correction();
}
