// An ensemble forecast: the model run up to an emission date, then once per member year
// of meteorology over the forecast horizon (and once without rain when asked), reduced to
// quantiles when asked and corrected by the error observed at the emission.
#pragma once

#include <optional>
#include <vector>

#include "forecast/forecast_output_collection.hpp"
#include "parameters/forecast_settings.hpp"
#include "simulation/opti_simulation.hpp"

struct Forecast_simulation : Opti_simulation {
    Forecast_output_collection forecast_outputs;
    Forecast_settings forecast_settings;  // as given, completed against the input dates
    // Member years in run order; with norain the first year is repeated in front and that
    // first entry is the member without rain.
    std::optional<std::vector<int>> members;

    Simulation_kind kind() const override { return Simulation_kind::forecast; }
    void reset() override { *this = Forecast_simulation{}; }
    std::unique_ptr<Simulation> clone() const override {
        return std::make_unique<Forecast_simulation>(*this);
    }
};

namespace mod_forecast_simulation {

// The record as a forecast record, or null for another kind.
inline Forecast_simulation* as_forecast(Simulation& simulation) {
    return mod_simulation::is_forecast(simulation) ? static_cast<Forecast_simulation*>(&simulation)
                                                   : nullptr;
}
inline const Forecast_simulation* as_forecast(const Simulation& simulation) {
    return mod_simulation::is_forecast(simulation)
               ? static_cast<const Forecast_simulation*>(&simulation)
               : nullptr;
}

}  // namespace mod_forecast_simulation
