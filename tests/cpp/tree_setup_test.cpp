/*
 * Checks the setup steps a Tree goes through after its structure is loaded from a test data file.
 * These steps fill default meteo columns and observation limits, compute corrected and total
 * areas, size lag and reservoir arrays, refuse over-long river lags and derive recession divisors.
 * The load helper reads the file and sets Strahler orders before each test changes watershed
 * fields. The tests call init_river_delay_time before set_max_array_sizes or check_lags, so sizes
 * and checks see the lags derived from the times just set.
 */
#include "parameters/tree.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// A read error is recorded as a test failure, but the tree is still returned, so the caller goes
// on with whatever was loaded.
Tree load(const char* file) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path(file), error);
    EXPECT_FALSE(error) << error->message;
    tree.set_strahler_order();
    return tree;
}

// Only arrays that are absent get defaults, and an empty array counts as present. Absent weights
// become {1.0} even when the columns already hold two entries, as at position 1.
TEST(tree_setup, default_meteo_fills_only_absent_arrays) {
    Tree tree = load("tree_confluence.txt");
    auto& ws = *tree.watersheds;
    ws[1].meteo.columns = std::vector<int>{0, 1};        // weights absent
    ws[2].meteo.columns = std::vector<int>{};            // present but empty
    ws[2].meteo.weights = std::vector<float>{};
    // The second call must change nothing, so applying the defaults twice is harmless.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        tree.set_default_meteo();
        EXPECT_EQ(*ws[0].meteo.columns, (std::vector<int>{0}));
        EXPECT_EQ(*ws[0].meteo.weights, (std::vector<float>{1.0f}));
        EXPECT_EQ(*ws[1].meteo.columns, (std::vector<int>{0, 1}));
        EXPECT_EQ(*ws[1].meteo.weights, (std::vector<float>{1.0f}));
        EXPECT_TRUE(ws[2].meteo.columns->empty());
        EXPECT_TRUE(ws[2].meteo.weights->empty());
    }
    // the default column is the watershed's own position
    Tree four = load("tree_four.txt");
    four.set_default_meteo();
    EXPECT_EQ(*(*four.watersheds)[3].meteo.columns, (std::vector<int>{3}));
}

// An absent limit pair becomes {0, 0}, while a set pair and an empty one are left as they are.
TEST(tree_setup, default_obslim_fills_only_absent_pairs) {
    Tree tree = load("tree_confluence.txt");
    auto& ws = *tree.watersheds;
    ws[1].river.obslim = std::vector<float>{1, 5};
    ws[1].groundwater.obslim = std::vector<float>{};
    tree.set_default_obslim();
    EXPECT_EQ(*ws[0].river.obslim, (std::vector<float>{0, 0}));
    EXPECT_EQ(*ws[0].groundwater.obslim, (std::vector<float>{0, 0}));
    EXPECT_EQ(*ws[1].river.obslim, (std::vector<float>{1, 5}));
    EXPECT_TRUE(ws[1].groundwater.obslim->empty());
}

// Corrected area is area times correction, and total area is the corrected area plus the totals
// upstream. In the confluence file the third watershed gets 10 + 150 + 50 = 210. In tree_four.txt,
// 15 = 1 + 2 + 4 + 8 and 10 = 2 + 8. In the reversed chain, 4 * 0.5 = 2, then 2 + 2 = 4 and 1 + 4
// = 5.
TEST(tree_setup, areas) {
    struct Case {
        const char* file;
        std::vector<float> area, correction, corrected, total;
    };
    const Case cases[] = {
        // a confluence of two leaves with an area of its own
        {"tree_confluence.txt", {100, 50, 10}, {1.5f, 1, 1}, {150, 50, 10}, {150, 50, 210}},
        {"tree_four.txt", {1, 2, 4, 8}, {1, 1, 1, 1}, {1, 2, 4, 8}, {15, 10, 4, 8}},
        {"tree_chain_reversed.txt", {1, 2, 4}, {1, 1, 0.5f}, {1, 2, 2}, {5, 4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Tree tree = load(c.file);
        auto& ws = *tree.watersheds;
        for (std::size_t i = 0; i < ws.size(); ++i) {
            ws[i].river.area.value = c.area[i];
            ws[i].correction.area.value = c.correction[i];
        }
        tree.init_tree_parameters(86400, true);
        for (std::size_t i = 0; i < ws.size(); ++i) {
            EXPECT_EQ(ws[i].river.corrected_area, c.corrected[i]) << "position " << i;
            EXPECT_EQ(ws[i].river.total_area, c.total[i]) << "position " << i;
        }
        // without areas they keep their values
        for (auto& w : ws) w.river.area.value = 1000;
        // With false as the second argument, the areas are not recomputed, so setting every area
        // to 1000 leaves both results unchanged.
        tree.init_tree_parameters(86400, false);
        for (std::size_t i = 0; i < ws.size(); ++i) {
            EXPECT_EQ(ws[i].river.corrected_area, c.corrected[i]);
            EXPECT_EQ(ws[i].river.total_area, c.total[i]);
        }
    }
}

// The expected sizes read as reservoirs, concentration lag, propagation lag and influences. A lag
// size is the largest lag rounded up, but never below 2, so 0.9 steps gives 2, 3.5 gives 4 and
// 44.5 gives 45.
TEST(tree_setup, max_array_sizes) {
    struct Case {
        const char* name;
        std::vector<float> concentration, propagation;
        std::vector<int> reservoirs;  // -1: absent
        int influences_of_first;      // -1: absent
        Tree_sizes expected;
    };
    const Case cases[] = {
        {"lags below one step", {0.5f, 0, 0.9f}, {0, 0.2f, 0}, {-1, -1, -1}, -1, {0, 2, 2, 0}},
        {"propagation of 3.5 steps", {0, 0, 0}, {0, 3.5f, 0}, {1, -1, 0}, 0, {1, 2, 4, 0}},
        {"longest lags and most stores", {7, 2.2f, 0}, {1, 12, 44.5f}, {2, -1, 3}, 2,
         {3, 7, 45, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree = load("tree_confluence.txt");
        auto& ws = *tree.watersheds;
        for (std::size_t i = 0; i < ws.size(); ++i) {
            ws[i].river.concentration_time.param.value = c.concentration[i];
            ws[i].river.propagation_time.param.value = c.propagation[i];
            // A count of -1 leaves the reservoirs unset, while 0 sets an empty list.
            if (c.reservoirs[i] >= 0)
                ws[i].groundwater.reservoirs.emplace(static_cast<std::size_t>(c.reservoirs[i]));
        }
        // The influence count comes from the first watershed alone, so the second case gives 0 and
        // the third gives 2.
        if (c.influences_of_first >= 0) ws[0].influence.init_influences(c.influences_of_first);
        ws[1].influence.init_influences(5);  // only the first watershed counts
        tree.init_river_delay_time();
        tree.set_max_array_sizes();
        EXPECT_EQ(tree.sizes.max_reservoirs, c.expected.max_reservoirs);
        EXPECT_EQ(tree.sizes.max_concentration_lag, c.expected.max_concentration_lag);
        EXPECT_EQ(tree.sizes.max_propagation_lag, c.expected.max_propagation_lag);
        EXPECT_EQ(tree.sizes.n_influences, c.expected.n_influences);
    }
}

// Each lag may be at most 100000 steps after rounding up, so 99999.5 is still accepted and
// 100000.5 becomes 100001 and is refused. The message names the watershed by its one-based
// position, 3 for the last.
TEST(tree_setup, lags_beyond_the_limit_are_refused) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float concentration, propagation;
        std::string message;  // empty: accepted
    } cases[] = {
        {"longest accepted lags", 100000.0f, 99999.5f, ""},
        {"fraction above the limit", 100000.5f, 0.0f,
         "River lag of 100001 steps in watershed 3: at most 100000 steps."},
        {"infinite propagation", 0.0f, inf,
         "River lag of 2147483520 steps in watershed 3: at most 100000 steps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree = load("tree_confluence.txt");
        auto& last = tree.watersheds->back();
        last.river.concentration_time.param.value = c.concentration;
        last.river.propagation_time.param.value = c.propagation;
        tree.init_river_delay_time();
        Error error;
        tree.check_lags(error);
        // No error compares as an empty message, which the accepted case expects.
        EXPECT_EQ(error ? error->message : "", c.message);
    }
}

// A default tree and a header-only file both give no reservoirs or influences and lag sizes of the
// floor value 2.
TEST(tree_setup, sizes_without_watersheds) {
    for (const bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "header-only tree file" : "default tree record");
        Tree tree = from_file ? load("tree_header_only.txt") : Tree{};
        tree.set_max_array_sizes();
        EXPECT_EQ(tree.sizes.max_reservoirs, 0);
        EXPECT_EQ(tree.sizes.max_concentration_lag, 2);
        EXPECT_EQ(tree.sizes.max_propagation_lag, 2);
        EXPECT_EQ(tree.sizes.n_influences, 0);
    }
}

// With a daily step and half-lives in steps, each divisor matches 1/(1 - 2^(-1/h)). For example, h
// = 1 gives 2, h = 0.5 gives 1/(1 - 0.25) = 1.3333, and h = 5 gives 7.725. When half-lives count
// in months, the same 1 gives 44.4139, while the transfer overflow stays in steps at 2.
TEST(tree_setup, recession_divisors_by_unit) {
    struct Case {
        const char* name;
        bool unit_time_step;
        float transfer, transfer_overflow, pumping, groundwater, groundwater_overflow;
    };
    // Half-lives: transfer 0.5, its overflow 1, pumping and influence lags 1, groundwater
    // drainage and baseflow 10 (combined 5), groundwater overflow 1.
    const Case cases[] = {
        {"in time steps", true, 1.3333334f, 2.0f, 2.0f, 7.72502f, 2.0f},
        {"in months, transfer overflow in steps", false, 22.4598f, 2.0f, 44.4139f, 220.06f,
         44.4139f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // The default tree is used only through its first watershed, which the test fills by hand.
        tree.config_default_tree();
        tree.set_strahler_order();
        Watershed& w = tree.watersheds->front();
        w.unit_time_step = c.unit_time_step;
        w.transfer.overflow.halflife.param.value = 1;
        for (Pumping_reservoir* p : {&w.pumping.river, &w.pumping.groundwater}) {
            p->halflife_rise.param.value = 1;
            p->halflife_fall.param.value = 1;
        }
        // Two groundwater influences are made, and each must get the same divisors as the pumping
        // reservoirs.
        w.influence.init_influences(2);
        for (auto& p : *w.influence.groundwater) {
            p.halflife_rise.param.value = 1;
            p.halflife_fall.param.value = 1;
        }
        // Each reservoir's drainage and baseflow half-lives of 10 combine into 1/(1/10 + 1/10) =
        // 5, which is checked as the reservoir half-life.
        w.groundwater.reservoirs.emplace(2);
        for (auto& r : *w.groundwater.reservoirs) {
            r.halflife.halflife_drainage.value = 10;
            r.halflife.halflife_baseflow.value = 10;
            r.overflow.halflife.param.value = 1;
        }
        w.snow.melting.value = 10;
        w.snow.degree_day.coefficient.value = 3;
        w.river.propagation_time.param.value = 2.5f;

        tree.init_tree_parameters(86400, true);
        // divisors to about 5 significant digits
        auto near = [](float actual, float expected) {
            EXPECT_NEAR(actual, expected, 1e-4f * expected);
        };
        near(w.transfer.halflife.coef, c.transfer);
        near(w.transfer.overflow.halflife.coef, c.transfer_overflow);
        for (const Pumping_reservoir* p :
             {&w.pumping.river, &w.pumping.groundwater, &w.influence.groundwater->at(0),
              &w.influence.groundwater->at(1)}) {
            near(p->halflife_rise.coef, c.pumping);
            near(p->halflife_fall.coef, c.pumping);
        }
        for (const auto& r : *w.groundwater.reservoirs) {
            EXPECT_EQ(r.halflife.param.value, 5);
            near(r.halflife.coef, c.groundwater);
            near(r.overflow.halflife.coef, c.groundwater_overflow);
        }
        EXPECT_FLOAT_EQ(w.snow.melting_step, 1);
        EXPECT_FLOAT_EQ(w.snow.degree_day.coefficient_step, 3);
        EXPECT_EQ(w.snow.min_temperature, 1e20f);
        // A propagation time of 2.5 steps lies between the lag floor of 2 and the lag ceiling of
        // 3.
        EXPECT_EQ(w.river.propagation_time.lag_floor, 2);
        EXPECT_EQ(w.river.propagation_time.lag_ceiling, 3);
    }
}

}  // namespace
