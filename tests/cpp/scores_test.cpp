// Scores of a simulation against its observations.
#include <gtest/gtest.h>

#include <vector>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// Two outlets whose river flows are their rainfalls (zero bucket, no PET, no transfer
// store, 86.4 km2): 1 to 6 and 2 throughout.
Run_setup two_outlets() {
    Run_setup s(tree_of({{1, 0}, {2, 0}}),
                inputs_of(2, daily({{1, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 2, 2}}), constant(6, 2, 0.0f)));
    for (int i = 0; i < 2; ++i) {
        Watershed& w = s.watershed(i);
        w.river.area.value = 86.4f;
        w.thornthwaite.capacity.value = 0.0f;
        w.progressive.capacity.value = 0.0f;
        w.transfer.runsee.value = 0.0f;
    }
    return s;
}

Simulation run(Run_setup& setup) {
    Simulation sim = setup.simulation();
    Error error;
    sim.super_run(error);
    EXPECT_FALSE(error);
    return sim;
}

TEST(scores, river_and_groundwater) {
    Run_setup setup = two_outlets();
    setup.inputs.riverobs = daily({{1, 2, 3, 4, 5, 7}, {-2, -2, -2, -2, -2, -2}});
    setup.inputs.riverobs.nodata = -2.0f;
    setup.inputs.groundwaterobs = daily({{1, -1, 1, -1, 1, -1}, {9999, 9999, 9999, 9999, 9999, 9999}});
    setup.inputs.groundwaterobs.nodata = 9999.0f;
    Simulation sim = run(setup);
    std::vector<Metrics_riverflow> river(2);
    std::vector<Metrics_groundwater> groundwater(2);
    Error error;
    sim.compute_metrics(river, groundwater, 1, 6, error);
    ASSERT_FALSE(error);

    // Worked out from the formulas: observed 1 2 3 4 5 7 against simulated 1 to 6, as
    // they are, as square roots and as logarithms.
    const Metrics_riverflow& m = river[0];
    const float tol = 1e-5f;
    EXPECT_NEAR(m.nse, 0.957142857f, tol);
    EXPECT_NEAR(m.kge, 0.858153225f, tol);
    EXPECT_NEAR(m.kge_2012, 0.896215852f, tol);
    EXPECT_NEAR(m.ratio, 0.954545455f, tol);
    EXPECT_NEAR(m.nse_sqrt, 0.977737851f, tol);
    EXPECT_NEAR(m.kge_sqrt, 0.911918798f, tol);
    EXPECT_NEAR(m.kge_2012_sqrt, 0.928009616f, tol);
    EXPECT_NEAR(m.nse_log, 0.990219694f, tol);
    EXPECT_NEAR(m.kge_log, 0.945466147f, tol);
    EXPECT_NEAR(m.kge_2012_log, 0.964372905f, tol);
    // No observation at all: every score missing.
    for (const float v : river[1].in_file_order()) EXPECT_EQ(v, 1e20f);
    // Levels of 0 against observations of mean 0.
    EXPECT_EQ(groundwater[0].nse, 0.0f);
    EXPECT_EQ(groundwater[1].nse, 1e20f);

    // A window of steps 2 to 6.
    sim.compute_metrics(river, groundwater, 2, 6, error);
    ASSERT_FALSE(error);
    EXPECT_NEAR(river[0].nse, 0.932432432f, tol);
    EXPECT_NEAR(river[0].ratio, 0.952380952f, tol);
    // The scoring changes neither the observations nor the outputs.
    EXPECT_EQ(*sim.inputs.riverobs.data, *setup.inputs.riverobs.data);
    EXPECT_EQ(at(sim.outputs.riverflow, 6, 0), 6.0f);
}

TEST(scores, without_observations_and_errors) {
    Run_setup setup = two_outlets();
    Simulation sim = run(setup);
    std::vector<Metrics_riverflow> river(2);
    std::vector<Metrics_groundwater> groundwater(2);
    Error error;
    sim.compute_metrics(river, groundwater, 1, 6, error);
    ASSERT_FALSE(error);
    for (const Metrics_riverflow& m : river)
        for (const float v : m.in_file_order()) EXPECT_EQ(v, 1e20f);
    for (const Metrics_groundwater& m : groundwater) EXPECT_EQ(m.nse, 1e20f);

    sim.compute_metrics(river, groundwater, 0, 6, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid step range 0 to 6 (steps 1 to 6, first not after last)");
    error.reset();
    std::vector<Metrics_groundwater> one(1);
    sim.compute_metrics(river, one, 1, 6, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Metrics of 1 watersheds for a tree of 2 watersheds");
}

}  // namespace
