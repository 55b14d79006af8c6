/*
 * Tests Abstract_input_output: sizing with allocate_from_integer, column views, deep copies and
 * the named transforms of its data. The data is held column by column, ntime rows to each of nvar
 * columns, next to one date per row. The transform cases run from a table, each on a fresh object
 * holding one column, and are compared with expect_same.
 */
#include "io/abstract_input_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Expected wherever a root or log meets a negative value.
const float nan = std::numeric_limits<float>::quiet_NaN();

// Exact comparison in which not-a-number matches not-a-number.
void expect_same(const std::vector<float>& got, const std::vector<float>& expected) {
    // ASSERT rather than EXPECT, so a size mismatch stops before the loop indexes past the shorter
    // vector.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Not-a-number never compares equal to itself, so EXPECT_EQ alone would fail on those
        // elements.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "element " << i;
        else
            EXPECT_EQ(got[i], expected[i]) << "element " << i;
    }
}

TEST(abstract_input_output, sizing_gives_zeros_and_default_dates) {
    Abstract_input_output s;
    EXPECT_FALSE(s.data);
    EXPECT_FALSE(s.dates);
    s.allocate_from_integer(3, 2);
    EXPECT_EQ(s.ntime, 3);
    EXPECT_EQ(s.nvar, 2);
    ASSERT_TRUE(s.data);
    ASSERT_TRUE(s.dates);
    EXPECT_EQ(*s.data, std::vector<float>(6, 0.0f));
    EXPECT_EQ(*s.dates, std::vector<My_date>(3));
    EXPECT_EQ((*s.dates)[2].date, (Datetime{1, 1, 1}));

    (*s.data)[4] = 7.0f;  // row 1 of column 1
    // Index 4 is row 1 of column 1 with three rows: 1 + 1 * 3.
    EXPECT_EQ(s.column(1)[1], 7.0f);
    EXPECT_EQ(s.column(1).size(), 3u);
    // Column 2 lies past nvar 2 and reads as empty.
    EXPECT_TRUE(s.column(2).empty());

    // Sizing again discards the old values; zero rows keep both arrays present.
    s.allocate_from_integer(0, 2);
    ASSERT_TRUE(s.data);
    ASSERT_TRUE(s.dates);
    EXPECT_TRUE(s.data->empty());
    EXPECT_TRUE(s.dates->empty());
    EXPECT_TRUE(s.column(0).empty());

    // Negative sizes are kept in ntime as given but leave both arrays empty.
    s.allocate_from_integer(-4, -1);
    EXPECT_EQ(s.ntime, -4);
    EXPECT_TRUE(s.data->empty());
    EXPECT_TRUE(s.dates->empty());
}

TEST(abstract_input_output, copy_is_deep) {
    Abstract_input_output a;
    a.allocate_from_integer(2, 1);
    // Changing b's value and date afterwards must leave a's zeros untouched.
    Abstract_input_output b = a;
    ASSERT_TRUE(b.data && b.dates);
    b.data->at(0) = 5.0f;
    b.dates->at(0).init_from_sec_date(86400);
    EXPECT_EQ((*a.data)[0], 0.0f);
    EXPECT_EQ((*a.dates)[0].sec_date, 0);
}

TEST(abstract_input_output, transforms) {
    struct Case {
        const char* name;
        std::string transform;
        float nodata;
        std::vector<float> values;
        std::vector<float> expected;
    } const cases[] = {
        {"inverse", "inverse", 1e20f, {4.0f, 0.0f, 1e20f}, {0.25f, 1e20f, 1e20f}},
        {"log", "log", 1e20f, {1.0f, 0.0f, -2.0f}, {0.0f, 1e20f, nan}},
        {"square root", "square root", 1e20f, {9.0f, 0.0f, 1e20f, -1.0f}, {3.0f, 0.0f, 1e20f, nan}},
        {"fifth root", "fifth root", 1e20f, {32.0f, 0.0f, 1e20f, -32.0f}, {2.0f, 0.0f, 1e20f, nan}},
        {"not a number stays", "square root", 1e20f, {nan}, {nan}},
        {"capital letter", "Log", 1e20f, {1.0f, 0.0f}, {1.0f, 0.0f}},
        {"root without its blank", "squareroot", 1e20f, {9.0f}, {9.0f}},
        {"leading blank", " log", 1e20f, {1.0f}, {1.0f}},
        {"trailing blanks", "log   ", 1e20f, {1.0f, 0.0f}, {0.0f, 1e20f}},
        {"no", "no", 1e20f, {4.0f, 0.0f}, {4.0f, 0.0f}},
        {"river observations keep -2 under inverse", "inverse", -2.0f, {-2.0f, 2.0f, 0.0f},
         {-2.0f, 0.5f, -2.0f}},
        {"river observations keep -2 under log", "log", -2.0f, {-2.0f, 0.0f}, {-2.0f, -2.0f}},
        {"river observations keep -2 under roots", "square root", -2.0f, {-2.0f, 4.0f},
         {-2.0f, 2.0f}},
        {"river observations keep -2 under fifth root", "fifth root", -2.0f, {-2.0f}, {-2.0f}},
    };
    // A fresh object per case, so each case's nodata and size stand alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Abstract_input_output s;
        s.nodata = c.nodata;
        s.allocate_from_integer(static_cast<int>(c.values.size()), 1);
        *s.data = c.values;
        // The cases show that names match exactly, apart from trailing blanks: "Log", "squareroot"
        // and " log" change nothing. The nodata value stays as it is, and inverse and log turn 0
        // into nodata.
        s.transform(c.transform);
        expect_same(*s.data, c.expected);
    }
}

TEST(abstract_input_output, transform_reaches_every_column) {
    Abstract_input_output s;
    s.allocate_from_integer(2, 3);
    *s.data = {1.0f, 4.0f, 9.0f, 16.0f, 0.0f, 1e20f};
    s.transform("square root");
    EXPECT_EQ(*s.data, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 1e20f}));

    Abstract_input_output empty;
    // Never sized, so data stays absent.
    empty.transform("log");  // nothing to transform, nothing to fail
    EXPECT_FALSE(empty.data);
}

}  // namespace
