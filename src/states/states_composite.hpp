// The states of one watershed: an ordered list of state parts behind one interface.
#pragma once

#include <array>

#include "states/states_component.hpp"

// One slot of a composite. Slots and links are 0-based; -1 means no neighbour.
struct States_node {
    States_part part;  // absent: a free slot
    int prev = -1;     // slot of the part added just before this one
    int next = -1;     // slot of the part added just after this one
};

// Row and header: all columns of the first part added, then of the second, and so on
// (States_def, then States_infl, then States_rivbud as the collection builds them).
// Every other operation visits every part, from the last added to the first; only the
// part that knows a name acts on it.
class States_composite final : public States_component {
public:
    std::optional<std::vector<States_node>> parts;  // slots 0..n_parts-1 hold parts
    int n_parts = 0;  // parts added; the next one goes into slot n_parts
    int last = -1;    // slot of the last part added
    int first = -1;   // slot of the first part added

    std::unique_ptr<States_component> clone() const override;
    int get_array_size(const Tree_sizes& sizes) const override;
    std::vector<float> get_array(const Tree_sizes& sizes) const override;
    void get_state_flows(std::string_view name, State_flows& flows, int index) const override;
    void get_vector_real(std::string_view name, std::span<float> values) const override;
    void set_array(const Tree_sizes& sizes, std::span<const float> values) override;
    // The answer of the last part (walking backward) that gives a non-zero size.
    int get_vector_size(std::string_view name) const override;
    void get_scalar_real(std::string_view name, float& value) const override;
    // From another composite: each part copies from the parts of other of its own kind;
    // a part without a counterpart keeps its values. Anything else: nothing.
    void set_from(const States_component& other) override;
    std::vector<std::string> get_header(const Tree_sizes& sizes) const override;
    void set_state_flows(std::string_view name, const State_flows& flows, int index) override;
    void set_to_zero() override;
    void set_vector_real(std::string_view name, std::span<const float> values) override;
    void set_scalar_real(std::string_view name, float value) override;

    // Appends a deep copy of a part of any kind (the caller keeps its own). The slot array
    // is sized beforehand with init_slots; a part beyond it gets a slot of its own.
    void add_compound(const States_component& part);
    // Releases every part and makes n free slots (0 or less: none), ready for n parts.
    void init_slots(int n);
    // Two empty parts: a States_def, then a States_infl (the Python states handle).
    void init_default();

private:
    template <typename Self, typename F>
    static void walk(Self& self, bool forward, F&& visit);
};

namespace mod_states_composite {

// The five vector states in the order the Python states handle numbers them (0 to 4).
inline constexpr std::array<std::string_view, 5> vector_names = {
    "h_groundwater", "q_local", "q_outlet", "h_infl_gw", "gm_infl_gw"};

}  // namespace mod_states_composite
