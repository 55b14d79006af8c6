/*
 * Decides, field by field, whether one watershed's value belongs in the section being written, and
 * writes it into the TOML tree. Each writer turns its comparison set into an Agreement, or takes
 * one ready made. It then asks the scalar rule, or for arrays whether the all-section reference is
 * present, and only after that finds or creates the chain of tables under first_key and the key
 * path. A parameter is split into its five keys, each judged on its own, and written as one inline
 * table. Every writer reads the last key of the path, so a path needs at least one key.
 */
#include "records/write_value.hpp"

#include <algorithm>

#include "records/datetime_compat.hpp"
#include "utils/text.hpp"

namespace {

// The scalar rule: under "all" a value is written when every entry of the comparison set
// equals it; in a watershed's section when at least one entry differs.
template <class T>
bool chosen(const mod_write_value::Agreement<T>& values, const T& value, bool is_all) {
    // all_equal is true for an empty set, so under "all" an empty set writes the value and in a
    // watershed's section it writes nothing. Example: set {1, 2} and value 1 give all_equal false,
    // so the value goes to the watershed's section and not to "all".
    return values.all_equal(value) == is_all;
}

// T is named by the caller, so each entry converts to the compared type on add, whether it comes
// from a std::vector<bool> proxy or a span of floats.
template <class T, class List>
mod_write_value::Agreement<T> agreement_of(const List& values) {
    mod_write_value::Agreement<T> out;
    for (const auto& v : values) out.add(v);
    return out;
}

// Entries that may be absent (a store some watershed lacks).
template <class T>
mod_write_value::Agreement<T> agreement_of(std::span<const std::optional<T>> values) {
    mod_write_value::Agreement<T> out;
    // An absent entry counts toward the set but breaks unanimity, so any absent entry keeps the
    // value out of "all" and puts it into each watershed's own section.
    for (const auto& v : values) v ? out.add(*v) : out.add_absent();
    return out;
}

// An initializer list's elements are contiguous, so its begin pointer and size give a view over
// the same keys.
std::span<const std::string_view> as_span(mod_write_value::Key_path path) {
    return {path.begin(), path.size()};
}

// The table holding the value's key.
Toml_table& value_table(Toml_table& table, std::string_view first_key,
                        mod_write_value::Key_path path) {
    // Asks for path.size() tables. For the path {"a", "b"} the chain is the section, then
    // section.a. The key "b" is set in section.a, which gets flagged implicit.
    const auto childs =
        mod_write_value::define_childs(table, first_key, as_span(path), path.size());
    return *childs.back().table;
}

template <class T>
void set_scalar(Toml_table& table, std::string_view first_key, mod_write_value::Key_path path,
                const T& value) {
    mod_toml_tree::set_value(value_table(table, first_key, path), *(path.end() - 1), value);
}

// Which keys of a parameter table are written.
struct Written_keys {
    bool value = false;
    bool lower = false;
    bool upper = false;
    bool opti = false;
    bool sameas = false;
    bool any() const { return value || lower || upper || opti || sameas; }
};

// Value and opti are judged for every parameter, but lower, upper and sameas only with bounds. A
// parameter without bounds therefore never writes those three, even when they differ between
// watersheds.
Written_keys choose_keys(const Parameter& p, const mod_write_value::Parameter_agreement& values,
                           bool is_all) {
    Written_keys keys;
    keys.value = chosen(values.value, p.value, is_all);
    keys.opti = chosen(values.opti, p.opti, is_all);
    if (p.has_bounds) {
        keys.lower = chosen(values.lower, p.lower, is_all);
        keys.upper = chosen(values.upper, p.upper, is_all);
        keys.sameas = chosen(values.sameas, p.sameas, is_all);
    }
    return keys;
}

mod_write_value::Parameter_agreement parameter_agreement(std::span<const Parameter> values) {
    mod_write_value::Parameter_agreement out;
    for (const Parameter& v : values) out.add(v);
    return out;
}

// Same as the present-only overload, except that an absent entry feeds add_absent to all five
// per-key agreements.
mod_write_value::Parameter_agreement parameter_agreement(
    std::span<const std::optional<Parameter>> values) {
    mod_write_value::Parameter_agreement out;
    for (const auto& v : values) v ? out.add(*v) : out.add_absent();
    return out;
}

void set_parameter(Toml_table& table, std::string_view first_key, mod_write_value::Key_path path,
                   const Parameter& p, const Written_keys& keys) {
    if (!keys.any()) return;
    // Asks for one table more than a scalar does, so the chain ends at the table named by the last
    // key. For the path {"p"} that is the section, then section.p.
    const auto childs =
        mod_write_value::define_childs(table, first_key, as_span(path), path.size() + 1);
    Toml_table& own = *childs.back().table;
    // Marked inline, so the parameter is written as one inline table rather than as a section of
    // its own.
    own.is_inline = true;
    if (keys.value) mod_toml_tree::set_value(own, "value", p.value);
    if (keys.lower) mod_toml_tree::set_value(own, "lower", p.lower);
    if (keys.upper) mod_toml_tree::set_value(own, "upper", p.upper);
    if (keys.opti) mod_toml_tree::set_value(own, "opti", p.opti);
    if (keys.sameas) mod_toml_tree::set_value(own, "sameas", p.sameas);
}

}  // namespace

namespace mod_write_value {

std::vector<Childsptr> define_childs(Toml_table& table, std::string_view first_key,
                                     std::span<const std::string_view> path, std::size_t n) {
    // An n above path.size() + 1 is cut back, so the chain never names a table past the path's
    // last key.
    n = std::min(n, path.size() + 1);  // a key of the path per table below the section
    std::vector<Childsptr> childs(n);
    if (n == 0) return childs;
    childs[0].table = &mod_toml_tree::child_table(table, first_key);
    for (std::size_t i = 1; i < n; ++i)
        childs[i].table = &mod_toml_tree::child_table(*childs[i - 1].table, path[i - 1]);
    // With path {"a", "b"} and n = 2 the flag lands on section.a. For a parameter under the same
    // path, n = 3, so it lands on section.a.b.
    if (path.size() >= 2) childs[n - 1].table->implicit = true;
    return childs;
}

// Feeds every key's agreement from the same entry, so the five agreements always hold the same
// count of entries.
void Parameter_agreement::add(const Parameter& entry) {
    value.add(entry.value);
    lower.add(entry.lower);
    upper.add(entry.upper);
    opti.add(entry.opti);
    sameas.add(entry.sameas);
}

void Parameter_agreement::add_absent() {
    value.add_absent();
    lower.add_absent();
    upper.add_absent();
    opti.add_absent();
    sameas.add_absent();
}

void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const std::vector<bool>& values, bool is_all) {
    // Converts the bools to an Agreement<bool> and defers to the twin, so both overloads apply one
    // rule.
    write_logical(table, first_key, path, value, agreement_of<bool>(values), is_all);
}

void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const Agreement<bool>& values, bool is_all) {
    if (chosen(values, value, is_all)) set_scalar(table, first_key, path, value);
}

void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   std::span<const int> values, bool is_all) {
    write_integer(table, first_key, path, value, agreement_of<int>(values), is_all);
}

void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   const Agreement<int>& values, bool is_all) {
    if (chosen(values, value, is_all)) set_scalar(table, first_key, path, value);
}

void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                std::span<const float> values, bool is_all) {
    write_real(table, first_key, path, value, agreement_of<float>(values), is_all);
}

void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                const Agreement<float>& values, bool is_all) {
    if (chosen(values, value, is_all)) set_scalar(table, first_key, path, value);
}

void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::string> values, bool is_all) {
    write_char(table, first_key, path, value, agreement_of<std::string>(values), is_all);
}

void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::optional<std::string>> values,
                bool is_all) {
    write_char(table, first_key, path, value, agreement_of(values), is_all);
}

void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, const Agreement<std::string>& values, bool is_all) {
    // The trimmed text is both compared and written. Entries are compared trimmed inside Agreement
    // too, so "ab  " and "ab" agree.
    const std::string_view text = mod_text::trim_right(value);
    if (chosen(values, std::string(text), is_all)) set_scalar(table, first_key, path, text);
}

void write_datetime(Toml_table& table, std::string_view first_key, Key_path path,
                    const My_date& value, std::span<const My_date> values, bool is_all) {
    // An unset date returns before any table is made, so it creates none of the path's tables.
    if (value.is_unset()) return;
    Agreement<std::int64_t> seconds;
    // The agreement is rebuilt on each call and compares only sec_date; the date field written
    // below plays no part in the decision.
    for (const My_date& v : values) seconds.add(v.sec_date);
    if (!chosen(seconds, value.sec_date, is_all)) return;
    datetime_compat::set_child_value_date(value_table(table, first_key, path), *(path.end() - 1),
                                          value.date);
}

void write_array_integer(Toml_table& table, std::string_view first_key, Key_path path,
                         std::span<const std::int64_t> value,
                         const std::optional<std::vector<int>>& reference, bool is_all) {
    // Only presence counts. With is_all the array is written when the all-section reference
    // exists, and its contents are never compared with value.
    if (reference.has_value() != is_all) return;
    mod_toml_tree::set_array(value_table(table, first_key, path), *(path.end() - 1), value);
}

void write_array_real(Toml_table& table, std::string_view first_key, Key_path path,
                      std::span<const float> value,
                      const std::optional<std::vector<float>>& reference, bool is_all) {
    if (reference.has_value() != is_all) return;
    mod_toml_tree::set_array(value_table(table, first_key, path), *(path.end() - 1), value);
}

void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, std::span<const Parameter> values, bool is_all) {
    write_parameter(table, first_key, path, value, parameter_agreement(values), is_all);
}

void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, std::span<const std::optional<Parameter>> values,
                     bool is_all) {
    write_parameter(table, first_key, path, value, parameter_agreement(values), is_all);
}

void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, const Parameter_agreement& values, bool is_all) {
    // choose_keys decides each key, and set_parameter creates the table only when at least one key
    // is chosen.
    set_parameter(table, first_key, path, value, choose_keys(value, values, is_all));
}

}  // namespace mod_write_value
