// The watersheds of a tree as ranges, and the stores a watershed holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "parameters/tree.hpp"
#include "parameters/watershed.hpp"

namespace mod_tree {

// Every watershed the tree holds; none when it holds no list.
inline std::span<Watershed> watersheds_of(Tree& tree) {
    return tree.watersheds ? std::span<Watershed>(*tree.watersheds) : std::span<Watershed>{};
}
inline std::span<const Watershed> watersheds_of(const Tree& tree) {
    return tree.watersheds ? std::span<const Watershed>(*tree.watersheds) : std::span<const Watershed>{};
}

// The watersheds the tree counts: the first nwatershed it holds, as far as it holds them.
inline std::span<Watershed> counted_watersheds(Tree& tree) {
    const std::span<Watershed> held = watersheds_of(tree);
    return held.first(std::min(static_cast<std::size_t>(std::max(tree.nwatershed, 0)), held.size()));
}
inline std::span<const Watershed> counted_watersheds(const Tree& tree) {
    const std::span<const Watershed> held = watersheds_of(tree);
    return held.first(std::min(static_cast<std::size_t>(std::max(tree.nwatershed, 0)), held.size()));
}

// Groundwater reservoirs of a watershed; 0 while its list is absent.
inline int reservoir_count(const Watershed& w) {
    return w.groundwater.reservoirs ? static_cast<int>(w.groundwater.reservoirs->size()) : 0;
}

// Groundwater influence stores of a watershed; 0 while its list is absent.
inline int influence_count(const Watershed& w) {
    return w.influence.groundwater ? static_cast<int>(w.influence.groundwater->size()) : 0;
}

}  // namespace mod_tree
