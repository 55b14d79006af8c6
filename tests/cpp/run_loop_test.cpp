// The run loop: spin-up cycles, runs split or repeated, and the exchange of states.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// One watershed whose bucket gains 1 mm at every step (rainfall 1, no PET, capacity
// 1000), over 6 daily steps.
Run_setup filling_bucket() {
    Run_setup s(tree_of({{1, 0}}), inputs_of(1, constant(6, 1, 1.0f), constant(6, 1, 0.0f)));
    // A capacity of 1000 keeps six 1 mm gains far from any overflow, so the level after a step is
    // the level before it plus exactly 1, which the expected values below rely on.
    s.watershed(0).thornthwaite.capacity.value = 1000.0f;
    s.watershed(0).progressive.capacity.value = 0.0f;
    return s;
}

TEST(run_loop, spinup_cycles) {
    struct Case {
        int cycles;
        float level_at_start;  // bucket after step 4, the first of the run
        float level_row_3;     // left by the last spin-up cycle
    };
    // Traced: with 0 cycles the run starts empty at step 4 (level 1) and row 3 stays 0; 1 cycle
    // runs steps 1 to 3 once (3), then step 4 gives 4; 3 cycles add 9, then step 4 gives 10.
    const Case cases[] = {{0, 1, 0}, {1, 4, 3}, {3, 10, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cycles " + std::to_string(c.cycles));
        Run_setup setup = filling_bucket();
        // The run starts at step 4; the spin-up period defaults to steps 1 to 3.
        setup.settings.starting_date.init_from_sec_date(first_day + 3 * 86400);
        setup.settings.spinup.cycles = c.cycles;
        Simulation sim = setup.simulation();
        // The spin-up range is checked only when cycles run.
        if (c.cycles > 0) {
            EXPECT_EQ(sim.simulation_settings.spinup.istart, 1);
            EXPECT_EQ(sim.simulation_settings.spinup.iend, 3);
        }
        Error error;
        sim.super_run(error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(at(sim.outputs.h_thorn, 4, 0), c.level_at_start);
        // Steps 5 and 6 add two more gains to the level at the start.
        EXPECT_EQ(at(sim.outputs.h_thorn, 6, 0), c.level_at_start + 2);
        EXPECT_EQ(at(sim.outputs.h_thorn, 3, 0), c.level_row_3);
        // The initial states are kept: a second run gives the same outputs.
        const Output first_run = sim.outputs.h_thorn;
        sim.super_run(error);
        ASSERT_FALSE(error);
        EXPECT_EQ(*sim.outputs.h_thorn.data, *first_run.data);
    }
}

TEST(run_loop, no_spinup_before_the_first_input_step) {
    Run_setup setup = filling_bucket();
    setup.settings.spinup.cycles = 3;
    Simulation sim = setup.simulation();
    // The run starts at the first input step, so no steps lie before it and the requested cycles
    // are set to 0.
    EXPECT_EQ(sim.simulation_settings.spinup.cycles, 0);
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error);
    // A level of 1 after step 1 shows that no spin-up gains were added.
    EXPECT_EQ(at(sim.outputs.h_thorn, 1, 0), 1.0f);
}

// Three watersheds with fractional lags, two groundwater reservoirs and the river budget,
// over 8 days of varied rainfall.
Run_setup routed_tree() {
    Run_setup s(tree_of({{1, 3}, {2, 3}, {3, 0}}),
                inputs_of(3,
                          daily({{5, 0, 12, 3, 0, 0, 8, 1}, {2, 9, 0, 0, 4, 6, 0, 3}, {0, 3, 7, 1, 0, 9, 2, 0}}),
                          constant(8, 3, 1.5f)));
    s.output_settings.budget_riverflow = true;
    for (int i = 0; i < 3; ++i) {
        Watershed& w = s.watershed(i);
        w.unit_time_step = true;
        // Areas 10, 11 and 12 make each watershed's flows differ, so a swapped watershed would
        // show in the comparisons.
        w.river.area.value = 10.0f + static_cast<float>(i);
        w.river.concentration_time.param.value = 1.5f;
        // Concentration 1.5 and propagation 2.25 give fractional lags whose histories span 2 local
        // and 3 outlet steps.
        w.river.propagation_time.param.value = 2.25f;
        // Two reservoirs are built in each watershed; the loop gives every one the same
        // half-lives.
        w.groundwater.reservoirs.emplace(2);
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
            r.halflife.halflife_drainage.value = 4.0f;
            r.halflife.halflife_baseflow.value = 3.0f;
        }
    }
    return s;
}

// Flattens a collection into one vector, sized as the watershed count times the first watershed's
// array size. Whole collections can then be compared with a single equality.
std::vector<float> flat(const States_collection& states, const Tree_sizes& sizes) {
    const int n = static_cast<int>(states.states->size());
    std::vector<float> values(static_cast<std::size_t>(n * (*states.states)[0].get_array_size(sizes)));
    states.get_array(sizes, values, n);
    return values;
}

TEST(run_loop, split_run_equals_whole_run) {
    Run_setup setup = routed_tree();
    Simulation whole = setup.simulation();
    Error error;
    // The uninterrupted run 1 to 8 is the reference for the split run.
    whole.run_strahler(1, 8, error);
    ASSERT_FALSE(error);

    // Steps 1 to 4, the states at step 4 handed to a new simulation, steps 5 to 8 there.
    Simulation first_half = setup.simulation();
    first_half.run_strahler(1, 4, error);
    ASSERT_FALSE(error);
    States_collection middle;
    // The states at step 4 hold the store levels and the flow windows ending there. Without the
    // windows, the lagged upstream flow would be missing from steps 5 to 7 of the second half.
    first_half.get_states(middle, 4, error);
    ASSERT_FALSE(error);
    Simulation second_half = setup.simulation();
    // Passing std::nullopt for the flag loads the flow windows as well as the levels.
    second_half.set_states(middle, 4, std::nullopt, error);
    ASSERT_FALSE(error);
    second_half.run_strahler(5, 8, error);
    ASSERT_FALSE(error);

    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE("watershed " + std::to_string(w));
        for (int t = 5; t <= 8; ++t) {
            // The equality is exact, so the hand-over must reproduce every stored value bit for
            // bit.
            EXPECT_EQ(at(second_half.outputs.riverflow, t, w), at(whole.outputs.riverflow, t, w));
            EXPECT_EQ(at(second_half.outputs.rivbud_baseflow, 1, t, w), at(whole.outputs.rivbud_baseflow, 1, t, w));
            EXPECT_EQ(at(second_half.outputs.gw_h, 1, t, w), at(whole.outputs.gw_h, 1, t, w));
        }
    }
    // A positive outlet flow at the end shows that the comparisons were not made between zeros.
    EXPECT_GT(at(whole.outputs.riverflow, 8, 2), 0.0f);
}

TEST(run_loop, states_round_trip) {
    Run_setup setup = routed_tree();
    Simulation sim = setup.simulation();
    Error error;
    sim.run_strahler(1, 6, error);
    ASSERT_FALSE(error);
    States_collection taken;
    sim.get_states(taken, 6, error);
    ASSERT_FALSE(error);
    const Tree_sizes sizes = sim.tree.sizes;
    // Windows of the tree's lengths: 2 local flows, 3 outlet flows, budget windows too.
    ASSERT_EQ((*taken.states)[0].get_array_size(sizes), 9 + 2 + 2 + 3 + (2 + 3) * (2 + 3 * 2));

    // Into a fresh simulation at another step, and back.
    Simulation other = setup.simulation();
    // States taken at step 6 are set at step 3. The windows are relative to the step, so the
    // outlet flow at step 3 here is the one at step 6 in sim, and the local flow at 2 is the one
    // at 5.
    other.set_states(taken, 3, std::nullopt, error);
    ASSERT_FALSE(error);
    States_collection back;
    other.get_states(back, 3, error);
    ASSERT_FALSE(error);
    // Read back at the step they were set, the states give the same flattened array.
    EXPECT_EQ(flat(back, sizes), flat(taken, sizes));
    EXPECT_EQ(other.flows.q_outlet.at(3, 2), sim.flows.q_outlet.at(6, 2));
    EXPECT_EQ(other.flows.q_local.at(2, 1), sim.flows.q_local.at(5, 1));
    EXPECT_EQ((*(*other.tree.watersheds)[1].groundwater.reservoirs)[1].level,
              (*(*sim.tree.watersheds)[1].groundwater.reservoirs)[1].level);

    // Keeping the flows: only the store levels change.
    Simulation kept = setup.simulation();
    kept.run_strahler(1, 3, error);
    ASSERT_FALSE(error);
    const Flow_nolag histories = kept.flows;
    const Budgetflow_nolag budget_histories = *kept.budget_flows;
    // With the flag true, kept's own flow and budget histories from its run to step 3 stay. Only
    // levels such as the transfer store come from the states taken at step 6.
    kept.set_states(taken, 3, true, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(*kept.flows.q_local.values, *histories.q_local.values);
    EXPECT_EQ(*kept.flows.q_outlet.values, *histories.q_outlet.values);
    EXPECT_EQ(*kept.budget_flows->q_runoff.q_outlet.values, *budget_histories.q_runoff.q_outlet.values);
    EXPECT_EQ((*kept.tree.watersheds)[2].transfer.level, (*sim.tree.watersheds)[2].transfer.level);
    States_collection levels_only;
    kept.get_states(levels_only, 3, error);
    ASSERT_FALSE(error);
    // The two distinct starting values make a read that writes nothing show up as a mismatch.
    float h = -1.0f;
    (*levels_only.states)[0].get_scalar_real("h_transfer", h);
    float expected = -2.0f;
    (*taken.states)[0].get_scalar_real("h_transfer", expected);
    EXPECT_EQ(h, expected);
}

// A watershed with 2 reservoirs in a tree whose largest count is 3 gets its own length.
TEST(run_loop, states_keep_each_watersheds_reservoir_count) {
    Run_setup setup = routed_tree();
    // The third reservoir is added before set-up, so the simulation is built with it. Only
    // watershed 2 gets a vector of length 3.
    setup.watershed(2).groundwater.reservoirs->emplace_back();
    // With the budget off, the budget vectors such as q_runoff have length 0.
    setup.output_settings.budget_riverflow = false;
    Simulation sim = setup.simulation();
    Error error;
    States_collection states;
    // States can be taken at step 0 before any run.
    sim.get_states(states, 0, error);
    ASSERT_FALSE(error);
    EXPECT_EQ((*states.states)[0].get_vector_size("h_groundwater"), 2);
    EXPECT_EQ((*states.states)[2].get_vector_size("h_groundwater"), 3);
    EXPECT_EQ((*states.states)[0].get_vector_size("q_runoff"), 0);  // no budget part
}

// Influence lags: their contents travel with the states; a second set-up from the
// simulation's own states starts again from them.
TEST(run_loop, influence_states_and_a_second_setup) {
    Run_setup setup = filling_bucket();
    setup.inputs.groundwaterinfluence = std::vector<Input>{constant(6, 1, 2.0f)};
    Simulation sim = setup.simulation();
    // The influence stores exist only once the simulation is set up, one per series. Their
    // half-lives are therefore set on the simulation's own tree and then re-derived by
    // init_parameters.
    Pumping_reservoir& lag = (*(*sim.tree.watersheds)[0].influence.groundwater)[0];
    lag.halflife_rise.param.value = 1.0f;
    lag.halflife_fall.param.value = 2.0f;
    sim.init_parameters();
    Error error;
    sim.run_strahler(1, 4, error);
    ASSERT_FALSE(error);
    States_collection states;
    sim.get_states(states, 4, error);
    ASSERT_FALSE(error);
    std::vector<float> rise(1, -1.0f);
    std::vector<float> fall(1, -1.0f);
    (*states.states)[0].get_vector_real("h_infl_gw", rise);
    (*states.states)[0].get_vector_real("gm_infl_gw", fall);
    EXPECT_EQ(rise[0], lag.level_rise);
    EXPECT_EQ(fall[0], lag.level_fall);
    // A positive fall level shows the lag holds something, so the equalities are not between
    // zeros.
    EXPECT_GT(fall[0], 0.0f);

    Simulation again = setup.simulation();
    // A fresh set-up given these states at step 0 takes on the lag contents.
    again.set_states(states, 0, std::nullopt, error);
    ASSERT_FALSE(error);
    EXPECT_EQ((*(*again.tree.watersheds)[0].influence.groundwater)[0].level_fall, fall[0]);

    sim.init_states = states;
    // Setting the simulation up again with its own states rebuilds the influence stores. The
    // set_states call that follows is what puts the saved rise and fall levels back.
    sim.init_simulation(setup.settings, setup.inputs, sim.init_states, setup.tree, setup.output_settings, error);
    ASSERT_FALSE(error);
    sim.set_states(sim.init_states, 0, std::nullopt, error);
    ASSERT_FALSE(error);
    EXPECT_EQ((*(*sim.tree.watersheds)[0].influence.groundwater)[0].level_rise, rise[0]);
    EXPECT_EQ((*(*sim.tree.watersheds)[0].influence.groundwater)[0].level_fall, fall[0]);
}

// The stores stand where the last run ended or the last states were set, and states are
// taken from the simulation's entry point there only: elsewhere the levels would be those of
// another step than the flow windows.
TEST(run_loop, current_states_only_where_the_stores_stand) {
    Run_setup setup = routed_tree();
    Simulation sim = setup.simulation();
    // After set-up the stores stand at step 0.
    EXPECT_EQ(sim.stores_step, 0);
    Error error;
    States_collection taken;
    sim.super_run(2, 6, error);
    ASSERT_FALSE(error);
    // A run from 2 to 6 leaves the stores at its last step.
    EXPECT_EQ(sim.stores_step, 6);
    sim.get_current_states(taken, 6, error);
    ASSERT_FALSE(error);
    States_collection expected;
    sim.get_states(expected, 6, error);
    EXPECT_EQ(flat(taken, sim.tree.sizes), flat(expected, sim.tree.sizes));

    // Setting states moves the stores to the given step even when the flows are kept.
    sim.set_states(taken, 3, true, error);
    EXPECT_EQ(sim.stores_step, 3);
    // Step 0 is outside the run range 1 to 8, so nothing runs and stores_step keeps its value.
    sim.run_strahler(0, 5, error);  // refused: nothing ran
    ASSERT_TRUE(error);
    EXPECT_EQ(sim.stores_step, 3);
    error.reset();
    sim.get_current_states(taken, 3, error);
    EXPECT_FALSE(error);

    // Returns the refusal message, or "(taken)" when no error is raised. Each call also checks
    // that a refusal leaves the collection empty.
    const auto refusal = [&](int step) {
        States_collection none;
        Error e;
        sim.get_current_states(none, step, e);
        EXPECT_FALSE(none.states.has_value());
        return e ? e->message : std::string("(taken)");
    };
    EXPECT_EQ(refusal(8), "Cannot take the states at step 8: the stores stand at step 3 (where the last run ended "
                          "or the last states were set).");
    // An out-of-range step is refused with the range message before the stores' step is compared.
    EXPECT_EQ(refusal(9), "Invalid step 9 (steps 0 to 8)");
    // Without a value, stores_step matches no step, so every request is refused.
    sim.stores_step.reset();
    EXPECT_EQ(refusal(3), "Cannot take the states at step 3: the stores stand at no single step (a calibration's "
                          "evaluation mixed runs); set states or run first.");
}

TEST(run_loop, checked_entry_points) {
    Run_setup setup = routed_tree();
    Simulation sim = setup.simulation();
    States_collection states;
    Error error;
    // Step 8 is the last valid state step on this 8-step tree, and no run is needed first.
    sim.get_states(states, 8, error);
    ASSERT_FALSE(error);

    struct Case {
        const char* name;
        std::function<void(Error&)> call;
        std::string message;
    };
    // Runs accept steps 1 to 8 with first not after last; state steps run from 0 to 8. Watersheds
    // are numbered from 1 in the messages.
    const Case cases[] = {
        {"run from step 0", [&](Error& e) { sim.run_strahler(0, 3, e); },
         "Invalid step range 0 to 3 (steps 1 to 8, first not after last)"},
        {"run past the last step", [&](Error& e) { sim.super_run(2, 9, e); },
         "Invalid step range 2 to 9 (steps 1 to 8, first not after last)"},
        {"run backwards", [&](Error& e) { sim.run_strahler(5, 4, e); },
         "Invalid step range 5 to 4 (steps 1 to 8, first not after last)"},
        {"states before step 0", [&](Error& e) { sim.set_states(states, -1, std::nullopt, e); },
         "Invalid step -1 (steps 0 to 8)"},
        {"states after the last step", [&](Error& e) { sim.get_states(states, 9, e); },
         "Invalid step 9 (steps 0 to 8)"},
        {"states of fewer watersheds", [&](Error& e) {
             States_collection two = states;
             two.states->pop_back();
             sim.set_states(two, 2, std::nullopt, e);
         },
         "States of 2 watersheds for a tree of 3 watersheds"},
        {"a reservoir added after set-up", [&](Error& e) {
             // Each edit works on a copy, so sim keeps its set-up for the later cases. A reservoir
             // added after set-up is not fixed by init_parameters: the outputs were sized at
             // set-up.
             Simulation edited = sim;
             (*edited.tree.watersheds)[1].groundwater.reservoirs->emplace_back();
             edited.init_parameters();
             edited.run_strahler(1, 8, e);
         },
         "Watershed 2 has more groundwater reservoirs than the simulation's outputs: set it up again"},
        {"a longer delay without new histories", [&](Error& e) {
             Simulation edited = sim;
             Delay_flow& delay = (*edited.tree.watersheds)[0].river.concentration_time;
             delay.param.value = 4.5f;
             // init_delay_flow alone leaves the flow histories sized for the old concentration lag
             // of 1.5, so the run is refused.
             delay.init_delay_flow();
             edited.run_strahler(1, 8, e);
         },
         "Watershed 1 has delays beyond the simulation's flow histories: initialise its parameters again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error e;
        c.call(e);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message, c.message);
    }

    // After a new initialisation of the parameters the longer delay fits.
    Delay_flow& delay = (*sim.tree.watersheds)[0].river.concentration_time;
    delay.param.value = 4.5f;
    // Unlike init_delay_flow, init_parameters makes the histories long enough for the 4.5 delay,
    // so the whole run goes through.
    sim.init_parameters();
    sim.super_run(error);
    EXPECT_FALSE(error);
}

}  // namespace
