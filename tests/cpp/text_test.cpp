#include "utils/text.hpp"
#include "utils/toml_error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<float> as_float(std::string_view field, mod_text::Number_form form) {
    float value = 0.0f;
    if (!mod_text::parse_float(field, value, form)) return std::nullopt;
    return value;
}

std::optional<int> as_int(std::string_view field) {
    int value = 0;
    if (!mod_text::parse_int(field, value)) return std::nullopt;
    return value;
}

// The states file reads the plain form, the input series the Fortran one: a change to
// either must not leak into the other.
TEST(text, number_forms_accept_what_their_readers_accept) {
    const std::optional<float> no;
    struct Case {
        const char* field;
        std::optional<float> plain;
        std::optional<float> fortran;
    } const cases[] = {
        {"1.5", 1.5f, 1.5f},
        {"-3", -3.0f, -3.0f},
        {"+2", 2.0f, 2.0f},
        {"+.5", 0.5f, 0.5f},
        {"+", no, no},
        {"++1", no, no},
        {"+-1", no, no},
        {"", no, no},
        {" 1", no, no},
        {"1 ", no, no},
        {"1e2", 100.0f, 100.0f},
        {"1d2", no, 100.0f},
        {"+1.5D-1", no, 0.15f},
        {"1d", no, no},
        {"1d+", no, no},
        {"1e-50", no, 0.0f},
        {"1e999", no, no},
        {"1d999", no, no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(as_float(c.field, mod_text::Number_form::plain), c.plain);
        EXPECT_EQ(as_float(c.field, mod_text::Number_form::fortran), c.fortran);
    }
}

TEST(text, scan_stops_after_the_number) {
    const std::string row = "2.5d1,7";
    float value = 0.0f;
    const char* end = mod_text::scan_float(row.data(), row.data() + row.size(), value,
                                           mod_text::Number_form::fortran);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - row.data(), 5);
    EXPECT_EQ(value, 25.0f);
    EXPECT_EQ(mod_text::scan_float(row.data(), row.data() + row.size(), value,
                                   mod_text::Number_form::plain) - row.data(),
              3);
}

TEST(text, whole_numbers) {
    const std::optional<int> no;
    struct Case {
        const char* field;
        std::optional<int> value;
    } const cases[] = {
        {"7", 7}, {"+7", 7}, {"-7", -7}, {"+-7", no}, {"+", no},
        {"", no}, {"7.0", no}, {"7a", no}, {"99999999999", no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(as_int(c.field), c.value);
    }
}

TEST(text, fields_of_a_line) {
    const std::string_view line = " 12,,3.5\t-1 ,x\r";
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    for (std::string_view f = mod_text::next_field(line, pos); !f.empty();
         f = mod_text::next_field(line, pos))
        fields.push_back(f);
    EXPECT_EQ(fields, (std::vector<std::string_view>{"12", "3.5", "-1", "x"}));
    EXPECT_EQ(pos, line.size());
}

TEST(text, trailing_blanks) {
    EXPECT_EQ(mod_text::trim_right("a b  "), "a b");
    EXPECT_EQ(mod_text::trim_right("   "), "");
    // Only blanks by default: a tab or a line end of a record text is kept.
    EXPECT_EQ(mod_text::trim_right("a\t\r"), "a\t\r");
    EXPECT_EQ(mod_text::trim_right("a \t\r", mod_text::line_blanks), "a");
}

// Names refuse these: a reader may end a line at any of them. Quoted, or in a message's
// text, they are escaped, so the line stays one line; other bytes are kept as they are.
TEST(text, control_characters_by_their_utf8_bytes) {
    struct Case {
        std::string_view text;
        bool control;
        std::string_view quoted;
        std::string_view escaped;  // by escape_controls
    } const cases[] = {
        {"Rivi\xC3\xA8re", false, "\"Rivi\xC3\xA8re\"", "Rivi\xC3\xA8re"},
        {"a\tb", true, "\"a\\tb\"", "a\\tb"},
        {"a\nb\r", true, "\"a\\nb\\r\"", "a\\nb\\r"},
        {"a\x7F", true, "\"a\\u007F\"", "a\\u007F"},
        {std::string_view("a\0b", 3), true, "\"a\\u0000b\"", "a\\u0000b"},
        // Quotes and backslashes are escaped only between quotes.
        {"a\"b\\c", false, "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"a\xC2\x80", true, "\"a\\u0080\"", "a\\u0080"},                  // U+0080
        {"a\xC2\x85" "b", true, "\"a\\u0085b\"", "a\\u0085b"},            // NEL
        {"a\xC2\x9F", true, "\"a\\u009F\"", "a\\u009F"},                  // U+009F
        {"a\xC2\xA0" "b", false, "\"a\xC2\xA0" "b\"", "a\xC2\xA0" "b"},   // no-break space
        {"\xE2\x80\xA8", true, "\"\\u2028\"", "\\u2028"},                 // line separator
        {"x\xE2\x80\xA9y", true, "\"x\\u2029y\"", "x\\u2029y"},           // paragraph separator
        {"\xE2\x80\xAA", false, "\"\xE2\x80\xAA\"", "\xE2\x80\xAA"},     // U+202A
        {"\xE2\x80\x94", false, "\"\xE2\x80\x94\"", "\xE2\x80\x94"},     // em dash
        // Cut or stray bytes are not decoded: only the sequences above count.
        {"a\xC2", false, "\"a\xC2\"", "a\xC2"},
        {"\xE2\x80", false, "\"\xE2\x80\"", "\xE2\x80"},
        {"\xFF\xC2\x85", true, "\"\xFF\\u0085\"", "\xFF\\u0085"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(mod_text::has_control(c.text), c.control);
        EXPECT_EQ(mod_text::quoted(c.text), c.quoted);
        EXPECT_EQ(mod_text::escape_controls(c.text), c.escaped);
        // An error message quoting the text stays one line.
        Error error;
        set_error(error, "Unknown key " + std::string(c.text));
        EXPECT_EQ(error->message, "Unknown key " + std::string(c.escaped));
    }
}

}  // namespace
