/*
 * Reads and writes the common settings record of the model's TOML file: a name, two dates and the
 * sections input_format, outputs, spinup, forecast, optimization and files. load_from_toml reads
 * the root keys, then each section through a reader member picked by member pointer, and stops at
 * the first failure with its message left in error. dump_to_toml writes the same data back through
 * the write_ members, using the same keywords and defaults, so a dumped record reads back to the
 * values it held. The member reading is told of each key looked up, and in survey mode it supplies
 * the table that year_members is read from. The forecast, optimization and files readers clear the
 * optional fields they fill before reading, so values from an earlier load do not survive a new
 * one.
 */
#include "records/common_record.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "parameters/simulation_settings.hpp"
#include "records/datetime_compat.hpp"
#include "records/keywords.hpp"
#include "utils/choices.hpp"
#include "utils/text.hpp"

namespace {

// An absent date key reads as this calendar value, which My_date holds as unset.
const Datetime unset_calendar{9999, 12, 31};

using mod_key_reading::find_array;
using mod_key_reading::find_table;
using mod_key_reading::Key_reading;
using mod_key_reading::looked_up;
using mod_key_reading::surveying;

// One plain key with its default; false (and `error` set) when it holds another kind.
// `where`, when given, receives the origin of the value.
template <Toml_scalar T>
bool read_key(Key_reading* reading, const Toml_table& table, std::string_view key, T& value,
              const std::type_identity_t<T>& fallback, std::string_view kind,
              const Toml_context& context, Error& error, int* where = nullptr) {
    // The key is announced to reading before its value is fetched, so it is recorded even when the
    // fetch fails.
    looked_up(reading, table, key);
    int origin = 0;
    const int status = mod_toml_tree::get_value(table, key, value, fallback, origin);
    // The returned flag rests on the status alone, while the message in error is built from key,
    // kind and origin.
    mod_keywords::error_message(key, kind, status, origin, context, error);
    // where is filled even on failure, so load_from_toml can point its later name check at the
    // value.
    if (where != nullptr) *where = origin;
    return status == toml_stat::success;
}

bool read_text(Key_reading* reading, const Toml_table& table, std::string_view key,
               std::optional<std::string>& target, const std::string& fallback,
               const Toml_context& context, Error& error) {
    // The value lands in a local first, so target is untouched when the key holds another kind; on
    // success an absent key stores the fallback, so target is then always present.
    std::string value;
    if (!read_key(reading, table, key, value, fallback, "string value", context, error))
        return false;
    target = std::move(value);
    return true;
}

bool read_date(Key_reading* reading, Toml_table& table, std::string_view key, My_date& target,
               const Toml_context& context, Error& error) {
    looked_up(reading, table, key);
    Datetime value;
    int origin = 0;
    const int status =
        datetime_compat::get_child_value_date(table, key, value, unset_calendar, origin);
    mod_keywords::error_message(key, "datetime value", status, origin, context, error);
    // On failure target keeps the date it held before.
    if (status != toml_stat::success) return false;
    target.init_from_date(value);
    return true;
}

// The sub-table under `key`; an absent one is created empty, so that it reads as all
// defaults. Null (and `error` set) when the key holds something else.
Toml_table* sub_table(Key_reading* reading, Toml_table& table, std::string_view key,
                      const Toml_context& context, Error& error) {
    Toml_table* child = find_table(reading, table, key, context, error);
    // error tells an absent key (null with error clear) from a wrong kind (null with error set);
    // in the first case child_table adds an empty table to table, so callers get a non-null table
    // whenever error is clear.
    if (child == nullptr && !error) return &mod_toml_tree::child_table(table, key);
    return child;
}

// The integers of an array that must hold at least one, each within [low, high] (what
// `in_range` names); false (and `error` set) at the first element in file order that is
// not such an integer.
bool read_integers(const Toml_array& array, std::string_view key, std::vector<int>& values,
                   int low, int high, std::string_view in_range, const Toml_context& context,
                   Error& error) {
    // An empty array is refused before any element is read.
    if (array.size() == 0) {
        set_error(error, mod_toml_tree::invalid_value(key, "array of at least 1 element",
                                                      array.origin, context));
        return false;
    }
    // values is sized up front and filled in place, so after a failure it holds the elements read
    // so far followed by zeros; both callers pass a local and move it out only on success.
    values.assign(array.size(), 0);
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        int status = mod_toml_tree::get_value(array, i, values[i], origin);
        mod_keywords::error_message(key, "integer value", status, origin, context, error);
        if (status != toml_stat::success) return false;
        // Example: with low 0 and high 100, the array [10, 50, 101] stops at the third element,
        // and the message uses the in_range text.
        if (values[i] < low || values[i] > high) {
            set_error(error, mod_toml_tree::invalid_value(key, in_range, origin, context));
            return false;
        }
    }
    return true;
}

void set_date(Toml_table& table, std::string_view key, const My_date& date) {
    // An unset date writes no key, and reading an absent key gives the unset date again.
    if (!date.is_unset()) datetime_compat::set_child_value_date(table, key, date.date);
}

// A text the record does not hold is left out, so that reading takes the key's default.
void set_text(Toml_table& table, std::string_view key, const std::optional<std::string>& text) {
    if (text) mod_toml_tree::set_value(table, key, *text);
}

void set_integers(Toml_table& table, std::string_view key, const std::vector<int>& values) {
    mod_toml_tree::set_array(table, key, std::span<const int>(values));
}

}  // namespace

void Common_record::load_from_toml(Toml_table& table, const Toml_context& context, Error& error) {
    // Steps run in order and the first failure returns; fields read before it keep their new
    // values, and fields after it keep their old ones.
    error.reset();
    std::string value;
    int origin = 0;
    // The name defaults to "simulation" when absent; its origin is kept to place the message of
    // the name check below.
    if (!read_key(reading, table, keywords.name, value, "simulation", "string value", context, error, &origin)) return;
    // The name is checked before it is assigned, so a refused name leaves the record's name
    // unchanged.
    if (!Simulation_settings::is_valid_name(value)) {
        set_error(error, mod_toml_tree::invalid_value(
                             keywords.name, "name without " + std::string(Simulation_settings::name_refused),
                             origin, context));
        return;
    }
    name = std::move(value);
    if (!read_date(reading, table, keywords.starting_date, starting_date, context, error)) return;
    if (!read_date(reading, table, keywords.ending_date, ending_date, context, error)) return;

    // One section by its reader; false (and `error` set) when it cannot be read.
    const auto section = [&](std::string_view key, auto& target, auto read) {
        Toml_table* sub = sub_table(reading, table, key, context, error);
        // read is a pointer to a const reader member, called on this; sub is non-null here, since
        // sub_table returns null only with error set.
        if (!error) (this->*read)(target, *sub, context, error);
        return !error;
    };
    // Each section stops load_from_toml at its first error, so a bad outputs section leaves
    // spinup, forecast and optimization unread.
    if (!section(keywords.input_format, input_format, &Common_record::read_input_format)) return;
    if (!section(keywords.outputs, outputs, &Common_record::read_output_settings)) return;
    if (!section(keywords.spinup, spinup, &Common_record::read_spinup)) return;
    if (!section(keywords.forecast, forecast, &Common_record::read_forecast)) return;
    if (!section(keywords.optimization, optimization, &Common_record::read_optimization)) return;

    // Without [files] the names already held are kept.
    Toml_table* child = find_table(reading, table, keywords.files, context, error);
    // A files key of another kind leaves error set from find_table, and nothing more is read.
    if (child != nullptr) read_files(files, *child, context, error);
}

void Common_record::read_input_format(Input_format& target, Toml_table& table,
                                      const Toml_context& context, Error& error) const {
    error.reset();
    // time_step is cleared before reading, so a zero span in the file, or a failure after this
    // line, leaves it empty rather than holding the previous step.
    target.time_step = My_timedelta{};
    if (!read_key(reading, table, keywords.meteo_files, target.meteo_files, false, "boolean value", context,
                  error))
        return;
    if (!read_date(reading, table, keywords.starting_date, target.starting_date, context, error)) return;
    Toml_table* child = sub_table(reading, table, keywords.time_step, context, error);
    if (error) return;
    My_timedelta span;
    read_time_step(span, *child, keywords.time_step, context, error);
    if (error) return;
    // Only a negative total span is refused, and the message points at the origin of the time_step
    // table rather than at a single field.
    if (span.sec_timedelta < 0) {
        set_error(error, mod_toml_tree::invalid_value(keywords.time_step, "time span of 0 or more", child->origin,
                                                      context));
        return;
    }
    // A zero time step tells the input reader to derive it from the dates.
    if (span.sec_timedelta > 0) target.time_step = span;
}

void Common_record::read_output_settings(Output_settings& target, Toml_table& table,
                                         const Toml_context& context, Error& error) const {
    error.reset();
    // budget and budget_riverflow default to false, and the other four flags default to true.
    if (!read_key(reading, table, keywords.budget, target.budget, false, "boolean value", context, error))
        return;
    if (!read_key(reading, table, keywords.budget_riverflow, target.budget_riverflow, false, "boolean value",
                  context, error))
        return;
    if (!read_key(reading, table, keywords.metrics, target.metrics, true, "boolean value", context, error))
        return;
    if (!read_key(reading, table, keywords.parameters, target.parameters, true, "boolean value", context,
                  error))
        return;
    if (!read_key(reading, table, keywords.toml, target.toml, true, "boolean value", context, error)) return;
    // The last read needs no check because nothing follows it; a failure still leaves error set
    // for the caller.
    read_key(reading, table, keywords.states, target.states, true, "boolean value", context, error);
}

void Common_record::read_spinup(Spinup_settings& target, Toml_table& table,
                                const Toml_context& context, Error& error) const {
    error.reset();
    // cycles defaults to 0 and both dates default to unset.
    if (!read_key(reading, table, keywords.cycles, target.cycles, 0, "integer value", context, error)) return;
    if (!read_date(reading, table, keywords.starting_date, target.starting_date, context, error)) return;
    read_date(reading, table, keywords.ending_date, target.ending_date, context, error);
}

void Common_record::read_forecast(Forecast_settings& target, Toml_table& table,
                                  const Toml_context& context, Error& error) const {
    error.reset();
    // These three fields are cleared first, so a failed or partial read leaves them absent rather
    // than holding values from an earlier load.
    target.year_members.reset();
    target.correction.reset();
    target.quantiles.reset();
    // The forecast keyword names both this section and a flag inside it.
    if (!read_key(reading, table, keywords.forecast, target.forecast, false, "logical value", context, error))
        return;
    if (!read_date(reading, table, keywords.emission_date, target.emission_date, context, error)) return;
    if (!read_date(reading, table, keywords.pumping_date, target.pumping_date, context, error)) return;

    // scope is read as a days, hours, minutes and seconds table, just as the input time step is.
    Toml_table* scope = sub_table(reading, table, keywords.scope, context, error);
    if (error) return;
    My_timedelta span;
    read_time_step(span, *scope, keywords.scope, context, error);
    if (error) return;
    if (span.sec_timedelta < 0) {
        // a forecast cannot run backwards from its emission date
        set_error(error, mod_toml_tree::invalid_value(keywords.scope, "time span of 0 or more",
                                                      scope->origin, context));
        return;
    }
    // Unlike the input time step, a zero or absent scope is replaced by the span built from
    // Timedelta{1, 0, 0, 0, 0} rather than left empty.
    if (span.sec_timedelta == 0) span.init_from_timedelta(Timedelta{1, 0, 0, 0, 0}, error);
    target.scope = span;

    // year_members may be a table of first, last and step, or a plain array of years; the kind of
    // the value picks the reader.
    looked_up(reading, table, keywords.year_members);
    Toml_value* members = table.find(keywords.year_members);
    // In survey mode the table reader runs on the child that reading supplies, whatever the file
    // holds, so every key the reader looks up is recorded.
    if (surveying(reading)) {
        read_year_members_table(target, reading->child(table, keywords.year_members), context, error);
    } else if (members == nullptr) {
        Toml_table empty;
        read_year_members_table(target, empty, context, error);
    } else if (Toml_table* members_table = members->as_table()) {
        read_year_members_table(target, *members_table, context, error);
    } else if (const Toml_array* members_array = members->as_array()) {
        read_year_members_array(target, *members_array, context, error);
    } else {
        // Any other kind is reported as a type mismatch at the value's own origin.
        mod_keywords::error_message(keywords.year_members, "table or array",
                                    toml_stat::type_mismatch, members->origin, context, error);
    }
    if (error) return;

    // correction defaults to "no", and the check below tests the stored text against
    // Forecast_settings::corrections.
    if (!read_text(reading, table, keywords.correction, target.correction, "no", context, error)) return;
    if (!mod_choices::check(keywords.correction, target.correction, Forecast_settings::corrections, error)) return;
    if (!read_key(reading, table, keywords.quantiles_output, target.quantiles_output, false, "logical value",
                  context, error))
        return;

    // quantiles is optional. When it is absent, target.quantiles stays cleared; a value of another
    // kind is an error from find_array; a present array must hold integers from 0 to 100.
    const Toml_array* quantiles =
        find_array(reading, table, keywords.quantiles, context, error);
    if (error) return;
    if (quantiles != nullptr) {
        read_quantiles_array(target.quantiles, *quantiles, context, error);
        if (error) return;
    }
    // norain is read last, after all the checks above have passed.
    read_key(reading, table, keywords.norain, target.norain, false, "logical value", context, error);
}

void Common_record::read_time_step(My_timedelta& target, Toml_table& table, std::string_view key,
                                   const Toml_context& context, Error& error) const {
    error.reset();
    Timedelta span;
    // Each of the four fields defaults to 0, so an empty table gives a zero span.
    if (!read_key(reading, table, keywords.days, span.days, 0, "integer value", context, error)) return;
    if (!read_key(reading, table, keywords.hours, span.hours, 0, "integer value", context, error)) return;
    if (!read_key(reading, table, keywords.minutes, span.minutes, 0, "integer value", context, error))
        return;
    if (!read_key(reading, table, keywords.seconds, span.seconds, 0, "integer value", context, error))
        return;
    // The conversion error goes to a local, so the caller gets a message naming key and the
    // table's origin instead; target is assigned only on success.
    Error too_long;
    My_timedelta result;
    result.init_from_timedelta(span, too_long);
    if (too_long) {
        set_error(error, mod_toml_tree::invalid_value(key, "time span of at most 2147483647 seconds",
                                                      table.origin, context));
        return;
    }
    target = result;
}

void Common_record::read_year_members_table(Forecast_settings& target, Toml_table& table,
                                            const Toml_context& context, Error& error) const {
    error.reset();
    target.year_members.reset();
    int first = 0;
    int last = 0;
    int step = 0;
    // Both bounds default to 9999 and step defaults to 1.
    if (!read_key(reading, table, keywords.first, first, 9999, "integer value", context, error)) return;
    if (!read_key(reading, table, keywords.last, last, 9999, "integer value", context, error)) return;
    looked_up(reading, table, keywords.step);
    int origin = 0;
    // step is fetched directly so that its origin can place the zero-step message below.
    const int status = mod_toml_tree::get_value(table, keywords.step, step, 1, origin);
    mod_keywords::error_message(keywords.step, "integer value", status, origin, context, error);
    if (error) return;
    if (step == 0) {
        // no member list can be built from a step of 0
        set_error(error, mod_toml_tree::invalid_value(keywords.step, "non-zero integer value",
                                                      origin, context));
        return;
    }
    // 9999 is the default of both bounds: the forecast set-up then takes every usable year
    if (first == 9999 || last == 9999 || first >= last) return;
    std::vector<int> members;
    // A negative step with first < last skips this block and stores an empty member list.
    if (step > 0) {
        // in 64 bits: last - first may exceed the 32-bit range
        const std::int64_t span = std::int64_t{last} - first;
        // count is the ceiling of (last - first) / step, so last itself is left out. For first
        // 2000, last 2010 and step 3, (10 + 3 - 1) / 3 = 4 members: 2000, 2003, 2006 and 2009.
        const std::int64_t count = (span + step - 1) / step;
        if (count > std::numeric_limits<int>::max()) {
            set_error(error, mod_toml_tree::invalid_value(
                                 keywords.year_members, "range of at most 2147483647 years",
                                 table.origin, context));
            return;
        }
        members.reserve(static_cast<std::size_t>(count));
        for (std::int64_t k = 0; k < count; ++k)
            members.push_back(static_cast<int>(first + k * step));
    }
    target.year_members = std::move(members);
}

void Common_record::read_year_members_array(Forecast_settings& target, const Toml_array& array,
                                            const Toml_context& context, Error& error) const {
    error.reset();
    target.year_members.reset();
    // Each element must be an integer, with no check of order, range or duplicates; an empty array
    // gives an empty list.
    std::vector<int> members(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        const int status = mod_toml_tree::get_value(array, i, members[i], origin);
        mod_keywords::error_message(keywords.year_members, "integer value", status, origin, context,
                                    error);
        // On failure year_members stays cleared from above.
        if (error) return;
    }
    target.year_members = std::move(members);
}

void Common_record::read_quantiles_array(std::optional<std::vector<int>>& target,
                                         const Toml_array& array, const Toml_context& context,
                                         Error& error) const {
    error.reset();
    std::vector<int> values;
    // Each quantile must be a percentage from 0 to 100, and at least one must be given.
    if (!read_integers(array, keywords.quantiles, values, 0, 100, "percentage from 0 to 100",
                       context, error))
        return;
    target = std::move(values);
}

void Common_record::read_selected_watersheds_array(std::optional<std::vector<int>>& target,
                                                   const Toml_array& array,
                                                   const Toml_context& context, Error& error) const {
    error.reset();
    std::vector<int> values;
    // The bounds are the full int range, so only non-emptiness and the integer kind are checked.
    if (!read_integers(array, keywords.selected_watersheds, values,
                       std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                       "integer value", context, error))
        return;
    target = std::move(values);
}

void Common_record::read_optimization(Optimization_settings& target, Toml_table& table,
                                      const Toml_context& context, Error& error) const {
    error.reset();
    // The optional fields are cleared first, as in read_forecast, so a failure leaves the later
    // ones absent.
    target.transformation.reset();
    target.method.reset();
    target.river_objective_function.reset();
    target.selected_watersheds.reset();
    // maxit defaults to 0.
    if (!read_key(reading, table, keywords.maxit, target.maxit, 0, "integer value", context, error)) return;
    if (!read_date(reading, table, keywords.starting_date, target.starting_date, context, error)) return;
    if (!read_date(reading, table, keywords.ending_date, target.ending_date, context, error)) return;
    if (!read_text(reading, table, keywords.transformation, target.transformation, "no", context, error))
        return;
    if (!mod_choices::check(keywords.transformation, target.transformation,
                            Optimization_settings::transformations, error))
        return;
    // method defaults to "all" and must be one of Optimization_settings::methods.
    if (!read_text(reading, table, keywords.method, target.method, "all", context, error)) return;
    if (!mod_choices::check(keywords.method, target.method, Optimization_settings::methods, error))
        return;
    if (!read_text(reading, table, keywords.river_objective_function, target.river_objective_function,
                   "nse", context, error))
        return;
    // The comparison uses mod_text::trim_right of the stored text, while target keeps the text as
    // read.
    const std::string_view objective = mod_text::trim_right(*target.river_objective_function);
    if (objective != "nse" && objective != "kge" && objective != "kge_2012") {
        // This message is set directly and carries no file origin, unlike the checks above.
        set_error(error, " Objective function " + std::string(objective) + " is not available.");
        return;
    }

    // selected_watersheds is optional, and when it is absent it stays cleared from above.
    const Toml_array* watersheds =
        find_array(reading, table, keywords.selected_watersheds, context, error);
    if (error) return;
    if (watersheds != nullptr) {
        read_selected_watersheds_array(target.selected_watersheds, *watersheds, context, error);
        if (error) return;
    }
    read_key(reading, table, keywords.verbose, target.verbose, false, "boolean value", context, error);
}

void Common_record::read_files(Files& target, Toml_table& table, const Toml_context& context,
                               Error& error) const {
    error.reset();
    // target is reset first, so a key missing from the file ends up as the empty fallback none,
    // and an earlier influence list is dropped.
    target = Files{};
    const std::string none;
    if (!read_text(reading, table, keywords.rainfall, target.rainfall, none, context, error)) return;
    if (!read_text(reading, table, keywords.pet, target.pet, none, context, error)) return;
    if (!read_text(reading, table, keywords.snow, target.snow, none, context, error)) return;
    if (!read_text(reading, table, keywords.temperature, target.temperature, none, context, error)) return;
    if (!read_text(reading, table, keywords.tree, target.tree, none, context, error)) return;
    if (!read_text(reading, table, keywords.riverobs, target.riverobs, none, context, error)) return;
    if (!read_text(reading, table, keywords.riverpumping, target.riverpumping, none, context, error)) return;
    if (!read_text(reading, table, keywords.groundwaterobs, target.groundwaterobs, none, context, error))
        return;
    if (!read_text(reading, table, keywords.groundwaterpumping, target.groundwaterpumping, none, context,
                   error))
        return;
    if (!read_text(reading, table, keywords.states, target.states, none, context, error)) return;

    const Toml_table* influence =
        find_table(reading, table, keywords.groundwaterinfluence, context, error);
    // groundwaterinfluence is optional; a value of another kind leaves error set from find_table.
    if (influence != nullptr)
        mod_common_record::read_files_influence(target, *influence, context, error, reading);
}

namespace mod_common_record {

void read_files_influence(Files& target, const Toml_table& table, const Toml_context& context,
                          Error& error, mod_key_reading::Key_reading* reading) {
    error.reset();
    // The list is cleared first and is assigned only when every numbered entry reads, so any
    // failure leaves it absent.
    target.groundwaterinfluence.reset();
    // the entries whose keys read as numbers, each read under its own key: "01" names
    // file 1 as "1" does, as the numbered tables of the watershed part read
    struct Numbered {
        int number = 0;
        const Toml_entry* entry = nullptr;
    };
    std::vector<Numbered> numbered;
    for (const auto& entry : table.entries) {
        int number = 0;
        // Keys that do not read as integers are skipped silently rather than reported.
        if (mod_serde_class::read_integer_key(entry.key, number)) numbered.push_back({number, &entry});
    }
    if (numbered.empty()) return;
    // stable_sort keeps file order among equal numbers; a duplicate such as "1" with "01" then
    // fails the check below, because position 2 holds 1.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    for (std::size_t h = 0; h < numbered.size(); ++h) {
        // The numbers must run 1, 2, …, n without gaps: keys 1, 2 and 4 fail at position 3.
        if (numbered[h].number != static_cast<int>(h) + 1) {
            set_error(error, "Error in the numeration of groundwaterinfluence file names");
            return;
        }
    }
    std::vector<Array_string> names(numbered.size());
    for (std::size_t h = 0; h < numbered.size(); ++h) {
        const Toml_entry& entry = *numbered[h].entry;
        // When reading is given, it is told of each value taken, by that value's origin.
        if (reading != nullptr) reading->take(entry.value.origin);
        std::string name;
        const int status = mod_toml_tree::get(entry.value, name);
        mod_keywords::error_message(entry.key, "string value", status, entry.value.origin, context,
                                    error);
        if (error) return;
        // Names fill in numeric order, so key 2 lands at index 1 wherever it stands in the file.
        names[h].string = std::move(name);
    }
    target.groundwaterinfluence = std::move(names);
}

}  // namespace mod_common_record

void Common_record::dump_to_toml(Toml_table& table, Error& error) const {
    error.reset();
    // The name is written with trailing blanks trimmed, and the two dates only when set.
    mod_toml_tree::set_value(table, keywords.name, mod_text::trim_right(name));
    set_date(table, keywords.starting_date, starting_date);
    set_date(table, keywords.ending_date, ending_date);
    // Files are written first here, while load_from_toml reads [files] last.
    write_files(table, files);
    write_input_format(table, input_format);
    write_output_settings(table, outputs);
    write_spinup(table, spinup);
    write_forecast(table, forecast);
    write_optimization(table, optimization);
}

void Common_record::write_files(Toml_table& root, const Files& files) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.files);
    // a path the record does not hold means no file, as an empty one does
    const auto path = [&](std::string_view key, const std::optional<std::string>& value) {
        mod_toml_tree::set_value(table, key, value ? std::string_view(*value) : std::string_view{});
    };
    path(keywords.pet, files.pet);
    path(keywords.rainfall, files.rainfall);
    path(keywords.snow, files.snow);
    path(keywords.temperature, files.temperature);
    path(keywords.tree, files.tree);
    path(keywords.riverobs, files.riverobs);
    path(keywords.riverpumping, files.riverpumping);
    path(keywords.groundwaterobs, files.groundwaterobs);
    path(keywords.groundwaterpumping, files.groundwaterpumping);
    // An absent or empty list writes no sub-table, and either one reads back as an absent list.
    if (files.groundwaterinfluence && !files.groundwaterinfluence->empty()) {
        // dotted keys inside [files], without a header of their own
        Toml_table& influence = mod_toml_tree::child_table(table, keywords.groundwaterinfluence);
        influence.implicit = true;
        influence.header_depth = 1;
        const std::vector<Array_string>& names = *files.groundwaterinfluence;
        // Keys are written as 1 to n in list order, which is the numbering read_files_influence
        // requires.
        for (std::size_t k = 0; k < names.size(); ++k)
            mod_toml_tree::set_value(influence, std::to_string(k + 1),
                                     names[k].string ? std::string_view(*names[k].string)
                                                     : std::string_view{});
    }
    // states is written after the influence names.
    path(keywords.states, files.states);
}

void Common_record::write_input_format(Toml_table& root, const Input_format& input_format) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.input_format);
    mod_toml_tree::set_value(table, keywords.meteo_files, input_format.meteo_files);
    set_date(table, keywords.starting_date, input_format.starting_date);
    write_time_step(table, input_format.time_step, keywords.time_step);
}

void Common_record::write_output_settings(Toml_table& root, const Output_settings& outputs) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.outputs);
    mod_toml_tree::set_value(table, keywords.budget, outputs.budget);
    mod_toml_tree::set_value(table, keywords.budget_riverflow, outputs.budget_riverflow);
    mod_toml_tree::set_value(table, keywords.metrics, outputs.metrics);
    mod_toml_tree::set_value(table, keywords.parameters, outputs.parameters);
    mod_toml_tree::set_value(table, keywords.toml, outputs.toml);
    mod_toml_tree::set_value(table, keywords.states, outputs.states);
}

void Common_record::write_spinup(Toml_table& root, const Spinup_settings& spinup) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.spinup);
    set_date(table, keywords.starting_date, spinup.starting_date);
    set_date(table, keywords.ending_date, spinup.ending_date);
    mod_toml_tree::set_value(table, keywords.cycles, spinup.cycles);
}

void Common_record::write_forecast(Toml_table& root, const Forecast_settings& forecast) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.forecast);
    mod_toml_tree::set_value(table, keywords.forecast, forecast.forecast);
    set_date(table, keywords.emission_date, forecast.emission_date);
    set_date(table, keywords.pumping_date, forecast.pumping_date);
    write_time_step(table, forecast.scope, keywords.scope);
    write_year_members(table, forecast.year_members);
    set_text(table, keywords.correction, forecast.correction);
    mod_toml_tree::set_value(table, keywords.quantiles_output, forecast.quantiles_output);
    write_quantiles(table, forecast.quantiles);
    mod_toml_tree::set_value(table, keywords.norain, forecast.norain);
}

void Common_record::write_optimization(Toml_table& root,
                                       const Optimization_settings& optimization) const {
    Toml_table& table = mod_toml_tree::child_table(root, keywords.optimization);
    mod_toml_tree::set_value(table, keywords.maxit, optimization.maxit);
    set_date(table, keywords.starting_date, optimization.starting_date);
    set_date(table, keywords.ending_date, optimization.ending_date);
    set_text(table, keywords.transformation, optimization.transformation);
    set_text(table, keywords.method, optimization.method);
    set_text(table, keywords.river_objective_function, optimization.river_objective_function);
    write_selected_watersheds(table, optimization.selected_watersheds);
    mod_toml_tree::set_value(table, keywords.verbose, optimization.verbose);
}

void Common_record::write_time_step(Toml_table& table, const My_timedelta& span,
                                    std::string_view key) const {
    Toml_table& child = mod_toml_tree::child_table(table, key);
    // The span is written as an inline table.
    child.is_inline = true;
    // every non-zero field as stored, so that a span with a negative field reads back equal
    const Timedelta& t = span.timedelta;
    if (t.days != 0) mod_toml_tree::set_value(child, keywords.days, t.days);
    if (t.hours != 0) mod_toml_tree::set_value(child, keywords.hours, t.hours);
    if (t.minutes != 0) mod_toml_tree::set_value(child, keywords.minutes, t.minutes);
    // seconds is also written when no other field was, so a zero span still gives a table holding
    // seconds = 0.
    if (t.seconds != 0 || child.size() == 0)
        mod_toml_tree::set_value(child, keywords.seconds, t.seconds);
}

void Common_record::write_year_members(Toml_table& table,
                                       const std::optional<std::vector<int>>& members) const {
    // An absent list writes no key and reads back as absent, while an empty list writes an empty
    // array.
    if (members) set_integers(table, keywords.year_members, *members);
}

void Common_record::write_quantiles(Toml_table& table,
                                    const std::optional<std::vector<int>>& quantiles) const {
    if (quantiles) set_integers(table, keywords.quantiles, *quantiles);
}

void Common_record::write_selected_watersheds(
    Toml_table& table, const std::optional<std::vector<int>>& watersheds) const {
    // An empty list is left out, just as an absent one is, because read_integers refuses an empty
    // array on reading.
    if (watersheds && !watersheds->empty())
        set_integers(table, keywords.selected_watersheds, *watersheds);
}
