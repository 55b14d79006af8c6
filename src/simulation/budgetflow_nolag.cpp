#include "budgetflow_nolag.hpp"

#include <algorithm>
#include <cstddef>

namespace {

void copy_cell(const Output& from, Flow_history& to, int t, int w) {
    if (from.has_cell(t - 1, w) && to.has(t, w)) to.at(t, w) = from.cell(t - 1, w);
}

void copy_cells(const std::optional<std::vector<Output>>& from,
                std::optional<std::vector<Flow_nolag>>& to, int n_gw, int t, int w) {
    if (!from || !to) return;
    const auto n = std::min({static_cast<std::size_t>(std::max(n_gw, 0)), from->size(), to->size()});
    for (std::size_t k = 0; k < n; ++k) copy_cell((*from)[k], (*to)[k].q_local, t, w);
}

}  // namespace

void Budgetflow_nolag::set_local_flows(const Output_collection& outputs, int t, int w) {
    copy_cell(outputs.soil_runoff, q_runoff.q_local, t, w);
    copy_cell(outputs.soil_overflow, q_runoff_overflow.q_local, t, w);
    copy_cells(outputs.gw_exchanges, q_gw_exchange, n_gw, t, w);
    copy_cells(outputs.gw_overflow, q_gw_overflow, n_gw, t, w);
    copy_cells(outputs.gw_baseflow, q_gw_baseflow, n_gw, t, w);
}

void Budgetflow_nolag::init_budgetflow_nolag(int n_res, int local_lag, int outlet_lag,
                                             int n_steps, int n_watersheds) {
    n_gw = n_res;
    const auto count = static_cast<std::size_t>(std::max(n_res, 0));
    // Kept as the other components are: a run that re-derives the time-step parameters
    // goes on with the stores' shares still on their way down the river.
    for (auto* components : {&q_gw_exchange, &q_gw_overflow, &q_gw_baseflow}) {
        if (!*components) components->emplace();
        (*components)->resize(count);
    }
    q_runoff.init_flow_nolag(local_lag, outlet_lag, n_steps, n_watersheds);
    q_runoff_overflow.init_flow_nolag(local_lag, outlet_lag, n_steps, n_watersheds);
    for (std::size_t k = 0; k < count; ++k) {
        (*q_gw_exchange)[k].init_flow_nolag(local_lag, outlet_lag, n_steps, n_watersheds);
        (*q_gw_overflow)[k].init_flow_nolag(local_lag, outlet_lag, n_steps, n_watersheds);
        (*q_gw_baseflow)[k].init_flow_nolag(local_lag, outlet_lag, n_steps, n_watersheds);
    }
}
