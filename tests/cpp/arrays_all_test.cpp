/*
 * Checks that create_arrays_integer and create_arrays_real take a count n and a list of wrapped
 * optional arrays, and write into an optional output the array the first n share. Each case wraps
 * its arrays as fields, calls with n equal to the number of fields, and compares the output. In
 * the cases, an array comes out only when every array is present, non-empty and equal element for
 * element. An absent array, a different length or value, empty arrays, no arrays at all, or any
 * NaN give nullopt.
 */
#include "records/arrays_all.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using Ints = std::optional<std::vector<int>>;
using Reals = std::optional<std::vector<float>>;

// The "empty everywhere" case expects nullopt even though the two empty arrays are equal, and "no
// watershed" passes n = 0.
TEST(arrays_all, common_integer_array) {
    struct Case {
        const char* name;
        std::vector<Ints> arrays;
        Ints expected;
    };
    const Case cases[] = {
        {"different", {std::vector{1}, std::vector{2}}, std::nullopt},
        {"same", {std::vector{1, 2}, std::vector{1, 2}}, std::vector{1, 2}},
        {"different lengths", {std::vector{1}, std::vector{1, 2}}, std::nullopt},
        {"a longer one after", {std::vector{1, 2}, std::vector{1, 2, 3}}, std::nullopt},
        {"empty everywhere", {std::vector<int>{}, std::vector<int>{}}, std::nullopt},
        {"one absent", {std::vector{1}, std::nullopt}, std::nullopt},
        {"first absent", {std::nullopt, std::vector{1}}, std::nullopt},
        {"one watershed", {std::vector{4, 5}}, std::vector{4, 5}},
        {"no watershed", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Int_wrap_field> fields;
        for (const auto& a : c.arrays) fields.push_back({a});
        // A non-empty starting value also shows the "same" case replaces the output with {1, 2}
        // and does not add to it.
        Ints out = std::vector{9};  // stale content never leaks
        mod_arrays_all::create_arrays_integer(static_cast<int>(fields.size()), fields, out);
        EXPECT_EQ(out, c.expected);
    }
}

// The NaN cases expect nullopt even when every array holds NaN at the same place, or when there is
// only one array. The "close values differ" case expects 0.1f and 0.1000001f, two different
// floats, to count as different, with no tolerance.
TEST(arrays_all, common_real_array_and_nan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Reals> arrays;
        Reals expected;
    };
    const Case cases[] = {
        {"same", {std::vector{0.5f, 0.5f}, std::vector{0.5f, 0.5f}}, std::vector{0.5f, 0.5f}},
        {"close values differ", {std::vector{0.1f}, std::vector{0.1000001f}}, std::nullopt},
        {"NaN in a later one", {std::vector{1.0f}, std::vector{nan}}, std::nullopt},
        {"NaN in every one", {std::vector{nan}, std::vector{nan}}, std::nullopt},
        {"NaN in the only one", {std::vector{1.0f, nan}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Real_wrap_field> fields;
        for (const auto& a : c.arrays) fields.push_back({a});
        Reals out;
        mod_arrays_all::create_arrays_real(static_cast<int>(fields.size()), fields, out);
        EXPECT_EQ(out, c.expected);
    }
    // n limits the watersheds considered
    const std::vector<Real_wrap_field> fields{{std::vector{1.0f}}, {std::vector{2.0f}}};
    Reals out;
    // With n = 1 only the first field counts, so the 2.0f in the second field cannot make the
    // arrays differ.
    mod_arrays_all::create_arrays_real(1, fields, out);
    EXPECT_EQ(out, std::vector{1.0f});
}

}  // namespace
