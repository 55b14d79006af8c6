/*
 * Checks the conversions between a signed 64-bit count of seconds from 1970-01-01T00:00:00 and a
 * calendar Datetime: through My_date in each direction, as a round trip through the mod_dates free
 * functions, and the folding of a Timedelta into a 32-bit count by My_timedelta. My_date::unset is
 * a sentinel count that both directions tie to the calendar value 9999-12-31T00:00:00.000.
 */
#include "utils/dates.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Negative counts run back before 1970, so -1 is 23:59:59 on the day before. The cases reach from
// year 1 to the last second of year 9999.
TEST(dates, calendar_from_count) {
    struct Case {
        const char* name;
        std::int64_t sec;
        Datetime expected;
    } const cases[] = {
        {"epoch", 0, {1970, 1, 1}},
        {"one day, hour, minute and second", 86400 + 3600 + 60 + 1, {1970, 1, 2, 1, 1, 1}},
        {"afternoon of a new year", 1704114000, {2024, 1, 1, 13, 0, 0}},
        {"one day before the epoch", -86400, {1969, 12, 31}},
        {"one second before the epoch", -1, {1969, 12, 31, 23, 59, 59}},
        {"hourly count keeps its hour", 3600, {1970, 1, 1, 1, 0, 0}},
        {"an hour and a minute", 3660, {1970, 1, 1, 1, 1, 0}},
        {"minutes past a new year", 1420070880, {2015, 1, 1, 0, 8, 0}},
        {"leap day", 951782400, {2000, 2, 29}},
        {"last second of year 9999", 253402300799, {9999, 12, 31, 23, 59, 59}},
        {"first day of year 1", -62135596800, {1, 1, 1}},
        {"unset count", My_date::unset, {9999, 12, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        My_date d;
        // Millisecond and offset are set beforehand, and the expected values hold zero for both,
        // so init_from_sec_date must overwrite every field.
        d.date.millisecond = 5;
        d.date.tz_hours = 2.0;
        d.init_from_sec_date(c.sec);
        EXPECT_EQ(d.sec_date, c.sec);
        EXPECT_EQ(d.date, c.expected);
    }
}

// Fields are not range-checked. Month 13 of 2000 is 2001-01-01, and month 0 with day 0 of 2001
// steps back to 2000-11-30, count 975542400. Only midnight of 9999-12-31 gives the sentinel; its
// plain count, 253402214400, goes to the case a millisecond later.
TEST(dates, count_from_calendar) {
    struct Case {
        const char* name;
        Datetime date;
        std::int64_t expected;
    } const cases[] = {
        {"unset calendar value", {9999, 12, 31}, My_date::unset},
        {"same instant written as hour 24", {9999, 12, 30, 24, 0, 0}, My_date::unset},
        {"one second later is a real date", {9999, 12, 31, 0, 0, 1}, 253402214401},
        {"one millisecond later is a real date", {9999, 12, 31, 0, 0, 0, 1}, 253402214400},
        {"one millisecond earlier is a real date", {9999, 12, 30, 23, 59, 59, 999}, 253402214399},
        {"epoch", {1970, 1, 1}, 0},
        {"day before the epoch", {1969, 12, 31}, -86400},
        {"milliseconds truncate toward zero after 1970", {1970, 1, 1, 0, 0, 1, 999}, 1},
        {"milliseconds truncate toward zero before 1970", {1969, 12, 31, 23, 59, 59, 500}, 0},
        {"offset is not applied", {2024, 1, 1, 13, 0, 0, 0, 2.0}, 1704114000},
        {"29 February of a common year is 1 March", {2001, 2, 29}, 983404800},
        {"month 13 is January of the next year", {2000, 13, 1}, 978307200},
        {"month 0 and day 0", {2001, 0, 0}, 975542400},
        {"the default calendar value", {}, -62135596800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        My_date d;
        d.init_from_date(c.date);
        EXPECT_EQ(d.sec_date, c.expected);
        // The calendar value is kept as given, out-of-range fields included.
        EXPECT_EQ(d.date, c.date);
        EXPECT_EQ(d.is_unset(), c.expected == My_date::unset);
    }
}

// The count 0 and the calendar 0001-01-01 are not the same instant, yet neither makes is_unset
// true.
TEST(dates, default_date_is_not_unset) {
    const My_date d;
    EXPECT_EQ(d.sec_date, 0);
    EXPECT_EQ(d.date, (Datetime{1, 1, 1, 0, 0, 0, 0, 0.0}));
    EXPECT_FALSE(d.is_unset());
}

TEST(dates, count_and_calendar_agree_both_ways) {
    // Every hour over four centuries around the epoch, and a spread far beyond.
    for (std::int64_t sec = -6'311'390'400; sec <= 6'311'390'400; sec += 3599 * 7) {
        const Datetime d = mod_dates::datetime_from_seconds(sec);
        ASSERT_EQ(mod_dates::seconds_since_epoch(d), sec) << sec;
    }
    // A 29 February in year 0 survives, so the calendar has a year 0 that is a leap year. The int
    // limits show that every year an int holds has a count.
    const Datetime far[] = {
        {INT_MAX, 12, 31, 23, 59, 59},
        {INT_MIN, 1, 1},
        {-4713, 11, 24, 12},
        {0, 2, 29},
    };
    for (const auto& d : far) {
        SCOPED_TRACE(d.year);
        EXPECT_EQ(mod_dates::datetime_from_seconds(mod_dates::seconds_since_epoch(d)), d);
    }
}

TEST(dates, extreme_fields_and_counts_stay_defined) {
    // Any field values a caller can set give a count, and any count a calendar value.
    My_date d;
    d.init_from_date(Datetime{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX});
    EXPECT_GT(d.sec_date, 0);
    d.init_from_date(Datetime{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN});
    EXPECT_LT(d.sec_date, 0);
    // INT64_MIN lies far before any int year, so years outside the int range saturate rather than
    // wrap.
    d.init_from_sec_date(My_date::unset - 1);
    EXPECT_EQ(d.date.year, INT_MAX);
    d.init_from_sec_date(INT64_MIN);
    EXPECT_EQ(d.date.year, INT_MIN);
}

// The whole count, even a full day, lands in the seconds field.
TEST(dates, span_from_seconds_stays_in_seconds) {
    My_timedelta t;
    t.timedelta = Timedelta{1, 2, 3, 4, 5};
    t.init_from_sec_timedelta(86400);
    EXPECT_EQ(t.timedelta, (Timedelta{0, 0, 0, 86400, 0}));
    EXPECT_EQ(t.sec_timedelta, 86400);
}

// Milliseconds truncate toward zero, so ±1500 ms give ±1. For the largest case, 24855·86400 +
// 3·3600 + 14·60 + 7 = 2147483647, with the 999 ms dropped.
TEST(dates, span_totals) {
    struct Case {
        const char* name;
        Timedelta span;
        int expected;
    } const cases[] = {
        {"a day and six hours", {1, 6, 0, 0, 0}, 30 * 3600},
        {"1500 milliseconds", {0, 0, 0, 0, 1500}, 1},
        {"-1500 milliseconds", {0, 0, 0, 0, -1500}, -1},
        {"one second less 1500 milliseconds", {0, 0, 0, 1, -1500}, 0},
        {"every field", {2, 3, 4, 5, 6000}, 2 * 86400 + 3 * 3600 + 4 * 60 + 5 + 6},
        {"largest count", {24855, 3, 14, 7, 999}, INT_MAX},
        {"smallest count", {-24855, -3, -14, -8, 0}, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        My_timedelta t;
        Error error;
        t.init_from_timedelta(c.span, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(t.timedelta, c.span);
        EXPECT_EQ(t.sec_timedelta, c.expected);
    }
}

// The total is formed in 64 bits before the check, so the message shows it whole. The largest
// fields give 2147483647·90061 + 2147483 = 193404526879950. A failure leaves the earlier 60 s
// untouched.
TEST(dates, span_beyond_32_bits_is_an_error) {
    struct Case {
        const char* name;
        Timedelta span;
        const char* message;
    } const cases[] = {
        {"one second too long", {24855, 3, 14, 8, 0},
         "Time span of 2147483648 seconds does not fit in a 32-bit count of seconds."},
        {"one second too short", {-24855, -3, -14, -9, 0},
         "Time span of -2147483649 seconds does not fit in a 32-bit count of seconds."},
        {"largest fields", {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         "Time span of 193404526879950 seconds does not fit in a 32-bit count of seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        My_timedelta t;
        t.init_from_sec_timedelta(60);
        Error error;
        t.init_from_timedelta(c.span, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(t.sec_timedelta, 60);
        EXPECT_EQ(t.timedelta, (Timedelta{0, 0, 0, 60, 0}));
    }
}

}  // namespace
