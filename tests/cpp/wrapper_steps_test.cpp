/*
 * Drives the step entry points, which take a record as a void pointer and every scalar through a
 * pointer, and checks each result against numbers worked by hand. It covers a bucket step, the
 * transfer, groundwater, snow and pumping stores, the watershed connection table, the
 * steps-to-update table and dates. daily_divisor gives the half-life divisor the stores should use
 * at a daily step. three_watersheds builds the tree the connection tests share, and connection
 * reads its table back into a column-major buffer.
 */
#include "wrapper_steps_ftopy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "wrapper_ftopy.hpp"

namespace {

// The divisor of a half-life of `months` at a daily step.
float daily_divisor(float months) {
    // The half-life in seconds, a month taken as 30.4375 days; x is one daily step times ln 2. The
    // divisor is 1/(1 - e^(-x/t)): about 22.5 for half a month and about 44.4 for one month.
    const float t = months * 30.4375f * 86400.0f;
    const float x = 86400.0f * 0.6931472f;
    return 1.0f / (1.0f - std::exp(-(x / t)));
}

// Level 50 of 100: the 10 of rain fits with no excess and all 3 of PET is met, so the level is 50
// + 10 - 3 = 57.
TEST(wrapper_steps, a_bucket_step_by_hand) {
    Thornthwaite_reservoir bucket;
    bucket.capacity.value = 100.0f;
    bucket.level = 50.0f;
    void* ptr = &bucket;
    const float rain = 10.0f, pet = 3.0f;
    float effective = -1, aet = -1, unsatisfied = -1;
    thornthwaite_reservoir_production(&ptr, &rain, &pet, &effective, &aet, &unsatisfied);
    EXPECT_EQ(effective, 0.0f);
    EXPECT_EQ(aet, 3.0f);
    EXPECT_EQ(unsatisfied, 0.0f);
    EXPECT_EQ(bucket.level, 57.0f);
}

TEST(wrapper_steps, the_transfer_store_reads_its_half_life_in_months_and_its_overflow_in_steps) {
    Transfer_reservoir store;  // d = 100 mm, half-life 0.5 month
    store.overflow.threshold.value = 5.0f;
    store.overflow.halflife.param.value = 1.0f;  // one step: divisor 2
    void* ptr = &store;
    const float inflow = 10.0f;
    const std::int32_t dt = 86400;
    float runoff = 0, seepage = 0, overflow = 0;
    // A dt of 86400 s is one daily step; the call derives both divisors from it, as the next two
    // checks read.
    transfer_reservoir_transfer(&ptr, &inflow, &dt, &runoff, &seepage, &overflow);
    EXPECT_FLOAT_EQ(store.overflow.halflife.coef, 2.0f);
    EXPECT_FLOAT_EQ(store.halflife.coef, daily_divisor(0.5f));
    EXPECT_FLOAT_EQ(overflow, 2.5f);  // (10 - 5) / 2
    const float w = 7.5f, d = 100.0f, e = daily_divisor(0.5f);
    // The level kept is (e - 1)·w / (w/d + e): about 7.14 for w = 7.5, d = 100 and e of about
    // 22.5; w - f leaves the store.
    const float f = (e - 1.0f) * w / (w / d + e);
    // Seepage is d·ln(w/(e·d) + 1), about 0.33; runoff is what is left after it, about 0.025.
    const float capacity = d * std::log(w / (e * d) + 1.0f);
    EXPECT_FLOAT_EQ(store.level, f);
    EXPECT_FLOAT_EQ(runoff, w - f - capacity);
    EXPECT_FLOAT_EQ(runoff + seepage, w - f);
}

TEST(wrapper_steps, a_groundwater_store_gives_its_baseflow_and_exchange) {
    Groundwater_reservoir store;
    store.halflife.halflife_baseflow.value = 1.0f;  // no drainage: all the outflow is baseflow
    store.exchanges.value = -10.0f;
    store.level = 100.0f;
    void* ptr = &store;
    // The negative inflow comes off the level first, so the one-month half-life drains 100 - 20 =
    // 80.
    const float inflow = -20.0f;
    const std::int32_t dt = 86400;
    float baseflow = 0, drainage = -1, overflow = -1, exchanges = 0, unmet = -1;
    groundwater_reservoir_transfer(&ptr, &inflow, &dt, &baseflow, &drainage, &overflow, &exchanges, &unmet);
    // One day's outflow from 80 with a divisor of about 44.4, about 1.8.
    const float outflow = 80.0f / daily_divisor(1.0f);
    EXPECT_FLOAT_EQ(baseflow, outflow);
    EXPECT_EQ(drainage, 0.0f);
    EXPECT_EQ(overflow, 0.0f);
    EXPECT_EQ(unmet, 0.0f);
    // An exchange parameter of -10 gives -0.1 times the outflow, and it is not taken from the
    // level, which loses the outflow only.
    EXPECT_FLOAT_EQ(exchanges, -0.1f * outflow);
    EXPECT_FLOAT_EQ(store.level, 80.0f - outflow);
}

// At -3 the 5 of rain goes into the pack and 2 of PET is taken from it, leaving 3; nothing melts
// or runs off.
TEST(wrapper_steps, a_freezing_day_without_snow_series_puts_the_rain_into_the_pack) {
    Snow_reservoir store;
    void* ptr = &store;
    const float rain = 5.0f, pet = 2.0f, snow = 1e20f, temperature = -3.0f;
    const std::int32_t dt = 86400;
    float out[5] = {-1, -1, -1, -1, -1};
    snow_reservoir_production(&ptr, &rain, &pet, &snow, &temperature, &dt, &out[0], &out[1], &out[2], &out[3],
                              &out[4]);
    EXPECT_EQ(out[0], 0.0f);  // melt to the soil
    EXPECT_EQ(out[1], 0.0f);  // melt
    EXPECT_EQ(out[2], 0.0f);  // runoff
    EXPECT_EQ(out[3], 2.0f);  // evaporated from the pack
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(store.stock, 3.0f);
}

// A record whose divisors were never computed passes the whole inflow on, as divisors of 1 would.
TEST(wrapper_steps, a_pumping_budget_before_any_divisor_uses_one) {
    Pumping_reservoir store;  // divisors 0: never computed
    void* ptr = &store;
    const float inflow = 10.0f;
    float out = -1;
    pumping_reservoir_budget(&ptr, &inflow, &out);
    EXPECT_EQ(out, 10.0f);
    EXPECT_EQ(store.level_rise, 0.0f);
    EXPECT_EQ(store.level_fall, 0.0f);
    EXPECT_EQ(store.halflife_rise.coef, 0.0f);  // the record keeps its own divisors
    store.halflife_rise.coef = 2.0f;
    store.halflife_fall.coef = 4.0f;
    // Each divisor keeps 1 - 1/coef of what reaches it: 10 - 10/2 = 5 stays as level_rise, 5 - 5/4
    // = 3.75 as level_fall, and 1.25 passes on. With divisors of 1 both shares are 0, as in the
    // first call.
    pumping_reservoir_budget(&ptr, &inflow, &out);
    EXPECT_EQ(out, 1.25f);  // 10 / 2 / 4
    EXPECT_EQ(store.level_rise, 5.0f);
    EXPECT_EQ(store.level_fall, 3.75f);
}

// Watersheds 1 -> 2 -> 0 and 3 -> 2.
Tree three_watersheds() {
    // Ids 1 to 3 at indices 0 to 2; a downstream id of 0 marks the outlet. set_strahler_order
    // derives windices and the other fields that the tests compare.
    Tree tree;
    tree.nwatershed = 3;
    tree.watersheds.emplace(3);
    const int downstream[] = {2, 0, 2};
    for (int k = 0; k < 3; ++k) {
        Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(k)];
        w.id = k + 1;
        w.index = k;
        w.downstream_id = downstream[k];
    }
    tree.set_strahler_order();
    return tree;
}

std::vector<std::int32_t> connection(Tree& tree) {
    void* ptr = &tree;
    const std::int32_t shape[2] = {3, tree.nwatershed};
    // Filled with -9 so that any entry the call leaves unwritten shows.
    std::vector<std::int32_t> out(static_cast<std::size_t>(3 * tree.nwatershed), -9);
    tree_get_connection(&ptr, shape, out.data());
    return out;
}

TEST(wrapper_steps, the_connection_table_is_read_and_written_column_by_column) {
    Tree tree = three_watersheds();
    // One column per watershed: its id, its position counting from 1, and its downstream id.
    EXPECT_EQ(connection(tree), (std::vector<std::int32_t>{1, 1, 2, 2, 2, 0, 3, 3, 2}));
    // Rewired over the first two columns: 1 -> 0, 2 -> 1; watershed 3 keeps its link.
    void* ptr = &tree;
    const std::int32_t shape[2] = {3, 2};
    // Two columns: watershed 1 at position 1 now drains to 0, and watershed 2 at position 2 drains
    // to 1.
    const std::int32_t table[] = {1, 1, 0, 2, 2, 1};
    std::int32_t status = -1;
    tree_set_connection(&ptr, shape, table, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(connection(tree), (std::vector<std::int32_t>{1, 1, 0, 2, 2, 1, 3, 3, 2}));
    // The order is derived again, upstream first: index 2, then 1, then the new outlet 0.
    EXPECT_EQ(*tree.windices, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ((*tree.watersheds)[0].strahler_order, 1);
    EXPECT_EQ(*(*tree.watersheds)[0].upstream_indices, (std::vector<int>{1}));
    EXPECT_EQ(*(*tree.watersheds)[2].meteo.columns, (std::vector<int>{2}));
}

TEST(wrapper_steps, a_faulty_connection_table_is_refused_and_changes_nothing) {
    // Tables that both the C++ function and the entry point must refuse, leaving the tree as it
    // was built.
    const struct {
        const char* what;
        std::int32_t rows, columns;
        std::vector<std::int32_t> table;
    } cases[] = {
        {"two rows", 2, 3, {1, 1, 2, 2, 3, 3}},
        {"four rows", 4, 1, {1, 1, 0, 0}},
        {"more columns than watersheds", 3, 4, {1, 1, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0}},
        {"a position not its column's", 3, 2, {2, 1, 0, 1, 2, 0}},
        {"an unknown downstream id", 3, 1, {1, 1, 9}},
        {"a repeated id", 3, 1, {1, 3, 0}},
        {"a cycle", 3, 2, {1, 1, 2, 2, 2, 1}},
        {"a watershed flowing into itself", 3, 1, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree = three_watersheds();
        const std::vector<int> order = *tree.windices;
        Error error;
        // The C++ form reports through Error; the entry point reports the same refusal as status
        // 1, where success gave 0.
        wrapper_steps::set_connection(tree, c.rows, c.columns, c.table, error);
        EXPECT_TRUE(error);
        EXPECT_EQ(connection(tree), (std::vector<std::int32_t>{1, 1, 2, 2, 2, 0, 3, 3, 2}));
        EXPECT_EQ(*tree.windices, order);
        void* ptr = &tree;
        const std::int32_t shape[2] = {c.rows, c.columns};
        std::int32_t status = -1;
        tree_set_connection(&ptr, shape, c.table.data(), &status);
        EXPECT_EQ(status, 1);
    }
}

// 1 -> 2: watershed 2 has a concentration lag of 1.25 and a propagation lag of 0.75 steps,
// watershed 1 a concentration lag of 2.
TEST(wrapper_steps, steps_to_update_of_two_watersheds_with_fractional_lags) {
    Tree tree;
    tree.nwatershed = 2;
    tree.watersheds.emplace(2);
    Watershed& w1 = (*tree.watersheds)[0];
    Watershed& w2 = (*tree.watersheds)[1];
    w1.id = 1;
    w1.downstream_id = 2;
    w2.id = 2;
    w2.index = 1;
    // Lags in steps: 1.25 lies between 1 and 2 and 0.75 between 0 and 1, so each one splits into a
    // floor share and a ceiling share.
    w1.river.concentration_time.param.value = 2.0f;
    w2.river.concentration_time.param.value = 1.25f;
    w2.river.propagation_time.param.value = 0.75f;
    tree.set_strahler_order();
    // The lags were never split: the entry point derives them, as a run does.
    void* ptr = &tree;
    const std::int32_t id = 2;
    std::int32_t shape[2] = {-1, -1};
    // Four rows: watershed 2's own lag split in two, and watershed 1's lag of 2 shifted by the two
    // shares of the propagation lag, giving 2 + 0 at 0.25 and 2 + 1 at 0.75.
    tree_get_steps_to_update_size(&ptr, &id, shape);
    ASSERT_EQ(shape[0], 4);
    ASSERT_EQ(shape[1], 5);
    EXPECT_EQ(tree.max_step_multiplier, 2);
    // Filled with -7 so that unwritten entries show; stored column by column, so entry (r, c) is
    // at c·4 + r.
    std::vector<float> out(20, -7.0f);
    tree_get_steps_to_update(&ptr, &id, shape, out.data());
    // Row by row: (id, local lag, local weight, outlet lag, outlet weight).
    const float rows[4][5] = {
        {2, 2, 0.25f, 0, 1},         // ceiling of 1.25, weight 0.25
        {2, 1, 0.75f, -1, -1},       // floor of 1.25, weight 0.75
        {1, 2, 0.25f, 0, 0.25f},     // outlet of 1 reaches 2 at the floor of 0.75: weight 0.25
        {1, 3, 0.75f, 1, 0.75f},     // and at its ceiling: weight 0.75
    };
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(out[c * 4 + r], rows[r][c]) << r << " " << c;
    // The tree's own delays are left as they were: they may be a simulation's, which its
    // runs go on with until they derive their parameters again.
    EXPECT_EQ(w2.river.concentration_time.lag_ceiling, 0);
    EXPECT_EQ(w2.river.propagation_time.lag_fraction, 0.0f);
    // The size call neither clamps nor rewrites a negative lag given to the tree.
    w1.river.propagation_time.param.value = -3.0f;
    tree_get_steps_to_update_size(&ptr, &id, shape);
    EXPECT_EQ(w1.river.propagation_time.param.value, -3.0f);

    const std::int32_t leaf = 1;
    // A whole lag of 2 with nothing upstream gives one row; an unknown id gives none but still 5
    // columns.
    tree_get_steps_to_update_size(&ptr, &leaf, shape);
    EXPECT_EQ(shape[0], 1);
    const std::int32_t unknown = 5;
    tree_get_steps_to_update_size(&ptr, &unknown, shape);
    EXPECT_EQ(shape[0], 0);
    EXPECT_EQ(shape[1], 5);
}

TEST(wrapper_steps, steps_to_update_of_a_cyclic_tree_are_none) {
    Tree tree = three_watersheds();
    (*tree.watersheds)[1].downstream_id = 1;  // 1 -> 2 -> 1
    tree.set_strahler_order();
    void* ptr = &tree;
    std::int32_t shape[2] = {-1, -1};
    // In the cycle 1 -> 2 -> 1 no id gets any row, not even 3, which lies outside the cycle.
    for (std::int32_t id : {1, 2, 3}) {
        tree_get_steps_to_update_size(&ptr, &id, shape);
        EXPECT_EQ(shape[0], 0) << id;
    }
}

// A fresh date reads 1-1-1 at midnight. A null pointer then takes the value last given through
// this entry point, not the date's own: other was fresh, yet it gets month 6 and the rest from the
// first call.
TEST(wrapper_steps, dates_keep_the_fields_last_given) {
    Datetime date;
    void* ptr = &date;
    std::int32_t f[7] = {};
    datetime_get_datetime(&ptr, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    EXPECT_EQ((std::vector<std::int32_t>(f, f + 7)), (std::vector<std::int32_t>{1, 1, 1, 0, 0, 0, 0}));
    const std::int32_t y = 2021, mo = 6, d = 15, h = 12, mi = 30, s = 5, ms = 0;
    datetime_set_datetime(&ptr, &y, &mo, &d, &h, &mi, &s, &ms);
    EXPECT_EQ(date, (Datetime{2021, 6, 15, 12, 30, 5, 0}));
    Datetime other;
    void* other_ptr = &other;
    const std::int32_t y2 = 1999;
    datetime_set_datetime(&other_ptr, &y2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(other, (Datetime{1999, 6, 15, 12, 30, 5, 0}));
}

}  // namespace
