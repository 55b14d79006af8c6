#include "output_collection.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/result_file.hpp"

namespace {

using Series_array = std::optional<std::vector<Output>>;

// n_res series of ntime by n zeros, missing value 1e20; an existing array is replaced.
void make_reservoir_series(Series_array& array, int n_res, int ntime, int n) {
    array.emplace(static_cast<std::size_t>(std::max(n_res, 0)));
    for (Output& series : *array) series.initialize_output(ntime, n);
}

void zero(Output& series) {
    if (series.data) std::fill(series.data->begin(), series.data->end(), 0.0f);
}

std::span<const Watershed> watersheds_of(const Tree& tree) {
    if (!tree.watersheds) return {};
    return *tree.watersheds;
}

const Output* element(const Series_array& array, int k) {
    if (!array || static_cast<std::size_t>(k) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(k)];
}

std::string numbered(const char* name, int k) {
    std::string text = name;
    mod_fixed_format::append_int(text, k, mod_fixed_format::I0);
    return text;
}

using Budget_column = mod_output_collection::Watershed_column;

std::span<const Datetime> dates_of(const std::optional<std::vector<Datetime>>& dates) {
    if (!dates) return {};
    return *dates;
}

void write_budget_files(std::string_view directory, const Tree& tree, int first, int last,
                        const std::vector<Budget_column>& columns,
                        const std::optional<std::vector<Datetime>>& dates, Error& error) {
    mod_output_collection::write_watershed_files(directory, "", tree, first, last, columns,
                                                 dates_of(dates), mod_fixed_format::A19,
                                                 mod_fixed_format::F19_5, error);
}

}  // namespace

namespace mod_output_collection {

void write_watershed_files(std::string_view directory, std::string_view prefix, const Tree& tree,
                           int first, int last, std::span<const Watershed_column> columns,
                           std::span<const Datetime> dates, mod_fixed_format::Text_field title_field,
                           mod_fixed_format::Fixed_field value_field, Error& error) {
    using namespace mod_fixed_format;
    const std::string dir = mod_io::trim_path(directory);
    const int n = std::max(tree.nwatershed, 0);
    const auto watersheds = watersheds_of(tree);
    const bool has_rows = last >= first;

    // Everything is checked before the first file is touched.
    bool match = watersheds.size() >= static_cast<std::size_t>(n);
    if (has_rows && n > 0) {
        match = match && first >= 1 && dates.size() >= static_cast<std::size_t>(last);
        for (const auto& column : columns)
            match = match && column.series && column.series->holds(last, n);
    }
    if (!match) {
        set_error(error, "Series, dates and watersheds do not match in writing \"" + dir + "\".");
        return;
    }

    std::string header;
    Line names(header);
    names.text("Date", A19);
    for (const auto& column : columns) names.text(column.name, title_field);
    names.end();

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
        if (file_error && !error) error = std::move(file_error);
    }
}

}  // namespace mod_output_collection

void Output_collection::allocate_riverflow_budget(int ntime, int n, int n_res) {
    for (Output* series :
         {&rivbud_runoff, &rivbud_runoff_overflow, &rivbud_pump, &rivbud_deficit, &rivbud_exchange}) {
        series->initialize_output(ntime, n);
        series->nodata = -2.0f;
    }
    make_reservoir_series(rivbud_baseflow, n_res, ntime, n);
    make_reservoir_series(rivbud_gw_overflow, n_res, ntime, n);
    make_reservoir_series(rivbud_gw_exchanges, n_res, ntime, n);
}

void Output_collection::init_to_zeros() { init_to_zeros({}, {}); }

void Output_collection::init_to_zeros(std::span<const float* const> columns,
                                      std::span<const Step_range> kept) {
    // Rows (from 0) not in any kept range, as [begin, end) gaps, the same for every column.
    std::vector<Step_range> ranges(kept.begin(), kept.end());
    std::sort(ranges.begin(), ranges.end(),
              [](const Step_range& a, const Step_range& b) { return a.first < b.first; });
    const auto zero_series = [&](Output& series) {
        if (!series.data) return;
        std::vector<float>& values = *series.data;
        const auto rows = static_cast<std::size_t>(std::max(series.ntime, 0));
        const auto n = static_cast<std::size_t>(std::max(series.nvar, 0));
        if (values.size() < rows * n) {
            zero(series);
            return;
        }
        for (std::size_t j = 0; j < n; ++j) {
            float* column = values.data() + j * rows;
            if (!std::binary_search(columns.begin(), columns.end(), column, std::less<const float*>{})) {
                std::fill_n(column, rows, 0.0f);
                continue;
            }
            std::size_t row = 0;
            for (const Step_range& range : ranges) {
                if (range.last < range.first || range.last < 1) continue;
                const auto begin = static_cast<std::size_t>(std::max(range.first, 1) - 1);
                const auto end = std::min(static_cast<std::size_t>(range.last), rows);
                if (begin > row) std::fill(column + row, column + std::min(begin, rows), 0.0f);
                row = std::max(row, end);
            }
            if (row < rows) std::fill(column + row, column + rows, 0.0f);
        }
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(rows * n), values.end(), 0.0f);
    };
    const auto zero_array = [&](Series_array& array) {
        if (array)
            for (Output& series : *array) zero_series(series);
    };
    for (Output* series :
         {&riverflow, &watertable, &rainfall, &snow, &pet, &upet, &aet, &total_runoff, &h_snow,
          &r_snow, &h_thorn, &h_prog, &soil_runoff, &soil_overflow, &soil_seepage, &gw_unmet_pump,
          &h_soil, &local_flow})
        zero_series(*series);
    for (Series_array* array : {&gw_baseflow, &gw_drainage, &gw_exchanges, &gw_overflow, &gw_h})
        zero_array(*array);
    if (!budget_riverflow) return;
    for (Output* series :
         {&rivbud_runoff, &rivbud_runoff_overflow, &rivbud_pump, &rivbud_deficit, &rivbud_exchange})
        zero_series(*series);
    for (Series_array* array : {&rivbud_baseflow, &rivbud_gw_overflow, &rivbud_gw_exchanges})
        zero_array(*array);
}

void Output_collection::write_output(std::string_view path, const Output& output, const Tree& tree,
                                     std::optional<int> first, std::optional<int> last,
                                     Error& error) const {
    std::span<const Datetime> row_dates;
    if (dates) row_dates = *dates;
    output.write(mod_io::trim_path(path), watersheds_of(tree), row_dates, first, last, error);
}

void Output_collection::write_budget(std::string_view directory, const Tree& tree, int first,
                                     int last, Error& error) const {
    write_budget_files(directory, tree, first, last, budget_columns(tree), dates, error);
}

std::vector<Budget_column> Output_collection::budget_columns(const Tree& tree) const {
    std::vector<Budget_column> columns{
        {"Rainfall", &rainfall},           {"Snow", &snow},
        {"PET", &pet},                     {"UPET", &upet},
        {"AET", &aet},                     {"Total_runoff", &total_runoff},
        {"H_snow", &h_snow},               {"H_thorn", &h_thorn},
        {"H_prog", &h_prog},               {"Soil_runoff", &soil_runoff},
        {"Soil_overflow", &soil_overflow}, {"Soil_seepage", &soil_seepage},
        {"H_soil", &h_soil},               {"GW_unmet_pump", &gw_unmet_pump},
    };
    for (int k = 0; k < tree.sizes.max_reservoirs; ++k) {
        columns.push_back({numbered("Gw_baseflow.", k + 1), element(gw_baseflow, k)});
        columns.push_back({numbered("Gw_drainage.", k + 1), element(gw_drainage, k)});
        columns.push_back({numbered("Gw_exchanges.", k + 1), element(gw_exchanges, k)});
        columns.push_back({numbered("Gw_overflow.", k + 1), element(gw_overflow, k)});
        columns.push_back({numbered("Gw_h.", k + 1), element(gw_h, k)});
    }
    return columns;
}

void Output_collection::init_output_collection(int ntime, std::span<const Datetime> row_dates,
                                               const Tree& tree,
                                               const Output_settings& output_settings) {
    const int n = tree.nwatershed;
    const int n_res = tree.sizes.max_reservoirs;
    c_setlocale();
    budget_riverflow = output_settings.budget_riverflow;
    dates.emplace(row_dates.begin(), row_dates.end());
    for (Output* series :
         {&rainfall, &snow, &pet, &upet, &aet, &total_runoff, &h_snow, &r_snow, &h_thorn, &h_prog,
          &soil_runoff, &soil_overflow, &soil_seepage, &gw_unmet_pump, &h_soil})
        series->initialize_output(ntime, n);
    riverflow.initialize_output(ntime, n);
    riverflow.nodata = -2.0f;
    if (budget_riverflow) allocate_riverflow_budget(ntime, n, n_res);
    local_flow.initialize_output(ntime, n);
    watertable.initialize_output(ntime, n);
    watertable.nodata = 9999.0f;
    for (Series_array* array : {&gw_baseflow, &gw_drainage, &gw_exchanges, &gw_overflow, &gw_h})
        make_reservoir_series(*array, n_res, ntime, n);
    final_states = States_collection{};
    final_states.allocate_states(n, tree.sizes, budget_riverflow);
}

void Output_collection::init_output_collection(int ntime, std::span<const My_date> row_dates,
                                               const Tree& tree,
                                               const Output_settings& output_settings) {
    std::vector<Datetime> calendar;
    calendar.reserve(row_dates.size());
    for (const My_date& d : row_dates) calendar.push_back(d.date);
    init_output_collection(ntime, std::span<const Datetime>(calendar), tree, output_settings);
}

void Output_collection::write_states(std::string_view path, const Tree& tree,
                                     Error& error) const {
    std::vector<int> ids;
    const auto watersheds = watersheds_of(tree);
    const auto n = std::min(static_cast<std::size_t>(std::max(tree.nwatershed, 0)), watersheds.size());
    ids.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ids.push_back(watersheds[i].id);
    final_states.to_file(path, ids, error);
}

void Output_collection::write_riverflow_budget(std::string_view directory, const Tree& tree,
                                               int first, int last, Error& error) const {
    if (!budget_riverflow) return;
    write_budget_files(directory, tree, first, last, riverflow_budget_columns(tree), dates, error);
}

std::vector<Budget_column> Output_collection::riverflow_budget_columns(const Tree& tree) const {
    std::vector<Budget_column> columns{
        {"Runoff", &rivbud_runoff}, {"Runoff_overflow", &rivbud_runoff_overflow},
        {"Pump", &rivbud_pump},     {"Exchange", &rivbud_exchange},
        {"Deficit", &rivbud_deficit},
    };
    for (int k = 0; k < tree.sizes.max_reservoirs; ++k) {
        columns.push_back({numbered("Baseflow.", k + 1), element(rivbud_baseflow, k)});
        columns.push_back({numbered("GW_overflow.", k + 1), element(rivbud_gw_overflow, k)});
        columns.push_back({numbered("Gw_exchanges.", k + 1), element(rivbud_gw_exchanges, k)});
    }
    return columns;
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
