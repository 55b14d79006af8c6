/*
 * Exercises the snow reservoir, the pumping lag reservoirs and the per-element groundwater
 * influence array through gtest cases. Snow tests set parameter values, then call init_snow with a
 * step length in seconds to derive per-step values. They then drive a whole step of production
 * through run_snow, and check single stages such as rainfall_melt, evaporation and retention on
 * their own. Pumping tests feed a short series through pumping_budget and compare the lagged
 * output and the two stored levels step by step. Influence tests check how init_influences
 * allocates, resizes and copies the array of Pumping_reservoir lags.
 */
#include "parameters/influence.hpp"
#include "parameters/pumping.hpp"
#include "parameters/pumping_reservoir.hpp"
#include "parameters/snow_reservoir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Every output starts at -1, so an output that production never writes shows up as a mismatch
// instead of passing as zero.
struct Snow_out {
    float melt_soil = -1, melt = -1, runoff = -1, aet = -1, unsatisfied = -1;
};

// production hands back its five results through reference parameters; gathering them in one
// struct lets each test compare named fields.
Snow_out run_snow(Snow_reservoir& s, float rainfall, float pet, float snow, float temperature) {
    Snow_out o;
    s.production(rainfall, pet, snow, temperature, o.melt_soil, o.melt, o.runoff, o.aet,
                 o.unsatisfied);
    return o;
}

TEST(snow_reservoir, init_snow_derives_step_values) {
    Snow_reservoir s;
    s.melting.value = 24;             // 2.4 mm/day
    s.retention_capacity.value = 10;  // percent
    s.degree_day.coefficient.value = 2.4f;
    s.correction.rainfall.value = 10;
    s.correction.pet.value = -20;
    s.min_temperature = -7;
    s.max_stock = 30;
    // With a 3600 s step, daily values are divided by 24: melting 24 gives 0.1 and the degree-day
    // coefficient 2.4 gives 0.1. The correction percentages become factors, 1 + 10/100 = 1.1 and 1
    // - 20/100 = 0.8. init_snow also resets min_temperature to 1e20 and max_stock to 0,
    // overwriting the -7 and 30 set above.
    s.init_snow(3600);
    EXPECT_FLOAT_EQ(s.melting_step, 0.1f);
    EXPECT_FLOAT_EQ(s.retention_fraction, 0.1f);
    EXPECT_FLOAT_EQ(s.degree_day.coefficient_step, 0.1f);
    EXPECT_FLOAT_EQ(s.correction.rainfall_factor, 1.1f);
    EXPECT_FLOAT_EQ(s.correction.pet_factor, 0.8f);
    EXPECT_EQ(s.min_temperature, 1e20f);
    EXPECT_EQ(s.max_stock, 0);
}

// A daily step of 86400 s keeps the degree-day coefficient of 3 unchanged per step.
TEST(snow_reservoir, snowfall_then_melt_over_two_steps) {
    Snow_reservoir s;
    s.degree_day.coefficient.value = 3;
    s.init_snow(86400);

    // No snow series and -2 degrees: all 10 mm fall as snow, 1 mm evaporates from the pack.
    const Snow_out first = run_snow(s, 10, 1, 1e20f, -2);
    EXPECT_EQ(first.melt_soil, 0);
    EXPECT_EQ(first.melt, 0);
    EXPECT_EQ(first.runoff, 0);
    EXPECT_EQ(first.aet, 1);
    EXPECT_EQ(first.unsatisfied, 0);
    // The stock is 10 mm of snow minus 1 mm evaporated. min_temperature follows the lowest
    // temperature seen and max_stock the largest stock.
    EXPECT_EQ(s.stock, 9);
    EXPECT_EQ(s.min_temperature, -2);
    EXPECT_EQ(s.max_stock, 9);

    // 5 degrees: degree-day melt 15 would exceed the pack, which empties.
    const Snow_out second = run_snow(s, 2, 1, 1e20f, 5);
    EXPECT_EQ(second.melt_soil, 0);
    // Only the 9 mm in the pack can melt. The PET of 1 finds no snow left to evaporate and stays
    // unsatisfied, and neither tracker changes because 5 is above -2 and 0 is below 9.
    EXPECT_EQ(second.melt, 9);
    EXPECT_EQ(second.runoff, 0);
    EXPECT_EQ(second.aet, 0);
    EXPECT_EQ(second.unsatisfied, 1);
    EXPECT_EQ(s.stock, 0);
    EXPECT_EQ(s.liquid_ratio, 0);
    EXPECT_EQ(s.min_temperature, -2);
    EXPECT_EQ(s.max_stock, 9);
}

// Traced cases: with stock 10 at -1 degrees, 1 mm of ground melt goes to melt_soil and the PET of
// 2 evaporates, leaving 7. With stock 1, ground melt alone empties the pack, so all 5 of the PET
// stays unsatisfied.
TEST(snow_reservoir, production_cases) {
    struct Case {
        const char* name;
        float stock, rainfall, pet, snow, temperature;
        float melt_soil, melt, runoff, aet, unsatisfied, stock_after;
    };
    // daily step, degree-day 3 at threshold 0, ground melt 1 mm/day, no retention
    const Case cases[] = {
        {"no snow series, above 0: rain falls through", 0, 4, 1, 1e20f, 2, 0, 0, 0, 0, 1, 0},
        {"snow series given at -5: rain stays rain", 0, 2, 0, 4, -5, 1, 0, 2, 0, 0, 3},
        {"snow series of 0 at -5 keeps the rain", 0, 2, 0, 0, -5, 0, 0, 0, 0, 0, 0},
        {"ground melt then evaporation", 10, 0, 2, 1e20f, -1, 1, 0, 0, 2, 0, 7},
        {"evaporation beyond the pack", 1, 0, 5, 1e20f, -1, 1, 0, 0, 0, 5, 0},
        // While snow is left, the rain that met the PET leaves as the pack's evaporation.
        {"degree-day and rain melt", 20, 3, 1, 0, 2, 1, 6.0502f, 2, 1, 1, 12.9498f},
        {"rain under the PET on a pack", 10, 1, 3, 0, -1, 1, 0, 0, 3, 0, 7},
        {"rain under the PET empties the pack", 2, 1, 3, 0, -1, 1, 0, 0, 1, 1, 0},
    };
    // Each case starts from a fresh reservoir, so the trackers and the liquid ratio never carry
    // over from one case to the next. The starting stock is set after init_snow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snow_reservoir s;
        s.degree_day.coefficient.value = 3;
        s.melting.value = 10;
        s.correction.rainfall.value = 0;
        s.init_snow(86400);
        s.stock = c.stock;
        const Snow_out o = run_snow(s, c.rainfall, c.pet, c.snow, c.temperature);
        // The tolerance is needed because degree-day and rain melt give non-round values such as
        // 6.0502.
        EXPECT_NEAR(o.melt_soil, c.melt_soil, 1e-4f);
        EXPECT_NEAR(o.melt, c.melt, 1e-4f);
        EXPECT_NEAR(o.runoff, c.runoff, 1e-4f);
        EXPECT_NEAR(o.aet, c.aet, 1e-4f);
        EXPECT_NEAR(o.unsatisfied, c.unsatisfied, 1e-4f);
        EXPECT_NEAR(s.stock, c.stock_after, 1e-4f);
        // Holds for every case in the table, including those where the demand exceeds the pack.
        EXPECT_GE(s.stock, 0.0f);
    }
}

// The corrected temperature of 2 - 3 = -1 decides snowfall and is what min_temperature records,
// while the raw 2 would not.
TEST(snow_reservoir, temperature_correction_decides_snowfall) {
    Snow_reservoir s;
    s.correction.temperature.value = -3;
    s.init_snow(86400);
    run_snow(s, 5, 0, 1e20f, 2);  // corrected to -1: snow
    EXPECT_EQ(s.stock, 5);
    EXPECT_EQ(s.min_temperature, -1);
}

TEST(snow_reservoir, rain_melt) {
    struct Case {
        const char* name;
        float temperature, rain, factor, melt;
    };
    const Case cases[] = {
        {"warm rain", 5, 2, 1, 0.12547f},
        {"corrected rain", 5, 2, 1.5f, 0.18821f},
        {"at 0 degrees", 0, 10, 1, 0},
        {"below 0", -3, 10, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snow_reservoir s;
        s.stock = 100;
        s.correction.rainfall_factor = c.factor;
        float melt = -1;
        // Melt is zero at or below 0 degrees, and it scales with rainfall_factor: 0.12547 × 1.5 ≈
        // 0.18821. Every case takes the melt from the stock.
        s.rainfall_melt(c.temperature, c.rain, melt);
        EXPECT_NEAR(melt, c.melt, 1e-5f);
        EXPECT_FLOAT_EQ(s.stock, 100 - melt);
    }
}

TEST(snow_reservoir, evaporation_returns_remaining_demand) {
    Snow_reservoir s;
    s.stock = 3;
    s.correction.pet_factor = 1.5f;
    float evaporated = -1, remaining = -1;
    // The PET of 4 scaled by 1.5 gives a demand of 6. The 3 mm stock caps evaporation at 3, which
    // leaves 3 of demand, and the call returns 3.
    EXPECT_EQ(s.evaporation(4, evaporated, remaining), 3);
    EXPECT_EQ(evaporated, 3);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(s.stock, 0);
}

// In the first two cases the water held plus melt_after plus runoff equals melt + rainfall - PET.
// For example, 5 + 3 - 1 = 7 = 2.5 held + 3.2143 + 1.2857, while at the 0.1 cap nothing is held
// and 5 + 2 = 7. When the net liquid input is negative, or the pack is empty, the melt and the
// ratio are left as they were.
TEST(snow_reservoir, retention) {
    struct Case {
        const char* name;
        float s0, stock, liquid_ratio, melt, rainfall, pet;
        float liquid_ratio_after, stock_after, melt_after, runoff;
    };
    const Case cases[] = {
        {"holds part of melt and rain", 100, 95, 0, 5, 3, 1, 0.073684f, 97.5f, 3.2143f, 1.2857f},
        {"ratio capped at the fraction", 100, 95, 0.1f, 5, 3, 1, 0.1f, 95, 5, 2},
        {"no liquid water arriving", 100, 100, 0.05f, 0, 1, 3, 0.05f, 100, 0, 0},
        {"empty pack stops", 10, 0, 0.05f, 4, 3, 1, 0.05f, 0, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snow_reservoir s;
        s.retention_fraction = 0.1f;
        s.stock = c.stock;
        s.liquid_ratio = c.liquid_ratio;
        float melt = c.melt, runoff = -1;
        // retention_fraction is set directly, because init_snow is never called here.
        s.retention(c.s0, c.rainfall, c.pet, melt, runoff);
        EXPECT_NEAR(s.liquid_ratio, c.liquid_ratio_after, 1e-5f);
        EXPECT_NEAR(s.stock, c.stock_after, 1e-4f);
        EXPECT_NEAR(melt, c.melt_after, 1e-4f);
        EXPECT_NEAR(runoff, c.runoff, 1e-4f);
    }
}

// With both divisors 2, an input of 10 yields 2.5, 2.5, then 1.875 with no further input. Divisors
// of 1 pass the series through unchanged, and a negative series gives the mirrored result.
TEST(pumping_reservoir, lags_a_series) {
    struct Case {
        const char* name;
        float rise_coef, fall_coef;
        std::vector<float> series, expected;
    };
    const Case cases[] = {
        {"half-life one step", 2, 2, {10, 0, 0}, {2.5f, 2.5f, 1.875f}},
        {"divisors 1 pass through", 1, 1, {10, -3, 0}, {10, -3, 0}},
        {"negative series", 2, 2, {-10, 0}, {-2.5f, -2.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pumping_reservoir p;
        p.halflife_rise.coef = c.rise_coef;
        p.halflife_fall.coef = c.fall_coef;
        for (std::size_t i = 0; i < c.series.size(); ++i) {
            float out = -99;
            p.pumping_budget(c.series[i], out);
            // Exact equality works because these halvings are exact in float.
            EXPECT_EQ(out, c.expected[i]) << "step " << i;
        }
    }
}

// The halved contents of 5e-21 are flushed to exactly zero in both stores.
TEST(pumping_reservoir, contents_flushed_near_zero_and_reset) {
    Pumping_reservoir p;
    p.halflife_rise.coef = 2;
    p.halflife_fall.coef = 2;
    float out;
    p.pumping_budget(1e-20f, out);  // halves to 5e-21 in each store
    EXPECT_EQ(p.level_rise, 0);
    EXPECT_EQ(p.level_fall, 0);

    // A NaN input is stored as it is, and set_states_to_zeros is what clears it along with the
    // other level.
    p.pumping_budget(std::numeric_limits<float>::quiet_NaN(), out);
    EXPECT_TRUE(std::isnan(p.level_rise));  // stored unchanged
    p.level_fall = 4;
    p.set_states_to_zeros();
    EXPECT_EQ(p.level_rise, 0);
    EXPECT_EQ(p.level_fall, 0);
}

// The river and groundwater members carry identical defaults. A coef of 0 means no divisor has
// been derived yet.
TEST(pumping_reservoir, defaults) {
    const Pumping defaults;
    for (const Pumping_reservoir* p : {&defaults.river, &defaults.groundwater}) {
        EXPECT_EQ(p->coefficient.value, 1);
        EXPECT_FALSE(p->coefficient.has_bounds);
        EXPECT_EQ(p->halflife_rise.param.lower, 0.05f);
        EXPECT_EQ(p->halflife_rise.param.upper, 10);
        EXPECT_EQ(p->halflife_fall.param.upper, 15);
        EXPECT_EQ(p->halflife_rise.coef, 0);
    }
}

// Dereferences the optional without checking it, so every caller asserts has_value first.
std::vector<float> rise_levels(const Influence& influence) {
    std::vector<float> levels;
    for (const auto& lag : *influence.groundwater) levels.push_back(lag.level_rise);
    return levels;
}

// An absent array is created on the first call, filled with default lags whose levels are 0.
TEST(influence, init_influences_resizes_keeping_existing_lags) {
    Influence influence;
    EXPECT_FALSE(influence.groundwater.has_value());

    influence.init_influences(3);
    ASSERT_TRUE(influence.groundwater.has_value());
    EXPECT_EQ(rise_levels(influence), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ((*influence.groundwater)[2].coefficient.value, 1);  // defaults

    // Mark each lag by its position; the resizes below must carry the marks along.
    for (std::size_t k = 0; k < 3; ++k)
        (*influence.groundwater)[k].level_rise = static_cast<float>(k + 1);
    struct Step {
        const char* name;
        int n;
        std::vector<float> levels;
    };
    const Step steps[] = {
        {"same size changes nothing", 3, {1, 2, 3}},
        {"shrinking keeps the first", 1, {1}},
        {"growing keeps it and adds a default", 2, {1, 0}},
        {"zero leaves an empty array", 0, {}},
    };
    // The steps run in order on the same array, so each starts from the previous result. After
    // shrinking to 1 and growing to 2, the mark 1 survives and the new lag is a default.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        influence.init_influences(step.n);
        ASSERT_TRUE(influence.groundwater.has_value());
        EXPECT_EQ(rise_levels(influence), step.levels);
    }
}

// Even a negative count creates the array, left empty.
TEST(influence, negative_count_on_absent_array) {
    Influence influence;
    influence.init_influences(-2);
    ASSERT_TRUE(influence.groundwater.has_value());
    EXPECT_TRUE(influence.groundwater->empty());
}

// Copying an Influence duplicates its array, so writing through b leaves a unchanged.
TEST(influence, copy_is_deep) {
    Influence a;
    a.init_influences(2);
    Influence b = a;
    ASSERT_TRUE(b.groundwater.has_value());
    b.groundwater->at(0).level_fall = 5;
    EXPECT_EQ(a.groundwater->at(0).level_fall, 0);
}

}  // namespace
