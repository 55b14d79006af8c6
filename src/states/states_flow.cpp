/*
 * Copies, sizes and fills the two flow windows of a State_flows. Copying aligns the windows at
 * their most recent end, while sizing and filling replace a window whole through the
 * mod_state_flows helpers.
 */
#include "states_flow.hpp"

#include <algorithm>

namespace {

void assign_recent(Flow_window& target, const Flow_window& source) {
    if (!target || !source) return;
    // Only the overlap is copied. A target of 3 and a source of 5 give the target the source's
    // last 3 values, and a target of 5 and a source of 3 keep their first 2 values.
    const std::size_t m = std::min(target->size(), source->size());
    std::copy(source->end() - static_cast<std::ptrdiff_t>(m), source->end(),
              target->end() - static_cast<std::ptrdiff_t>(m));
}

}  // namespace

void State_flows::equal_state_flows(const State_flows& other) {
    assign_recent(q_local, other.q_local);
    assign_recent(q_outlet, other.q_outlet);
}

void State_flows::allocate_state_flows(int n_local, int n_outlet) {
    mod_state_flows::allocate_one(q_local, n_local);
    mod_state_flows::allocate_one(q_outlet, n_outlet);
}

namespace mod_state_flows {

void allocate_one(Flow_window& window, int n) {
    window.emplace(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
}

void set_state_flows(Flow_window& window, std::span<const float> values) {
    if (values.empty()) return;
    if (values.size() >= 2)
        window.emplace(values.begin(), values.end());
    else
        window.emplace(std::vector<float>{0.0f, values[0]});
}

}  // namespace mod_state_flows
