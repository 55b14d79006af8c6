/*
 * Holds column-major series data, one column of ntime values per variable, and applies a transform
 * in place to every non-missing value. allocate_from_integer sizes the dates and values; column
 * gives a checked view of one variable, empty when out of range.
 */
#include "abstract_input_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "utils/text.hpp"

namespace mod_abstract_input_output {

Series_transform parse_transform(std::string_view name) {
    // Trailing blanks are ignored, and any name not listed means no transform.
    name = mod_text::trim_right(name);
    if (name == "square root") return Series_transform::square_root;
    if (name == "inverse") return Series_transform::inverse;
    if (name == "fifth root") return Series_transform::fifth_root;
    if (name == "log") return Series_transform::log;
    return Series_transform::none;
}

}  // namespace mod_abstract_input_output

void Abstract_input_output::allocate_from_integer(int rows, int columns) {
    ntime = rows;
    nvar = columns;
    // Negative counts size the storage as 0, though ntime and nvar keep the values given.
    const auto n_rows = static_cast<std::size_t>(std::max(rows, 0));
    const auto n_columns = static_cast<std::size_t>(std::max(columns, 0));
    dates.emplace(n_rows);
    data.emplace(n_rows * n_columns, 0.0f);
}

void Abstract_input_output::transform(std::string_view name) {
    transform(mod_abstract_input_output::parse_transform(name));
}

void Abstract_input_output::transform(Series_transform kind) {
    if (kind == Series_transform::none || !data) return;
    const float missing = nodata;
    // A zero has no inverse and no logarithm: it becomes missing first.
    if (kind == Series_transform::inverse || kind == Series_transform::log) {
        for (float& v : *data)
            if (v == 0.0f) v = missing;
    }
    for (float& v : *data) {
        // Missing values, including the zeros just converted, are left untouched.
        if (v == missing) continue;
        switch (kind) {
            case Series_transform::square_root: v = std::sqrt(v); break;
            case Series_transform::inverse: v = 1.0f / v; break;
            case Series_transform::fifth_root: v = std::pow(v, 0.2f); break;
            case Series_transform::log: v = std::log(v); break;
            case Series_transform::none: break;
        }
    }
}

bool Abstract_input_output::has_column(int j) const {
    if (!data || ntime <= 0 || j < 0 || j >= nvar) return false;
    // Column j occupies [j·ntime, (j+1)·ntime); with ntime 4, column 2 needs at least 12 values.
    return data->size() >= (static_cast<std::size_t>(j) + 1) * static_cast<std::size_t>(ntime);
}

std::span<float> Abstract_input_output::column(int j) {
    // Out-of-range columns or short storage yield an empty span rather than a pointer past the
    // data.
    if (!has_column(j)) return {};
    return {data->data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(ntime),
            static_cast<std::size_t>(ntime)};
}

std::span<const float> Abstract_input_output::column(int j) const {
    if (!has_column(j)) return {};
    return {data->data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(ntime),
            static_cast<std::size_t>(ntime)};
}
