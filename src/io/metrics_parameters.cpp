/*
 * Writes per-watershed result tables as fixed-width text. The two write_metrics overloads share
 * write_metrics_table, which builds the header and every row into one string and passes it to
 * write_whole. write_parameters builds a wider table the same way, adding columns for each
 * groundwater reservoir and influence store. Every writer first takes n from watershed_count and
 * then reads the first n entries of tree.watersheds in order, so row i pairs with metrics element
 * i. Nothing is written when there are fewer metrics records than n.
 */
#include "io/metrics_parameters.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "io/output.hpp"
#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed_parameters.hpp"
#include "utils/fixed_format.hpp"
#include "utils/result_file.hpp"
#include "utils/text.hpp"

namespace mod_output_collection {

namespace {

using mod_fixed_format::Line;

// This is the row count of every table: the size of what counted_watersheds returns, used as a
// count of leading entries of tree.watersheds.
int watershed_count(const Tree& tree) { return static_cast<int>(mod_tree::counted_watersheds(tree).size()); }

// An absent name gives an empty cell. Trailing blanks are dropped so that the fixed-width field
// does the padding.
std::string_view trimmed_name(const Watershed& w) {
    return w.name ? mod_text::trim_right(*w.name) : std::string_view{};
}

// Extra records are allowed and ignored. Fewer fail: 3 records for 5 watersheds set "Metrics of 3
// watersheds for a tree of 5 watersheds", and the caller returns without writing.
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
    // The header and every row are appended to this one string, which reaches write_whole only
    // after the last row.
    std::string text;
    Line header(text);
    header.text("ID", A13).text("Name", A13);
    for (const std::string_view name : names) header.text(name, A13);
    header.end();
    for (int i = 0; i < n; ++i) {
        const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        Line row(text);
        row.integer(w.id, I13).text(trimmed_name(w), A13);
        // values(i) must yield one value per entry of names for the columns to line up. The
        // riverflow writer passes in_file_order, the groundwater writer a one-element array
        // holding nse.
        for (const float v : values(i)) row.fixed(v, F13_2);
        row.end();
    }
    mod_result_file::write_whole(path, text, error);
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
    namespace wp = mod_watershed_parameters;
    // The columns after ID and Name, in file order.
    constexpr const auto& fixed = wp::file_columns;
    constexpr const auto& reservoir = wp::reservoir_file_columns;
    constexpr const auto& influence = wp::lag_order;

    const int n = watershed_count(tree);
    // A negative size in the tree counts as zero stores, so those columns are left out entirely.
    const std::size_t n_res = static_cast<std::size_t>(std::max(tree.sizes.max_reservoirs, 0));
    const std::size_t n_infl = static_cast<std::size_t>(std::max(tree.sizes.n_influences, 0));

    // `count` stores of columns in `order`, numbered from 1; a store that a watershed lacks
    // holds 0 in each.
    std::string text;
    Line header(text);
    // Columns run store by store. With count 2 and order {a, b} the header reads a1 b1 a2 b2, the
    // same nesting that store_values uses for the values.
    const auto store_columns = [&](std::size_t count, const auto& order) {
        for (std::size_t k = 1; k <= count; ++k)
            for (const auto which : order)
                header.text(std::string(wp::entry(which).column) + std::to_string(k), A19);
    };
    // k is 0-based here while the header numbers from 1, so column a1 holds store 0. A missing
    // store list, or one shorter than count, is padded with 0. Stores beyond count are not
    // written.
    const auto store_values = [](Line& row, const auto& stores, std::size_t count,
                                 const auto& order) {
        for (std::size_t k = 0; k < count; ++k)
            for (const auto which : order) {
                const bool held = stores && k < stores->size();
                row.fixed(held ? wp::parameter((*stores)[k], which).value : 0.0f, F19_5);
            }
    };

    header.text("ID", A19).text("Name", A19);
    for (const wp::Fixed which : fixed) header.text(wp::entry(which).column, A19);
    // Reservoir columns come before influence columns. The rows below call store_values in the
    // same order, and swapping only one side would shift values under the wrong headers.
    store_columns(n_res, reservoir);
    store_columns(n_infl, influence);
    header.end();
    for (int i = 0; i < n; ++i) {
        const Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        Line row(text);
        row.integer(w.id, I19).text(trimmed_name(w), A19);
        for (const wp::Fixed which : fixed) row.fixed(wp::parameter(w, which).value, F19_5);
        store_values(row, w.groundwater.reservoirs, n_res, reservoir);
        store_values(row, w.influence.groundwater, n_infl, influence);
        row.end();
    }
    mod_result_file::write_whole(path, text, error);
}

}  // namespace mod_output_collection
