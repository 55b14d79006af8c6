/*
 * Exercises the mod_maxcount functions, which pick the most frequent value of a list of reals,
 * ints, 64-bit ints, texts, flags or parameter records. In these cases a tie goes to the smallest
 * value and NaN never matches anything. An empty list gives 0 for reals and true for flags.
 */
#include "records/maxcount.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Any comparison with NaN is false, so cases expecting NaN are checked with std::isnan rather than
// EXPECT_EQ.
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(maxcount, most_frequent_real) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float expected;  // NaN: the result is NaN
    };
    const Case cases[] = {
        {"one value", {3.5f}, 3.5f},
        {"all equal", {2.0f, 2.0f, 2.0f}, 2.0f},
        {"largest count", {5.0f, 7.0f, 7.0f}, 7.0f},
        {"tie goes to the smallest", {7.0f, 7.0f, 5.0f, 5.0f}, 5.0f},
        {"close values stay apart", {0.1000001f, 0.1f, 0.1000001f}, 0.1000001f},
        {"NaN equals nothing", {nan, nan, 4.0f}, 4.0f},
        {"NaNs between numbers", {nan, 2.0f, nan, 1.0f, nan, 2.0f}, 2.0f},
        {"only NaN", {nan, nan}, nan},
        {"empty", {}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float got = mod_maxcount::real_maxcount(c.values);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.expected);
    }
}

TEST(maxcount, most_frequent_integers_and_texts) {
    EXPECT_EQ(mod_maxcount::int_maxcount(std::vector<int>{3, 1, 3, 2}), 3);
    // Every value appears once, so the tie rule picks the smallest, 1.
    EXPECT_EQ(mod_maxcount::int_maxcount(std::vector<int>{3, 1, 2}), 1);
    // 1 << 40 does not fit a 32-bit int, so this case shows that int_8_maxcount keeps the full
    // 64-bit value.
    EXPECT_EQ(mod_maxcount::int_8_maxcount(std::vector<std::int64_t>{1LL << 40, 2, 1LL << 40}), 1LL << 40);

    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::string expected;
    };
    const Case cases[] = {
        {"b, a, b", {"b", "a", "b"}, "b"},
        {"tie: a before b", {"b", "a"}, "a"},
        {"trailing blanks do not count", {"A  ", "B", "A"}, "A"},
        {"a prefix is another name", {"Basin 2", "Basin", "Basin 2"}, "Basin 2"},
        // blank-padded order: a tab sorts before the padding blank
        {"padded byte order", {"a", "a\t"}, "a\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_maxcount::char_maxcount(c.values), c.expected);
    }
}

TEST(maxcount, majority_of_flags) {
    struct Case {
        const char* name;
        std::vector<bool> values;
        bool expected;
    };
    const Case cases[] = {
        {"one of two", {true, false}, true},
        {"one of three", {true, false, false}, false},
        {"two of four", {false, true, false, true}, true},
        {"none", {false}, false},
        {"empty", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_maxcount::bool_maxcount(c.values), c.expected);
    }
}

TEST(maxcount, parameter_components_apart) {
    const std::vector<Parameter> values{
        {.value = 1.0f, .lower = 0.0f, .upper = 9.0f, .opti = true, .sameas = 0, .has_bounds = false},
        {.value = 1.0f, .lower = 2.0f, .upper = 8.0f, .opti = false, .sameas = 4},
        {.value = 2.0f, .lower = 2.0f, .upper = 9.0f, .opti = false, .sameas = 4},
    };
    // par_maxcount takes the most frequent value of each component on its own: value 1, lower 2,
    // upper 9, opti false and sameas 4, each seen twice. The result therefore matches none of the
    // three input records.
    const Parameter p = mod_maxcount::par_maxcount(values);
    EXPECT_EQ(p.value, 1.0f);
    EXPECT_EQ(p.lower, 2.0f);
    EXPECT_EQ(p.upper, 9.0f);
    EXPECT_FALSE(p.opti);
    EXPECT_EQ(p.sameas, 4);
    EXPECT_FALSE(p.has_bounds);  // the first watershed's
}

}  // namespace
