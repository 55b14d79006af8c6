// Writes one field of one watershed under a key path of the [watershed] table, and
// decides whether it belongs there: in the section "all" only when every watershed
// holds the value, in a watershed's own section only when the watersheds differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/parameter.hpp"
#include "records/toml_tree.hpp"
#include "utils/dates.hpp"

// One table along a key path; it does not own the table.
struct Childsptr {
    Toml_table* table = nullptr;
};

namespace mod_write_value {

// The keys below the section: tables outermost first, then the value's own key (for a
// parameter, the key of its table).
using Key_path = std::initializer_list<std::string_view>;

// The chain of n tables: the section `first_key` of `table`, then the tables named by the
// first n - 1 keys of `path`, each found or created. With two or more keys in `path` the
// last table of the chain is flagged implicit.
std::vector<Childsptr> define_childs(Toml_table& table, std::string_view first_key,
                                     std::span<const std::string_view> path, std::size_t n);

// Scalars. `values` is the same field of every watershed of the tree, in tree order; an
// absent entry (a store that watershed lacks) differs from every value. With `is_all`
// the value is written when every entry equals it (an empty list agrees); otherwise when
// at least one entry differs (an empty list writes nothing).
void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const std::vector<bool>& values, bool is_all);
void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   std::span<const int> values, bool is_all);
// A NaN equals nothing.
void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                std::span<const float> values, bool is_all);
// Texts compare and are written without their trailing blanks.
void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::string> values, bool is_all);
void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::optional<std::string>> values,
                bool is_all);
// Dates compare by their count of seconds; an unset date is never written.
void write_datetime(Toml_table& table, std::string_view first_key, Key_path path,
                    const My_date& value, std::span<const My_date> values, bool is_all);

// Arrays: with `is_all` written when the all watershed's array `reference` is present,
// otherwise only when it is absent. The array under the key becomes `value`.
void write_array_integer(Toml_table& table, std::string_view first_key, Key_path path,
                         std::span<const std::int64_t> value,
                         const std::optional<std::vector<int>>& reference, bool is_all);
void write_array_real(Toml_table& table, std::string_view first_key, Key_path path,
                      std::span<const float> value,
                      const std::optional<std::vector<float>>& reference, bool is_all);

// An inline table under the last key of `path` holding, in the order value, lower,
// upper, opti, sameas, each component decided on its own by the scalar rule; lower,
// upper and sameas only when the parameter has bounds. No table when no key is chosen.
void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, std::span<const Parameter> values, bool is_all);
void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, std::span<const std::optional<Parameter>> values,
                     bool is_all);

}  // namespace mod_write_value
