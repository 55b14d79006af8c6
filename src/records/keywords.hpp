// The key table of the model file: its 96 keys as named fields (those on the way to a
// watershed's parameters in its base), through which every reader and writer names the
// key it reads or writes, and as one list, against which the whole-file check matches
// every key of a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/parameter_keys.hpp"
#include "records/toml_tree.hpp"
#include "utils/toml_error.hpp"

struct Keywords : Parameter_keys {
    static constexpr int max_keys = 96;
    static constexpr std::size_t key_width = 200;  // a list entry keeps at most this many characters

    // One field per key (here and in the base), holding the key text; empty (unset)
    // until set_key fills it.
    std::string all;
    std::string name;
    std::string watershed;
    std::string budget;
    std::string budget_riverflow;
    std::string metrics;
    std::string cycles;
    std::string days;
    std::string emission_date;
    std::string ending_date;
    std::string files;
    std::string first;
    std::string forecast;
    std::string groundwaterobs;
    std::string groundwaterpumping;
    std::string hours;
    std::string input_format;
    std::string is_confluence;
    std::string last;
    std::string loss;
    std::string upper;
    std::string maxit;
    std::string year_members;
    std::string meteo;
    std::string meteo_files;
    std::string lower;
    std::string minutes;
    std::string norain;
    std::string river_objective_function;
    std::string obslim;
    std::string opti;
    std::string optimization;
    std::string outputs;
    std::string parameters;
    std::string pet_decrease;
    std::string pumping_date;
    std::string quantiles_output;
    std::string quantiles;
    std::string regression;
    std::string riverobs;
    std::string riverpumping;
    std::string sameas;
    std::string scope;
    std::string seconds;
    std::string selected_watersheds;
    std::string method;
    std::string spinup;
    std::string starting_date;
    std::string states;
    std::string step;
    std::string toml;
    std::string transformation;
    std::string tree;
    std::string time_step;
    std::string value;
    std::string verbose;
    std::string observed_reservoir;
    std::string weight;
    std::string weights;
    std::string columns;
    std::string halflife_estimation;
    std::string direct_reservoir_pumping;
    std::string unit_time_step;
    std::string groundwaterinfluence;

    // The keys in fill order, made by init_keywords: entry i holds key number i + 1,
    // cut to key_width characters, without trailing blanks.
    std::vector<std::string> keys;
    int n_keys = 0;  // entries filled so far

    // Fills an unset `field` with `value` (a set one keeps its text) and appends `value`
    // to the list as entry n_keys.
    void set_key(std::string& field, std::string_view value);

    // Rebuilds the list and fills every field with its key; n_keys ends at 96.
    void init_keywords();
};

namespace mod_keywords {

// The read diagnostic of every model-file reader: nothing when `status` is 0; otherwise
// `error` becomes the one line "Invalid value <as written> of <key path>: expected <kind>."
// (mod_toml_tree::invalid_value), the path found from `origin`, else `key` alone.
void error_message(std::string_view key, std::string_view kind, int status, int origin,
                   const Toml_context& context, Error& error);

}  // namespace mod_keywords
