// Routing down the tree with fractional lags, the outlet flow with its exchange and
// pumping, the river budget and the groundwater level.
#include <gtest/gtest.h>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// Watersheds 1 and 2 flow into 3. Each turns its rainfall into local flow unchanged (a
// zero bucket, no PET, no transfer store) over 86.4 km2, so 1 mm per day is 1 m3/s.
Run_setup confluence_setup() {
    Run_setup s(tree_of({{1, 3}, {2, 3}, {3, 0}}),
                inputs_of(3,
                          daily({{1, 2, 3, 4, 5, 6},
                                 {10, 20, 30, 40, 50, 60},
                                 {100, 200, 300, 400, 500, 600}}),
                          constant(6, 3, 0.0f)));
    for (int i = 0; i < 3; ++i) {
        Watershed& w = s.watershed(i);
        w.river.area.value = 86.4f;
        w.thornthwaite.capacity.value = 0.0f;
        w.progressive.capacity.value = 0.0f;
        w.transfer.runsee.value = 0.0f;
    }
    Watershed& down = s.watershed(2);
    down.river.concentration_time.param.value = 0.5f;
    down.river.propagation_time.param.value = 2.25f;
    return s;
}

std::vector<float> column(const Output& o, int w, int steps) {
    std::vector<float> v;
    for (int t = 1; t <= steps; ++t) v.push_back(at(o, t, w));
    return v;
}

TEST(routing, fractional_lags_below_a_junction) {
    Run_setup setup = confluence_setup();
    Error error;
    Simulation sim = setup.simulation();
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    // Leaves: their own local flow, no delay.
    EXPECT_EQ(column(sim.outputs.riverflow, 0, 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // Local: 0.5 q(t) + 0.5 q(t-1). Upstream: 0.75 (q1 + q2)(t-2) + 0.25 (q1 + q2)(t-3).
    EXPECT_EQ(column(sim.outputs.local_flow, 2, 6), (std::vector<float>{50, 150, 250, 350, 450, 550}));
    EXPECT_EQ(column(sim.outputs.riverflow, 2, 6),
              (std::vector<float>{50, 150, 258.25f, 369.25f, 480.25f, 591.25f}));
    // The propagation lag of 2.25 needs a history margin of 3 steps.
    EXPECT_EQ(sim.tree.sizes.max_propagation_lag, 3);
    EXPECT_EQ(sim.flows.q_outlet.first, -3);
}

TEST(routing, confluence_sums_its_upstream_flows) {
    Run_setup setup = confluence_setup();
    setup.watershed(2).is_confluence = true;
    setup.watershed(2).river.exchange_riverflow.value = -15.0f;
    setup.output_settings.budget_riverflow = true;
    Error error;
    Simulation sim = setup.simulation();
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    // No delay, no local flow; the exchange and the clipping at 0 still apply.
    EXPECT_EQ(column(sim.outputs.local_flow, 2, 6), (std::vector<float>(6, 0.0f)));
    EXPECT_EQ(column(sim.outputs.riverflow, 2, 6), (std::vector<float>{0, 7, 18, 29, 40, 51}));
    EXPECT_EQ(column(sim.outputs.rivbud_exchange, 2, 6), (std::vector<float>{-11, -15, -15, -15, -15, -15}));
    // Its budget components are the sums of those of the watersheds above it.
    EXPECT_EQ(column(sim.outputs.rivbud_runoff, 2, 6), (std::vector<float>{11, 22, 33, 44, 55, 66}));
    EXPECT_EQ(column(sim.outputs.h_thorn, 2, 6), (std::vector<float>(6, 0.0f)));
}

// The exchange takes flow away down to 0; the river pumping (10 at step 1 through a
// rise and a fall store of one-step half-lives) takes its lagged share.
TEST(routing, exchange_and_river_pumping_at_the_outlet) {
    Run_setup setup = confluence_setup();
    setup.inputs.riverpumping = daily({{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}});
    setup.output_settings.budget_riverflow = true;
    Watershed& down = setup.watershed(2);
    down.unit_time_step = true;
    down.river.exchange_riverflow.value = -100.0f;
    down.pumping.river.coefficient.value = -2.0f;
    down.pumping.river.halflife_rise.param.value = 1.0f;
    down.pumping.river.halflife_fall.param.value = 1.0f;
    Error error;
    Simulation sim = setup.simulation();
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    // Routed: 50, 150, 258.25, 369.25, ...; minus 100, at least 0; minus 2 x (2.5, 2.5,
    // 1.875, 1.25, 0.78125), at least 0.
    EXPECT_EQ(column(sim.outputs.riverflow, 2, 5), (std::vector<float>{0, 45, 154.5f, 266.75f, 378.6875f}));
    EXPECT_EQ(column(sim.outputs.rivbud_exchange, 2, 5), (std::vector<float>{-50, -100, -100, -100, -100}));
    EXPECT_EQ(column(sim.outputs.rivbud_pump, 2, 5), (std::vector<float>{0, -5, -3.75f, -2.5f, -1.5625f}));
    // The routed flows downstream would read are the final outlet flows.
    EXPECT_EQ(sim.flows.q_outlet.at(3, 2), 154.5f);
}

// Groundwater level of a watershed: base level, observed reservoir over the storage
// coefficient, lagged groundwater pumping and influences.
TEST(routing, groundwater_level) {
    struct Case {
        const char* name;
        int observed;
        float storage;
        bool with_series;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"base level alone", 1, 0.0f, false, {10, 10, 10}},
        {"observed reservoir outside the cascade", 2, 0.5f, false, {10, 10, 10}},
        {"observed reservoir", 1, 0.5f, false, {12, 11, 10.5f}},
        {"pumping and influences", 1, 0.0f, true, {10.75f, 11.25f, 11.0625f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run_setup setup(tree_of({{1, 0}}), inputs_of(1, daily({{0, 0, 0}}), daily({{0, 0, 0}})));
        if (c.with_series) {
            setup.inputs.groundwaterpumping = daily({{-10, 0, 0}});
            setup.inputs.groundwaterinfluence = std::vector<Input>{daily({{4, 0, 0}}), Input{}, daily({{0, 2, 0}})};
        }
        Watershed& w = setup.watershed(0);
        w.unit_time_step = true;
        w.groundwater.base_level.value = 10.0f;
        w.groundwater.observed_reservoir = c.observed;
        w.groundwater.storage.coefficient.value = c.storage;
        w.groundwater.reservoirs.emplace(1);
        (*w.groundwater.reservoirs)[0].halflife.halflife_baseflow.value = 1.0f;
        w.pumping.groundwater.coefficient.value = 0.1f;
        for (Pumping_reservoir* lag : {&w.pumping.groundwater}) {
            lag->halflife_rise.param.value = 1.0f;
            lag->halflife_fall.param.value = 1.0f;
        }
        Simulation sim = setup.simulation();
        // The influence stores are made at set-up, one per series; give them lags here.
        if (c.with_series) {
            auto& stores = *(*sim.tree.watersheds)[0].influence.groundwater;
            ASSERT_EQ(stores.size(), 3u);
            for (Pumping_reservoir& lag : stores) {
                lag.halflife_rise.param.value = 1.0f;
                lag.halflife_fall.param.value = 1.0f;
            }
            sim.init_parameters();
        }
        (*(*sim.tree.watersheds)[0].groundwater.reservoirs)[0].level = 20.0f;
        Error error;
        sim.run_strahler(1, 3, error);
        ASSERT_FALSE(error) << error->message;
        // Reservoir level 10, 5, 2.5 after each step: 10 + 0.1 x level / 0.5.
        // Pumping -10 gives -2.5, -2.5, -1.875 times 0.1; influence 1 gives 1, 1, 0.75;
        // influence 3 gives 0, 0.5, 0.5.
        EXPECT_EQ(column(sim.outputs.watertable, 0, 3), c.expected);
    }
}

}  // namespace
