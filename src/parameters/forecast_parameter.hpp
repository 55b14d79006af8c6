// Half-life of the forecast error correction of one kind of forecast.
#pragma once

struct Forecast_parameter {
    float halflife = 0.0f;             // [time steps]; 0 = no correction
    bool halflife_estimation = false;  // fit the half-life by hindcast before the forecast
};
