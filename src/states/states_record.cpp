/*
 * Moves state values between a flat float row and the state parts through one cursor. Writers call
 * allocate_states_record and then init_states_record, and append in column order. Readers call
 * init_states_record with a row and return values in the same order. Each block call advances the
 * cursor by its full n even when the row is absent or too short, so the blocks after it stay at
 * their own columns.
 */
#include "states_record.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Number of elements of a block of n at `position` that lie inside a row of `size`,
// limited to `wanted`.
std::size_t in_row(int position, int n, std::size_t wanted, std::size_t size) {
    // For example, position 8, n 4, an array of 10 and a row of 10 give min(10, 4, 2) = 2.
    if (position < 0 || n <= 0 || static_cast<std::size_t>(position) >= size) return 0;
    return std::min({wanted, static_cast<std::size_t>(n), size - static_cast<std::size_t>(position)});
}

}  // namespace

void States_record::allocate_states_record(int n) {
    values.emplace(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
}

void States_record::append_real(float x) {
    if (values && position >= 0 && static_cast<std::size_t>(position) < values->size())
        (*values)[static_cast<std::size_t>(position)] = x;
    ++position;
}

void States_record::append_int(int i) { append_real(static_cast<float>(i)); }

void States_record::append_1d(std::span<const float> array, int n) {
    if (values) {
        const std::size_t m = in_row(position, n, array.size(), values->size());
        std::copy_n(array.begin(), m, values->begin() + position);
    }
    // The cursor moves by n, not by the m values copied, so the next block starts at its own
    // column.
    position += n;
}

void States_record::return_real(float& x) {
    if (values && position >= 0 && static_cast<std::size_t>(position) < values->size())
        x = (*values)[static_cast<std::size_t>(position)];
    ++position;
}

void States_record::return_int(int& i) {
    float x = 0.0f;
    // Decided before return_real moves the cursor. Outside the row, i keeps its value.
    const bool inside = values && position >= 0 && static_cast<std::size_t>(position) < values->size();
    return_real(x);
    if (!inside) return;
    // Converting a float outside the int range is undefined; clamp instead.
    constexpr float lowest = -2147483648.0f;  // -2^31, exact in float
    // The upper bound -lowest is 2^31, the first float above INT_MAX. For example, 3e9 gives
    // INT_MAX, -2.7 gives -2 and -2^31 gives INT_MIN.
    if (std::isnan(x))
        i = 0;
    else if (x >= -lowest)
        i = std::numeric_limits<int>::max();
    else if (x <= lowest)
        i = std::numeric_limits<int>::min();
    else
        i = static_cast<int>(x);
}

void States_record::return_1d(std::span<float> array, int n) {
    if (values) {
        const std::size_t m = in_row(position, n, array.size(), values->size());
        std::copy_n(values->begin() + position, m, array.begin());
    }
    position += n;
}

void States_record::init_states_record(int start) {
    position = start;
    // The row keeps its length, and an absent row stays absent.
    if (values) std::fill(values->begin(), values->end(), 0.0f);
}

void States_record::init_states_record(std::span<const float> row, int start) {
    position = start;
    values.emplace(row.begin(), row.end());
}

void States_record::increment_n(int n) { position += n; }
