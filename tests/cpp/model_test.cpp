/*
 * Exercises Model. from_toml reads a TOML model, with the files it names, into the tree, inputs,
 * settings and initial states. create_simulation, run_simulation and run_forecast then build runs
 * from the loaded model. Each test writes its model text into a scratch Basin from model_fixture
 * and loads it. The checks cover defaults filled after loading, a failed load leaving the former
 * model intact, and runs given their own settings leaving the model's settings unchanged. snapshot
 * renders all of a loaded model as text so that two moments can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "io/toml_utils.hpp"
#include "model.hpp"
#include "model_fixture.hpp"
#include "simulation/forecast_simulation.hpp"
#include "test_util.hpp"

namespace {

using model_fixture::Basin;
using model_fixture::runnable;

// Watershed i of the loaded tree. watersheds must be set, and at throws when i is out of range.
const Watershed& ws(const Model& m, std::size_t i) { return m.tree.watersheds->at(i); }

// Everything a load sets, as text: the model written back, and the sizes of its states
// and series.
std::string snapshot(const Model& m, const test_util::Temp_dir& dir) {
    // to_toml overwrites snapshot.toml on each call. The counts appended after it (state rows,
    // rainfall rows or -1 without a series, and nwatershed) make changes there visible too.
    Error error;
    const std::string path = dir.file("snapshot.toml");
    mod_toml_utils::to_toml(path, m.inputs.files, m.inputs.input_format, m.output_settings,
                            m.simulation_settings, m.optimization_settings, m.forecast_settings,
                            m.tree, error);
    EXPECT_FALSE(error) << error->message;
    const Input* rain = mod_input_collection::series(m.inputs.rainfall);
    return test_util::read_file(path) + "\nstates " +
           std::to_string(m.init_states.states ? m.init_states.states->size() : 0) + "\nrain rows " +
           std::to_string(rain ? rain->ntime : -1) + "\nnwatershed " +
           std::to_string(m.inputs.nwatershed);
}

TEST(model, quantiles_default_only_when_absent) {
    Basin basin;
    const struct {
        const char* name;
        std::string forecast;
        std::vector<int> expected;
    } cases[] = {
        {"no forecast table", "", {10, 20, 50, 80, 90}},
        {"forecast off, no quantiles", "[forecast]\nforecast = false\n", {10, 20, 50, 80, 90}},
        {"given quantiles kept", "[forecast]\nquantiles = [5, 95]\n", {5, 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        Error error;
        m.from_toml(basin.model(c.forecast + basin.files()), false, error);
        ASSERT_FALSE(error) << error->message;
        ASSERT_TRUE(m.forecast_settings.quantiles);
        EXPECT_EQ(*m.forecast_settings.quantiles, c.expected);
    }
}

TEST(model, without_tree_file_one_default_watershed_takes_all_and_its_table) {
    Basin basin;
    // An empty path and an all-blank path both count as having no tree file.
    for (const std::string tree_line : {"", "tree = \"   \"\n"}) {
        SCOPED_TRACE("tree line: " + tree_line);
        Model m;
        Error error;
        // The capacity under watershed.all and the name under watershed.1 both reach the single
        // default watershed.
        m.from_toml(basin.model(basin.files(tree_line) + R"(
[watershed.all.thornthwaite]
capacity = { value = 42.0 }
[watershed.1]
name = "only"
)"),
                    false, error);
        ASSERT_FALSE(error) << error->message;
        ASSERT_EQ(m.tree.nwatershed, 1);
        EXPECT_EQ(ws(m, 0).id, 1);
        // The default watershed has no downstream watershed: id 0 and index -1.
        EXPECT_EQ(ws(m, 0).downstream_id, 0);
        EXPECT_EQ(ws(m, 0).downstream_index, -1);
        EXPECT_EQ(ws(m, 0).name, "only");
        EXPECT_EQ(ws(m, 0).thornthwaite.capacity.value, 42.0f);
        // Defaults completed after the [watershed] part.
        EXPECT_EQ(ws(m, 0).meteo.columns, std::vector<int>{0});
        EXPECT_EQ(ws(m, 0).meteo.weights, std::vector<float>{1.0f});
        EXPECT_EQ(ws(m, 0).river.obslim, (std::vector<float>{0.0f, 0.0f}));
        ASSERT_TRUE(m.init_states.states);
        // Zero initial states are made with one row per watershed.
        EXPECT_EQ(m.init_states.states->size(), 1u);
        // The run settings come from the top level; the default name when none is given.
        EXPECT_EQ(m.simulation_settings.name, "simulation");
        EXPECT_TRUE(m.simulation_settings.starting_date.is_unset());
    }
}

TEST(model, influence_files_give_every_watershed_default_influence_stores) {
    Basin basin;
    Model m;
    Error error;
    // Two influence files give two influence stores per watershed. watershed.all changes only the
    // first store. Watersheds 2 and 3 are flagged as confluences, so nconfl is 2.
    m.from_toml(basin.model(basin.files(basin.tree3() + R"(
[files.groundwaterinfluence]
1 = "influence1.txt"
2 = "influence2.txt"
[watershed.all.influence.groundwater.1]
coefficient = { value = 3.0 }
[watershed.2]
is_confluence = true
[watershed.3]
is_confluence = true
)")),
                false, error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(m.tree.nwatershed, 3);
    EXPECT_EQ(m.tree.nconfl, 2);
    EXPECT_EQ(m.tree.sizes.n_influences, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("watershed " + std::to_string(i + 1));
        const auto& stores = ws(m, i).influence.groundwater;
        ASSERT_TRUE(stores);
        ASSERT_EQ(stores->size(), 2u);
        EXPECT_EQ(stores->at(0).coefficient.value, 3.0f);
        // The second store keeps its defaults: coefficient 1 without bounds, and half-lives 0
        // within 0.05 to 10 for rise and 0.05 to 15 for fall.
        const Pumping_reservoir& untouched = stores->at(1);
        EXPECT_EQ(untouched.coefficient.value, 1.0f);
        EXPECT_FALSE(untouched.coefficient.has_bounds);
        EXPECT_EQ(untouched.halflife_rise.param.value, 0.0f);
        EXPECT_EQ(untouched.halflife_rise.param.lower, 0.05f);
        EXPECT_EQ(untouched.halflife_rise.param.upper, 10.0f);
        EXPECT_EQ(untouched.halflife_fall.param.lower, 0.05f);
        EXPECT_EQ(untouched.halflife_fall.param.upper, 15.0f);
    }
    // The zero initial states carry the influence part.
    EXPECT_EQ(m.init_states.get_max_size("h_infl_gw"), 2);
}

TEST(model, zero_states_follow_influences_and_river_budget_switch) {
    Basin basin;
    const struct {
        const char* name;
        const char* outputs;
        bool river_budget;
    } cases[] = {
        {"river budget off", "", false},
        {"river budget on", "[outputs]\nbudget_riverflow = true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        Error error;
        m.from_toml(basin.model(c.outputs + basin.files(basin.tree3())), false, error);
        ASSERT_FALSE(error) << error->message;
        ASSERT_EQ(m.init_states.states->size(), 3u);
        EXPECT_EQ(m.init_states.get_max_size("h_infl_gw"), 0);
        // The river budget columns are detected by a header column containing q_gw_baseflow_local,
        // present only when budget_riverflow is on.
        const std::vector<std::string> header = m.init_states.states->at(0).get_header(m.tree.sizes);
        const bool has_river_budget =
            std::any_of(header.begin(), header.end(), [](const std::string& column) {
                return column.find("q_gw_baseflow_local") != std::string::npos;
            });
        EXPECT_EQ(has_river_budget, c.river_budget);
        EXPECT_FALSE(ws(m, 0).influence.groundwater);
        // Every value of every zero state row is checked, not just the header.
        for (const States_composite& composite : *m.init_states.states)
            for (const float v : composite.get_array(m.tree.sizes)) EXPECT_EQ(v, 0.0f);
    }
}

TEST(model, states_file_must_fit_the_tree) {
    Basin basin;
    const std::string body = basin.files(basin.tree3());
    Model plain;
    Error error;
    plain.from_toml(basin.model(body), false, error);
    ASSERT_FALSE(error) << error->message;

    // A states file written for another tree: too few rows, or another number of
    // groundwater reservoirs.
    Tree_sizes two_reservoirs = plain.tree.sizes;
    two_reservoirs.max_reservoirs = 2;
    const struct {
        const char* name;
        int rows;
        Tree_sizes sizes;
        std::string message;
    } cases[] = {
        {"fits", 3, plain.tree.sizes, ""},
        {"two rows for three watersheds", 2, plain.tree.sizes, "has 2 rows, the tree 3 watersheds."},
        {"reservoirs of another tree", 3, two_reservoirs,
         "has 2 h_groundwater columns, the tree needs 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        States_collection written;
        written.allocate_states(c.rows, c.sizes, false);
        // 100 floats per row, in a repeating pattern from 0 to 1.5, so the read-back can tell the
        // columns apart.
        std::vector<float> values(static_cast<std::size_t>(c.rows * 100), 0.0f);
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = 0.25f * static_cast<float>(k % 7);
        written.from_array(c.sizes, values, c.rows);
        const std::string states = basin.dir.file("states.csv");
        const std::vector<int> ids = {1, 2, 3};
        error.reset();
        // The ids are cut to c.rows, so the file holds exactly the rows allocated.
        written.to_file(states, std::span<const int>(ids).first(static_cast<std::size_t>(c.rows)),
                        error);
        ASSERT_FALSE(error) << error->message;

        Model m;
        m.from_toml(basin.model(body + "states = \"" + states + "\"\n"), false, error);
        if (c.message.empty()) {
            ASSERT_FALSE(error) << error->message;
            std::vector<float> read(values.size(), -1.0f), expected(values.size(), -1.0f);
            // Both arrays are taken for 3 rows in the model's sizes, so a file that fits must
            // round-trip value for value.
            m.init_states.get_array(m.tree.sizes, read, 3);
            written.get_array(m.tree.sizes, expected, 3);
            EXPECT_EQ(read, expected);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, "The states file \"" + states + "\" " + c.message);
            // When the file does not fit, the initial states stay unset.
            EXPECT_FALSE(m.init_states.states);
        }
    }
}

TEST(model, failed_load_leaves_the_model_as_it_was) {
    Basin basin;
    Model m;
    Error error;
    m.from_toml(basin.model(R"(name = "first"
[outputs]
budget = true
[forecast]
quantiles = [30]
)" + basin.files(basin.tree3()) + R"(
[watershed.2]
name = "middle"
)"),
                true, error);
    ASSERT_FALSE(error) << error->message;
    const std::string before = snapshot(m, basin.dir);
    // The first load read all 20 days of rainfall, which the snapshot records.
    ASSERT_NE(before.find("rain rows 20"), std::string::npos);

    States_collection short_states;
    // A one-row states file for the three-watershed tree, used to trigger the row-count failure
    // below.
    short_states.allocate_states(1, m.tree.sizes, false);
    const std::vector<int> one = {1};
    short_states.to_file(basin.dir.file("short.csv"), one, error);
    ASSERT_FALSE(error);

    // Every failure comes after a different amount of the new model was built.
    const std::string other = "name = \"second\"\n[outputs]\nbudget = false\n";
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"unknown key", other + "bogus = 1\n" + basin.files(), "Unknown key bogus"},
        {"missing tree file", other + basin.files("tree = \"nowhere.txt\"\n"),
         "\"nowhere.txt\" filepath not found."},
        {"missing input file", other + basin.files("riverobs = \"absent_obs.txt\"\n"),
         "\"absent_obs.txt\" filepath not found."},
        {"states of another tree",
         other + basin.files(basin.tree3() + "states = \"" + basin.dir.file("short.csv") + "\"\n"),
         "The states file \"" + basin.dir.file("short.csv") + "\" has 1 rows, the tree 3 watersheds."},
        {"absurd river lag",
         other + basin.files() + "[watershed.1.river]\nconcentration_time = { value = 1e9 }\n",
         "River lag of 1000000000 steps in watershed 1: at most 100000 steps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.from_toml(basin.model(c.text, "bad.toml"), true, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        // After every failure the snapshot must equal the one taken after the first load.
        EXPECT_EQ(snapshot(m, basin.dir), before);
    }

    // A load that succeeds replaces the states held for the former tree.
    m.from_toml(basin.model(other + basin.files(), "good.toml"), true, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(m.init_states.states->size(), 1u);
    EXPECT_EQ(m.simulation_settings.name, "second");
}

// A negative soil capacity switches a soil store off, and negative snow parameters are
// values like any other: all load as written, under "all" or in one watershed's section.
TEST(model, negative_store_parameters_load_as_written) {
    Basin basin;
    const struct {
        const char* name;
        std::string section;
        int id;
        // Reads the parameter under test from a watershed.
        float (*read)(const Watershed&);
        float value;
    } cases[] = {
        {"degree-day coefficient of one watershed",
         "[watershed.2.snow.degree_day]\ncoefficient = { value = -2.5 }\n", 2,
         [](const Watershed& w) { return w.snow.degree_day.coefficient.value; }, -2.5f},
        {"snow retention of all", "[watershed.all.snow]\nretention = { value = -1 }\n", 3,
         [](const Watershed& w) { return w.snow.retention_capacity.value; }, -1.0f},
        {"Thornthwaite capacity", "[watershed.3.thornthwaite]\ncapacity = { value = -999.0 }\n", 3,
         [](const Watershed& w) { return w.thornthwaite.capacity.value; }, -999.0f},
        {"progressive capacity", "[watershed.1.progressive]\ncapacity = { value = -0.001 }\n", 1,
         [](const Watershed& w) { return w.progressive.capacity.value; }, -0.001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        Error error;
        m.from_toml(basin.model(runnable(basin) + c.section), false, error);
        ASSERT_FALSE(error) << error->message;
        const auto& ws = *m.tree.watersheds;
        // The watershed is found by id, since the test does not rely on its position in the list.
        const auto w = std::find_if(ws.begin(), ws.end(), [&](const Watershed& x) { return x.id == c.id; });
        ASSERT_NE(w, ws.end());
        EXPECT_EQ(c.read(*w), c.value);
    }
}

TEST(model, create_simulation_places_the_initial_states_and_runs_nothing) {
    Basin basin;
    Model zero;
    Error error;
    zero.from_toml(basin.model(runnable(basin)), true, error);
    ASSERT_FALSE(error) << error->message;
    // Copies the zero states and sets each row to 0.5, 1.5, 2.5 and so on, so a misplaced value
    // would differ. They are written with ids 1 to 3.
    States_collection written = zero.init_states;
    for (States_composite& composite : *written.states) {
        std::vector<float> row = composite.get_array(zero.tree.sizes);
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = 0.5f + static_cast<float>(k);
        composite.set_array(zero.tree.sizes, row);
    }
    const std::vector<int> ids = {1, 2, 3};
    written.to_file(basin.dir.file("states.csv"), ids, error);
    ASSERT_FALSE(error);

    Model m;
    m.from_toml(basin.model(runnable(basin, "states = \"" + basin.dir.file("states.csv") + "\"\n")),
                true, error);
    ASSERT_FALSE(error) << error->message;
    Simulation sim;
    // std::nullopt makes the simulation use the model's own settings.
    m.create_simulation(sim, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;

    States_collection placed;
    placed.allocate_states(3, sim.tree.sizes, false);
    sim.get_states(placed, 0, error);
    ASSERT_FALSE(error) << error->message;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("watershed " + std::to_string(i + 1));
        EXPECT_EQ(placed.states->at(i).get_array(sim.tree.sizes),
                  m.init_states.states->at(i).get_array(sim.tree.sizes));
    }
    // Creating a simulation runs no step, so every river flow is still 0.
    for (const float q : *sim.outputs.riverflow.data) EXPECT_EQ(q, 0.0f);
}

TEST(model, run_with_given_settings_leaves_the_model_settings) {
    Basin basin;
    Model m;
    Error error;
    m.from_toml(basin.model("name = \"basin\"\n" + runnable(basin)), true, error);
    ASSERT_FALSE(error) << error->message;
    const std::string before = snapshot(m, basin.dir);

    Simulation whole;
    m.run_simulation(whole, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    // The default run covers the 20 days, steps 1 to 20.
    EXPECT_EQ(whole.simulation_settings.istart, 1);
    EXPECT_EQ(whole.simulation_settings.iend, 20);

    Simulation_settings later = m.simulation_settings;
    later.name = "later";
    // A start on 5 March maps to step 5.
    later.starting_date.init_from_sec_date(mod_dates::seconds_since_epoch(Datetime{2004, 3, 5}));
    Simulation part;
    m.run_simulation(part, later, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(part.simulation_settings.name, "later");
    EXPECT_EQ(part.simulation_settings.istart, 5);

    // The model is never changed by a run: a second plain run gives the same flows.
    EXPECT_EQ(snapshot(m, basin.dir), before);
    Simulation again;
    m.run_simulation(again, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(again.simulation_settings.name, "basin");
    // The unchanged model gives the same flows again, and their positive total shows the flows are
    // not all zero.
    EXPECT_EQ(*again.outputs.riverflow.data, *whole.outputs.riverflow.data);
    float total = 0.0f;
    for (const float q : *whole.outputs.riverflow.data) total += q;
    EXPECT_GT(total, 0.0f);
}

}  // namespace

namespace {

// The basin with river observations of every day, a forecast of 3 days from 15 March
// 2004 corrected by half-lives, and the river half-life of watershed 2 fitted.
std::string forecast_model(const Basin& basin, const std::string& correction) {
    // Only watershed 2 asks for its river half-life to be estimated. correction selects whether
    // half-lives are fitted at all.
    return "[forecast]\nforecast = true\nemission_date = 2004-03-15\nscope = { days = 3 }\n"
           "year_members = [2004]\ncorrection = \"" + correction + "\"\n" +
           runnable(basin, basin.riverobs()) +
           "[watershed.all.forecast.river]\nhalflife = 2.0\n"
           "[watershed.all.forecast.groundwater]\nhalflife = 1.0\n"
           "[watershed.2.forecast.river]\nhalflife_estimation = true\n";
}

}  // namespace

TEST(model, run_forecast_fits_only_the_half_lives_asked_for) {
    Basin basin;
    Model m;
    Error error;
    m.from_toml(basin.model(forecast_model(basin, "halflife")), true, error);
    ASSERT_FALSE(error) << error->message;
    const std::string before = snapshot(m, basin.dir);

    Forecast_simulation f;
    m.run_forecast(f, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(f.forecast_outputs.riverflow);
    // One riverflow forecast record is produced.
    EXPECT_EQ(f.forecast_outputs.riverflow->size(), 1u);

    // The fit of the same forecast, made by hand: only row 2 of the river column is used.
    Forecast_simulation g;
    // Builds the same forecast by hand. main_optim fills a table of 6 values, 3 watersheds by 2
    // columns, where index 1 is row 2 of the river column.
    g.init_forecast(m.forecast_settings, m.simulation_settings, m.inputs, m.init_states, m.tree,
                    m.output_settings, error);
    ASSERT_FALSE(error) << error->message;
    std::vector<float> table(6);
    g.main_optim(table, error);
    ASSERT_FALSE(error) << error->message;
    const std::vector<Watershed>& ws = *f.tree.watersheds;
    EXPECT_EQ(ws[1].forecast.river.halflife, table[1]);
    EXPECT_NE(table[1], 2.0f);
    // Watersheds 1 and 3 keep the river half-life of 2.0, and every groundwater half-life stays
    // 1.0.
    for (std::size_t i : {0u, 2u}) EXPECT_EQ(ws[i].forecast.river.halflife, 2.0f);
    for (const Watershed& w : ws) EXPECT_EQ(w.forecast.groundwater.halflife, 1.0f);
    EXPECT_EQ(snapshot(m, basin.dir), before);

    // Without the half-life correction nothing is fitted.
    Model plain;
    plain.from_toml(basin.model(forecast_model(basin, "no"), "no.toml"), true, error);
    ASSERT_FALSE(error) << error->message;
    Forecast_simulation h;
    plain.run_forecast(h, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    // With correction "no", watershed 2 keeps the given 2.0.
    EXPECT_EQ(h.tree.watersheds->at(1).forecast.river.halflife, 2.0f);
}

TEST(model, run_forecast_leaves_other_records_alone) {
    Basin basin;
    Model m;
    Error error;
    m.from_toml(basin.model(forecast_model(basin, "halflife")), true, error);
    ASSERT_FALSE(error) << error->message;
    Simulation plain;
    Opti_simulation calibration;
    // A plain or calibration simulation is not a forecast: run_forecast leaves it empty and clears
    // the error set just before.
    for (Simulation* sim : std::initializer_list<Simulation*>{&plain, &calibration}) {
        set_error(error, "an earlier error");
        m.run_forecast(*sim, std::nullopt, error);
        EXPECT_FALSE(error);
        EXPECT_EQ(sim->n_steps, 0);
        EXPECT_FALSE(sim->tree.watersheds);
    }

    // Given settings stand in for the model's.
    Forecast_settings later = m.forecast_settings;
    later.emission_date.init_from_date(Datetime{2004, 3, 16});
    Forecast_simulation f;
    m.run_forecast(f, later, error);
    ASSERT_FALSE(error) << error->message;
    // An emission date of 16 March maps to step 16, while the model keeps 15 March.
    EXPECT_EQ(f.forecast_settings.iemission, 16);
    EXPECT_EQ(m.forecast_settings.emission_date.date, (Datetime{2004, 3, 15}));
}
