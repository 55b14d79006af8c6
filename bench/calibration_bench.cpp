// Cost of a calibration beside the cost of a plain run: the example basin calibrated
// over its simulation period (rainfall and PET corrections, soil, transfer and
// groundwater parameters searched, river area and exchange estimated by least squares),
// reported as evaluations per second and plain runs per second of the same model.
// Run from the repository root, or give the model file as the first argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "model.hpp"
#include "simulation/opti_simulation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "examples/au_saumon/model.toml";
    constexpr int maxit = 300;
    constexpr int repeats = 5;
    const bool estimates = argc <= 2;  // a second argument switches the least squares off

    Model model;
    Error error;
    model.from_toml(path, true, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    for (Watershed& w : *model.tree.watersheds) {
        for (Parameter* p : {&w.correction.rainfall, &w.correction.pet, &w.thornthwaite.capacity,
                             &w.progressive.capacity, &w.transfer.runsee, &w.transfer.halflife.param,
                             &w.snow.degree_day.coefficient})
            p->opti = true;
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) r.halflife.halflife_baseflow.opti = true;
        w.river.area.opti = estimates;
        w.river.exchange_riverflow.opti = estimates;
    }
    // The river budget makes a plain run dearer than an evaluation, which skips it.
    model.output_settings.budget_riverflow = false;
    model.optimization_settings.maxit = maxit;
    model.optimization_settings.verbose = false;

    // Plain runs (the whole period with its spin-up, on a simulation set up once) and
    // calibrations, measured in turn so that both see the same load; best of each.
    Simulation plain;
    model.create_simulation(plain, std::nullopt, error);
    Opti_simulation calibration;
    constexpr int plain_runs = 100;
    double best_plain = 1e30;
    double best_evaluation = 1e30;
    for (int r = 0; r < repeats && !error; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < plain_runs && !error; ++i) plain.super_run(error);
        best_plain = std::min(best_plain, seconds_since(start) / plain_runs);
        start = Clock::now();
        model.run_optimization(calibration, std::nullopt, error);
        // maxit + 1 evaluations and the final run with the calibrated parameters.
        best_evaluation = std::min(best_evaluation, seconds_since(start) / (maxit + 2));
    }
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    std::printf("plain runs per second:  %10.1f\n", 1.0 / best_plain);
    std::printf("evaluations per second: %10.1f\n", 1.0 / best_evaluation);
    std::printf("evaluation / plain run: %10.3f\n", best_evaluation / best_plain);
    return 0;
}
