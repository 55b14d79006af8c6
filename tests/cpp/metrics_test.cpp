/*
 * Exercises the mod_metrics criteria nse, kge, kge_2012 and ratio. Each scores every column of a
 * column-major observed and simulated series over a section of steps taken with steps_section. A
 * pair is dropped when either value equals the missing marker. A column with nothing observed
 * scores 1e20, and degenerate statistics give NaN or infinities. Also checks the order of the
 * river scores in Metrics_riverflow when written to file.
 */
#include "utils/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace mod_metrics;

// -2 is passed to every criterion as the missing marker.
constexpr float m = -2.0f;  // missing marker of river observations
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// KGE of the doubled simulation: r 1, alpha 2 and beta 2 give 1 - sqrt(0 + 1 + 1) = 1 - sqrt 2.
const float one_minus_sqrt2 = 1.0f - std::sqrt(2.0f);

struct Scores {
    float nse, kge, kge_2012, ratio;
};

// Compares exactly, NaN matching NaN.
void expect_same(float got, float expected, const char* what) {
    // NaN never equals NaN, so expected NaNs are checked with std::isnan instead of EXPECT_EQ.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
    else
        EXPECT_EQ(got, expected) << what;
}

struct Column_case {
    const char* name;
    std::vector<float> observed;
    std::vector<float> simulated;
    Scores expected;
};

TEST(metrics, criteria_of_one_column) {
    // Observations 1, 3, 1, 3: mean 2, squared deviations summing to 4, so every
    // intermediate of the formulas is exact.
    const Column_case cases[] = {
        {"perfect simulation", {1, 3, 1, 3}, {1, 3, 1, 3}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"twice the observations: r 1, alpha 2, beta 2, gamma 1", {1, 3, 1, 3}, {2, 6, 2, 6},
         {-4.0f, one_minus_sqrt2, 0.0f, 2.0f}},
        {"shifted by one: alpha 1, gamma 2/3", {1, 3, 1, 3}, {2, 4, 2, 4},
         {0.0f, 0.5f, 1.0f - std::sqrt(0.25f + (2.0f / 3.0f - 1.0f) * (2.0f / 3.0f - 1.0f)), 1.5f}},
        {"missing observation drops the pair", {1, m, 3, 1, 3}, {1, 50, 3, 1, 3}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"missing simulation drops the pair", {1, 7, 3, 1, 3}, {1, m, 3, 1, 3}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"all observations missing", {m, m, m}, {1, 2, 3}, {1e20f, 1e20f, 1e20f, 1e20f}},
        {"no rows", {}, {}, {1e20f, 1e20f, 1e20f, 1e20f}},
        {"observations but no complete pair", {1, m, 2}, {m, 5, m}, {nan, nan, nan, 1e20f}},
        {"equal observations, other simulation", {2, 2, 2}, {1, 2, 3}, {-inf, nan, nan, 1.0f}},
        {"equal observations matched exactly", {2, 2, 2}, {2, 2, 2}, {nan, nan, nan, 1.0f}},
        {"observed mean exactly 0", {-1, 1}, {1, 3}, {-3.0f, -inf, -inf, 1e20f}},
        {"nan observation is kept in the pairs", {1, nan, 3}, {1, 2, 3}, {nan, nan, nan, nan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = static_cast<int>(c.observed.size());
        const Matrix_view obs = steps_section(c.observed, rows, 1, rows);
        const Matrix_view sim = steps_section(c.simulated, rows, 1, rows);
        // A series without rows has no column to count; give it one explicitly.
        Matrix_view o = obs, s = sim;
        o.cols = s.cols = 1;
        const Criterion criteria[] = {nse, kge, kge_2012, ratio};
        const float expected[] = {c.expected.nse, c.expected.kge, c.expected.kge_2012, c.expected.ratio};
        const char* names[] = {"nse", "kge", "kge_2012", "ratio"};
        for (int k = 0; k < 4; ++k) {
            // Each criterion returns one score per column, here exactly one.
            const std::vector<float> result = criteria[k](o, s, m);
            ASSERT_EQ(result.size(), 1u);
            expect_same(result[0], expected[k], names[k]);
        }
    }
}

TEST(metrics, columns_are_scored_apart_over_the_chosen_steps) {
    // Column-major: 6 steps by 3 watersheds.
    const std::vector<float> observed = {
        9, 1, 3, 1, 3, 9,  // watershed 1: steps 2..5 match the simulation
        9, m, m, m, m, 9,  // watershed 2: nothing observed within steps 2..5
        9, 2, 2, 2, 2, 9,  // watershed 3
    };
    const std::vector<float> simulated = {
        0, 1, 3, 1, 3, 0,
        0, 1, 1, 1, 1, 0,
        0, 4, 4, 4, 4, 0,
    };
    // Steps 2 to 5, counted from 1 and inclusive, give 4 rows in each of the 3 columns.
    const Matrix_view obs = steps_section(observed, 6, 2, 5);
    const Matrix_view sim = steps_section(simulated, 6, 2, 5);
    // In the third column the observations are all 2 and the simulation 4: zero variance gives NSE
    // -inf, and 4 / 2 gives ratio 2.
    EXPECT_EQ(nse(obs, sim, m), (std::vector<float>{1.0f, 1e20f, -inf}));
    EXPECT_EQ(ratio(obs, sim, m), (std::vector<float>{1.0f, 1e20f, 2.0f}));

    // The calibration scores only listed watersheds, in list order.
    const int listed[] = {2, 0};
    // The list holds column indexes from 0, so the scores come for watershed 3, then watershed 1:
    // 2 and 1.
    const Matrix_view obs_listed = steps_section(observed, 6, 2, 5, listed);
    const Matrix_view sim_listed = steps_section(simulated, 6, 2, 5, listed);
    EXPECT_EQ(ratio(obs_listed, sim_listed, m), (std::vector<float>{2.0f, 1.0f}));

    // Over all steps watershed 1 differs and watershed 2 has observations again.
    const std::vector<float> all = nse(steps_section(observed, 6, 1, 6), steps_section(simulated, 6, 1, 6), m);
    EXPECT_LT(all[0], 1.0f);
    EXPECT_NE(all[1], 1e20f);

    // An empty step range gives 1e20 for every column.
    EXPECT_EQ(kge(steps_section(observed, 6, 4, 3), steps_section(simulated, 6, 4, 3), m),
              (std::vector<float>{1e20f, 1e20f, 1e20f}));
}

TEST(metrics, sections_stay_inside_the_series) {
    const std::vector<float> values(12, 1.0f);  // 4 steps by 3 watersheds
    // The range 0 to 9 is clipped to the 4 existing steps, and the view starts at the first value.
    const Matrix_view clipped = steps_section(values, 4, 0, 9);
    EXPECT_EQ(clipped.rows, 4);
    EXPECT_EQ(clipped.cols, 3);
    EXPECT_EQ(clipped.data, values.data());
    const int bad[] = {0, 3};
    // Index 3 lies outside the three columns, and the whole selection comes back with no columns,
    // not just one fewer.
    EXPECT_EQ(steps_section(values, 4, 1, 4, bad).cols, 0);
    // A simulation with more columns than the observations: the extra ones cannot be scored.
    const Matrix_view two = steps_section(std::span(values).first(8), 4, 1, 4);
    // The result follows the simulation's 3 columns. The first has equal observations matched
    // exactly (NaN), and the third has no observations (1e20).
    const std::vector<float> result = nse(two, clipped, m);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_TRUE(std::isnan(result[0]));  // equal observations matched exactly
    EXPECT_EQ(result[2], 1e20f);
}

TEST(metrics, file_order_of_river_scores) {
    Metrics_riverflow r;
    r.nse = 1;
    r.nse_sqrt = 2;
    r.nse_log = 3;
    r.kge = 4;
    r.kge_sqrt = 5;
    r.kge_log = 6;
    r.kge_2012 = 7;
    r.kge_2012_sqrt = 8;
    r.kge_2012_log = 9;
    r.ratio = 10;
    // in_file_order groups the scores by transform: plain, then square root, then log, each as
    // NSE, KGE and KGE 2012, with ratio last.
    EXPECT_EQ(r.in_file_order(), (std::array<float, 10>{1, 4, 7, 2, 5, 8, 3, 6, 9, 10}));
    EXPECT_EQ(riverflow_columns[1], "KGE");
    EXPECT_EQ(riverflow_columns[3], "NSE_sqrt");
    const Metrics_groundwater g;
    EXPECT_EQ(g.nse, 0.0f);
}

}  // namespace
