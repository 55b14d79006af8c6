/*
 * Checks that a list file, one path per line, is read into a single Multiple_inputs series, either
 * in two calls (allocate_from_file sizes from the list, then read_multiple_files fills) or in one
 * load_file call, and that both ways agree. init_input comes first and gives undated files their
 * start date and time step. Undated rows run on from the previous row or from the start, while
 * dated rows keep their own dates. The tests pin down the exact messages for bad entries and for a
 * list read against another list's sizing, and check that an empty list gives an empty series.
 */
#include "io/multiple_inputs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// Turns a calendar date into the My_date the collection takes as its start, through
// init_from_date.
My_date date_of(const Datetime& d) {
    My_date date;
    date.init_from_date(d);
    return date;
}

// Builds an undated file: a header line, then 365 rows in which every column holds first + i for
// row i, so a value shows which file and row it came from; first 1000 gives 1000 up to 1364.
std::string undated_year(int columns, float first) {
    std::string text = "header\n";
    for (int i = 0; i < 365; ++i) {
        // std::to_string prints floats with six decimals, as "364.000000", which read back
        // exactly.
        for (int j = 0; j < columns; ++j) text += std::to_string(first + static_cast<float>(i)) + " ";
        text += "\n";
    }
    return text;
}

// Sizes and reads a list the way the collection's two steps do.
Multiple_inputs read(const std::string& list, My_date start, int time_step, Error& error) {
    Multiple_inputs s;
    s.init_input(start, time_step);
    s.allocate_from_file(list, error);
    // Reading is skipped after a sizing failure, so the error left is the sizing one.
    if (!error) s.read_multiple_files(list, error);
    return s;
}

TEST(multiple_inputs, undated_files_are_dated_on_in_one_run) {
    test_util::Temp_dir dir;
    const std::string a = dir.write("a.txt", undated_year(2, 0.0f));
    const std::string b = dir.write("b.txt", undated_year(2, 1000.0f));
    // The spaces after the first path are padding on its line: the read must still find a.
    const std::string list = dir.write("list.txt", a + "   \n" + b + "\n");
    Error error;
    const Multiple_inputs s = read(list, date_of(Datetime{2000, 1, 1}), 86400, error);
    ASSERT_FALSE(error) << error->message;
    // Two undated years of 365 rows each give 730 steps.
    ASSERT_EQ(s.ntime, 730);
    EXPECT_EQ(s.nvar, 2);
    // Dates run on without a gap across the join between a and b, one 86400 s step per row.
    const std::int64_t first = s.dates->front().sec_date;
    for (std::size_t i = 0; i < 730; ++i)
        ASSERT_EQ(s.dates->at(i).sec_date, first + static_cast<std::int64_t>(i) * 86400) << i;
    EXPECT_EQ(s.dates->front().date, (Datetime{2000, 1, 1}));
    // 2000 is a leap year, so step 365 is 2000-12-31 and the last step, 729, falls on 2001-12-30.
    EXPECT_EQ(s.dates->back().date, (Datetime{2001, 12, 30}));
    // Column 1, rows 365 and 366: the last row of a, then the first of b.
    EXPECT_EQ(s.column(1)[364], 364.0f);
    EXPECT_EQ(s.column(1)[365], 1000.0f);

    // load_file sizes and reads in one call and must give the same data and dates as the two
    // steps.
    Multiple_inputs once;
    once.init_input(date_of(Datetime{2000, 1, 1}), 86400);
    once.load_file(list, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(*once.data, *s.data);
    EXPECT_EQ(*once.dates, *s.dates);
}

TEST(multiple_inputs, dated_files_keep_their_dates) {
    test_util::Temp_dir dir;
    const std::string undated = dir.write("u.txt", "h\n1 2\n3 4\n");
    const std::string dated = dir.write("d.txt", "h\n01/06/2010 5 6\n02/06/2010 7 8\n");
    Error error;
    // Dated first: the undated file follows its last row.
    const Multiple_inputs s = read(dir.write("l1.txt", dated + "\n" + undated), My_date{}, 3600, error);
    ASSERT_FALSE(error) << error->message;
    // Dates are day first, so 02/06/2010 is 2 June; the undated rows follow it at 01:00 and 02:00
    // with the 3600 s step.
    EXPECT_EQ(s.dates->at(2).date, (Datetime{2010, 6, 2, 1}));
    EXPECT_EQ(s.dates->at(3).date, (Datetime{2010, 6, 2, 2}));
    // Data is stored column by column: the four values of column 0 in row order, then those of
    // column 1.
    EXPECT_EQ(*s.data, (std::vector<float>{5, 7, 1, 3, 6, 8, 2, 4}));
    // Undated first from an unset start: 1900-01-01, then the dates written.
    const Multiple_inputs t =
        read(dir.write("l2.txt", undated + "\n" + dated), date_of(Datetime{9999, 12, 31}), 3600, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(t.dates->at(1).date, (Datetime{1900, 1, 1, 1}));
    // The dated file's first row keeps its written date instead of running on from the undated
    // rows.
    EXPECT_EQ(t.dates->at(2).date, (Datetime{2010, 6, 1}));
}

TEST(multiple_inputs, one_file_reads_like_the_file) {
    const std::string file = test_util::data_path("inputs/rain_dmy.txt");
    test_util::Temp_dir dir;
    Error error;
    // A list naming one dated file, with a default start and a zero step, must match
    // Input::load_file on that file in data and dates.
    const Multiple_inputs s = read(dir.write("l.txt", file + "\n"), My_date{}, 0, error);
    ASSERT_FALSE(error);
    Input alone;
    alone.load_file(file, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(*s.data, *alone.data);
    EXPECT_EQ(*s.dates, *alone.dates);
    EXPECT_EQ(s.nvar, 3);
}

TEST(multiple_inputs, errors) {
    test_util::Temp_dir dir;
    const std::string c3a = dir.write("c3a.txt", "h\n01/01/2000 1 2 3\n");
    const std::string c3b = dir.write("c3b.txt", "h\n02/01/2000 1 2 3\n");
    const std::string c4 = dir.write("c4.txt", "h\n03/01/2000 1 2 3 4\n");
    const std::string bad = dir.write("bad.txt", "h\n03/01/2000 1 2 3\n04/01/2000 1 2 x\n");
    const std::string short_row = dir.write("short.txt", "h\n03/01/2000 1 2 3\n04/01/2000 1 2\n");
    struct Case {
        const char* name;
        std::string list;
        // load_once selects load_file; otherwise the case goes through the two-step read.
        bool load_once;
        std::string message;
    } const cases[] = {
        {"columns differ at the third file", c3a + "\n" + c3b + "\n" + c4 + "\n", false,
         "Inconsistent number of columns between multiple meteo files"},
        {"the same, read once", c3a + "\n" + c3b + "\n" + c4 + "\n", true,
         "Inconsistent number of columns between multiple meteo files"},
        {"a listed file fails", c3a + "\n" + bad + "\n", false, "Error in reading \"" + bad + "\" line 3, value 3: \"x\" is not a number."},
        {"a listed file with a short row, at sizing", c3a + "\n" + short_row + "\n", false,
         "Error in reading \"" + short_row + "\" line 3: 3 values expected, 2 found."},
        {"the same, read once", c3a + "\n" + short_row + "\n", true,
         "Error in reading \"" + short_row + "\" line 3: 3 values expected, 2 found."},
        {"a blank line names no file", c3a + "\n\n" + c3b + "\n", false, "\"\" filepath not found."},
    };
    // Each case rewrites list.txt in the same directory before reading it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = dir.write("list.txt", c.list);
        Error error;
        if (c.load_once) {
            Multiple_inputs s;
            s.load_file(list, error);
        } else {
            read(list, My_date{}, 0, error);
        }
        // Either path must report the first failing file and line; the column check fires only at
        // c4, after two files that agree.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }

    // Sized for one list, read from another.
    struct Mismatch {
        const char* name;
        std::string sized;
        std::string read;
        std::string message;
    } const mismatches[] = {
        {"other columns", c3a + "\n", c4 + "\n", "Error: inconsistent number of columns in input files"},
        {"more rows than sized", c3a + "\n", c3a + "\n" + c3b + "\n", "Error: inconsistent number of rows in input files"},
        {"fewer rows than sized", c3a + "\n" + c3b + "\n", c3a + "\n", "Error: inconsistent number of rows in input files"},
    };
    // Sizing with one list and reading another: read_multiple_files must refuse a difference in
    // columns, or in rows in either direction, from what was allocated.
    for (const auto& c : mismatches) {
        SCOPED_TRACE(c.name);
        Multiple_inputs s;
        Error error;
        s.allocate_from_file(dir.write("sized.txt", c.sized), error);
        ASSERT_FALSE(error);
        s.read_multiple_files(dir.write("read.txt", c.read), error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(multiple_inputs, empty_list_gives_a_series_without_rows) {
    test_util::Temp_dir dir;
    const std::string list = dir.write("empty.txt", "");
    Multiple_inputs s;
    Error error;
    // An empty list is accepted and still leaves data allocated, with ntime and nvar both 0,
    // unlike a blank line between paths, which names an empty file.
    s.load_file(list, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(s.data);
    EXPECT_EQ(s.ntime, 0);
    EXPECT_EQ(s.nvar, 0);
}

}  // namespace
