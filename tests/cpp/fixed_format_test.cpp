/*
 * Tests mod_fixed_format, which renders floats, integers, text and dates into fixed-width columns,
 * and its Line builder, which joins fields into rows. Float fields round the exact binary value
 * with ties to even. They fill the field with asterisks when the text is too wide, drop the zero
 * before the point when that alone makes it fit, and shorten Infinity to Inf when needed. A width
 * of 0 asks for the minimal width. Table cases pin the edge cases, and a randomized test compares
 * every finite float against std::to_chars.
 */
#include "utils/fixed_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace mod_fixed_format;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Appends to an empty string, so the result is exactly one field.
std::string fixed(float value, Fixed_field field) {
    std::string out;
    append_fixed(out, value, field);
    return out;
}

struct Fixed_case {
    const char* name;
    float value;
    Fixed_field field;
    const char* expected;
};

// Expected texts as the Fortran runtime of the original files writes them.
TEST(fixed_format, fixed_fields) {
    // F15_5 stands for width 15 with 5 decimals, and a braced field reads {width, decimals}. For
    // example, 1e9 in F15_5 needs "1000000000.00000", 16 characters, so all 15 become asterisks.
    // Infinity keeps its full word in 8 characters (9 with a minus sign), falls back to Inf or
    // -Inf below that, and turns to asterisks below 3 or 4. NaN needs 3.
    const Fixed_case cases[] = {
        {"series example", 1.5f, F15_5, "        1.50000"},
        {"negative series example", -0.25f, F15_5, "       -0.25000"},
        {"states example", 1.5f, F19_5, "            1.50000"},
        {"binary value of 0.005 is below the half", 0.005f, F13_2, "         0.00"},
        {"binary value of 0.015 is below the half", 0.015f, F13_2, "         0.01"},
        {"binary value of 0.035 is above the half", 0.035f, F13_2, "         0.04"},
        {"tie goes to the even digit, down", 0.125f, F13_2, "         0.12"},
        {"tie goes to the even digit, up", 0.375f, F13_2, "         0.38"},
        {"negative tie", -0.125f, F13_2, "        -0.12"},
        {"tie at five decimals", 0.015625f, F15_5, "        0.01562"},
        {"tie without decimals", 2.5f, {5, 0}, "   2."},
        {"rounding carries into the whole part", 9.999999f, F13_2, "        10.00"},
        {"small positive rounds to zero", 0.000004f, F15_5, "        0.00000"},
        {"small negative keeps its sign", -0.000004f, F15_5, "       -0.00000"},
        {"negative rounding to zero", -0.001f, F13_2, "        -0.00"},
        {"negative zero", -0.0f, F13_2, "        -0.00"},
        {"zero", 0.0f, F15_5, "        0.00000"},
        {"subnormal", 1e-45f, F19_5, "            0.00000"},
        {"zero without decimals", 0.3f, {2, 0}, "0."},
        {"no room for the digit", 0.3f, {1, 0}, "*"},
        {"leading zero when there is room", 0.5f, {4, 2}, "0.50"},
        {"no leading zero in a full field", 0.5f, {3, 2}, ".50"},
        {"negative without leading zero", -0.125f, {4, 2}, "-.12"},
        {"negative too wide", -0.125f, {3, 2}, "***"},
        {"minimal width drops the leading zero", 0.5f, {0, 2}, ".50"},
        {"minimal width, negative", -0.5f, {0, 2}, "-.50"},
        {"minimal width", 12.345f, {0, 2}, "12.35"},
        {"binary value of 123.456", 123.456f, F13_2, "       123.46"},
        {"missing value", 1e20f, F15_5, "***************"},
        {"missing value in budget fields", 1e20f, F19_5, "*******************"},
        {"missing value in metrics fields", 1e20f, F13_2, "*************"},
        {"eight digits fit F15.5", 99999992.0f, F15_5, " 99999992.00000"},
        {"ten digits do not fit F15.5", 1e9f, F15_5, "***************"},
        {"negative nine digits do not fit F15.5", -1e8f, F15_5, "***************"},
        {"ten digits fit F13.2", 1e9f, F13_2, "1000000000.00"},
        {"negative nine digits fit F13.2", -1e8f, F13_2, "-100000000.00"},
        {"eleven digits do not fit F13.2", 1e10f, F13_2, "*************"},
        {"negative ten digits do not fit F13.2", -1e9f, F13_2, "*************"},
        {"binary value of 1e12", 1e12f, F19_5, " 999999995904.00000"},
        {"thirteen digits fit F19.5", 1099511627776.0f, F19_5, "1099511627776.00000"},
        {"float 1e13 lies below 1e13 and fits", 1e13f, F19_5, "9999999827968.00000"},
        {"fourteen digits do not fit F19.5", 17592186044416.0f, F19_5, "*******************"},
        {"negative thirteen digits do not fit F19.5", -1099511627776.0f, F19_5, "*******************"},
        {"exact digits of a large float", 1e20f, {30, 2}, "      100000002004087734272.00"},
        {"largest float", std::numeric_limits<float>::max(), {45, 0},
         "     340282346638528859811704183484516925440."},
        {"progress value", 0.8f, F9_6, " 0.800000"},
        {"progress value too wide", -123.5f, F9_6, "*********"},
        {"infinity", inf, F13_2, "     Infinity"},
        {"minus infinity", -inf, F13_2, "    -Infinity"},
        {"minus infinity in 9", -inf, {9, 2}, "-Infinity"},
        {"minus infinity in 8", -inf, {8, 2}, "    -Inf"},
        {"minus infinity in 4", -inf, {4, 1}, "-Inf"},
        {"minus infinity in 3", -inf, {3, 1}, "***"},
        {"infinity in 8", inf, {8, 2}, "Infinity"},
        {"infinity in 7", inf, {7, 2}, "    Inf"},
        {"infinity in 3", inf, {3, 1}, "Inf"},
        {"infinity in 2", inf, {2, 1}, "**"},
        {"nan", nan, F13_2, "          NaN"},
        {"negative nan", -nan, F15_5, "            NaN"},
        {"nan in 3", nan, {3, 1}, "NaN"},
        {"nan in 2", nan, {2, 1}, "**"},
    };
    // SCOPED_TRACE attaches the case name to any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixed(c.value, c.field), c.expected);
    }
}

// Outside true ties, the field is the correctly rounded exact binary value, which
// std::to_chars gives for the float promoted to double; true ties go to the even digit
// as to_chars does too. Only the layout (width, asterisks, leading zero) is ours.
TEST(fixed_format, matches_correct_rounding_of_random_floats) {
    // A fixed seed makes all 200000 draws the same on every run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> modest(-2e4f, 2e4f);
    const Fixed_field fields[] = {F15_5, F19_5, F13_2, F9_6, {40, 3}, {45, 0}, {60, 20}};
    for (int i = 0; i < 200000; ++i) {
        // Even iterations take any bit pattern, which reaches subnormals, huge magnitudes and
        // non-finite values. Odd iterations stay within ±2e4.
        float value = i % 2 == 0 ? std::bit_cast<float>(bits(random)) : modest(random);
        // An integer scaled by 2^0 to 2^-8 has few binary fraction digits, so it often sits
        // exactly halfway. For example, 5·2^-3 = 0.625 ties at two decimals and must give 0.62.
        if (i % 7 == 0) value = std::ldexp(std::round(modest(random)), -(i % 9));  // many ties
        // Infinity and NaN are left to the table test, since to_chars spells them differently.
        if (!std::isfinite(value)) continue;
        for (const auto& field : fields) {
            char text[128];
            // Promoting float to double is exact, so to_chars rounds the float's own value.
            const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                           std::chars_format::fixed, field.decimals).ptr;
            std::string reference(text, end);
            // Zero decimals still end in a point, as "2." does in the table.
            if (field.decimals == 0) reference.push_back('.');
            // gfortran writes no zero before the point when the field is full.
            const auto width = static_cast<std::size_t>(field.width);
            const bool negative = reference[0] == '-';
            const bool optional_zero = field.decimals > 0 && reference[negative ? 1 : 0] == '0';
            // The zero is dropped only when the text is exactly one character too wide. For
            // example, 0.5 in width 3 turns "0.50" into ".50".
            if (optional_zero && reference.size() == width + 1) reference.erase(negative ? 1 : 0, 1);
            std::string expected;
            // Still too wide gives all asterisks; otherwise the text is right-aligned with blanks.
            // Every width here is positive, so minimal width is not exercised.
            if (reference.size() > width)
                expected.assign(width, '*');
            else
                expected.assign(width - reference.size(), ' ').append(reference);
            // hexfloat prints the failing float exactly, so the case can be reproduced.
            ASSERT_EQ(fixed(value, field), expected) << std::hexfloat << value << " in F" << field.width << "."
                                                     << field.decimals;
        }
    }
}

TEST(fixed_format, integer_and_text_fields) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    };
    const auto integer = [](std::int64_t v, Int_field f) {
        std::string out;
        append_int(out, v, f);
        return out;
    };
    // Right-aligned; a longer text keeps only its first width characters.
    const auto text = [](std::string_view v, Text_field f) {
        std::string out;
        append_text(out, v, f);
        return out;
    };
    // Pads with blanks on the right; a longer text is cut the same way.
    const auto left = [](std::string_view v, Text_field f) {
        std::string out;
        append_text_left(out, v, f);
        return out;
    };
    // A negative integer counts its sign toward the width, as "-1234" in width 4 shows. I0 and A0
    // print the whole value without padding.
    const Case cases[] = {
        {"id in a series header", integer(3, I15), "              3"},
        {"negative id", integer(-42, I19), "                -42"},
        {"id in a metrics row", integer(1234567890123, I13), "1234567890123"},
        {"integer too wide", integer(12345678901234, I13), "*************"},
        {"negative integer too wide", integer(-1234, {4}), "****"},
        {"minimal width", integer(-17, I0), "-17"},
        {"minimal width zero", integer(0, I0), "0"},
        {"text right-aligned", text("Date", A19), "               Date"},
        {"text cut to its first characters", text("q_runoff_overflow_local.1", A19), "q_runoff_overflow_l"},
        {"text of exactly the width", text("abcdefghijklm", A13), "abcdefghijklm"},
        {"empty text", text("", {3}), "   "},
        {"whole text", text("Iteration ", A0), "Iteration "},
        {"left-aligned title", left("No_rain", A15), "No_rain        "},
        {"left-aligned text cut", left("abcdef", {3}), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(fixed_format, dates) {
    struct Case {
        const char* name;
        Datetime_fields date;
        const char* expected;
    } const cases[] = {
        {"series example", {2001, 3, 1, 0, 0, 0}, "2001-03-01 00:00:00"},
        {"hours of a sub-daily step", {1970, 12, 31, 23, 59, 58}, "1970-12-31 23:59:58"},
        {"default date", {1, 1, 1, 0, 0, 0}, "0001-01-01 00:00:00"},
        {"unset marker", {9999, 12, 31, 0, 0, 0}, "9999-12-31 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_datetime(out, c.date);
        EXPECT_EQ(out, c.expected);
        // Every date, including year 1 written as 0001, has exactly datetime_width characters.
        EXPECT_EQ(out.size(), static_cast<std::size_t>(datetime_width));
    }
    using namespace std::chrono;
    struct Time_case {
        const char* name;
        sys_seconds time;
        const char* expected;
    } const times[] = {
        {"epoch", sys_seconds{}, "1970-01-01 00:00:00"},
        {"one day, one hour, one minute, one second", sys_seconds{seconds{90061}}, "1970-01-02 01:01:01"},
        {"before the epoch", sys_seconds{seconds{-86399}}, "1969-12-31 00:00:01"},
        {"leap day", sys_days{year{2024} / 2 / 29} + hours{13}, "2024-02-29 13:00:00"},
    };
    // Seconds before the epoch count back from 1970-01-01. For example, -86399 leaves one second
    // of 1969-12-31.
    for (const auto& c : times) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_datetime(out, c.time);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(fixed_format, lines_separate_fields_only_between_them) {
    // Line appends after existing content and adds nothing before the first field.
    std::string out = "kept;";
    Line line(out);
    // end() closes the row with a newline, so the next row starts without a separator.
    line.text("Date", A19).integer(3, I15).integer(17, I15).end();
    line.datetime(Datetime_fields{2001, 3, 1, 0, 0, 0}).fixed(1.5f, F15_5).fixed(-0.25f, F15_5).end();
    EXPECT_EQ(out,
              "kept;               Date;              3;             17\n"
              "2001-03-01 00:00:00;        1.50000;       -0.25000\n");

    std::string states;
    // The states file layout separates fields with a blank instead of ';'.
    Line row(states, ' ');
    row.text("ID", A19).text("h_thornthwaite", A19).end();
    // text_left pads "x" to "x ", and that trailing blank stays before the newline.
    row.integer(5, I19).fixed(1.5f, F19_5).text_left("x", {2}).end();
    EXPECT_EQ(states,
              "                 ID      h_thornthwaite\n"
              "                  5             1.50000 x \n");
}

}  // namespace
