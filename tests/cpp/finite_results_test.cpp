/*
 * Checks that mod_finite_results reports the first NaN or infinity of a run, or of a forecast, in
 * the order the writer puts values into files, and that it builds its one-line message. Each case
 * starts from a freshly run fixture, plants non-finite values in the output arrays, writes the
 * files into a temporary directory and then asks the scan for its first hit. expect_found compares
 * the reported path, watershed, date and column with the expected ones. It also reads the written
 * file at that spot through shown_in_file, so the scan and the writer must agree on where the
 * value landed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/finite_results.hpp"
#include "simulation/forecast_simulation.hpp"
#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using mod_finite_results::Non_finite_value;
using namespace simulation_fixture;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Strips leading and trailing blanks only, so "  NaN " gives "NaN" and an empty or all-blank field
// gives "". The end search is safe because a found begin means a non-blank exists.
std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Splits on runs of whitespace for the blank-separated states file, or on ';' with each piece
// trimmed for series and budget files. A date such as "2001-01-03 00:00:00" stays one field in the
// ';' form.
std::vector<std::string> fields(const std::string& line, bool blank_separated) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string field;
    if (blank_separated)
        while (in >> field) out.push_back(field);
    else
        while (std::getline(in, field, ';')) out.push_back(trimmed(field));
    return out;
}

// What the written file shows where `found` points: the row of its date (in the states
// file, of its watershed), under its column title (in a series file, the watershed id).
std::string shown_in_file(const Non_finite_value& found) {
    // The first line read is the header of column titles; every later line is a data row.
    std::istringstream text(test_util::read_file(found.path));
    std::string line;
    std::getline(text, line);
    // Only the states file has a header without ';', so that is how the two layouts are told
    // apart.
    const bool states_file = line.find(';') == std::string::npos;
    const std::vector<std::string> titles = fields(line, states_file);
    // Series files carry no column name in the finding; their column title is the watershed id
    // instead.
    const std::string title = found.column.empty() ? std::to_string(found.watershed_id) : found.column;
    std::size_t column = 0;
    while (column < titles.size() && titles[column] != title) ++column;
    // States rows start with the watershed id; series and budget rows start with the date.
    const std::string row_key = states_file ? std::to_string(found.watershed_id) : found.date;
    while (std::getline(text, line)) {
        const std::vector<std::string> row = fields(line, states_file);
        // The first row with the key wins. Missing rows or columns give a readable placeholder
        // rather than an error, so the comparison in expect_found shows what was found.
        if (!row.empty() && row[0] == row_key) return column < row.size() ? row[column] : "(no column " + title + ")";
    }
    return "(no row " + row_key + ")";
}

// What a case expects the scan to report. column stays empty for series files, where the watershed
// id is the column title.
struct Expected {
    std::string file;  // below the directory
    int id;
    std::string date;
    std::string column;
    std::string value;  // as the file shows it
};

// An absent finding matches only an absent expectation; the ASSERT stops the remaining checks from
// dereferencing an empty optional.
void expect_found(const std::optional<Non_finite_value>& found, const std::optional<Expected>& expected,
                  const std::string& directory) {
    ASSERT_EQ(found.has_value(), expected.has_value());
    if (!found) return;
    // The expected path is built from the directory without the trailing blanks that the cases
    // pass to the writer and the scan.
    EXPECT_EQ(found->path, directory + "/" + expected->file);
    EXPECT_EQ(found->watershed_id, expected->id);
    EXPECT_EQ(found->date, expected->date);
    EXPECT_EQ(found->column, expected->column);
    // The scan points where the writer put the value.
    EXPECT_EQ(shown_in_file(*found), expected->value);
}

// Three watersheds (1 and 2 flow into 3) with a groundwater store each, over six days of
// which days 2 to 6 are written, every result file switched on.
Run_setup three_with_files() {
    Run_setup s(tree_of({{1, 3}, {2, 3}, {3, 0}}), inputs_of(3, constant(6, 3, 2.0f), constant(6, 3, 1.0f)));
    // Gives each watershed a groundwater store, so the budget files gain the Gw_h.1 column that
    // one case targets.
    for (int i = 0; i < 3; ++i) s.watershed(i).groundwater.reservoirs.emplace(1);
    // Starting one day after first_day leaves step 0 out of the files. That is why a NaN planted
    // at step 0 must go unreported.
    s.settings.starting_date.init_from_sec_date(first_day + 86400);
    // switched below shows that the first flag is the budget files and the last is the final
    // states, so both are on here.
    s.output_settings = Output_settings{true, true, false, false, false, true};
    return s;
}

// The fixture's simulation after a run of its period: the files show the steps run.
Simulation run_with_files() {
    // The values are changed only after the run, so the simulation itself cannot overwrite the
    // planted NaN or infinity.
    Simulation sim = three_with_files().simulation();
    Error error;
    sim.super_run(error);
    EXPECT_FALSE(error) << error->message;
    return sim;
}

TEST(finite_results, first_non_finite_value_of_a_run_in_writing_order) {
    using Change = std::function<void(Simulation&)>;
    // cell takes (step, watershed index) in these cases. For example, cell(2, 2) is the third
    // watershed, id 3, at step 2, dated 2001-01-03.
    const auto river = [](Simulation& s) -> Output& { return s.outputs.riverflow; };
    // The level goes into the progressive store, and set_final_states copies it into the final
    // states that get written. The ASSERT returns only from this lambda.
    const auto set_final_level = [](Simulation& s, int w, float level) {
        (*s.tree.watersheds)[static_cast<std::size_t>(w)].progressive.level = level;
        Error error;
        s.set_final_states(error);
        ASSERT_FALSE(error) << error->message;
    };
    // The fixture's own switches, but for these two.
    const auto switched = [](bool budget, bool states) {
        // Keeps the four middle flags as in the fixture, so only the budget and states switches
        // vary.
        return Output_settings{budget, true, false, false, false, states};
    };
    const struct {
        const char* name;
        Change change;
        std::optional<Expected> expected;
        std::optional<Output_settings> switches = std::nullopt;  // given to the writer and the check
    } cases[] = {
        {"finite results, the missing value 1e20 among them",
         [&](Simulation& s) { river(s).cell(2, 0) = 1e20f; }, std::nullopt},
        {"a NaN of a step before the written ones", [&](Simulation& s) { river(s).cell(0, 1) = nan; },
         std::nullopt},
        {"the earlier row before the column further left",
         [&](Simulation& s) {
             // Step 3 of watershed 1 is left of step 2's NaN but lies in a later row. The reported
             // hit is therefore the step-2 NaN in watershed 3.
             river(s).cell(3, 0) = inf;
             river(s).cell(2, 2) = nan;
         },
         Expected{"riverflow.csv", 3, "2001-01-03 00:00:00", "", "NaN"}},
        {"the column further left in one row",
         [&](Simulation& s) {
             // Both values are in step 2. Index 1 (id 2) comes before index 2 (id 3) in the row,
             // so -Infinity wins.
             river(s).cell(2, 2) = nan;
             river(s).cell(2, 1) = -inf;
         },
         Expected{"riverflow.csv", 2, "2001-01-03 00:00:00", "", "-Infinity"}},
        {"the river flow before the water table, whatever their rows",
         [&](Simulation& s) {
             // The water-table value is in an earlier row, but the whole river-flow file is
             // scanned first. The step-5 NaN of id 2 is therefore reported, dated 2001-01-06.
             s.outputs.watertable.cell(1, 0) = inf;
             river(s).cell(5, 1) = nan;
         },
         Expected{"riverflow.csv", 2, "2001-01-06 00:00:00", "", "NaN"}},
        {"the water table", [&](Simulation& s) { s.outputs.watertable.cell(1, 0) = inf; },
         Expected{"watertable.csv", 1, "2001-01-02 00:00:00", "", "Infinity"}},
        {"a final state, dated at the last step, before the budgets",
         [&](Simulation& s) {
             // Both values hit watershed index 1 (id 2). The final states are scanned before the
             // budgets and are dated at the last step.
             s.outputs.h_prog.cell(1, 0) = nan;
             set_final_level(s, 1, nan);
         },
         Expected{"final_states.csv", 2, "2001-01-06 00:00:00", "h_progressive", "NaN"}},
        {"the budget file of the first watershed first",
         [&](Simulation& s) {
             // The rainfall NaN is at an earlier step, but in watershed 3's budget file. Watershed
             // 1's file comes first, so its step-4 H_prog is reported.
             s.outputs.rainfall.cell(1, 2) = nan;
             s.outputs.h_prog.cell(4, 0) = inf;
         },
         Expected{"budget/watershed_1.csv", 1, "2001-01-05 00:00:00", "H_prog", "Infinity"}},
        {"the budget column further left in one row",
         [&](Simulation& s) {
             // In the same budget row, AET sits left of H_prog.
             s.outputs.h_prog.cell(3, 1) = nan;
             s.outputs.aet.cell(3, 1) = -inf;
         },
         Expected{"budget/watershed_2.csv", 2, "2001-01-04 00:00:00", "AET", "-Infinity"}},
        {"a groundwater store's column", [&](Simulation& s) { (*s.outputs.gw_h)[0].cell(5, 2) = nan; },
         Expected{"budget/watershed_3.csv", 3, "2001-01-06 00:00:00", "Gw_h.1", "NaN"}},
        {"the river budget after the store budgets",
         [&](Simulation& s) {
             // The pump value is at an earlier step in watershed 1, yet every store budget file,
             // including watershed 3's, is scanned before any river budget file.
             s.outputs.rivbud_pump.cell(1, 0) = nan;
             s.outputs.soil_runoff.cell(2, 2) = nan;
         },
         Expected{"budget/watershed_3.csv", 3, "2001-01-03 00:00:00", "Soil_runoff", "NaN"}},
        {"the river budget", [&](Simulation& s) { s.outputs.rivbud_pump.cell(1, 0) = nan; },
         Expected{"budget_riverflow/watershed_1.csv", 1, "2001-01-02 00:00:00", "Pump", "NaN"}},
        {"budget files switched off",
         [&](Simulation& s) {
             // With no switches given, the simulation's own settings govern both the writer and
             // the scan, so turning budgets off here hides the NaN.
             s.output_settings.budget = false;
             s.outputs.h_prog.cell(1, 0) = nan;
         },
         std::nullopt},
        {"final states switched off",
         [&](Simulation& s) {
             // Same as above for the final states: the planted infinity is neither written nor
             // checked.
             s.output_settings.states = false;
             set_final_level(s, 0, inf);
         },
         std::nullopt},
        {"final states switched off by the switches given", [&](Simulation& s) { set_final_level(s, 0, inf); },
         std::nullopt, switched(true, false)},
        {"budget files switched on by the switches given",
         [&](Simulation& s) {
             // The given switches override the simulation's own setting of budget = false, so the
             // budget file is written and scanned.
             s.output_settings.budget = false;
             s.outputs.h_prog.cell(1, 0) = nan;
         },
         Expected{"budget/watershed_1.csv", 1, "2001-01-02 00:00:00", "H_prog", "NaN"}, switched(true, true)},
    };
    // Each case gets a fresh run and a fresh directory, so one case's planted values and files
    // cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim = run_with_files();
        c.change(sim);
        test_util::Temp_dir dir;
        const std::string d = dir.path().string();
        Error error;
        // Trailing blanks are not part of the directory, in writing as in the check.
        sim.write_simulation_outputs(d + "  ", Optimization_settings{}, Forecast_settings{}, c.switches, error);
        ASSERT_FALSE(error) << error->message;
        // Asked after writing; the scan receives exactly the steps the series files hold.
        const auto written = sim.written_steps(error);
        ASSERT_TRUE(written);
        // The scan gets the same switches as the writer, so both see the same set of files.
        expect_found(mod_finite_results::first_in_simulation(sim, d + "  ", *written, c.switches), c.expected, d);
    }
}

// A forecast of two watersheds emitted at step 3 of 5, a member without rain and two
// member years, over a horizon of 3 steps.
Forecast_simulation two_watershed_forecast() {
    Forecast_simulation f;
    // Two watersheds, ids 4 and 7, each with no downstream neighbour here.
    f.tree = tree_of({{4, 0}, {7, 0}});
    f.tree.init_river_delay_time();
    f.tree.set_max_array_sizes();
    std::vector<Datetime> dates;
    for (int d = 1; d <= 5; ++d) dates.push_back(Datetime{2001, 1, d});
    // Series dates run from 2001-01-01 to 2001-01-05, one per step.
    f.outputs.init_output_collection(5, std::span<const Datetime>(dates), f.tree, Output_settings{});
    f.forecast_settings.iemission = 3;
    f.forecast_settings.norain = true;
    f.forecast_settings.year_members = std::vector<int>{1999, 2000};
    f.output_settings.toml = false;
    // Horizon dates run from 2001-01-03 and are extended past the series to 2001-01-06. For
    // example, member row 3 is dated 2001-01-06.
    std::vector<Datetime> horizon(dates.begin() + 2, dates.end());
    horizon.push_back(Datetime{2001, 1, 6});
    f.forecast_outputs.init_forecast_output_collection(4, 2, 3, horizon);
    return f;
}

TEST(finite_results, first_non_finite_value_of_a_forecast_in_writing_order) {
    using Change = std::function<void(Forecast_simulation&)>;
    // Picks the river-flow or the water-table member list, then its k-th member. In these cases,
    // index 0 is the no-rain member and index 2 is the year 2000.
    const auto member = [](Forecast_simulation& f, bool river, int k) -> Output& {
        return (*(river ? f.forecast_outputs.riverflow : f.forecast_outputs.watertable))[static_cast<std::size_t>(k)];
    };
    const struct {
        const char* name;
        Change change;
        std::optional<Expected> expected;
    } cases[] = {
        {"a step after the emission is not written in the series",
         [](Forecast_simulation& f) { f.outputs.riverflow.cell(3, 0) = nan; }, std::nullopt},
        {"the series before the members",
         [&](Forecast_simulation& f) {
             // The series water table is scanned before any member file, so id 7's value at
             // 2001-01-03 wins over the member's first row.
             member(f, true, 0).cell(0, 0) = nan;
             f.outputs.watertable.cell(2, 1) = inf;
         },
         Expected{"forecast/watertable.csv", 7, "2001-01-03 00:00:00", "", "Infinity"}},
        {"the river-flow members of every watershed before the water-table members",
         [&](Forecast_simulation& f) {
             // All river-flow member files, including watershed 7's, come before the first
             // water-table member file.
             member(f, false, 0).cell(0, 0) = nan;
             member(f, true, 2).cell(3, 1) = nan;
         },
         Expected{"forecast/riverflow_watershed_7.csv", 7, "2001-01-06 00:00:00", "2000", "NaN"}},
        {"the member without rain", [&](Forecast_simulation& f) { member(f, false, 0).cell(1, 0) = -inf; },
         Expected{"forecast/watertable_watershed_4.csv", 4, "2001-01-04 00:00:00", "No_rain", "-Infinity"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_simulation f = two_watershed_forecast();
        c.change(f);
        test_util::Temp_dir dir;
        const std::string d = dir.path().string();
        Error error;
        // Unlike the run test, the forecast writer takes no switches and no trailing-blank
        // directory.
        f.write_forecast_simulation_outputs(d, f.optimization_settings, error);
        ASSERT_FALSE(error) << error->message;
        // The forecast scan takes no list of written steps; its expectations show that series
        // steps after the emission are skipped.
        expect_found(mod_finite_results::first_in_forecast(f, d), c.expected, d);
    }
}

TEST(finite_results, one_line_message) {
    // Fields in order: path, watershed id, date, column, value. An empty column leaves the
    // "(column …)" part out of the message.
    Non_finite_value found{"outputs-x/riverflow.csv", 3, "2001-02-03 00:00:00", "", nan};
    EXPECT_EQ(mod_finite_results::message(found),
              "Non-finite value NaN in \"outputs-x/riverflow.csv\" for watershed 3 at 2001-02-03 00:00:00.");
    found = {"outputs-x/budget/watershed_3.csv", 3, "2001-02-03 00:00:00", "H_prog", -inf};
    EXPECT_EQ(mod_finite_results::message(found),
              "Non-finite value -Infinity in \"outputs-x/budget/watershed_3.csv\" for watershed 3 at "
              "2001-02-03 00:00:00 (column H_prog).");

    // The error is set only when something is found.
    Simulation sim = run_with_files();
    Error error;
    const auto written = sim.written_steps(error);
    ASSERT_TRUE(written);
    // The message path is the given directory joined to the file name.
    mod_finite_results::check_simulation(sim, "out", *written, std::nullopt, error);
    // An ordinary run has only finite results, so the error stays unset.
    EXPECT_FALSE(error);
    // Last step of the third watershed: id 3 at 2001-01-06.
    sim.outputs.watertable.cell(5, 2) = inf;
    mod_finite_results::check_simulation(sim, "out", *written, std::nullopt, error);
    // The same error object is reused; only this second call sets it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "Non-finite value Infinity in \"out/watertable.csv\" for watershed 3 at 2001-01-06 00:00:00.");
}

}  // namespace
