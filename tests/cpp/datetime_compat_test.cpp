/*
 * Checks how datetime_compat reads and writes Datetime values in a TOML tree: values looked up by
 * key, with an optional fallback; array elements, fetched and replaced; and the two conversions
 * between Datetime and Toml_datetime. Text is parsed by mod_toml_tree::parse_string and written
 * back with to_toml_string, so each case ties TOML text to Datetime fields. Reads drop any offset
 * and keep milliseconds, and writes never emit an offset.
 */
#include "records/datetime_compat.hpp"

#include <gtest/gtest.h>

namespace {

// A parse error is reported as a non-fatal expectation, and the test goes on with whatever root
// holds.
Toml_table parse(const std::string& text) {
    Toml_table root;
    Toml_context context;
    Error error;
    mod_toml_tree::parse_string(text, "model.toml", root, context, error);
    EXPECT_FALSE(error) << (error ? error->message : "");
    return root;
}

// Omitted time fields are zero, and the offset is always zero.
Datetime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            int millisecond = 0) {
    return Datetime{year, month, day, hour, minute, second, millisecond, 0.0};
}

// A value-initialised Datetime, which is written as 0001-01-01T00:00:00.000.
const Datetime calendar_default{};

TEST(datetime_compat, reads_every_date_form) {
    struct Case {
        const char* name;
        std::string value;  // TOML text under the key
        int status;
        Datetime expected;
    };
    // A time alone takes the date 0001-01-01. Fractions are cut, not rounded, so .7891 gives 789
    // ms. An offset or Z is dropped without shifting the hour. Any value that is not a TOML date
    // or time, even a quoted date, is a type mismatch.
    const Case cases[] = {
        {"date only", "2001-02-03", toml_stat::success, at(2001, 2, 3)},
        {"time only", "12:30:15", toml_stat::success, at(1, 1, 1, 12, 30, 15)},
        {"fraction truncated to ms", "2001-02-03T04:05:06.7891", toml_stat::success,
         at(2001, 2, 3, 4, 5, 6, 789)},
        {"offset dropped", "2001-02-03T04:05:06+02:00", toml_stat::success, at(2001, 2, 3, 4, 5, 6)},
        {"utc dropped", "2001-02-03T04:05:06Z", toml_stat::success, at(2001, 2, 3, 4, 5, 6)},
        {"local date-time", "2001-02-03 04:05:06.250", toml_stat::success,
         at(2001, 2, 3, 4, 5, 6, 250)},
        {"string that looks like a date", "\"2001-02-03\"", toml_stat::type_mismatch, calendar_default},
        {"integer", "20010203", toml_stat::type_mismatch, calendar_default},
        {"table", "{ year = 2001 }", toml_stat::type_mismatch, calendar_default},
        {"array", "[2001-02-03]", toml_stat::type_mismatch, calendar_default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Toml_table root = parse("date = " + c.value + "\n");
        // The value is seeded so that a failed read can be seen to reset it to the calendar
        // default. A present key ignores the 9999-12-31 fallback.
        Datetime value = at(1999, 9, 9);
        int origin = 0;
        EXPECT_EQ(datetime_compat::get_child_value_date(root, "date", value, at(9999, 12, 31), origin),
                  c.status);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(value.tz_hours, 0.0);
        EXPECT_GT(origin, 0);
    }
}

// An absent key with a fallback reads as success. The fallback is both returned and written into
// the table, where it serialises with milliseconds.
TEST(datetime_compat, absent_date_reads_as_its_fallback_and_stays_in_the_table) {
    Toml_table root = parse("[spinup]\ncycles = 2\n");
    Toml_table& spinup = *root.find("spinup")->as_table();
    Datetime value;
    int origin = -1;
    EXPECT_EQ(datetime_compat::get_child_value_date(spinup, "starting_date", value,
                                                    at(9999, 12, 31), origin),
              toml_stat::success);
    EXPECT_EQ(value, at(9999, 12, 31));
    My_date date;
    date.init_from_date(value);
    EXPECT_TRUE(date.is_unset());
    // the parsed table now holds the key, with that date
    ASSERT_NE(spinup.find("starting_date"), nullptr);
    EXPECT_EQ(mod_toml_tree::to_toml_string(spinup),
              "cycles = 2\nstarting_date = 9999-12-31T00:00:00.000\n");

    // without a fallback: success, the calendar default, the table unchanged
    value = at(2000, 1, 1);
    EXPECT_EQ(datetime_compat::get_child_value_date(spinup, "ending_date", value, std::nullopt,
                                                    origin),
              toml_stat::success);
    EXPECT_EQ(value, calendar_default);
    // Without a fallback, the origin reported is that of the enclosing table.
    EXPECT_EQ(origin, spinup.origin);
    EXPECT_EQ(spinup.find("ending_date"), nullptr);

    // a key without a value and no fallback
    spinup.insert("emission_date");
    // A key with no value counts as missing, not as absent, so success needs a fallback.
    EXPECT_EQ(datetime_compat::get_child_value_date(spinup, "emission_date", value, std::nullopt,
                                                    origin),
              toml_stat::missing);
}

TEST(datetime_compat, explicit_last_day_of_9999_is_unset_only_at_midnight) {
    struct Case {
        const char* text;
        bool unset;
    };
    // Since the offset is dropped, +05:00 midnight is still the sentinel. One millisecond later,
    // or the day before, is an ordinary date.
    const Case cases[] = {
        {"9999-12-31", true},
        {"9999-12-31T00:00:00", true},
        {"9999-12-31T00:00:00.000+05:00", true},
        {"9999-12-31T00:00:00.001", false},
        {"9999-12-30", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Toml_table root = parse(std::string("d = ") + c.text + "\n");
        Datetime value;
        int origin = 0;
        ASSERT_EQ(datetime_compat::get_child_value_date(root, "d", value, at(9999, 12, 31), origin),
                  toml_stat::success);
        My_date date;
        date.init_from_date(value);
        EXPECT_EQ(date.is_unset(), c.unset);
    }
}

TEST(datetime_compat, written_dates_read_back) {
    struct Case {
        const char* name;
        Datetime written;
        std::string text;
        Datetime read;
    };
    Datetime with_offset = at(2001, 2, 3, 4, 5, 6, 7);
    with_offset.tz_hours = 2.0;
    // Every write has the form YYYY-MM-DDTHH:MM:SS.mmm, with the year zero-padded to four digits
    // and no offset. Reading it back without a fallback returns the same fields, apart from the
    // offset.
    const Case cases[] = {
        {"midnight, ms 0", at(2001, 2, 3), "2001-02-03T00:00:00.000", at(2001, 2, 3)},
        {"milliseconds", at(2010, 12, 31, 23, 59, 59, 999), "2010-12-31T23:59:59.999",
         at(2010, 12, 31, 23, 59, 59, 999)},
        {"offset not written", with_offset, "2001-02-03T04:05:06.007", at(2001, 2, 3, 4, 5, 6, 7)},
        {"default calendar value", calendar_default, "0001-01-01T00:00:00.000", calendar_default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Toml_table root;
        EXPECT_EQ(datetime_compat::set_child_value_date(root, "d", c.written), toml_stat::success);
        const std::string text = mod_toml_tree::to_toml_string(root);
        EXPECT_EQ(text, "d = " + c.text + "\n");
        Toml_table back = parse(text);
        Datetime value;
        int origin = 0;
        EXPECT_EQ(datetime_compat::get_child_value_date(back, "d", value, std::nullopt, origin),
                  toml_stat::success);
        EXPECT_EQ(value, c.read);
    }
}

TEST(datetime_compat, set_replaces_values_but_not_tables) {
    Toml_table root = parse("a = \"text\"\nb = 1\n[t]\n");
    EXPECT_EQ(datetime_compat::set_child_value_date(root, "a", at(2001, 1, 1)), toml_stat::success);
    // Replacing a plain value keeps its position among the entries. A table under the key is
    // refused with a type mismatch and left as it was.
    EXPECT_EQ(root.entries[0].key, "a");  // in place
    EXPECT_EQ(root.find("a")->kind(), Toml_kind::datetime);
    EXPECT_EQ(datetime_compat::set_child_value_date(root, "t", at(2001, 1, 1)),
              toml_stat::type_mismatch);
    EXPECT_TRUE(root.find("t")->is_table());
}

TEST(datetime_compat, array_elements) {
    const Toml_table parsed = parse("a = [2001-01-01, 2002-02-02]\nm = [\"x\", { y = 1 }]\n");
    struct Case {
        const char* name;
        std::size_t index;
        int status;
        std::size_t size_after;
    };
    // Each case copies the parsed array, so each starts with two elements. An index equal to the
    // size appends, and any larger index is missing and leaves the size unchanged.
    const Case sets[] = {
        {"replace", 1, toml_stat::success, 2},
        {"append at the end", 2, toml_stat::success, 3},
        {"beyond the end", 3, toml_stat::missing, 2},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.name);
        Toml_array array = *parsed.find("a")->as_array();
        EXPECT_EQ(datetime_compat::set_elem_value_date(array, c.index, at(2003, 3, 3)), c.status);
        EXPECT_EQ(array.size(), c.size_after);
        Datetime value;
        int origin = 0;
        if (c.status == toml_stat::success) {
            EXPECT_EQ(datetime_compat::get_elem_value_date(array, c.index, value, origin),
                      toml_stat::success);
            EXPECT_EQ(value, at(2003, 3, 3));
        }
    }
    const Toml_array& dates = *parsed.find("a")->as_array();
    const Toml_array& mixed = *parsed.find("m")->as_array();
    struct Get_case {
        const char* name;
        const Toml_array* array;
        std::size_t index;
        int status;
        Datetime value;
    };
    // Past the end and a table both report missing, a string reports a type mismatch, and each of
    // them resets the value to the calendar default.
    const Get_case gets[] = {
        {"first", &dates, 0, toml_stat::success, at(2001, 1, 1)},
        {"past the end", &dates, 2, toml_stat::missing, calendar_default},
        {"a string", &mixed, 0, toml_stat::type_mismatch, calendar_default},
        {"a table", &mixed, 1, toml_stat::missing, calendar_default},
    };
    for (const auto& c : gets) {
        SCOPED_TRACE(c.name);
        Datetime value = at(1999, 9, 9);
        int origin = 0;
        EXPECT_EQ(datetime_compat::get_elem_value_date(*c.array, c.index, value, origin), c.status);
        EXPECT_EQ(value, c.value);
    }
}

TEST(datetime_compat, conversions) {
    const Toml_datetime toml = datetime_compat::convert_to_datetime(at(2001, 2, 3, 4, 5, 6, 1500));
    // 1500 ms cannot fill the nanosecond field, which holds under a second, so it is capped at 999
    // ms.
    EXPECT_EQ(toml.time->nanosecond, 999000000);  // no more than a second's fraction
    EXPECT_FALSE(toml.offset_minutes);
    // With no date part the result is 0001-01-01. The nanoseconds truncate to 999 ms, and the
    // offset is dropped.
    const Datetime back = datetime_compat::convert_from_datetime(
        Toml_datetime{std::nullopt, Toml_time{1, 2, 3, 999999999, 9}, 60});
    EXPECT_EQ(back, at(1, 1, 1, 1, 2, 3, 999));
}

}  // namespace
