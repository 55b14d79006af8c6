// The evaluations of a calibration block run only what the block can change: the
// watersheds each block runs, and calibrations whose progress lines, parameters and every
// result file are those of evaluations rerunning the whole tree, bit for bit, over a
// small basin with a confluence, spin-up cycles, ties, influences, pumping and budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parameters/watershed_parameters.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using namespace simulation_fixture;

// Three years of daily steps. The run starts one year after first_day (86400 seconds per day), so
// two years lie inside the simulated period.
constexpr int n_steps = 3 * 365;

// Seven watersheds, the outlet first (so that "independent" goes downstream first):
//   1, 2 -> 4 (a confluence) -> 6 (outlet) <- 5 <- 3, 7
// Strahler orders: 1, 2, 3 and 7 first; 4 and 5 second; 6 third.
const std::vector<std::pair<int, int>> links = {{6, 0}, {1, 4}, {4, 6}, {2, 4}, {5, 6}, {3, 5}, {7, 5}};

// A daily series of n_steps rows for each watershed: value(t, column).
Input series(const std::function<float(int, int)>& value) {
    // One column per entry of links, in the order of links: column j is not watershed id j, so
    // column 0 is watershed 6.
    std::vector<std::vector<float>> columns(links.size(), std::vector<float>(n_steps));
    for (std::size_t j = 0; j < links.size(); ++j)
        for (int t = 0; t < n_steps; ++t) columns[j][static_cast<std::size_t>(t)] = value(t, static_cast<int>(j));
    return daily(columns);
}

// A sine with a 365-step period. For negative t (as with t - 91) the C++ remainder stays negative,
// and the sine still gives the same value a year apart. For example, t = 91 gives sin(2π·91/365),
// about 1.
float season(int t) { return std::sin(6.2831853f * static_cast<float>(t % 365) / 365.0f); }

// The basin, its observations made by the model itself, then other starting values and
// the parameters to calibrate.
struct Basin {
    // Holds the tree, inputs, run settings and states that every calibration of a case starts
    // from.
    Run_setup setup;

    // The order matters. The parameters are set first, then observe() runs them to make the
    // observations, and only then are the values moved away, so a calibration has something to
    // recover.
    Basin() : setup(tree_of(links), forcing()) {
        setup.settings.starting_date.init_from_sec_date(first_day + 86400 * 365);
        setup.settings.spinup.cycles = 2;
        for (std::size_t i = 0; i < links.size(); ++i) {
            Watershed& w = setup.watershed(static_cast<int>(i));
            const auto k = static_cast<float>(i);
            // Only watershed 4 is flagged as a confluence, matching the diagram above.
            w.is_confluence = w.id == 4;
            w.river.area.value = 40.0f + 15.0f * k;
            w.river.concentration_time.param = {.value = 0.4f + 0.3f * k, .lower = 0.0f, .upper = 2.8f};
            w.river.propagation_time.param = {.value = 0.25f * k, .lower = 0.0f, .upper = 3.4f};
            w.snow.degree_day.coefficient = {.value = 2.0f + 0.2f * k, .lower = 0.5f, .upper = 6.0f};
            w.snow.correction.temperature = {.value = 0.0f, .lower = -3.0f, .upper = 3.0f};
            w.snow.retention_capacity.value = 8.0f;
            w.thornthwaite.capacity = {.value = 30.0f + 5.0f * k, .lower = 5.0f, .upper = 300.0f};
            w.progressive.capacity.value = 120.0f;
            w.transfer.runsee = {.value = 60.0f + 10.0f * k, .lower = 5.0f, .upper = 500.0f};
            w.transfer.halflife.param = {.value = 0.3f, .lower = 0.05f, .upper = 5.0f};
            w.transfer.overflow.threshold = {.value = 25.0f, .lower = 1.0f, .upper = 100.0f};
            w.transfer.overflow.halflife.param.value = 2.0f;
            // Two groundwater reservoirs. The loop gives baseflow half-lives 0.5 then 2.0 (each
            // ×4) and drainage half-lives of twice those, 1.0 and 4.0.
            w.groundwater.reservoirs.emplace(2);
            float halflife = 0.5f;
            for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
                r.halflife.halflife_baseflow = {.value = halflife, .lower = 0.1f, .upper = 8.0f};
                r.halflife.halflife_drainage.value = 2.0f * halflife;
                r.overflow.threshold = {.value = 80.0f, .lower = 10.0f, .upper = 200.0f};
                r.overflow.halflife.param.value = 1.0f;
                halflife *= 4.0f;
            }
            w.groundwater.storage.coefficient = {.value = 0.04f + 0.01f * k, .lower = 0.001f, .upper = 1.0f};
            w.groundwater.base_level.value = 50.0f + k;
        }
        // Must run before the changes below, so the observations come from the values just set.
        observe();
        for (std::size_t i = 0; i < links.size(); ++i) {
            Watershed& w = setup.watershed(static_cast<int>(i));
            // For position 0 the capacity goes 30 → 42, runsee 60 → 42, the degree-day coefficient
            // 2.0 → 3.0 and the area 40 → 48.
            w.thornthwaite.capacity.value *= 1.4f;
            w.transfer.runsee.value *= 0.7f;
            w.snow.degree_day.coefficient.value += 1.0f;
            w.river.area.value *= 1.2f;
            // Ten parameters are searched. Only the first reservoir's baseflow half-life and the
            // last reservoir's overflow threshold are included.
            for (Parameter* p : {&w.thornthwaite.capacity, &w.transfer.runsee, &w.transfer.overflow.threshold,
                                 &w.snow.degree_day.coefficient, &w.snow.correction.temperature,
                                 &w.river.concentration_time.param,
                                 &w.groundwater.reservoirs->front().halflife.halflife_baseflow,
                                 &w.groundwater.reservoirs->back().overflow.threshold, &w.river.area,
                                 &w.river.exchange_riverflow})
                p->opti = true;
            // Some watersheds are scored on their water table too, its level and base
            // estimated by least squares.
            if (w.id % 2 == 1) {
                // Odd ids 1, 3, 5 and 7 get a groundwater weight of 1 with a regressed storage
                // coefficient and base level. Even ids 2, 4 and 6 get no such change.
                w.groundwater.weight = 1.0f;
                w.groundwater.storage.regression = true;
                w.groundwater.storage.coefficient.opti = true;
                w.groundwater.base_level.opti = true;
            }
        }
    }

    // Rain falls when (t·7919 + j·31) mod 11 is below 4, so on 4 of the 11 remainders. Its amount
    // is (t·104729 + j) mod 37, from 0 to 36. The second series is 2 ± 1.5 with the season shifted
    // by 91 steps.
    static Input_collection forcing() {
        Input_collection inputs =
            inputs_of(static_cast<int>(links.size()), series([](int t, int j) {
                          return (t * 7919 + j * 31) % 11 < 4 ? static_cast<float>((t * 104729 + j) % 37) : 0.0f;
                      }),
                      series([](int t, int) { return 2.0f + 1.5f * season(t - 91); }));
        // Temperature swings 10 above and below 5 with the season, plus 0.3 per column, so the
        // snow routines are exercised.
        inputs.temperature = Meteo_input{
            series([](int t, int j) { return 5.0f - 10.0f * season(t + 91) + 0.3f * static_cast<float>(j); })};
        return inputs;
    }

    // River and groundwater observations from a run of the basin as it is, a few missing.
    void observe() {
        // Runs a simulation built from the setup, with the current parameter values, to get the
        // flows and water tables to observe.
        Simulation truth = setup.simulation();
        Error error;
        truth.super_run(error);
        // An ASSERT in a void helper returns only from observe(). The constructor then goes on
        // without observations.
        ASSERT_FALSE(error) << error->message;
        // Replaces every gap-th step (t = 0, gap, 2·gap, …) by the missing marker. The marker is
        // then set as nodata so those steps read as gaps. River flow uses 13 and -2, the water
        // table 11 and 9999.
        const auto observed = [&](const Output& simulated, float missing, int gap) {
            return series([&, missing, gap](int t, int j) { return t % gap == 0 ? missing : simulated.cell(t, j); });
        };
        setup.inputs.riverobs = observed(truth.outputs.riverflow, -2.0f, 13);
        setup.inputs.riverobs.nodata = -2.0f;
        setup.inputs.groundwaterobs = observed(truth.outputs.watertable, 9999.0f, 11);
        setup.inputs.groundwaterobs.nodata = 9999.0f;
    }

    // Looks a watershed up by its id, not its position, and throws std::out_of_range for an id not
    // in the tree.
    Watershed& id(int i) {
        for (Watershed& w : *setup.tree.watersheds)
            if (w.id == i) return w;
        throw std::out_of_range("no watershed " + std::to_string(i));
    }

    // Both dates start unset. verbose makes the search print the progress lines that calibrate
    // captures and the tests compare.
    static Optimization_settings settings(const char* method, int maxit) {
        Optimization_settings s;
        s.starting_date.init_from_sec_date(My_date::unset);
        s.ending_date.init_from_sec_date(My_date::unset);
        s.method = method;
        s.maxit = maxit;
        s.verbose = true;
        return s;
    }
};

// Records what every evaluation gives: its objective, the flows and levels it scored
// (the block's columns over the calibration window) and every parameter of the block's
// watersheds as the run left them (least-squares estimates and threshold rule included).
struct Recording_calibration : Opti_simulation {
    // One flat record across evaluations: each appends its objective, then the scored cells, then
    // the block's parameters. Two calibrations agree only if every entry matches bit for bit.
    std::vector<float> evaluations;
    std::vector<std::optional<int>> stores_steps;  // where each evaluation left the stores
    // Calls the base first so the outputs, parameters and stores_step read below are those this
    // trial left.
    void foptim(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) override {
        Opti_simulation::foptim(x, iteration, f, x_out);
        stores_steps.push_back(stores_step);
        evaluations.push_back(f);
        const auto scored = [&](const std::optional<std::vector<int>>& columns, const Output& series) {
            if (!columns) return;
            for (const int j : *columns)
                for (int t = iopti_start; t <= iopti_end; ++t) evaluations.push_back(series.cell(t - 1, j));
        };
        scored(mask_index.river, outputs.riverflow);
        scored(mask_index.groundwater, outputs.watertable);
        namespace wp = mod_watershed_parameters;
        // Only watersheds flagged in mask, the block's members, have their parameters recorded.
        for (std::size_t i = 0; i < mask->size(); ++i) {
            if (!(*mask)[i]) continue;
            Watershed& w = (*tree.watersheds)[i];
            // Records every fixed parameter through wp::parameter, searched or not, so values set
            // by least squares or ties are compared too.
            for (std::size_t k = 0; k < wp::n_fixed; ++k)
                evaluations.push_back(wp::parameter(w, static_cast<wp::Fixed>(k)).value);
            // Influence lag coefficients exist only where influences were set up, as in the
            // groundwater-influences case.
            if (w.influence.groundwater)
                for (const Pumping_reservoir& lag : *w.influence.groundwater)
                    evaluations.push_back(lag.coefficient.value);
            for (const Groundwater_reservoir& r : *w.groundwater.reservoirs)
                evaluations.push_back(r.overflow.threshold.value);
        }
    }
};

// Equal bit for bit (NaN included).
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares bit patterns, so a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ.
    // Vectors of different sizes are never equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
               return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
           });
}

// What a calibration leaves: what its evaluations gave, its progress lines, every result
// file, the calibrated flows.
struct Outcome {
    std::vector<float> evaluations;
    std::string progress;
    std::map<std::string, std::string> files;
    std::vector<float> riverflow;
    std::vector<int> last_block_runs;
    std::vector<std::optional<int>> stores_steps;  // after each evaluation
    std::optional<int> final_stores_step;
    int iend = 0;
};

// Runs one calibration and gathers what it left. On an error from init_opti or optimize it returns
// the Outcome filled so far, which the caller's comparisons then reject.
Outcome calibrate(Basin& basin, const Optimization_settings& settings, bool whole_tree) {
    Outcome out;
    const Run_setup& s = basin.setup;
    // A copy, so the whole-tree and block calibrations of one case both start from the basin's
    // states as they stood.
    States_collection states = s.states;
    if (!states.states) {
        // Sizing runs on a copy of the tree, so the basin's own tree is left as it was. Its sizes
        // decide how large the states are allocated.
        Tree sized = s.tree;
        sized.init_river_delay_time();
        sized.set_max_array_sizes();
        states.allocate_states(s.tree.nwatershed, sized.sizes, s.output_settings.budget_riverflow);
    }
    Recording_calibration opti;
    Error error;
    opti.init_opti(settings, s.settings, s.inputs, states, s.tree, s.output_settings, error);
    EXPECT_FALSE(error) << error->message;
    if (error) return out;
    // Chooses whether each evaluation reruns every watershed (true) or only the block (false).
    // This is the one difference between the two calls in each case.
    opti.whole_tree_evaluations = whole_tree;
    // Every line optimize prints goes into progress. GetCapturedStdout runs before the error check
    // so the capture is always closed.
    testing::internal::CaptureStdout();
    opti.optimize(error);
    out.progress = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(error) << error->message;
    if (error) return out;
    out.evaluations = opti.evaluations;
    // Positions in the tree of the watersheds the last block ran, in the order it ran them.
    out.last_block_runs.assign(opti.block_runs().begin(), opti.block_runs().end());
    out.riverflow = *opti.outputs.riverflow.data;
    out.stores_steps = opti.stores_steps;
    out.final_stores_step = opti.stores_step;
    out.iend = opti.simulation_settings.iend;

    // Output files are written to a temporary directory.
    test_util::Temp_dir dir;
    opti.write_simulation_outputs(dir.path().string(), opti.optimization_settings, Forecast_settings{}, error);
    EXPECT_FALSE(error) << error->message;
    opti.write_opti_simulation_outputs(dir.path().string(), error);
    EXPECT_FALSE(error) << error->message;
    // Keys are paths relative to the temporary directory, so files from two calibrations in
    // different directories can be matched by name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            out.files[std::filesystem::relative(entry.path(), dir.path()).string()] =
                test_util::read_file(entry.path().string());
    return out;
}

// Only the parameters the search moves: no least-squares estimate, no threshold rule.
void searched_only(Basin& basin) {
    // Of the ten parameters the constructor marks as searched, only runsee, the degree-day
    // coefficient, the concentration time and the first reservoir's baseflow half-life stay
    // searched. A weight of 0 also stops groundwater scoring.
    for (Watershed& w : *basin.setup.tree.watersheds) {
        for (Parameter* p : {&w.river.area, &w.river.exchange_riverflow, &w.thornthwaite.capacity,
                             &w.transfer.overflow.threshold, &w.snow.correction.temperature,
                             &w.groundwater.reservoirs->back().overflow.threshold})
            p->opti = false;
        w.groundwater.weight = 0.0f;
    }
}

// Turns tree positions into watershed ids, keeping their order.
std::vector<int> ids_of(const Basin& basin, const std::vector<int>& positions) {
    std::vector<int> ids;
    for (const int p : positions) ids.push_back((*basin.setup.tree.watersheds)[static_cast<std::size_t>(p)].id);
    return ids;
}

}  // namespace

// Each case calibrates with maxit 0 and checks which watersheds the last block ran and in what
// order. In "below its upstream watersheds", 3 and 7 feed 5 yet do not run. In "two members…", 5
// runs because it lies between 3 and 6.
TEST(block_evaluation, runs_the_members_and_what_lies_between_them) {
    const struct {
        const char* name;
        const char* method;
        std::vector<int> selected;
        std::function<void(Basin&)> change;
        // Compared as a set first, then against the tree's computation order.
        std::vector<int> runs;  // ids, computation order, of the last block
    } cases[] = {
        {"a headwater alone", "independent", {3}, nullptr, {3}},
        {"below its upstream watersheds", "independent", {5}, nullptr, {5}},
        {"two members and the watershed between them", "all", {3, 6}, nullptr, {3, 5, 6}},
        {"the confluence between members", "all", {1, 6}, nullptr, {1, 4, 6}},
        {"the outlet block of the orders", "strahler", {}, nullptr, {6}},
        {"a watershed tied to a member runs too", "independent", {5},
         [](Basin& b) { b.id(1).transfer.runsee.sameas = 5; }, {1, 5}},
        {"a tie from a member to another watershed changes nothing else", "independent", {5},
         [](Basin& b) { b.id(5).transfer.runsee.sameas = 1; }, {5}},
        {"through a chain of ties", "independent", {5},
         [](Basin& b) {
             // 2 copies 7, which copies member 5, so both 2 and 7 follow 5 and run with it.
             b.id(2).transfer.runsee.sameas = 7;
             b.id(7).transfer.runsee.sameas = 5;
         },
         {2, 7, 5}},
    };
    // Every case builds a fresh basin, so no change made by one case reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Basin basin;
        if (c.change) c.change(basin);
        // maxit 0 sets up the blocks without searching, which is enough to read the last block's
        // runs.
        Optimization_settings s = Basin::settings(c.method, 0);
        // The Strahler case lists no watersheds and keeps the default selection.
        if (!c.selected.empty()) s.selected_watersheds = c.selected;
        const Outcome out = calibrate(basin, s, false);
        std::vector<int> runs = ids_of(basin, out.last_block_runs);
        std::vector<int> sorted_runs = runs;
        std::vector<int> sorted_expected = c.runs;
        std::sort(sorted_runs.begin(), sorted_runs.end());
        std::sort(sorted_expected.begin(), sorted_expected.end());
        // Sorting both lists checks which watersheds ran, whatever their order.
        EXPECT_EQ(sorted_runs, sorted_expected);
        // In computation order: every watershed after those upstream of it.
        std::vector<int> in_order;
        // windices holds the computation order. Keeping only its entries that ran gives the order
        // the block must follow.
        for (const int p : *basin.setup.tree.windices)
            if (std::find(out.last_block_runs.begin(), out.last_block_runs.end(), p) != out.last_block_runs.end())
                in_order.push_back(p);
        EXPECT_EQ(out.last_block_runs, in_order);
    }
}

// Each case calibrates the same basin twice, once rerunning the whole tree and once by blocks. It
// expects the same evaluations, progress lines, calibrated flows and result files, bit for bit.
TEST(block_evaluation, same_calibration_as_rerunning_the_whole_tree) {
    const struct {
        const char* name;
        std::function<void(Basin&, Optimization_settings&)> change;
    } cases[] = {
        {"one block of all", [](Basin&, Optimization_settings& s) { s.method = "all"; }},
        {"watershed by watershed",
         [](Basin&, Optimization_settings& s) { s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7}; }},
        {"by Strahler order", [](Basin&, Optimization_settings& s) { s.method = "strahler"; }},
        {"some watersheds in one block",
         [](Basin&, Optimization_settings& s) {
             s.method = "all";
             s.selected_watersheds = std::vector<int>{3, 6};
         }},
        {"ties between watersheds and chains of ties",
         [](Basin& b, Optimization_settings& s) {
             // Each listed watershed is its own block, one after another. Watershed 4 is not
             // listed.
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             // Ties run both ways between blocks. 6 copies 5, which copies 3, so ties also chain.
             b.id(2).thornthwaite.capacity.sameas = 1;
             b.id(7).transfer.runsee.sameas = 3;
             b.id(5).transfer.halflife.param.sameas = 3;
             b.id(6).transfer.halflife.param.sameas = 5;
             b.id(6).snow.degree_day.coefficient.sameas = 5;
             b.id(1).transfer.overflow.threshold.sameas = 7;
         }},
        {"ties by Strahler order",
         [](Basin& b, Optimization_settings& s) {
             s.method = "strahler";
             b.id(5).thornthwaite.capacity.sameas = 3;
             b.id(6).transfer.runsee.sameas = 2;
             b.id(2).transfer.halflife.param.sameas = 6;
         }},
        {"groundwater influences, estimated and tied",
         [](Basin& b, Optimization_settings& s) {
             // Two influence inputs. The first is on for 20 of every 60 steps and grows with the
             // column; the second follows the season between 0 and 1.
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             b.setup.inputs.groundwaterinfluence = std::vector<Input>{
                 series([](int t, int j) { return t % 60 < 20 ? 1.0f + 0.1f * static_cast<float>(j) : 0.0f; }),
                 series([](int t, int) { return 0.5f * (1.0f + season(t)); })};
             for (Watershed& w : *b.setup.tree.watersheds) {
                 // Two lags per watershed, one for each influence input. Their coefficients start
                 // at 0 and are searched.
                 w.influence.init_influences(2);
                 for (Pumping_reservoir& lag : *w.influence.groundwater) {
                     lag.coefficient = {.value = 0.0f, .opti = true};
                     lag.halflife_fall.param = {.value = 1.0f, .lower = 0.1f, .upper = 6.0f, .opti = true};
                     lag.halflife_rise.param = {.value = 0.5f, .lower = 0.1f, .upper = 6.0f};
                 }
             }
             (*b.id(5).influence.groundwater)[0].halflife_fall.param.sameas = 3;
             (*b.id(1).influence.groundwater)[1].halflife_fall.param.sameas = 5;
         }},
        {"a shorter window, a transformation and another criterion, three spin-up cycles",
         [](Basin& b, Optimization_settings& s) {
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             // The calibration window covers days 500 to 900 from first_day, inside the three
             // simulated years.
             s.starting_date.init_from_sec_date(first_day + 86400 * 500);
             s.ending_date.init_from_sec_date(first_day + 86400 * 900);
             s.transformation = "log";
             s.river_objective_function = "kge";
             b.setup.settings.spinup.cycles = 3;
         }},
        {"pumping estimated, direct reservoir pumping and the river budget",
         [](Basin& b, Optimization_settings& s) {
             s.method = "strahler";
             // Budget output adds more result files, and these must also match.
             b.setup.output_settings.budget = true;
             b.setup.output_settings.budget_riverflow = true;
             // River pumping is negative on 30 of every 90 steps and grows with the column. Column
             // 0 gets none.
             b.setup.inputs.riverpumping =
                 series([](int t, int j) { return t % 90 < 30 ? -0.2f * static_cast<float>(j) : 0.0f; });
             b.setup.inputs.groundwaterpumping = series([](int t, int) { return t % 45 < 10 ? -1.0f : 0.0f; });
             for (Watershed& w : *b.setup.tree.watersheds) {
                 w.pumping.river.coefficient = {.value = 0.5f, .opti = true};
                 w.pumping.river.halflife_fall.param.value = 1.0f;
                 w.pumping.river.halflife_rise.param.value = 1.0f;
                 // The groundwater pumping coefficient is searched only where the water table is
                 // scored (odd ids).
                 w.pumping.groundwater.coefficient = {.value = 0.1f, .opti = w.groundwater.weight > 0.0f};
             }
             b.id(3).groundwater.direct_reservoir_pumping = true;
             b.id(6).groundwater.direct_reservoir_pumping = true;
         }},
        {"by Strahler order without least squares or threshold rule",
         [](Basin& b, Optimization_settings& s) {
             s.method = "strahler";
             searched_only(b);
         }},
        {"a tie across blocks on a parameter of the routing",
         [](Basin& b, Optimization_settings& s) {
             s.method = "strahler";
             // More iterations than the 12 the other cases run.
             s.maxit = 30;
             searched_only(b);
             // Watershed 1 is first-order and 5 second-order, so 1's concentration time follows a
             // value that a later block moves.
             b.id(1).river.concentration_time.param.sameas = 5;
         }},
        {"an area correction tied to a watershed calibrated before",
         [](Basin& b, Optimization_settings& s) {
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             searched_only(b);
             // 6 is the first listed block, and 3, listed later, copies its area correction.
             b.id(6).correction.area = {.value = 1.0f, .lower = 0.5f, .upper = 1.5f, .opti = true};
             b.id(3).correction.area.sameas = 6;
         }},
        {"direct reservoir pumping over an area correction tied to a watershed calibrated before",
         [](Basin& b, Optimization_settings& s) {
             // Its reservoirs' highest levels, which bound its overflow threshold, hang on
             // the corrected area that its runs in the blocks before its own had.
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             searched_only(b);
             b.setup.inputs.groundwaterpumping = series([](int t, int) { return t % 30 < 15 ? 2.0f : 0.0f; });
             b.id(6).correction.area = {.value = 1.0f, .lower = 0.5f, .upper = 1.5f, .opti = true};
             Watershed& w = b.id(2);
             w.correction.area.sameas = 6;
             w.groundwater.direct_reservoir_pumping = true;
             // The threshold of 2's first reservoir is searched within 0 to 100.
             w.groundwater.reservoirs->front().overflow.threshold = {.value = 40.0f, .lower = 0.0f, .upper = 100.0f,
                                                                     .opti = true};
         }},
        {"a spin-up shorter than the lags",
         [](Basin& b, Optimization_settings& s) {
             s.method = "strahler";
             // The spin-up covers days 362 to 364 from first_day and ends the day before the run
             // starts at day 365. It is cycled four times, and watershed 5 gets a propagation time
             // of 3.2.
             b.setup.settings.spinup.starting_date.init_from_sec_date(first_day + 86400 * 362);
             b.setup.settings.spinup.ending_date.init_from_sec_date(first_day + 86400 * 364);
             b.setup.settings.spinup.cycles = 4;
             b.id(5).river.propagation_time.param.value = 3.2f;
         }},
        {"propagation times calibrated: the largest lag changes",
         [](Basin& b, Optimization_settings& s) {
             s.selected_watersheds = std::vector<int>{6, 1, 2, 5, 3, 7};
             // Every propagation time is searched, so lags can change during the search.
             for (Watershed& w : *b.setup.tree.watersheds) w.river.propagation_time.param.opti = true;
             // Its first step of the search takes its lag from 2 steps to 3, the largest.
             b.id(5).river.propagation_time.param.value = 1.95f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Basin basin;
        // By default each case uses independent blocks and 12 iterations.
        Optimization_settings s = Basin::settings("independent", 12);
        c.change(basin, s);
        const Outcome whole = calibrate(basin, s, true);
        const Outcome block = calibrate(basin, s, false);
        // More than 12 lines shows the search printed progress for its iterations, so a silent run
        // cannot pass the match.
        EXPECT_GT(std::count(whole.progress.begin(), whole.progress.end(), '\n'), 12);
        EXPECT_TRUE(same_bits(block.evaluations, whole.evaluations));
        EXPECT_EQ(block.progress, whole.progress);
        EXPECT_TRUE(same_bits(block.riverflow, whole.riverflow));
        // Equal counts plus a match for every whole-tree name means both calibrations wrote the
        // same set of files.
        ASSERT_EQ(block.files.size(), whole.files.size());
        // These two files must exist, so empty file maps cannot pass the comparison.
        EXPECT_TRUE(block.files.contains("metrics_opti_riverflow.csv"));
        EXPECT_TRUE(block.files.contains("parameters.toml"));
        for (const auto& [name, text] : whole.files) {
            const auto found = block.files.find(name);
            ASSERT_NE(found, block.files.end()) << name;
            EXPECT_EQ(found->second, text) << name;
        }
    }
}

TEST(block_evaluation, evaluations_leave_the_stores_at_no_single_step) {
    // A block's evaluation runs some watersheds from states set one by one, and a rejected
    // trial puts back the stores of before it beside its own flows: no states of one step
    // stand there. The final run leaves them at the end of the period.
    for (const bool whole_tree : {false, true}) {
        SCOPED_TRACE(whole_tree ? "whole tree" : "blocks");
        Basin basin;
        Optimization_settings s = Basin::settings("independent", 4);
        // Three single-watershed blocks: 6, 1 and 5.
        s.selected_watersheds = std::vector<int>{6, 1, 5};
        const Outcome out = calibrate(basin, s, whole_tree);
        ASSERT_FALSE(out.stores_steps.empty());
        // A recorded step equal to iend means the evaluation left the stores at the end of the
        // period. nullopt means it left them at no single step.
        const auto at_end = std::count(out.stores_steps.begin(), out.stores_steps.end(), out.iend);
        const auto mixed = std::count(out.stores_steps.begin(), out.stores_steps.end(), std::nullopt);
        // Every evaluation must leave the stores either at the period's end or at no single step.
        EXPECT_EQ(at_end + mixed, static_cast<std::ptrdiff_t>(out.stores_steps.size()));
        if (whole_tree)
            EXPECT_TRUE(at_end > 0 && mixed > 0) << at_end << " accepted, " << mixed << " rejected";
        else
            EXPECT_EQ(at_end, 0);
        EXPECT_EQ(out.final_stores_step, out.iend);
    }
}

TEST(block_evaluation, objective_reads_the_block_columns_only) {
    // A block's evaluation leaves the flows of the watersheds it does not run as an
    // earlier run made them: the objective, transformation included, must not read them.
    Basin basin;
    // With no groundwater weight, only river columns enter the objective.
    for (Watershed& w : *basin.setup.tree.watersheds) w.groundwater.weight = 0.0f;
    Optimization_settings s = Basin::settings("all", 0);
    // Listed columns are those of watersheds 5 and 3, in that order.
    s.selected_watersheds = std::vector<int>{3, 5};
    s.transformation = "log";
    s.verbose = false;
    Opti_simulation opti;
    Error error;
    States_collection states;
    // Sizing runs on a copy of the tree, as in calibrate.
    Tree sized = basin.setup.tree;
    sized.init_river_delay_time();
    sized.set_max_array_sizes();
    states.allocate_states(sized.nwatershed, sized.sizes, false);
    const Run_setup& setup = basin.setup;
    opti.init_opti(s, setup.settings, setup.inputs, states, setup.tree, setup.output_settings, error);
    ASSERT_FALSE(error) << error->message;
    opti.optimize(error);
    ASSERT_FALSE(error) << error->message;
    const std::vector<int> listed = *opti.mask_index.river;
    ASSERT_EQ(ids_of(basin, listed), (std::vector<int>{5, 3}));

    // The mean of the criteria of the listed columns of the whole series transformed.
    Abstract_input_output simulated = opti.outputs.riverflow;
    // The log transform is applied to every column of a copy, including columns the block did not
    // run.
    simulated.transform(Series_transform::log);
    const Input& obs = opti.riverobs_transformed;
    // Only the calibration window's rows of the listed columns are kept, from both the observed
    // and the simulated series.
    const auto observed =
        mod_metrics::steps_section(*obs.data, obs.ntime, opti.iopti_start, opti.iopti_end, listed);
    const auto section =
        mod_metrics::steps_section(*simulated.data, simulated.ntime, opti.iopti_start, opti.iopti_end, listed);
    const std::vector<float> scores = mod_metrics::kge(observed, section, obs.nodata);
    // The negative mean of the two KGE scores, each weighted 1/2, written as the same float
    // operations so EXPECT_EQ can hold exactly.
    const float expected = -(scores[0] * 1.0f / 2.0f + scores[1] * 1.0f / 2.0f);

    float f = 0.0f;
    opti.get_objective(f, mod_metrics::kge);
    EXPECT_EQ(f, expected);
    // Fills every unlisted column with NaN. A bit-equal objective afterwards shows those columns
    // are never read.
    for (int j = 0; j < opti.outputs.riverflow.nvar; ++j)
        if (std::find(listed.begin(), listed.end(), j) == listed.end())
            std::fill(opti.outputs.riverflow.column(j).begin(), opti.outputs.riverflow.column(j).end(),
                      std::numeric_limits<float>::quiet_NaN());
    float again = 0.0f;
    opti.get_objective(again, mod_metrics::kge);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(again), std::bit_cast<std::uint32_t>(f));
}
