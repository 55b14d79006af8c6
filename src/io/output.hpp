// One simulated series of a run: a value per step and per watershed, written as CSV.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/abstract_input_output.hpp"
#include "parameters/watershed.hpp"
#include "utils/dates.hpp"
#include "utils/fixed_format.hpp"
#include "utils/toml_error.hpp"

namespace mod_output {

// The 19-character "%F %H:%M:%S" fields of a calendar date-time (milliseconds dropped).
mod_fixed_format::Datetime_fields datetime_fields(const Datetime& date);

// Those fields as a text, as messages name a date ("2001-01-03 00:00:00").
std::string datetime_text(const Datetime& date);

}  // namespace mod_output

// Row i (0-based) is step i + 1; column j (0-based) is the watershed at position j of
// the tree. Values are column-major, so one watershed's series is contiguous.
struct Output : Abstract_input_output {
    // ntime rows by n columns of zeros (none for a count of 0 or less); the dates, the
    // missing value and the other fields are kept.
    void initialize_output(int ntime, int n);

    // Frees the values and the dates.
    void destroy_output();

    // Writes rows first to last (steps, from 1; absent: 1 and ntime) into the file at
    // `filename`, used as given: a header of "Date" and the ids of the first nvar
    // watersheds, then per row its date from `dates` (element i for step i + 1) and the
    // values. last < first writes the header only.
    void write(std::string_view filename, std::span<const Watershed> watersheds,
               std::span<const Datetime> dates, std::optional<int> first, std::optional<int> last,
               Error& error) const;

    // Fast unchecked access for the engine's loop: row (0-based, step row + 1), column.
    float& cell(int row, int column) {
        return (*data)[static_cast<std::size_t>(column) * static_cast<std::size_t>(ntime) +
                       static_cast<std::size_t>(row)];
    }
    float cell(int row, int column) const {
        return (*data)[static_cast<std::size_t>(column) * static_cast<std::size_t>(ntime) +
                       static_cast<std::size_t>(row)];
    }

    // Whether the values hold row, column (both 0-based).
    bool has_cell(int row, int column) const;
    // Whether the values hold rows 0 to rows - 1 of columns 0 to columns - 1, and exactly
    // ntime rows of nvar columns.
    bool holds(int rows, int columns) const;
};
