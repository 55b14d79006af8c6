/*
 * Checks which files a plain run writes under its output switches, and what goes into them. The
 * helper run builds the fixture basin with extra top-level TOML lines and returns the finished
 * Simulation. Each test then creates an "out" directory, calls write_simulation_outputs on it and
 * compares the sorted recursive listing with an expected list. The cases cover each switch
 * combination, switches handed to the writer in place of the run's, a file blocking the budget
 * directory, and the row counts and echoed parameters.toml of a run with set dates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model.hpp"
#include "model_fixture.hpp"
#include "test_util.hpp"

namespace {

using model_fixture::Basin;
using model_fixture::runnable;

// Every file and directory below `root`, relative and sorted; directories end in "/".
std::vector<std::string> listing(const std::filesystem::path& root) {
    std::vector<std::string> names;
    // recursive_directory_iterator gives no fixed order, so the names are sorted before returning
    // to make the comparison with the expected lists stable.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).string();
        // The trailing slash tells an empty directory such as "budget_riverflow/" apart from a
        // file of the same name.
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The finished plain run of the basin with these top-level lines.
Simulation run(const Basin& basin, const std::string& top) {
    Model m;
    Error error;
    // The caller's lines are placed before the fixture's runnable text, so an empty top gives the
    // basin with its default switches.
    m.from_toml(basin.model(top + runnable(basin)), true, error);
    // Non-fatal checks are used because gtest's fatal assertions only work in functions returning
    // void. The streamed message is evaluated only when the check fails, so error is dereferenced
    // only when it is set.
    EXPECT_FALSE(error) << error->message;
    Simulation sim;
    m.run_simulation(sim, std::nullopt, error);
    EXPECT_FALSE(error) << error->message;
    return sim;
}

int line_count(const std::string& path) {
    const std::string text = test_util::read_file(path);
    // Only newline characters are counted, so a header plus 16 rows, each ending in '\n', gives
    // 17.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(simulation_outputs, switches_choose_the_files) {
    // The two series files are written even when every other switch is off.
    const std::vector<std::string> series = {"riverflow.csv", "watertable.csv"};
    // With budget on, the river-budget directory is still created, though it stays empty.
    const std::vector<std::string> budget = {"budget/", "budget/watershed_1.csv",
                                             "budget/watershed_2.csv", "budget/watershed_3.csv",
                                             "budget_riverflow/"};
    // These files appear only when both budget switches are on. The river budget switch alone adds
    // nothing to the series.
    const std::vector<std::string> river_budget = {"budget_riverflow/watershed_1.csv",
                                                   "budget_riverflow/watershed_2.csv",
                                                   "budget_riverflow/watershed_3.csv"};
    // With no [outputs] table: metrics for each series, the parameters as CSV and TOML, and the
    // final states, but no budget.
    const std::vector<std::string> defaults = {
        "final_states.csv", "metrics_riverflow.csv", "metrics_watertable.csv",
        "parameters.csv",   "parameters.toml",       "riverflow.csv",
        "watertable.csv"};
    // a is taken by value, so each join returns a new sorted list and leaves the named lists
    // untouched.
    const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end());
        return a;
    };
    // Turns off the four switches that are on by default, leaving the series files as the base for
    // the budget cases.
    const std::string all_off =
        "[outputs]\nmetrics = false\nparameters = false\ntoml = false\nstates = false\n";
    const struct {
        const char* name;
        std::string outputs;
        std::vector<std::string> expected;
    } cases[] = {
        {"default switches", "", defaults},
        {"all off", all_off, series},
        {"budget without river budget", all_off + "budget = true\n", join(series, budget)},
        {"river budget without budget", all_off + "budget_riverflow = true\n", series},
        {"both budgets", all_off + "budget = true\nbudget_riverflow = true\n",
         join(join(series, budget), river_budget)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh basin for each case, so no file from an earlier case is left in "out".
        Basin basin;
        Simulation sim = run(basin, c.outputs);
        const auto out = basin.dir.path() / "out";
        std::filesystem::create_directory(out);
        Error error;
        // Two spaces are appended to the directory path. The expected listing of out shows the
        // writer is still expected to put its files there.
        sim.write_simulation_outputs(out.string() + "  ", Optimization_settings{},
                                     Forecast_settings{}, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(listing(out), c.expected);
    }
}

TEST(simulation_outputs, given_switches_stand_in_for_the_run_s_own) {
    Basin basin;
    Simulation sim = run(basin, "");
    const auto out = basin.dir.path() / "out";
    std::filesystem::create_directory(out);
    Output_settings none;
    // Budget fields keep their defaults, which the expected listing shows to be off.
    none.metrics = none.parameters = none.toml = none.states = false;
    Error error;
    // The overload taking Output_settings uses these switches. The run's own defaults would have
    // added five more files.
    sim.write_simulation_outputs(out.string(), Optimization_settings{}, Forecast_settings{}, none,
                                 error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(listing(out), (std::vector<std::string>{"riverflow.csv", "watertable.csv"}));
}

TEST(simulation_outputs, blocked_budget_directory_stops_the_writing) {
    Basin basin;
    Simulation sim = run(basin, "[outputs]\nbudget = true\n");
    const auto out = basin.dir.path() / "out";
    std::filesystem::create_directory(out);
    // A plain file named "budget" makes creating the budget directory fail. The message ends with
    // the system's "Not a directory" text.
    basin.dir.write("out/budget", "a file in the way\n");
    Error error;
    sim.write_simulation_outputs(out.string(), Optimization_settings{}, Forecast_settings{}, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Cannot create " + out.string() + "/budget directory: Not a directory");
    // The series and final states already written remain, and no metrics or parameter files
    // appear, so writing stops at the budget directory.
    EXPECT_EQ(listing(out), (std::vector<std::string>{"budget", "final_states.csv",
                                                      "riverflow.csv", "watertable.csv"}));
}

TEST(simulation_outputs, series_cover_the_period_and_the_echo_holds_its_dates) {
    Basin basin;
    // The ending date is left unset. The comment below has the run covering steps 5 to 20, that is
    // 5 to 20 March.
    Simulation sim = run(basin, "name = \"part\"\nstarting_date = 2004-03-05\n");
    const auto out = basin.dir.path() / "out";
    std::filesystem::create_directory(out);
    Optimization_settings optimization;
    // The writer is given its own calibration method. The echoed TOML must hold this value,
    // checked at the end.
    optimization.method = "independent";
    Error error;
    sim.write_simulation_outputs(out.string(), optimization, Forecast_settings{}, error);
    ASSERT_FALSE(error) << error->message;

    // Steps 5 to 20 after the header line.
    EXPECT_EQ(line_count((out / "riverflow.csv").string()), 1 + 16);
    EXPECT_EQ(line_count((out / "watertable.csv").string()), 1 + 16);

    // The unset ending date was filled by the set-up and is echoed as an explicit date;
    // the calibration settings are the ones given to the writer.
    Model echo;
    // The parameters.toml echo must read back as a model, so the written file is itself valid
    // input.
    echo.from_toml((out / "parameters.toml").string(), false, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(echo.simulation_settings.name, "part");
    EXPECT_EQ(echo.simulation_settings.starting_date.sec_date,
              mod_dates::seconds_since_epoch(Datetime{2004, 3, 5}));
    // 20 - 5 + 1 = 16 steps, matching the row counts above.
    EXPECT_EQ(echo.simulation_settings.ending_date.sec_date,
              mod_dates::seconds_since_epoch(Datetime{2004, 3, 20}));
    EXPECT_EQ(echo.optimization_settings.method, "independent");
}

}  // namespace
