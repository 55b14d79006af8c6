// The calibration record: its parameter vector, the threshold rule, the least-squares
// estimates, the objective, and whole calibrations of small basins whose observations
// were made by the model itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <vector>

#include "parameters/watershed_parameters.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using namespace simulation_fixture;

// A calibration record holding only a tree: enough for the vector's operations.
Opti_simulation vector_record(Tree tree) {
    Opti_simulation opti;
    opti.tree = std::move(tree);
    const auto n = opti.tree.watersheds->size();
    // The mask is true for every watershed that is not a confluence.
    opti.mask.emplace(n);
    for (std::size_t i = 0; i < n; ++i) (*opti.mask)[i] = !(*opti.tree.watersheds)[i].is_confluence;
    // watershed_order holds positions sorted by descending watershed id: ids 1, 2, 3 at positions
    // 0, 1, 2 give 2, 1, 0.
    opti.watershed_order.emplace(n);
    std::iota(opti.watershed_order->begin(), opti.watershed_order->end(), 0);
    std::sort(opti.watershed_order->begin(), opti.watershed_order->end(), [&](auto a, auto b) {
        return (*opti.tree.watersheds)[static_cast<std::size_t>(a)].id >
               (*opti.tree.watersheds)[static_cast<std::size_t>(b)].id;
    });
    return opti;
}

Watershed& at_position(Opti_simulation& opti, int i) { return (*opti.tree.watersheds)[static_cast<std::size_t>(i)]; }

// Entry k of the parameter vector; init_param must have filled opti_param first.
const Opti_param& entry(const Opti_simulation& opti, int k) { return (*opti.opti_param)[static_cast<std::size_t>(k)]; }

}  // namespace

TEST(opti_vector, layout_owners_and_scaling) {
    // Watersheds 1 and 3 drain into 2, which is marked a confluence below; 1 has one reservoir and
    // 3 has two.
    Tree tree = tree_of({{1, 2}, {2, 0}, {3, 2}});
    (*tree.watersheds)[0].groundwater.reservoirs.emplace(1);
    (*tree.watersheds)[1].is_confluence = true;
    (*tree.watersheds)[2].groundwater.reservoirs.emplace(2);
    (*tree.watersheds)[2].correction.area.value = 0.8f;
    Opti_simulation opti = vector_record(std::move(tree));
    Error error;
    opti.init_param(error);
    ASSERT_FALSE(error) << error->message;

    ASSERT_EQ(opti.opti_param->size(), 61u);  // 23 + 5, no block for the confluence, 23 + 10
    // Each block has 23 entries plus 5 per reservoir: 23 + 5 = 28 for watershed 1, then 23 + 2 × 5
    // = 33 for watershed 3.
    for (int k = 0; k < 61; ++k) {
        SCOPED_TRACE(k);
        // param_index restarts at 0 in each block, so entry 28 is index 0 of watershed 3.
        EXPECT_EQ(entry(opti, k).watershed_id, k < 28 ? 1 : 3);
        EXPECT_EQ(entry(opti, k).param_index, k < 28 ? k : k - 28);
    }
    // The area correction is held ten times larger; the watershed keeps its own value.
    EXPECT_FLOAT_EQ(entry(opti, 28 + 2).param.value, 8.0f);
    EXPECT_FLOAT_EQ(entry(opti, 28 + 2).param.upper, 70.0f);
    // set_param writes the vector back to the watersheds with the area correction divided by ten:
    // the entry stays 8.0 while the watershed gets 0.8.
    opti.set_param();
    EXPECT_FLOAT_EQ(entry(opti, 28 + 2).param.value, 8.0f);
    EXPECT_FLOAT_EQ(at_position(opti, 2).correction.area.value, 0.8f);
    // Entry 23 + 5 + 2 of the third block is the exchange of its second reservoir.
    at_position(opti, 2).groundwater.reservoirs->at(1).exchanges.value = 7.5f;
    // get_param reads the watersheds into the vector; 28 + 23 + 5 + 2 = 58 starts at the third
    // block, passes its 23 fixed entries and the first reservoir's 5, and lands on the exchange.
    opti.get_param();
    EXPECT_EQ(entry(opti, 28 + 23 + 5 + 2).param.value, 7.5f);
}

TEST(opti_vector, nudges_ties_and_searched_entries) {
    Tree tree = tree_of({{1, 0}, {2, 1}});
    for (Watershed& w : *tree.watersheds) {
        w.groundwater.reservoirs.emplace(1);
        w.transfer.halflife.param.opti = false;  // searched by default
    }
    Watershed& first = (*tree.watersheds)[0];
    // Capacity 0 lies below its lower bound 0.05, and progressive capacity 12 lies above its upper
    // bound 10.
    first.thornthwaite.capacity = {.value = 0.0f, .lower = 0.05f, .upper = 10.0f, .opti = true};
    first.progressive.capacity = {.value = 12.0f, .lower = 0.05f, .upper = 10.0f, .opti = true};
    Watershed& second = (*tree.watersheds)[1];
    // sameas = 1 ties the second watershed's capacity to that of watershed 1.
    second.thornthwaite.capacity = {.value = 3.0f, .lower = 0.05f, .upper = 10.0f, .opti = true, .sameas = 1};
    Opti_simulation opti = vector_record(std::move(tree));
    Error error;
    opti.init_param(error);
    ASSERT_FALSE(error) << error->message;

    // init_param moves out-of-bound starts 0.0001 inside: 0.05 + 0.0001 = 0.0501 and 10 − 0.0001 =
    // 9.9999; entries 5 and 6 are the two capacities.
    EXPECT_FLOAT_EQ(entry(opti, 5).param.value, 0.0501f);
    EXPECT_FLOAT_EQ(entry(opti, 6).param.value, 9.9999f);
    EXPECT_FALSE(entry(opti, 28 + 5).param.opti);  // tied, never searched
    // Both reach the watersheds at once, so a later reading keeps them.
    EXPECT_FLOAT_EQ(at_position(opti, 0).thornthwaite.capacity.value, 0.0501f);
    // The tie also clears opti on the tied watershed's own parameter.
    EXPECT_FALSE(at_position(opti, 1).thornthwaite.capacity.opti);

    // The searched entries, in vector order, out and back.
    std::vector<Parameter> x(3);
    // get_param_opti fills the front of x with the two searched entries; the third slot stays a
    // default Parameter.
    opti.get_param_opti(x);
    EXPECT_FLOAT_EQ(x[0].value, 0.0501f);
    EXPECT_FLOAT_EQ(x[1].value, 9.9999f);
    EXPECT_FALSE(x[2].opti);  // only two were searched; the rest is the default
    x[0].value = 4.0f;
    // set_param_opti takes exactly the searched entries; set_param_sameas_values then copies
    // watershed 1's new 4.0 into the tied entry 28 + 5.
    opti.set_param_opti(std::span<const Parameter>(x).first(2));
    opti.set_param_sameas_values();
    EXPECT_FLOAT_EQ(entry(opti, 28 + 5).param.value, 4.0f);
}

TEST(opti_vector, ties_resolve_by_parameter_not_position) {
    // Watershed 1 has one reservoir, watershed 2 two: the same block position names
    // different parameters in them.
    Tree tree = tree_of({{1, 0}, {2, 1}});
    // n_influences = 1 gives each watershed one groundwater influence to carry in its block.
    tree.sizes.n_influences = 1;
    Watershed& first = (*tree.watersheds)[0];
    first.groundwater.reservoirs.emplace(1);
    first.influence.groundwater.emplace(1);
    first.influence.groundwater->at(0).halflife_fall.param.value = 6.0f;
    Watershed& second = (*tree.watersheds)[1];
    second.groundwater.reservoirs.emplace(2);
    second.influence.groundwater.emplace(1);
    // Tied to watershed 1, so its own 1.0 must give way to the lead's 6.0.
    second.influence.groundwater->at(0).halflife_fall.param = {.value = 1.0f, .sameas = 1};
    second.groundwater.reservoirs->at(1).exchanges = {.value = 2.5f, .sameas = 1};  // 1 has no second
    Opti_simulation opti = vector_record(std::move(tree));
    Error error;
    opti.init_param(error);
    ASSERT_FALSE(error) << error->message;
    opti.set_param_sameas_values();
    // Ties are resolved in the vector first, and set_param then carries them to the watersheds.
    opti.set_param();

    // The influence half-life takes 6.0 from watershed 1's matching parameter, not from whatever
    // sits at the same block position.
    EXPECT_EQ(at_position(opti, 1).influence.groundwater->at(0).halflife_fall.param.value, 6.0f);
    // Watershed 1 has no second reservoir to copy from, so the exchange keeps its own 2.5, and
    // init_param reported no error.
    EXPECT_EQ(at_position(opti, 1).groundwater.reservoirs->at(1).exchanges.value, 2.5f);
}

TEST(opti_vector, threshold_rule) {
    const struct {
        const char* name;
        float value;
        float level;
        bool opti;
        float value_after;
        float level_after;
    } cases[] = {
        {"above the level by more than 0.001", 300.0f, 250.0f, true, 249.97f, 249.97f},
        {"within 0.001 of the level", 250.0005f, 250.0f, true, 250.0f, 250.0f},
        {"negative", -1.0f, 250.0f, true, 0.0f, 250.0f},
        {"not calibrated", 300.0f, 250.0f, false, 300.0f, 250.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parameter p{.value = c.value, .opti = c.opti};
        float level = c.level;
        // A calibrated value more than 0.001 above the level takes both value and level down to
        // level − 0.03 (300 and 250 give 249.97). Within 0.001 the value snaps to the level, a
        // negative value becomes 0 with the level kept, and an uncalibrated value is left alone.
        mod_opti_simulation::apply_threshold(p, level);
        EXPECT_FLOAT_EQ(p.value, c.value_after);
        EXPECT_FLOAT_EQ(level, c.level_after);
    }

    Opti_simulation opti = vector_record(tree_of({{1, 0}}));
    Watershed& w = at_position(opti, 0);
    w.snow.correction.temperature = {.value = -5.0f, .lower = -20.0f, .upper = 20.0f, .opti = true};
    w.snow.min_temperature = -3.0f;
    w.snow.max_stock = 0.0f;  // snow never stored
    // threshold_effect works on the watershed itself: with no snow storage, the calibrated
    // temperature correction of −5 ends at 3.05, given a minimum temperature of −3.
    opti.threshold_effect();
    EXPECT_FLOAT_EQ(w.snow.correction.temperature.value, 3.05f);
}

namespace {

// A record of one watershed over `steps` steps, window and simulation period all of
// them, with the outputs the estimates read.
Opti_simulation estimate_record(int steps) {
    Opti_simulation opti = vector_record(tree_of({{1, 0}}));
    Watershed& w = at_position(opti, 0);
    w.groundwater.reservoirs.emplace(1);
    opti.n_steps = steps;
    opti.deltat = 86400;
    // The simulation period and the calibration window are both 1-based and both cover steps 1 to
    // steps.
    opti.simulation_settings.istart = 1;
    opti.simulation_settings.iend = steps;
    opti.iopti_start = 1;
    opti.iopti_end = steps;
    // Array sizes come from the tree before the outputs are sized, with no dates and default
    // output settings.
    opti.tree.set_max_array_sizes();
    opti.outputs.init_output_collection(steps, std::span<const Datetime>{}, opti.tree, Output_settings{});
    return opti;
}

}  // namespace

TEST(opti_estimates, water_table_storage_and_base_level) {
    const std::vector<float> levels{10.0f, 20.0f, 35.0f, 50.0f, 42.0f};
    Opti_simulation opti = estimate_record(5);
    std::vector<float> observed;
    // The simulated level of the first reservoir at step t, with observed = 100 + 2 × level, an
    // exact line.
    for (std::size_t t = 0; t < levels.size(); ++t) {
        (*opti.outputs.gw_h)[0].cell(static_cast<int>(t), 0) = levels[t];
        observed.push_back(100.0f + 2.0f * levels[t]);
    }
    Watershed& w = at_position(opti, 0);
    w.groundwater.storage.opti_regression = true;
    w.groundwater.base_level.opti = true;
    // 9999 marks a missing observation. The base level takes the intercept 100, and the
    // coefficient lands on 0.05 from the fit alone, as resetting it to 1.0 below changes nothing.
    opti.correlation_watertable(0, observed, 9999.0f);
    EXPECT_NEAR(w.groundwater.storage.coefficient.value, 0.05f, 1e-6f);
    EXPECT_NEAR(w.groundwater.base_level.value, 100.0f, 1e-3f);

    // A missing observation drops its step from every variable.
    observed[2] = 9999.0f;
    w.groundwater.storage.coefficient.value = 1.0f;
    opti.correlation_watertable(0, observed, 9999.0f);
    // Dropping step 3 leaves four points on the same line, so the estimate is unchanged.
    EXPECT_NEAR(w.groundwater.storage.coefficient.value, 0.05f, 1e-6f);

    // A level that does not vary says nothing of the coefficient: it is kept.
    w.groundwater.storage.coefficient.value = 1.0f;
    for (int t = 0; t < 5; ++t) (*opti.outputs.gw_h)[0].cell(t, 0) = 30.0f;
    opti.correlation_watertable(0, std::vector<float>{1, 2, 3, 4, 5}, 9999.0f);
    // A constant level of 30 gives no slope: the coefficient stays 1.0 and the base level is the
    // mean of 1 to 5, which is 3.
    EXPECT_FLOAT_EQ(w.groundwater.storage.coefficient.value, 1.0f);
    EXPECT_NEAR(w.groundwater.base_level.value, 3.0f, 1e-5f);

    // An observed reservoir the watershed does not have: no level term at all.
    w.groundwater.observed_reservoir = 4;
    w.groundwater.storage.opti_regression = false;
    w.groundwater.storage.coefficient.value = 0.05f;
    opti.correlation_watertable(0, std::vector<float>{7, 7, 7, 7, 9}, 9999.0f);
    // With no level term the base level is just the mean of the observations: (7 × 4 + 9) / 5 =
    // 7.4.
    EXPECT_NEAR(w.groundwater.base_level.value, 7.4f, 1e-5f);
}

TEST(opti_estimates, river_area_and_exchange) {
    const std::vector<float> local{1.0f, 3.0f, 2.0f, 5.0f, 4.0f};  // delayed local runoff [mm/step]
    Opti_simulation opti = estimate_record(5);
    // local_flow column 0 carries the delayed local runoff that the residual is fitted against.
    for (int t = 0; t < 5; ++t) opti.outputs.local_flow.cell(t, 0) = local[static_cast<std::size_t>(t)];
    opti.inputs.riverobs = daily({std::vector<float>(5, 0.0f)});
    Watershed& w = at_position(opti, 0);

    // r = k q + b: the area takes the slope, whatever b.
    std::vector<float> residual;
    for (const float q : local) residual.push_back(3.0f * q + 11.0f);
    w.river.area.opti = true;
    opti.correlation_riverflow(0, residual, -2.0f);
    // A slope of 3 of residual on runoff gives an area of 0.001 × 3 × 86400 = 259.2 with deltat
    // 86400; the intercept 11 does not enter.
    EXPECT_NEAR(w.river.area.value, 0.001f * 3.0f * 86400.0f, 1e-2f);

    // The exchange alone: the mean of what the known flow leaves, never below 0.
    w.river.area = {.value = 86.4f};
    w.correction.area.value = 1.0f;
    w.river.exchange_riverflow.opti = true;
    residual.clear();
    for (const float q : local) residual.push_back(q + 2.0f);  // 1000 * 86.4 * q / 86400 = q
    opti.correlation_riverflow(0, residual, -2.0f);
    // Each step leaves (q + 2) − q = 2, so the mean, and the exchange, is 2.
    EXPECT_NEAR(w.river.exchange_riverflow.value, 2.0f, 1e-5f);
    for (float& r : residual) r = r - 4.0f;
    opti.correlation_riverflow(0, residual, -2.0f);
    // Lowering every residual by 4 leaves −2 per step, and the exchange is clamped to 0.
    EXPECT_EQ(w.river.exchange_riverflow.value, 0.0f);

    // Nothing to estimate: nothing changes.
    w.river.exchange_riverflow.opti = false;
    // With neither river.area nor the exchange marked, even huge residuals leave the area at 86.4.
    opti.correlation_riverflow(0, std::vector<float>(5, 1e6f), -2.0f);
    EXPECT_EQ(w.river.area.value, 86.4f);
}

TEST(opti_objective, weighted_mean_of_the_usable_criteria) {
    // Three separate outlets whose river scores are averaged.
    Opti_simulation opti = vector_record(tree_of({{1, 0}, {2, 0}, {3, 0}}));
    opti.n_steps = 2;
    opti.iopti_start = 1;
    opti.iopti_end = 2;
    opti.tree.set_max_array_sizes();
    opti.outputs.init_output_collection(2, std::span<const Datetime>{}, opti.tree, Output_settings{});
    // NSE 0.5, 0.9, and no observation for the third.
    opti.riverobs_transformed = daily({{0.0f, 2.0f}, {0.0f, 4.0f}, {-2.0f, -2.0f}});
    // −2 is the nodata value, so the third watershed's column is all missing.
    opti.riverobs_transformed.nodata = -2.0f;
    const float simulated[3][2] = {{1.0f, 2.0f}, {0.4f, 4.8f}, {1.0f, 1.0f}};
    for (int w = 0; w < 3; ++w)
        for (int t = 0; t < 2; ++t) opti.outputs.riverflow.cell(t, w) = simulated[w][t];
    // All three positions take part in the river criterion.
    opti.mask_index.river = std::vector<int>{0, 1, 2};
    at_position(opti, 0).river.weight = 1.0f;
    at_position(opti, 1).river.weight = 3.0f;
    at_position(opti, 2).river.weight = 5.0f;

    // The starting 7 shows that f is overwritten, not added to.
    float f = 7.0f;
    // The result is the weighted mean of the usable NSEs, negated. Observed 0, 2 against simulated
    // 1, 2 gives 1 − 1/2 = 0.5, and (0.5 × 1 + 0.9 × 3) / (1 + 3) = 0.8, so f = −0.8. Watershed 3,
    // with weight 5, has no data and is left out.
    opti.get_objective(f, mod_metrics::nse);
    EXPECT_NEAR(f, -0.8f, 1e-6f);

    // Weights that cancel out: nothing to average.
    at_position(opti, 1).river.weight = -1.0f;
    opti.get_objective(f, mod_metrics::nse);
    // Weights 1 and −1 sum to zero, and the objective is then 0.
    EXPECT_EQ(f, 0.0f);
}

namespace {

// A basin of two watersheds (2 flows into 1) with rainfall and PET over two years, whose
// observed river flow and water table are those of a run with the true parameters.
struct Twin {
    Run_setup setup;
    Simulation truth;

    static Input_collection forcing() {
        std::vector<float> rain(730);
        std::vector<float> pet(730);
        for (std::size_t t = 0; t < rain.size(); ++t) {
            // Rain falls where (t × 7919) mod 11 < 4, with depth (t × 104729) mod 37, so 0 to 36
            // on a wet step, and the series is the same on every run.
            rain[t] = (t * 7919) % 11 < 4 ? static_cast<float>((t * 104729) % 37) : 0.0f;
            // PET swings between 0.5 and 3.5 on a 365-step cycle; 6.2831853 is 2π.
            pet[t] = 2.0f + 1.5f * std::sin(6.2831853f * static_cast<float>(t) / 365.0f);
        }
        // Both watersheds get the same rain and PET series.
        return inputs_of(2, daily({rain, rain}), daily({pet, pet}));
    }

    Twin() : setup(tree_of({{1, 0}, {2, 1}}), forcing()) {
        for (int i = 0; i < 2; ++i) {
            Watershed& w = setup.watershed(i);
            // True areas of 100 and 150; the values set here are the true parameters that the
            // calibrations must find.
            w.river.area.value = 100.0f + 50.0f * static_cast<float>(i);
            w.thornthwaite.capacity = {.value = 40.0f, .lower = 0.0f, .upper = 200.0f};
            w.progressive.capacity.value = 0.0f;
            w.transfer.runsee = {.value = 80.0f, .lower = 1.0f, .upper = 500.0f};
            w.groundwater.reservoirs.emplace(1);
            w.groundwater.reservoirs->at(0).halflife.halflife_baseflow.value = 1.0f;
            w.groundwater.storage.coefficient.value = 0.05f;
            w.groundwater.base_level.value = 100.0f;
        }
        // The run with the true parameters supplies the observations, with −2 as the river nodata
        // and 9999 as the water-table nodata.
        truth = setup.simulation();
        Error error;
        truth.super_run(error);
        EXPECT_FALSE(error);
        setup.inputs.riverobs = observations(truth.outputs.riverflow, -2.0f);
        setup.inputs.groundwaterobs = observations(truth.outputs.watertable, 9999.0f);
    }

    // Copies each simulated column into a daily Input, one column per watershed.
    static Input observations(const Output& simulated, float nodata) {
        std::vector<std::vector<float>> columns;
        for (int w = 0; w < simulated.nvar; ++w) {
            const std::span<const float> c = simulated.column(w);
            columns.emplace_back(c.begin(), c.end());
        }
        Input series = daily(columns);
        series.nodata = nodata;
        return series;
    }

    Optimization_settings settings(int maxit) const {
        Optimization_settings s;
        // Unset start and end dates make the window span every step, 1 to 730, as the window test
        // checks.
        s.starting_date.init_from_sec_date(My_date::unset);
        s.ending_date.init_from_sec_date(My_date::unset);
        s.method = "all";
        s.maxit = maxit;
        return s;
    }

    // optimize runs only after init_opti succeeds, so the error left is the first one.
    void calibrate(Opti_simulation& opti, const Optimization_settings& s, Error& error) {
        opti.init_opti(s, setup.settings, setup.inputs, setup.states, setup.tree, setup.output_settings, error);
        if (!error) opti.optimize(error);
    }
};

float nse_of(const Simulation& sim) {
    std::vector<Metrics_riverflow> river(2);
    std::vector<Metrics_groundwater> groundwater(2);
    Error error;
    // Metrics cover steps 1 to n_steps; the NSE returned is that of the watershed at position 0.
    sim.compute_metrics(river, groundwater, 1, sim.n_steps, error);
    return river[0].nse;
}

}  // namespace

TEST(opti_calibration, finds_the_parameters_that_made_the_observations) {
    Twin twin;
    for (int i = 0; i < 2; ++i) {
        Watershed& w = twin.setup.watershed(i);
        // Both watersheds start far from the truth: capacity 120 against 40, and runsee 200
        // against 80.
        w.thornthwaite.capacity.value = 120.0f;
        w.thornthwaite.capacity.opti = true;
        w.transfer.runsee.value = 200.0f;
        w.transfer.runsee.opti = true;
    }
    Opti_simulation start;
    Error error;
    // With maxit 0 this record keeps a run at the starting parameters to compare against.
    twin.calibrate(start, twin.settings(0), error);
    ASSERT_FALSE(error) << error->message;
    Opti_simulation opti;
    twin.calibrate(opti, twin.settings(300), error);
    ASSERT_FALSE(error) << error->message;

    EXPECT_GT(nse_of(opti), nse_of(start));
    EXPECT_GT(nse_of(opti), 0.99f);
    // The record's outputs are those of a plain run of its calibrated tree.
    Run_setup again = twin.setup;
    again.tree = opti.tree;
    Simulation rerun = again.simulation();
    rerun.super_run(error);
    ASSERT_FALSE(error);
    EXPECT_EQ(*rerun.outputs.riverflow.data, *opti.outputs.riverflow.data);
}

TEST(opti_calibration, least_squares_recover_the_linear_parameters) {
    Twin twin;
    for (int i = 0; i < 2; ++i) {
        Watershed& w = twin.setup.watershed(i);
        w.thornthwaite.capacity.opti = true;  // one searched parameter, at its true value
        // Area, storage coefficient and base level start far from their true values (100 or 150,
        // then 0.05 and 100) and are left to the least-squares estimates.
        w.river.area.value = 10.0f;
        w.river.area.opti = true;
        w.groundwater.storage.regression = true;
        w.groundwater.storage.coefficient = {.value = 1.0f, .lower = 0.001f, .upper = 20.0f, .opti = true};
        w.groundwater.base_level = {.value = 0.0f, .opti = true};
        w.groundwater.weight = 1.0f;
    }
    Opti_simulation opti;
    Error error;
    // Only two iterations are allowed, yet all three values must come back to the truth.
    twin.calibrate(opti, twin.settings(2), error);
    ASSERT_FALSE(error) << error->message;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Watershed& w = (*opti.tree.watersheds)[static_cast<std::size_t>(i)];
        EXPECT_NEAR(w.river.area.value, 100.0f + 50.0f * static_cast<float>(i), 0.05f);
        EXPECT_NEAR(w.groundwater.storage.coefficient.value, 0.05f, 1e-4f);
        // The intercept takes the rounding of the level's mean times the slope.
        EXPECT_NEAR(w.groundwater.base_level.value, 100.0f, 0.1f);
        // The area correction stays exactly 1: the estimate goes into river.area alone.
        EXPECT_NEAR(w.correction.area.value, 1.0f, 0.0f);
        // The coefficient estimated by regression is marked for calibration again.
        EXPECT_TRUE(w.groundwater.storage.coefficient.opti);
    }
}

TEST(opti_calibration, set_up_and_block_errors) {
    const struct {
        const char* name;
        // change alters the twin or the settings before calibration; the lambdas capture nothing,
        // so they convert to this function pointer.
        void (*change)(Twin&, Optimization_settings&);
        const char* message;
    } cases[] = {
        {"starting date between steps",
         [](Twin&, Optimization_settings& s) { s.starting_date.init_from_sec_date(first_day + 43200); },
         "Optimization starting date not included in time steps."},
        {"ending before starting",
         [](Twin&, Optimization_settings& s) {
             s.starting_date.init_from_sec_date(first_day + 86400 * 10);
             s.ending_date.init_from_sec_date(first_day + 86400 * 5);
         },
         "Optimization ending date older than optimization starting date."},
        {"no observations",
         [](Twin& t, Optimization_settings&) {
             t.setup.inputs.riverobs = Input{};
             t.setup.inputs.groundwaterobs = Input{};
         },
         "Observations needed for optimization."},
        {"groundwater weight without its observations",
         [](Twin& t, Optimization_settings&) {
             t.setup.inputs.groundwaterobs = Input{};
             t.setup.watershed(1).groundwater.weight = 1.0f;
         },
         "Groundwater observations needed for optimization."},
        {"sameas on a reservoir the named watershed lacks",
         [](Twin& t, Optimization_settings&) {
             // Watershed 2 gets a second reservoir whose exchange is tied to watershed 1, which
             // has only one; init_opti refuses this, while init_param alone did not.
             t.setup.watershed(1).groundwater.reservoirs->resize(2);
             t.setup.watershed(1).groundwater.reservoirs->at(1).exchanges.sameas = 1;
         },
         "Unknown sameas id in groundwater parameters."},
        {"unselected block", [](Twin&, Optimization_settings& s) { s.selected_watersheds = std::vector<int>{7}; },
         "No watersheds to optimize."},
        {"nothing marked",
         [](Twin& t, Optimization_settings&) {
             // Clearing the capacity and the half-lives, which are searched by default, leaves no
             // marked parameter.
             t.setup.watershed(0).thornthwaite.capacity.opti = false;
             for (int i = 0; i < 2; ++i) t.setup.watershed(i).transfer.halflife.param.opti = false;
         },
         "No parameters to optimize."},
        {"observations all missing in the window",
         [](Twin& t, Optimization_settings&) {
             // Column 1, which is watershed 2, becomes all nodata, and the message names the
             // watershed by id.
             std::fill(t.setup.inputs.riverobs.column(1).begin(), t.setup.inputs.riverobs.column(1).end(), -2.0f);
         },
         "Observations unavailable for optimization of watershed : 2"},
        {"unknown criterion", [](Twin&, Optimization_settings& s) { s.river_objective_function = "rmse"; },
         " Objective function rmse is not available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Twin twin;
        // One searched parameter keeps the set-up valid apart from each case's change.
        twin.setup.watershed(0).thornthwaite.capacity.opti = true;
        Optimization_settings s = twin.settings(3);
        c.change(twin, s);
        Opti_simulation opti;
        Error error;
        twin.calibrate(opti, s, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(opti_calibration, window_and_settings_dates) {
    Twin twin;
    twin.setup.watershed(0).thornthwaite.capacity.opti = true;
    Optimization_settings s = twin.settings(0);
    Opti_simulation opti;
    Error error;
    twin.calibrate(opti, s, error);
    ASSERT_FALSE(error);
    // The window is 1-based: with unset dates it spans steps 1 to 730, and the ending date written
    // back is the last step, 729 days after first_day.
    EXPECT_EQ(opti.iopti_start, 1);
    EXPECT_EQ(opti.iopti_end, 730);
    EXPECT_EQ(opti.optimization_settings.ending_date.sec_date, first_day + 729 * 86400);

    // A window of one day cannot be scored: the calibration stops at its first evaluation.
    s.starting_date.init_from_sec_date(first_day + 9 * 86400);
    s.ending_date = s.starting_date;
    twin.calibrate(opti, s, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "Calibration window 2001-01-10 00:00:00 to 2001-01-10 00:00:00 cannot be scored: the river flow "
              "criterion of watershed 1 is not a finite number at the starting parameters (the observed and "
              "simulated values of the window must be finite and vary).");
    // The window is stored even though the calibration then fails: steps 10 to 10.
    EXPECT_EQ(opti.iopti_start, 10);
    EXPECT_EQ(opti.iopti_end, 10);
    // A plain simulation is reset and left alone.
    EXPECT_EQ(mod_opti_simulation::as_calibration(static_cast<Simulation&>(opti)), &opti);
}

TEST(opti_calibration, metrics_files_need_a_run_over_the_period) {
    Twin twin;
    twin.setup.watershed(0).thornthwaite.capacity.opti = true;
    Opti_simulation opti;
    Error error;
    // The record is set up but not optimized.
    opti.init_opti(twin.settings(0), twin.setup.settings, twin.setup.inputs, twin.setup.states, twin.setup.tree,
                   twin.setup.output_settings, error);
    ASSERT_FALSE(error) << error->message;
    test_util::Temp_dir dir;
    // Set up, not run: no scores to write, as write_outputs refuses.
    opti.write_opti_simulation_outputs(dir.path().string(), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The simulation has not run: it has no results to write.");
    // The refusal writes nothing, not even an empty file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    opti.optimize(error);
    ASSERT_FALSE(error) << error->message;
    opti.write_opti_simulation_outputs(dir.path().string(), error);
    ASSERT_FALSE(error) << error->message;
    // After optimize there is one metrics file for river flow and one for the water table.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "metrics_opti_riverflow.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "metrics_opti_watertable.csv"));
}

TEST(opti_record, reset_and_copies_keep_the_kind) {
    Opti_simulation opti;
    opti.iopti_start = 5;
    opti.opti_param.emplace(3);
    Simulation& as_simulation = opti;
    // clone through the base must keep the calibration kind and copy opti_param into new storage:
    // the same size at a different address.
    const std::unique_ptr<Simulation> copy = as_simulation.clone();
    ASSERT_EQ(copy->kind(), Simulation_kind::calibration);
    EXPECT_EQ(mod_opti_simulation::as_calibration(*copy)->opti_param->size(), 3u);
    EXPECT_NE(&*mod_opti_simulation::as_calibration(*copy)->opti_param, &*opti.opti_param);

    // reset through the base keeps the kind but clears the calibration state, with iopti_start
    // back to 0 and opti_param emptied.
    as_simulation.reset();
    EXPECT_EQ(as_simulation.kind(), Simulation_kind::calibration);
    EXPECT_EQ(opti.iopti_start, 0);
    EXPECT_FALSE(opti.opti_param);

    Simulation plain;
    // A plain Simulation is not a calibration, so as_calibration gives nullptr.
    EXPECT_EQ(mod_opti_simulation::as_calibration(plain), nullptr);
}

TEST(opti_progress, line_of_an_evaluation) {
    const struct {
        int iteration;
        float best;
        const char* line;
    } cases[] = {
        {0, -0.8f, "Iteration 0: objective function =  0.800000"},
        {412, -0.7043651f, "Iteration 412: objective function =  0.704365"},
        {3, 1e10f, "Iteration 3: objective function = *********"},  // nothing accepted yet
        {3, std::numeric_limits<float>::quiet_NaN(), "Iteration 3: objective function =       NaN"},
        {3, std::numeric_limits<float>::infinity(), "Iteration 3: objective function = -Infinity"},
        {3, 0.0f, "Iteration 3: objective function = -0.000000"},
    };
    // progress_line prints the negated best in a nine-character field with six decimals, so −0.8
    // shows as 0.800000. A value too wide for the field, such as 1e10, fills it with asterisks.
    // NaN and infinity are spelt out and right-aligned, and a negated 0 keeps its sign as
    // −0.000000.
    for (const auto& c : cases) EXPECT_EQ(mod_opti_simulation::progress_line(c.iteration, c.best), c.line);
}
