/*
 * Scales the per-day melt coefficient to a dt-second step.
 */
#include "parameters/degree_day.hpp"

void Degree_day::init_degree_day(int dt) {
    coefficient_step = static_cast<float>(dt) * coefficient.value / 86400.0f;
}
