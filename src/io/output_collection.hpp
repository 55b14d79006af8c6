// Every result series of one run, the dates of its rows and the final states, with the
// writers of the series and budget files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/output.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/tree.hpp"
#include "states/states_collection.hpp"
#include "utils/dates.hpp"
#include "utils/fixed_format.hpp"
#include "utils/toml_error.hpp"

namespace mod_output_collection {

// One column of a per-watershed file: its title and the series whose column for the
// watershed it shows (null when absent, which only matters when rows are written).
struct Watershed_column {
    std::string name;
    const Output* series;
};

// "<directory>/<prefix>watershed_<id>.csv" for every watershed of the tree, in tree
// order: a header of "Date" (19 characters) and the titles, then per step first to last
// (from 1) its date from `dates` (element i for step i + 1) and the watershed's value of
// each series, fields separated by ";". Shapes are checked before any file is written;
// a file that cannot be written is reported (the first such error is kept) and the
// others are still written. No watershed: no file.
void write_watershed_files(std::string_view directory, std::string_view prefix, const Tree& tree,
                           int first, int last, std::span<const Watershed_column> columns,
                           std::span<const Datetime> dates, mod_fixed_format::Text_field title_field,
                           mod_fixed_format::Fixed_field value_field, Error& error);

// The dates of a collection's rows; none while they are absent.
inline std::span<const Datetime> dates_of(const std::optional<std::vector<Datetime>>& dates) {
    if (!dates) return {};
    return *dates;
}

}  // namespace mod_output_collection

// Every series has ntime rows (row i is step i + 1) and one column per watershed in
// tree order (column j is the watershed at position j). A per-reservoir array holds one
// series per groundwater store k (element k - 1), as many as the tree's largest count.
// Depths in [mm/step], flows in [m3/s]. A new series is a member here and a row of
// mod_result_series::all (io/result_series.hpp), which every walk over them follows.
struct Output_collection {
    Output riverflow;   // at the outlet [m3/s]; missing -2
    Output watertable;  // groundwater level [m]; missing 9999

    // River budget: present only when budget_riverflow is on; missing -2, the
    // per-reservoir series 1e20. Shares of the outlet flow [m3/s].
    Output rivbud_runoff;
    Output rivbud_runoff_overflow;
    std::optional<std::vector<Output>> rivbud_baseflow;
    std::optional<std::vector<Output>> rivbud_gw_overflow;
    std::optional<std::vector<Output>> rivbud_gw_exchanges;
    Output rivbud_exchange;  // change by the river exchange, after clipping at 0
    Output rivbud_pump;      // change by the lagged river pumping, after clipping at 0
    Output rivbud_deficit;   // never computed: stays 0

    Output rainfall;       // corrected
    Output snow;           // snow input; 1e20 with temperatures but no snow series
    Output pet;            // corrected
    Output upet;           // unsatisfied
    Output aet;
    Output total_runoff;   // leaving the soil stores and the snow pack
    Output h_snow;         // snow stock [mm of water]
    Output r_snow;         // liquid-water ratio of the snow pack [-]
    Output h_thorn;
    Output h_prog;
    Output soil_runoff;    // transfer runoff
    Output soil_overflow;  // transfer overflow
    Output soil_seepage;   // recharge of the first groundwater store
    Output gw_unmet_pump;  // pumping the observed groundwater store left unmet
    Output h_soil;         // transfer store level
    Output local_flow;     // the watershed's own contribution to its outlet [m3/s]

    std::optional<std::vector<Output>> gw_baseflow;
    std::optional<std::vector<Output>> gw_drainage;
    std::optional<std::vector<Output>> gw_exchanges;
    std::optional<std::vector<Output>> gw_overflow;
    std::optional<std::vector<Output>> gw_h;

    std::optional<std::vector<Datetime>> dates;  // of each row
    States_collection final_states;              // every watershed at the last step
    bool budget_riverflow = false;               // the river-budget series exist

    // Makes the river-budget series: ntime by n zeros; n_res series per array.
    void allocate_riverflow_budget(int ntime, int n, int n_res);

    // Every value of every present series becomes 0 (the river budget only when it is on);
    // sizes, dates, missing values and final states are kept.
    void init_to_zeros();

    // Steps first to last (from 1).
    struct Step_range {
        int first;
        int last;
    };
    // As init_to_zeros, except the rows of the steps in `kept` of each column listed in
    // `columns` (element 0 of a column; sorted by std::less), which a run is about to
    // overwrite.
    void init_to_zeros(std::span<const float* const> columns, std::span<const Step_range> kept);

    // Writes one series (Output::write) with the tree's ids and this collection's dates;
    // the path's trailing blanks are dropped; absent first/last mean all rows.
    void write_output(std::string_view path, const Output& output, const Tree& tree,
                      std::optional<int> first, std::optional<int> last, Error& error) const;

    // Writes "<directory>/watershed_<id>.csv" per watershed, in tree order: the store
    // budget of rows first to last (steps, from 1). The directory must exist.
    void write_budget(std::string_view directory, const Tree& tree, int first, int last,
                      Error& error) const;

    // The columns of the store budget files and of the river budget files, in file order
    // (a per-reservoir series the collection lacks is null).
    std::vector<mod_output_collection::Watershed_column> budget_columns(const Tree& tree) const;
    std::vector<mod_output_collection::Watershed_column> riverflow_budget_columns(const Tree& tree) const;

    // Sizes every series for a run of ntime rows over the tree, all zeros, keeps a copy
    // of the row dates and the river-budget switch, and allocates zero final states.
    void init_output_collection(int ntime, std::span<const Datetime> row_dates, const Tree& tree,
                                const Output_settings& output_settings);
    void init_output_collection(int ntime, std::span<const My_date> row_dates, const Tree& tree,
                                const Output_settings& output_settings);

    // The final states file (States_collection::to_file) with the tree's ids in tree order.
    void write_states(std::string_view path, const Tree& tree, Error& error) const;

    // The river budget files, as write_budget; nothing when the river budget is off.
    void write_riverflow_budget(std::string_view directory, const Tree& tree, int first, int last,
                                Error& error) const;

    void write_riverflow(std::string_view path, const Tree& tree, std::optional<int> first,
                         std::optional<int> last, Error& error) const;
    void write_watertable(std::string_view path, const Tree& tree, std::optional<int> first,
                          std::optional<int> last, Error& error) const;
};
