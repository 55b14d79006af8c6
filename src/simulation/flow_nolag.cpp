/*
 * Sizes the two column-major flow histories of a Flow_nolag and resizes them, keeping any values
 * the old and new bounds share. resized builds a new history or record aside and copies the
 * overlap, so the original is replaced only once every allocation has succeeded. sized_for lets
 * init_flow_nolag skip the rebuild when the bounds already match.
 */
#include "flow_nolag.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

std::span<float> Flow_history::column(int w) {
    // Empty when nothing is allocated, the watershed is out of range or there are no rows.
    if (!values || w < 0 || w >= n_columns || n_rows <= 0) return {};
    // index(first, w) is w * n_rows, the start of column w.
    return {values->data() + index(first, w), static_cast<std::size_t>(n_rows)};
}

std::span<const float> Flow_history::column(int w) const {
    if (!values || w < 0 || w >= n_columns || n_rows <= 0) return {};
    return {values->data() + index(first, w), static_cast<std::size_t>(n_rows)};
}

Flow_history Flow_nolag::resized(const Flow_history& history, int lag) const {
    Flow_history fresh;
    fresh.first = -lag;
    // Steps -lag to n_steps give n_steps + lag + 1 rows, counted in 64 bits; e.g. 100 steps with
    // lag 3 give 104 rows, the first at step -3.
    const std::int64_t rows = std::max<std::int64_t>(std::int64_t{n_steps} + std::int64_t{lag} + 1, 0);
    // Rows are counted in int: more is more than any run can hold.
    if (rows > std::numeric_limits<int>::max()) throw std::length_error("flow history beyond int rows");
    fresh.n_rows = static_cast<int>(rows);
    fresh.n_columns = std::max(n_watersheds, 0);
    fresh.values.emplace(
        static_cast<std::size_t>(fresh.n_rows) * static_cast<std::size_t>(fresh.n_columns), 0.0f);

    const auto held = static_cast<std::size_t>(std::max(history.n_rows, 0)) *
                      static_cast<std::size_t>(std::max(history.n_columns, 0));
    // Old values are copied only when the storage covers the extent the history claims, so at()
    // never reads past it.
    if (history.values && history.values->size() >= held) {
        // Only the steps and watersheds held by both the old and the new bounds.
        const int from = std::max(history.first, fresh.first);
        // e.g. an old history from -2 to 50 and a new one from -3 to 100 share steps -2 to 50.
        const int to = std::min(history.last(), fresh.last());
        const int columns = std::min(history.n_columns, fresh.n_columns);
        for (int w = 0; w < columns; ++w)
            for (int t = from; t <= to; ++t) fresh.at(t, w) = history.at(t, w);
    }
    return fresh;
}

void Flow_nolag::allocate_flows(Flow_history& history, int lag) { history = resized(history, lag); }

Flow_nolag Flow_nolag::resized(int local_lag, int outlet_lag, int steps, int watersheds) const {
    Flow_nolag sized;
    sized.n_steps = steps;
    sized.n_watersheds = watersheds;
    // Called on the new record, so the histories take the new step and watershed counts.
    sized.q_local = sized.resized(q_local, local_lag);
    sized.q_outlet = sized.resized(q_outlet, outlet_lag);
    return sized;
}

bool Flow_nolag::sized_for(int local_lag, int outlet_lag, int steps, int watersheds) const {
    const auto bounded = [&](const Flow_history& h, int lag) {
        // 64-bit so that steps plus lag cannot overflow before the comparison.
        const std::int64_t rows = std::int64_t{steps} + std::int64_t{lag} + 1;
        return h.values && h.first == -lag && h.n_rows == rows && h.n_columns == watersheds &&
               h.values->size() == static_cast<std::size_t>(rows) * static_cast<std::size_t>(watersheds);
    };
    return n_steps == steps && n_watersheds == watersheds && bounded(q_local, local_lag) &&
           bounded(q_outlet, outlet_lag);
}

void Flow_nolag::init_flow_nolag(int local_lag, int outlet_lag, int steps, int watersheds) {
    // Made anew, they would hold the same values.
    if (sized_for(local_lag, outlet_lag, steps, watersheds)) return;
    *this = resized(local_lag, outlet_lag, steps, watersheds);
}
