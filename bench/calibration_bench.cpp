// Cost of a calibration beside the cost of a plain run, in two cases, each reported as
// evaluations per second and plain runs per second of the same model:
// - the example basin calibrated over its simulation period (rainfall and PET
//   corrections, soil, transfer and groundwater parameters searched, river area and
//   exchange estimated by least squares);
// - the synthetic basin of engine_bench (100 watersheds, 30 years of days, one spin-up
//   cycle over the first year) calibrated watershed by watershed (method "independent",
//   maxit 20), where an evaluation should cost about (1 / 100) of a plain run of the tree.
// Run from the repository root. Arguments: [MODEL [no-estimates]] for the first case;
// "--blocks=N" calibrates only the first N watersheds of the second case (every one that
// is not a confluence by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model.hpp"
#include "simulation/opti_simulation.hpp"
#include "synthetic_basin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool failed(const Error& error) {
    if (error) std::fprintf(stderr, "%s\n", error->message.c_str());
    return static_cast<bool>(error);
}

int example_case(const std::string& path, bool estimates) {
    constexpr int maxit = 300;
    constexpr int repeats = 5;

    Model model;
    Error error;
    model.from_toml(path, true, error);
    if (failed(error)) return 1;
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
    if (failed(error)) return 1;
    std::printf("example basin, one block (maxit %d):\n", maxit);
    std::printf("  plain runs per second:  %10.1f\n", 1.0 / best_plain);
    std::printf("  evaluations per second: %10.1f\n", 1.0 / best_evaluation);
    std::printf("  evaluation / plain run: %10.3f\n", best_evaluation / best_plain);
    return 0;
}

// Counts the evaluations of a calibration.
struct Counted_calibration : Opti_simulation {
    int evaluations = 0;
    void foptim(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) override {
        ++evaluations;
        Opti_simulation::foptim(x, iteration, f, x_out);
    }
};

int synthetic_case(int blocks) {
    constexpr int n_steps = 10958;  // 1990-01-01 to 2019-12-31
    constexpr int n_watersheds = 100;
    constexpr int maxit = 20;
    constexpr int repeats = 3;
    std::mt19937 random(1);

    Input_collection inputs = synthetic_basin::meteo_inputs(n_steps, n_watersheds, random);
    Tree tree = synthetic_basin::synthetic_tree(n_watersheds);
    Simulation_settings settings;
    settings.starting_date.init_from_sec_date(mod_dates::seconds_since_epoch(Datetime{1991, 1, 1}));
    settings.ending_date.init_from_sec_date(My_date::unset);
    settings.spinup.cycles = 1;
    settings.spinup.starting_date.init_from_sec_date(My_date::unset);
    settings.spinup.ending_date.init_from_sec_date(My_date::unset);
    Output_settings output_settings;
    States_collection states;
    states.allocate_states(n_watersheds, Tree_sizes{3, 4, 3, 0}, false);

    // The observations: the flows of the tree as made; the calibration starts from
    // other soil and transfer parameters.
    Error error;
    Simulation truth;
    truth.init_simulation(settings, inputs, states, tree, output_settings, error);
    if (!error) truth.set_states(truth.init_states, 0, std::nullopt, error);
    if (!error) truth.super_run(error);
    if (failed(error)) return 1;
    inputs.riverobs = Input{};
    inputs.riverobs.allocate_from_integer(n_steps, n_watersheds);
    *inputs.riverobs.dates = *mod_input_collection::series(inputs.rainfall)->dates;
    *inputs.riverobs.data = *truth.outputs.riverflow.data;
    inputs.riverobs.nodata = -2.0f;

    std::vector<int> selected;
    for (Watershed& w : *tree.watersheds) {
        w.thornthwaite.capacity = {.value = 1.3f * w.thornthwaite.capacity.value, .lower = 10.0f, .upper = 200.0f,
                                   .opti = true};
        w.transfer.runsee = {.value = 0.8f * w.transfer.runsee.value, .lower = 10.0f, .upper = 500.0f, .opti = true};
        w.transfer.halflife.param = {.value = 0.5f, .lower = 0.05f, .upper = 5.0f, .opti = true};
        Parameter& baseflow = w.groundwater.reservoirs->front().halflife.halflife_baseflow;
        baseflow.lower = 0.1f;
        baseflow.upper = 5.0f;
        baseflow.opti = true;
        w.river.area.opti = true;
        w.river.exchange_riverflow.opti = true;
        if (!w.is_confluence && static_cast<int>(selected.size()) < blocks) selected.push_back(w.id);
    }
    Optimization_settings calibration_settings;
    calibration_settings.starting_date.init_from_sec_date(My_date::unset);
    calibration_settings.ending_date.init_from_sec_date(My_date::unset);
    calibration_settings.method = "independent";
    calibration_settings.selected_watersheds = selected;
    calibration_settings.maxit = maxit;

    Simulation plain;
    plain.init_simulation(settings, inputs, states, tree, output_settings, error);
    if (!error) plain.set_states(plain.init_states, 0, std::nullopt, error);
    if (failed(error)) return 1;
    double best_plain = 1e30;
    double best_evaluation = 1e30;
    int evaluations = 0;
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        plain.super_run(error);
        if (failed(error)) return 1;
        const double plain_run = seconds_since(start);
        best_plain = std::min(best_plain, plain_run);

        Counted_calibration calibration;
        calibration.init_opti(calibration_settings, settings, inputs, states, tree, output_settings, error);
        if (failed(error)) return 1;
        start = Clock::now();
        calibration.optimize(error);
        if (failed(error)) return 1;
        // The search's evaluations, without the final run with the calibrated parameters.
        const double searches = seconds_since(start) - plain_run;
        evaluations = calibration.evaluations;
        best_evaluation = std::min(best_evaluation, searches / evaluations);
    }
    const double target = 1.5 / n_watersheds;
    std::printf("synthetic basin, %d watersheds, method \"independent\" over %zu of them (maxit %d, %d evaluations):\n",
                n_watersheds, selected.size(), maxit, evaluations);
    std::printf("  plain runs of the tree per second: %10.1f\n", 1.0 / best_plain);
    std::printf("  evaluations per second:            %10.1f\n", 1.0 / best_evaluation);
    std::printf("  evaluation / plain run:            %10.4f (target at most %.4f: %.2f of it)\n",
                best_evaluation / best_plain, target, best_evaluation / best_plain / target);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int blocks = 1000000;
    const std::string blocks_option = "--blocks=";
    const auto option = std::find_if(args.begin(), args.end(),
                                     [&](const std::string& a) { return a.rfind(blocks_option, 0) == 0; });
    if (option != args.end()) {
        blocks = std::stoi(option->substr(blocks_option.size()));
        args.erase(option);
    }
    const std::string path = !args.empty() ? args[0] : "examples/au_saumon/model.toml";
    const bool estimates = args.size() <= 1;  // a second argument switches the least squares off
    if (example_case(path, estimates) != 0) return 1;
    return synthetic_case(blocks);
}
