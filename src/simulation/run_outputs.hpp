// The result files of a finished run of any kind, written into one folder: what the
// command writes into "outputs-<name>" and the Python module's write_outputs.
#pragma once

#include <optional>
#include <string_view>

#include "parameters/forecast_settings.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "utils/toml_error.hpp"

struct Simulation;

namespace mod_run_outputs {

// Writes the result files of `simulation` into `directory` (trailing blanks ignored).
// The directory is made when missing (its last component only, see
// mod_io::create_directory; an empty name is refused) and locked over every write.
// - A plain run or a calibration: Simulation::write_simulation_outputs under the given
//   switches (absent: the simulation's own), echoing the given calibration and forecast
//   settings; a calibration then its metrics files whatever those reported.
// - A forecast: its own files under its own switches, echoing the given calibration
//   settings with its own forecast settings.
// The settings are only read and may be the simulation's own. Once all are written, the
// first value that is not finite among them is the error (mod_finite_results).
// A plain run or a calibration writes the steps of its period that its runs since the
// set-up computed, up to the last step run (Simulation::written_steps), with the final
// states where that run ended (taken now if the run left them pending); a calibration
// scores its window's steps among them.
// Nothing is made or written, and the error says why, for a simulation whose last run
// stopped part-way (Simulation::last_run_error: that run's error), one with a tree that
// no model file can hold (Tree::check_groundwater_stores), one that ran none of its
// period's steps (a forecast: no step at all).
void write_outputs(Simulation& simulation, std::string_view directory,
                   const Optimization_settings& optimization_settings, const Forecast_settings& forecast_settings,
                   const std::optional<Output_settings>& switches, Error& error);

// The model of `simulation` written as a model file at `path`: its settings, inputs and
// tree (as its runs left it, calibrated parameters included), with the given calibration
// and forecast settings. After a run that stopped part-way, that run's error is returned
// and nothing is written; so is the error of a tree that no model file can hold.
void write_model(const Simulation& simulation, std::string_view path,
                 const Optimization_settings& optimization_settings, const Forecast_settings& forecast_settings,
                 Error& error);

}  // namespace mod_run_outputs
