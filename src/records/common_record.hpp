// The top-level part of the model file: run name, simulation dates and the tables
// [input_format], [outputs], [spinup], [forecast], [optimization] and [files].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/files.hpp"
#include "parameters/forecast_settings.hpp"
#include "parameters/input_format.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/spinup_settings.hpp"
#include "records/serde_class.hpp"
#include "records/toml_tree.hpp"
#include "utils/dates.hpp"
#include "utils/toml_error.hpp"

class Common_record : public Serde_record {
public:
    std::string name;  // always assigned by a load; "simulation" when the file gives none
    My_date starting_date;
    My_date ending_date;
    Input_format input_format;
    Output_settings outputs;
    Files files;  // left as it is when the file has no [files]
    Optimization_settings optimization;
    Forecast_settings forecast;
    Spinup_settings spinup;

    // Reads the top level in file-layout order: name, the two dates, then the tables
    // input_format, outputs, spinup, forecast, optimization and files. The first failure
    // ends the load; what was read before it stays.
    void load_from_toml(Toml_table& table, const Toml_context& context, Error& error) override;

    // Writes name, the set dates and the tables files, input_format, outputs, spinup,
    // forecast and optimization. Cannot fail.
    void dump_to_toml(Toml_table& table, Error& error) const override;

    // Table readers. Each first drops the strings and lists of its target that a key
    // fills, then assigns every field that a key fills, from the file or its default;
    // fields no key fills are left for the set-up of a run. Dates are read with the
    // default 9999-12-31, which is the unset date.
    void read_files(Files& target, Toml_table& table, const Toml_context& context,
                    Error& error) const;
    void read_input_format(Input_format& target, Toml_table& table, const Toml_context& context,
                           Error& error) const;
    void read_optimization(Optimization_settings& target, Toml_table& table,
                           const Toml_context& context, Error& error) const;
    // A non-empty array of integers replaces the list.
    void read_selected_watersheds_array(std::optional<std::vector<int>>& target,
                                        const Toml_array& array, const Toml_context& context,
                                        Error& error) const;
    // A non-empty array of integers from 0 to 100 [%] replaces the list.
    void read_quantiles_array(std::optional<std::vector<int>>& target, const Toml_array& array,
                              const Toml_context& context, Error& error) const;
    void read_spinup(Spinup_settings& target, Toml_table& table, const Toml_context& context,
                     Error& error) const;
    // first, first + step, ... strictly below last; unset when first or last is 9999 or
    // first is not below last; empty with a negative step. A step of 0 is an error.
    void read_year_members_table(Forecast_settings& target, Toml_table& table,
                                 const Toml_context& context, Error& error) const;
    // The array's integers as they stand, in file order; an empty array gives an empty list.
    void read_year_members_array(Forecast_settings& target, const Toml_array& array,
                                 const Toml_context& context, Error& error) const;
    // days, hours, minutes and seconds (default 0), kept as given; `key` names the span
    // table in the diagnostic when its total does not fit a 32-bit count of seconds.
    void read_time_step(My_timedelta& target, Toml_table& table, std::string_view key,
                        const Toml_context& context, Error& error) const;
    void read_output_settings(Output_settings& target, Toml_table& table,
                              const Toml_context& context, Error& error) const;
    void read_forecast(Forecast_settings& target, Toml_table& table, const Toml_context& context,
                       Error& error) const;

    // Table writers: each takes (or creates) the child table of its key in `root` and
    // sets its keys there in the order the reader expects them.
    void write_files(Toml_table& root, const Files& files) const;
    void write_input_format(Toml_table& root, const Input_format& input_format) const;
    void write_output_settings(Toml_table& root, const Output_settings& outputs) const;
    void write_spinup(Toml_table& root, const Spinup_settings& spinup) const;
    void write_forecast(Toml_table& root, const Forecast_settings& forecast) const;
    void write_optimization(Toml_table& root, const Optimization_settings& optimization) const;
    // An inline table of every non-zero field of the span; { seconds = 0 } when all are 0.
    void write_time_step(Toml_table& table, const My_timedelta& span, std::string_view key) const;
    // Each list is written only when set; the watershed list only when not empty either.
    void write_year_members(Toml_table& table, const std::optional<std::vector<int>>& members) const;
    void write_quantiles(Toml_table& table, const std::optional<std::vector<int>>& quantiles) const;
    void write_selected_watersheds(Toml_table& table,
                                   const std::optional<std::vector<int>>& watersheds) const;
};

namespace mod_common_record {

// The influence file names of the "groundwaterinfluence" table of [files]: its keys that
// read as integers must be 1 to n, each once, in any order; entry k (0-based) holds the
// name under the key that reads as k + 1 ("1", "01" or "+1"). Without such keys the list
// is left unset. The entries read are taken in `reading` when given.
void read_files_influence(Files& target, const Toml_table& table, const Toml_context& context,
                          Error& error, mod_key_reading::Key_reading* reading = nullptr);

}  // namespace mod_common_record
