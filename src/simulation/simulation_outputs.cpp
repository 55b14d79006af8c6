// The result files of a finished simulation.
#include <string>
#include <vector>

#include "io/metrics_parameters.hpp"
#include "io/toml_utils.hpp"
#include "simulation/simulation.hpp"
#include "utils/io.hpp"
#include "utils/metrics.hpp"

// Writes with no switches of its own, so the simulation's stored output_settings apply.
void Simulation::write_simulation_outputs(std::string_view directory,
                                          const Optimization_settings& optimization_settings,
                                          const Forecast_settings& forecast_settings,
                                          Error& error) {
    write_simulation_outputs(directory, optimization_settings, forecast_settings, std::nullopt,
                             error);
}

void Simulation::write_simulation_outputs(std::string_view directory,
                                          const Optimization_settings& optimization_settings,
                                          const Forecast_settings& forecast_settings,
                                          const std::optional<Output_settings>& switches,
                                          Error& error) {
    error.reset();
    // The final states are taken only once a range of written steps exists, so a run that wrote
    // nothing leaves every file untouched.
    const std::optional<Output_collection::Step_range> written = results_to_write(error);
    if (!written) return;
    write_simulation_outputs(directory, *written, optimization_settings, forecast_settings, switches, error);
}

// Gives the range of steps written so far, then takes the final states; a failure at either point
// gives nullopt and no range.
std::optional<Output_collection::Step_range> Simulation::results_to_write(Error& error) {
    std::optional<Output_collection::Step_range> written = written_steps(error);
    if (!written) return std::nullopt;
    take_final_states(error);
    if (error) return std::nullopt;
    return written;
}

void Simulation::write_simulation_outputs(std::string_view directory, Output_collection::Step_range written,
                                          const Optimization_settings& optimization_settings,
                                          const Forecast_settings& forecast_settings,
                                          const std::optional<Output_settings>& switches,
                                          Error& error) {
    error.reset();
    // Switches given for this call override the stored ones for this call only and leave
    // output_settings unchanged.
    const Output_settings& in_force = switches ? *switches : output_settings;
    // Every file and directory below is this trimmed directory followed by "/name".
    const std::string d = mod_io::trim_path(directory);
    const int first = written.first;
    const int last = written.last;

    // River flow and water table are written whatever the switches say. Each writer that fails
    // ends the call, so files after it are not written.
    outputs.write_riverflow(d + "/riverflow.csv", tree, first, last, error);
    if (error) return;
    outputs.write_watertable(d + "/watertable.csv", tree, first, last, error);
    if (error) return;

    if (in_force.states) {
        // Final states cover no step range: they are the states at the end of the run.
        outputs.write_states(d + "/final_states.csv", tree, error);
        if (error) return;
    }

    // Both directories come with `budget`; the river budget files exist only when the
    // set-up made that budget (river_budget), whatever the switch says now.
    if (in_force.budget) {
        // Each budget directory is created before its files are written into it.
        mod_io::create_directory(d + "/budget", error);
        if (error) return;
        outputs.write_budget(d + "/budget", tree, first, last, error);
        if (error) return;
        mod_io::create_directory(d + "/budget_riverflow", error);
        if (error) return;
        outputs.write_riverflow_budget(d + "/budget_riverflow", tree, first, last, error);
        if (error) return;
    }

    if (in_force.metrics) {
        // A negative watershed count gives empty metric vectors rather than a huge size from the
        // cast, e.g. nwatershed -1 gives n = 0.
        const auto n = static_cast<std::size_t>(tree.nwatershed > 0 ? tree.nwatershed : 0);
        std::vector<Metrics_riverflow> river(n);
        std::vector<Metrics_groundwater> groundwater(n);
        // The metrics come from the same first..last steps as the written series, and are computed
        // before either metrics file is opened.
        compute_metrics(river, groundwater, first, last, error);
        if (error) return;
        mod_output_collection::write_metrics(d + "/metrics_watertable.csv", groundwater, tree,
                                             error);
        if (error) return;
        mod_output_collection::write_metrics(d + "/metrics_riverflow.csv", river, tree, error);
        if (error) return;
    }

    if (in_force.parameters) {
        mod_output_collection::write_parameters(d + "/parameters.csv", tree, error);
        if (error) return;
    }

    // parameters.toml records the input files and format, the switches in force and all three
    // groups of settings beside the tree.
    if (in_force.toml) {
        error.reset();
        mod_toml_utils::to_toml(d + "/parameters.toml", inputs.files, inputs.input_format,
                                in_force, simulation_settings, optimization_settings,
                                forecast_settings, tree, error);
    }
}
