/*
 * Shared helpers for the state parts. Names are compared after trimming trailing blanks, tree
 * sizes are clamped into block lengths, and possibly absent arrays are seen as spans that are
 * empty when absent. The name-keyed helpers take the pointer a part's name lookup returns, so an
 * unknown name (nullptr) and an absent array both give 0 or copy nothing.
 */
#include "states_component.hpp"

#include <algorithm>

#include "utils/text.hpp"

namespace mod_states_component {

std::string_view state_name(std::string_view name) { return mod_text::trim_right(name); }

int block(int n) { return std::max(n, 0); }

std::span<const float> elements(const std::optional<std::vector<float>>& array) {
    if (!array) return {};
    return {array->data(), array->size()};
}

std::span<float> elements(std::optional<std::vector<float>>& array) {
    if (!array) return {};
    return {array->data(), array->size()};
}

std::span<const float> window_block(const Flow_window& window, int n) {
    const std::span<const float> all = elements(window);
    const auto count = static_cast<std::size_t>(block(n));
    // Only a window longer than its block is cut. With 5 flows and n = 3, last(3) gives elements 2
    // to 4, the most recent ones. With n = -1, block gives 0 and the span is empty.
    return all.size() > count ? all.last(count) : all;
}

std::span<float> window_block(Flow_window& window, int n) {
    const std::span<float> all = elements(window);
    const auto count = static_cast<std::size_t>(block(n));
    return all.size() > count ? all.last(count) : all;
}

void copy_front(std::optional<std::vector<float>>& target,
                const std::optional<std::vector<float>>& source) {
    // Copying onto the same array is skipped. Neither length changes, so a target longer than its
    // source keeps its tail.
    if (!target || !source || &target == &source) return;
    const std::size_t m = std::min(target->size(), source->size());
    std::copy_n(source->begin(), m, target->begin());
}

int vector_size(const std::optional<std::vector<float>>* array) {
    return array && *array ? static_cast<int>((*array)->size()) : 0;
}

void get_vector(const std::optional<std::vector<float>>* array, std::span<float> values) {
    if (!array || !*array) return;
    std::copy_n((*array)->begin(), std::min(values.size(), (*array)->size()), values.begin());
}

}  // namespace mod_states_component
