#include "io/metrics_parameters.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "io/output.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/text.hpp"

namespace mod_output_collection {

namespace {

using mod_fixed_format::Line;

int watershed_count(const Tree& tree) {
    if (!tree.watersheds) return 0;
    return std::clamp(tree.nwatershed, 0, static_cast<int>(tree.watersheds->size()));
}

std::string_view trimmed_name(const Watershed& w) {
    return w.name ? mod_text::trim_right(*w.name) : std::string_view{};
}

// Creates or replaces the file and writes the whole text (one row per watershed).
void write_file(std::string_view path, const std::string& text, Error& error) {
    mod_output::Result_file file;
    file.open(mod_io::trim_path(path), error);
    if (error) return;
    file.text() = text;
    file.close(error);
}

bool enough_records(std::size_t records, int n, Error& error) {
    if (records >= static_cast<std::size_t>(n)) return true;
    set_error(error, "Metrics of " + std::to_string(records) + " watersheds for a tree of " +
                         std::to_string(n) + " watersheds");
    return false;
}

// Header and rows of a metrics file whose value columns come from `values(i)`.
template <std::size_t N, typename Values>
void write_metrics_table(std::string_view path, const std::array<std::string_view, N>& names,
                         const Tree& tree, int n, Values values, Error& error) {
    using namespace mod_fixed_format;
    std::string text;
    Line header(text);
    header.text("ID", A13).text("Name", A13);
    for (const std::string_view name : names) header.text(name, A13);
    header.end();
    for (int i = 0; i < n; ++i) {
        const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        Line row(text);
        row.integer(w.id, I13).text(trimmed_name(w), A13);
        for (const float v : values(i)) row.fixed(v, F13_2);
        row.end();
    }
    write_file(path, text, error);
}

}  // namespace

void write_metrics(std::string_view path, std::span<const Metrics_riverflow> metrics,
                   const Tree& tree, Error& error) {
    const int n = watershed_count(tree);
    if (!enough_records(metrics.size(), n, error)) return;
    write_metrics_table(path, mod_metrics::riverflow_columns, tree, n,
                        [&](int i) { return metrics[static_cast<std::size_t>(i)].in_file_order(); },
                        error);
}

void write_metrics(std::string_view path, std::span<const Metrics_groundwater> metrics,
                   const Tree& tree, Error& error) {
    const int n = watershed_count(tree);
    if (!enough_records(metrics.size(), n, error)) return;
    constexpr std::array<std::string_view, 1> names{"NSE"};
    write_metrics_table(path, names, tree, n,
                        [&](int i) { return std::array<float, 1>{metrics[static_cast<std::size_t>(i)].nse}; },
                        error);
}

void write_parameters(std::string_view path, const Tree& tree, Error& error) {
    using namespace mod_fixed_format;
    static constexpr std::array<std::string_view, 28> fixed_names{
        "ID",                 "Name",               "Rainfall_corr",     "PET_corr",
        "Area_corr",          "Concentration_time", "Propagation_time",  "Thorn_capacity",
        "Progr_capacity",     "Transfer_halflife",  "Transfer_runsee",   "Overflow_threshold",
        "Overflow_halflife",  "Snow_retention",     "Snow_soil_melting", "Snow_temp_corr",
        "Snow_pet_corr",      "Snow_rainfall_corr", "Snow_degreeday_coef", "Snow_degreeday_temp",
        "Pump_riv_coef",      "Pump_riv_rise",      "Pump_riv_fall",     "Pump_gw_coef",
        "Pump_gw_rise",       "Pump_gw_fall",       "Gw_storage",        "Gw_base_level"};
    static constexpr std::array<std::string_view, 5> reservoir_names{
        "Gw_drainage.", "Gw_baseflow.", "Gw_exchanges.", "Gw_threshold.", "Gw_overflow."};
    static constexpr std::array<std::string_view, 3> influence_names{
        "Infl_gw_coef.", "Infl_gw_rise.", "Infl_gw_fall."};

    const int n = watershed_count(tree);
    const int n_res = std::max(tree.sizes.max_reservoirs, 0);
    const int n_infl = std::max(tree.sizes.n_influences, 0);

    std::string text;
    Line header(text);
    for (const std::string_view name : fixed_names) header.text(name, A19);
    for (int k = 1; k <= n_res; ++k)
        for (const std::string_view stem : reservoir_names)
            header.text(std::string(stem) + std::to_string(k), A19);
    for (int k = 1; k <= n_infl; ++k)
        for (const std::string_view stem : influence_names)
            header.text(std::string(stem) + std::to_string(k), A19);
    header.end();

    std::vector<float> values;
    for (int i = 0; i < n; ++i) {
        const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        values.assign(static_cast<std::size_t>(26 + 5 * n_res + 3 * n_infl), 0.0f);
        const std::array<float, 26> fixed{
            w.correction.rainfall.value,
            w.correction.pet.value,
            w.correction.area.value,
            w.river.concentration_time.param.value,
            w.river.propagation_time.param.value,
            w.thornthwaite.capacity.value,
            w.progressive.capacity.value,
            w.transfer.halflife.param.value,
            w.transfer.runsee.value,
            w.transfer.overflow.threshold.value,
            w.transfer.overflow.halflife.param.value,
            w.snow.retention_capacity.value,
            w.snow.melting.value,
            w.snow.correction.temperature.value,
            w.snow.correction.pet.value,
            w.snow.correction.rainfall.value,
            w.snow.degree_day.coefficient.value,
            w.snow.degree_day.temperature.value,
            w.pumping.river.coefficient.value,
            w.pumping.river.halflife_rise.param.value,
            w.pumping.river.halflife_fall.param.value,
            w.pumping.groundwater.coefficient.value,
            w.pumping.groundwater.halflife_rise.param.value,
            w.pumping.groundwater.halflife_fall.param.value,
            w.groundwater.storage.coefficient.value,
            w.groundwater.base_level.value};
        std::copy(fixed.begin(), fixed.end(), values.begin());
        std::size_t next = fixed.size();
        const auto& reservoirs = w.groundwater.reservoirs;
        const int own_res = reservoirs ? static_cast<int>(reservoirs->size()) : 0;
        for (int k = 0; k < std::min(n_res, own_res); ++k) {
            const Groundwater_reservoir& r = (*reservoirs)[static_cast<std::size_t>(k)];
            const std::size_t at = next + static_cast<std::size_t>(5 * k);
            values[at] = r.halflife.halflife_drainage.value;
            values[at + 1] = r.halflife.halflife_baseflow.value;
            values[at + 2] = r.exchanges.value;
            values[at + 3] = r.overflow.threshold.value;
            values[at + 4] = r.overflow.halflife.param.value;
        }
        next += static_cast<std::size_t>(5 * n_res);
        const auto& influences = w.influence.groundwater;
        const int own_infl = influences ? static_cast<int>(influences->size()) : 0;
        for (int k = 0; k < std::min(n_infl, own_infl); ++k) {
            const Pumping_reservoir& p = (*influences)[static_cast<std::size_t>(k)];
            const std::size_t at = next + static_cast<std::size_t>(3 * k);
            values[at] = p.coefficient.value;
            values[at + 1] = p.halflife_rise.param.value;
            values[at + 2] = p.halflife_fall.param.value;
        }
        Line row(text);
        row.integer(w.id, I19).text(trimmed_name(w), A19);
        for (const float v : values) row.fixed(v, F19_5);
        row.end();
    }
    write_file(path, text, error);
}

}  // namespace mod_output_collection
