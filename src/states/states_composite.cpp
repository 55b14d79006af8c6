/*
 * Implements the composite as a doubly linked list held in a slot array. add_compound clones each
 * part into slot n_parts and links it after the last one, and walk follows the links in either
 * direction. Row, header and set_array walk forward, so columns follow the order the parts were
 * added. The other operations walk backward and hand each name to every part, and each part
 * ignores names it does not know. Links are slot numbers, so the copy made by clone keeps valid
 * links while States_part deep-copies each part.
 */
#include "states_composite.hpp"

#include <algorithm>

#include "states/states_def.hpp"
#include "states/states_infl.hpp"

// Follows the links from `first` (forward) or `last` (backward). The walk visits each
// slot at most once per slot of the array, so damaged links cannot make it loop.
template <typename Self, typename F>
void States_composite::walk(Self& self, bool forward, F&& visit) {
    // A composite with no slot array has no parts, so every operation on it does nothing and every
    // size is 0.
    if (!self.parts) return;
    auto& slots = *self.parts;
    int slot = forward ? self.first : self.last;
    for (std::size_t visited = 0; visited < slots.size(); ++visited) {
        // -1, the end marker of both links, stops the walk here. A slot without a part is skipped,
        // but its links are still followed.
        if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return;
        auto& node = slots[static_cast<std::size_t>(slot)];
        if (node.part) visit(*node.part);
        slot = forward ? node.next : node.prev;
    }
}

std::unique_ptr<States_component> States_composite::clone() const {
    return std::make_unique<States_composite>(*this);
}

int States_composite::get_array_size(const Tree_sizes& sizes) const {
    int n = 0;
    walk(*this, false, [&](const States_component& p) { n += p.get_array_size(sizes); });
    return n;
}

std::vector<float> States_composite::get_array(const Tree_sizes& sizes) const {
    std::vector<float> row;
    row.reserve(static_cast<std::size_t>(get_array_size(sizes)));
    walk(*this, true, [&](const States_component& p) {
        // Parts append in forward order, so the row's columns line up with get_header, which walks
        // the same way.
        const std::vector<float> values = p.get_array(sizes);
        row.insert(row.end(), values.begin(), values.end());
    });
    return row;
}

std::vector<std::string> States_composite::get_header(const Tree_sizes& sizes) const {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(get_array_size(sizes)));
    walk(*this, true, [&](const States_component& p) {
        std::vector<std::string> own = p.get_header(sizes);
        std::move(own.begin(), own.end(), std::back_inserter(names));
    });
    return names;
}

void States_composite::set_array(const Tree_sizes& sizes, std::span<const float> values) {
    std::size_t d = 0;
    walk(*this, true, [&](States_component& p) {
        // A short row gives the later parts only what is left of it.
        const auto m = static_cast<std::size_t>(std::max(p.get_array_size(sizes), 0));
        // Offsets come from get_array_size, not from what a part consumes. With a 10-value row and
        // parts of 6 and 8, the first gets values 0 to 5 and the second gets 6 to 9 (4 of its 8).
        // A third part of 3 starts at min(14, 10) = 10 and gets an empty span.
        const std::size_t start = std::min(d, values.size());
        p.set_array(sizes, values.subspan(start, std::min(m, values.size() - start)));
        d += m;
    });
}

int States_composite::get_vector_size(std::string_view name) const {
    int n = 0;
    walk(*this, false, [&](const States_component& p) {
        // Walking backward, the first-added part that knows the name answers last, so its size
        // wins over that of a later part.
        if (const int a = p.get_vector_size(name); a != 0) n = a;
    });
    return n;
}

void States_composite::get_scalar_real(std::string_view name, float& value) const {
    // value goes to every part, and only a part that knows the name writes it, so an unknown name
    // leaves value as it came.
    walk(*this, false, [&](const States_component& p) { p.get_scalar_real(name, value); });
}

void States_composite::set_scalar_real(std::string_view name, float value) {
    walk(*this, false, [&](States_component& p) { p.set_scalar_real(name, value); });
}

void States_composite::get_vector_real(std::string_view name, std::span<float> values) const {
    walk(*this, false, [&](const States_component& p) { p.get_vector_real(name, values); });
}

void States_composite::set_vector_real(std::string_view name, std::span<const float> values) {
    walk(*this, false, [&](States_component& p) { p.set_vector_real(name, values); });
}

void States_composite::get_state_flows(std::string_view name, State_flows& flows, int index) const {
    walk(*this, false, [&](const States_component& p) { p.get_state_flows(name, flows, index); });
}

void States_composite::set_state_flows(std::string_view name, const State_flows& flows, int index) {
    walk(*this, false, [&](States_component& p) { p.set_state_flows(name, flows, index); });
}

void States_composite::set_to_zero() {
    walk(*this, false, [](States_component& p) { p.set_to_zero(); });
}

void States_composite::set_from(const States_component& other) {
    const auto* source = dynamic_cast<const States_composite*>(&other);
    if (!source || source == this) return;
    walk(*this, false, [&](States_component& p) {
        // Every part of this is offered every part of source. Each part's own set_from keeps only
        // its kind. When source holds two parts of one kind, the first-added one is offered last,
        // and its values stay.
        walk(*source, false, [&](const States_component& q) { p.set_from(q); });
    });
}

void States_composite::add_compound(const States_component& part) {
    // Without init_slots, the array starts empty and grows by one slot per part. resize keeps
    // earlier slots, and their index links stay valid.
    if (!parts) parts.emplace();
    const auto slot = static_cast<std::size_t>(std::max(n_parts, 0));
    if (slot >= parts->size()) parts->resize(slot + 1);
    const int new_slot = static_cast<int>(slot);
    States_node& node = (*parts)[slot];
    node.part = States_part(part.clone());
    node.prev = -1;
    node.next = -1;
    n_parts = new_slot + 1;
    // A valid last means a list already exists, and the new node links after it. Otherwise the new
    // part starts the list, as after init_slots, where first and last are -1.
    if (last >= 0 && static_cast<std::size_t>(last) < parts->size()) {
        (*parts)[static_cast<std::size_t>(last)].next = new_slot;
        node.prev = last;
        last = new_slot;
    } else {
        first = new_slot;
        last = new_slot;
    }
}

void States_composite::init_slots(int n) {
    // emplace replaces the whole slot array: every earlier part is released, and n nodes with no
    // part and -1 links remain.
    parts.emplace(static_cast<std::size_t>(std::max(n, 0)));
    n_parts = 0;
    first = -1;
    last = -1;
}

void States_composite::init_default() {
    init_slots(2);
    add_compound(States_def{});
    add_compound(States_infl{});
}
