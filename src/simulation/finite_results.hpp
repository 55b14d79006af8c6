// The check that a run's result files hold no NaN or infinity: run after they are written,
// so that a spoilt run keeps its files and still ends in error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/output_collection.hpp"
#include "parameters/output_settings.hpp"
#include "utils/toml_error.hpp"

struct Simulation;
struct Forecast_simulation;

namespace mod_finite_results {

// The first value that is not finite, as a reader meets it: file by file in the order of
// writing, then row by row, then column by column.
struct Non_finite_value {
    std::string path;       // of the file, the directory as given without trailing blanks
    int watershed_id = 0;   // of the column, or of the file (or row) of one watershed
    std::string date;       // of the row, as the file writes it (the final states: their step)
    std::string column;     // title of the column in files of one watershed; empty otherwise
    float value = 0.0f;
};

// In the files Simulation::write_simulation_outputs writes into `directory` over the
// steps `written` (Simulation::results_to_write) under the switches given (absent: the
// simulation's own): the series (riverflow.csv, watertable.csv), then as switched on
// final_states.csv, the store budgets and the river-flow budgets. The metrics and
// parameters files are not looked at: a criterion may be NaN.
std::optional<Non_finite_value> first_in_simulation(const Simulation& simulation, std::string_view directory,
                                                    Output_collection::Step_range written,
                                                    const std::optional<Output_settings>& switches);

// In the files Forecast_simulation::write_forecast_simulation_outputs writes into
// "<directory>/forecast": the series up to the emission, then the river-flow member files
// and the water-table member files, watershed by watershed.
std::optional<Non_finite_value> first_in_forecast(const Forecast_simulation& simulation, std::string_view directory);

// One line: Non-finite value NaN in "<path>" for watershed <id> at <date> (column <title>).
std::string message(const Non_finite_value& found);

// Set the error with the message of the first non-finite value, when there is one.
void check_simulation(const Simulation& simulation, std::string_view directory, Output_collection::Step_range written,
                      const std::optional<Output_settings>& switches, Error& error);
void check_forecast(const Forecast_simulation& simulation, std::string_view directory, Error& error);

}  // namespace mod_finite_results
