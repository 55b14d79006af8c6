// The result set of an ensemble forecast: the forecast dates and, for the river flow and
// the water table, one series per member (or per quantile), each forecast rows by
// watersheds, with the writer of the per-watershed member files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/output.hpp"
#include "parameters/tree.hpp"
#include "utils/dates.hpp"
#include "utils/toml_error.hpp"

// Row 0 of every series is the emission step, row r the r-th forecast step; column j is
// the watershed at position j of the tree. The two arrays have as many entries, in the
// order of the members (or of the quantiles, the member without rain first when there
// is one).
struct Forecast_output_collection {
    std::optional<std::vector<Datetime>> dates;     // of each forecast row, the emission first
    std::optional<std::vector<Output>> riverflow;   // one per member or quantile
    std::optional<std::vector<Output>> watertable;  // the same for the water table

    // dates <- a copy of `row_dates`; both arrays <- n series (none for n < 1) of ntime
    // rows by nvar columns of zeros.
    void init_forecast_output_collection(int ntime, int nvar, int n, std::span<const Datetime> row_dates);

    // "<directory>/riverflow_watershed_<id>.csv", respectively watertable_..., per
    // watershed of the tree: a "Date" column and one column per series, headed by the
    // titles (15 characters each, written as they are), values in F15.5.
    void write_riverflow_members(std::string_view directory, const Tree& tree,
                                 std::span<const std::string> titles, Error& error) const;
    void write_watertable_members(std::string_view directory, const Tree& tree,
                                  std::span<const std::string> titles, Error& error) const;

    // The member files of `series` with the file-name prefix (trailing blanks of the
    // directory ignored). One title per series, rows, dates and columns are checked
    // before anything is written; no series or no watershed writes nothing. A file that
    // cannot be written is reported and the other files are still written.
    void write_members(std::string_view directory, std::string_view prefix,
                       const std::optional<std::vector<Output>>& series, const Tree& tree,
                       std::span<const std::string> titles, Error& error) const;
};
