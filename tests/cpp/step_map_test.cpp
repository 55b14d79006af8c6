/*
 * Checks the step map a Tree builds for a watershed: get_step_to_update_size reports the row count
 * and sets max_step_multiplier, and get_step_to_update fills a flat table of five float columns
 * stored column by column. Each test sets river concentration and propagation times, then calls
 * init_river_delay_time before either query, since the expected rows depend on the lag fractions
 * it derives. The cases cover exact tables on a three-watershed confluence, weight sums and row
 * doubling on a deeper tree, and the row bound on long chains.
 */
#include "parameters/tree.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

using Row = std::array<float, 5>;

// A load error fails the test through EXPECT, but the tree is still returned; the Strahler order
// is set before any delay initialisation, in the same order chain uses.
Tree load(const char* file) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path(file), error);
    EXPECT_FALSE(error) << error->message;
    tree.set_strahler_order();
    return tree;
}

// A chain of n watersheds with ids 1..n, each flowing into the next.
Tree chain(int n, float propagation) {
    Tree tree;
    tree.nwatershed = n;
    // The watershed list is created with n default entries, and each entry is then filled in by
    // index.
    tree.watersheds.emplace(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        w.id = i + 1;
        w.index = i;
        // Index i gets id i + 1 and flows into id i + 2, and the last one gets downstream id 0, so
        // with n = 3 the links are 1 into 2, 2 into 3 and 3 into 0.
        w.downstream_id = i + 1 < n ? i + 2 : 0;
        w.river.propagation_time.param.value = propagation;
    }
    tree.set_strahler_order();
    // Runs after the propagation times and the order are set, so the derived delays see the final
    // values.
    tree.init_river_delay_time();
    return tree;
}

// The table holds column c of row r at c * n + r, so with n = 2 the entries {a0, a1, b0, b1, ...}
// become rows {a0, b0, ...} and {a1, b1, ...}; the table must hold at least 5 * n values.
std::vector<Row> rows_of(const std::vector<float>& table, int n) {
    std::vector<Row> rows(static_cast<std::size_t>(n));
    const auto nr = static_cast<std::size_t>(n);
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c < 5; ++c) rows[r][c] = table[c * nr + r];
    return rows;
}

TEST(step_map, tables) {
    struct Case {
        const char* name;
        std::vector<float> concentration, propagation;  // of ids 1, 2, 3 (1 and 2 flow into 3)
        int id;
        int multiplier;
        std::vector<Row> rows;
    };
    // In each row the first column is the watershed id, the third is a weight, and the fifth is a
    // second weight or -1; the unknown id 99 expects no rows and a multiplier of 0.
    const Case cases[] = {
        {"confluence with a whole propagation time", {1, 0, 0.5f}, {0, 0, 2}, 3, 1,
         {{3, 1, 0.5f, 0, 1}, {3, 0, 0.5f, -1, -1}, {1, 3, 1, 2, 1}, {2, 2, 1, 2, 1}}},
        {"fractional propagation time doubles the upstream rows", {1, 0, 0.5f}, {0, 0, 1.5f}, 3,
         2,
         {{3, 1, 0.5f, 0, 1},
          {3, 0, 0.5f, -1, -1},
          {1, 2, 0.5f, 1, 0.5f},
          {1, 3, 0.5f, 2, 0.5f},
          {2, 1, 0.5f, 1, 0.5f},
          {2, 2, 0.5f, 2, 0.5f}}},
        {"leaf with a whole concentration time", {1, 0, 0.5f}, {0, 0, 2}, 1, 1,
         {{1, 1, 1, 0, 1}}},
        {"no lag and no upstream watershed", {1, 0, 0.5f}, {0, 0, 2}, 2, 1, {{2, 0, 1, 0, 1}}},
        {"leaf with a fractional propagation time", {0, 0, 0}, {3.25f, 0, 0}, 1, 2,
         {{1, 0, 1, 0, 1}}},
        {"fractional times on both", {0.25f, 0, 0}, {0, 0, 0.5f}, 3, 2,
         {{3, 0, 1, 0, 1},
          {1, 1, 0.125f, 0, 0.5f},
          {1, 0, 0.375f, -1, -1},
          {1, 2, 0.125f, 1, 0.5f},
          {1, 1, 0.375f, -1, -1},
          {2, 0, 0.5f, 0, 0.5f},
          {2, 1, 0.5f, 1, 0.5f}}},
        {"unknown id", {0, 0, 0}, {0, 0, 0}, 99, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is reloaded for each case because the loop below overwrites the times of ids 1
        // to 3 in watershed order.
        Tree tree = load("tree_confluence.txt");
        auto& ws = *tree.watersheds;
        for (std::size_t i = 0; i < 3; ++i) {
            ws[i].river.concentration_time.param.value = c.concentration[i];
            ws[i].river.propagation_time.param.value = c.propagation[i];
        }
        tree.init_river_delay_time();
        Error error;
        int n = -1;
        // The multiplier is preset so the check below shows that the size query overwrites it,
        // even to 0 for the unknown id.
        tree.max_step_multiplier = 77;
        tree.get_step_to_update_size(c.id, n, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(n, static_cast<int>(c.rows.size()));
        EXPECT_EQ(tree.max_step_multiplier, c.multiplier);

        // The table starts with stale values, so the size check shows that the call resizes it to
        // exactly five values per row.
        std::vector<float> table{1, 2, 3};  // replaced
        int filled = -1;
        tree.get_step_to_update(c.id, filled, table, error);
        ASSERT_FALSE(error);
        ASSERT_EQ(filled, n);
        ASSERT_EQ(table.size(), 5 * c.rows.size());
        EXPECT_EQ(rows_of(table, filled), c.rows);
    }
}

// Over a deeper tree with fractional times everywhere: every watershed upstream of the
// target contributes rows whose weights sum to 1, and each fractional propagation time on
// its path doubles its rows.
TEST(step_map, weights_sum_to_one_and_rows_double) {
    Tree tree = load("tree_orders.txt");
    auto& ws = *tree.watersheds;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        // Even indices get 1.5 and odd ones 2.0, while every third index gets a propagation time
        // of 0.75 and the rest get 3.0, so watersheds along one path differ in both times.
        ws[i].river.concentration_time.param.value = i % 2 == 0 ? 1.5f : 2.0f;
        ws[i].river.propagation_time.param.value = i % 3 == 0 ? 0.75f : 3.0f;
    }
    tree.init_river_delay_time();
    Error error;
    int n = 0;
    tree.get_step_to_update_size(1, n, error);
    ASSERT_FALSE(error);
    std::vector<float> table;
    int filled = 0;
    tree.get_step_to_update(1, filled, table, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(filled, n);

    std::map<int, float> runoff_weight, outlet_weight;
    std::map<int, int> rows;
    for (const Row& r : rows_of(table, n)) {
        const int id = static_cast<int>(r[0]);
        runoff_weight[id] += r[2];
        // A fifth column of -1 marks a row with no outlet weight, so that row is left out of this
        // sum.
        if (r[4] != -1) outlet_weight[id] += r[4];
        ++rows[id];
    }
    ASSERT_EQ(rows.size(), ws.size());  // every watershed lies upstream of the outlet
    int largest = 0;
    for (const Watershed& w : ws) {
        SCOPED_TRACE(w.id);
        EXPECT_FLOAT_EQ(runoff_weight[w.id], 1.0f);
        EXPECT_FLOAT_EQ(outlet_weight[w.id], 1.0f);
        // The count starts at one row and doubles for each downstream watershed with a nonzero
        // propagation lag fraction, then doubles once more for a nonzero own concentration
        // fraction; two such downstream watersheds and a fractional concentration time give 2 * 2
        // * 2 = 8 rows.
        int entries = 1;
        for (int d = w.downstream_index; d >= 0; d = ws[static_cast<std::size_t>(d)].downstream_index)
            if (ws[static_cast<std::size_t>(d)].river.propagation_time.lag_fraction != 0) entries *= 2;
        EXPECT_EQ(rows[w.id], w.river.concentration_time.lag_fraction != 0 ? 2 * entries : entries);
        // The expected multiplier uses the watershed's own propagation fraction in place of its
        // concentration fraction and keeps the largest result over all watersheds.
        largest = std::max(largest,
                           w.river.propagation_time.lag_fraction != 0 ? 2 * entries : entries);
    }
    EXPECT_EQ(tree.max_step_multiplier, largest);
}

TEST(step_map, row_count_is_bounded) {
    // 20 halved propagation times: 2^20 - 1 rows in all, just within the bound.
    Tree fits = chain(20, 0.5f);
    Error error;
    int n = 0;
    fits.get_step_to_update_size(20, n, error);
    ASSERT_FALSE(error);
    // The count sits one below max_step_map_rows while the multiplier equals it, so both must be
    // accepted at the bound.
    EXPECT_EQ(n, Tree::max_step_map_rows - 1);
    EXPECT_EQ(fits.max_step_multiplier, Tree::max_step_map_rows);

    const std::string message = "Steps to update of watershed 30 need more than 1048576 rows";
    Tree deep = chain(30, 0.5f);
    // The multiplier is preset so the failing call can be seen to leave it unchanged while n is
    // reset to 0.
    deep.max_step_multiplier = 5;
    n = -1;
    deep.get_step_to_update_size(30, n, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(deep.max_step_multiplier, 5);

    error.reset();
    // The table starts non-empty to show that a failing fill empties it and sets the count to 0.
    std::vector<float> table{1};
    deep.get_step_to_update(30, n, table, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(table.empty());

    // whole propagation times never double
    Tree whole = chain(30, 2.0f);
    error.reset();
    whole.get_step_to_update_size(30, n, error);
    ASSERT_FALSE(error);
    // With no doubling, each of the 30 watersheds on the chain gives one row.
    EXPECT_EQ(n, 30);
}

}  // namespace
