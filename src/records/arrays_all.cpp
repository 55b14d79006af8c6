/*
 * Builds the array shared by a list of optional arrays. The template helper compares the first n
 * wrappers element by element and copies out the first array only when all of them match and none
 * holds a NaN. The two public functions bind it to int and float.
 */
#include "records/arrays_all.hpp"

#include <algorithm>
#include <cstddef>

namespace {

template <class Wrap, class T>
void common_array(int n, std::span<const Wrap> fields, std::optional<std::vector<T>>& field_out) {
    field_out.reset();
    // A negative n counts as 0, and an n beyond the list is capped: n = 5 over 3 wrappers compares
    // 3.
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), fields.size());
    if (count == 0) return;
    const auto& first = fields.front().field;
    if (!first || first->empty()) return;
    for (std::size_t i = 1; i < count; ++i) {
        const auto& other = fields[i].field;
        if (!other || other->size() != first->size()) return;
        // == on floats: a NaN anywhere makes the arrays differ
        for (std::size_t j = 0; j < first->size(); ++j)
            if (!((*other)[j] == (*first)[j])) return;
    }
    // a NaN in the first array alone also differs from itself
    for (const T& x : *first)
        if (!(x == x)) return;
    // Reached only when every compared array has the first one's size and elements, so copying the
    // first stands for all of them.
    field_out = *first;
}

}  // namespace

namespace mod_arrays_all {

void create_arrays_integer(int n, std::span<const Int_wrap_field> fields,
                           std::optional<std::vector<int>>& field_out) {
    common_array(n, fields, field_out);
}

void create_arrays_real(int n, std::span<const Real_wrap_field> fields,
                        std::optional<std::vector<float>>& field_out) {
    common_array(n, fields, field_out);
}

}  // namespace mod_arrays_all
