#include "records/write_value.hpp"

#include <algorithm>

#include "records/datetime_compat.hpp"
#include "utils/text.hpp"

namespace {

// The scalar rule over a comparison set; `same` tells whether an entry holds the value.
template <class List, class Same>
bool chosen(const List& values, bool is_all, Same same) {
    if (is_all) {
        for (const auto& v : values)
            if (!same(v)) return false;
        return true;
    }
    for (const auto& v : values)
        if (!same(v)) return true;
    return false;
}

// An entry that may be absent: absent differs from everything.
template <class T, class Same>
auto or_absent(Same same) {
    return [same](const std::optional<T>& v) { return v.has_value() && same(*v); };
}

std::span<const std::string_view> as_span(mod_write_value::Key_path path) {
    return {path.begin(), path.size()};
}

// The table holding the value's key.
Toml_table& value_table(Toml_table& table, std::string_view first_key,
                        mod_write_value::Key_path path) {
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
struct Parameter_keys {
    bool value = false;
    bool lower = false;
    bool upper = false;
    bool opti = false;
    bool sameas = false;
    bool any() const { return value || lower || upper || opti || sameas; }
};

template <class List, class Lift>
Parameter_keys choose_keys(const Parameter& p, const List& values, bool is_all, Lift lift) {
    Parameter_keys keys;
    using P = const Parameter&;
    keys.value = chosen(values, is_all, lift([&](P q) { return q.value == p.value; }));
    keys.opti = chosen(values, is_all, lift([&](P q) { return q.opti == p.opti; }));
    if (p.has_bounds) {
        keys.lower = chosen(values, is_all, lift([&](P q) { return q.lower == p.lower; }));
        keys.upper = chosen(values, is_all, lift([&](P q) { return q.upper == p.upper; }));
        keys.sameas = chosen(values, is_all, lift([&](P q) { return q.sameas == p.sameas; }));
    }
    return keys;
}

void set_parameter(Toml_table& table, std::string_view first_key, mod_write_value::Key_path path,
                   const Parameter& p, const Parameter_keys& keys) {
    if (!keys.any()) return;
    const auto childs =
        mod_write_value::define_childs(table, first_key, as_span(path), path.size() + 1);
    Toml_table& own = *childs.back().table;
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
    n = std::min(n, path.size() + 1);  // a key of the path per table below the section
    std::vector<Childsptr> childs(n);
    if (n == 0) return childs;
    childs[0].table = &mod_toml_tree::child_table(table, first_key);
    for (std::size_t i = 1; i < n; ++i)
        childs[i].table = &mod_toml_tree::child_table(*childs[i - 1].table, path[i - 1]);
    if (path.size() >= 2) childs[n - 1].table->implicit = true;
    return childs;
}

void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const std::vector<bool>& values, bool is_all) {
    if (chosen(values, is_all, [&](bool v) { return v == value; }))
        set_scalar(table, first_key, path, value);
}

void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   std::span<const int> values, bool is_all) {
    if (chosen(values, is_all, [&](int v) { return v == value; }))
        set_scalar(table, first_key, path, value);
}

void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                std::span<const float> values, bool is_all) {
    if (chosen(values, is_all, [&](float v) { return v == value; }))
        set_scalar(table, first_key, path, value);
}

void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::string> values, bool is_all) {
    const std::string_view text = mod_text::trim_right(value);
    if (chosen(values, is_all, [&](const std::string& v) { return mod_text::trim_right(v) == text; }))
        set_scalar(table, first_key, path, text);
}

void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::optional<std::string>> values,
                bool is_all) {
    const std::string_view text = mod_text::trim_right(value);
    const auto same = or_absent<std::string>(
        [&](const std::string& v) { return mod_text::trim_right(v) == text; });
    if (chosen(values, is_all, same)) set_scalar(table, first_key, path, text);
}

void write_datetime(Toml_table& table, std::string_view first_key, Key_path path,
                    const My_date& value, std::span<const My_date> values, bool is_all) {
    if (value.is_unset()) return;
    if (!chosen(values, is_all, [&](const My_date& v) { return v.sec_date == value.sec_date; }))
        return;
    datetime_compat::set_child_value_date(value_table(table, first_key, path), *(path.end() - 1),
                                          value.date);
}

void write_array_integer(Toml_table& table, std::string_view first_key, Key_path path,
                         std::span<const std::int64_t> value,
                         const std::optional<std::vector<int>>& reference, bool is_all) {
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
    const auto lift = [](auto same) { return same; };
    set_parameter(table, first_key, path, value, choose_keys(value, values, is_all, lift));
}

void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, std::span<const std::optional<Parameter>> values,
                     bool is_all) {
    const auto lift = [](auto same) { return or_absent<Parameter>(same); };
    set_parameter(table, first_key, path, value, choose_keys(value, values, is_all, lift));
}

}  // namespace mod_write_value
