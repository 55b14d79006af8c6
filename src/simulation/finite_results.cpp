/*
 * Searches the series a simulation or forecast has just written for the first NaN or infinity,
 * reading the in-memory outputs the result files were written from. first_in_simulation and
 * first_in_forecast visit the files in writing order and hand each one to in_series_file,
 * in_watershed_files or in_states_file. Those helpers gather column pointers and let first_cell
 * find the earliest non-finite row. The first hit becomes a Non_finite_value holding the file
 * path, watershed id, date and column title. message formats it, and check_simulation and
 * check_forecast set the error with that text.
 */
#include "simulation/finite_results.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "io/output.hpp"
#include "io/output_collection.hpp"
#include "simulation/forecast_simulation.hpp"
#include "simulation/simulation.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"

namespace mod_finite_results {

namespace {

using mod_output_collection::Watershed_column;
using mod_output_collection::dates_of;

// A non-finite value found by first_cell: its 0-based row, the index of its column in the span it
// was searched in, and the value.
struct Cell {
    std::size_t row;
    std::size_t column;
    float value;
};

// The first non-finite cell of rows [from, to) of equally long columns, in reading order.
// Each column is read whole (they are contiguous); a later column wins only with an
// earlier row, so each one is read no further than the best row so far.
std::optional<Cell> first_cell(std::span<const float* const> columns, std::size_t from, std::size_t to) {
    std::optional<Cell> found;
    // end shrinks to each hit's row, so later columns scan only earlier rows and a tie keeps the
    // earlier column; e.g. column 0 bad at row 7 and column 1 at row 3 gives end 7, then 3, and
    // the result is row 3, column 1.
    std::size_t end = to;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const float* values = columns[c];
        for (std::size_t r = from; r < end; ++r) {
            if (std::isfinite(values[r])) continue;
            found = Cell{r, c, values[r]};
            end = r;
            break;
        }
    }
    // Empty when every cell in the range is finite, or when from is not below to.
    return found;
}

std::string date_text(std::span<const Datetime> dates, std::size_t row) {
    // A row past the date list gives an empty date instead of reading beyond it.
    return row < dates.size() ? mod_output::datetime_text(dates[row]) : std::string{};
}

std::string trimmed(std::string_view text) {
    // Only spaces are trimmed, at both ends; an all-blank title gives an empty string.
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

// Whether rows first to last (steps, from 1) can be read from the series for n columns.
bool readable(const Output* series, int first, int last, int n) {
    // A null series or a first step below 1 is unreadable; the remaining check on last and n is
    // left to Output::holds.
    return series != nullptr && first >= 1 && series->holds(last, n);
}

// A file of one series with a column per watershed (Output::write), rows first to last.
std::optional<Non_finite_value> in_series_file(std::string path, const Output& series, const Tree& tree,
                                               std::span<const Datetime> dates, int first, int last) {
    // A negative column count is treated as no columns.
    const int n = std::max(series.nvar, 0);
    // Each column needs a watershed entry, since the column index picks the watershed id.
    if (last < first || !readable(&series, first, last, n) || !tree.watersheds ||
        tree.watersheds->size() < static_cast<std::size_t>(n))
        return std::nullopt;
    std::vector<const float*> columns(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) columns[static_cast<std::size_t>(c)] = series.column(c).data();
    // Steps first..last, counted from 1, are rows first-1 up to but not including last; e.g. steps
    // 1 to 10 are rows 0..9.
    const auto cell = first_cell(columns, static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last));
    if (!cell) return std::nullopt;
    // The column position is the watershed position, so no column title is given.
    return Non_finite_value{std::move(path), (*tree.watersheds)[cell->column].id, date_text(dates, cell->row), {},
                            cell->value};
}

// The files "<directory>/<prefix>watershed_<id>.csv" of every watershed in tree order
// (mod_output_collection::write_watershed_files), rows first to last.
std::optional<Non_finite_value> in_watershed_files(const std::string& directory, std::string_view prefix,
                                                   const Tree& tree, std::span<const Watershed_column> columns,
                                                   std::span<const Datetime> dates, int first, int last) {
    const int n = std::max(tree.nwatershed, 0);
    // Unlike in_series_file, no check on the series' own column count is made here; each series
    // must instead hold n columns through readable.
    if (last < first || !tree.watersheds || tree.watersheds->size() < static_cast<std::size_t>(n))
        return std::nullopt;
    for (const Watershed_column& column : columns)
        if (!readable(column.series, first, last, n)) return std::nullopt;
    std::vector<const float*> values(columns.size());
    // Watersheds in tree order, one file each; the first watershed with a non-finite cell wins,
    // whatever later files hold.
    for (int w = 0; w < n; ++w) {
        for (std::size_t c = 0; c < columns.size(); ++c) values[c] = columns[c].series->column(w).data();
        const auto cell = first_cell(values, static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last));
        if (!cell) continue;
        const int id = (*tree.watersheds)[static_cast<std::size_t>(w)].id;
        std::string path = directory + "/";
        path += prefix;
        path += "watershed_";
        // The path is rebuilt as the files are named, the id written with I0.
        mod_fixed_format::append_int(path, id, mod_fixed_format::I0);
        path += ".csv";
        return Non_finite_value{std::move(path), id, date_text(dates, cell->row),
                                trimmed(columns[cell->column].name), cell->value};
    }
    return std::nullopt;
}

// The final states file (Output_collection::write_states): a row per watershed, taken at
// the step where the last run ended.
std::optional<Non_finite_value> in_states_file(std::string path, const Simulation& simulation) {
    const States_collection& states = simulation.outputs.final_states;
    const Tree& tree = simulation.tree;
    if (!tree.watersheds || !states.states) return std::nullopt;
    // n is the smallest of the three counts, so neither the tree nor the states are indexed past
    // their end.
    const std::size_t n = std::min({static_cast<std::size_t>(std::max(tree.nwatershed, 0)),
                                    tree.watersheds->size(), states.states->size()});
    if (n == 0) return std::nullopt;
    const Tree_sizes sizes = states.file_sizes();
    // The header comes from the first watershed's states; every row is read with the same file
    // sizes.
    const std::vector<std::string> names = states.states->front().get_header(sizes);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<float> row = (*states.states)[i].get_array(sizes);
        // Only as far as both the row and the header reach, so every value found has a title.
        for (std::size_t j = 0; j < std::min(row.size(), names.size()); ++j) {
            if (std::isfinite(row[j])) continue;
            // Dated by the step they were taken at; step 0 stands before the first input.
            const int step = simulation.final_states_step;
            // Step s is dated by row s-1 of the output dates.
            const std::string date = step >= 1 ? date_text(dates_of(simulation.outputs.dates),
                                                           static_cast<std::size_t>(step - 1))
                                               : "the start of the inputs";
            return Non_finite_value{std::move(path), (*tree.watersheds)[i].id, date, trimmed(names[j]), row[j]};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Non_finite_value> first_in_simulation(const Simulation& simulation, std::string_view directory,
                                                    Output_collection::Step_range written,
                                                    const std::optional<Output_settings>& switches) {
    const std::string d = mod_io::trim_path(directory);
    // Switches passed in take precedence over the simulation's own output settings.
    const Output_settings& in_force = switches ? *switches : simulation.output_settings;
    const Output_collection& out = simulation.outputs;
    const Tree& tree = simulation.tree;
    const auto dates = dates_of(out.dates);
    const int first = written.first;
    const int last = written.last;

    // Files are checked in writing order: riverflow, water table, final states, store budgets,
    // river-flow budgets; the first hit ends the search.
    if (auto found = in_series_file(d + "/riverflow.csv", out.riverflow, tree, dates, first, last)) return found;
    if (auto found = in_series_file(d + "/watertable.csv", out.watertable, tree, dates, first, last)) return found;
    if (in_force.states)
        if (auto found = in_states_file(d + "/final_states.csv", simulation)) return found;
    if (in_force.budget) {
        if (auto found = in_watershed_files(d + "/budget", "", tree, out.budget_columns(tree), dates, first, last))
            return found;
        // The river-flow budgets come last, so their result is returned as it is, found or not.
        if (out.budget_riverflow)
            return in_watershed_files(d + "/budget_riverflow", "", tree, out.riverflow_budget_columns(tree), dates,
                                      first, last);
    }
    return std::nullopt;
}

std::optional<Non_finite_value> first_in_forecast(const Forecast_simulation& simulation, std::string_view directory) {
    // Every forecast file lies in the "forecast" subdirectory.
    const std::string d = mod_io::trim_path(directory) + "/forecast";
    const Tree& tree = simulation.tree;
    const auto dates = dates_of(simulation.outputs.dates);
    const int emission = simulation.forecast_settings.iemission;
    const Output_collection& out = simulation.outputs;

    // The plain series are written only from step 1 up to the emission step, so only those rows
    // are checked.
    if (auto found = in_series_file(d + "/riverflow.csv", out.riverflow, tree, dates, 1, emission)) return found;
    if (auto found = in_series_file(d + "/watertable.csv", out.watertable, tree, dates, 1, emission)) return found;

    const Forecast_output_collection& members = simulation.forecast_outputs;
    const std::vector<std::string> titles = simulation.member_titles();
    for (const auto& [prefix, series] : {std::pair{"riverflow_", &members.riverflow},
                                         std::pair{"watertable_", &members.watertable}}) {
        // Member outputs that are absent, or whose count differs from the titles, are skipped,
        // since each member is paired with a title as its column.
        if (!*series || (*series)->size() != titles.size()) continue;
        std::vector<Watershed_column> columns;
        for (std::size_t k = 0; k < titles.size(); ++k) columns.push_back({titles[k], &(**series)[k]});
        // The row count is taken from the first member's ntime.
        const int rows = (*series)->empty() ? 0 : (*series)->front().ntime;
        // Member files are dated by the members' own dates and named with the prefix, e.g.
        // "riverflow_watershed_<id>.csv".
        if (auto found = in_watershed_files(d, prefix, tree, columns, dates_of(members.dates), 1, rows)) return found;
    }
    return std::nullopt;
}

std::string message(const Non_finite_value& found) {
    std::string value;
    mod_fixed_format::append_fixed(value, found.value, mod_fixed_format::Fixed_field{0, 5});
    std::string text = "Non-finite value " + value + " in \"" + found.path + "\" for watershed " +
                       std::to_string(found.watershed_id) + " at " + found.date;
    // Only files of one watershed carry a column title.
    if (!found.column.empty()) text += " (column " + found.column + ")";
    return text + ".";
}

void check_simulation(const Simulation& simulation, std::string_view directory, Output_collection::Step_range written,
                      const std::optional<Output_settings>& switches, Error& error) {
    // The error is left untouched when every checked value is finite.
    if (const auto found = first_in_simulation(simulation, directory, written, switches))
        set_error(error, message(*found));
}

void check_forecast(const Forecast_simulation& simulation, std::string_view directory, Error& error) {
    if (const auto found = first_in_forecast(simulation, directory)) set_error(error, message(*found));
}

}  // namespace mod_finite_results
