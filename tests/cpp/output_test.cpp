/*
 * Tests Output, a series of ntime rows by nvar watershed columns stored column by column. The
 * tests cover sizing with initialize_output, cell and column addressing, has_cell bounds, release
 * with destroy_output, and write. write prints a header of watershed ids and one dated row per
 * step over an optional 1-based inclusive row range, and the result is compared with a golden
 * file. Mismatched sizes or a path that cannot be opened give a status -1 error, and on a size
 * mismatch no file is created.
 */
#include "io/output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// Only the ids are set; the writer reads nothing else from a Watershed.
std::vector<Watershed> watersheds_with_ids(std::initializer_list<int> ids) {
    std::vector<Watershed> out;
    for (const int id : ids) {
        Watershed w;
        w.id = id;
        out.push_back(w);
    }
    return out;
}

// Lines are returned without their newline, so the golden text can be rebuilt by adding "\n" to
// each chosen line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The series of tests/data/output_series.csv: watersheds 3 and 17 over five days.
struct Series_fixture {
    Output series;
    std::vector<Watershed> watersheds = watersheds_with_ids({3, 17});
    // The third date carries a time and a further field, so the golden file fixes how those
    // appear.
    std::vector<Datetime> dates{{2001, 3, 1}, {2001, 3, 2}, {2001, 3, 3, 12, 30, 5, 250},
                                {2001, 3, 4}, {2001, 3, 5}};

    Series_fixture() {
        const float inf = std::numeric_limits<float>::infinity();
        series.initialize_output(5, 2);
        // The values include the 1e20 missing value, a NaN, infinity, tiny values and large
        // magnitudes, and the golden file fixes the text of each.
        const float first[] = {1.5f, 1e20f, -0.000004f, std::numeric_limits<float>::quiet_NaN(),
                               -12345678.0f};
        const float second[] = {-0.25f, 0.000004f, 123456.789f, -inf, 1e9f};
        for (int i = 0; i < 5; ++i) {
            series.cell(i, 0) = first[i];
            series.cell(i, 1) = second[i];
        }
    }
};

// initialize_output resets the sizes and the values but keeps nodata and the dates that
// allocate_from_integer created.
TEST(output, initialize_replaces_values_and_keeps_the_rest) {
    Output s;
    s.allocate_from_integer(2, 1);
    s.nodata = -2.0f;
    (*s.data)[0] = 4.0f;
    s.initialize_output(3, 2);
    EXPECT_EQ(s.ntime, 3);
    EXPECT_EQ(s.nvar, 2);
    ASSERT_TRUE(s.data);
    EXPECT_EQ(*s.data, std::vector<float>(6, 0.0f));
    ASSERT_TRUE(s.dates);
    EXPECT_EQ(s.dates->size(), 2u);  // dates are not the series' business here
    EXPECT_EQ(s.nodata, -2.0f);

    s.cell(2, 1) = 7.0f;
    // Values are stored column by column: cell(2, 1) in a 3 × 2 series lands at 1 * 3 + 2 = 5.
    EXPECT_EQ((*s.data)[5], 7.0f);
    EXPECT_EQ(s.column(1).data(), s.data->data() + 3);
    EXPECT_TRUE(s.has_cell(2, 1));
    // In a 3 × 2 series, row 3 and column 2 are both out of bounds.
    EXPECT_FALSE(s.has_cell(3, 0));
    EXPECT_FALSE(s.has_cell(0, 2));

    // A zero or negative row count leaves an engaged but empty value vector.
    s.initialize_output(0, 4);
    ASSERT_TRUE(s.data);
    EXPECT_TRUE(s.data->empty());
    s.initialize_output(-1, 3);
    EXPECT_TRUE(s.data->empty());

    // destroy_output releases both the values and the dates.
    s.destroy_output();
    EXPECT_FALSE(s.data);
    EXPECT_FALSE(s.dates);
}

TEST(output, write_matches_golden_file) {
    Series_fixture f;
    test_util::Temp_dir dir;
    const std::string path = dir.file("series.csv");
    Error error;
    f.series.write(path, f.watersheds, f.dates, std::nullopt, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(path),
              test_util::read_file(test_util::data_path("output_series.csv")));
}

// A missing first means step 1 and a missing last means the final step. A range whose last is
// below its first writes only the header, with no bounds check even for first = 9.
TEST(output, write_row_ranges) {
    Series_fixture f;
    const auto golden = lines_of(test_util::read_file(test_util::data_path("output_series.csv")));
    ASSERT_EQ(golden.size(), 6u);
    struct Case {
        const char* name;
        std::optional<int> first, last;
        std::vector<std::size_t> golden_lines;
    } const cases[] = {
        {"middle rows", 2, 3, {0, 2, 3}},
        {"from a later first row", 4, std::nullopt, {0, 4, 5}},
        {"up to a last row", std::nullopt, 1, {0, 1}},
        {"last before first gives the header", 4, 2, {0}},
        {"out of range but empty", 9, 0, {0}},
    };
    test_util::Temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("series.csv");
        std::string expected;
        for (const auto i : c.golden_lines) expected += golden[i] + "\n";
        Error error;
        // Each case writes to the same path, so any leftover from the previous case would show up
        // in the comparison.
        f.series.write(path, f.watersheds, f.dates, c.first, c.last, error);
        ASSERT_FALSE(error) << error->message;
        // Writing again into the same file replaces it.
        EXPECT_EQ(test_util::read_file(path), expected);
    }
}

// With nvar 1, only the first id is used, and the header has a single id column.
TEST(output, write_one_watershed) {
    Output s;
    s.initialize_output(1, 1);
    s.cell(0, 0) = 2.0f;
    test_util::Temp_dir dir;
    const auto path = dir.file("one.csv");
    const auto watersheds = watersheds_with_ids({-4, 9});  // only the first nvar ids count
    const std::vector<Datetime> dates{{1999, 12, 31, 23, 59, 59}};
    Error error;
    s.write(path, watersheds, dates, std::nullopt, std::nullopt, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(path),
              "               Date;             -4\n"
              "1999-12-31 23:59:59;        2.00000\n");
}

// The last case passes an empty range (4..2) and still fails, so the watershed count is checked
// even when no row would be written.
TEST(output, write_errors) {
    Series_fixture f;
    test_util::Temp_dir dir;
    const std::string good = dir.file("s.csv");
    const std::string missing_dir = dir.file("nowhere/s.csv");
    const auto short_dates = std::vector<Datetime>(f.dates.begin(), f.dates.begin() + 3);
    const auto one_watershed = watersheds_with_ids({3});
    struct Case {
        const char* name;
        std::string path;
        const std::vector<Watershed>* watersheds;
        const std::vector<Datetime>* dates;
        std::optional<int> first, last;
        std::string message;
    } const cases[] = {
        {"missing directory", missing_dir, &f.watersheds, &f.dates, {}, {},
         "Error in opening \"" + missing_dir + "\": No such file or directory."},
        {"a directory in place of the file", dir.path().string(), &f.watersheds, &f.dates, {}, {},
         "Error in opening \"" + dir.path().string() + "\": Is a directory."},
        {"fewer dates than rows", good, &f.watersheds, &short_dates, {}, {},
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"last beyond the series", good, &f.watersheds, &f.dates, 1, 6,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"first before step 1", good, &f.watersheds, &f.dates, 0, 2,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
        {"fewer watersheds than columns", good, &one_watershed, &f.dates, 4, 2,
         "Series, dates and watersheds do not match in writing \"" + good + "\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        f.series.write(c.path, *c.watersheds, *c.dates, c.first, c.last, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        // Mismatches are caught before the file is opened, so the good path is never created.
        EXPECT_FALSE(std::filesystem::exists(good));  // nothing written on a mismatch
    }
}

// Sizes that claim values which are absent give a mismatch error rather than a read of absent
// data.
TEST(output, write_error_on_unsized_series) {
    Output s;
    s.ntime = 2;
    s.nvar = 1;  // sizes set by hand, values absent
    const auto watersheds = watersheds_with_ids({1});
    const std::vector<Datetime> dates(2);
    test_util::Temp_dir dir;
    Error error;
    s.write(dir.file("x.csv"), watersheds, dates, std::nullopt, std::nullopt, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "Series, dates and watersheds do not match in writing \"" + dir.file("x.csv") + "\".");
}

}  // namespace
