/*
 * Sets up and writes the forecast member series held in optional arrays.
 * init_forecast_output_collection must run before writing: it copies the dates and gives both
 * kinds n zeroed series. Both writers go through write_members, which checks every series, title
 * and date together, then pairs each title with its series and hands the whole set to the
 * per-watershed file writer.
 */
#include "forecast/forecast_output_collection.hpp"

#include <algorithm>
#include <cstddef>

#include "io/output_collection.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"

void Forecast_output_collection::init_forecast_output_collection(int ntime, int nvar, int n,
                                                                 std::span<const Datetime> row_dates) {
    dates.emplace(row_dates.begin(), row_dates.end());
    // A negative member count gives empty arrays, which write_members then skips.
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    riverflow.emplace(count);
    watertable.emplace(count);
    for (Output& o : *riverflow) o.initialize_output(ntime, nvar);
    for (Output& o : *watertable) o.initialize_output(ntime, nvar);
}

void Forecast_output_collection::write_riverflow_members(std::string_view directory, const Tree& tree,
                                                         std::span<const std::string> titles,
                                                         Error& error) const {
    write_members(directory, "riverflow", riverflow, tree, titles, error);
}

void Forecast_output_collection::write_watertable_members(std::string_view directory, const Tree& tree,
                                                          std::span<const std::string> titles,
                                                          Error& error) const {
    write_members(directory, "watertable", watertable, tree, titles, error);
}

void Forecast_output_collection::write_members(std::string_view directory, std::string_view prefix,
                                               const std::optional<std::vector<Output>>& series,
                                               const Tree& tree, std::span<const std::string> titles,
                                               Error& error) const {
    if (!series || series->empty() || tree.nwatershed <= 0) return;
    const std::string dir = mod_io::trim_path(directory);
    const std::string name = mod_io::trim_path(prefix);
    // The first series sets the row count that every other series and the dates must match.
    const int rows = series->front().ntime;
    const auto n = static_cast<std::size_t>(tree.nwatershed);

    // Every series has the rows of the first and a column per watershed, every series a
    // title of 15 characters and every row a date: otherwise nothing is written.
    bool match = titles.size() == series->size() && rows >= 0 && dates &&
                 dates->size() >= static_cast<std::size_t>(rows);
    // Each title must be exactly 15 characters, the width of the A15 header field.
    for (const std::string& title : titles) match = match && title.size() == 15;
    for (const Output& s : *series)
        match = match && s.ntime == rows && s.nvar >= tree.nwatershed && s.holds(rows, tree.nwatershed);
    // Any mismatch reports an error and returns before the first file is written.
    if (!match || !tree.watersheds || tree.watersheds->size() < n) {
        set_error(error, "Forecast series, dates, titles and watersheds do not match in writing the " + name +
                             " members into \"" + dir + "\".");
        return;
    }

    std::vector<mod_output_collection::Watershed_column> columns;
    columns.reserve(series->size());
    // Series k is headed by titles[k]; the columns point into the series rather than holding
    // copies.
    for (std::size_t k = 0; k < series->size(); ++k) columns.push_back({titles[k], &(*series)[k]});
    mod_output_collection::write_watershed_files(dir, name + "_", tree, 1, rows, columns, *dates,
                                                 mod_fixed_format::A15, mod_fixed_format::F15_5, error);
}
