#include "mod_main.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "model.hpp"
#include "simulation/forecast_simulation.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation/run_outputs.hpp"
#include "simulation/simulation.hpp"
#include "utils/allocation_guard.hpp"
#include "utils/io.hpp"
#include "utils/text.hpp"

namespace mod_main {

namespace {

// The directory of a run's results, "outputs-<name>" in the working directory (the loader
// refuses a name that would place it elsewhere).
std::string output_directory(const Simulation_settings& settings) {
    return "outputs-" + mod_io::trim_path(settings.name.value_or(std::string{}));
}

// A forecast (calibrated first when maxit > 0) and its files: the forecast directory and,
// with the toml switch, parameters.toml.
void run_forecast(Model& model, Error& error) {
    const bool calibrate = model.optimization_settings.maxit >= 1;
    Forecast_simulation simulation;
    if (calibrate) {
        model.run_optimization(simulation, std::nullopt, error);
        if (error) return;
        // The forecast starts from the calibrated parameters.
        model.tree = simulation.tree;
    }
    model.run_forecast(simulation, std::nullopt, error);
    if (error) return;
    // The echo carries the calibration's own settings, which hold the dates of its window,
    // or the model's when none ran.
    const Optimization_settings& echoed = calibrate ? simulation.optimization_settings : model.optimization_settings;
    mod_run_outputs::write_outputs(simulation, output_directory(model.simulation_settings), echoed,
                                   model.forecast_settings, std::nullopt, error);
}

}  // namespace

void run_main(std::string_view file, Error& error) {
    error.reset();
    Model model;
    model.from_toml(mod_io::trim_path(file), true, error);
    if (error) return;

    if (model.forecast_settings.forecast) {
        run_forecast(model, error);
        return;
    }
    const int maxit = model.optimization_settings.maxit;
    std::unique_ptr<Simulation> simulation;
    if (maxit >= 1)
        simulation = std::make_unique<Opti_simulation>();
    else
        simulation = std::make_unique<Simulation>();
    Opti_simulation* calibration = mod_opti_simulation::as_calibration(*simulation);

    if (calibration == nullptr) {
        model.run_simulation(*simulation, std::nullopt, error);
        if (error) return;
    } else if (maxit > 0) {
        model.run_optimization(*simulation, std::nullopt, error);
        if (error) return;
        // The model carries the calibrated parameters from here on.
        model.tree = simulation->tree;
    }

    mod_run_outputs::write_outputs(*simulation, output_directory(model.simulation_settings),
                                   model.optimization_settings, model.forecast_settings, std::nullopt, error);
}

void print_help() {
    std::fputs(
        "NAME\n"
        "       talvix - hydrological modeling software\n"
        "\n"
        "SYNOPSYS\n"
        "       talvix [OPTION] ... [FILE]\n"
        "\n"
        "DESCRIPTION\n"
        "       Run the model corresponding to FILE. Invoked without argument print this help.\n"
        "\n"
        "       -h, --help\n"
        "              print usage information and exit\n"
        "\n",
        stdout);
    std::fflush(stdout);
}

bool main_entry(std::string_view text) {
    const std::string_view trimmed = mod_text::trim_right(text);
    if (trimmed.empty() || trimmed == "-h" || trimmed == "--help") {
        print_help();
        return true;
    }
    Error error;
    // A path is used whole: a NUL inside it would silently name another file.
    if (trimmed.find('\0') != std::string_view::npos)
        set_error(error, "The model file path contains a NUL character.");
    else
        mod_allocation_guard::guarded(error, [&] { run_main(trimmed, error); });
    if (!error) return true;
    std::fputs((" " + error->message + "\n").c_str(), stdout);
    std::fflush(stdout);
    return false;
}

}  // namespace mod_main
