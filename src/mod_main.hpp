// The command-line run: one model file from end to end, and the usage text.
#pragma once

#include <optional>
#include <string_view>

#include "parameters/forecast_settings.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "utils/toml_error.hpp"

struct Simulation;

namespace mod_main {

// Loads the model file, runs the kind of run it asks for and writes every result into
// "outputs-<name>". Prints nothing itself.
void run_main(std::string_view file, Error& error);

// The result files of a finished run of any kind, written into `directory` (trailing
// blanks ignored) as the command writes "outputs-<name>", for the command and the Python
// module alike. The directory is made when missing (its last component only, see
// mod_io::create_directory; an empty name is refused) and locked over every write. A plain
// run or a calibration writes Simulation::write_simulation_outputs with the given settings
// and switches (absent: the simulation's own), a calibration then its metrics files
// whatever those reported; a forecast writes its own files, echoing its own calibration
// settings. Once all are written, the first value that is not finite among them is the
// error (mod_finite_results).
void write_outputs(const Simulation& simulation, std::string_view directory,
                   const Optimization_settings& optimization_settings, const Forecast_settings& forecast_settings,
                   const std::optional<Output_settings>& switches, Error& error);

// Writes the usage text on the standard output of the process.
void print_help();

// What the command and the Python module's `_main` do with one text: the usage text for
// an empty text, "-h" or "--help"; otherwise the run of that model file, with its error
// message printed on one line after a blank (a failed allocation too, as "Not enough
// memory to load or run the model"). Returns false when the run failed.
bool main_entry(std::string_view text);

}  // namespace mod_main
