// A TOML document in memory: an ordered tree of tables, arrays and values that keeps
// the source position of every parsed entry, with its parser, typed reads, writer and
// compiler-style diagnostics. toml++ parses; everything else is ours, because toml++
// sorts keys by name and cannot mark tables implicit or limit their header depth.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "utils/toml_error.hpp"

// Statuses of the typed reads and lookups.
namespace toml_stat {
inline constexpr int success = 0;
inline constexpr int missing = -1;           // no entry (or no value) where one is asked for
inline constexpr int type_mismatch = -3;     // an entry of another kind
inline constexpr int conversion_error = -4;  // the right kind, but it does not fit the target
}  // namespace toml_stat

struct Toml_date {
    int year = 1;
    int month = 1;
    int day = 1;
    bool operator==(const Toml_date&) const = default;
};

struct Toml_time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    int fraction_digits = 0;  // digits written after the seconds: 0 (none) to 9
    bool operator==(const Toml_time&) const = default;
};

// A TOML date, time, local date-time or offset date-time: each part may be absent.
struct Toml_datetime {
    std::optional<Toml_date> date;
    std::optional<Toml_time> time;
    std::optional<int> offset_minutes;  // [min] east of UTC; written only with a date and a time
    bool operator==(const Toml_datetime&) const = default;
};

struct Toml_value;
struct Toml_entry;

struct Toml_array {
    std::vector<Toml_value> items;
    int origin = 0;  // source position, 0 when not parsed

    std::size_t size() const;
};

// A table keeps its keys in the order of their definition in the file (parsed) or of
// their first insertion (built); the writer follows that order as far as TOML allows.
struct Toml_table {
    std::vector<Toml_entry> entries;  // add through `insert` so that keys stay unique
    int origin = 0;                   // source position, 0 when not parsed
    bool implicit = false;            // written without a header line of its own
    bool is_inline = false;           // written as { ... } on the line of its key
    int header_depth = 0;             // > 0: no header below this many keys, here and below

    std::size_t size() const;
    Toml_value* find(std::string_view key);
    const Toml_value* find(std::string_view key) const;
    // The entry under `key`, appended without a value when missing.
    Toml_value& insert(std::string_view key);
};

// In the order of the alternatives of Toml_value::Data.
enum class Toml_kind { none, boolean, integer, real, string, datetime, array, table };

// One node of the tree. `none` is a key without a value yet (just inserted).
struct Toml_value {
    using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                              Toml_datetime, Toml_array, Toml_table>;

    Data data;
    int origin = 0;       // source position of the value (a table's or array's own origin)
    bool single = false;  // a real set from a 32-bit float: written as the shortest float text

    Toml_kind kind() const { return static_cast<Toml_kind>(data.index()); }
    bool is_table() const { return kind() == Toml_kind::table; }
    bool is_array() const { return kind() == Toml_kind::array; }
    Toml_table* as_table() { return std::get_if<Toml_table>(&data); }
    const Toml_table* as_table() const { return std::get_if<Toml_table>(&data); }
    Toml_array* as_array() { return std::get_if<Toml_array>(&data); }
    const Toml_array* as_array() const { return std::get_if<Toml_array>(&data); }
};

struct Toml_entry {
    std::string key;
    Toml_value value;
};

inline std::size_t Toml_array::size() const { return items.size(); }
inline std::size_t Toml_table::size() const { return entries.size(); }

// What diagnostics need of a parsed file: its name, its text and, for every origin, the
// source position, the key path and the value as written. Origin k (from 1) is
// positions[k - 1]; origin 0 is no position.
struct Toml_position {
    int line = 0;  // from 1
    int column = 0;
    int end_line = 0;
    int end_column = 0;  // one past the last character
    // The origin of the table or array that holds the value (0 for the root table and
    // its keys), and the key under which the value stands in it, as a key is written
    // (empty for the root table and for the elements of an array).
    int parent = 0;
    std::string key;
    // Whether a message may quote the value as the file writes it: any value but a table
    // with a header of its own (whose region is no value text).
    bool quotable = false;
};

struct Toml_context {
    std::string filename;
    std::string text;
    std::vector<Toml_position> positions;

    const Toml_position* position(int origin) const;
    // The keys from the root down to `origin`, joined by dots ("forecast.scope"); the
    // elements of an array have the array's path. Empty for no position.
    std::string path(int origin) const;
    // The value at `origin` as the file writes it, when it is quotable and stands on one
    // line of at most `width` bytes; empty otherwise.
    std::string written(int origin, std::size_t width) const;
};

// The scalar types of the typed reads and writes.
template <class T>
concept Toml_scalar = std::same_as<T, bool> || std::same_as<T, int> ||
                      std::same_as<T, std::int64_t> || std::same_as<T, float> ||
                      std::same_as<T, double> || std::same_as<T, std::string> ||
                      std::same_as<T, Toml_datetime>;

namespace mod_toml_tree {

// The largest model file read [bytes]: room for some 50,000 watersheds written section
// by section (a few KB each), and a stop for a file that no model could fill.
inline constexpr std::uintmax_t max_file_bytes = std::uintmax_t{256} << 20;

// Parsing. A failure (missing, unreadable or not a regular file, larger than
// max_file_bytes, invalid TOML) sets `error`, with the parser's message placed in the
// file; `root` is then left empty.
void parse_file(std::string_view filename, Toml_table& root, Toml_context& context,
                Error& error);
// Reads the stream from its current position to its end (max_file_bytes at most);
// `name` stands for the file.
void parse_stream(std::istream& in, std::string_view name, Toml_table& root,
                  Toml_context& context, Error& error);
void parse_string(std::string_view text, std::string_view name, Toml_table& root,
                  Toml_context& context, Error& error);

// Typed reads of one value. On success the value is stored and the status is success;
// otherwise `value` is left as it was. Accepted kinds:
//   bool: a boolean; int: an integer within 32 bits; std::int64_t: an integer;
//   float: a float (rounded to the nearest 32-bit value; a finite one beyond the 32-bit
//     range does not fit), or an integer that a 32-bit float holds exactly;
//   double: a float, or an integer that a double holds exactly;
//   std::string: a string; Toml_datetime: a date, time or date-time.
// A value of another kind gives type_mismatch, one that does not fit conversion_error,
// a key without a value missing.
int get(const Toml_value& node, bool& value);
int get(const Toml_value& node, int& value);
int get(const Toml_value& node, std::int64_t& value);
int get(const Toml_value& node, float& value);
int get(const Toml_value& node, double& value);
int get(const Toml_value& node, std::string& value);
int get(const Toml_value& node, Toml_datetime& value);

// The value under `key`; `origin` is the value's position, or the table's when the key
// is missing. Without a fallback a missing key gives `missing`; with one, the fallback
// is stored and the status is success.
template <Toml_scalar T>
int get_value(const Toml_table& table, std::string_view key, T& value, int& origin) {
    const Toml_value* node = table.find(key);
    if (node == nullptr) {
        origin = table.origin;
        return toml_stat::missing;
    }
    origin = node->origin;
    return get(*node, value);
}

template <Toml_scalar T>
int get_value(const Toml_table& table, std::string_view key, T& value,
              const std::type_identity_t<T>& fallback, int& origin) {
    if (table.find(key) == nullptr) {
        origin = table.origin;
        value = fallback;
        return toml_stat::success;
    }
    return get_value(table, key, value, origin);
}

// Element `index` (from 0) of an array; past the end gives `missing` and the array's origin.
template <Toml_scalar T>
int get_value(const Toml_array& array, std::size_t index, T& value, int& origin) {
    if (index >= array.items.size()) {
        origin = array.origin;
        return toml_stat::missing;
    }
    origin = array.items[index].origin;
    return get(array.items[index], value);
}

// Sub-tables and arrays looked up without creating them: success and `child` set, or
// `missing`, or type_mismatch when the key holds something else (`child` is then null).
int get_table(Toml_table& table, std::string_view key, Toml_table*& child, int& origin);
int get_table(const Toml_table& table, std::string_view key, const Toml_table*& child,
              int& origin);
int get_array(Toml_table& table, std::string_view key, Toml_array*& child, int& origin);
int get_array(const Toml_table& table, std::string_view key, const Toml_array*& child,
              int& origin);

// Writing. The child table or array under `key`: the existing one, else a new empty one
// that is appended, or that replaces a value of another kind.
Toml_table& child_table(Toml_table& table, std::string_view key);
Toml_array& child_array(Toml_table& table, std::string_view key);

// A node holding the value; a float is kept as a 32-bit real.
Toml_value make_value(bool value);
Toml_value make_value(int value);
Toml_value make_value(std::int64_t value);
Toml_value make_value(float value);
Toml_value make_value(double value);
Toml_value make_value(std::string_view value);
Toml_value make_value(const char* value);
Toml_value make_value(const Toml_datetime& value);

// Sets `key` to the value, appending the key or replacing what it held (keeping its place).
template <class T>
void set_value(Toml_table& table, std::string_view key, const T& value) {
    table.insert(key) = make_value(value);
}

// Sets element `index` (from 0): an existing one is replaced, index == size appends;
// any other index gives `missing` and writes nothing.
template <class T>
int set_value(Toml_array& array, std::size_t index, const T& value) {
    if (index > array.items.size()) return toml_stat::missing;
    if (index == array.items.size())
        array.items.push_back(make_value(value));
    else
        array.items[index] = make_value(value);
    return toml_stat::success;
}

// Makes the elements of the array under `key` (created when missing) those of `values`.
template <class T>
void set_array(Toml_table& table, std::string_view key, std::span<const T> values) {
    Toml_array& array = child_array(table, key);
    array.items.clear();
    for (const T& v : values) array.items.push_back(make_value(v));
}

// Serialises the tree. Values come first in each table, then its sub-tables with their
// headers; arrays and inline tables on one line; a table without a header of its own
// (implicit, or deeper than a header depth) has its values written as dotted keys.
// An empty implicit table leaves no trace. A write failure of the stream sets `error`.
void emit(const Toml_table& root, std::ostream& out, Error& error);
std::string to_toml_string(const Toml_table& root);

// Texts as the writer puts them: a key bare or quoted, a string quoted and escaped, and
// the shortest text that reads back to the same 32-bit (or 64-bit) float.
std::string format_key(std::string_view key);
std::string format_string(std::string_view text);
std::string format_float(float value);
std::string format_double(double value);
std::string format_datetime(const Toml_datetime& value);

// The one-line diagnostic of a value that cannot be taken: "Invalid value <as written> of
// <key path>: expected <what>." The path is `key` when `context` knows no path of
// `origin`; the value is left out when the file does not write it on one short line.
// `expected` is a kind ("integer value", "real values") or what would be accepted
// ("percentage from 0 to 100"); an article is put before it unless its head (the words
// before " of ") is a plural.
std::string invalid_value(std::string_view key, std::string_view expected, int origin,
                          const Toml_context& context);

// Where an origin stands: "\"<file>\" line <l>, column <c>", or the quoted file alone when
// `context` holds no position for it.
std::string location(int origin, const Toml_context& context);

}  // namespace mod_toml_tree
