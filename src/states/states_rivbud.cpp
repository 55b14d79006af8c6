/*
 * Moves the routing windows of the river budget into and out of a states row, and gives access to
 * them by name and reservoir index. The row holds q_runoff and q_runoff_overflow, then the
 * baseflow, exchange and overflow pairs of each reservoir slot in reservoir_stems order.
 * get_array, get_header and set_array walk that same order, so values and names line up. Each pair
 * takes block(max_concentration_lag) local columns, then block(max_propagation_lag) outlet
 * columns. A slot with no State_flows still moves the cursor by that amount. Flow access resolves
 * the name and index through flows_of and copies windows with equal_state_flows.
 */
#include "states_rivbud.hpp"

#include <algorithm>
#include <utility>

#include "states/states_header.hpp"
#include "states/states_record.hpp"

namespace {

using mod_states_component::block;
using mod_states_component::window_block;
using Reservoir_flows = std::optional<std::vector<State_flows>>;

// Column stems of one reservoir, in column order, with the array they come from.
struct Reservoir_stems {
    // Member pointer to the per-reservoir array these stems name, so one table drives both the
    // values and the names.
    Reservoir_flows States_rivbud::*array;
    std::string_view local;
    std::string_view outlet;
};

// This order is the column order within each reservoir for get_array, get_header and set_array
// together.
constexpr Reservoir_stems reservoir_stems[] = {
    {&States_rivbud::q_gw_baseflow, "q_gw_baseflow_local.", "q_gw_baseflow_outlet."},
    {&States_rivbud::q_gw_exchange, "q_gw_exchange_local.", "q_gw_exchange_outlet."},
    {&States_rivbud::q_gw_overflow, "q_gw_overflow_local.", "q_gw_overflow_outlet."},
};

// Element i of a per-reservoir array, or nullptr.
template <typename Array>
auto element(Array& array, int i) -> decltype(&array->front()) {
    // An absent array, a negative index or an index past the end gives nullptr. The row helpers
    // treat nullptr as a slot with no windows, and flows_of treats it as an unknown pair.
    if (!array || i < 0 || static_cast<std::size_t>(i) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(i)];
}

void append_pair(States_record& row, const State_flows* flows, const Tree_sizes& sizes) {
    const int n_local = block(sizes.max_concentration_lag);
    const int n_outlet = block(sizes.max_propagation_lag);
    if (flows) {
        row.append_1d(window_block(flows->q_local, n_local), n_local);
        row.append_1d(window_block(flows->q_outlet, n_outlet), n_outlet);
    } else {
        // A missing pair still occupies its columns. Skipping the cursor over them keeps every
        // later pair at its own columns, both here and in return_pair.
        row.increment_n(n_local + n_outlet);
    }
}

void return_pair(States_record& row, State_flows* flows, const Tree_sizes& sizes) {
    const int n_local = block(sizes.max_concentration_lag);
    const int n_outlet = block(sizes.max_propagation_lag);
    if (flows) {
        row.return_1d(window_block(flows->q_local, n_local), n_local);
        row.return_1d(window_block(flows->q_outlet, n_outlet), n_outlet);
    } else {
        row.increment_n(n_local + n_outlet);
    }
}

void zero(State_flows& flows) {
    for (auto* w : {&flows.q_local, &flows.q_outlet})
        if (*w) std::fill((*w)->begin(), (*w)->end(), 0.0f);
}

}  // namespace

std::unique_ptr<States_component> States_rivbud::clone() const {
    return std::make_unique<States_rivbud>(*this);
}

int States_rivbud::get_array_size(const Tree_sizes& sizes) const {
    // Two fixed pairs plus three pairs per reservoir slot, each of local plus outlet columns. With
    // blocks of 3 local, 2 outlet and 4 reservoirs this is (3 + 2) * (2 + 12) = 70.
    return (block(sizes.max_concentration_lag) + block(sizes.max_propagation_lag)) *
           (2 + 3 * block(sizes.max_reservoirs));
}

std::vector<float> States_rivbud::get_array(const Tree_sizes& sizes) const {
    States_record row;
    row.allocate_states_record(get_array_size(sizes));
    row.init_states_record();
    append_pair(row, &q_runoff, sizes);
    append_pair(row, &q_runoff_overflow, sizes);
    // Reservoir slots run 0-based here and 1-based in the names of get_header, so slot 0 gets the
    // columns named with 1.
    for (int i = 0; i < block(sizes.max_reservoirs); ++i)
        for (const auto& r : reservoir_stems) append_pair(row, element(this->*r.array, i), sizes);
    return std::move(*row.values);
}

std::vector<std::string> States_rivbud::get_header(const Tree_sizes& sizes) const {
    const int n_local = block(sizes.max_concentration_lag);
    const int n_outlet = block(sizes.max_propagation_lag);
    States_header header;
    header.allocate_states_header(get_array_size(sizes));
    header.init_header();
    header.append_1d_header("q_runoff_local.", n_local);
    header.append_1d_header("q_runoff_outlet.", n_outlet);
    header.append_1d_header("q_runoff_overflow_local.", n_local);
    header.append_1d_header("q_runoff_overflow_outlet.", n_outlet);
    for (int i = 1; i <= block(sizes.max_reservoirs); ++i) {
        for (const auto& r : reservoir_stems) {
            // For reservoir 2 and 3 local columns this gives q_gw_baseflow_local.2.1,
            // q_gw_baseflow_local.2.2 and q_gw_baseflow_local.2.3.
            header.append_1dbis_header(r.local, i, n_local);
            header.append_1dbis_header(r.outlet, i, n_outlet);
        }
    }
    return std::move(*header.names);
}

void States_rivbud::set_array(const Tree_sizes& sizes, std::span<const float> values) {
    States_record row;
    // The row is copied. Windows whose columns lie past its end keep their values.
    row.init_states_record(values);
    return_pair(row, &q_runoff, sizes);
    return_pair(row, &q_runoff_overflow, sizes);
    for (int i = 0; i < block(sizes.max_reservoirs); ++i)
        for (const auto& r : reservoir_stems)
            return_pair(row, element(this->*r.array, i), sizes);
}

const State_flows* States_rivbud::flows_of(std::string_view name, int index) const {
    name = mod_states_component::state_name(name);
    // The two fixed pairs ignore index. Reservoir pairs use it 0-based, and an index outside the
    // array gives nullptr.
    if (name == "q_runoff") return &q_runoff;
    if (name == "q_runoff_overflow") return &q_runoff_overflow;
    if (name == "q_gw_baseflow") return element(q_gw_baseflow, index);
    if (name == "q_gw_exchange") return element(q_gw_exchange, index);
    if (name == "q_gw_overflow") return element(q_gw_overflow, index);
    return nullptr;
}

State_flows* States_rivbud::flows_of(std::string_view name, int index) {
    // The non-const lookup reuses the const one. The result points into this object, which is
    // non-const here.
    return const_cast<State_flows*>(std::as_const(*this).flows_of(name, index));
}

void States_rivbud::get_state_flows(std::string_view name, State_flows& flows, int index) const {
    // Fills the caller's windows aligned at their most recent end, and they keep their lengths. An
    // unknown name or index leaves them unchanged.
    if (const State_flows* own = flows_of(name, index)) flows.equal_state_flows(*own);
}

void States_rivbud::set_state_flows(std::string_view name, const State_flows& flows, int index) {
    State_flows* own = flows_of(name, index);
    // Assigning a pair to itself is skipped, as is an unknown name or index.
    if (own && own != &flows) own->equal_state_flows(flows);
}

void States_rivbud::set_to_zero() {
    zero(q_runoff);
    zero(q_runoff_overflow);
    // Absent reservoir arrays are skipped, and present windows keep their lengths.
    for (auto* array : {&q_gw_baseflow, &q_gw_exchange, &q_gw_overflow})
        if (*array)
            for (State_flows& flows : **array) zero(flows);
}

void States_rivbud::set_from(const States_component& other) {
    const auto* source = dynamic_cast<const States_rivbud*>(&other);
    if (!source || source == this) return;
    q_runoff.equal_state_flows(source->q_runoff);
    q_runoff_overflow.equal_state_flows(source->q_runoff_overflow);
    // Reservoir numbers match: the reservoirs both sides hold are copied.
    for (const auto& r : reservoir_stems) {
        auto& target = this->*r.array;
        const auto& from = source->*r.array;
        // An absent array on either side is left alone. Otherwise only the first min(sizes)
        // reservoirs are copied: 3 slots here and 5 there copy slots 0 to 2.
        if (!target || !from) continue;
        const std::size_t m = std::min(target->size(), from->size());
        for (std::size_t i = 0; i < m; ++i) (*target)[i].equal_state_flows((*from)[i]);
    }
}

void States_rivbud::allocate_rivbud(int n_local, int n_outlet, int n_gw) {
    q_runoff.allocate_state_flows(n_local, n_outlet);
    q_runoff_overflow.allocate_state_flows(n_local, n_outlet);
    // One zeroed pair is copied into each reservoir slot, so every slot starts with windows of
    // n_local and n_outlet zeros.
    State_flows zeros;
    zeros.allocate_state_flows(n_local, n_outlet);
    // The slot count goes through block, as the row layout does for max_reservoirs.
    const auto n = static_cast<std::size_t>(block(n_gw));
    for (auto* array : {&q_gw_baseflow, &q_gw_exchange, &q_gw_overflow}) array->emplace(n, zeros);
}
