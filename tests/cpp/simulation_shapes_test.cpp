// The shape checks of a simulation: no run starts while a series it writes has lost the
// shape of the run's steps and watersheds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;
using O = Output_collection;

// Five steps, shared by every series shape and by run_strahler below.
constexpr int steps = 5;

// Two watersheds, the upstream one with two reservoirs, the river budget on.
Simulation budget_run() {
    // Watershed 1 drains into 2.
    Run_setup setup(tree_of({{1, 2}, {2, 0}}), inputs_of(2, constant(steps, 2, 1.0f), constant(steps, 2, 0.5f)));
    setup.watershed(0).groundwater.reservoirs.emplace(2);
    setup.output_settings.budget_riverflow = true;
    return setup.simulation();
}

// The last per-reservoir series, that of reservoir 2 in budget_run. The optional must be set and
// the vector non-empty.
Output& last(std::optional<std::vector<Output>>& series) { return series->back(); }

TEST(simulation_shapes, a_run_refuses_any_series_it_writes_out_of_shape) {
    const Simulation sim = budget_run();
    // Two messages: one for the general outputs and one for the river-budget series.
    const std::string outputs = "Simulation outputs do not match its steps and watersheds: set it up again";
    const std::string budget = "Simulation river budget series do not match its tree: set it up again";
    const struct {
        const char* name;
        // Capture-less lambdas convert to plain function pointers, which this field holds.
        Output& (*series)(O&);
        const std::string& message;
    } cases[] = {
        {"riverflow", [](O& o) -> Output& { return o.riverflow; }, outputs},
        {"watertable", [](O& o) -> Output& { return o.watertable; }, outputs},
        {"rainfall", [](O& o) -> Output& { return o.rainfall; }, outputs},
        {"snow", [](O& o) -> Output& { return o.snow; }, outputs},
        {"pet", [](O& o) -> Output& { return o.pet; }, outputs},
        {"upet", [](O& o) -> Output& { return o.upet; }, outputs},
        {"aet", [](O& o) -> Output& { return o.aet; }, outputs},
        {"total_runoff", [](O& o) -> Output& { return o.total_runoff; }, outputs},
        {"h_snow", [](O& o) -> Output& { return o.h_snow; }, outputs},
        {"r_snow", [](O& o) -> Output& { return o.r_snow; }, outputs},
        {"h_thorn", [](O& o) -> Output& { return o.h_thorn; }, outputs},
        {"h_prog", [](O& o) -> Output& { return o.h_prog; }, outputs},
        {"soil_runoff", [](O& o) -> Output& { return o.soil_runoff; }, outputs},
        {"soil_overflow", [](O& o) -> Output& { return o.soil_overflow; }, outputs},
        {"soil_seepage", [](O& o) -> Output& { return o.soil_seepage; }, outputs},
        {"gw_unmet_pump", [](O& o) -> Output& { return o.gw_unmet_pump; }, outputs},
        {"h_soil", [](O& o) -> Output& { return o.h_soil; }, outputs},
        {"local_flow", [](O& o) -> Output& { return o.local_flow; }, outputs},
        {"gw_baseflow", [](O& o) -> Output& { return last(o.gw_baseflow); }, outputs},
        {"gw_drainage", [](O& o) -> Output& { return last(o.gw_drainage); }, outputs},
        {"gw_exchanges", [](O& o) -> Output& { return last(o.gw_exchanges); }, outputs},
        {"gw_overflow", [](O& o) -> Output& { return last(o.gw_overflow); }, outputs},
        {"gw_h", [](O& o) -> Output& { return last(o.gw_h); }, outputs},
        {"rivbud_runoff", [](O& o) -> Output& { return o.rivbud_runoff; }, budget},
        {"rivbud_runoff_overflow", [](O& o) -> Output& { return o.rivbud_runoff_overflow; }, budget},
        {"rivbud_exchange", [](O& o) -> Output& { return o.rivbud_exchange; }, budget},
        {"rivbud_pump", [](O& o) -> Output& { return o.rivbud_pump; }, budget},
        {"rivbud_baseflow", [](O& o) -> Output& { return last(o.rivbud_baseflow); }, budget},
        {"rivbud_gw_overflow", [](O& o) -> Output& { return last(o.rivbud_gw_overflow); }, budget},
        {"rivbud_gw_exchanges", [](O& o) -> Output& { return last(o.rivbud_gw_exchanges); }, budget},
    };
    const struct {
        const char* name;
        void (*spoil)(Output&);
    } spoils[] = {
        {"a step short", [](Output& s) { s.initialize_output(steps - 1, 2); }},
        {"a watershed short", [](Output& s) { s.initialize_output(steps, 1); }},
        {"no values", [](Output& s) { s.destroy_output(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& spoil : spoils) {
            SCOPED_TRACE(spoil.name);
            // A fresh copy for each pairing, so exactly one series is spoiled.
            Simulation edited = sim;
            spoil.spoil(c.series(edited.outputs));
            Error error;
            edited.run_strahler(1, steps, error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, c.message);
        }
    }
}

TEST(simulation_shapes, a_reservoir_series_missing_from_an_array_is_refused) {
    const Simulation sim = budget_run();
    // Pointers to members pick each per-reservoir array in turn. pop_back leaves one series where
    // the tree has two reservoirs.
    for (auto array : {&O::gw_drainage, &O::rivbud_gw_exchanges}) {
        Simulation edited = sim;
        (edited.outputs.*array)->pop_back();
        Error error;
        edited.run_strahler(1, steps, error);
        EXPECT_TRUE(error);
    }
}

// The deficit is never computed: a run neither checks its shape nor writes it.
TEST(simulation_shapes, the_river_budget_deficit_is_never_written) {
    Simulation sim = budget_run();
    // A 2-by-1 shape, wrong for this run, is still accepted because the deficit is not checked.
    sim.outputs.rivbud_deficit.initialize_output(2, 1);
    sim.outputs.rivbud_deficit.cell(1, 0) = 4.5f;
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(sim.outputs.rivbud_deficit.cell(1, 0), 0.0f);  // zeroed before the run, as every series
    sim.outputs.rivbud_deficit.cell(1, 0) = 4.5f;
    // Running steps 1 to 5 directly leaves the planted value in place.
    sim.run_strahler(1, steps, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(sim.outputs.rivbud_deficit.cell(1, 0), 4.5f);
}

}  // namespace

namespace {

// The states a run ends on depend on the tree and the flow histories alone: the river
// budget is the set-up's, whatever the switch says now, and no input is read.
TEST(simulation_shapes, states_are_taken_whatever_the_settings_and_inputs_became) {
    // A finished run, so get_states has full flow histories to read.
    Simulation sim = budget_run();
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    // Takes the states at the last step and flattens each watershed's composite to one array,
    // using the sizes the collection reports.
    const auto rows = [&] {
        States_collection states;
        Error taken;
        sim.get_states(states, steps, taken);
        EXPECT_FALSE(taken) << taken->message;
        std::vector<std::vector<float>> out;
        if (states.states)
            for (const States_composite& c : *states.states) out.push_back(c.get_array(states.file_sizes()));
        return out;
    };
    const std::vector<std::vector<float>> before = rows();
    ASSERT_EQ(before.size(), 2u);

    // The switch is turned off after the set-up. The states must still hold the budget windows
    // built then.
    sim.output_settings.budget_riverflow = false;
    Input& pet = *mod_input_collection::series(sim.inputs.pet);
    pet.ntime = steps - 1;
    // The PET is shrunk to 4 steps of the 2 watersheds, one step short of the run.
    pet.data->resize(static_cast<std::size_t>(2 * (steps - 1)));
    EXPECT_EQ(rows(), before);  // the river budget's windows included

    // A run reads the inputs: it refuses them.
    sim.run_strahler(1, steps, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Input series pet does not cover the simulation's steps and watersheds");
}

}  // namespace
