#include "records/keywords.hpp"

#include "utils/text.hpp"

void Keywords::set_key(std::string& field, std::string_view value) {
    if (field.empty()) field = std::string(value);
    ++n_keys;
    // the list has room for every key of init_keywords; an extra call grows it
    if (keys.size() < static_cast<std::size_t>(n_keys)) keys.resize(static_cast<std::size_t>(n_keys));
    keys[static_cast<std::size_t>(n_keys) - 1] =
        std::string(mod_text::trim_right(value.substr(0, key_width)));
}

void Keywords::init_keywords() {
    n_keys = 0;
    keys.assign(max_keys, std::string());
    set_key(area, "area");
    set_key(halflife_baseflow, "halflife_baseflow");
    set_key(base_level, "base_level");
    set_key(watershed, "watershed");
    set_key(budget, "budget");
    set_key(budget_riverflow, "budget_riverflow");
    set_key(capacity, "capacity");
    set_key(coefficient, "coefficient");
    set_key(concentration_time, "concentration_time");
    set_key(correction, "correction");
    set_key(metrics, "metrics");
    set_key(cycles, "cycles");
    set_key(days, "days");
    set_key(degree_day, "degree_day");
    set_key(halflife_drainage, "halflife_drainage");
    set_key(emission_date, "emission_date");
    set_key(ending_date, "ending_date");
    set_key(exchanges, "exchanges");
    set_key(halflife_fall, "halflife_fall");
    set_key(files, "files");
    set_key(first, "first");
    set_key(forecast, "forecast");
    set_key(groundwater, "groundwater");
    set_key(groundwaterobs, "groundwaterobs");
    set_key(groundwaterpumping, "groundwaterpumping");
    set_key(halflife, "halflife");
    set_key(hours, "hours");
    set_key(input_format, "input_format");
    set_key(is_confluence, "is_confluence");
    set_key(last, "last");
    set_key(loss, "loss");
    set_key(upper, "upper");
    set_key(maxit, "maxit");
    set_key(melting, "melting");
    set_key(year_members, "year_members");
    set_key(meteo, "meteo");
    set_key(meteo_files, "meteo_files");
    set_key(lower, "lower");
    set_key(exchange_riverflow, "exchange_riverflow");
    set_key(minutes, "minutes");
    set_key(name, "name");
    set_key(norain, "norain");
    set_key(obslim, "obslim");
    set_key(river_objective_function, "river_objective_function");
    set_key(opti, "opti");
    set_key(optimization, "optimization");
    set_key(outputs, "outputs");
    set_key(overflow, "overflow");
    set_key(parameters, "parameters");
    set_key(pet, "pet");
    set_key(pet_decrease, "pet_decrease");
    set_key(progressive, "progressive");
    set_key(propagation_time, "propagation_time");
    set_key(pumping, "pumping");
    set_key(pumping_date, "pumping_date");
    set_key(quantiles, "quantiles");
    set_key(quantiles_output, "quantiles_output");
    set_key(rainfall, "rainfall");
    set_key(regression, "regression");
    set_key(retention, "retention");
    set_key(halflife_rise, "halflife_rise");
    set_key(river, "river");
    set_key(riverobs, "riverobs");
    set_key(riverpumping, "riverpumping");
    set_key(runsee, "runsee");
    set_key(sameas, "sameas");
    set_key(scope, "scope");
    set_key(seconds, "seconds");
    set_key(selected_watersheds, "selected_watersheds");
    set_key(method, "method");
    set_key(snow, "snow");
    set_key(spinup, "spinup");
    set_key(starting_date, "starting_date");
    set_key(states, "states");
    set_key(step, "step");
    set_key(storage, "storage");
    set_key(temperature, "temperature");
    set_key(thornthwaite, "thornthwaite");
    set_key(threshold, "threshold");
    set_key(toml, "toml");
    set_key(transfer, "transfer");
    set_key(transformation, "transformation");
    set_key(tree, "tree");
    set_key(time_step, "time_step");
    set_key(value, "value");
    set_key(verbose, "verbose");
    set_key(observed_reservoir, "observed_reservoir");
    set_key(weight, "weight");
    set_key(weights, "weights");
    set_key(columns, "columns");
    set_key(all, "all");
    set_key(direct_reservoir_pumping, "direct_reservoir_pumping");
    set_key(halflife_estimation, "halflife_estimation");
    set_key(unit_time_step, "unit_time_step");
    set_key(influence, "influence");
    set_key(groundwaterinfluence, "groundwaterinfluence");
}

namespace mod_keywords {

void error_message(std::string_view key, std::string_view kind, int status, int origin,
                   const Toml_context& context, Error& error) {
    if (status == toml_stat::success) return;
    set_error(error, mod_toml_tree::invalid_value(key, kind, origin, context));
}

}  // namespace mod_keywords
