/*
 * Checks the soil and groundwater stores: two production stores that split rainfall and PET into
 * effective rainfall, AET and unmet demand, and a transfer and a groundwater store that release
 * water through half-life divisors and spill above a threshold. It also checks the overflow route
 * parsing, the groundwater outflow split and exchange, and parameter defaults. Most tests run a
 * table of cases against a fresh store. Besides the expected outputs, they assert a water balance,
 * so a change that loses or creates water fails even if the case values are edited to match.
 */
#include "parameters/edijatno_reservoir.hpp"
#include "parameters/groundwater_reservoir.hpp"
#include "parameters/overflow.hpp"
#include "parameters/storage.hpp"
#include "parameters/thornthwaite_reservoir.hpp"
#include "parameters/transfer_reservoir.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Traced cases: 98 + 10 - 3 = 105 exceeds the capacity of 100, so 5 spills as effective rainfall.
// A level of 2 facing a PET of 5 gives AET 2 and leaves 3 unsatisfied. With zero capacity nothing
// is stored, so the surplus passes and the deficit stays.
TEST(thornthwaite_reservoir, production) {
    struct Case {
        const char* name;
        float capacity, level, rainfall, pet;
        float effective, aet, unsatisfied, level_after;
    };
    const Case cases[] = {
        {"wetting below capacity", 100, 50, 10, 3, 0, 3, 0, 57},
        {"spilling above capacity", 100, 98, 10, 3, 5, 3, 0, 100},
        {"drying out", 100, 2, 0, 5, 0, 2, 3, 0},
        {"drying within the level", 100, 20, 1, 5, 0, 5, 0, 16},
        {"rainfall equal to PET", 100, 20, 4, 4, 0, 4, 0, 20},
        {"zero capacity passes the surplus", 0, 0, 10, 3, 7, 3, 0, 0},
        {"zero capacity with a deficit", 0, 0, 3, 10, 0, 3, 7, 0},
    };
    // Exact equality is used because every value in this table is a whole number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Thornthwaite_reservoir r;
        r.capacity.value = c.capacity;
        r.level = c.level;
        float effective = -1, aet = -1, unsatisfied = -1;
        r.production_thornthwaite(c.rainfall, c.pet, effective, aet, unsatisfied);
        EXPECT_EQ(effective, c.effective);
        EXPECT_EQ(aet, c.aet);
        EXPECT_EQ(unsatisfied, c.unsatisfied);
        EXPECT_EQ(r.level, c.level_after);
        // On a fresh store max_level ends equal to the new level in every case here.
        EXPECT_EQ(r.max_level, c.level_after);
        // water balance: rainfall + old level = AET + effective rainfall + new level
        EXPECT_EQ(c.rainfall + c.level, aet + effective + r.level);
    }
}

// The first step lowers the level from 50 to 40 but keeps max_level at 80. The second fills to 40
// + 60 = 100, which raises max_level to the capacity.
TEST(thornthwaite_reservoir, max_level_only_rises) {
    Thornthwaite_reservoir r;
    r.capacity.value = 100;
    r.level = 50;
    r.max_level = 80;
    float effective, aet, unsatisfied;
    r.production_thornthwaite(0, 10, effective, aet, unsatisfied);
    EXPECT_EQ(r.level, 40);
    EXPECT_EQ(r.max_level, 80);
    // The first step uses up all of the PET of 10, so the level of 40 plus the 60 of rain reaches
    // exactly the capacity of 100.
    r.production_thornthwaite(60, 0, effective, aet, unsatisfied);
    EXPECT_EQ(r.max_level, 100);
}

// The default capacity of 150 is used throughout. The curve is non-linear, so the expected values
// carry a tolerance of 1e-3.
TEST(edijatno_reservoir, production) {
    struct Case {
        const char* name;
        bool pet_decrease;
        float level, rainfall, pet;
        float effective, aet, unsatisfied, level_after;
    };
    // capacity 150 throughout
    const Case cases[] = {
        {"filling", false, 75, 10, 0, 2.752f, 0, 0, 82.248f},
        {"drying", false, 75, 0, 5, 0, 3.687f, 1.313f, 71.313f},
        {"drying above half capacity at full PET", true, 100, 0, 5, 0, 5, 0, 95},
        {"drying below half capacity", true, 50, 0, 5, 0, 4.3415f, 0.6585f, 45.6585f},
        {"rainfall equal to PET", false, 75, 3, 3, 0, 3, 0, 75},
        {"full store passes the net rainfall", false, 150, 10, 2, 8, 2, 0, 150},
        {"empty store does not dry", false, 0, 0, 5, 0, 0, 5, 0},
    };
    // With pet_decrease set, a store at 100, above half capacity, meets the full PET of 5, while
    // one at 50 meets only 4.3415. An empty store meets none of the demand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edijatno_reservoir r;
        r.pet_decrease = c.pet_decrease;
        r.level = c.level;
        float effective = -1, aet = -1, unsatisfied = -1;
        r.production_edijatno(c.rainfall, c.pet, effective, aet, unsatisfied);
        EXPECT_NEAR(effective, c.effective, 1e-3f);
        EXPECT_NEAR(aet, c.aet, 1e-3f);
        EXPECT_NEAR(unsatisfied, c.unsatisfied, 1e-3f);
        EXPECT_NEAR(r.level, c.level_after, 1e-3f);
        EXPECT_NEAR(c.rainfall + c.level, aet + effective + r.level, 1e-4f);
        // AET and unmet demand always add up to the PET, whatever the level.
        EXPECT_NEAR(aet + unsatisfied, c.pet, 1e-4f);
        EXPECT_GE(r.level, 0.0f);
        EXPECT_LE(r.level, 150.0f);
    }
}

// Levels above the capacity can come from a states file.
TEST(edijatno_reservoir, level_above_capacity) {
    // Only bounds and the balance are checked here. The balance tolerance grows with the level
    // because these starting levels reach 1000.
    struct Case {
        const char* name;
        bool pet_decrease;
        float level, rainfall, pet;
    };
    const Case cases[] = {
        // (1 - S/A) t + 1 = 0 for S = A (1 + 1/t): the unguarded formula divides by zero
        {"drying with a zero denominator", false, 150.0f * (1.0f + 1.0f / std::tanh(0.5f)), 0, 75},
        {"drying far above capacity", false, 1000, 0, 5},
        {"drying at twice the capacity", false, 300, 1, 500},
        {"halved capacity far above", true, 1000, 0, 5},
        {"filling above capacity", false, 200, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edijatno_reservoir r;
        r.pet_decrease = c.pet_decrease;
        r.level = c.level;
        float effective, aet, unsatisfied;
        r.production_edijatno(c.rainfall, c.pet, effective, aet, unsatisfied);
        // Whatever the start, the level never rises and never goes negative.
        EXPECT_GE(r.level, 0.0f);
        EXPECT_LE(r.level, c.level);
        EXPECT_GE(effective, 0.0f);
        EXPECT_NEAR(c.rainfall + c.level, aet + effective + r.level, 1e-3f * c.level);
    }
}

// The level of 200 plus 10 of rain leaves 60 above the capacity, which all goes out as effective
// rainfall.
TEST(edijatno_reservoir, filling_above_capacity_spills_to_capacity) {
    Edijatno_reservoir r;
    r.level = 200;
    float effective, aet, unsatisfied;
    r.production_edijatno(10, 0, effective, aet, unsatisfied);
    EXPECT_EQ(r.level, 150);
    EXPECT_EQ(effective, 60);  // the 10 mm of rain and the 50 mm above capacity
    EXPECT_EQ(r.max_level, 150);
}

// The spill is (level + inflow - threshold) / overflow divisor, so (10 + 5 - 12) / 2 = 1.5. A
// threshold of 20 is never reached, so those results match the no-threshold case. A divisor of 1
// sends all 15 out as runoff 10 and seepage 5.
TEST(transfer_reservoir, transf) {
    struct Case {
        const char* name;
        float coef, threshold, overflow_coef, level, inflow;
        float runoff, seepage, spill, level_after;
    };
    // runsee 100 throughout; divisor 4/3 is a half-life of half a step
    const Case cases[] = {
        {"no threshold", 4.0f / 3.0f, 0, 0, 10, 5, 0.9682f, 10.661f, 0, 3.3708f},
        {"divisor 1 empties the store", 1, 0, 0, 10, 5, 10, 5, 0, 0},
        {"spill above the threshold", 4.0f / 3.0f, 12, 2, 10, 5, 0.7907f, 9.6446f, 1.5f, 3.0647f},
        {"threshold not reached", 4.0f / 3.0f, 20, 2, 10, 5, 0.9682f, 10.661f, 0, 3.3708f},
        {"empty store, no inflow", 4.0f / 3.0f, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Each case uses a fresh store with runsee left at its default of 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer_reservoir r;
        r.halflife.coef = c.coef;
        r.overflow.threshold.value = c.threshold;
        r.overflow.halflife.coef = c.overflow_coef;
        r.level = c.level;
        float runoff = -1, seepage = -1, spill = -1;
        r.transf(c.inflow, runoff, seepage, spill);
        EXPECT_NEAR(runoff, c.runoff, 1e-3f);
        EXPECT_NEAR(seepage, c.seepage, 1e-3f);
        EXPECT_NEAR(spill, c.spill, 1e-4f);
        EXPECT_NEAR(r.level, c.level_after, 1e-4f);
        EXPECT_NEAR(c.level + c.inflow, r.level + runoff + seepage + spill, 1e-4f);
        // After a step, max_level equals the new level in every case.
        EXPECT_EQ(r.max_level, r.level);
    }
}

// Outflow is taken first as (level + inflow) / divisor, for example 110 / 7.725 = 14.239. The
// spill then comes from what remains above the threshold: (95.761 - 50) / 3.4142 = 13.403. Pumping
// 30 from 20 empties the store and reports 10 as unmet, while pumping 4.55 leaves 15.45, of which
// 2.0 flows out.
TEST(groundwater_reservoir, drain) {
    struct Case {
        const char* name;
        float coef, threshold, overflow_coef, level, inflow;
        float outflow, spill, level_after, unmet;
    };
    // divisor 7.725: a half-life of 5 steps; 3.4142: 2 steps
    const Case cases[] = {
        {"linear release", 7.725f, 0, 0, 100, 10, 14.239f, 0, 95.761f, 0},
        {"spill above the threshold", 7.725f, 50, 3.4142f, 100, 10, 14.239f, 13.403f, 82.358f, 0},
        {"pumping more than the content", 7.725f, 0, 0, 20, -30, 0, 0, 0, 10},
        {"pumping within the content", 7.725f, 0, 0, 20, -4.55f, 2.0f, 0, 13.45f, 0},
        {"divisor 1 empties the store", 1, 0, 0, 20, 5, 25, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Groundwater_reservoir r;
        r.halflife.coef = c.coef;
        r.overflow.threshold.value = c.threshold;
        r.overflow.halflife.coef = c.overflow_coef;
        r.level = c.level;
        float outflow = -1, spill = -1, level = -1, unmet = -1;
        r.drain(c.inflow, outflow, spill, level, unmet);
        EXPECT_NEAR(outflow, c.outflow, 1e-3f);
        EXPECT_NEAR(spill, c.spill, 1e-3f);
        EXPECT_NEAR(level, c.level_after, 1e-3f);
        EXPECT_EQ(level, r.level);
        EXPECT_EQ(unmet, c.unmet);
        EXPECT_EQ(r.max_level, r.level);
        // The unmet amount belongs on the input side, as water that was asked for but never
        // removed.
        EXPECT_NEAR(c.level + c.inflow + unmet, outflow + spill + r.level, 1e-4f);
    }
}

// The flow of 6 is split in inverse proportion to the half-lives. Half-lives of 30 and 10 give
// rates in the ratio 1:3, so drainage is 1.5 and baseflow 4.5. A half-life of zero or less closes
// that outlet.
TEST(groundwater_reservoir, outflow_split) {
    struct Case {
        const char* name;
        float drainage_halflife, baseflow_halflife;
        float baseflow, drainage;
    };
    const Case cases[] = {
        {"both outlets", 10, 10, 3, 3},
        {"unequal outlets", 30, 10, 4.5f, 1.5f},
        {"baseflow only", 0, 8, 6, 0},
        {"drainage only", 6, 0, 0, 6},
        {"neither outlet", 0, 0, 0, 0},
        {"negative half-lives", -1, -2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Groundwater_reservoir r;
        r.halflife.halflife_drainage.value = c.drainage_halflife;
        r.halflife.halflife_baseflow.value = c.baseflow_halflife;
        // The half-lives are converted for a daily step before either outflow is read.
        r.halflife.init_gw_halflife(86400, true);
        float baseflow = -1, drainage = -1;
        r.get_baseflow(6, baseflow);
        r.get_drainage(6, drainage);
        EXPECT_FLOAT_EQ(baseflow, c.baseflow);
        EXPECT_FLOAT_EQ(drainage, c.drainage);
    }
}

// The exchange is a percentage of the flow: -20 % of 4 is -0.8. A loss is capped at the whole flow
// (-150 % gives -4), a gain of 150 % gives 6 with no cap, and no flow means no exchange.
TEST(groundwater_reservoir, ext_drain) {
    struct Case {
        const char* name;
        float exchanges, flow, expected;
    };
    const Case cases[] = {
        {"loss", -20, 4, -0.8f},
        {"no exchange", 0, 4, 0},
        {"no baseflow", -20, 0, 0},
        {"loss limited to the baseflow", -150, 4, -4},
        {"gain without limit", 150, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Groundwater_reservoir r;
        r.exchanges.value = c.exchanges;
        float exchange = -1;
        r.ext_drain(c.flow, exchange);
        EXPECT_FLOAT_EQ(exchange, c.expected);
    }
}

// Only "loss" and "groundwater" select those routes, with trailing blanks ignored. Matching is
// case-sensitive, so "Loss", "no" and the empty text all route to the river.
TEST(overflow, route_from_loss_text) {
    struct Case {
        const char* loss;
        Overflow_route expected;
    };
    const Case cases[] = {
        {"no", Overflow_route::river},        {"loss", Overflow_route::loss},
        {"loss   ", Overflow_route::loss},     {"groundwater", Overflow_route::groundwater},
        {"Loss", Overflow_route::river},      {"", Overflow_route::river},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loss);
        Overflow o;
        o.loss = c.loss;
        EXPECT_EQ(o.route(), c.expected);
    }
}

// Fresh objects are checked, so these are the constructor defaults that the other tests rely on,
// such as the Edijatno capacity of 150.
TEST(soil_stores, defaults) {
    const Thornthwaite_reservoir t;
    EXPECT_EQ(t.capacity.value, 0);
    EXPECT_EQ(t.capacity.upper, 500);
    const Edijatno_reservoir e;
    EXPECT_EQ(e.capacity.value, 150);
    EXPECT_EQ(e.capacity.upper, 650);
    EXPECT_FALSE(e.pet_decrease);
    const Transfer_reservoir r;
    EXPECT_EQ(r.runsee.value, 100);
    EXPECT_EQ(r.runsee.lower, 1);
    EXPECT_EQ(r.halflife.param.value, 0.5f);
    EXPECT_TRUE(r.halflife.param.opti);
    EXPECT_EQ(r.overflow.loss, "no");
    EXPECT_EQ(r.overflow.halflife.param.lower, 0.001f);
    EXPECT_EQ(r.overflow.threshold.upper, 9999);
    const Groundwater_reservoir g;
    EXPECT_EQ(g.exchanges.lower, -20);
    EXPECT_EQ(g.halflife.halflife_baseflow.upper, 15);
    const Storage s;
    EXPECT_FALSE(s.regression);
    EXPECT_EQ(s.coefficient.lower, 0.001f);
    EXPECT_EQ(s.coefficient.upper, 20);
}

}  // namespace
