/*
 * Checks, case by case, the arithmetic and comparison of `Parameter` and the fields derived by
 * `Halflife`, `Gw_halflife` and `Delay_flow` from a parameter value. Each init method reads
 * `param.value` and overwrites its derived fields, so the tests set the value, call init, then
 * read the results. Tables of named cases go through `SCOPED_TRACE`, so a failure shows which case
 * broke. The non-finite inputs (NaN, negative, infinity) show which values fall back to a neutral
 * result.
 */
#include "parameters/delay_flow.hpp"
#include "parameters/gw_halflife.hpp"
#include "parameters/halflife.hpp"
#include "parameters/parameter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A NaN compares unequal to everything, itself included, which the `equal` and lag cases rely on.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(parameter, mul_real_scales_value_and_bounds_only) {
    const Parameter p{.value = 2.0f, .lower = 1.0f, .upper = 4.0f, .opti = true, .sameas = 7,
                      .has_bounds = false};
    // Value and bounds are multiplied by 10. `opti`, `sameas` and `has_bounds` pass through
    // unchanged.
    const Parameter q = mod_parameter::parameter_mul_real(p, 10.0f);
    EXPECT_EQ(q.value, 20.0f);
    EXPECT_EQ(q.lower, 10.0f);
    EXPECT_EQ(q.upper, 40.0f);
    EXPECT_TRUE(q.opti);
    EXPECT_EQ(q.sameas, 7);
    EXPECT_FALSE(q.has_bounds);

    // With factor −1, lower 1 becomes −1 and upper 4 becomes −4, leaving lower above upper.
    const Parameter r = mod_parameter::parameter_mul_real(p, -1.0f);
    EXPECT_EQ(r.lower, -1.0f);  // bounds are not reordered
    EXPECT_EQ(r.upper, -4.0f);
}

TEST(parameter, mul_parameter_takes_flags_of_first) {
    const Parameter a{.value = 2.0f, .lower = 1.0f, .upper = 4.0f, .opti = true, .sameas = 3};
    const Parameter b{.value = 3.0f, .lower = 5.0f, .upper = 0.5f, .opti = false, .sameas = 9,
                      .has_bounds = false};
    // Value, lower and upper are multiplied pairwise: 2 × 3 = 6, 1 × 5 = 5, 4 × 0.5 = 2. The flags
    // come from `a` only, including its default `has_bounds` of true.
    const Parameter c = mod_parameter::parameter_mul_parameter(a, b);
    EXPECT_EQ(c.value, 6.0f);
    EXPECT_EQ(c.lower, 5.0f);
    EXPECT_EQ(c.upper, 2.0f);
    EXPECT_TRUE(c.opti);
    EXPECT_EQ(c.sameas, 3);
    EXPECT_TRUE(c.has_bounds);
}

TEST(parameter, equal) {
    const Parameter base{.value = 1.0f, .lower = 0.0f, .upper = 2.0f, .opti = true, .sameas = 4};
    struct Case {
        const char* name;
        Parameter other;
        bool expected;
    };
    // Copies `base` and applies one change, so each case differs from it in a single field.
    auto with = [&](auto change) {
        Parameter p = base;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"same", base, true},
        {"has_bounds is not compared", with([](Parameter& p) { p.has_bounds = false; }), true},
        {"value", with([](Parameter& p) { p.value = 1.5f; }), false},
        {"lower", with([](Parameter& p) { p.lower = -1.0f; }), false},
        {"upper", with([](Parameter& p) { p.upper = 3.0f; }), false},
        {"opti", with([](Parameter& p) { p.opti = false; }), false},
        {"sameas", with([](Parameter& p) { p.sameas = 0; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both argument orders are checked, so a comparison that held one way only would fail.
        EXPECT_EQ(mod_parameter::equal(base, c.other), c.expected);
        EXPECT_EQ(mod_parameter::equal(c.other, base), c.expected);
    }
    Parameter not_a_number = base;
    not_a_number.value = nan;
    // With a NaN value, `equal` is false even for a parameter compared with itself.
    EXPECT_FALSE(mod_parameter::equal(not_a_number, not_a_number));
}

TEST(halflife, recession_divisor) {
    struct Case {
        const char* name;
        float value;
        int dt;
        bool unit_time_step;
        float expected;
        float tolerance;  // 0: exact up to rounding of the last bits
    };
    // The expected divisors fit 1/(1 − 2^(−1/h)), with h in steps. For h = 1 that gives 2, and for
    // h = 0.5 it gives 4/3. One month is about 30.44 days, which gives about 44.41 at a daily step
    // and about 1054 at an hourly step. A value of zero, a negative value or NaN gives a divisor
    // of 1.
    const Case cases[] = {
        {"one step", 1.0f, 86400, true, 2.0f, 0.0f},
        {"half a step", 0.5f, 86400, true, 1.3333334f, 0.0f},
        {"one month at a daily step", 1.0f, 86400, false, 44.4139f, 1e-3f},
        {"one month at an hourly step", 1.0f, 3600, false, 1054.39f, 0.05f},
        {"zero in steps", 0.0f, 86400, true, 1.0f, 0.0f},
        {"zero in months", 0.0f, 86400, false, 1.0f, 0.0f},
        {"negative in steps", -3.0f, 86400, true, 1.0f, 0.0f},
        {"negative in months", -3.0f, 86400, false, 1.0f, 0.0f},
        {"not a number", nan, 86400, false, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Halflife h;
        h.param.value = c.value;
        h.init_halflife(c.dt, c.unit_time_step);
        // Zero tolerance means `EXPECT_FLOAT_EQ`, a match within a few units in the last place.
        if (c.tolerance == 0.0f)
            EXPECT_FLOAT_EQ(h.coef, c.expected);
        else
            EXPECT_NEAR(h.coef, c.expected, c.tolerance);
    }
}

TEST(gw_halflife, combines_drainage_and_baseflow) {
    struct Case {
        const char* name;
        float drainage;
        float baseflow;
        float combined;
        float coef;  // in time steps
    };
    // When both are positive, they combine like parallel rates: 10 and 10 give 1/(1/10 + 1/10) =
    // 5. A zero drops out, so 0 and 8 give 8. With both negative, the baseflow −2 is kept. The
    // divisor then comes from the combined value, e.g. 5 steps gives about 7.725.
    const Case cases[] = {
        {"both", 10.0f, 10.0f, 5.0f, 7.7253f},
        {"baseflow only", 0.0f, 8.0f, 8.0f, 12.0488f},
        {"drainage only", 6.0f, 0.0f, 6.0f, 9.1658f},
        {"neither", 0.0f, 0.0f, 0.0f, 1.0f},
        {"negative drainage keeps a negative baseflow", -1.0f, -2.0f, -2.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gw_halflife h;
        h.param.value = 99.0f;  // overwritten: not an input
        h.halflife_drainage.value = c.drainage;
        h.halflife_baseflow.value = c.baseflow;
        h.init_gw_halflife(86400, true);
        EXPECT_EQ(h.param.value, c.combined);
        EXPECT_NEAR(h.coef, c.coef, 1e-3f);
    }
}

TEST(gw_halflife, defaults) {
    const Gw_halflife h;
    // Drainage half-life may range over [0.05, 50], baseflow over [0.05, 15]. The divisor stays 0
    // until init is called.
    EXPECT_EQ(h.halflife_drainage.lower, 0.05f);
    EXPECT_EQ(h.halflife_drainage.upper, 50.0f);
    EXPECT_EQ(h.halflife_baseflow.lower, 0.05f);
    EXPECT_EQ(h.halflife_baseflow.upper, 15.0f);
    EXPECT_EQ(h.coef, 0.0f);
}

TEST(delay_flow, lag_split) {
    struct Case {
        const char* name;
        float lag;
        float stored;
        int floor;
        int ceiling;
        float fraction;
    };
    // The lag splits into floor, ceiling and fraction = lag − floor: 2.5 gives 2, 3 and 0.5. A
    // negative or NaN lag is stored back as 0, so it stays 0 on later inits.
    const Case cases[] = {
        {"fractional", 2.5f, 2.5f, 2, 3, 0.5f},
        {"whole", 3.0f, 3.0f, 3, 3, 0.0f},
        {"below one step", 0.25f, 0.25f, 0, 1, 0.25f},
        {"zero", 0.0f, 0.0f, 0, 0, 0.0f},
        {"negative becomes zero for good", -1.0f, 0.0f, 0, 0, 0.0f},
        {"not a number counts as zero", nan, 0.0f, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delay_flow d;
        d.lag_floor = d.lag_ceiling = 77;  // stale values are replaced
        d.param.value = c.lag;
        d.init_delay_flow();
        EXPECT_EQ(d.param.value, c.stored);
        EXPECT_EQ(d.lag_floor, c.floor);
        EXPECT_EQ(d.lag_ceiling, c.ceiling);
        EXPECT_EQ(d.lag_fraction, c.fraction);
    }
}

// An infinite lag is replaced by a finite value with equal floor and ceiling, so the integer lags
// are not filled from an out-of-range conversion.
TEST(delay_flow, infinite_lag_converts_without_overflow) {
    Delay_flow d;
    d.param.value = std::numeric_limits<float>::infinity();
    d.init_delay_flow();
    EXPECT_TRUE(std::isfinite(d.param.value));
    EXPECT_GT(d.lag_floor, 0);
    EXPECT_EQ(d.lag_floor, d.lag_ceiling);
}

TEST(delay_flow, delayed_value_interpolates_between_whole_lags) {
    // A history from index -3 to 6; q(i) = 10 + i.
    constexpr int first = -3;
    std::vector<float> q;
    for (int i = first; i <= 6; ++i) q.push_back(10.0f + static_cast<float>(i));
    struct Case {
        const char* name;
        float lag;
        int t;
        float expected;
    };
    // The result is (1 − fraction) · q(t − floor) + fraction · q(t − ceiling). A lag of 2.5 at t =
    // 4 gives 0.5 · q(2) + 0.5 · q(1) = 11.5. A lag of 3 at t = 0 reads q(−3), the first element.
    const Case cases[] = {
        {"2.5 steps", 2.5f, 4, 0.5f * 12.0f + 0.5f * 11.0f},
        {"a quarter step", 0.25f, 4, 0.75f * 14.0f + 0.25f * 13.0f},
        {"whole lag", 3.0f, 6, 13.0f},
        {"reaching the first row", 3.0f, 0, 7.0f},
        {"no lag", 0.0f, 4, 14.0f},
        {"negative lag after init", -2.0f, 4, 14.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delay_flow d;
        d.param.value = c.lag;
        d.init_delay_flow();
        EXPECT_EQ(d.delayed_flow(q, c.t, first), c.expected);
    }
}

TEST(delay_flow, not_a_number_lag_reads_current_step) {
    const std::vector<float> q{1.0f, 2.0f, 3.0f};
    Delay_flow d;
    d.lag_floor = d.lag_ceiling = 5;  // derived fields never read for such a lag
    d.param.value = nan;
    // With t = 2 and first = 0, the current step is q[2] = 3. A floor of 5 would fall outside the
    // three elements if it were read.
    EXPECT_EQ(d.delayed_flow(q, 2, 0), 3.0f);
}

}  // namespace
