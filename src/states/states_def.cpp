/*
 * Implements the standard part with two tables: a scalar table that pairs each column name with a
 * pointer to its field in row order, and a name lookup that returns the address of one of the
 * three arrays. get_array, get_header and set_array all go through the nine scalars, then
 * h_groundwater, q_local and q_outlet, with the same block lengths from Tree_sizes. A row written
 * by one is therefore read back column for column by the other. Name-keyed calls trim trailing
 * blanks and do nothing for names they do not know.
 */
#include "states_def.hpp"

#include <algorithm>

#include "states/states_header.hpp"
#include "states/states_record.hpp"

namespace {

using mod_states_component::block;
using mod_states_component::elements;
using mod_states_component::window_block;

// A column name and a pointer to the float member it stands for, so one loop serves rows, headers,
// zeroing and copying.
struct Scalar {
    std::string_view column;
    float States_def::*field;
};

// Column order of the nine scalars, with the state names of mod_states_def::scalar_names.
constexpr std::array<Scalar, 9> scalars = {{
    {"h_thornthwaite", &States_def::h_thornthwaite},
    {"h_progressive", &States_def::h_edijatno},
    {"h_transfer", &States_def::h_transfer},
    {"h_snow", &States_def::h_snow},
    {"r_snow", &States_def::r_snow},
    {"h_pump_riv", &States_def::h_pump_riv},
    {"h_pump_gw", &States_def::h_pump_gw},
    {"gm_pump_riv", &States_def::gm_pump_riv},
    {"gm_pump_gw", &States_def::gm_pump_gw},
}};

// The scalar of that state name, or nullptr.
const Scalar* find_scalar(std::string_view name) {
    // Matching uses the index into mod_states_def::scalar_names, so both tables must list the
    // scalars in the same order. The name "h_edijatno" finds the entry whose column is
    // "h_progressive", while "h_progressive" as a name finds nothing.
    name = mod_states_component::state_name(name);
    for (std::size_t k = 0; k < scalars.size(); ++k)
        if (mod_states_def::scalar_names[k] == name) return &scalars[k];
    return nullptr;
}

}  // namespace

std::unique_ptr<States_component> States_def::clone() const {
    return std::make_unique<States_def>(*this);
}

int States_def::get_array_size(const Tree_sizes& sizes) const {
    // Nine scalars plus three blocks. With max_reservoirs 2, max_concentration_lag 3 and
    // max_propagation_lag 4, the row has 9 + 2 + 3 + 4 = 18 values; negative sizes count as 0.
    return 9 + block(sizes.max_reservoirs) + block(sizes.max_concentration_lag) +
           block(sizes.max_propagation_lag);
}

std::vector<float> States_def::get_array(const Tree_sizes& sizes) const {
    States_record row;
    // The record is sized to the whole row, and append_1d gets the block length apart from the
    // values, so an array shorter than its block leaves zeros in the rest.
    row.allocate_states_record(get_array_size(sizes));
    row.init_states_record();
    for (const Scalar& s : scalars) row.append_real(this->*s.field);
    row.append_1d(elements(h_groundwater), block(sizes.max_reservoirs));
    const int n_local = block(sizes.max_concentration_lag);
    const int n_outlet = block(sizes.max_propagation_lag);
    // A window longer than its block gives only its most recent flows: a q_local of 5 flows with a
    // block of 3 writes its last 3.
    row.append_1d(window_block(q.q_local, n_local), n_local);
    row.append_1d(window_block(q.q_outlet, n_outlet), n_outlet);
    return std::move(*row.values);
}

std::vector<std::string> States_def::get_header(const Tree_sizes& sizes) const {
    States_header header;
    header.allocate_states_header(get_array_size(sizes));
    header.init_header();
    for (const Scalar& s : scalars) header.append_val(s.column);
    header.append_1d_header("h_groundwater.", block(sizes.max_reservoirs));
    header.append_1d_header("q_local.", block(sizes.max_concentration_lag));
    header.append_1d_header("q_outlet.", block(sizes.max_propagation_lag));
    return std::move(*header.names);
}

void States_def::set_array(const Tree_sizes& sizes, std::span<const float> values) {
    States_record row;
    // Reads in exactly the order get_array writes, through spans of the existing arrays. Lengths
    // never change, and a window longer than its block keeps its older flows and takes the row
    // only at its most recent end.
    row.init_states_record(values);
    for (const Scalar& s : scalars) row.return_real(this->*s.field);
    row.return_1d(elements(h_groundwater), block(sizes.max_reservoirs));
    const int n_local = block(sizes.max_concentration_lag);
    const int n_outlet = block(sizes.max_propagation_lag);
    row.return_1d(window_block(q.q_local, n_local), n_local);
    row.return_1d(window_block(q.q_outlet, n_outlet), n_outlet);
}


const std::optional<std::vector<float>>* States_def::vector(std::string_view name) const {
    name = mod_states_component::state_name(name);
    // The address points into this object. nullptr for any other name is what makes
    // get_vector_size return 0 and get_vector_real do nothing.
    if (name == "h_groundwater") return &h_groundwater;
    if (name == "q_local") return &q.q_local;
    if (name == "q_outlet") return &q.q_outlet;
    return nullptr;
}

void States_def::get_scalar_real(std::string_view name, float& value) const {
    if (const Scalar* s = find_scalar(name)) value = this->*s->field;
}

void States_def::set_scalar_real(std::string_view name, float value) {
    if (const Scalar* s = find_scalar(name)) this->*s->field = value;
}

int States_def::get_vector_size(std::string_view name) const {
    return mod_states_component::vector_size(vector(name));
}

void States_def::get_vector_real(std::string_view name, std::span<float> values) const {
    mod_states_component::get_vector(vector(name), values);
}

void States_def::set_vector_real(std::string_view name, std::span<const float> values) {
    name = mod_states_component::state_name(name);
    // A copy first: the values may be a view of the vector being replaced.
    std::vector<float> copy(values.begin(), values.end());
    // h_groundwater takes the length of values, while the windows go through
    // mod_state_flows::set_state_flows. An unknown name drops the copy and changes nothing.
    if (name == "h_groundwater")
        h_groundwater = std::move(copy);
    else if (name == "q_local")
        mod_state_flows::set_state_flows(q.q_local, copy);
    else if (name == "q_outlet")
        mod_state_flows::set_state_flows(q.q_outlet, copy);
}

void States_def::get_state_flows(std::string_view name, State_flows& flows, int) const {
    // Only the name "q" matches. The index argument is unnamed and unused, since this part holds
    // one pair of windows.
    if (mod_states_component::state_name(name) == "q") flows.equal_state_flows(q);
}

void States_def::set_state_flows(std::string_view name, const State_flows& flows, int) {
    // The address check stops a call that passes this part's own q from copying it onto itself.
    if (mod_states_component::state_name(name) == "q" && &flows != &q) q.equal_state_flows(flows);
}

void States_def::set_to_zero() {
    // Arrays keep their lengths and absent arrays stay absent; only their values become 0.
    for (const Scalar& s : scalars) this->*s.field = 0.0f;
    for (auto* v : {&h_groundwater, &q.q_local, &q.q_outlet})
        if (*v) std::fill((*v)->begin(), (*v)->end(), 0.0f);
}

void States_def::set_from(const States_component& other) {
    const auto* source = dynamic_cast<const States_def*>(&other);
    // Only another States_def is copied from; a composite or a part of another kind leaves every
    // field as it is.
    if (!source || source == this) return;
    for (const Scalar& s : scalars) this->*s.field = source->*s.field;
    // Reservoir numbers match: copied at the front.
    mod_states_component::copy_front(h_groundwater, source->h_groundwater);
    q.equal_state_flows(source->q);
}

void States_def::allocate_def(int n_local, int n_outlet, int n_gw) {
    mod_state_flows::allocate_one(h_groundwater, n_gw);
    q.allocate_state_flows(n_local, n_outlet);
}
