/*
 * Sizes, zeroes and writes the result series of Output_collection by walking
 * mod_result_series::all, whose rows name each series by a member pointer: either a single Output
 * or an optional array of one Output per reservoir. init_output_collection must run first, since
 * it copies the row dates, stores the river-budget switch, sizes every series and allocates the
 * final states. The writers then read those members: a single series goes through Output::write,
 * and budget files go through write_watershed_files, which gathers each watershed's column of
 * every budget series into one file per watershed. init_to_zeros clears everything, or everything
 * but chosen step ranges of chosen columns.
 */
#include "output_collection.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

#include "io/result_series.hpp"
#include "parameters/tree_watersheds.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/result_file.hpp"

namespace {

using mod_tree::watersheds_of;

// Sizes the series of a row for ntime rows by n columns of zeros; an array per reservoir
// is replaced by n_res new series (missing value 1e20).
void size_series(Output_collection& outputs, const Result_series& row, int ntime, int n, int n_res) {
    // A row names a single series or a per-reservoir array, never both, so the other branch
    // dereferences per_reservoir.
    if (row.single) {
        Output& series = outputs.*row.single;
        series.initialize_output(ntime, n);
        // Only rows with a missing value set it; the others keep the series' own nodata.
        if (row.missing) series.nodata = *row.missing;
        return;
    }
    Reservoir_series& array = outputs.*row.per_reservoir;
    // emplace discards any previous array, so its series are new rather than resized; a negative
    // n_res gives an empty array.
    array.emplace(static_cast<std::size_t>(std::max(n_res, 0)));
    for (Output& series : *array) {
        series.initialize_output(ntime, n);
        if (row.missing) series.nodata = *row.missing;
    }
}

void zero(Output& series) {
    if (series.data) std::fill(series.data->begin(), series.data->end(), 0.0f);
}

const Output* element(const Reservoir_series& array, int k) {
    // A negative k converts to a huge size_t and so also gives null.
    if (!array || static_cast<std::size_t>(k) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(k)];
}

// Appends k, formatted by I0, after the title, giving the per-reservoir column titles such as
// reservoir 2 of "Gw_h.".
std::string numbered(std::string_view name, int k) {
    std::string text(name);
    mod_fixed_format::append_int(text, k, mod_fixed_format::I0);
    return text;
}

using Budget_column = mod_output_collection::Watershed_column;
using mod_output_collection::dates_of;

void write_budget_files(std::string_view directory, const Tree& tree, int first, int last,
                        const std::vector<Budget_column>& columns,
                        const std::optional<std::vector<Datetime>>& dates, Error& error) {
    // Budget files have no prefix, 19-character titles and F19_5 values.
    mod_output_collection::write_watershed_files(directory, "", tree, first, last, columns,
                                                 dates_of(dates), mod_fixed_format::A19,
                                                 mod_fixed_format::F19_5, error);
}

// The columns of the store budget files, or of the river budget files, in file order.
std::vector<Budget_column> budget_file_columns(const Output_collection& outputs, bool river_budget,
                                               const Tree& tree) {
    // With max_reservoirs 2 the store budget columns run from Rainfall to GW_unmet_pump, then the
    // Gw_baseflow. to Gw_h. columns of reservoir 1, then those of reservoir 2.
    std::vector<Budget_column> columns;
    const auto in_file = [&](const Result_series& row) {
        // Rows with an empty title, such as riverflow, r_snow and local_flow, never become
        // columns.
        return row.river_budget == river_budget && !row.budget_title.empty();
    };
    for (const Result_series& row : mod_result_series::all)
        if (row.single && in_file(row)) columns.push_back({std::string(row.budget_title), &(outputs.*row.single)});
    for (int k = 0; k < tree.sizes.max_reservoirs; ++k)
        for (const Result_series& row : mod_result_series::all)
            if (row.per_reservoir && in_file(row))
                columns.push_back({numbered(row.budget_title, k + 1), element(outputs.*row.per_reservoir, k)});
    return columns;
}

}  // namespace

namespace mod_output_collection {

void write_watershed_files(std::string_view directory, std::string_view prefix, const Tree& tree,
                           int first, int last, std::span<const Watershed_column> columns,
                           std::span<const Datetime> dates, mod_fixed_format::Text_field title_field,
                           mod_fixed_format::Fixed_field value_field, Error& error) {
    using namespace mod_fixed_format;
    // Trailing blanks of the directory are dropped before it is used in paths and messages.
    const std::string dir = mod_io::trim_path(directory);
    const int n = std::max(tree.nwatershed, 0);
    const auto watersheds = watersheds_of(tree);
    // When last < first the files get the header only, and the series and dates are not checked.
    const bool has_rows = last >= first;

    // Everything is checked before the first file is touched.
    bool match = watersheds.size() >= static_cast<std::size_t>(n);
    if (has_rows && n > 0) {
        // Step last reads element last - 1 of the dates, so at least last dates are needed;
        // holds(last, n) checks that every series has rows up to last for all n watersheds.
        match = match && first >= 1 && dates.size() >= static_cast<std::size_t>(last);
        for (const auto& column : columns)
            match = match && column.series && column.series->holds(last, n);
    }
    if (!match) {
        set_error(error, "Series, dates and watersheds do not match in writing \"" + dir + "\".");
        return;
    }

    // The header is the same in every file, so it is formatted once.
    std::string header;
    Line names(header);
    names.text("Date", A19);
    for (const auto& column : columns) names.text(column.name, title_field);
    names.end();

    // One pointer per column into the current watershed's values, refreshed per file; fetched only
    // when rows are written, since a column's series may be null otherwise.
    std::vector<const float*> values(columns.size());
    for (int w = 0; w < n; ++w) {
        std::string path = dir + "/";
        path += prefix;
        path += "watershed_";
        append_int(path, watersheds[static_cast<std::size_t>(w)].id, I0);
        path += ".csv";

        // A file that cannot be written is reported; the other watersheds' files are
        // still written.
        Error file_error;
        mod_result_file::Result_file file;
        file.open(path, file_error);
        if (!file_error) {
            std::string& out = file.text();
            out += header;
            if (has_rows) {
                for (std::size_t c = 0; c < columns.size(); ++c)
                    values[c] = columns[c].series->column(w).data();
            }
            // A failed flush ends this file's rows, and close is then skipped.
            for (int step = first; step <= last && !file_error; ++step) {
                const auto row = static_cast<std::size_t>(step - 1);
                Line line(out);
                line.datetime(mod_output::datetime_fields(dates[row]));
                for (const float* column : values) line.fixed(column[row], value_field);
                line.end();
                file.flush(file_error);
            }
            if (!file_error) file.close(file_error);
        }
        // Only the first failing file's error reaches the caller; later ones are dropped.
        if (file_error && !error) error = std::move(file_error);
    }
}

}  // namespace mod_output_collection

void Output_collection::allocate_riverflow_budget(int ntime, int n, int n_res) {
    // Sizes only the rows flagged river_budget; init_output_collection calls this only with the
    // switch on.
    for (const Result_series& row : mod_result_series::all)
        if (row.river_budget) size_series(*this, row, ntime, n, n_res);
}

void Output_collection::init_to_zeros() { init_to_zeros({}, {}); }

void Output_collection::init_to_zeros(std::span<const float* const> columns,
                                      std::span<const Step_range> kept) {
    // Rows (from 0) not in any kept range, as [begin, end) gaps, the same for every column.
    std::vector<Step_range> ranges(kept.begin(), kept.end());
    // Sorted by first step so one pass per column can zero the gaps between kept ranges in order.
    std::sort(ranges.begin(), ranges.end(),
              [](const Step_range& a, const Step_range& b) { return a.first < b.first; });
    const auto zero_series = [&](Output& series) {
        if (!series.data) return;
        std::vector<float>& values = *series.data;
        const auto rows = static_cast<std::size_t>(std::max(series.ntime, 0));
        const auto n = static_cast<std::size_t>(std::max(series.nvar, 0));
        // A vector shorter than ntime by nvar cannot be walked by columns, so it is cleared whole.
        if (values.size() < rows * n) {
            zero(series);
            return;
        }
        for (std::size_t j = 0; j < n; ++j) {
            float* column = values.data() + j * rows;
            // Columns are matched by the address of their first value; the list must be sorted by
            // std::less, or binary_search may miss a column, which is then cleared fully.
            if (!std::binary_search(columns.begin(), columns.end(), column, std::less<const float*>{})) {
                std::fill_n(column, rows, 0.0f);
                continue;
            }
            // row is the first row not yet zeroed or kept. With 10 rows and kept {3,5} and {8,12}:
            // rows 0-1 are zeroed and row becomes 5, then rows 5-6 are zeroed and row becomes 10,
            // so steps 3-5 and 8-10 survive.
            std::size_t row = 0;
            for (const Step_range& range : ranges) {
                // Empty ranges and ranges ending before step 1 keep nothing; a first below 1
                // counts from step 1.
                if (range.last < range.first || range.last < 1) continue;
                const auto begin = static_cast<std::size_t>(std::max(range.first, 1) - 1);
                const auto end = std::min(static_cast<std::size_t>(range.last), rows);
                if (begin > row) std::fill(column + row, column + std::min(begin, rows), 0.0f);
                // max keeps an overlapping or nested range from moving row back.
                row = std::max(row, end);
            }
            if (row < rows) std::fill(column + row, column + rows, 0.0f);
        }
        // Values past ntime by nvar, when the vector is longer, are zeroed too.
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(rows * n), values.end(), 0.0f);
    };
    for (const Result_series& row : mod_result_series::all) {
        // With the switch off, the river budget series may be unsized or hold a previous run and
        // are left untouched.
        if (row.river_budget && !budget_riverflow) continue;
        if (row.single) {
            zero_series(this->*row.single);
        } else if (Reservoir_series& array = this->*row.per_reservoir) {
            for (Output& series : *array) zero_series(series);
        }
    }
}

void Output_collection::write_output(std::string_view path, const Output& output, const Tree& tree,
                                     std::optional<int> first, std::optional<int> last,
                                     Error& error) const {
    std::span<const Datetime> row_dates;
    // Without dates the span is empty, so writing any row fails the check in Output::write; a
    // header alone needs none.
    if (dates) row_dates = *dates;
    output.write(mod_io::trim_path(path), watersheds_of(tree), row_dates, first, last, error);
}

void Output_collection::write_budget(std::string_view directory, const Tree& tree, int first,
                                     int last, Error& error) const {
    write_budget_files(directory, tree, first, last, budget_columns(tree), dates, error);
}

std::vector<Budget_column> Output_collection::budget_columns(const Tree& tree) const {
    return budget_file_columns(*this, false, tree);
}


void Output_collection::init_output_collection(int ntime, std::span<const Datetime> row_dates,
                                               const Tree& tree,
                                               const Output_settings& output_settings) {
    const int n = tree.nwatershed;
    const int n_res = tree.sizes.max_reservoirs;
    c_setlocale();
    budget_riverflow = output_settings.budget_riverflow;
    // The dates are copied, so the caller's span need not outlive this call.
    dates.emplace(row_dates.begin(), row_dates.end());
    // The river budget series are left as they are when it is off.
    for (const Result_series& row : mod_result_series::all)
        if (!row.river_budget) size_series(*this, row, ntime, n, n_res);
    // When the switch is off the river budget series keep whatever they held.
    if (budget_riverflow) allocate_riverflow_budget(ntime, n, n_res);
    // Reassigned before allocation so nothing of an earlier initialization remains in the final
    // states.
    final_states = States_collection{};
    final_states.allocate_states(n, tree.sizes, budget_riverflow);
}

void Output_collection::init_output_collection(int ntime, std::span<const My_date> row_dates,
                                               const Tree& tree,
                                               const Output_settings& output_settings) {
    // Only the calendar part of each date is kept; a temporary vector suffices since the delegate
    // copies it.
    std::vector<Datetime> calendar;
    calendar.reserve(row_dates.size());
    for (const My_date& d : row_dates) calendar.push_back(d.date);
    init_output_collection(ntime, std::span<const Datetime>(calendar), tree, output_settings);
}

void Output_collection::write_states(std::string_view path, const Tree& tree,
                                     Error& error) const {
    std::vector<int> ids;
    const auto watersheds = watersheds_of(tree);
    // Ids of at most nwatershed watersheds, fewer if the tree lists fewer.
    const auto n = std::min(static_cast<std::size_t>(std::max(tree.nwatershed, 0)), watersheds.size());
    ids.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ids.push_back(watersheds[i].id);
    final_states.to_file(path, ids, error);
}

void Output_collection::write_riverflow_budget(std::string_view directory, const Tree& tree,
                                               int first, int last, Error& error) const {
    // With the switch off nothing is written and the error is left as it is.
    if (!budget_riverflow) return;
    write_budget_files(directory, tree, first, last, riverflow_budget_columns(tree), dates, error);
}

std::vector<Budget_column> Output_collection::riverflow_budget_columns(const Tree& tree) const {
    return budget_file_columns(*this, true, tree);
}

void Output_collection::write_riverflow(std::string_view path, const Tree& tree,
                                        std::optional<int> first, std::optional<int> last,
                                        Error& error) const {
    write_output(path, riverflow, tree, first, last, error);
}

void Output_collection::write_watertable(std::string_view path, const Tree& tree,
                                         std::optional<int> first, std::optional<int> last,
                                         Error& error) const {
    write_output(path, watertable, tree, first, last, error);
}
