#include "parameters/delay_flow.hpp"

#include <cmath>

namespace {
// Largest float below 2^31: every lag up to it converts to int without overflow.
constexpr float max_lag = 2147483520.0f;
}  // namespace

void Delay_flow::init_delay_flow() {
    float lag = param.value;
    if (!(lag > 0.0f)) lag = 0.0f;  // negative, or not a number
    if (lag > max_lag) lag = max_lag;
    param.value = lag;
    const float floor_lag = std::floor(lag);
    lag_floor = static_cast<int>(floor_lag);
    lag_ceiling = static_cast<int>(std::ceil(lag));
    lag_fraction = lag - floor_lag;
}
