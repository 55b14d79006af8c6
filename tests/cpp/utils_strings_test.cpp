/*
 * Checks three string helpers. cut_utf8 shortens text to a byte width without keeping part of a
 * multi-byte UTF-8 sequence. copy_string_ctof takes a source buffer into a blank-padded text of
 * fixed length. copy_string_ftoc writes text out with trailing blanks dropped and a closing NUL.
 */
#include "utils_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// A width that ends inside a sequence drops the whole sequence. For "a" followed by a two-byte
// sequence, width 2 ends one byte into it, so only "a" remains, while width 3 keeps all three
// bytes.
TEST(utils_strings, a_cut_never_splits_a_utf8_sequence) {
    const struct {
        const char* name;
        std::string text;
        std::size_t width;
        std::string expected;
    } cases[] = {
        {"shorter than the width", "abc", 5, "abc"},
        {"exactly the width", "abc", 3, "abc"},
        {"plain bytes", "abcdef", 4, "abcd"},
        {"width 0", "abc", 0, ""},
        {"two-byte sequence split", "a\xc3\xa9", 2, "a"},
        {"two-byte sequence whole", "a\xc3\xa9z", 3, "a\xc3\xa9"},
        {"three-byte sequence cut after its first byte", "\xe2\x82\xac", 1, ""},
        {"three-byte sequence cut after its second byte", "a\xe2\x82\xac", 3, "a"},
        {"four-byte sequence split", "a\xf0\x9f\x98\x80", 4, "a"},
        {"four-byte sequence whole", "a\xf0\x9f\x98\x80z", 5, "a\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_utils_strings::cut_utf8(c.text, c.width), c.expected);
    }
}

// The source size is passed with its data, so an embedded NUL is seen. Everything from the NUL on
// becomes blank: a, NUL, c with length 3 gives "a" and two blanks.
TEST(utils_strings, a_text_taken_in_is_blank_filled_to_its_length_and_stops_at_a_nul) {
    const struct {
        const char* name;
        std::string source;
        std::size_t length;
        std::string expected;
    } cases[] = {
        {"shorter source", "ab", 5, "ab   "},
        {"longer source", "abcdef", 3, "abc"},
        {"a NUL ends it", "a\0c"s, 3, "a  "},
        {"a NUL first", "\0bc"s, 3, "   "},
        {"no length", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_utils_strings::copy_string_ctof(c.source.data(), c.source.size(), c.length), c.expected);
    }
}

// The target starts as eight x bytes so the test sees that only the text and one NUL are written.
// "abc  " leaves abc, NUL and four untouched x bytes, and leading blanks stay.
TEST(utils_strings, a_text_given_out_loses_its_trailing_blanks_and_ends_in_a_nul) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {{"abc  ", "abc"}, {"a b ", "a b"}, {"   ", ""}, {"", ""}, {" x", " x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string target(8, 'x');
        mod_utils_strings::copy_string_ftoc(c.text, target.data());
        EXPECT_EQ(target, c.expected + '\0' + std::string(7 - c.expected.size(), 'x'));
    }
}

}  // namespace
