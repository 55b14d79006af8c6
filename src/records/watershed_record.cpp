/*
 * Reads the watershed part of a TOML configuration into the watersheds of a tree, and writes the
 * tree back as TOML. On reading, the "all" section is applied to every watershed first, then each
 * section keyed by an id is applied to the watershed with that id; read_watershed walks one
 * section's sub-tables and parameter tables in a fixed order, fanning each value out to every
 * target through member pointers. The record's `reading` either takes each entry it reads or,
 * while surveying, notes the keys a section may hold, and every step stops at the first `error`.
 * On writing, create_all_watershed builds an "all" watershed from every watershed's fields,
 * Tree_agreements sums up each field over the tree once, and write_section writes one section
 * against both. The reader's rules shape the writer: numbered tables are completed to run from 1,
 * and name and both flags lead every id section.
 */
#include "records/watershed_record.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed_parameters.hpp"
#include "records/arrays_all.hpp"
#include "records/keywords.hpp"
#include "records/maxcount.hpp"
#include "records/write_value.hpp"
#include "utils/text.hpp"

namespace {

// Read in place of an absent table, so the readers that also set defaults (the store of each
// watershed, the groundwater check) still run.
const Toml_table empty_table{};

// The same member of each target.
template <class Range, class Owner, class T>
std::vector<T*> each(const Range& owners, T Owner::*member) {
    // The elements of `owners` are pointers; the result points into the objects they point to and
    // lives no longer than those.
    std::vector<T*> out;
    out.reserve(std::size(owners));
    for (auto* owner : owners) out.push_back(&(owner->*member));
    return out;
}

template <class T, class Value>
void assign(std::span<T* const> targets, Value T::*member, const Value& value) {
    // The same value goes to each target, so one entry of an "all" section reaches every
    // watershed.
    for (T* t : targets) t->*member = value;
}

using mod_key_reading::find_array;
using mod_key_reading::find_table;
using mod_key_reading::Key_reading;
using mod_key_reading::looked_up;
using mod_key_reading::surveying;

// The entries of `table` whose keys are among `words`, in file order, taken; the words
// are noted in a survey. For the readers that take their keys as the file orders them.
std::vector<const Toml_entry*> entries_read(Key_reading* reading, const Toml_table& table,
                                            std::initializer_list<std::string_view> words) {
    // Every word is noted in a survey, present or not, so the survey lists each key this reader
    // can take.
    if (surveying(reading))
        for (const std::string_view word : words) reading->note(table, word);
    std::vector<const Toml_entry*> out;
    for (const auto& entry : table.entries) {
        // Keys are matched exactly, with no trimming, and kept in the table's order rather than
        // the order of `words`.
        if (std::find(words.begin(), words.end(), entry.key) == words.end()) continue;
        // Only matched entries are taken; any other key of the table is left untouched here.
        if (reading != nullptr) reading->take(entry.value.origin);
        out.push_back(&entry);
    }
    return out;
}

// A real read from the watershed part must be finite: TOML writes nan and inf, which a
// parameter, a bound or a weight would carry silently into every step of a run.
template <class T>
int finite_status(int status, const T& value, std::string_view& kind, std::string_view finite_kind) {
    if constexpr (std::is_floating_point_v<T>) {
        // Only a successful read of a floating-point value is checked; integers, flags and strings
        // pass through, and a failing status is kept as it is.
        if (status == toml_stat::success && !std::isfinite(value)) {
            kind = finite_kind;
            // `kind` is replaced so the message names a finite value as what was expected.
            return toml_stat::conversion_error;
        }
    }
    return status;
}

// One scalar met while walking a table's keys.
template <class T>
void read_entry(const Toml_entry& entry, std::string_view kind, T& value,
                const Toml_context& context, Error& error) {
    // `get` reads into `value` directly, so on a failing status `value` may already hold
    // something; read_member reads into a temporary for that reason.
    const int status =
        finite_status(mod_toml_tree::get(entry.value, value), value, kind, "finite real value");
    // Every caller tests `error` right after this call and stops on it.
    mod_keywords::error_message(entry.key, kind, status, entry.value.origin, context, error);
}

// One scalar met while walking a table's keys, given to every target unless it holds
// another kind (`error` then set).
template <class T, class Value>
void read_member(const Toml_entry& entry, std::string_view kind, std::span<T* const> targets,
                 Value T::*member, const Toml_context& context, Error& error) {
    // Read into a temporary first, so no target is changed when the entry has the wrong kind or is
    // not finite.
    Value v{};
    read_entry(entry, kind, v, context, error);
    if (!error) assign(targets, member, v);
}

// Array elements of one kind.
template <class T>
bool read_elements(const Toml_array& array, std::string_view key, std::string_view kind,
                   std::vector<T>& values, const Toml_context& context, Error& error) {
    // The vector is sized from the array and zero-filled, so on a failure it holds the elements
    // read so far followed by defaults.
    values.assign(array.size(), T{});
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        std::string_view element_kind = kind;
        // The plural kind picks the plural finite kind: "real values" gives "finite real values",
        // "real value" gives "finite real value".
        const int status = finite_status(mod_toml_tree::get_value(array, i, values[i], origin),
                                         values[i], element_kind,
                                         kind.ends_with("values") ? "finite real values"
                                                                  : "finite real value");
        mod_keywords::error_message(key, element_kind, status, origin, context, error);
        // Stops at the first bad element; the false result tells the caller to leave its target
        // unchanged.
        if (error) return false;
    }
    return true;
}

// Entries of a table whose keys read as integers, sorted by number. False when the
// numbers are not exactly 1 to n.
struct Numbered_entry {
    // The number read from the key, which may be written as "01" or "+1" and still read as 1.
    int number = 0;
    const Toml_entry* entry = nullptr;
};

bool numbered_entries(Key_reading* reading, const Toml_table& table,
                      std::vector<Numbered_entry>& out) {
    out.clear();
    // A survey reads a single table that stands for every numbered key, as number 1.
    if (surveying(reading)) {
        // one table stands for every number
        out.push_back({1, &reading->numbered(table, "<k>")});
        return true;
    }
    for (const auto& entry : table.entries) {
        int number = 0;
        // Keys that do not read as integers are skipped here, neither taken nor part of the
        // numbering.
        if (mod_serde_class::read_integer_key(entry.key, number)) out.push_back({number, &entry});
    }
    // Stable, so two keys with the same number (1 and 01) keep their file order.
    std::stable_sort(out.begin(), out.end(), [](const Numbered_entry& a, const Numbered_entry& b) {
        return a.number < b.number;
    });
    // Each place i must hold number i + 1: keys 2 and 3 with no 1 fail at place 0, keys 1 and 01
    // fail at place 1, and an empty table passes with n = 0.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].number != static_cast<int>(i) + 1) return false;
    return true;
}

// The table of a numbered entry, taken; a value of another kind fails on its own key.
const Toml_table* numbered_table(Key_reading* reading, const Numbered_entry& numbered,
                                 const Toml_context& context, Error& error) {
    // The entry is taken only when it is a table; otherwise null is returned with `error` set.
    const Toml_table* child = numbered.entry->value.as_table();
    if (child != nullptr && reading != nullptr) reading->take(numbered.entry->value.origin);
    if (child == nullptr)
        mod_keywords::error_message(numbered.entry->key, "table", toml_stat::type_mismatch,
                                    numbered.entry->value.origin, context, error);
    return child;
}

// The number of stores as a size.
std::size_t size_of(int count) { return static_cast<std::size_t>(count); }

}  // namespace

void Watershed_record::load_from_toml(Toml_table& table, const Toml_context& context,
                                      Error& error) {
    // An error here stops the load; an absent table is read as empty so the defaults still apply.
    const Toml_table* watershed = find_table(reading, table, keywords.watershed, context, error);
    if (error) return;
    read_watersheds(context, tree, watershed != nullptr ? *watershed : empty_table, error);
}

void Watershed_record::read_watersheds(const Toml_context& context, Tree& target,
                                       const Toml_table& table, Error& error) const {
    // The counted watersheds of `target`; `everyone` points into this span, and each "all" section
    // is read into all of them.
    const std::span<Watershed> ws = mod_tree::counted_watersheds(target);
    std::vector<Watershed*> everyone;
    everyone.reserve(ws.size());
    for (Watershed& w : ws) everyone.push_back(&w);

    // A survey reads one representative numbered section into every watershed and returns before
    // the pass that gives stores to watersheds without any, and before the groundwater check.
    if (surveying(reading)) {
        // "all" and the numbered sections hold the same keys
        reading->note(table, keywords.all);
        read_watershed(context, everyone, *reading->numbered(table, "<id>").value.as_table(), error);
        return;
    }
    const auto is_all = [&](const Toml_entry& entry) {
        // A key of "all" followed by blanks also counts as the all section.
        return mod_text::trim_right(entry.key) == keywords.all;
    };
    // First pass: every entry, numbered or not, must be a table, and this is checked before any id
    // section is read; only the all sections are read here, so they apply before every id section
    // whatever their place in the file.
    for (const auto& entry : table.entries) {
        const Toml_table* section = entry.value.as_table();
        if (section == nullptr) {
            mod_keywords::error_message(entry.key, "table", toml_stat::type_mismatch,
                                        entry.value.origin, context, error);
            return;
        }
        if (!is_all(entry)) continue;
        if (reading != nullptr) reading->take(entry.value.origin);
        // Each all section found is read in turn, so a second one overrides the first where both
        // give a value.
        read_watershed(context, everyone, *section, error);
        if (error) return;
    }
    // The key of the first section read for each id: a later one (07 after 7) is read too,
    // over it, which the file does not show.
    std::unordered_map<int, const std::string*> first_key;
    const auto section_path = [&](const std::string& key) {
        return keywords.watershed + "." + mod_toml_tree::format_key(key);
    };
    for (const auto& entry : table.entries) {
        if (is_all(entry)) continue;
        int id = 0;
        Watershed* match = nullptr;
        // Watersheds are found by a linear search of the tree for each section.
        if (mod_serde_class::read_integer_key(entry.key, id)) {
            const auto found =
                std::find_if(ws.begin(), ws.end(), [&](const Watershed& w) { return w.id == id; });
            if (found != ws.end()) match = &*found;
        }
        // A key that does not read as an integer, or an id not in the tree, gives a warning and is
        // skipped; it is not an error.
        if (match == nullptr) {
            // A quoted key may hold a line break: the warning stays one line.
            std::cout << " Warning: watershed " << mod_text::escape_controls(entry.key)
                      << " not defined in watersheds tree.\n";
            // announced whole: nothing inside it is warned about again
            if (reading != nullptr) reading->take_all(entry.value);
            continue;
        }
        if (reading != nullptr) reading->take(entry.value.origin);
        // The first key seen for an id stays recorded, so each repeat is warned against that first
        // key.
        const auto [first, is_first] = first_key.try_emplace(id, &entry.key);
        if (!is_first)
            std::cout << " Warning: section " << section_path(entry.key) << " repeats watershed "
                      << id << " (given as " << section_path(*first->second)
                      << ") and is read after it.\n";
        // An id section reaches only its watershed, so it overrides what the all section gave it.
        const std::vector<Watershed*> one{match};
        read_watershed(context, one, *entry.value.as_table(), error);
        if (error) return;
    }

    // Only once every section is read: a later section may add the reservoir that an
    // earlier one names as observed. A watershed that no section reached still needs a
    // store to compute its level.
    for (Watershed& w : ws) {
        // Emplacing 1 into the optional list makes a list of one default store, whether the list
        // was absent or empty.
        if (mod_tree::reservoir_count(w) == 0) w.groundwater.reservoirs.emplace(1);
    }
    // Runs once per load, after every section and the default stores are in place.
    target.check_groundwater_stores(error);
}

namespace {

// The parameter tables at the key paths of `order` below `table`, in that order, each
// read into the same parameter of every target. A table absent on a path is skipped.
template <class Range, class Order>
void read_parameters(const Watershed_record& record, const Toml_context& context,
                     const Range& targets, const Toml_table& table, const Order& order,
                     Error& error) {
    namespace wp = mod_watershed_parameters;
    // The same `reading` as the record's, so parameter tables are taken or surveyed like every
    // other table.
    Key_reading* reading = record.reading;
    std::vector<Parameter*> parameters;
    for (const auto which : order) {
        // Each key but the last names a nested table on the path; the last names the parameter
        // table itself.
        const auto keys = wp::entry(which).path.keys();
        const Toml_table* t = &table;
        // The walk stops as soon as a table on the path is absent, and the parameter is then
        // skipped with its values left as they were.
        for (std::size_t i = 0; t != nullptr && i + 1 < keys.size(); ++i) {
            // Keys are pointers to members of the keyword table, so the texts come from the
            // record's own keywords.
            t = find_table(reading, *t, record.keywords.*keys[i], context, error);
            if (error) return;
        }
        if (t == nullptr) continue;
        parameters.clear();
        // The same parameter of each target, so one table sets it everywhere; the vector is reused
        // across the order.
        for (auto* target : targets) parameters.push_back(&wp::parameter(*target, which));
        // a parameter table stands at many places: a survey names it by what it is
        t = find_table(reading, *t, record.keywords.*keys.back(), context, error,
                       "a parameter table");
        // A parameter table that is absent leaves the parameter as it was.
        if (t != nullptr) record.read_parameter(context, parameters, *t, error);
        if (error) return;
    }
}

}  // namespace

void Watershed_record::read_watershed(const Toml_context& context,
                                      std::span<Watershed* const> targets,
                                      const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    int origin = 0;
    std::string name;
    // The key is marked as looked up for the reading before it is read, so it counts whether
    // present or not.
    looked_up(reading, table, kw.name);
    // An absent name reads as an empty string, which is then treated as blank below.
    int status = mod_toml_tree::get_value(table, kw.name, name, std::string(), origin);
    mod_keywords::error_message(kw.name, "string value", status, origin, context, error);
    if (error) return;
    // The check runs on the text exactly as read, before blanks are considered.
    if (!mod_watershed::is_valid_name(name)) {
        // The name is a field of the result files' rows.
        set_error(error, mod_toml_tree::invalid_value(
                             kw.name, "name without " + std::string(mod_watershed::name_refused), origin, context));
        return;
    }
    // A name that is empty or holds only blanks becomes "Watershed" and the id, such as "Watershed
    // 7" for id 7; because each section assigns the name, an id section without one replaces the
    // name its all section gave.
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    for (Watershed* w : targets) w->name = blank ? "Watershed " + std::to_string(w->id) : name;

    // Both flags default to false and are assigned even when absent, so an id section without them
    // resets what the all section set.
    bool flag = false;
    looked_up(reading, table, kw.is_confluence);
    status = mod_toml_tree::get_value(table, kw.is_confluence, flag, false, origin);
    mod_keywords::error_message(kw.is_confluence, "boolean value", status, origin, context, error);
    if (error) return;
    assign(targets, &Watershed::is_confluence, flag);
    looked_up(reading, table, kw.unit_time_step);
    status = mod_toml_tree::get_value(table, kw.unit_time_step, flag, false, origin);
    mod_keywords::error_message(kw.unit_time_step, "boolean value", status, origin, context, error);
    if (error) return;
    assign(targets, &Watershed::unit_time_step, flag);

    using W = Watershed;
    using R = Watershed_record;
    using At = mod_watershed_parameters::Read_at;
    // The reader of a sub-table, when present, over the same member of every target.
    const auto section = [&](std::string_view key, auto member, auto read) {
        if (const Toml_table* t = find_table(reading, table, key, context, error))
            (this->*read)(context, each(targets, member), *t, error);
        return !error;
    };
    // The parameters met after the values just read, in reading order.
    const auto parameters = [&](At at) {
        read_parameters(*this, context, targets, table, mod_watershed_parameters::read_order.at(at),
                        error);
        return !error;
    };
    // The readers run in this fixed order, each followed by the parameters placed after it; the
    // first failure ends the section.
    if (!section(kw.forecast, &W::forecast, &R::read_forecast)) return;
    if (!section(kw.river, &W::river, &R::read_river)) return;
    if (!parameters(At::river)) return;
    {
        // The meteo table is read even when absent, as an empty table.
        const Toml_table* t = find_table(reading, table, kw.meteo, context, error);
        if (error) return;
        read_meteo(context, each(targets, &Watershed::meteo), t != nullptr ? *t : empty_table,
                   error);
        if (error) return;
    }
    if (!parameters(At::meteo)) return;
    if (!section(kw.progressive, &W::progressive, &R::read_edijatno)) return;
    if (!parameters(At::progressive)) return;
    if (!section(kw.transfer, &W::transfer, &R::read_transfer)) return;
    if (!parameters(At::transfer)) return;
    if (!section(kw.influence, &W::influence, &R::read_influence)) return;
    if (!parameters(At::influence)) return;
    {
        const Toml_table* t = find_table(reading, table, kw.groundwater, context, error);
        if (error) return;
        const Toml_table& groundwater = t != nullptr ? *t : empty_table;
        // Runs with an empty table when groundwater is absent, so the store lists are still grown
        // below.
        read_groundwater(context, targets, groundwater, error);
        if (error || !parameters(At::groundwater)) return;
        // Called even when no groundwater table exists: with no numbered tables it still gives
        // each target at least one store.
        read_groundwater_reservoirs(context, targets, groundwater, error);
        if (error) return;
    }
    // The last step leaves its result in `error` for the caller to test.
    parameters(At::reservoirs);
}

void Watershed_record::read_parameter(const Toml_context& context,
                                      std::span<Parameter* const> targets,
                                      const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    // Value and opti are accepted by every parameter table.
    std::vector<const Toml_entry*> entries = entries_read(reading, table, {kw.value, kw.opti});
    // Whether bounds are read is decided by the first target alone; the targets are the same
    // parameter of different owners.
    if (!targets.empty() && targets.front()->has_bounds) {
        // lower, upper and sameas only where the parameter has bounds
        const Toml_table& bounded =
            surveying(reading) ? reading->described(table, "a parameter table with bounds") : table;
        const auto more = entries_read(reading, bounded, {kw.lower, kw.upper, kw.sameas});
        entries.insert(entries.end(), more.begin(), more.end());
        // in file order, as the entries stand in the table
        std::sort(entries.begin(), entries.end(), std::less<>());
    }
    // Values are assigned in file order, so each key's value goes to every target as it is met.
    for (const Toml_entry* entry : entries) {
        if (entry->key == kw.value)
            read_member(*entry, "real value", targets, &Parameter::value, context, error);
        else if (entry->key == kw.opti)
            read_member(*entry, "boolean value", targets, &Parameter::opti, context, error);
        else if (entry->key == kw.lower)
            read_member(*entry, "real value", targets, &Parameter::lower, context, error);
        else if (entry->key == kw.upper)
            read_member(*entry, "real value", targets, &Parameter::upper, context, error);
        else
            read_member(*entry, "integer value", targets, &Parameter::sameas, context, error);
        if (error) return;
    }
}

void Watershed_record::read_forecast(const Toml_context& context,
                                     std::span<Forecast_correction* const> targets,
                                     const Toml_table& table, Error& error) const {
    // The river and groundwater corrections are read from sub-tables of the same names, each
    // optional.
    if (const Toml_table* t = find_table(reading, table, keywords.river, context, error))
        read_forecast_parameter(context, each(targets, &Forecast_correction::river), *t, error);
    if (error) return;
    if (const Toml_table* t = find_table(reading, table, keywords.groundwater, context, error))
        read_forecast_parameter(context, each(targets, &Forecast_correction::groundwater), *t,
                                error);
}

void Watershed_record::read_forecast_parameter(const Toml_context& context,
                                               std::span<Forecast_parameter* const> targets,
                                               const Toml_table& table, Error& error) const {
    using F = Forecast_parameter;
    // Entries come in file order; the key that is not halflife can only be halflife_estimation.
    for (const Toml_entry* entry :
         entries_read(reading, table, {keywords.halflife, keywords.halflife_estimation})) {
        if (entry->key == keywords.halflife)
            read_member(*entry, "real value", targets, &F::halflife, context, error);
        else
            read_member(*entry, "boolean value", targets, &F::halflife_estimation, context, error);
        if (error) return;
    }
}

void Watershed_record::read_river(const Toml_context& context, std::span<River* const> targets,
                                  const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    // At most one weight entry, read into every target.
    for (const Toml_entry* entry : entries_read(reading, table, {kw.weight})) {
        read_member(*entry, "real value", targets, &River::weight, context, error);
        if (error) return;
    }
    // Each target reads the array itself, so every river gets its own vector of the same values.
    const Toml_array* obslim = find_array(reading, table, kw.obslim, context, error);
    if (error) return;
    if (obslim != nullptr) {
        for (River* r : targets) {
            read_obslim(context, r->obslim, *obslim, error);
            if (error) return;
        }
    }
}

void Watershed_record::read_obslim(const Toml_context& context,
                                   std::optional<std::vector<float>>& obslim,
                                   const Toml_array& array, Error& error) const {
    std::vector<float> values;
    if (!read_elements(array, keywords.obslim, "real value", values, context, error)) return;
    // The values are stored before their count is checked.
    obslim = std::move(values);
    // Exactly two elements are accepted, such as [0.0, 5.0]; any other count sets `error` at the
    // array's origin.
    if (obslim->size() != 2)
        set_error(error, mod_toml_tree::invalid_value(keywords.obslim, "array of 2 real values",
                                                      array.origin, context));
}

void Watershed_record::read_meteo(const Toml_context& context, std::span<Meteo* const> targets,
                                  const Toml_table& table, Error& error) const {
    // Columns and weights are each optional; each target reads its own copy of the array.
    const Toml_array* columns = find_array(reading, table, keywords.columns, context, error);
    if (error) return;
    if (columns != nullptr) {
        for (Meteo* m : targets) {
            read_zones(context, m->columns, *columns, error);
            if (error) return;
        }
    }
    const Toml_array* weights = find_array(reading, table, keywords.weights, context, error);
    if (error) return;
    if (weights != nullptr) {
        for (Meteo* m : targets) {
            read_weights(context, m->weights, *weights, error);
            if (error) return;
        }
    }
}

void Watershed_record::read_zones(const Toml_context& context,
                                  std::optional<std::vector<int>>& columns,
                                  const Toml_array& array, Error& error) const {
    // Sized and zero-filled from the array; the optional is only set once every element has been
    // read.
    std::vector<int> values(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        int status = mod_toml_tree::get_value(array, i, values[i], origin);
        // the column is kept from 0, which the lowest 32-bit integer cannot give
        if (status == toml_stat::success && values[i] == INT_MIN)
            status = toml_stat::conversion_error;
        mod_keywords::error_message(keywords.columns, "integer values", status, origin, context,
                                    error);
        if (error) return;
        // Stored from 0: a column written as 3 is kept as 2, and one written as 0 becomes -1.
        values[i] -= 1;
    }
    // Only reached when every element was read, so a failure leaves `columns` as it was.
    columns = std::move(values);
}

void Watershed_record::read_weights(const Toml_context& context,
                                    std::optional<std::vector<float>>& weights,
                                    const Toml_array& array, Error& error) const {
    std::vector<float> values;
    // The plural kind makes a non-finite element report as finite real values.
    if (!read_elements(array, keywords.weights, "real values", values, context, error)) return;
    weights = std::move(values);
}

void Watershed_record::read_edijatno(const Toml_context& context,
                                     std::span<Edijatno_reservoir* const> targets,
                                     const Toml_table& table, Error& error) const {
    // At most one pet_decrease entry, a boolean, given to every target.
    for (const Toml_entry* entry : entries_read(reading, table, {keywords.pet_decrease})) {
        read_member(*entry, "boolean value", targets, &Edijatno_reservoir::pet_decrease, context,
                    error);
        if (error) return;
    }
}

void Watershed_record::read_transfer(const Toml_context& context,
                                     std::span<Transfer_reservoir* const> targets,
                                     const Toml_table& table, Error& error) const {
    // The overflow table is optional; when absent the overflow of each target is left as it was.
    if (const Toml_table* t = find_table(reading, table, keywords.overflow, context, error))
        read_overflow(context, each(targets, &Transfer_reservoir::overflow), *t, error);
}

void Watershed_record::read_overflow(const Toml_context& context,
                                     std::span<Overflow* const> targets,
                                     const Toml_table& table, Error& error) const {
    for (const Toml_entry* entry : entries_read(reading, table, {keywords.loss})) {
        std::string v;
        // The loss is read as a string; a wrong kind stops the reader.
        read_entry(*entry, "string value", v, context, error);
        if (error) return;
        // The entry's path is used for messages when the context knows it, else the bare key.
        const std::string path = context.path(entry->value.origin);
        // check_loss decides whether the text is accepted and sets `error` when it is not.
        if (!Overflow::check_loss(path.empty() ? std::string_view(entry->key) : std::string_view(path), v,
                                  error))
            return;
        // each accepted text fits the field's 20 bytes once its trailing blanks are gone
        assign(targets, &Overflow::loss, std::string(mod_text::trim_right(v)));
    }
}

void Watershed_record::read_influence(const Toml_context& context,
                                      std::span<Influence* const> targets,
                                      const Toml_table& table, Error& error) const {
    // Influence holds only a groundwater sub-table here; when absent nothing is read.
    if (const Toml_table* t = find_table(reading, table, keywords.groundwater, context, error))
        read_influence_gw(context, targets, *t, error);
}

void Watershed_record::read_influence_gw(const Toml_context& context,
                                         std::span<Influence* const> targets,
                                         const Toml_table& table, Error& error) const {
    std::vector<Numbered_entry> numbered;
    // The numbered tables must run exactly 1 to n, else the whole influence part fails.
    if (!numbered_entries(reading, table, numbered)) {
        set_error(error, "Error in the numeration of influences");
        return;
    }
    // Table k + 1 goes to store k of each target that has more than k stores; a target with fewer
    // stores is left out.
    for (std::size_t k = 0; k < numbered.size(); ++k) {
        std::vector<Pumping_reservoir*> stores;
        for (Influence* influence : targets)
            if (influence->groundwater && influence->groundwater->size() > k)
                stores.push_back(&(*influence->groundwater)[k]);
        // the stores are one per influence file: a table beyond them is read by no one,
        // and left to the warning about what no reader takes
        if (stores.empty()) continue;
        // The table is fetched, and so taken, only when at least one store will read it.
        const Toml_table* t = numbered_table(reading, numbered[k], context, error);
        if (error) return;
        // Each store's lag parameters are read with the same path walk as the fixed parameters.
        read_parameters(*this, context, stores, *t, mod_watershed_parameters::lag_order, error);
        if (error) return;
    }
}

void Watershed_record::read_groundwater(const Toml_context& context,
                                        std::span<Watershed* const> targets,
                                        const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    // The groundwater blocks of the targets, as a span for the scalar readers.
    const std::vector<Groundwater*> blocks = each(targets, &Watershed::groundwater);
    const std::span<Groundwater* const> gw(blocks);
    using G = Groundwater;
    // Entries come in file order; the key that is neither weight nor observed_reservoir is
    // direct_reservoir_pumping.
    for (const Toml_entry* entry : entries_read(
             reading, table, {kw.weight, kw.observed_reservoir, kw.direct_reservoir_pumping})) {
        if (entry->key == kw.weight)
            read_member(*entry, "real value", gw, &G::weight, context, error);
        else if (entry->key == kw.observed_reservoir)
            read_member(*entry, "integer value", gw, &G::observed_reservoir, context, error);
        else
            read_member(*entry, "boolean value", gw, &G::direct_reservoir_pumping, context, error);
        if (error) return;
    }
    // Each target reads its own copy of obslim, held to two elements as for rivers.
    const Toml_array* obslim = find_array(reading, table, kw.obslim, context, error);
    if (error) return;
    if (obslim != nullptr) {
        for (Groundwater* g : gw) {
            read_obslim(context, g->obslim, *obslim, error);
            if (error) return;
        }
    }
    // The storage table is optional and holds only the regression flag.
    if (const Toml_table* t = find_table(reading, table, kw.storage, context, error))
        read_storage(context, each(gw, &Groundwater::storage), *t, error);
}

void Watershed_record::read_groundwater_reservoirs(const Toml_context& context,
                                                   std::span<Watershed* const> targets,
                                                   const Toml_table& table, Error& error) const {
    std::vector<Numbered_entry> numbered;
    // The numbered tables must run exactly 1 to n; on failure no store list is touched.
    if (!numbered_entries(reading, table, numbered)) {
        set_error(error, "Error in the numeration of groundwater reservoirs");
        return;
    }
    const std::size_t n = numbered.size();
    for (Watershed* w : targets) {
        auto& reservoirs = w->groundwater.reservoirs;
        // An absent list becomes an empty one, so the sizes below can be compared.
        if (!reservoirs) reservoirs.emplace();
        // no numbered table: a watershed without a store gets one; a list never shrinks
        const std::size_t wanted = n == 0 ? std::max<std::size_t>(reservoirs->size(), 1) : n;
        if (reservoirs->size() < wanted) reservoirs->resize(wanted);
    }
    for (std::size_t k = 0; k < n; ++k) {
        // the entry whose key reads as k + 1, also when written 01 or +1
        const Toml_table* t = numbered_table(reading, numbered[k], context, error);
        if (error) return;
        std::vector<Groundwater_reservoir*> stores;
        stores.reserve(targets.size());
        // Each list holds at least n stores after the loop above, so `at(k)` is in range.
        for (Watershed* w : targets) stores.push_back(&w->groundwater.reservoirs->at(k));
        read_groundwater_reservoir(context, stores, *t, error);
        if (error) return;
    }
}

void Watershed_record::read_storage(const Toml_context& context, std::span<Storage* const> targets,
                                    const Toml_table& table, Error& error) const {
    // At most one regression entry, a boolean, given to every target.
    for (const Toml_entry* entry : entries_read(reading, table, {keywords.regression})) {
        read_member(*entry, "boolean value", targets, &Storage::regression, context, error);
        if (error) return;
    }
}

void Watershed_record::read_groundwater_reservoir(const Toml_context& context,
                                                  std::span<Groundwater_reservoir* const> targets,
                                                  const Toml_table& table, Error& error) const {
    // The store's parameters first, then the loss of its overflow table when present.
    read_parameters(*this, context, targets, table,
                    mod_watershed_parameters::reservoir_read_order, error);
    if (error) return;
    if (const Toml_table* t = find_table(reading, table, keywords.overflow, context, error))
        read_overflow(context, each(targets, &Groundwater_reservoir::overflow), *t, error);
}

namespace {

// The field of every watershed, in tree order.
template <class F>
auto gather(std::span<const Watershed> ws, F field) {
    using T = std::decay_t<std::invoke_result_t<F, const Watershed&>>;
    // One value per watershed in tree order; T drops references, so each value is held by copy.
    std::vector<T> out;
    out.reserve(ws.size());
    for (const Watershed& w : ws) out.push_back(field(w));
    return out;
}

// An absent name counts as an empty string wherever names are gathered or compared.
std::string name_text(const Watershed& w) { return w.name.value_or(std::string()); }

// Numbered sub-tables must run from 1 up for the reader: tables below the last written
// one are added empty, and all are put in numeric order.
void complete_numbering(Toml_table& table) {
    std::vector<std::size_t> places;
    std::vector<std::pair<int, Toml_entry>> numbered;
    // The highest number among the integer keys; keys of 0 or below leave it at 0, so they add
    // nothing.
    int top = 0;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        int number = 0;
        if (!mod_serde_class::read_integer_key(table.entries[i].key, number)) continue;
        top = std::max(top, number);
    }
    // Makes sure every table from 1 to the highest exists: with keys 1 and 3, table 2 is added
    // empty.
    for (int k = 1; k <= top; ++k) mod_toml_tree::child_table(table, std::to_string(k));
    // The places of the numbered entries are recorded and their entries moved out, so the others
    // keep their places.
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        int number = 0;
        if (!mod_serde_class::read_integer_key(table.entries[i].key, number)) continue;
        places.push_back(i);
        numbered.emplace_back(number, std::move(table.entries[i]));
    }
    // Stable, so keys with the same number keep their order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sorted entries go back into the same places: keys 3, 1, 2 found at places 0, 2 and 3
    // become 1, 2 and 3 there.
    for (std::size_t j = 0; j < places.size(); ++j)
        table.entries[places[j]] = std::move(numbered[j].second);
}

// The entries under `keys` first, in that order, then the others in their order.
void move_to_front(Toml_table& table, std::initializer_list<std::string_view> keys) {
    const auto is_key = [&](const Toml_entry& e) {
        return std::find(keys.begin(), keys.end(), e.key) != keys.end();
    };
    std::vector<Toml_entry> entries;
    entries.reserve(table.entries.size());
    // The chosen entries are copied in the order of `keys`, since the original entries are still
    // scanned below.
    for (const std::string_view key : keys)
        for (const auto& e : table.entries)
            if (e.key == key) entries.push_back(e);
    // Only the entries not copied above are moved, in their own order.
    for (auto& e : table.entries)
        if (!is_key(e)) entries.push_back(std::move(e));
    table.entries = std::move(entries);
}

Toml_table* find_child(Toml_table& table, std::string_view key) {
    // Null both when the key is absent and when its value is not a table.
    Toml_value* node = table.find(key);
    return node != nullptr ? node->as_table() : nullptr;
}

// Writes a parameter at its key path of the table, below the keys `prefix`, by the rule
// of mod_write_value; the path's keys are the texts of the record's key table.
template <class Values>
void write_parameter_at(Toml_table& table, std::string_view section, const Keywords& kw,
                        std::span<const std::string_view> prefix,
                        const mod_watershed_parameters::Key_path& path, const Parameter& value,
                        const Values& values, bool is_all) {
    // The full path is the prefix (such as groundwater and a store number) followed by the texts
    // of the parameter's own path.
    std::vector<std::string_view> keys(prefix.begin(), prefix.end());
    for (const mod_watershed_parameters::Key key : path.keys()) keys.push_back(kw.*key);
    const auto write = [&](mod_write_value::Key_path p) {
        mod_write_value::write_parameter(table, section, p, value, values, is_all);
    };
    // the writer takes a path as a braced list
    const auto& k = keys;
    // A path of n keys is passed as a braced list of n keys; the longest supported is 6.
    switch (k.size()) {
        case 1: return write({k[0]});
        case 2: return write({k[0], k[1]});
        case 3: return write({k[0], k[1], k[2]});
        case 4: return write({k[0], k[1], k[2], k[3]});
        case 5: return write({k[0], k[1], k[2], k[3], k[4]});
        default: return write({k[0], k[1], k[2], k[3], k[4], k[5]});  // the longest: 3 + 3
    }
}

// The comparison set of every written value, each reduced in one pass over the tree to
// its agreement, which every section then asks in constant time: gathering a set per
// value and per section would read every field n (n + 1) times for n watersheds.
struct Tree_agreements {
    template <class T>
    using Agreement = mod_write_value::Agreement<T>;
    using Parameters = mod_write_value::Parameter_agreement;

    // Each agreement gets one value per watershed, in tree order, from the constructor.
    Agreement<std::string> name;
    Agreement<bool> is_confluence;
    Agreement<bool> unit_time_step;
    Agreement<float> river_halflife;
    Agreement<bool> river_halflife_estimation;
    Agreement<float> groundwater_halflife;
    Agreement<bool> groundwater_halflife_estimation;
    Agreement<float> river_weight;
    Agreement<bool> pet_decrease;
    Agreement<std::string> transfer_loss;
    Agreement<float> groundwater_weight;
    Agreement<int> observed_reservoir;
    Agreement<bool> direct_reservoir_pumping;
    Agreement<bool> regression;
    // Indexed by the fixed parameter's enum value.
    std::array<Parameters, mod_watershed_parameters::n_fixed> fixed;
    // Store k of every watershed, up to the largest count; a watershed with fewer stores
    // takes part as an absent entry, which differs from every value.
    std::vector<std::array<Parameters, mod_watershed_parameters::n_reservoir>> reservoirs;
    // The overflow loss of store k, with the same absent entries as `reservoirs`.
    std::vector<Agreement<std::string>> reservoir_losses;
    // The lag parameters of influence store k of every watershed, up to the largest count.
    std::vector<std::array<Parameters, mod_watershed_parameters::n_lag>> influences;
    // The set of a store beyond every watershed's count: absent in each.
    Parameters missing;
    Agreement<std::string> missing_loss;

    // Reads the tree once; each section written afterwards then asks the agreement it needs.
    explicit Tree_agreements(std::span<const Watershed> ws);

    const Parameters& parameter(mod_watershed_parameters::Fixed which) const {
        return fixed[static_cast<std::size_t>(which)];
    }
    const Parameters& parameter(std::size_t k, mod_watershed_parameters::Reservoir which) const {
        // A store index beyond every watershed's count gets `missing`: with at most 3 stores,
        // index 4 compares against absent for each watershed.
        return k < reservoirs.size() ? reservoirs[k][static_cast<std::size_t>(which)] : missing;
    }
    const Parameters& parameter(std::size_t k, mod_watershed_parameters::Lag which) const {
        return k < influences.size() ? influences[k][static_cast<std::size_t>(which)] : missing;
    }
    const Agreement<std::string>& reservoir_loss(std::size_t k) const {
        return k < reservoir_losses.size() ? reservoir_losses[k] : missing_loss;
    }
};

Tree_agreements::Tree_agreements(std::span<const Watershed> ws) {
    namespace wp = mod_watershed_parameters;
    // The largest counts fix how many store sets there are, so each set has an entry for every
    // watershed.
    std::size_t max_reservoirs = 0;
    std::size_t max_influences = 0;
    for (const Watershed& w : ws) {
        max_reservoirs = std::max(max_reservoirs, size_of(mod_tree::reservoir_count(w)));
        max_influences = std::max(max_influences, size_of(mod_tree::influence_count(w)));
    }
    reservoirs.resize(max_reservoirs);
    reservoir_losses.resize(max_reservoirs);
    influences.resize(max_influences);

    // Every agreement receives exactly one entry per watershed, absent entries included.
    for (const Watershed& w : ws) {
        name.add(name_text(w));
        is_confluence.add(w.is_confluence);
        unit_time_step.add(w.unit_time_step);
        river_halflife.add(w.forecast.river.halflife);
        river_halflife_estimation.add(w.forecast.river.halflife_estimation);
        groundwater_halflife.add(w.forecast.groundwater.halflife);
        groundwater_halflife_estimation.add(w.forecast.groundwater.halflife_estimation);
        river_weight.add(w.river.weight);
        pet_decrease.add(w.progressive.pet_decrease);
        transfer_loss.add(w.transfer.overflow.loss);
        groundwater_weight.add(w.groundwater.weight);
        observed_reservoir.add(w.groundwater.observed_reservoir);
        direct_reservoir_pumping.add(w.groundwater.direct_reservoir_pumping);
        regression.add(w.groundwater.storage.regression);
        for (const auto& e : wp::fixed_table)
            fixed[static_cast<std::size_t>(e.which)].add(wp::parameter(w, e.which));

        for (std::size_t k = 0; k < max_reservoirs; ++k) {
            // A watershed with fewer stores adds an absent entry to every parameter of store k and
            // to its loss.
            if (k >= size_of(mod_tree::reservoir_count(w))) {
                for (Parameters& p : reservoirs[k]) p.add_absent();
                reservoir_losses[k].add_absent();
                continue;
            }
            const Groundwater_reservoir& r = w.groundwater.reservoirs->at(k);
            for (const auto& e : wp::reservoir_table)
                reservoirs[k][static_cast<std::size_t>(e.which)].add(wp::parameter(r, e.which));
            reservoir_losses[k].add(r.overflow.loss);
        }
        for (std::size_t k = 0; k < max_influences; ++k) {
            if (k >= size_of(mod_tree::influence_count(w))) {
                for (Parameters& p : influences[k]) p.add_absent();
                continue;
            }
            const Pumping_reservoir& store = w.influence.groundwater->at(k);
            for (const auto& e : wp::lag_table)
                influences[k][static_cast<std::size_t>(e.which)].add(wp::parameter(store, e.which));
        }
        // One absent entry per watershed, so `missing` holds as many entries as every other set.
        missing.add_absent();
        missing_loss.add_absent();
    }
}

// Writes the section `key` of `table` against the agreements of the tree.
void write_section(const Keywords& kw, const Tree_agreements& sets, Toml_table& table,
                   const Watershed& all, const Watershed& w, std::string_view key, bool is_all);

}  // namespace

void Watershed_record::create_all_watershed(Watershed& abas) const {
    namespace wp = mod_watershed_parameters;
    using W = const Watershed&;
    // Reset first, so an empty tree gives a default all watershed.
    abas = Watershed{};
    const std::span<const Watershed> ws = mod_tree::counted_watersheds(tree);
    if (ws.empty()) return;
    using namespace mod_maxcount;
    // Each field of the all watershed is the mod_maxcount result, of the function for its kind,
    // over that field of every watershed.
    const auto par = [&](auto field) { return par_maxcount(gather(ws, field)); };
    const auto real = [&](auto field) { return real_maxcount(gather(ws, field)); };
    const auto flag = [&](auto field) { return bool_maxcount(gather(ws, field)); };
    const int n = static_cast<int>(ws.size());

    abas.name = char_maxcount(gather(ws, name_text));
    {
        // The optional arrays are wrapped for mod_arrays_all, which builds the all watershed's
        // arrays from n watersheds.
        std::vector<Int_wrap_field> columns;
        for (const Watershed& w : ws) columns.push_back({w.meteo.columns});
        mod_arrays_all::create_arrays_integer(n, columns, abas.meteo.columns);
        std::vector<Real_wrap_field> weights;
        std::vector<Real_wrap_field> river_obslim;
        std::vector<Real_wrap_field> groundwater_obslim;
        for (const Watershed& w : ws) {
            weights.push_back({w.meteo.weights});
            river_obslim.push_back({w.river.obslim});
            groundwater_obslim.push_back({w.groundwater.obslim});
        }
        mod_arrays_all::create_arrays_real(n, weights, abas.meteo.weights);
        mod_arrays_all::create_arrays_real(n, river_obslim, abas.river.obslim);
        mod_arrays_all::create_arrays_real(n, groundwater_obslim, abas.groundwater.obslim);
    }
    abas.is_confluence = flag([](W w) { return w.is_confluence; });
    abas.unit_time_step = flag([](W w) { return w.unit_time_step; });
    abas.forecast.groundwater.halflife = real([](W w) { return w.forecast.groundwater.halflife; });
    abas.forecast.groundwater.halflife_estimation =
        flag([](W w) { return w.forecast.groundwater.halflife_estimation; });
    abas.forecast.river.halflife = real([](W w) { return w.forecast.river.halflife; });
    abas.forecast.river.halflife_estimation =
        flag([](W w) { return w.forecast.river.halflife_estimation; });
    abas.river.weight = real([](W w) { return w.river.weight; });
    abas.progressive.pet_decrease = flag([](W w) { return w.progressive.pet_decrease; });
    abas.transfer.overflow.loss =
        char_maxcount(gather(ws, [](W w) { return w.transfer.overflow.loss; }));
    abas.groundwater.observed_reservoir =
        int_maxcount(gather(ws, [](W w) { return w.groundwater.observed_reservoir; }));
    abas.groundwater.direct_reservoir_pumping =
        flag([](W w) { return w.groundwater.direct_reservoir_pumping; });
    abas.groundwater.weight = real([](W w) { return w.groundwater.weight; });
    abas.groundwater.storage.regression =
        flag([](W w) { return w.groundwater.storage.regression; });
    for (const auto& e : wp::fixed_table)
        wp::parameter(abas, e.which) = par([&](W w) { return wp::parameter(w, e.which); });

    // As many reservoirs as the watershed with the fewest: each of them is held by all.
    std::size_t m = size_of(mod_tree::reservoir_count(ws.front()));
    for (const Watershed& w : ws) m = std::min(m, size_of(mod_tree::reservoir_count(w)));
    abas.groundwater.reservoirs.emplace(m);
    for (std::size_t k = 0; k < m; ++k) {
        // Store k of a watershed; `at(k)` is in range because k is below the smallest count.
        const auto store = [k](W w) -> const Groundwater_reservoir& {
            return w.groundwater.reservoirs->at(k);
        };
        Groundwater_reservoir& r = abas.groundwater.reservoirs->at(k);
        for (const auto& e : wp::reservoir_table)
            wp::parameter(r, e.which) = par([&](W w) { return wp::parameter(store(w), e.which); });
        r.overflow.loss = char_maxcount(gather(ws, [&](W w) { return store(w).overflow.loss; }));
    }

    // As many influence stores as the watershed with the fewest; none when that is 0.
    std::size_t p = size_of(mod_tree::influence_count(ws.front()));
    for (const Watershed& w : ws) p = std::min(p, size_of(mod_tree::influence_count(w)));
    if (p == 0) return;
    abas.influence.groundwater.emplace(p);
    for (std::size_t k = 0; k < p; ++k) {
        const auto store = [k](W w) -> const Pumping_reservoir& {
            return w.influence.groundwater->at(k);
        };
        for (const auto& e : wp::lag_table)
            wp::parameter(abas.influence.groundwater->at(k), e.which) =
                par([&](W w) { return wp::parameter(store(w), e.which); });
    }
}

void Watershed_record::dump_to_toml(Toml_table& table, Error& /*error*/) const {
    // The watershed table is made or found in `table`, and every section is written into it.
    Toml_table& watershed = mod_toml_tree::child_table(table, keywords.watershed);
    watershed.implicit = true;  // only its sections get headers
    Watershed all;
    // The all watershed is built before the agreements and written first, so it leads the table.
    create_all_watershed(all);
    const std::span<const Watershed> ws = mod_tree::counted_watersheds(tree);
    // Built once, so each section asks the agreements without reading the tree again.
    const Tree_agreements sets(ws);
    write_section(keywords, sets, watershed, all, all, keywords.all, true);
    // Each section is written into a table of its own and then appended: finding it among
    // thousands of sections by its key at every value would cost a scan each time. A
    // repeated id adds to the section already there, as a lookup would.
    std::unordered_set<std::string> keys;
    // Every key already in the table, the all section included, so a matching id is written into
    // that section.
    for (const Toml_entry& e : watershed.entries) keys.insert(e.key);
    for (const Watershed& w : ws) {
        const std::string key = std::to_string(w.id);
        // A repeated id, or one whose section already stands in the table, is written in place.
        if (keys.contains(key)) {
            write_section(keywords, sets, watershed, all, w, key, false);
            continue;
        }
        Toml_table holder;
        // The holder gets a section only when write_section puts something in it; an empty holder
        // adds nothing.
        write_section(keywords, sets, holder, all, w, key, false);
        for (Toml_entry& e : holder.entries) {
            // Recorded so that a later watershed with the same id is written into this section.
            keys.insert(e.key);
            watershed.entries.push_back(std::move(e));
        }
    }
}

void Watershed_record::write_watershed(Toml_table& table, const Watershed& all,
                                       const Watershed& watershed, std::string_view key,
                                       bool is_all) const {
    // Builds fresh agreements over the whole tree on every call, one pass over all watersheds each
    // time.
    write_section(keywords, Tree_agreements(mod_tree::counted_watersheds(tree)), table, all,
                  watershed, key, is_all);
}

namespace {

void write_section(const Keywords& kw, const Tree_agreements& sets, Toml_table& table,
                   const Watershed& all, const Watershed& w, std::string_view key, bool is_all) {
    namespace wv = mod_write_value;
    namespace wp = mod_watershed_parameters;
    using At = wp::Write_at;

    // Each value against the agreement of the same field over the tree.
    const auto real = [&](wv::Key_path path, float value, const auto& values) {
        // Writes a real value at `path` in the section `key`, against the agreement of that field.
        wv::write_real(table, key, path, value, values, is_all);
    };
    const auto flag = [&](wv::Key_path path, bool value, const auto& values) {
        wv::write_logical(table, key, path, value, values, is_all);
    };
    // The parameters put after the values just written, in writing order.
    const auto parameters = [&](At at) {
        // The fixed parameters that the write order places at `at`, each against its agreement
        // over the tree.
        for (const wp::Fixed which : wp::write_order.at(at))
            write_parameter_at(table, key, kw, {}, wp::entry(which).path, wp::parameter(w, which),
                               sets.parameter(which), is_all);
    };
    // Store k, in the numbered table k + 1 of `tables`, against store k of every watershed.
    std::vector<std::string_view> prefix;
    // Writes a store's parameters below the numbered table `number` of the table path `tables`;
    // the prefix vector is reused across calls.
    const auto store_parameters = [&](const wp::Key_path& tables, std::string_view number,
                                      std::size_t k, const auto& store, const auto& order) {
        prefix.clear();
        for (const wp::Key table_key : tables.keys()) prefix.push_back(kw.*table_key);
        prefix.push_back(number);
        for (const auto which : order)
            write_parameter_at(table, key, kw, prefix, wp::entry(which).path,
                               wp::parameter(store, which), sets.parameter(k, which), is_all);
    };

    // Name and flags are written against their agreements; id sections get them again at their
    // end.
    wv::write_char(table, key, {kw.name}, name_text(w), sets.name, is_all);
    flag({kw.is_confluence}, w.is_confluence, sets.is_confluence);
    flag({kw.unit_time_step}, w.unit_time_step, sets.unit_time_step);
    if (w.meteo.columns) {
        // the file numbers columns from 1
        std::vector<std::int64_t> columns;
        // Widened to 64 bits so a column of the largest int plus one does not overflow; a stored 2
        // is written as 3.
        for (const int c : *w.meteo.columns) columns.push_back(std::int64_t{c} + 1);
        // The arrays are compared against the all watershed's arrays, not against an agreement.
        wv::write_array_integer(table, key, {kw.meteo, kw.columns}, columns, all.meteo.columns,
                                is_all);
    }
    if (w.meteo.weights)
        wv::write_array_real(table, key, {kw.meteo, kw.weights}, *w.meteo.weights,
                             all.meteo.weights, is_all);
    real({kw.forecast, kw.river, kw.halflife}, w.forecast.river.halflife, sets.river_halflife);
    flag({kw.forecast, kw.river, kw.halflife_estimation}, w.forecast.river.halflife_estimation,
         sets.river_halflife_estimation);
    real({kw.forecast, kw.groundwater, kw.halflife}, w.forecast.groundwater.halflife,
         sets.groundwater_halflife);
    flag({kw.forecast, kw.groundwater, kw.halflife_estimation},
         w.forecast.groundwater.halflife_estimation, sets.groundwater_halflife_estimation);
    parameters(At::forecast);
    real({kw.river, kw.weight}, w.river.weight, sets.river_weight);
    if (w.river.obslim)
        wv::write_array_real(table, key, {kw.river, kw.obslim}, *w.river.obslim, all.river.obslim,
                             is_all);
    parameters(At::river);
    flag({kw.progressive, kw.pet_decrease}, w.progressive.pet_decrease, sets.pet_decrease);
    parameters(At::pet_decrease);
    wv::write_char(table, key, {kw.transfer, kw.overflow, kw.loss}, w.transfer.overflow.loss,
                   sets.transfer_loss, is_all);
    parameters(At::transfer_loss);
    real({kw.groundwater, kw.weight}, w.groundwater.weight, sets.groundwater_weight);
    if (w.groundwater.obslim)
        wv::write_array_real(table, key, {kw.groundwater, kw.obslim}, *w.groundwater.obslim,
                             all.groundwater.obslim, is_all);
    parameters(At::groundwater_limits);
    wv::write_integer(table, key, {kw.groundwater, kw.observed_reservoir},
                      w.groundwater.observed_reservoir, sets.observed_reservoir, is_all);
    flag({kw.groundwater, kw.direct_reservoir_pumping}, w.groundwater.direct_reservoir_pumping,
         sets.direct_reservoir_pumping);
    flag({kw.groundwater, kw.storage, kw.regression}, w.groundwater.storage.regression,
         sets.regression);
    parameters(At::storage_regression);

    // Reservoir k compared with reservoir k of every watershed; one that a watershed lacks
    // differs, so every reservoir above the all watershed's count is written in each
    // section that holds it and the reader grows the list back to its length.
    const std::size_t n = size_of(mod_tree::reservoir_count(w));
    // Only the stores this watershed holds, each numbered k + 1 to match the reader's numbering.
    for (std::size_t k = 0; k < n; ++k) {
        const std::string number = std::to_string(k + 1);
        const Groundwater_reservoir& r = w.groundwater.reservoirs->at(k);
        // The store's parameters come in two groups, written before and after its loss.
        store_parameters(wp::reservoir_tables, number, k, r,
                         wp::reservoir_write_order.at(wp::Loss_side::before));
        // the loss of a groundwater reservoir is read back, so it is written too
        wv::write_char(table, key, {kw.groundwater, number, kw.overflow, kw.loss}, r.overflow.loss,
                       sets.reservoir_loss(k), is_all);
        store_parameters(wp::reservoir_tables, number, k, r,
                         wp::reservoir_write_order.at(wp::Loss_side::after));
    }

    parameters(At::reservoirs);

    const std::size_t m = size_of(mod_tree::influence_count(w));
    // Influence stores go to numbered tables under the influence table path, with the lag
    // parameters.
    for (std::size_t k = 0; k < m; ++k)
        store_parameters(wp::influence_tables, std::to_string(k + 1), k,
                         w.influence.groundwater->at(k), wp::lag_order);

    // No section exists when nothing was written for it; then there is nothing to number or
    // complete.
    Toml_table* section = find_child(table, key);
    if (section == nullptr) return;
    // numbered_entries rejects a gap, so a section that writes only store 2 also gets an empty
    // table 1.
    if (Toml_table* gw = find_child(*section, kw.groundwater)) complete_numbering(*gw);
    if (Toml_table* influence = find_child(*section, kw.influence))
        if (Toml_table* gw = find_child(*influence, kw.groundwater)) complete_numbering(*gw);
    // The all section does not receive the name and flags again.
    if (is_all) return;
    // The reader assigns these three in every section it reads, their defaults when
    // absent: a section written for any reason carries them, first.
    mod_toml_tree::set_value(*section, kw.name, mod_text::trim_right(name_text(w)));
    mod_toml_tree::set_value(*section, kw.is_confluence, w.is_confluence);
    mod_toml_tree::set_value(*section, kw.unit_time_step, w.unit_time_step);
    // The three keys are put first, with every other entry keeping its order after them.
    move_to_front(*section, {kw.name, kw.is_confluence, kw.unit_time_step});
}

}  // namespace
