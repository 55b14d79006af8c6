// A pair of flow windows: the most recent local and outlet flows of one watershed or of
// one river-budget component, oldest first, most recent last.
#pragma once

#include <optional>
#include <span>
#include <vector>

using Flow_window = std::optional<std::vector<float>>;

struct State_flows {
    Flow_window q_local;   // local flows [mm/step]
    Flow_window q_outlet;  // outlet flows [m3/s]

    // Window assignment self <- other, each window aligned at its most recent end: the
    // last min(na, nb) elements of self receive the last ones of other; the older
    // elements of self and the lengths of self's windows stay. An absent window on
    // either side copies nothing.
    void equal_state_flows(const State_flows& other);

    // Both windows become zeros of these lengths (0 or less: empty).
    void allocate_state_flows(int n_local, int n_outlet);
};

namespace mod_state_flows {

// The window becomes n zeros (0 or less: empty).
void allocate_one(Flow_window& window, int n);

// Two or more values: the window becomes a copy of them. One value v: the window
// becomes (0, v), so routing always finds two flows. No value: the window stays.
void set_state_flows(Flow_window& window, std::span<const float> values);

}  // namespace mod_state_flows
