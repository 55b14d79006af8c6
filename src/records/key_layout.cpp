/*
 * Builds, from the keywords, a tree of tables recording which keys the model file reads at each
 * level. find answers whether a key is read in a given table, and places_of lists the dotted
 * places where a word is read. Tables come from add() and are wired by the value and link helpers.
 * The span, forecast-parameter and parameter tables are shared under several keys, and integer
 * keys route to the single child kept in `numbered`.
 */
#include "records/key_layout.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "parameters/watershed_parameters.hpp"
#include "records/serde_class.hpp"
#include "utils/text.hpp"

namespace mod_key_layout {

namespace {

void values(Table& at, std::initializer_list<const std::string*> words) {
    for (const std::string* word : words) at.keys.push_back({*word, nullptr});
}

void link(Table& at, std::string_view word, Table& target) {
    at.keys.push_back({std::string(word), &target});
}

bool reads_word(const Table& table, std::string_view word) {
    return std::any_of(table.keys.begin(), table.keys.end(),
                       [&](const Table::Key& key) { return key.word == word; });
}

// Only the first occurrence is kept, so a shared table reached along two paths is listed once, in
// first-found order.
void add_place(std::vector<std::string>& places, std::string place) {
    if (std::find(places.begin(), places.end(), place) == places.end())
        places.push_back(std::move(place));
}

// The places below `table`, whose own place is `path`, where `word` is read.
void collect(const Table& table, std::string& path, std::string_view word,
             std::vector<std::string>& places) {
    // A described table, one of the parameter tables, is named by its description instead of a
    // path, and its base chain is searched too; lower gives "a parameter table with bounds" and
    // value gives "a parameter table". Its children are not visited.
    if (!table.description.empty()) {
        for (const Table* t = &table; t != nullptr; t = t->base)
            if (reads_word(*t, word)) add_place(places, t->description);
        return;
    }
    // A word equal to also_numbered counts as read here, since that key opens the numbered layout.
    if (reads_word(table, word) || (!table.also_numbered.empty() && word == table.also_numbered))
        add_place(places, path.empty() ? "the top level" : path);
    const auto below = [&](const Table::Key& key) {
        if (key.table == nullptr) return;
        // The path grows in place by a dot and the key word and is cut back after the call, so
        // siblings see the parent's path; a numbered child adds its placeholder such as <id>.
        const std::size_t size = path.size();
        if (!path.empty()) path += '.';
        path += key.word;
        collect(*key.table, path, word, places);
        path.resize(size);
    };
    for (const Table::Key& key : table.keys) below(key);
    if (table.numbered) below(*table.numbered);
}

}  // namespace

// Links point into tables_ and references are held across later add() calls, so its elements must
// stay in place as it grows.
Table& Layout::add() { return tables_.emplace_back(); }

// The child already linked under word is reused, so repeated calls for one key extend the same
// table; a value key with that word does not count, and a new table is linked beside it.
Table& Layout::table(Table& at, std::string_view word) {
    for (const Table::Key& key : at.keys)
        if (key.word == word && key.table != nullptr) return *key.table;
    Table& made = add();
    link(at, word, made);
    return made;
}

Layout::Layout(const Keywords& kw) {
    namespace wp = mod_watershed_parameters;
    Table& root = add();
    values(root, {&kw.name, &kw.starting_date, &kw.ending_date});

    Table& span = add();
    values(span, {&kw.days, &kw.hours, &kw.minutes, &kw.seconds});
    Table& input_format = table(root, kw.input_format);
    values(input_format, {&kw.meteo_files, &kw.starting_date});
    link(input_format, kw.time_step, span);
    values(table(root, kw.outputs),
           {&kw.budget, &kw.budget_riverflow, &kw.metrics, &kw.parameters, &kw.toml, &kw.states});
    values(table(root, kw.spinup), {&kw.cycles, &kw.starting_date, &kw.ending_date});
    Table& forecast = table(root, kw.forecast);
    values(forecast, {&kw.forecast, &kw.emission_date, &kw.pumping_date});
    link(forecast, kw.scope, span);
    values(table(forecast, kw.year_members), {&kw.first, &kw.last, &kw.step});
    values(forecast, {&kw.correction, &kw.quantiles_output, &kw.quantiles, &kw.norain});
    values(table(root, kw.optimization),
           {&kw.maxit, &kw.starting_date, &kw.ending_date, &kw.transformation, &kw.method,
            &kw.river_objective_function, &kw.selected_watersheds, &kw.verbose});
    Table& files = table(root, kw.files);
    values(files, {&kw.rainfall, &kw.pet, &kw.snow, &kw.temperature, &kw.tree, &kw.riverobs,
                   &kw.riverpumping, &kw.groundwaterobs, &kw.groundwaterpumping, &kw.states});
    // Integer keys of groundwaterinfluence hold plain values, so its numbered key leads to no
    // table.
    table(files, kw.groundwaterinfluence).numbered = Table::Key{"<k>", nullptr};

    Table& watershed = table(root, kw.watershed);
    Table& section = add();
    watershed.numbered = Table::Key{"<id>", &section};
    watershed.also_numbered = kw.all;
    values(section, {&kw.name, &kw.is_confluence, &kw.unit_time_step});
    Table& forecast_parameter = add();
    values(forecast_parameter, {&kw.halflife, &kw.halflife_estimation});
    Table& section_forecast = table(section, kw.forecast);
    link(section_forecast, kw.river, forecast_parameter);
    link(section_forecast, kw.groundwater, forecast_parameter);
    values(table(section, kw.river), {&kw.weight, &kw.obslim});
    values(table(section, kw.meteo), {&kw.columns, &kw.weights});
    values(table(section, kw.progressive), {&kw.pet_decrease});
    values(table(table(section, kw.transfer), kw.overflow), {&kw.loss});
    Table& groundwater = table(section, kw.groundwater);
    values(groundwater,
           {&kw.weight, &kw.observed_reservoir, &kw.direct_reservoir_pumping, &kw.obslim});
    values(table(groundwater, kw.storage), {&kw.regression});
    Table& reservoir = add();
    groundwater.numbered = Table::Key{"<k>", &reservoir};
    values(table(reservoir, kw.overflow), {&kw.loss});
    Table& lag = add();
    table(table(section, kw.influence), kw.groundwater).numbered = Table::Key{"<k>", &lag};

    // The parameter tables, where the parameter table of the watershed puts them; lower,
    // upper and sameas are read only for a parameter that has bounds.
    Table& parameter = add();
    parameter.description = "a parameter table";
    values(parameter, {&kw.value, &kw.opti});
    Table& bounded = add();
    bounded.description = "a parameter table with bounds";
    bounded.base = &parameter;
    values(bounded, {&kw.lower, &kw.upper, &kw.sameas});
    // Every path key but the last names an intermediate table, made when missing; the last links
    // to the bounded or plain parameter table according to has_bounds.
    const auto parameter_at = [&](Table& at, const wp::Key_path& path, const Parameter& p) {
        const auto keys = path.keys();
        Table* t = &at;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) t = &table(*t, kw.*keys[i]);
        link(*t, kw.*keys.back(), p.has_bounds ? bounded : parameter);
    };
    // The default objects serve only to reach each parameter's has_bounds through the table
    // entries.
    Watershed w;
    for (const auto& e : wp::fixed_table) parameter_at(section, e.path, e.reach(w));
    Groundwater_reservoir r;
    for (const auto& e : wp::reservoir_table) parameter_at(reservoir, e.path, e.reach(r));
    Pumping_reservoir store;
    for (const auto& e : wp::lag_table) parameter_at(lag, e.path, e.reach(store));
}

Reading Layout::find(const Table& table, std::string_view key) {
    // The exact word is looked up in the table and then along its base chain; a match returns its
    // child table, null for a value key.
    for (const Table* t = &table; t != nullptr; t = t->base)
        for (const Table::Key& k : t->keys)
            if (k.word == key) return {true, k.table};
    int number = 0;
    // Only when no word matches does a key that reads as an integer, or equals also_numbered after
    // trailing whitespace is cut, lead to the numbered table; a default Reading means the key is
    // not read here.
    if (table.numbered &&
        (mod_serde_class::read_integer_key(key, number) ||
         (!table.also_numbered.empty() && mod_text::trim_right(key) == table.also_numbered)))
        return {true, table.numbered->table};
    return {};
}

std::vector<std::string> Layout::places_of(std::string_view word) const {
    std::vector<std::string> places;
    std::string path;
    collect(root(), path, word, places);
    return places;
}

}  // namespace mod_key_layout
