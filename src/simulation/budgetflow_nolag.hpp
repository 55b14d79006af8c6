// Flow histories of the river-budget components: the shares of the outlet flow coming
// from the transfer runoff and overflow and from each groundwater store.
#pragma once

#include <optional>
#include <vector>

#include "io/output_collection.hpp"
#include "simulation/flow_nolag.hpp"

// Each component has the bounds of the river flow's histories. Its local history holds
// the component's local depth [mm/step], its outlet history its routed value [m3/s]
// without the river exchange, the clipping at 0 or the pumping. Per-reservoir arrays:
// element k - 1 for groundwater store k.
struct Budgetflow_nolag {
    Flow_nolag q_runoff;           // from Output_collection::soil_runoff
    Flow_nolag q_runoff_overflow;  // from Output_collection::soil_overflow
    std::optional<std::vector<Flow_nolag>> q_gw_exchange;  // from gw_exchanges
    std::optional<std::vector<Flow_nolag>> q_gw_overflow;  // from gw_overflow
    std::optional<std::vector<Flow_nolag>> q_gw_baseflow;  // from gw_baseflow
    int n_gw = 0;  // stores per watershed covered: the tree's largest count

    // Copies the components' values of step t (from 1), watershed w (position, from 0)
    // from the outputs into their local histories; a cell that either side lacks is
    // left alone. Allocates nothing.
    void set_local_flows(const Output_collection& outputs, int t, int w);

    // Sizes every component; each keeps its values where the old and new bounds meet (a
    // reservoir component beyond the old count starts at zero). When an allocation fails
    // the record is unchanged.
    void init_budgetflow_nolag(int n_res, int local_lag, int outlet_lag, int n_steps,
                               int n_watersheds);
    // The record init_budgetflow_nolag would make of this one, made aside.
    Budgetflow_nolag resized(int n_res, int local_lag, int outlet_lag, int n_steps, int n_watersheds) const;
    // Whether every component already has these bounds (Flow_nolag::sized_for).
    bool sized_for(int n_res, int local_lag, int outlet_lag, int n_steps, int n_watersheds) const;
};
