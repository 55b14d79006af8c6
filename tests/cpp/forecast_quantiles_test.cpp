/*
 * Checks how init_forecast_quantiles turns percentages and a member count into a pair of 1-based
 * ranks and a weight, computed in float. Ranks are stored as all lower ranks followed by all upper
 * ranks. An empty list gives empty arrays, no list gives no arrays, and a rejected request keeps
 * the previous table and reports why.
 */
#include "parameters/forecast_quantiles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(forecast_quantiles, ranks_and_weights_in_single_precision) {
    // The cases fit a position of q/100 × (n − 1) + 1, split into a lower rank and its fraction.
    // For example, 90 % of ten gives 9.1, so ranks 9 and 10 and a weight near 0.1, which is
    // 0.09999943 in float. The upper rank is one above the lower one except at n, as 100 % of ten
    // and the median of one show.
    struct Case {
        const char* name;
        int n;
        int q;
        int lower;
        int upper;
        float weight;
    } const cases[] = {
        {"median of ten", 10, 50, 5, 6, 0.5f},
        {"10 % of ten", 10, 10, 1, 2, 0.9f},
        {"90 % of ten", 10, 90, 9, 10, 0.09999943f},
        {"100 % of ten", 10, 100, 10, 10, 0.0f},
        {"0 % of ten", 10, 0, 1, 2, 0.0f},
        {"median of one", 1, 50, 1, 1, 0.0f},
        {"100 % of one", 1, 100, 1, 1, 0.0f},
        {"20 % of eleven", 11, 20, 3, 4, 0.0f},
        {"80 % of eleven", 11, 80, 9, 10, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_quantiles fq;
        Error error;
        fq.init_forecast_quantiles(std::vector<int>{c.q}, c.n, error);
        ASSERT_FALSE(error);
        ASSERT_EQ(fq.size(), 1);
        EXPECT_EQ(fq.lower(0), c.lower);
        EXPECT_EQ(fq.upper(0), c.upper);
        EXPECT_EQ((*fq.weights)[0], c.weight);
    }
}

TEST(forecast_quantiles, table_is_column_major_and_rebuilt) {
    Forecast_quantiles fq;
    Error error;
    fq.init_forecast_quantiles(std::vector<int>{10, 50, 90}, 10, error);
    ASSERT_FALSE(error);
    // 10, 50 and 90 % of ten give lower ranks 1, 5 and 9, followed by upper ranks 2, 6 and 10.
    EXPECT_EQ(*fq.ranks, (std::vector<int>{1, 5, 9, 2, 6, 10}));
    fq.init_forecast_quantiles(std::vector<int>{}, 10, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(fq.ranks && fq.weights);
    EXPECT_TRUE(fq.ranks->empty());
    EXPECT_TRUE(fq.weights->empty());
    fq.init_forecast_quantiles(std::nullopt, 10, error);
    ASSERT_FALSE(error);
    EXPECT_FALSE(fq.ranks);
    EXPECT_FALSE(fq.weights);
}

TEST(forecast_quantiles, invalid_requests_change_nothing) {
    struct Case {
        const char* name;
        std::vector<int> quantiles;
        int n;
        const char* message;
    } const cases[] = {
        {"above 100", {50, 101}, 10, "Forecast quantile 101 outside of 0 to 100."},
        {"below 0", {-1}, 10, "Forecast quantile -1 outside of 0 to 100."},
        {"no member", {50}, 0, "Forecast quantiles need at least one member."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_quantiles fq;
        Error error;
        fq.init_forecast_quantiles(std::vector<int>{50}, 3, error);
        ASSERT_FALSE(error);
        // The copy is compared after the failed call to show that ranks and weights did not
        // change.
        const Forecast_quantiles before = fq;
        fq.init_forecast_quantiles(c.quantiles, c.n, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(fq.ranks, before.ranks);
        EXPECT_EQ(fq.weights, before.weights);
    }
}

}  // namespace
