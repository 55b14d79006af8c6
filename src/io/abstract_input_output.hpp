// Common record of every time series: values per row and column, row dates, missing value.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "utils/dates.hpp"

// Transforms applied to flows before they are compared (scoring and calibration).
enum class Series_transform { none, square_root, inverse, fifth_root, log };

namespace mod_abstract_input_output {

// "square root", "inverse", "fifth root" or "log", trailing blanks ignored and case
// significant; any other name (such as "no") is `none`.
Series_transform parse_transform(std::string_view name);

}  // namespace mod_abstract_input_output

// Row i (0-based) of a series is step i + 1; column j (0-based) is a watershed or a
// variable. Values are column-major: element (i, j) is data[j * ntime + i], so one
// column is contiguous.
struct Abstract_input_output {
    std::optional<std::vector<float>> data;     // ntime * nvar values, absent until sized
    std::optional<std::vector<My_date>> dates;  // ntime dates, absent until sized
    int ntime = 0;
    int nvar = 0;
    float nodata = 1e20f;     // missing value
    My_date starting_date;    // first row of a file without dates
    int time_step = 0;        // [s] between rows of a file without dates; 0 = not given

    // Sizes the record to ntime rows and nvar columns: both arrays are rebuilt, the
    // values 0 and the dates default (a count of 0 or less gives empty arrays).
    void allocate_from_integer(int ntime, int nvar);

    // Transforms every value that is not nodata in place; "inverse" and "log" first
    // turn exact zeros into nodata.
    void transform(std::string_view name);
    void transform(Series_transform kind);

    // Column j (0-based); empty when the values do not hold it.
    std::span<float> column(int j);
    std::span<const float> column(int j) const;

private:
    bool has_column(int j) const;
};
