// Whole-run local and outlet flow histories of every watershed, with a margin of lag
// rows before step 1 for the window of the initial state.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// One history: rows for the steps `first` to last(), one column per watershed position
// (0-based), column-major so that one watershed's history is contiguous. Routing reads
// lagged rows of a column by direct indexing (Delay_flow::delayed_flow(column(w), t,
// first)).
struct Flow_history {
    std::optional<std::vector<float>> values;  // absent until allocated
    int first = 0;      // step of row 0: minus the lag
    int n_rows = 0;     // extent of the steps, 0 when empty
    int n_columns = 0;  // extent of the watersheds

    int last() const { return first + n_rows - 1; }

    // Whether the history holds this step of this watershed.
    bool has(int step, int w) const {
        return values && step >= first && step - first < n_rows && w >= 0 && w < n_columns;
    }

    // Fast unchecked access for the engine's loop: step (from `first`), watershed.
    float& at(int step, int w) {
        return (*values)[index(step, w)];
    }
    float at(int step, int w) const {
        return (*values)[index(step, w)];
    }

    // The whole history of watershed w, element 0 being step `first`; empty when the
    // history does not hold w.
    std::span<float> column(int w);
    std::span<const float> column(int w) const;

private:
    std::size_t index(int step, int w) const {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(n_rows) +
               static_cast<std::size_t>(step - first);
    }
};

struct Flow_nolag {
    Flow_history q_local;   // [mm/step], from step -(local lag)
    Flow_history q_outlet;  // [m3/s], from step -(outlet lag)
    int n_steps = 0;        // last step of both histories
    int n_watersheds = 0;

    // Gives the history the steps -lag to n_steps and the columns 0 to n_watersheds - 1,
    // all zero, with the record's current counts. A history that existed keeps its values
    // at every step and watershed that both the old and the new bounds hold.
    void allocate_flows(Flow_history& history, int lag);
    // The history allocate_flows would make of `history`, made aside: `history` is
    // unchanged, also when the allocation fails.
    Flow_history resized(const Flow_history& history, int lag) const;

    // Stores the counts, then allocates the local history with local_lag and the outlet
    // history with outlet_lag. When an allocation fails the record is unchanged.
    void init_flow_nolag(int local_lag, int outlet_lag, int n_steps, int n_watersheds);
    // The record init_flow_nolag would make of this one, made aside.
    Flow_nolag resized(int local_lag, int outlet_lag, int n_steps, int n_watersheds) const;
    // Whether both histories already have these bounds, so that init_flow_nolag would
    // change nothing.
    bool sized_for(int local_lag, int outlet_lag, int n_steps, int n_watersheds) const;
};
