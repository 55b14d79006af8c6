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
#include <type_traits>
#include <vector>

#include "parameters/parameter.hpp"
#include "records/toml_tree.hpp"
#include "utils/dates.hpp"
#include "utils/text.hpp"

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

// Whether every entry of a comparison set equals a value, the one question the scalar
// rule asks of the set. Built in one pass over the set, it answers in constant time, so
// the writer builds one per field for the whole tree and asks it for every section.
// Equality is that of the rule: exact for numbers (a NaN equals nothing), without
// trailing blanks for texts; an absent entry (a store some watershed lacks) equals nothing.
template <class T>
class Agreement {
public:
    void add(const T& entry) {
        // Equality is symmetric and transitive where it holds: when every entry equals the
        // first, a value equals them all exactly when it equals the first.
        if (count_++ == 0)
            first_ = entry;
        else if (!same(entry, first_))
            unanimous_ = false;
    }
    void add_absent() {
        ++count_;
        unanimous_ = false;
    }
    // True for an empty set.
    bool all_equal(const T& value) const {
        return count_ == 0 || (unanimous_ && same(first_, value));
    }

private:
    std::size_t count_ = 0;
    bool unanimous_ = true;  // every later entry is present and equals the first
    T first_{};

    static bool same(const T& a, const T& b) {
        if constexpr (std::is_same_v<T, std::string>)
            return mod_text::trim_right(a) == mod_text::trim_right(b);
        else
            return a == b;
    }
};

// The agreement of each key of a parameter table.
struct Parameter_agreement {
    Agreement<float> value;
    Agreement<float> lower;
    Agreement<float> upper;
    Agreement<bool> opti;
    Agreement<int> sameas;

    void add(const Parameter& entry);
    void add_absent();
};

// Scalars. `values` is the same field of every watershed of the tree, in tree order; an
// absent entry (a store that watershed lacks) differs from every value. With `is_all`
// the value is written when every entry equals it (an empty list agrees); otherwise when
// at least one entry differs (an empty list writes nothing). Each has a twin taking the
// set's agreement instead of the set.
void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const std::vector<bool>& values, bool is_all);
void write_logical(Toml_table& table, std::string_view first_key, Key_path path, bool value,
                   const Agreement<bool>& values, bool is_all);
void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   std::span<const int> values, bool is_all);
void write_integer(Toml_table& table, std::string_view first_key, Key_path path, int value,
                   const Agreement<int>& values, bool is_all);
// A NaN equals nothing.
void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                std::span<const float> values, bool is_all);
void write_real(Toml_table& table, std::string_view first_key, Key_path path, float value,
                const Agreement<float>& values, bool is_all);
// Texts compare and are written without their trailing blanks.
void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::string> values, bool is_all);
void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, std::span<const std::optional<std::string>> values,
                bool is_all);
void write_char(Toml_table& table, std::string_view first_key, Key_path path,
                std::string_view value, const Agreement<std::string>& values, bool is_all);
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
void write_parameter(Toml_table& table, std::string_view first_key, Key_path path,
                     const Parameter& value, const Parameter_agreement& values, bool is_all);

}  // namespace mod_write_value
