/*
 * Turns percentages into 1-based lower and upper member ranks and upper-member weights over n
 * sorted members. New tables are built in local vectors and moved in only after every percentage
 * has passed the checks.
 */
#include "forecast_quantiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

void Forecast_quantiles::init_forecast_quantiles(const std::optional<std::vector<int>>& quantiles,
                                                 int n, Error& error) {
    if (!quantiles) {
        ranks.reset();
        weights.reset();
        return;
    }
    for (const int q : *quantiles) {
        if (q < 0 || q > 100) {
            set_error(error, "Forecast quantile " + std::to_string(q) + " outside of 0 to 100.");
            return;
        }
    }
    // An empty list passes even with no members, and it yields empty tables, so size() is 0.
    if (n < 1 && !quantiles->empty()) {
        set_error(error, "Forecast quantiles need at least one member.");
        return;
    }

    const std::size_t nq = quantiles->size();
    std::vector<int> new_ranks(2 * nq);
    std::vector<float> new_weights(nq);
    for (std::size_t k = 0; k < nq; ++k) {
        // The product is taken in integers, then scaled in single precision.
        const std::int64_t product = std::int64_t{n - 1} * (*quantiles)[k];
        // Example: n = 5, q = 50 gives product 200 and v = 3.0, so ranks 3 and 4 with weight 0; q
        // = 25 gives v = 2.0, so ranks 2 and 3.
        const float v = static_cast<float>(product) * 0.01f + 1.0f;
        const int f = static_cast<int>(std::floor(v));
        const int lower_rank = std::max(f, 1);
        new_ranks[k] = lower_rank;
        // At q = 100 the upper rank would be n + 1; it is clamped to n, and the weight is 0 there
        // anyway.
        new_ranks[nq + k] = std::min(f + 1, n);
        new_weights[k] = v - static_cast<float>(lower_rank);
    }
    ranks = std::move(new_ranks);
    weights = std::move(new_weights);
}
