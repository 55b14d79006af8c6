// A whole small basin simulated from input files: five watersheds with two junction
// levels (3 is a confluence of 1 and 2; 5 receives 3 and 4), snow and two groundwater
// reservoirs, over 90 winter and spring days with one spin-up cycle. Every store keeps
// its water budget at every step, levels stay >= 0, and the river budget adds up to the
// outlet flow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using namespace simulation_fixture;

// Builds the path of a file under the test data's engine directory.
std::string basin(const std::string& name) { return test_util::data_path("engine/" + name); }

Run_setup small_basin() {
    Tree tree;
    Error error;
    // The tree comes from a file. Watershed indices are those of its list, with index 2 being
    // watershed 3.
    tree.config_tree_from_file(basin("tree.txt"), error);
    EXPECT_FALSE(error);
    Files files;
    files.rainfall = basin("rainfall.txt");
    files.pet = basin("pet.txt");
    files.temperature = basin("temperature.txt");
    Input_collection inputs;
    // Three input files for five watersheds, read with the default format.
    inputs.init_input_collection(Input_format{}, files, 5);
    Run_setup s(tree, inputs);
    s.output_settings.budget_riverflow = true;
    s.settings.starting_date.init_from_sec_date(first_day + 10 * 86400);  // step 11
    s.settings.spinup.cycles = 1;                                          // steps 1 to 10

    // Watershed 4 averages columns 1 and 2 equally. Watershed 5 takes 0.3 of column 0 and 0.7 of
    // column 2.
    const std::vector<std::vector<int>> columns{{0}, {1}, {2}, {1, 2}, {0, 2}};
    const std::vector<std::vector<float>> weights{{1}, {1}, {1}, {0.5f, 0.5f}, {0.3f, 0.7f}};
    for (int i = 0; i < 5; ++i) {
        Watershed& w = s.watershed(i);
        const auto f = static_cast<float>(i);
        w.meteo.columns = columns[static_cast<std::size_t>(i)];
        w.meteo.weights = weights[static_cast<std::size_t>(i)];
        // Areas of 20, 35, 50, 65 and 80 for watersheds 1 to 5.
        w.river.area.value = 20.0f + 15.0f * f;
        w.correction.rainfall.value = 5.0f;
        w.correction.pet.value = -5.0f;
        w.river.concentration_time.param.value = 1.3f;
        // Watershed 5 has the longer propagation time of 2.5. Its three-value flow window is
        // checked in final_states_and_rerun.
        w.river.propagation_time.param.value = i == 4 ? 2.5f : 0.7f;
        w.snow.degree_day.coefficient.value = 2.5f;
        w.snow.degree_day.temperature.value = 0.5f;
        w.snow.retention_capacity.value = 10.0f;
        w.snow.melting.value = 2.0f;
        w.snow.correction.rainfall.value = 20.0f;
        w.snow.correction.pet.value = -10.0f;
        w.snow.correction.temperature.value = -0.5f;
        w.thornthwaite.capacity.value = 30.0f + 10.0f * f;
        w.progressive.capacity.value = 100.0f + 25.0f * f;
        w.transfer.runsee.value = 60.0f;
        w.transfer.halflife.param.value = 0.2f;
        w.transfer.overflow.threshold.value = 5.0f;
        w.transfer.overflow.halflife.param.value = 1.0f;
        // Two reservoirs each. Only the first is given an overflow.
        w.groundwater.reservoirs.emplace(2);
        Groundwater_reservoir& r1 = (*w.groundwater.reservoirs)[0];
        r1.halflife.halflife_drainage.value = 2.0f;
        r1.halflife.halflife_baseflow.value = 1.0f;
        r1.exchanges.value = -5.0f;
        r1.overflow.threshold.value = 15.0f;
        r1.overflow.halflife.param.value = 0.5f;
        Groundwater_reservoir& r2 = (*w.groundwater.reservoirs)[1];
        r2.halflife.halflife_drainage.value = 6.0f;
        r2.halflife.halflife_baseflow.value = 3.0f;
        r2.exchanges.value = 3.0f;
        w.groundwater.storage.coefficient.value = 0.1f;
    }
    s.watershed(2).is_confluence = true;
    // A constant river exchange on the outlet, read back as 0.5 at step 50.
    s.watershed(4).river.exchange_riverflow.value = 0.5f;
    return s;
}

// A tolerance of 2e-5 absolute plus 2e-5 relative. For a scale of 10 it allows 2.2e-4.
float close_to(float scale) { return 2e-5f * (1.0f + scale); }

TEST(small_tree, budgets_of_every_store) {
    Run_setup setup = small_basin();
    Simulation sim = setup.simulation();
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(sim.n_steps, 90);
    // The order visits watersheds 1, 2, 4, 3, 5, each one before the watershed it drains into.
    ASSERT_EQ(sim.tree.windices, (std::vector<int>{0, 1, 3, 2, 4}));
    const Output_collection& o = sim.outputs;
    const Input& temperature = *mod_input_collection::series(sim.inputs.temperature);
    int steps_with_pack = 0;
    int steps_with_melt = 0;
    int steps_above_pet = 0;  // rain met the PET on a pack

    for (int w = 0; w < 5; ++w) {
        SCOPED_TRACE("watershed " + std::to_string(w + 1));
        const Watershed& ws = (*sim.tree.watersheds)[static_cast<std::size_t>(w)];
        for (int t = 1; t <= 90; ++t) {
            SCOPED_TRACE("step " + std::to_string(t));
            // Every store is taken as empty before step 1, the first spin-up step.
            const auto before = [&](const Output& s) { return t == 1 ? 0.0f : at(s, t - 1, w); };
            const auto before_k = [&](const std::optional<std::vector<Output>>& s, int k) {
                return t == 1 ? 0.0f : at(s, k, t - 1, w);
            };
            // Levels are checked for both reservoirs as well as the four upper stores.
            for (const Output* level : {&o.h_snow, &o.h_thorn, &o.h_prog, &o.h_soil, &(*o.gw_h)[0], &(*o.gw_h)[1]})
                EXPECT_GE(at(*level, t, w), 0.0f);
            // The confluence has no runoff of its own, so its store budgets are skipped.
            if (ws.is_confluence) {
                EXPECT_EQ(at(o.total_runoff, t, w), 0.0f);
                continue;
            }

            // Snow and soil: rainfall in; evapotranspiration and runoff out. While a pack
            // remains, the rain that meets the PET in the snow step is the pack's
            // evaporation, so the aet can exceed the PET.
            const float p = at(o.rainfall, t, w);
            const float e = at(o.pet, t, w);
            // The snow correction of -0.5 shifts the input temperature before the freezing test.
            // rain is used only to count melt steps.
            const bool freezing = temperature.column(w)[static_cast<std::size_t>(t - 1)] +
                                      ws.snow.correction.temperature.value < 0.0f;
            const float rain = freezing ? 0.0f : p;
            const float stored = at(o.h_snow, t, w) - before(o.h_snow) + at(o.h_thorn, t, w) -
                                 before(o.h_thorn) + at(o.h_prog, t, w) - before(o.h_prog);
            const float out = at(o.aet, t, w) + at(o.total_runoff, t, w);
            if (at(o.aet, t, w) > e) ++steps_above_pet;
            // Rainfall minus aet and runoff must equal the change in the snow, Thornthwaite and
            // progressive stores together.
            EXPECT_NEAR(p - out, stored, close_to(p + out));
            EXPECT_EQ(at(o.snow, t, w), 1e20f);  // temperature without a snow series
            if (at(o.h_snow, t, w) > 0.0f) ++steps_with_pack;
            if (at(o.h_snow, t, w) < before(o.h_snow) && rain == 0.0f) ++steps_with_melt;

            // Transfer store.
            const float in_transfer = at(o.total_runoff, t, w);
            // The transfer store takes the total runoff and releases soil runoff, seepage and
            // overflow.
            const float out_transfer = at(o.soil_runoff, t, w) + at(o.soil_seepage, t, w) + at(o.soil_overflow, t, w);
            EXPECT_NEAR(in_transfer - out_transfer, at(o.h_soil, t, w) - before(o.h_soil),
                        close_to(in_transfer + at(o.h_soil, t, w)));

            // Groundwater reservoirs: seepage into the first, its drainage into the second.
            float in_gw = at(o.soil_seepage, t, w);
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE("reservoir " + std::to_string(k + 1));
                const float out_gw = at(o.gw_baseflow, k, t, w) + at(o.gw_drainage, k, t, w) + at(o.gw_overflow, k, t, w);
                EXPECT_NEAR(in_gw - out_gw, at(o.gw_h, k, t, w) - before_k(o.gw_h, k),
                            close_to(in_gw + at(o.gw_h, k, t, w)));
                // The input to reservoir 2 is reservoir 1's drainage.
                in_gw = at(o.gw_drainage, k, t, w);
            }
        }
    }
    // The fixture really builds and melts snow packs.
    EXPECT_GT(steps_with_pack, 50);
    EXPECT_GT(steps_with_melt, 10);
    EXPECT_GT(steps_above_pet, 0);
}

TEST(small_tree, river_budget_adds_up_to_the_outlet_flow) {
    Run_setup setup = small_basin();
    Simulation sim = setup.simulation();
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error);
    const Output_collection& o = sim.outputs;
    for (int w = 0; w < 5; ++w) {
        SCOPED_TRACE("watershed " + std::to_string(w + 1));
        for (int t = 1; t <= 90; ++t) {
            float parts = at(o.rivbud_runoff, t, w) + at(o.rivbud_runoff_overflow, t, w);
            for (int k = 0; k < 2; ++k)
                parts += at(o.rivbud_baseflow, k, t, w) + at(o.rivbud_gw_overflow, k, t, w) +
                         at(o.rivbud_gw_exchanges, k, t, w);
            const float flow = at(o.riverflow, t, w);
            // The runoff, the per-reservoir baseflow, overflow and exchange shares, the river
            // exchange and the pump share must add up to the river flow.
            EXPECT_NEAR(parts + at(o.rivbud_exchange, t, w) + at(o.rivbud_pump, t, w), flow, close_to(flow));
        }
    }
    // The outlet receives water from every watershed above it.
    EXPECT_GT(at(o.riverflow, 90, 4), at(o.riverflow, 90, 3));
    EXPECT_EQ(at(o.rivbud_exchange, 50, 4), 0.5f);
}

TEST(small_tree, final_states_and_rerun) {
    Run_setup setup = small_basin();
    // The run ends at step 60 of the 90 input steps.
    setup.settings.ending_date.init_from_sec_date(first_day + 59 * 86400);  // step 60
    Simulation sim = setup.simulation();
    Error error;
    sim.super_run(error);
    ASSERT_FALSE(error);
    const std::vector<float> first_run = *sim.outputs.riverflow.data;
    // Final states are taken from the finished run before any rerun.
    sim.set_final_states(error);
    ASSERT_FALSE(error);
    // Taken where the run ended, before the last input step: the windows hold the flows
    // of its last steps, as the levels do its last levels.
    std::vector<float> window(3, -1.0f);
    (*sim.outputs.final_states.states)[4].get_vector_real("q_outlet", window);
    EXPECT_EQ(window, (std::vector<float>{at(sim.outputs.riverflow, 58, 4), at(sim.outputs.riverflow, 59, 4),
                                          at(sim.outputs.riverflow, 60, 4)}));
    EXPECT_GT(window[2], 0.0f);
    float h_transfer = -1.0f;
    (*sim.outputs.final_states.states)[4].get_scalar_real("h_transfer", h_transfer);
    EXPECT_EQ(h_transfer, (*sim.tree.watersheds)[4].transfer.level);
    // Step 61 lies after the run's end and stays at the zero set before the run.
    EXPECT_EQ(at(sim.outputs.riverflow, 61, 4), 0.0f);

    // The rerun reproduces the first run exactly, so set_final_states does not change what the
    // next run starts from.
    sim.super_run(error);
    ASSERT_FALSE(error);
    EXPECT_EQ(*sim.outputs.riverflow.data, first_run);
}

}  // namespace
