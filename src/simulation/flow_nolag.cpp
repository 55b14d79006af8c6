#include "flow_nolag.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

std::span<float> Flow_history::column(int w) {
    if (!values || w < 0 || w >= n_columns || n_rows <= 0) return {};
    return {values->data() + index(first, w), static_cast<std::size_t>(n_rows)};
}

std::span<const float> Flow_history::column(int w) const {
    if (!values || w < 0 || w >= n_columns || n_rows <= 0) return {};
    return {values->data() + index(first, w), static_cast<std::size_t>(n_rows)};
}

void Flow_nolag::allocate_flows(Flow_history& history, int lag) {
    Flow_history fresh;
    fresh.first = -lag;
    const std::int64_t rows = std::int64_t{n_steps} + std::int64_t{lag} + 1;
    fresh.n_rows = static_cast<int>(std::max<std::int64_t>(rows, 0));
    fresh.n_columns = std::max(n_watersheds, 0);
    fresh.values.emplace(
        static_cast<std::size_t>(fresh.n_rows) * static_cast<std::size_t>(fresh.n_columns), 0.0f);

    const auto held = static_cast<std::size_t>(std::max(history.n_rows, 0)) *
                      static_cast<std::size_t>(std::max(history.n_columns, 0));
    if (history.values && history.values->size() >= held) {
        // Only the steps and watersheds held by both the old and the new bounds.
        const int from = std::max(history.first, fresh.first);
        const int to = std::min(history.last(), fresh.last());
        const int columns = std::min(history.n_columns, fresh.n_columns);
        for (int w = 0; w < columns; ++w)
            for (int t = from; t <= to; ++t) fresh.at(t, w) = history.at(t, w);
    }
    history = std::move(fresh);
}

void Flow_nolag::init_flow_nolag(int local_lag, int outlet_lag, int steps, int watersheds) {
    n_steps = steps;
    n_watersheds = watersheds;
    allocate_flows(q_local, local_lag);
    allocate_flows(q_outlet, outlet_lag);
}
