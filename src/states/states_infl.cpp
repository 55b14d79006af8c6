/*
 * Moves the two per-influence lag stores into and out of a states row through States_record and
 * States_header, and gives access to them by name. get_array, get_header and set_array use the
 * same order, h_infl_gw then gm_infl_gw, with a block of block(n_influences) for each. A row
 * written with one Tree_sizes is read back column for column with the same sizes. Named access
 * goes through vector(), and set_vector_real ignores a name that vector() does not know.
 */
#include "states_infl.hpp"

#include <algorithm>

#include "states/states_header.hpp"
#include "states/states_record.hpp"

using mod_states_component::block;
using mod_states_component::elements;

std::unique_ptr<States_component> States_infl::clone() const {
    return std::make_unique<States_infl>(*this);
}

int States_infl::get_array_size(const Tree_sizes& sizes) const {
    // One block per store, so the row is twice the influence block.
    return 2 * block(sizes.n_influences);
}

std::vector<float> States_infl::get_array(const Tree_sizes& sizes) const {
    States_record row;
    row.allocate_states_record(get_array_size(sizes));
    row.init_states_record();
    // Values past what elements() yields stay at the zeros that init_states_record wrote, because
    // append_1d copies no more than the array holds.
    row.append_1d(elements(h_infl_gw), block(sizes.n_influences));
    row.append_1d(elements(gm_infl_gw), block(sizes.n_influences));
    // The row was allocated with get_array_size(sizes), so the result has that many values
    // whatever the stores hold.
    return std::move(*row.values);
}

std::vector<std::string> States_infl::get_header(const Tree_sizes& sizes) const {
    States_header header;
    header.allocate_states_header(get_array_size(sizes));
    header.init_header();
    header.append_1d_header("h_infl_gw.", block(sizes.n_influences));
    header.append_1d_header("gm_infl_gw.", block(sizes.n_influences));
    return std::move(*header.names);
}

void States_infl::set_array(const Tree_sizes& sizes, std::span<const float> values) {
    States_record row;
    // The row is a copy of values. A row shorter than the columns leaves the later store entries
    // as they were, since return_1d fills only what both hold.
    row.init_states_record(values);
    row.return_1d(elements(h_infl_gw), block(sizes.n_influences));
    row.return_1d(elements(gm_infl_gw), block(sizes.n_influences));
}

std::optional<std::vector<float>>* States_infl::vector(std::string_view name) {
    name = mod_states_component::state_name(name);
    if (name == "h_infl_gw") return &h_infl_gw;
    if (name == "gm_infl_gw") return &gm_infl_gw;
    return nullptr;
}

const std::optional<std::vector<float>>* States_infl::vector(std::string_view name) const {
    // The const overload reuses the non-const lookup. It only returns an address, and nothing is
    // written through the cast.
    return const_cast<States_infl*>(this)->vector(name);
}

int States_infl::get_vector_size(std::string_view name) const {
    return mod_states_component::vector_size(vector(name));
}

void States_infl::get_vector_real(std::string_view name, std::span<float> values) const {
    mod_states_component::get_vector(vector(name), values);
}

void States_infl::set_vector_real(std::string_view name, std::span<const float> values) {
    // A copy first: the values may be a view of the vector being replaced.
    if (auto* v = vector(name)) *v = std::vector<float>(values.begin(), values.end());
}

void States_infl::set_to_zero() {
    // Absent stores stay absent and present ones keep their length.
    for (auto* v : {&h_infl_gw, &gm_infl_gw})
        if (*v) std::fill((*v)->begin(), (*v)->end(), 0.0f);
}

void States_infl::set_from(const States_component& other) {
    const auto* source = dynamic_cast<const States_infl*>(&other);
    // A component of another type, or this same object, changes nothing.
    if (!source || source == this) return;
    // Influence numbers match: copied at the front.
    mod_states_component::copy_front(h_infl_gw, source->h_infl_gw);
    mod_states_component::copy_front(gm_infl_gw, source->gm_infl_gw);
}

void States_infl::allocate_infl(int n_infl) {
    mod_state_flows::allocate_one(h_infl_gw, n_infl);
    mod_state_flows::allocate_one(gm_infl_gw, n_infl);
}
