// Cost of a calibration beside the cost of a plain run, in two cases, each reported as
// evaluations per second and plain runs per second of the same model:
// - the example basin calibrated over its simulation period (rainfall and PET
//   corrections, soil, transfer and groundwater parameters searched, river area and
//   exchange estimated by least squares);
// - the synthetic basin of engine_bench (100 watersheds, 30 years of days, one spin-up
//   cycle over the first year) calibrated watershed by watershed (method "independent",
//   maxit 20), where an evaluation runs only its watershed and should cost about 1 / 100
//   of a plain run of the tree (at most 1.5 / 100), beside evaluations rerunning the whole
//   tree and a calibration of one block of all the watersheds (method "all"), with the
//   searched parameters only, then with least-squares estimates too.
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

// The synthetic basin with the observations it gives as made, and a tree to calibrate
// from other soil and transfer parameters.
struct Synthetic_basin {
    static constexpr int n_steps = 10958;  // 1990-01-01 to 2019-12-31
    static constexpr int n_watersheds = 100;
    Input_collection inputs;
    Tree tree;
    Simulation_settings settings;
    Output_settings output_settings;
    States_collection states;

    explicit Synthetic_basin(Error& error) : tree(synthetic_basin::synthetic_tree(n_watersheds)) {
        std::mt19937 random(1);
        inputs = synthetic_basin::meteo_inputs(n_steps, n_watersheds, random);
        settings.starting_date.init_from_sec_date(mod_dates::seconds_since_epoch(Datetime{1991, 1, 1}));
        settings.ending_date.init_from_sec_date(My_date::unset);
        settings.spinup.cycles = 1;
        settings.spinup.starting_date.init_from_sec_date(My_date::unset);
        settings.spinup.ending_date.init_from_sec_date(My_date::unset);
        states.allocate_states(n_watersheds, Tree_sizes{3, 4, 3, 0}, false);
        Simulation truth;
        truth.init_simulation(settings, inputs, states, tree, output_settings, error);
        if (!error) truth.set_states(truth.init_states, 0, std::nullopt, error);
        if (!error) truth.super_run(error);
        if (error) return;
        inputs.riverobs.allocate_from_integer(n_steps, n_watersheds);
        *inputs.riverobs.dates = *mod_input_collection::series(inputs.rainfall)->dates;
        *inputs.riverobs.data = *truth.outputs.riverflow.data;
        inputs.riverobs.nodata = -2.0f;
        for (Watershed& w : *tree.watersheds) {
            w.thornthwaite.capacity = {.value = 1.3f * w.thornthwaite.capacity.value, .lower = 10.0f,
                                       .upper = 200.0f, .opti = true};
            w.transfer.runsee = {.value = 0.8f * w.transfer.runsee.value, .lower = 10.0f, .upper = 500.0f,
                                 .opti = true};
            w.transfer.halflife.param = {.value = 0.5f, .lower = 0.05f, .upper = 5.0f, .opti = true};
            Parameter& baseflow = w.groundwater.reservoirs->front().halflife.halflife_baseflow;
            baseflow.lower = 0.1f;
            baseflow.upper = 5.0f;
            baseflow.opti = true;
        }
    }
};

// Seconds per evaluation of calibrating the first `blocks` watersheds one by one, and of
// a plain run of the tree (best of three) measured just before; best of `repeats`. The
// final run of the calibrated tree, a plain run, is not counted.
struct Costs {
    double evaluation = 1e30;
    double plain_run = 1e30;
    int evaluations = 0;
};

Costs costs(const Synthetic_basin& basin, Simulation& plain, const char* method, int blocks, bool estimates,
            bool whole_tree, int repeats, Error& error) {
    Tree tree = basin.tree;
    std::vector<int> selected;
    for (Watershed& w : *tree.watersheds) {
        w.river.area.opti = estimates;
        w.river.exchange_riverflow.opti = estimates;
        if (!w.is_confluence && static_cast<int>(selected.size()) < blocks) selected.push_back(w.id);
    }
    Optimization_settings settings;
    settings.starting_date.init_from_sec_date(My_date::unset);
    settings.ending_date.init_from_sec_date(My_date::unset);
    settings.method = method;
    settings.selected_watersheds = selected;
    settings.maxit = 20;
    Costs best;
    for (int r = 0; r < repeats && !error; ++r) {
        double plain_run = 1e30;
        for (int i = 0; i < 3 && !error; ++i) {
            const auto start = Clock::now();
            plain.super_run(error);
            plain_run = std::min(plain_run, seconds_since(start));
        }
        best.plain_run = std::min(best.plain_run, plain_run);
        Counted_calibration calibration;
        calibration.init_opti(settings, basin.settings, basin.inputs, basin.states, tree, basin.output_settings,
                              error);
        if (error) break;
        calibration.whole_tree_evaluations = whole_tree;
        const auto start = Clock::now();
        calibration.optimize(error);
        best.evaluations = calibration.evaluations;
        best.evaluation = std::min(best.evaluation, (seconds_since(start) - plain_run) / calibration.evaluations);
    }
    return best;
}

int synthetic_case(int blocks) {
    Error error;
    const Synthetic_basin basin(error);
    if (failed(error)) return 1;
    Simulation plain;
    plain.init_simulation(basin.settings, basin.inputs, basin.states, basin.tree, basin.output_settings, error);
    if (!error) plain.set_states(plain.init_states, 0, std::nullopt, error);
    if (failed(error)) return 1;

    const double target = 1.5 / Synthetic_basin::n_watersheds;
    std::printf("synthetic basin, %d watersheds (14 confluences), 30 years, spin-up of a year, method \"independent\", "
                "maxit 20:\n",
                Synthetic_basin::n_watersheds);
    for (const bool estimates : {false, true}) {
        std::printf("  %s:\n",
                    estimates ? "area and exchange estimated by least squares too" : "searched parameters only");
        // Every block, then evaluations rerunning the whole tree over two blocks, then one
        // block of all the watersheds.
        const Costs block = costs(basin, plain, "independent", blocks, estimates, false, 3, error);
        if (failed(error)) return 1;
        const Costs whole = costs(basin, plain, "independent", 2, estimates, true, 2, error);
        if (failed(error)) return 1;
        const Costs all = costs(basin, plain, "all", blocks, estimates, false, 2, error);
        if (failed(error)) return 1;
        const double plain_run = std::min({block.plain_run, whole.plain_run, all.plain_run});
        std::printf("    plain runs of the tree per second: %8.1f\n", 1.0 / plain_run);
        std::printf("    evaluations per second:            %8.1f (%d evaluations), evaluation / plain run %.4f "
                    "(target at most %.4f: %.2f of it)\n",
                    1.0 / block.evaluation, block.evaluations, block.evaluation / plain_run, target,
                    block.evaluation / plain_run / target);
        std::printf("    whole-tree evaluations per second: %8.1f (%d evaluations), evaluation / plain run %.4f\n",
                    1.0 / whole.evaluation, whole.evaluations, whole.evaluation / plain_run);
        std::printf("    one block of all of them:          %8.1f evaluations per second (%d evaluations); "
                    "watershed by watershed costs %.2f of it\n",
                    1.0 / all.evaluation, all.evaluations,
                    block.evaluation * block.evaluations / (all.evaluation * all.evaluations));
    }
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
