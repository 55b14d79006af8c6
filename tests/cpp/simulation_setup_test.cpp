// Set-up of a simulation: its copies, its checks and the limits on observations.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <variant>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// The {id, downstream} pairs give watersheds 1 and 2 draining into 3. The inputs are two constant
// series of 1.0 and 0.5 over steps × 3 columns.
Run_setup three_watersheds(int steps = 6) {
    return Run_setup(tree_of({{1, 3}, {2, 3}, {3, 0}}),
                     inputs_of(3, constant(steps, 3, 1.0f), constant(steps, 3, 0.5f)));
}

TEST(simulation_setup, copies_and_sizes) {
    Run_setup setup = three_watersheds();
    // Three days after the first day is step 4, so iend is 4 while n_steps stays at the full 6.
    setup.settings.ending_date.init_from_sec_date(first_day + 3 * 86400);  // step 4
    // A caller's tree whose sizes are stale: the set-up derives its own.
    setup.watershed(0).groundwater.reservoirs.emplace(2);
    // A propagation time of 3.5 rounds up to a lag of 4, so the outlet flow history starts at
    // index -4.
    setup.watershed(1).river.propagation_time.param.value = 3.5f;
    // The sizes are emptied so the expected values can only come from the set-up's own derivation.
    setup.tree.sizes = Tree_sizes{};
    // Values are laid out watershed by watershed: the first six are watershed 1, the column given
    // the limits [0, 5] below.
    setup.inputs.riverobs = daily({{1, -5, 3, -2, 9, 2}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
    // Trace: -5 is below 0 and 9 above 5, so both become the nodata -2. The -2 already present
    // stays, giving {1, -2, 3, -2, -2, 2}.
    setup.inputs.riverobs.nodata = -2.0f;
    setup.watershed(0).river.obslim = std::vector<float>{0.0f, 5.0f};
    // Copies taken before the set-up, to show it changes only the simulation's own inputs and
    // tree.
    const Input_collection caller_inputs = setup.inputs;
    const Tree caller_tree = setup.tree;
    Simulation sim = setup.simulation();

    EXPECT_EQ(sim.n_steps, 6);  // the whole input series, though the run ends at step 4
    EXPECT_EQ(sim.deltat, 86400);
    EXPECT_EQ(sim.simulation_settings.istart, 1);
    EXPECT_EQ(sim.simulation_settings.iend, 4);
    EXPECT_EQ(sim.tree.sizes.max_reservoirs, 2);
    EXPECT_EQ(sim.tree.sizes.max_propagation_lag, 4);
    // One groundwater level series per reservoir, two from the largest reservoir count.
    EXPECT_EQ(sim.outputs.gw_h->size(), 2u);
    EXPECT_EQ(sim.flows.q_outlet.first, -4);
    EXPECT_EQ(sim.tree.windices, (std::vector<int>{0, 1, 2}));
    // No river-budget flows, because the budget_riverflow switch is off.
    EXPECT_FALSE(sim.budget_flows);
    // Limits apply to the simulation's copy only.
    EXPECT_EQ(*sim.inputs.riverobs.data,
              (std::vector<float>{1, -2, 3, -2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(*setup.inputs.riverobs.data, *caller_inputs.riverobs.data);
    EXPECT_EQ(setup.tree.sizes.max_reservoirs, caller_tree.sizes.max_reservoirs);
    Error error;
    // A full run on the derived sizes must succeed.
    sim.super_run(error);
    EXPECT_FALSE(error);
}

TEST(simulation_setup, influence_stores_follow_the_series) {
    Run_setup setup = three_watersheds();
    // Influences set on one watershed alone give no groundwater store without an influence series.
    setup.watershed(1).influence.init_influences(4);
    Simulation without = setup.simulation();
    for (const Watershed& w : *without.tree.watersheds) EXPECT_FALSE(w.influence.groundwater);

    // Two influence series give every watershed two stores, whatever count init_influences was
    // given.
    setup.inputs.groundwaterinfluence = std::vector<Input>{constant(6, 3, 0.0f), constant(6, 3, 0.0f)};
    Simulation with = setup.simulation();
    for (const Watershed& w : *with.tree.watersheds) EXPECT_EQ(w.influence.groundwater->size(), 2u);
    EXPECT_EQ(with.tree.sizes.n_influences, 2);
}

// Observed values outside a watershed's [low, high] become missing; the bounds stay.
TEST(simulation_setup, observation_limits) {
    struct Case {
        const char* name;
        std::vector<float> limits;
        std::vector<float> expected;
    };
    const std::vector<float> observed{-1, 0, 2, 5, 7, 9999};
    // For "range", 0 and 5 are kept as the bounds are inclusive, -1 and 7 become 9999, and 9999
    // stays missing. A limit pair applies only when its width exceeds about 1e-6 and high is above
    // low.
    const Case cases[] = {
        {"range", {0, 5}, {9999, 0, 2, 5, 9999, 9999}},
        {"equal limits remove nothing", {0, 0}, observed},
        {"high below low removes nothing", {5, 0}, observed},
        {"narrower than 1e-6 removes nothing", {2, 2.0000001f}, observed},
        {"missing values stay missing", {8000, 20000}, {9999, 9999, 9999, 9999, 9999, 9999}},
        {"not a pair: no limit", {0}, observed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run_setup setup = three_watersheds();
        setup.inputs.groundwaterobs = daily({observed, observed, observed});
        setup.inputs.groundwaterobs.nodata = 9999.0f;
        // Limits are set on watershed 2 alone, so column 0 must come through unchanged.
        setup.watershed(1).groundwater.obslim = c.limits;
        Simulation sim = setup.simulation();
        const Input& obs = sim.inputs.groundwaterobs;
        const std::span<const float> col1 = obs.column(1);
        EXPECT_EQ(std::vector<float>(col1.begin(), col1.end()), c.expected);
        const std::span<const float> col0 = obs.column(0);
        EXPECT_EQ(std::vector<float>(col0.begin(), col0.end()), observed);
    }
}

TEST(simulation_setup, errors) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Run_setup&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"missing rainfall of a run step",
         [](Run_setup& s) { std::get<Input>(*s.inputs.rainfall).column(1)[2] = 1e20f; },
         "Missing value in the rainfall series for watershed 2 on 2001-01-03 00:00:00"},
        {"not a number in the temperature",
         [&](Run_setup& s) {
             Input t = constant(6, 3, 1.0f);
             // Index 5 of column 2 is step 6 of watershed 3. NaN gets its own "Non-finite" message
             // rather than the missing one.
             t.column(2)[5] = nan;
             s.inputs.temperature = Meteo_input{t};
         },
         "Non-finite value in the temperature series for watershed 3 on 2001-01-06 00:00:00"},
        {"missing PET weighted with another column",
         [](Run_setup& s) {
             std::get<Input>(*s.inputs.pet).column(0)[3] = 1e20f;
             // Watershed 1 now reads column 1 only, so the missing value in column 0 cannot reach
             // it.
             s.watershed(0).meteo.columns = std::vector<int>{1};
             // Watershed 3 weights columns 2 and 0, so it takes in column 0's missing value at
             // step 4. The message names the watershed reading it, not the column.
             s.watershed(2).meteo.columns = std::vector<int>{2, 0};
             s.watershed(2).meteo.weights = std::vector<float>{0.75f, 0.25f};
         },
         "Missing value in the pet series for watershed 3 on 2001-01-04 00:00:00"},
        {"missing rainfall of a spin-up step",
         [](Run_setup& s) {
             std::get<Input>(*s.inputs.rainfall).column(0)[0] = 1e20f;
             // Starting on step 3 with one spin-up cycle makes step 1 part of the spin-up, so it
             // is checked too.
             s.settings.starting_date.init_from_sec_date(first_day + 2 * 86400);
             s.settings.spinup.cycles = 1;
         },
         "Missing value in the rainfall series for watershed 1 on 2001-01-01 00:00:00"},
        {"a negative rainfall (a missing-value marker) of a run step",
         [](Run_setup& s) { std::get<Input>(*s.inputs.rainfall).column(2)[1] = -999.0f; },
         "Negative value -999 in the rainfall series for watershed 3 on 2001-01-02 00:00:00"},
        {"a negative snow of a spin-up step",
         [](Run_setup& s) {
             Input snow = constant(6, 3, 0.0f);
             snow.column(1)[0] = -0.5f;
             s.inputs.snow = Meteo_input{snow};
             // A temperature series is supplied alongside the snow series.
             s.inputs.temperature = Meteo_input{constant(6, 3, 1.0f)};
             s.settings.starting_date.init_from_sec_date(first_day + 2 * 86400);
             s.settings.spinup.cycles = 1;
         },
         "Negative value -0.5 in the snow series for watershed 2 on 2001-01-01 00:00:00"},
        {"initial states of fewer watersheds",
         [](Run_setup& s) { s.states.allocate_states(2, Tree_sizes{0, 2, 2, 0}, false); },
         "States of 2 watersheds for a tree of 3 watersheds"},
        {"a watershed downstream of itself",
         [](Run_setup& s) { s.watershed(2).downstream_id = 1; },
         "Watershed tree with a cycle: some watersheds lie downstream of themselves"},
        {"a tree without watersheds (an empty list set from Python)",
         [](Run_setup& s) {
             // An empty but present list, as opposed to an unset one.
             s.tree.watersheds.emplace();
             s.tree.nwatershed = 0;
         },
         "Tree without any watershed"},
        {"a date error of the run settings",
         [](Run_setup& s) { s.settings.starting_date.init_from_sec_date(first_day + 1); },
         "Simulation starting date not in input dates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh set-up, so exactly one change is under test.
        Run_setup setup = three_watersheds();
        c.change(setup);
        Error error;
        setup.simulation(error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }

    // A missing or negative value outside the steps to run is no error, nor is a negative
    // PET (condensation) or temperature, nor a negative store parameter set in code.
    Run_setup setup = three_watersheds();
    // Negative parameters set directly in code, which the set-up does not reject.
    setup.watershed(1).snow.degree_day.coefficient.value = -2.0f;
    setup.watershed(2).thornthwaite.capacity.value = -5.0f;
    // Both bad values sit on step 1, which the later starting date below leaves outside the run.
    // There is no spin-up here.
    std::get<Input>(*setup.inputs.rainfall).column(0)[0] = 1e20f;
    std::get<Input>(*setup.inputs.rainfall).column(1)[0] = -9999.0f;
    // Index 3 is step 4, inside the run: negative PET is allowed.
    std::get<Input>(*setup.inputs.pet).column(2)[3] = -0.25f;
    setup.inputs.temperature = Meteo_input{constant(6, 3, -12.0f)};
    setup.settings.starting_date.init_from_sec_date(first_day + 86400);
    Error error;
    setup.simulation(error);
    EXPECT_FALSE(error) << error->message;
}

// States made from Python hold composites whose arrays were never sized, or no parts at
// all: they read as arrays of length 0, in and out of a simulation.
TEST(simulation_setup, states_without_arrays_read_as_arrays_of_length_0) {
    Run_setup setup = three_watersheds();
    // Two default reservoirs for watershed 1, so its state has a level array of length 2 to fill.
    setup.watershed(0).groundwater.reservoirs = std::vector<Groundwater_reservoir>(2);
    setup.watershed(0).river.concentration_time.param.value = 2.0f;
    // Three composites. The third is never initialised and so has no parts at all.
    setup.states.states.emplace(3);
    (*setup.states.states)[0].init_default();
    (*setup.states.states)[1].init_default();
    (*setup.states.states)[0].set_scalar_real("h_transfer", 4.0f);
    Simulation s = setup.simulation();
    // The set-up applies the given states: the transfer level of 4 reaches watershed 1.
    EXPECT_EQ((*s.tree.watersheds)[0].transfer.level, 4.0f);
    Error error;
    s.set_states(setup.states, 0, std::nullopt, error);
    EXPECT_FALSE(error);
    // Reservoir 2 gets level 0 from a state array of length 0.
    EXPECT_EQ((*(*s.tree.watersheds)[0].groundwater.reservoirs)[1].level, 0.0f);
    States_collection out;
    s.get_states(out, 0, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(out.states->size(), 3u);
    // Read back out, the level array has the reservoir count of 2.
    EXPECT_EQ((*out.states)[0].get_vector_size("h_groundwater"), 2);
}

// Histories too long to make (200 steps after the largest lag are more rows than an int
// counts): deriving the parameters again fails as memory running out does, and leaves
// the lags, the sizes and the flows on their way as they were.
TEST(simulation_setup, parameters_derived_again_are_all_or_nothing) {
    Run_setup setup = three_watersheds(200);
    // Turned on so budget_flows exists and its histories are checked as well.
    setup.output_settings.budget_riverflow = true;
    setup.watershed(0).groundwater.reservoirs.emplace(2);
    setup.watershed(1).river.concentration_time.param.value = 1.5f;
    Simulation s = setup.simulation();
    Error error;
    // Steps 1 to 4 are run so the flow histories hold values worth comparing.
    s.run_strahler(1, 4, error);
    ASSERT_FALSE(error);
    // A full copy, kept for comparing every field after the failed derivation.
    const Simulation before = s;
    Delay_flow& delay = (*s.tree.watersheds)[2].river.propagation_time;
    // The float 2147483520 is exactly representable. Adding the 200 steps gives 2147483720, above
    // the int maximum 2147483647.
    delay.param.value = 2147483520.0f;
    EXPECT_THROW(s.init_parameters(), std::length_error);
    EXPECT_EQ(delay.lag_ceiling, (*before.tree.watersheds)[2].river.propagation_time.lag_ceiling);
    EXPECT_EQ(s.tree.sizes.max_propagation_lag, before.tree.sizes.max_propagation_lag);
    EXPECT_EQ(*s.flows.q_local.values, *before.flows.q_local.values);
    EXPECT_EQ(*s.flows.q_outlet.values, *before.flows.q_outlet.values);
    EXPECT_EQ(s.flows.q_outlet.first, before.flows.q_outlet.first);
    // The budget flows survive the failure, including their two per-reservoir baseflow series.
    ASSERT_TRUE(s.budget_flows);
    EXPECT_EQ(*s.budget_flows->q_runoff.q_outlet.values, *before.budget_flows->q_runoff.q_outlet.values);
    EXPECT_EQ(s.budget_flows->q_gw_baseflow->size(), 2u);

    // Derived at last, the new lag sizes every history and the flows on their way stay.
    delay.param.value = 6.5f;
    s.init_parameters();
    // Trace: 6.5 rounds up to 7, and the histories of the plain and budget flows now start at -7.
    EXPECT_EQ(delay.lag_ceiling, 7);
    EXPECT_EQ(s.tree.sizes.max_propagation_lag, 7);
    EXPECT_EQ(s.flows.q_outlet.first, -7);
    EXPECT_EQ(s.budget_flows->q_runoff.q_outlet.first, -7);
    for (int w = 0; w < 3; ++w)
        for (int t = 1; t <= 4; ++t) EXPECT_EQ(s.flows.q_outlet.at(t, w), before.flows.q_outlet.at(t, w));
}

}  // namespace
