/*
 * Tests how Input reads dated and undated time-series text files: sizing with allocate_from_file,
 * reading with read_one_file or load_file, date parsing, joining with add and deep copying. Test
 * files are written into a Temp_dir or taken from the test data folder, and each starts with a
 * header line that is skipped. Values sit column-major in data, with one My_date per row in dates.
 * Every failure is checked by its exact message and status -1. The helper read runs the steps in
 * the order init_input, allocate_from_file, read_one_file.
 */
#include "io/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// Hour, minute and second default to zero, so at(2000, 1, 1) is midnight.
Datetime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return Datetime{y, mo, d, h, mi, s}; }

// Wraps a Datetime into the My_date form that init_input takes as its starting date.
My_date date_of(const Datetime& d) {
    My_date date;
    date.init_from_date(d);
    return date;
}

// Keeps only the Datetime of each row, so calendars compare without sec_date; s.dates must hold a
// value.
std::vector<Datetime> calendar(const Input& s) {
    std::vector<Datetime> out;
    for (const My_date& d : *s.dates) out.push_back(d.date);
    return out;
}

// Sizes and reads one file the way the collection does, one operation after the other.
Input read(const std::string& path, int time_step, Error& error, My_date start = date_of(at(9999, 12, 31))) {
    // The default start of 31 December 9999 is what init_input turns into 1 January 1900, as the
    // copy test checks.
    Input s;
    // init_input must come first so the start date and time step are in place before sizing.
    s.init_input(start, time_step);
    s.allocate_from_file(path, error);
    // Reading is skipped when sizing failed, so the caller sees the sizing error and not a later
    // one.
    if (!error) s.read_one_file(path, error);
    return s;
}

// check_present_date counts the date fields of the first data row (0, 1 or 2), and
// allocate_from_file takes the column count from that same row.
TEST(input, first_row_gives_date_fields_and_columns) {
    struct Case {
        const char* name;
        std::string row;
        int date_fields;
        int columns;
    } const cases[] = {
        {"day first", "01/01/2000 1.0 2.0", 1, 2},
        {"year first with hours and minutes", "2000-01-01 12:30 1.0 2.0", 2, 2},
        {"year first with seconds", "2000-01-01 06:00:00 1.5", 2, 1},
        {"day first with seconds", "01/01/2000 06:00:00 1.5", 2, 1},
        {"no date", "1.0 2.0 3.0", 0, 3},
        {"no date, negative values", "-1.5 -2.0 -3", 0, 3},
        {"no date, separators where a date has them", "0.5 -1 -2 3", 0, 4},
        {"commas separate fields", "1.0,2.0,3.0", 0, 3},
        {"date then commas", "01/01/2000,1.0,2.0", 1, 2},
        {"blanks around commas", "1.0 , 2.0 ,3.0", 0, 3},
        {"single-digit day is no date", "1/1/2000 1.5", 0, 2},
        {"date only", "01/01/2000", 1, 0},
    };
    test_util::Temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every file has two data rows after the header, so ntime is 2 in every case; the trailing
        // row of four values never changes nvar, as the "date only" case with 0 columns shows.
        const std::string path = dir.write("f.txt", "header\n" + c.row + "\n9 9 9 9\n");
        Error error;
        // A single-digit day such as 1/1/2000 gives 0 date fields, so that row counts as two
        // columns.
        EXPECT_EQ(mod_input::check_present_date(path, error), c.date_fields);
        Input s;
        s.allocate_from_file(path, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(s.ntime, 2);
        EXPECT_EQ(s.nvar, c.columns);
    }
}

// Each file from the test data folder must give exactly these row dates and values.
TEST(input, reads_dated_files) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Datetime> dates;
        std::vector<float> data;  // column-major
    } const cases[] = {
        {"day first, blanks, missing marker, plus sign and d exponent",
         "rain_dmy.txt",
         {at(2000, 1, 1), at(2000, 1, 2), at(2000, 1, 3)},
         {0.0f, 5.0f, 1e20f, 1.2f, 0.0f, 2.5f, 3.4f, 0.1f, 15.0f}},
        {"year first, hours and minutes, commas, extra value ignored",
         "pet_ymd_hm.txt",
         {at(2000, 1, 1, 0), at(2000, 1, 1, 1), at(2000, 1, 1, 2)},
         {0.5f, 2.5f, 4.5f, 1.5f, 3.5f, 5.5f}},
        {"seconds, tabs and CRLF line ends",
         "riverobs_ymd_hms.txt",
         {at(2000, 1, 1, 6), at(2000, 1, 2, 6)},
         {1.5f, -2.0f, -2.0f, 2.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // A time step of 0 is enough here because every row carries its own date.
        const Input s = read(test_util::data_path("inputs/" + c.file), 0, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(calendar(s), c.dates);
        EXPECT_EQ(*s.data, c.data);
        // The seconds stored with each row must agree with the epoch seconds of its parsed date.
        for (const My_date& d : *s.dates) EXPECT_EQ(d.sec_date, mod_dates::seconds_since_epoch(d.date));
    }
}

// Undated rows are dated by the start plus the row index times the time step.
TEST(input, undated_rows_follow_the_starting_date) {
    Error error;
    const std::string path = test_util::data_path("inputs/undated_comma.txt");
    // With the unset start, hourly rows begin at 1900-01-01 00:00.
    const Input unset = read(path, 3600, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(calendar(unset),
              (std::vector<Datetime>{at(1900, 1, 1, 0), at(1900, 1, 1, 1), at(1900, 1, 1, 2), at(1900, 1, 1, 3)}));
    // Four rows of three columns, column-major: the first column is 1, 4, 7, 0.5.
    EXPECT_EQ(*unset.data,
              (std::vector<float>{1, 4, 7, 0.5f, 2, 5, 8, -1, 3, 6, 9999, 0.25f}));

    // Daily steps from 28 February 2000 pass through 29 February, because 2000 is a leap year.
    const Input daily = read(path, 86400, error, date_of(at(2000, 2, 28)));
    ASSERT_FALSE(error);
    EXPECT_EQ(calendar(daily),
              (std::vector<Datetime>{at(2000, 2, 28), at(2000, 2, 29), at(2000, 3, 1), at(2000, 3, 2)}));
}

TEST(input, long_undated_series_keeps_its_dates) {
    // Past 24,855 days the offset from the start no longer fits 32 bits.
    constexpr int rows = 25000;
    std::string text = "rain\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(i % 7) + "\n";
    test_util::Temp_dir dir;
    Error error;
    const Input s = read(dir.write("long.txt", text), 86400, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(s.ntime, rows);
    // Row 24999 lies 24999 days after 1 January 1900, which is 12 June 1968.
    EXPECT_EQ(s.dates->back().date, at(1968, 6, 12));
    // 24999 * 86400 = 2,159,913,600, above the 32-bit maximum of 2,147,483,647, so the expected
    // value is built as int64.
    EXPECT_EQ(s.dates->back().sec_date - s.dates->front().sec_date, std::int64_t{rows - 1} * 86400);
    // 24999 % 7 = 2, so the last value is 2.
    EXPECT_EQ(s.data->back(), static_cast<float>((rows - 1) % 7));
}

TEST(input, rows_are_read_whole) {
    // A fixed-width cut of the row would split or drop these values.
    const std::string far = "01/01/2000" + std::string(80, ' ') + "1.5 2.5";
    // Two blanks between date and time still make one datetime, and the long mantissa must round
    // to 1234.5f.
    const std::string wide = "01/01/2000  06:00:00 1234.50000000000000000000000000000000000000000000000000000000000 7";
    test_util::Temp_dir dir;
    Error error;
    // The first data row sets two columns; the far row's values, 80 blanks past its date, land in
    // row 2, giving column-major {0, 1.5, 0, 2.5}.
    const Input a = read(dir.write("far.txt", "h\n01/01/2000 0 0\n" + far + "\n"), 0, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(*a.data, (std::vector<float>{0, 1.5f, 0, 2.5f}));

    const Input b = read(dir.write("wide.txt", "h\n" + wide + "\n"), 0, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(calendar(b), std::vector<Datetime>{at(2000, 1, 1, 6)});
    EXPECT_EQ(*b.data, (std::vector<float>{1234.5f, 7.0f}));
}

TEST(input, reading_errors) {
    test_util::Temp_dir dir;
    // This path is never written, so it stays absent for the last check.
    const std::string missing = dir.file("missing.txt");
    struct Case {
        const char* name;
        std::string text;  // written as f.txt; empty: the missing file
        int time_step;
        std::string message;  // %s stands for the quoted path
    } const cases[] = {
        {"row without a recognised date", "h\n01/01/2000 1.5\n1/1/2000 1.5\n", 0,
         "Input file row starting by 1/1/2000 1.5" + std::string(7, ' ') + "not recognized."},
        {"blank line after a dated row", "h\n01/01/2000 1.5\n\n", 0,
         "Error in reading %s line 3: 1 value expected, 0 found."},
        {"blank line after an undated row", "h\n1.5\n\n", 86400,
         "Error in reading %s line 3: 1 value expected, 0 found."},
        {"blank row of the width of a date", "h\n01/01/2000 1.5\n" + std::string(19, ' ') + "1.5\n", 0,
         "Input file row starting by " + std::string(19, ' ') + "not recognized."},
        {"no date and no time step", "h\n1.5 2.5\n", 0, "No defined time step for reading %s."},
        {"too few values", "h\n01/01/2000 1 2\n02/01/2000 3\n", 0,
         "Error in reading %s line 3: 2 values expected, 1 found."},
        {"a time in a later row takes no value's place", "h\n01/01/2000 1 2\n02/01/2000 06:00 3\n", 0,
         "Error in reading %s line 3: 2 values expected, 1 found."},
        {"values short in a long file", "h\n1 2\n3 4\n5\n7 8\n", 3600,
         "Error in reading %s line 4: 2 values expected, 1 found."},
        {"not a number", "h\n1 2\n3 x\n", 3600, "Error in reading %s line 3, value 2: \"x\" is not a number."},
        {"not a number after a date", "h\n01/01/2000 1\n02/01/2000 abc\n", 0,
         "Error in reading %s line 3, value 1: \"abc\" is not a number."},
        {"number glued to text", "h\n1 2\n3 4x\n", 3600, "Error in reading %s line 3, value 2: \"4x\" is not a number."},
        {"empty field between commas", "h\n1,,2\n", 3600, "Error in reading %s line 2, value 2: missing."},
        {"double plus sign", "h\n++1\n", 3600, "Error in reading %s line 2, value 1: \"++1\" is not a number."},
        {"beyond the float range", "h\n1e39\n", 3600, "Error in reading %s line 2, value 1: \"1e39\" is not a number."},
        {"d exponent without digits", "h\n1.5d\n", 3600, "Error in reading %s line 2, value 1: \"1.5d\" is not a number."},
        {"31 February", "h\n28/02/2001 1\n31/02/2001 1\n", 0, "Invalid date \"31/02/2001\" on line 3 of %s."},
        {"29 February of a common year", "h\n2001-02-29 1\n", 0,
         "Invalid date \"2001-02-29\" on line 2 of %s."},
        {"month 13", "h\n2001-13-01 1\n", 0, "Invalid date \"2001-13-01\" on line 2 of %s."},
        {"hour 25", "h\n01/01/2000 25:00 1\n", 0, "Invalid date \"01/01/2000 25:00\" on line 2 of %s."},
        {"minutes of one digit", "h\n01/01/2000 6:0 1\n", 0, "Invalid date \"01/01/2000 6:0\" on line 2 of %s."},
        {"letters in the date", "h\n01/cd/efgh 1\n", 0, "Invalid date \"01/cd/efgh\" on line 2 of %s."},
        {"date glued to a value", "h\n01/01/20001.5 1\n", 0, "Invalid date \"01/01/20001.5\" on line 2 of %s."},
        {"no header line", "", 0, "Error in reading %s."},
    };
    // Every case rewrites the same f.txt; an empty text leaves a file with no header line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("f.txt", c.text);
        std::string message = c.message;
        const auto at_path = message.find("%s");
        // Only the first %s is replaced, and each message holds at most one.
        if (at_path != std::string::npos) message.replace(at_path, 2, "\"" + path + "\"");
        Error error;
        read(path, c.time_step, error);
        ASSERT_TRUE(error);
        // Every reading error carries status -1.
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, message);
    }
    Error error;
    // Trailing blanks are trimmed from the path, so the message quotes it without them.
    read(missing + "  ", 0, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "\"" + missing + "\" filepath not found.");
}

// The table is sized from the first row only once every row has its values, so one long
// first row over short rows is an error before anything is allocated.
TEST(input, long_first_row_sizes_nothing) {
    std::string text = "rain\n01/01/2000";
    for (int j = 0; j < 100000; ++j) text += " 1";
    for (int d = 2; d <= 9; ++d) text += "\n0" + std::to_string(d) + "/01/2000 1";
    test_util::Temp_dir dir;
    const std::string path = dir.write("rain.txt", text + "\n");
    const std::string message = "Error in reading \"" + path + "\" line 3: 100000 values expected, 1 found.";
    Input sized;
    Error error;
    sized.allocate_from_file(path, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, message);
    // Sizing fails before data is given a value, so the 100000-column table is never allocated.
    EXPECT_FALSE(sized.data.has_value());
    Input loaded;
    // load_file must stop with the same message and also leave data without a value.
    loaded.load_file(path, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, message);
    EXPECT_FALSE(loaded.data.has_value());
}

// load_file on a fresh Input with the same start and 600-second step must give the same table,
// dates and sizes as the two-step read.
TEST(input, load_file_equals_sizing_then_reading) {
    for (const char* file : {"rain_dmy.txt", "pet_ymd_hm.txt", "undated_comma.txt"}) {
        SCOPED_TRACE(file);
        const std::string path = test_util::data_path(std::string("inputs/") + file);
        Error error;
        const Input two_steps = read(path, 600, error);
        ASSERT_FALSE(error);
        Input one_step;
        one_step.init_input(date_of(at(9999, 12, 31)), 600);
        one_step.load_file(path, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(*one_step.data, *two_steps.data);
        EXPECT_EQ(*one_step.dates, *two_steps.dates);
        EXPECT_EQ(one_step.ntime, two_steps.ntime);
        EXPECT_EQ(one_step.nvar, two_steps.nvar);
    }
}

// parse_dates returns the offset where values begin after the date, e.g. 19 for "2000-01-01
// 06:00:00", and stores the date in the given row.
TEST(input, parse_dates_gives_the_start_of_the_values) {
    struct Case {
        const char* row;
        Datetime date;
        std::size_t start;
    } const cases[] = {
        {"2000-01-01 06:00:00 1.5", at(2000, 1, 1, 6), 19},
        {"01/01/2000 06:00 1.5", at(2000, 1, 1, 6), 16},
        {"01/01/2000 1.5", at(2000, 1, 1), 10},
        {"31/12/1999 23:59:59", at(1999, 12, 31, 23, 59, 59), 19},
        {"29/02/2000,1.5", at(2000, 2, 29), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Input s;
        // The arguments are row count then column count, as the add test's sizes show.
        s.allocate_from_integer(2, 1);
        Error error;
        EXPECT_EQ(s.parse_dates(c.row, 1, "f.txt", error), c.start);
        ASSERT_FALSE(error);
        EXPECT_EQ((*s.dates)[1].date, c.date);
        // Only the addressed row is written; row 0 keeps a default My_date.
        EXPECT_EQ((*s.dates)[0], My_date{});
    }
    Input s;
    s.allocate_from_integer(1, 1);
    Error error;
    s.parse_dates("01/01/2000 1.5", 1, "f.txt", error);
    ASSERT_TRUE(error);
    // Row index 1 is past a one-row series; the message numbers rows from one, so it says Row 2.
    EXPECT_EQ(error->message, "Row 2 lies outside the series read from \"f.txt\".");
}

// add appends the second series' rows after the first's, column by column, and returns a new
// Input.
TEST(input, add_joins_rows_in_time) {
    Input a;
    a.allocate_from_integer(3, 2);
    *a.data = {1, 2, 3, 10, 20, 30};
    // Rows of a lie 0, 1 and 2 days after the epoch.
    for (int i = 0; i < 3; ++i) (*a.dates)[static_cast<std::size_t>(i)].init_from_sec_date(i * 86400);
    a.nodata = -2.0f;
    a.time_step = 86400;
    a.starting_date = date_of(at(2000, 1, 1));
    Input b;
    b.allocate_from_integer(2, 2);
    *b.data = {4, 5, 40, 50};
    // Rows of b continue at days 3 and 4, right after a.
    for (int i = 0; i < 2; ++i) (*b.dates)[static_cast<std::size_t>(i)].init_from_sec_date((3 + i) * 86400);

    Error error;
    const Input j = a.add(b, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(j.ntime, 5);
    EXPECT_EQ(j.nvar, 2);
    // Column-major joining puts a's then b's rows in each column: 1..5 then 10..50.
    EXPECT_EQ(*j.data, (std::vector<float>{1, 2, 3, 4, 5, 10, 20, 30, 40, 50}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(j.dates->at(static_cast<std::size_t>(i)).sec_date, i * 86400);
    EXPECT_EQ(j.nodata, -2.0f);
    // The join keeps a's nodata, but its time step is 0 and its starting date is the default.
    EXPECT_EQ(j.time_step, 0);
    EXPECT_EQ(j.starting_date, My_date{});
    EXPECT_EQ(a.ntime, 3);  // arguments unchanged
    EXPECT_EQ(b.ntime, 2);

    Input narrow;
    narrow.allocate_from_integer(2, 1);
    // Never allocated, so it has no values to join.
    Input empty;
    struct Case {
        const char* name;
        const Input& first;
        const Input& second;
        std::string message;
    } const cases[] = {
        {"different columns", a, narrow, "Cannot join series of 2 and 1 columns."},
        {"second without values", a, empty, "Cannot join a series without values."},
        {"first without values", empty, a, "Cannot join a series without values."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error e;
        // Each mismatch must fail: different column counts, or a side without values.
        c.first.add(c.second, e);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message, c.message);
    }
}

TEST(input, copy_is_deep_and_init_input_defaults_the_start) {
    Input a;
    // A start of 31 December 9999 becomes 1 January 1900; any other date is kept as given.
    a.init_input(date_of(at(9999, 12, 31)), 3600);
    EXPECT_EQ(a.starting_date.date, at(1900, 1, 1));
    EXPECT_EQ(a.starting_date.sec_date, mod_dates::seconds_since_epoch(at(1900, 1, 1)));
    EXPECT_EQ(a.time_step, 3600);
    a.init_input(date_of(at(2001, 5, 6)), 60);
    EXPECT_EQ(a.starting_date.date, at(2001, 5, 6));

    a.allocate_from_integer(2, 1);
    a.nodata = 9999.0f;
    Input b;
    b.copy(a);
    (*a.data)[0] = 5.0f;
    ASSERT_TRUE(b.data);
    EXPECT_EQ(b.data->at(0), 0.0f);
    EXPECT_EQ(b.nodata, 9999.0f);
    EXPECT_EQ(b.time_step, 60);
    // Copying an empty Input clears b's data and dates.
    b.copy(Input{});
    EXPECT_FALSE(b.data);
    EXPECT_FALSE(b.dates);
}

}  // namespace
