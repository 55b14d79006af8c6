// One step of production and transfer of one watershed, checked against numbers worked
// out by hand from the store formulas.
#include <gtest/gtest.h>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

constexpr float tol = 2e-4f;

// One watershed, one step of rainfall 5 (doubled by a 100 % correction) and PET 3; a
// Thornthwaite bucket alone (progressive capacity 0), a transfer store and two
// groundwater reservoirs, half-lives counted in steps, area 86.4 km2 so that 1 mm per
// day is 1 m3/s.
Run_setup one_step_setup() {
    Run_setup s(tree_of({{1, 0}}), inputs_of(1, constant(2, 1, 5.0f), constant(2, 1, 3.0f)));
    Watershed& w = s.watershed(0);
    w.unit_time_step = true;
    w.correction.rainfall.value = 100.0f;
    w.river.area.value = 86.4f;
    w.thornthwaite.capacity.value = 100.0f;
    w.progressive.capacity.value = 0.0f;
    w.transfer.runsee.value = 100.0f;
    w.transfer.halflife.param.value = 0.5f;  // divisor 4/3
    w.groundwater.reservoirs.emplace(2);
    Groundwater_reservoir& r1 = (*w.groundwater.reservoirs)[0];
    r1.halflife.halflife_drainage.value = 10.0f;  // combined 5 steps: divisor 7.725
    r1.halflife.halflife_baseflow.value = 10.0f;
    r1.exchanges.value = -20.0f;
    Groundwater_reservoir& r2 = (*w.groundwater.reservoirs)[1];
    r2.halflife.halflife_drainage.value = 0.0f;  // all baseflow, 4 steps: divisor 6.285
    r2.halflife.halflife_baseflow.value = 4.0f;
    r2.overflow.threshold.value = 22.0f;
    r2.overflow.halflife.param.value = 1.0f;  // divisor 2
    w.groundwater.base_level.value = 100.0f;
    w.groundwater.storage.coefficient.value = 0.05f;
    return s;
}

TEST(engine_step, production_and_transfer_of_one_step) {
    Run_setup setup = one_step_setup();
    Simulation sim = setup.simulation();
    Watershed& w = (*sim.tree.watersheds)[0];
    w.thornthwaite.level = 98.0f;
    w.transfer.level = 10.0f;
    (*w.groundwater.reservoirs)[0].level = 100.0f;
    (*w.groundwater.reservoirs)[1].level = 20.0f;
    Error error;
    sim.run_strahler(1, 1, error);
    ASSERT_FALSE(error) << error->message;
    const Output_collection& o = sim.outputs;

    // Bucket: 98 + 10 - 3 spills 5 above its capacity.
    EXPECT_EQ(at(o.rainfall, 1, 0), 10.0f);
    EXPECT_EQ(at(o.pet, 1, 0), 3.0f);
    EXPECT_EQ(at(o.aet, 1, 0), 3.0f);
    EXPECT_EQ(at(o.upet, 1, 0), 0.0f);
    EXPECT_EQ(at(o.total_runoff, 1, 0), 5.0f);
    EXPECT_EQ(at(o.h_thorn, 1, 0), 100.0f);
    EXPECT_EQ(at(o.snow, 1, 0), 0.0f);  // no temperature series: no snow step

    // Transfer: W = 15, level 3.3708, runoff 0.9682, seepage 10.661.
    EXPECT_NEAR(at(o.h_soil, 1, 0), 3.37079f, tol);
    EXPECT_NEAR(at(o.soil_runoff, 1, 0), 0.96824f, tol);
    EXPECT_NEAR(at(o.soil_seepage, 1, 0), 10.66097f, tol);
    EXPECT_EQ(at(o.soil_overflow, 1, 0), 0.0f);

    // Reservoir 1: 110.661 / 7.725 leaves, half baseflow, half drainage; exchange -20 %.
    EXPECT_NEAR(at(o.gw_h, 0, 1, 0), 96.33597f, tol);
    EXPECT_NEAR(at(o.gw_baseflow, 0, 1, 0), 7.16250f, tol);
    EXPECT_NEAR(at(o.gw_drainage, 0, 1, 0), 7.16250f, tol);
    EXPECT_NEAR(at(o.gw_exchanges, 0, 1, 0), -1.43250f, tol);
    // Reservoir 2 receives the drainage: 27.1625 / 6.285 is all baseflow, then half of
    // what stands above 22 spills.
    EXPECT_NEAR(at(o.gw_baseflow, 1, 1, 0), 4.32165f, tol);
    EXPECT_EQ(at(o.gw_drainage, 1, 1, 0), 0.0f);
    EXPECT_NEAR(at(o.gw_overflow, 1, 1, 0), 0.42043f, tol);
    EXPECT_NEAR(at(o.gw_h, 1, 1, 0), 22.42043f, tol);

    // Local flow: runoff + baseflow, exchange and overflow of both reservoirs.
    EXPECT_NEAR(at(o.local_flow, 1, 0), 11.44032f, tol);
    EXPECT_NEAR(at(o.riverflow, 1, 0), 11.44032f, tol);
    // Groundwater level: 100 + 0.1 * 96.336 / 0.05.
    EXPECT_NEAR(at(o.watertable, 1, 0), 292.6719f, 1e-3f);
}

// Snow without a snow series, degree-day coefficient 3 mm per degree and day, a large
// empty bucket: step 1 freezes, step 2 melts the pack, step 3 freezes a little snow that
// evaporates within the step.
TEST(engine_step, snow_pack_through_freeze_and_melt) {
    Input temperature = daily({{-2.0f, 5.0f, -2.0f}});
    Run_setup setup(tree_of({{1, 0}}), inputs_of(1, daily({{10.0f, 2.0f, 1.0f}}), daily({{1.0f, 1.0f, 3.0f}})));
    setup.inputs.temperature = Meteo_input{temperature};
    Watershed& w = setup.watershed(0);
    w.snow.degree_day.coefficient.value = 3.0f;
    w.thornthwaite.capacity.value = 100.0f;
    w.progressive.capacity.value = 0.0f;
    w.transfer.runsee.value = 0.0f;  // no transfer store
    Simulation sim = setup.simulation();
    Error error;
    sim.run_strahler(1, 3, error);
    ASSERT_FALSE(error) << error->message;
    const Output_collection& o = sim.outputs;

    struct Row {
        float snow, aet, upet, total_runoff, h_snow, h_thorn;
    };
    const Row expected[] = {
        // All 10 mm fall as snow; 1 mm evaporates from the pack.
        {1e20f, 1.0f, 0.0f, 0.0f, 9.0f, 0.0f},
        // Degree-day melt 15 empties the pack (melt 9); the 2 mm of rain reach the bucket
        // with the whole PET.
        {1e20f, 1.0f, 0.0f, 9.0f, 0.0f, 1.0f},
        // 1 mm of snow evaporates in the step; it does not reach the bucket as rain.
        {1e20f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE("step " + std::to_string(t));
        const Row& e = expected[t - 1];
        EXPECT_EQ(at(o.snow, t, 0), e.snow);
        EXPECT_EQ(at(o.aet, t, 0), e.aet);
        EXPECT_EQ(at(o.upet, t, 0), e.upet);
        EXPECT_EQ(at(o.total_runoff, t, 0), e.total_runoff);
        EXPECT_EQ(at(o.h_snow, t, 0), e.h_snow);
        EXPECT_EQ(at(o.h_thorn, t, 0), e.h_thorn);
        EXPECT_EQ(at(o.soil_runoff, t, 0), e.total_runoff);  // without a transfer store
    }
}

// Which soil stores run, by the signs of the two capacities: rainfall 10 and PET 4 into
// a bucket 2 mm below its capacity and a half-full progressive store.
TEST(engine_step, soil_stores_by_capacity) {
    struct Case {
        const char* name;
        float thorn_capacity, prog_capacity;
        bool thorn_changes, prog_changes, any_store;
    };
    const Case cases[] = {
        {"both", 100, 150, true, true, true},
        {"Thornthwaite alone", 100, 0, true, false, true},
        {"progressive alone", 0, 150, false, true, true},
        {"progressive alone, negative bucket", -5, 150, false, true, true},
        {"zero bucket passes the surplus", 0, 0, false, false, true},
        {"no store", -1, 0, false, false, false},
        {"no store, both negative", -5, -5, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run_setup setup(tree_of({{1, 0}}), inputs_of(1, constant(2, 1, 10.0f), constant(2, 1, 4.0f)));
        Watershed& w = setup.watershed(0);
        w.transfer.runsee.value = 0.0f;
        w.thornthwaite.capacity.value = c.thorn_capacity;
        w.progressive.capacity.value = c.prog_capacity;
        Simulation sim = setup.simulation();
        Watershed& run = (*sim.tree.watersheds)[0];
        run.thornthwaite.level = c.thorn_capacity > 0 ? c.thorn_capacity - 2.0f : 0.0f;
        run.progressive.level = c.prog_capacity > 0 ? c.prog_capacity / 2.0f : 0.0f;
        const float thorn_before = run.thornthwaite.level;
        const float prog_before = run.progressive.level;
        Error error;
        sim.run_strahler(1, 1, error);
        ASSERT_FALSE(error);
        const Output_collection& o = sim.outputs;
        EXPECT_EQ(at(o.h_thorn, 1, 0) != thorn_before, c.thorn_changes);
        EXPECT_EQ(at(o.h_prog, 1, 0) != prog_before, c.prog_changes);
        const float stored = at(o.h_thorn, 1, 0) - thorn_before + at(o.h_prog, 1, 0) - prog_before;
        // Every store that runs meets the PET from the rainfall; water is kept.
        EXPECT_EQ(at(o.aet, 1, 0), c.any_store ? 4.0f : 0.0f);
        EXPECT_NEAR(at(o.total_runoff, 1, 0) + stored, c.any_store ? 6.0f : 0.0f, 1e-5f);
    }
}

// The transfer overflow (threshold 2, released in one step) goes to the river, to the
// first groundwater reservoir or out of the model.
TEST(engine_step, transfer_overflow_modes) {
    struct Case {
        const char* loss;
        bool in_river, in_groundwater;
    };
    const Case cases[] = {{"no", true, false},
                          {"anything", true, false},
                          {"loss", false, false},
                          {"loss    ", false, false},
                          {"groundwater", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loss);
        Run_setup setup(tree_of({{1, 0}}), inputs_of(1, constant(2, 1, 10.0f), constant(2, 1, 0.0f)));
        Watershed& w = setup.watershed(0);
        w.river.area.value = 86.4f;
        w.unit_time_step = true;
        w.thornthwaite.capacity.value = 0.0f;
        w.progressive.capacity.value = 0.0f;
        w.transfer.overflow.threshold.value = 2.0f;
        w.transfer.overflow.halflife.param.value = 0.0f;  // divisor 1
        w.transfer.overflow.loss = c.loss;
        w.groundwater.reservoirs.emplace(1);
        (*w.groundwater.reservoirs)[0].halflife.halflife_baseflow.value = 1.0f;
        Simulation sim = setup.simulation();
        Error error;
        sim.run_strahler(1, 1, error);
        ASSERT_FALSE(error);
        const Output_collection& o = sim.outputs;
        const float spill = at(o.soil_overflow, 1, 0);
        EXPECT_EQ(spill, 8.0f);
        const float seepage = at(o.soil_seepage, 1, 0);
        const float reservoir_in = at(o.gw_baseflow, 0, 1, 0) + at(o.gw_h, 0, 1, 0);
        EXPECT_NEAR(reservoir_in, c.in_groundwater ? seepage + spill : seepage, 1e-5f);
        const float without_spill = at(o.soil_runoff, 1, 0) + at(o.gw_baseflow, 0, 1, 0);
        EXPECT_NEAR(at(o.local_flow, 1, 0), c.in_river ? without_spill + spill : without_spill, 1e-5f);
    }
}

// Without a transfer store the total runoff is the soil runoff and the reservoirs stop.
TEST(engine_step, no_transfer_store) {
    Run_setup setup = one_step_setup();
    setup.watershed(0).transfer.runsee.value = 0.0f;
    Simulation sim = setup.simulation();
    (*(*sim.tree.watersheds)[0].groundwater.reservoirs)[0].level = 100.0f;
    Error error;
    sim.run_strahler(1, 1, error);
    ASSERT_FALSE(error);
    const Output_collection& o = sim.outputs;
    EXPECT_EQ(at(o.soil_runoff, 1, 0), at(o.total_runoff, 1, 0));
    EXPECT_EQ(at(o.soil_seepage, 1, 0), 0.0f);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(at(o.gw_h, k, 1, 0), 0.0f);
        EXPECT_EQ(at(o.gw_baseflow, k, 1, 0), 0.0f);
    }
    EXPECT_EQ((*(*sim.tree.watersheds)[0].groundwater.reservoirs)[0].level, 100.0f);
    EXPECT_EQ(at(o.local_flow, 1, 0), at(o.total_runoff, 1, 0));
}

// Groundwater pumping taken directly from the observed reservoir: 1 m3/s over a day and
// 86.4 km2 is 1 mm; what the reservoir cannot give is the unmet pumping.
TEST(engine_step, direct_pumping_from_the_observed_reservoir) {
    struct Case {
        const char* name;
        int observed;
        float level_2, unmet;
    };
    const Case cases[] = {
        {"observed reservoir 2 pays", 2, 0.0f, 1.0f},
        {"observed reservoir outside the cascade", 3, 5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run_setup setup(tree_of({{1, 0}}), inputs_of(1, constant(2, 1, 0.0f), constant(2, 1, 0.0f)));
        setup.inputs.groundwaterpumping = constant(2, 1, -6.0f);
        Watershed& w = setup.watershed(0);
        w.river.area.value = 86.4f;
        w.groundwater.direct_reservoir_pumping = true;
        w.groundwater.observed_reservoir = c.observed;
        w.groundwater.reservoirs.emplace(2);
        // A very slow second reservoir: it keeps nearly all it holds over the step.
        (*w.groundwater.reservoirs)[1].halflife.halflife_baseflow.value = 1e6f;
        Simulation sim = setup.simulation();
        (*(*sim.tree.watersheds)[0].groundwater.reservoirs)[1].level = 5.0f;
        Error error;
        sim.run_strahler(1, 1, error);
        ASSERT_FALSE(error);
        EXPECT_NEAR(at(sim.outputs.gw_h, 1, 1, 0), c.level_2, 1e-4f);
        EXPECT_NEAR(at(sim.outputs.gw_unmet_pump, 1, 0), c.unmet, 1e-5f);
    }
}

}  // namespace
