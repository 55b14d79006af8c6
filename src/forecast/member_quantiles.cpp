#include "forecast/member_quantiles.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::size_t size(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// An integer whose order is the order of the values, every NaN last: the sign bit kept and
// the other bits of a negative value reversed, NaN made the one quiet NaN above infinity.
// -0 sorts just before +0, which `<` holds equal.
inline std::int32_t sort_key(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t nan = 0u - static_cast<std::uint32_t>((bits & 0x7FFFFFFFu) > 0x7F800000u);
    bits = (bits & ~nan) | (0x7FC00000u & nan);
    const auto key = static_cast<std::int32_t>(bits);
    return key ^ ((key >> 31) & 0x7FFFFFFF);
}

// Cells sorted side by side by process_quantiles.
constexpr std::size_t sort_lanes = 16;

// Lane by lane, the smaller key into a and the larger into b; a fixed count of lanes and
// selects rather than std::min and std::max let the compiler make it vector code. Kept out
// of line: inlined into the network, it is vectorised across the network's rows instead,
// element by element, several times slower.
[[gnu::noinline]] void order_lanes(std::int32_t* a, std::int32_t* b) {
    for (std::size_t i = 0; i < sort_lanes; ++i) {
        const std::int32_t x = a[i];
        const std::int32_t y = b[i];
        a[i] = x < y ? x : y;
        b[i] = x < y ? y : x;
    }
}

inline float value_of_key(std::int32_t key) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(key ^ ((key >> 31) & 0x7FFFFFFF)));
}

}  // namespace

namespace mod_member_quantiles {

void process_quantiles(const Forecast_quantiles& table, std::span<const Output> member_series,
                       std::span<Output> quantile_series) {
    const int m = static_cast<int>(member_series.size());
    if (m == 0 || quantile_series.empty()) return;
    const int rows = member_series.front().ntime;
    const int columns = member_series.front().nvar;
    for (const Output& s : member_series)
        if (s.ntime != rows || s.nvar != columns || !s.holds(rows, columns)) return;
    const std::size_t cells = size(rows) * size(columns);

    // Per quantile: its output values (null for a table of another shape) and its two
    // ranks, counted from 1 and kept within the members whatever the settings hold.
    struct Target {
        float* values;
        std::size_t lo;
        std::size_t hi;
        float weight;
    };
    std::vector<Target> targets;
    const int n_quantiles = std::min(static_cast<int>(quantile_series.size()), table.size());
    for (int q = 0; q < n_quantiles; ++q) {
        Output& out = quantile_series[size(q)];
        const bool fits = out.ntime == rows && out.nvar == columns && out.holds(rows, columns);
        targets.push_back({fits ? out.data->data() : nullptr, size(std::clamp(table.lower(q), 1, m) - 1),
                           size(std::clamp(table.upper(q), 1, m) - 1), (*table.weights)[size(q)]});
    }

    // Blocks of cells side by side: each cell's m member values sorted (NaN last) by an
    // odd-even transposition network on order-preserving integer keys, branch-free so that
    // the cells of a block sort together in vector registers; then every quantile.
    constexpr std::size_t block = sort_lanes;
    std::vector<const float*> member_values(size(m));
    for (int k = 0; k < m; ++k) member_values[size(k)] = member_series[size(k)].data->data();
    std::vector<std::int32_t> keys(size(m) * block);
    for (std::size_t first = 0; first < cells; first += block) {
        const std::size_t lanes = std::min(block, cells - first);
        for (std::size_t k = 0; k < size(m); ++k) {
            std::int32_t* row = keys.data() + k * block;
            const float* member = member_values[k] + first;
            for (std::size_t i = 0; i < lanes; ++i) row[i] = sort_key(member[i]);
            std::fill(row + lanes, row + block, std::numeric_limits<std::int32_t>::max());
        }
        for (int pass = 0; pass < m; ++pass)
            for (int j = pass & 1; j + 1 < m; j += 2) {
                std::int32_t* a = keys.data() + size(j) * sort_lanes;
                order_lanes(a, a + sort_lanes);
            }
        for (const Target& t : targets) {
            if (t.values == nullptr) continue;
            const std::int32_t* lo = keys.data() + t.lo * block;
            const std::int32_t* hi = keys.data() + t.hi * block;
            for (std::size_t i = 0; i < lanes; ++i)
                t.values[first + i] = value_of_key(hi[i]) * t.weight + value_of_key(lo[i]) * (1.0f - t.weight);
        }
    }
}

}  // namespace mod_member_quantiles
