/*
 * Tests Output_collection: init_output_collection sizes each series to steps × watersheds with a
 * missing value per series, sizes the reservoir arrays by max_reservoirs, and creates the river
 * budget series only when budget_riverflow is set. It also checks that init_to_zeros resets values
 * while keeping sizes and can keep chosen rows of listed columns, that copies are deep, and that
 * the riverflow, watertable, budget and state writers produce exact text or exact error messages.
 * The helpers build a small Tree and settings and list the series by group, so each test can loop
 * over a group. The tests rely on each Output storing its values column by column, one block of
 * ntime rows per watershed.
 */
#include "io/output_collection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// Builds a Tree whose watersheds carry the given ids in order. Each index equals its position,
// nwatershed equals the id count and max_reservoirs is set; every other size keeps its default.
Tree tree_with(std::initializer_list<int> ids, int max_reservoirs) {
    Tree tree;
    // watersheds is an optional vector, so it must be engaged before push_back is reached through
    // ->.
    tree.watersheds.emplace();
    for (const int id : ids) {
        Watershed w;
        w.id = id;
        // The index is read before the push, so ids {4, 9} get indices 0 and 1.
        w.index = static_cast<int>(tree.watersheds->size());
        tree.watersheds->push_back(w);
    }
    tree.nwatershed = static_cast<int>(ids.size());
    tree.sizes.max_reservoirs = max_reservoirs;
    return tree;
}

// Only budget_riverflow is chosen; every other setting keeps its default.
Output_settings settings(bool budget_riverflow) {
    Output_settings s;
    s.budget_riverflow = budget_riverflow;
    return s;
}

// The third date has a time part, so the written files show a non-midnight time. Tests with fewer
// steps than dates use only the leading entries.
const std::vector<Datetime> three_dates{{2010, 1, 1}, {2010, 1, 2}, {2010, 1, 3, 6, 0, 0}};

// These series exist whatever the settings. riverflow and watertable each have their own missing
// value, and the tests skip them by address when checking the 1e20 default.
std::vector<Output*> plain_series(Output_collection& o) {
    return {&o.riverflow,    &o.watertable,  &o.rainfall,      &o.snow,          &o.pet,
            &o.upet,         &o.aet,         &o.total_runoff,  &o.h_snow,        &o.r_snow,
            &o.h_thorn,      &o.h_prog,      &o.soil_runoff,   &o.soil_overflow, &o.soil_seepage,
            &o.gw_unmet_pump, &o.h_soil,     &o.local_flow};
}

// These series get values only when budget_riverflow is on; otherwise the Output members exist but
// hold no data.
std::vector<Output*> river_budget_series(Output_collection& o) {
    return {&o.rivbud_runoff, &o.rivbud_runoff_overflow, &o.rivbud_pump, &o.rivbud_exchange,
            &o.rivbud_deficit};
}

// Optional vectors holding one Output per reservoir, each sized steps × watersheds.
std::vector<std::optional<std::vector<Output>>*> reservoir_arrays(Output_collection& o) {
    return {&o.gw_baseflow, &o.gw_drainage, &o.gw_exchanges, &o.gw_overflow, &o.gw_h};
}

// Per-reservoir river budget arrays, which stay disengaged when budget_riverflow is off.
std::vector<std::optional<std::vector<Output>>*> river_budget_arrays(Output_collection& o) {
    return {&o.rivbud_baseflow, &o.rivbud_gw_overflow, &o.rivbud_gw_exchanges};
}

// An ASSERT failure here returns only from this helper; the calling test goes on and records the
// failure.
void expect_zeros(const Output& s, int ntime, int n, float nodata) {
    EXPECT_EQ(s.ntime, ntime);
    EXPECT_EQ(s.nvar, n);
    ASSERT_TRUE(s.data);
    // ntime * n is computed in int and then cast, which is enough for these small sizes.
    EXPECT_EQ(*s.data, std::vector<float>(static_cast<std::size_t>(ntime * n), 0.0f));
    EXPECT_EQ(s.nodata, nodata);
}

void fill(Output& s, float value) {
    ASSERT_TRUE(s.data);
    std::fill(s.data->begin(), s.data->end(), value);
}

// Each case varies the reservoir count and the river budget switch over the same two watersheds.
TEST(output_collection, sizing) {
    struct Case {
        const char* name;
        int n_res;
        bool budget;
    } const cases[] = {
        {"no reservoir, no river budget", 0, false},
        {"three reservoirs, river budget", 3, true},
        {"one reservoir, no river budget", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two watersheds, so nvar is 2 in every series whatever the reservoir count.
        const Tree tree = tree_with({4, 9}, c.n_res);
        Output_collection o;
        o.init_output_collection(3, three_dates, tree, settings(c.budget));
        EXPECT_EQ(o.budget_riverflow, c.budget);
        ASSERT_TRUE(o.dates);
        EXPECT_EQ(*o.dates, three_dates);

        // riverflow uses -2 as its missing value, watertable uses 9999, and every other plain
        // series uses 1e20.
        expect_zeros(o.riverflow, 3, 2, -2.0f);
        expect_zeros(o.watertable, 3, 2, 9999.0f);
        for (Output* s : plain_series(o))
            if (s != &o.riverflow && s != &o.watertable) expect_zeros(*s, 3, 2, 1e20f);
        for (auto* array : reservoir_arrays(o)) {
            ASSERT_TRUE(*array);
            // The array length equals max_reservoirs; with 0 the optional is still engaged but
            // empty.
            ASSERT_EQ((*array)->size(), static_cast<std::size_t>(c.n_res));
            for (const Output& s : **array) expect_zeros(s, 3, 2, 1e20f);
        }
        // When the budget is on, these series use -2 as their missing value like riverflow; when
        // it is off, they hold no data.
        for (Output* s : river_budget_series(o)) {
            if (c.budget)
                expect_zeros(*s, 3, 2, -2.0f);
            else
                EXPECT_FALSE(s->data);
        }
        // When the budget is off, the per-reservoir arrays are not engaged at all, unlike the
        // store-side reservoir arrays.
        for (auto* array : river_budget_arrays(o)) {
            if (!c.budget) {
                EXPECT_FALSE(*array);
                continue;
            }
            ASSERT_TRUE(*array);
            ASSERT_EQ((*array)->size(), static_cast<std::size_t>(c.n_res));
            for (const Output& s : **array) expect_zeros(s, 3, 2, 1e20f);
        }
    }
}

// Uses the My_date overload. A default My_date converts to 1-1-1, and the second entry keeps its
// hour of 12.
TEST(output_collection, dates_from_my_dates) {
    const Tree tree = tree_with({1}, 0);
    std::vector<My_date> dates(2);
    dates[1].init_from_date({2000, 2, 29, 12});
    Output_collection o;
    o.init_output_collection(2, dates, tree, settings(false));
    ASSERT_TRUE(o.dates);
    EXPECT_EQ(*o.dates, (std::vector<Datetime>{{1, 1, 1}, {2000, 2, 29, 12}}));
}

// After every series is filled with 5, a bare init_to_zeros must restore zeros everywhere and keep
// the sizes, missing values and dates.
TEST(output_collection, zeroing_keeps_sizes_and_missing_values) {
    for (const bool budget : {false, true}) {
        SCOPED_TRACE(budget ? "river budget on" : "river budget off");
        const Tree tree = tree_with({1, 2, 3}, 2);
        Output_collection o;
        o.init_output_collection(2, three_dates, tree, settings(budget));
        for (Output* s : plain_series(o)) fill(*s, 5.0f);
        for (auto* array : reservoir_arrays(o))
            for (Output& s : **array) fill(s, 5.0f);
        if (budget) {
            for (Output* s : river_budget_series(o)) fill(*s, 5.0f);
            for (auto* array : river_budget_arrays(o))
                for (Output& s : **array) fill(s, 5.0f);
        }

        // With no arguments, nothing is kept.
        o.init_to_zeros();
        expect_zeros(o.riverflow, 2, 3, -2.0f);
        expect_zeros(o.watertable, 2, 3, 9999.0f);
        for (Output* s : plain_series(o))
            if (s != &o.riverflow && s != &o.watertable) expect_zeros(*s, 2, 3, 1e20f);
        for (auto* array : reservoir_arrays(o)) {
            ASSERT_EQ((*array)->size(), 2u);
            for (const Output& s : **array) expect_zeros(s, 2, 3, 1e20f);
        }
        for (Output* s : river_budget_series(o)) {
            if (budget)
                expect_zeros(*s, 2, 3, -2.0f);
            else
                EXPECT_FALSE(s->data);
        }
        if (budget)
            for (auto* array : river_budget_arrays(o))
                for (const Output& s : **array) expect_zeros(s, 2, 3, 1e20f);
        ASSERT_TRUE(o.dates);
        // The dates keep all three entries even though the collection has only 2 steps.
        EXPECT_EQ(o.dates->size(), 3u);
    }
}

// Rows a run will overwrite keep their values, in the listed columns only; every other
// value of every series becomes 0.
TEST(output_collection, zeroing_keeps_the_rows_of_listed_columns) {
    using Range = Output_collection::Step_range;
    // Kept ranges are 1-based inclusive step numbers, and their order and overlaps do not matter.
    // For example, {3, 5} keeps rows 3 to 5 (indices 2 to 4) and {2, 5}, {4, 6} together keep rows
    // 2 to 6. Parts outside rows 1 to 8 are ignored, and a range with first above last keeps
    // nothing.
    const struct {
        const char* name;
        std::vector<Range> kept;
        std::vector<float> column;  // the listed column afterwards, rows 1 to 8
    } cases[] = {
        {"no range", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"one range", {{3, 5}}, {0, 0, 1, 1, 1, 0, 0, 0}},
        {"two ranges, later first", {{7, 8}, {2, 3}}, {0, 1, 1, 0, 0, 0, 1, 1}},
        {"overlapping ranges", {{2, 5}, {4, 6}}, {0, 1, 1, 1, 1, 1, 0, 0}},
        {"ranges beyond the rows", {{-3, 1}, {8, 20}}, {1, 0, 0, 0, 0, 0, 0, 1}},
        {"empty range", {{5, 4}}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree tree = tree_with({1, 2}, 1);
        Output_collection o;
        // An empty date span is passed, since zeroing does not use dates.
        o.init_output_collection(8, std::span<const Datetime>{}, tree, settings(true));
        for (Output* s : plain_series(o)) fill(*s, 1.0f);
        for (auto* array : reservoir_arrays(o))
            for (Output& s : **array) fill(s, 1.0f);
        for (Output* s : river_budget_series(o)) fill(*s, 1.0f);
        for (auto* array : river_budget_arrays(o))
            for (Output& s : **array) fill(s, 1.0f);
        // Column 1 of the river flow and column 0 of the first reservoir's levels.
        std::vector<const float*> columns{o.riverflow.data->data() + 8, (*o.gw_h)[0].data->data(),
                                          o.rivbud_pump.data->data()};
        // Columns are named by the address of their first value; with 8 rows, data + 8 is where
        // column 1 begins. std::less gives a total order over pointers into different buffers,
        // which the built-in < does not guarantee, so the list is passed sorted.
        std::sort(columns.begin(), columns.end(), std::less<const float*>{});

        o.init_to_zeros(columns, c.kept);
        // Copies the column span into a vector so that EXPECT_EQ can compare it and print it.
        const auto column = [](const Output& s, int j) {
            const std::span<const float> values = s.column(j);
            return std::vector<float>(values.begin(), values.end());
        };
        const std::vector<float> zeros(8, 0.0f);
        // Listing works per column: the unlisted column of a listed series is zeroed entirely.
        EXPECT_EQ(column(o.riverflow, 0), zeros);
        EXPECT_EQ(column(o.riverflow, 1), c.column);
        EXPECT_EQ(column((*o.gw_h)[0], 0), c.column);
        EXPECT_EQ(column((*o.gw_h)[0], 1), zeros);
        EXPECT_EQ(column(o.rivbud_pump, 0), c.column);
        // Every unlisted series is all zeros: 16 values for 8 rows × 2 watersheds.
        for (Output* s : plain_series(o))
            if (s != &o.riverflow) {
                EXPECT_EQ(*s->data, std::vector<float>(16, 0.0f));
            }
        for (Output* s : river_budget_series(o))
            if (s != &o.rivbud_pump) {
                EXPECT_EQ(*s->data, std::vector<float>(16, 0.0f));
            }
    }
}

// Writes into the copy, including cells inside the optional per-reservoir arrays, must leave the
// original at zero, so the copy shares no value buffer.
TEST(output_collection, copy_is_deep) {
    const Tree tree = tree_with({1}, 1);
    Output_collection a;
    a.init_output_collection(2, three_dates, tree, settings(true));
    Output_collection b = a;
    b.riverflow.cell(0, 0) = 3.0f;
    b.gw_h->at(0).cell(1, 0) = 4.0f;
    b.rivbud_baseflow->at(0).cell(1, 0) = 5.0f;
    EXPECT_EQ(a.riverflow.cell(0, 0), 0.0f);
    EXPECT_EQ(a.gw_h->at(0).cell(1, 0), 0.0f);
    EXPECT_EQ(a.rivbud_baseflow->at(0).cell(1, 0), 0.0f);
}

// In the expected text, fields are separated by ";". The Date field is right-aligned in 19
// characters and each id or value in 15, with values printed to five decimals.
TEST(output_collection, riverflow_and_watertable_files) {
    const Tree tree = tree_with({3, 17}, 0);
    Output_collection o;
    o.init_output_collection(3, three_dates, tree, settings(false));
    o.riverflow.cell(0, 0) = 1.5f;
    o.riverflow.cell(2, 1) = -0.25f;
    // 9999 equals watertable's missing value, yet it is printed as a plain number.
    o.watertable.cell(1, 0) = 9999.0f;
    test_util::Temp_dir dir;
    Error error;
    // Trailing blanks of the path are not part of it.
    o.write_riverflow(dir.file("q.csv") + "   ", tree, std::nullopt, std::nullopt, error);
    // The file is found under the path without the trailing blanks.
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(dir.file("q.csv")),
              "               Date;              3;             17\n"
              "2010-01-01 00:00:00;        1.50000;        0.00000\n"
              "2010-01-02 00:00:00;        0.00000;        0.00000\n"
              "2010-01-03 06:00:00;        0.00000;       -0.25000\n");
    // first = last = 2 writes the header and step 2 only.
    o.write_watertable(dir.file("h.csv"), tree, 2, 2, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(dir.file("h.csv")),
              "               Date;              3;             17\n"
              "2010-01-02 00:00:00;     9999.00000;        0.00000\n");

    // A path in a missing directory gives an error naming the quoted path, then the system
    // message, then a period.
    const std::string missing = dir.file("none/q.csv");
    o.write_riverflow(missing, tree, std::nullopt, std::nullopt, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + missing + "\": No such file or directory.");
}

// Two watersheds (7 and -3), one reservoir, three rows; every value column c (0-based, in
// file order) of watershed w at row r holds c + 1 + r / 4 + 100 w, but for a few cells.
struct Budget_fixture {
    // A negative id checks that the file name keeps the sign, as in watershed_-3.csv.
    Tree tree = tree_with({7, -3}, 1);
    Output_collection o;

    Budget_fixture() {
        o.init_output_collection(3, three_dates, tree, settings(true));
        // The order of this list is the column order of the store budget file, matching the header
        // checked in budget_header_only_and_river_budget_off.
        const std::vector<Output*> store{
            &o.rainfall,      &o.snow,          &o.pet,          &o.upet,          &o.aet,
            &o.total_runoff,  &o.h_snow,        &o.h_thorn,      &o.h_prog,        &o.soil_runoff,
            &o.soil_overflow, &o.soil_seepage,  &o.h_soil,       &o.gw_unmet_pump, &o.gw_baseflow->at(0),
            &o.gw_drainage->at(0), &o.gw_exchanges->at(0), &o.gw_overflow->at(0), &o.gw_h->at(0)};
        const std::vector<Output*> river{
            &o.rivbud_runoff, &o.rivbud_runoff_overflow, &o.rivbud_pump, &o.rivbud_exchange,
            &o.rivbud_deficit, &o.rivbud_baseflow->at(0), &o.rivbud_gw_overflow->at(0),
            &o.rivbud_gw_exchanges->at(0)};
        // c restarts for each list, so both files begin at value 1. For example, column 0 of
        // watershed 1 at row 1 holds 1 + 0.25 + 100 = 101.25, which the test below looks for.
        for (const auto* columns : {&store, &river})
            for (std::size_t c = 0; c < columns->size(); ++c)
                for (int w = 0; w < 2; ++w)
                    for (int r = 0; r < 3; ++r)
                        (*columns)[c]->cell(r, w) =
                            static_cast<float>(c + 1) + 0.25f * static_cast<float>(r) +
                            100.0f * static_cast<float>(w);
        // The cells set by hand give the golden files a missing value, a NaN, a tiny negative
        // value, a large value and a non-quarter value, and they leave one series all zero.
        o.snow.cell(1, 0) = 1e20f;
        o.aet.cell(2, 0) = std::numeric_limits<float>::quiet_NaN();
        o.h_thorn.cell(2, 0) = -0.000004f;
        o.gw_h->at(0).cell(2, 0) = 2e13f;
        o.rivbud_exchange.cell(2, 0) = -3.125f;
        std::fill(o.rivbud_deficit.data->begin(), o.rivbud_deficit.data->end(), 0.0f);
    }
};

// The two written files must match the golden files byte for byte.
TEST(output_collection, budget_files_match_golden_files) {
    Budget_fixture f;
    test_util::Temp_dir dir;
    const std::filesystem::path store = dir.path() / "budget";
    const std::filesystem::path river = dir.path() / "budget_riverflow";
    std::filesystem::create_directory(store);
    std::filesystem::create_directory(river);
    // Because the content still matches the golden file after the second pass, the writer replaces
    // the file rather than appending to it.
    for (int pass = 0; pass < 2; ++pass) {  // a second run replaces the files
        Error error;
        // Trailing blanks on the directory are dropped, as with the riverflow path.
        f.o.write_budget(store.string() + "  ", f.tree, 2, 3, error);
        ASSERT_FALSE(error) << error->message;
        f.o.write_riverflow_budget(river.string(), f.tree, 2, 3, error);
        ASSERT_FALSE(error) << error->message;
    }
    EXPECT_EQ(test_util::read_file((store / "watershed_7.csv").string()),
              test_util::read_file(test_util::data_path("budget_watershed_7.csv")));
    EXPECT_EQ(test_util::read_file((river / "watershed_7.csv").string()),
              test_util::read_file(test_util::data_path("budget_riverflow_watershed_7.csv")));

    // The second watershed takes column 2 of every series.
    const std::string second = test_util::read_file((store / "watershed_-3.csv").string());
    // Rainfall and Snow of watershed -3 at step 2 are 101.25 and 102.25, so the second file reads
    // the second column of each series.
    EXPECT_NE(second.find("2010-01-02 00:00:00;          101.25000;          102.25000;"),
              std::string::npos);
    // Exactly one file per watershed, with no leftovers or temporaries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store), {}), 2);
}

// first = 2 and last = 1 make an empty row range, so only the header is written.
TEST(output_collection, budget_header_only_and_river_budget_off) {
    const Tree tree = tree_with({5}, 2);
    Output_collection o;
    o.init_output_collection(2, three_dates, tree, settings(false));
    test_util::Temp_dir dir;
    Error error;
    o.write_budget(dir.path().string(), tree, 2, 1, error);
    ASSERT_FALSE(error) << error->message;
    // The five reservoir columns repeat once per reservoir, grouped by reservoir and suffixed .1,
    // .2.
    EXPECT_EQ(test_util::read_file(dir.file("watershed_5.csv")),
              "               Date;           Rainfall;               Snow;                PET;"
              "               UPET;                AET;       Total_runoff;             H_snow;"
              "            H_thorn;             H_prog;        Soil_runoff;      Soil_overflow;"
              "       Soil_seepage;             H_soil;      GW_unmet_pump;      Gw_baseflow.1;"
              "      Gw_drainage.1;     Gw_exchanges.1;      Gw_overflow.1;             Gw_h.1;"
              "      Gw_baseflow.2;      Gw_drainage.2;     Gw_exchanges.2;      Gw_overflow.2;"
              "             Gw_h.2\n");

    // Off: no file at all, and no error.
    const std::filesystem::path river = dir.path() / "budget_riverflow";
    std::filesystem::create_directory(river);
    // With the budget off the writer returns at once: no file and no error.
    o.write_riverflow_budget(river.string(), tree, 1, 2, error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(std::filesystem::is_empty(river));
}

// Every case must fail with status -1 and leave no file in the directory, including the last one,
// whose row range 2..1 is empty.
TEST(output_collection, budget_errors) {
    Budget_fixture f;
    test_util::Temp_dir dir;
    const std::string missing = dir.file("missing");
    const std::string good = dir.path().string();
    Tree more_reservoirs = f.tree;
    more_reservoirs.sizes.max_reservoirs = 2;
    Tree more_watersheds = f.tree;
    more_watersheds.nwatershed = 3;
    using Write = void (Output_collection::*)(std::string_view, const Tree&, int, int, Error&) const;
    struct Case {
        const char* name;
        Write write;
        std::string directory;
        const Tree* tree;
        int first, last;
        std::string message;
    } const cases[] = {
        {"store budget into a missing directory", &Output_collection::write_budget, missing,
         &f.tree, 1, 3, "Error in opening \"" + missing + "/watershed_7.csv\": No such file or directory."},
        {"river budget into a missing directory", &Output_collection::write_riverflow_budget,
         missing, &f.tree, 1, 3, "Error in opening \"" + missing + "/watershed_7.csv\": No such file or directory."},
        {"rows beyond the series", &Output_collection::write_budget, good, &f.tree, 1, 4,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"row before step 1", &Output_collection::write_riverflow_budget, good, &f.tree, 0, 1,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"more reservoirs than series", &Output_collection::write_budget, good, &more_reservoirs,
         1, 3, "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"more watersheds than the tree holds", &Output_collection::write_budget, good,
         &more_watersheds, 2, 1,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
    };
    // The same fixture collection serves every case, since the writers are const.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        (f.o.*c.write)(c.directory, *c.tree, c.first, c.last, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        // Mismatches are caught before any file is opened, and a missing directory is not created.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace

namespace {

// Counts the ";"-separated fields of one line.
std::size_t fields(const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) + 1;
}

// With no reservoirs, the store file has the date plus 14 series (15 fields) and the river budget
// file has the date plus 5 series (6 fields).
TEST(output_collection, no_reservoir_budget_columns) {
    const Tree tree = tree_with({7}, 0);
    Output_collection o;
    o.init_output_collection(3, three_dates, tree, settings(true));
    o.init_to_zeros();
    test_util::Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "a");
    std::filesystem::create_directory(dir.path() / "b");
    Error error;
    o.write_budget(dir.file("a"), tree, 1, 3, error);
    ASSERT_FALSE(error) << error->message;
    o.write_riverflow_budget(dir.file("b"), tree, 1, 3, error);
    ASSERT_FALSE(error) << error->message;
    const struct {
        const char* file;
        std::size_t columns;
    } cases[] = {{"a/watershed_7.csv", 15}, {"b/watershed_7.csv", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = test_util::read_file(dir.file(c.file));
        std::size_t lines = 0;
        // Only lines ending in "\n" are counted, so 4 means a header and 3 step rows.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1, ++lines)
            EXPECT_EQ(fields(text.substr(start, end - start)), c.columns);
        EXPECT_EQ(lines, 4u);
    }
}

}  // namespace

namespace {

// windices gives a computation order, but the rows of the states file follow the order of the
// tree's watersheds.
TEST(output_collection, final_states_file_lists_watersheds_in_tree_order) {
    Tree tree = tree_with({9, 4}, 1);
    tree.windices = std::vector<int>{1, 0};  // computation order differs from tree order
    // Both lags are 2, and the size reported for "q_local" below is 2.
    tree.sizes.max_concentration_lag = 2;
    tree.sizes.max_propagation_lag = 2;
    for (const bool budget : {false, true}) {
        SCOPED_TRACE(budget ? "river budget on" : "river budget off");
        Output_collection o;
        o.init_output_collection(2, three_dates, tree, settings(budget));
        ASSERT_TRUE(o.final_states.states);
        EXPECT_EQ(o.final_states.states->size(), 2u);
        EXPECT_EQ(o.final_states.get_max_size("q_local"), 2);

        test_util::Temp_dir dir;
        Error error;
        o.write_states(dir.file("states.txt"), tree, error);
        ASSERT_FALSE(error) << error->message;
        const std::string text = test_util::read_file(dir.file("states.txt"));
        const auto first_row = text.find('\n') + 1;
        // The header has a q_runoff_local.1 column only when the river budget is on.
        EXPECT_EQ(text.substr(0, first_row).find("q_runoff_local.1") != std::string::npos, budget);
        const auto second_row = text.find('\n', first_row) + 1;
        // Each row starts with the watershed id right-aligned in 19 characters, followed by a
        // blank.
        EXPECT_EQ(text.substr(first_row, 20), std::string(18, ' ') + "9 ");
        EXPECT_EQ(text.substr(second_row, 20), std::string(18, ' ') + "4 ");

        const std::string missing = dir.file("none/states.txt");
        o.write_states(missing, tree, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "Error in opening \"" + missing + "\": No such file or directory.");
    }
}

}  // namespace

namespace {

// A directory named watershed_7.csv makes that file fail with "Is a directory", yet the file for
// watershed -3 is still written.
TEST(output_collection, a_budget_file_that_cannot_be_written_leaves_the_others) {
    Budget_fixture f;
    test_util::Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "watershed_7.csv");
    Error error;
    f.o.write_budget(dir.path().string(), f.tree, 2, 3, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + dir.file("watershed_7.csv") + "\": Is a directory.");
    EXPECT_NE(test_util::read_file(dir.file("watershed_-3.csv")).find("2010-01-02 00:00:00;"), std::string::npos);
}

}  // namespace
