/*
 * Sizes the lag list, creating it on the first call and resizing it only when the count changes.
 */
#include "parameters/influence.hpp"

#include <algorithm>
#include <cstddef>

void Influence::init_influences(int n) {
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    if (!groundwater)
        groundwater.emplace(size);
    else if (groundwater->size() != size)
        groundwater->resize(size);
}
