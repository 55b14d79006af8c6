/*
 * Moves one step's river-budget component outputs into their local histories and sizes the
 * component histories. set_local_flows copies a cell only when both sides hold it, so a step or
 * watershed outside either bound is skipped rather than written. init_budgetflow_nolag checks
 * sized_for first and, when the bounds differ, builds a whole resized record aside with resized
 * and then assigns it. The histories are therefore replaced in one step, and values where the old
 * and new bounds meet carry over through Flow_nolag::resized.
 */
#include "budgetflow_nolag.hpp"

#include <algorithm>
#include <cstddef>

namespace {

// Output cells are read one step earlier than the history cell they fill: step t = 1 reads output
// cell 0 into history cell 1.
void copy_cell(const Output& from, Flow_history& to, int t, int w) {
    if (from.has_cell(t - 1, w) && to.has(t, w)) to.at(t, w) = from.cell(t - 1, w);
}

void copy_cells(const std::optional<std::vector<Output>>& from,
                std::optional<std::vector<Flow_nolag>>& to, int n_gw, int t, int w) {
    if (!from || !to) return;
    // Copies only the stores that the record covers and both sides hold: with n_gw 3, two outputs
    // and three histories, stores 1 and 2 are copied; a negative n_gw copies none.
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
    // Already sized: returns without touching the histories, so repeated calls with the same
    // bounds allocate nothing.
    if (sized_for(n_res, local_lag, outlet_lag, n_steps, n_watersheds)) return;
    *this = resized(n_res, local_lag, outlet_lag, n_steps, n_watersheds);
}

bool Budgetflow_nolag::sized_for(int n_res, int local_lag, int outlet_lag, int n_steps, int n_watersheds) const {
    const auto sized = [&](const Flow_nolag& f) { return f.sized_for(local_lag, outlet_lag, n_steps, n_watersheds); };
    if (n_gw != n_res || !sized(q_runoff) || !sized(q_runoff_overflow)) return false;
    for (const auto* components : {&q_gw_exchange, &q_gw_overflow, &q_gw_baseflow}) {
        // Each reservoir array must exist and hold exactly max(n_res, 0) histories; an absent
        // array, or one sized for another store count, forces a resize.
        if (!*components || (*components)->size() != static_cast<std::size_t>(std::max(n_res, 0))) return false;
        if (!std::all_of((*components)->begin(), (*components)->end(), sized)) return false;
    }
    return true;
}

Budgetflow_nolag Budgetflow_nolag::resized(int n_res, int local_lag, int outlet_lag, int n_steps,
                                           int n_watersheds) const {
    Budgetflow_nolag sized;
    sized.n_gw = n_res;
    const auto count = static_cast<std::size_t>(std::max(n_res, 0));
    // Kept as the other components are: a run that re-derives the time-step parameters
    // goes on with the stores' shares still on their way down the river.
    const auto resize = [&](const Flow_nolag& held) {
        return held.resized(local_lag, outlet_lag, n_steps, n_watersheds);
    };
    sized.q_runoff = resize(q_runoff);
    sized.q_runoff_overflow = resize(q_runoff_overflow);
    const Flow_nolag none;
    for (auto component : {&Budgetflow_nolag::q_gw_exchange, &Budgetflow_nolag::q_gw_overflow,
                           &Budgetflow_nolag::q_gw_baseflow}) {
        const auto& held = this->*component;
        auto& made = sized.*component;
        made.emplace();
        made->reserve(count);
        // Store k keeps its old history when the old array had one; a store beyond the old count,
        // or any store when the array was absent, is resized from an empty Flow_nolag.
        for (std::size_t k = 0; k < count; ++k) made->push_back(resize(held && k < held->size() ? (*held)[k] : none));
    }
    return sized;
}
