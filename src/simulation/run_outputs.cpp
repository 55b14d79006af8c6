#include "simulation/run_outputs.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "io/toml_utils.hpp"
#include "simulation/finite_results.hpp"
#include "simulation/forecast_simulation.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation/simulation.hpp"
#include "utils/folder_lock.hpp"
#include "utils/io.hpp"

namespace {

// Whether the simulation's last set-up or run stopped part-way; its error then in `error`.
bool failed_run(const Simulation& simulation, Error& error) {
    if (!simulation.last_run_error) return false;
    error = simulation.last_run_error;
    return true;
}

}  // namespace

namespace mod_run_outputs {

void write_outputs(Simulation& simulation, std::string_view directory,
                   const Optimization_settings& optimization_settings, const Forecast_settings& forecast_settings,
                   const std::optional<Output_settings>& switches, Error& error) {
    error.reset();
    // Its series would be zeros past the point it stopped, read as results.
    if (failed_run(simulation, error)) return;
    // Its parameters would be written as a model that loads as another one.
    simulation.tree.check_groundwater_stores(error);
    if (error) return;
    // Nor does one that ran none of the steps written: their rows hold the zeros of the
    // set-up. A forecast writes the steps up to its emission and its members.
    Forecast_simulation* forecast = mod_forecast_simulation::as_forecast(simulation);
    std::optional<Output_collection::Step_range> written;
    if (forecast != nullptr)
        simulation.check_has_run(error);
    else
        written = simulation.results_to_write(error);
    if (error) return;
    const std::string name = mod_io::trim_path(directory);
    // An empty name would put every file at the root of the file system ("/riverflow.csv"):
    // refused as a result file of that name is.
    if (name.empty()) {
        set_error(error, mod_io::open_failure(name, ENOENT));
        return;
    }
    mod_io::create_directory(name, error);
    if (error) return;
    // Held over every file of the run, calibration files included.
    const mod_folder_lock::Folder_lock lock(name);
    if (forecast != nullptr) {
        forecast->write_forecast_simulation_outputs(name, optimization_settings, error);
        if (!error) mod_finite_results::check_forecast(*forecast, name, error);
        return;
    }
    simulation.write_simulation_outputs(name, *written, optimization_settings, forecast_settings, switches, error);
    if (const Opti_simulation* calibration = mod_opti_simulation::as_calibration(simulation)) {
        // Written whatever the series files reported; the first error is the one returned.
        Error opti_error;
        calibration->write_opti_simulation_outputs(name, *written, opti_error);
        if (!error) error = std::move(opti_error);
    }
    if (!error) mod_finite_results::check_simulation(simulation, name, *written, switches, error);
}

void write_model(const Simulation& simulation, std::string_view path,
                 const Optimization_settings& optimization_settings, const Forecast_settings& forecast_settings,
                 Error& error) {
    error.reset();
    // A run that stopped part-way may have left a half-calibrated tree.
    if (failed_run(simulation, error)) return;
    mod_toml_utils::to_toml(path, simulation.inputs.files, simulation.inputs.input_format,
                            simulation.output_settings, simulation.simulation_settings, optimization_settings,
                            forecast_settings, simulation.tree, error);
}

}  // namespace mod_run_outputs
