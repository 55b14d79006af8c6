/*
 * Parses TOML text with toml++ into an ordered tree of Toml_table, Toml_array and Toml_value,
 * reads typed values from it, writes it back as TOML, and words diagnostics. The reading path is
 * parse_file (open and size check), then parse_stream (bounded read), then parse_string
 * (toml::parse), then convert_table and convert, which walk the parsed nodes. Each node they
 * convert appends one Toml_position to the shared Toml_context; its 1-based index is the node's
 * origin. Writing goes the other way: make_value, child_table and set_value build a tree, and emit
 * walks it through Emitter, which the format_* helpers serve.
 */
#include "records/toml_tree.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "utils/io.hpp"
#include "utils/text.hpp"

// Linear scan in entry order that returns the first exact match; insert keeps keys unique, so at
// most one entry matches.
Toml_value* Toml_table::find(std::string_view key) {
    for (auto& entry : entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

const Toml_value* Toml_table::find(std::string_view key) const {
    for (const auto& entry : entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

// An existing key returns its value in place, so its position in the order is kept; a new entry
// starts as none. The returned reference lasts only until the next insertion, since push_back may
// reallocate `entries`.
Toml_value& Toml_table::insert(std::string_view key) {
    if (Toml_value* node = find(key)) return *node;
    entries.push_back(Toml_entry{std::string(key), Toml_value{}});
    return entries.back().value;
}

namespace {

// Byte offset of code point `column` (from 1) of a UTF-8 line.
std::size_t byte_of_column(std::string_view line, int column) {
    // Each step skips one lead byte and then its 10xxxxxx continuation bytes. For "é=1" (é is two
    // bytes), column 2 gives byte 2. Column 1 gives 0, and a column past the end stops at
    // line.size().
    std::size_t byte = 0;
    for (int c = 1; c < column && byte < line.size(); ++c) {
        ++byte;
        while (byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80)
            ++byte;
    }
    return byte;
}

// Line `number` (from 1) of a text, without its line end; empty past the end.
std::string_view source_line(std::string_view text, int number) {
    // Skips number - 1 line ends and returns empty when the text has fewer lines. A trailing '\r'
    // is dropped so that CRLF files quote cleanly.
    std::size_t begin = 0;
    for (int l = 1; l < number; ++l) {
        const auto next = text.find('\n', begin);
        if (next == std::string_view::npos) return {};
        begin = next + 1;
    }
    auto end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view out = text.substr(begin, end - begin);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    return out;
}

}  // namespace

// Origin k maps to positions[k - 1]; origin 0, a negative origin or one past the end gives null.
const Toml_position* Toml_context::position(int origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > positions.size()) return nullptr;
    return &positions[static_cast<std::size_t>(origin) - 1];
}

std::string Toml_context::path(int origin) const {
    // Each position names its key and its parent only, which keeps a deep file's context
    // linear in its size; a parent always comes before its children.
    std::vector<const std::string*> keys;
    // Walks up the parent links. Root and array-element positions have empty keys and are skipped,
    // so an element reports its array's path. Since a parent is appended before its children, a
    // parent >= origin can only be a bad link, and the break stops the loop there.
    for (const Toml_position* pos = position(origin); pos != nullptr; pos = position(pos->parent)) {
        if (!pos->key.empty()) keys.push_back(&pos->key);
        if (pos->parent >= origin) break;
        origin = pos->parent;
    }
    // The keys were gathered leaf first and are joined root first: ["scope", "forecast"] becomes
    // "forecast.scope". Keys appear as format_key wrote them, so a quoted key stays quoted in the
    // path.
    std::string out;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        if (!out.empty()) out += '.';
        out += **key;
    }
    return out;
}

std::string Toml_context::written(int origin, std::size_t width) const {
    const Toml_position* pos = position(origin);
    // Only a quotable value that begins and ends on the same line is quoted; end_column is one
    // past the last character.
    if (pos == nullptr || !pos->quotable || pos->line < 1 || pos->end_line != pos->line) return {};
    const std::string_view line = source_line(text, pos->line);
    // Columns count code points, so both ends become byte offsets. A value `1.5` at column 9 with
    // end column 12 gives bytes 8 to 11, three bytes.
    const std::size_t first = byte_of_column(line, pos->column);
    const std::size_t last = byte_of_column(line, pos->end_column);
    if (last <= first || last - first > width) return {};
    return std::string(line.substr(first, last - first));
}

namespace mod_toml_tree {

namespace {

// Where a value stands: under `key` (as written; empty for none) of the table or array at
// origin `parent`.
struct Place {
    int parent = 0;
    std::string key;
};

int add_position(Toml_context& context, const toml::source_region& region, Place place,
                 bool quotable) {
    // Takes line and column from the toml++ source region. The returned size is the new entry's
    // 1-based origin.
    context.positions.push_back(Toml_position{
        static_cast<int>(region.begin.line), static_cast<int>(region.begin.column),
        static_cast<int>(region.end.line), static_cast<int>(region.end.column), place.parent,
        std::move(place.key), quotable});
    return static_cast<int>(context.positions.size());
}

// A value is quoted in a message only up to this many bytes.
constexpr std::size_t quoted_width = 60;

// Messages are one line: line breaks of a library's text become blanks (set_error escapes
// any other control character).
std::string one_line(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Picks the parts by the node's kind: a date alone, a time alone, or a date-time with an optional
// offset. Any other node gives a Toml_datetime with all parts absent.
Toml_datetime convert_datetime(const toml::node& node) {
    Toml_datetime out;
    auto date = [](const toml::date& d) {
        return Toml_date{static_cast<int>(d.year), static_cast<int>(d.month),
                         static_cast<int>(d.day)};
    };
    auto time = [](const toml::time& t) {
        const int ns = static_cast<int>(t.nanosecond);
        // toml++ drops how many fraction digits the file had: keep the fewest exact ones
        const int digits = ns == 0 ? 0 : ns % 1000000 == 0 ? 3 : ns % 1000 == 0 ? 6 : 9;
        return Toml_time{static_cast<int>(t.hour), static_cast<int>(t.minute),
                         static_cast<int>(t.second), ns, digits};
    };
    if (const auto* d = node.as_date()) {
        out.date = date(d->get());
    } else if (const auto* t = node.as_time()) {
        out.time = time(t->get());
    } else if (const auto* dt = node.as_date_time()) {
        const toml::date_time& v = dt->get();
        out.date = date(v.date);
        out.time = time(v.time);
        // Only a date-time can carry an offset; toml++ gives it in minutes.
        if (v.offset) out.offset_minutes = static_cast<int>(v.offset->minutes);
    }
    return out;
}

Toml_value convert(const toml::node& node, Toml_context& context, Place place);

Toml_table convert_table(const toml::table& table, Toml_context& context, Place place) {
    // toml++ sorts keys by name; each key keeps the place where the file first named it
    std::vector<std::pair<const toml::key*, const toml::node*>> order;
    order.reserve(table.size());
    for (auto&& [key, node] : table) order.emplace_back(&key, &node);
    // stable_sort orders the keys by their line first, then their column.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    Toml_table out;
    // The table's position is appended before any of its children's, which keeps the
    // parent-before-child rule that path relies on. Only an inline table is quotable, because a
    // header table's region is not value text.
    out.origin = add_position(context, table.source(), std::move(place), table.is_inline());
    out.is_inline = table.is_inline();
    out.entries.reserve(order.size());
    for (const auto& [key, node] : order)
        out.entries.push_back(Toml_entry{std::string(key->str()),
                                         convert(*node, context, Place{out.origin, format_key(key->str())})});
    return out;
}

Toml_value convert(const toml::node& node, Toml_context& context, Place place) {
    Toml_value out;
    if (const auto* table = node.as_table()) {
        out.data = convert_table(*table, context, std::move(place));
        out.origin = std::get<Toml_table>(out.data).origin;
        return out;
    }
    if (const auto* array = node.as_array()) {
        Toml_array a;
        // The array's position comes before its items'. Items get an empty key, so their path is
        // the array's.
        a.origin = add_position(context, array->source(), std::move(place), true);
        a.items.reserve(array->size());
        for (const auto& item : *array) a.items.push_back(convert(item, context, Place{a.origin, std::string()}));
        out.origin = a.origin;
        out.data = std::move(a);
        return out;
    }
    // A scalar's position is added before its value is stored. Any kind not matched below is taken
    // as a date, time or date-time.
    out.origin = add_position(context, node.source(), std::move(place), true);
    if (const auto* v = node.as_boolean())
        out.data = v->get();
    else if (const auto* i = node.as_integer())
        out.data = i->get();
    else if (const auto* f = node.as_floating_point())
        out.data = f->get();
    else if (const auto* s = node.as_string())
        out.data = s->get();
    else
        out.data = convert_datetime(node);
    return out;
}

bool fits_float(std::int64_t i, int mantissa_bits) {
    // exact when the magnitude, without its trailing zero bits, fits the mantissa
    const std::uint64_t u = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    // The odd part must be below 2^mantissa_bits. With 24 float bits, 16777217 (2^24 + 1) fails,
    // while 2^40 reduces to 1 and fits.
    return u == 0 || (u >> std::countr_zero(u)) < (std::uint64_t{1} << mantissa_bits);
}

template <class T>
int get_exact(const Toml_value& node, T& value) {
    // Only the exact alternative matches: no conversion, and `value` stays untouched on any
    // failure.
    if (const auto* v = std::get_if<T>(&node.data)) {
        value = *v;
        return toml_stat::success;
    }
    return node.kind() == Toml_kind::none ? toml_stat::missing : toml_stat::type_mismatch;
}

}  // namespace

void parse_string(std::string_view text, std::string_view name, Toml_table& root,
                  Toml_context& context, Error& error) {
    // Both outputs are reset first, so on any failure `root` is empty. The parse runs over
    // context.text, the copy that diagnostics later quote.
    root = Toml_table{};
    context = Toml_context{};
    context.filename = std::string(name);
    context.text = std::string(text);
    try {
        const toml::table parsed =
            toml::parse(std::string_view(context.text), std::string_view(context.filename));
        root = convert_table(parsed, context, Place{});
    } catch (const toml::parse_error& e) {
        const int origin = add_position(context, e.source(), Place{}, false);
        set_error(error, "Invalid TOML in " + location(origin, context) + ": " +
                             one_line(std::string(e.description())));
    } catch (const std::exception& e) {
        // Any other exception from parsing or conversion becomes a one-line message. Positions
        // appended before the throw stay in the context.
        set_error(error, one_line(e.what()));
    }
}

namespace {

// "<name>" holds <how much> <bound> bytes (<bound> MiB) a model file may hold.
std::string beyond_bound(std::string_view name, std::string_view how_much) {
    // With how_much "more than the" this gives "\"f.toml\" holds more than the 268435456 bytes
    // (256 MiB) a model file may hold."
    std::string message(1, '"');
    message += name;
    message += "\" holds ";
    message += how_much;
    message += ' ';
    message += std::to_string(max_file_bytes);
    message += " bytes (";
    message += std::to_string(max_file_bytes >> 20);
    message += " MiB) a model file may hold.";
    return message;
}

}  // namespace

void parse_stream(std::istream& in, std::string_view name, Toml_table& root,
                  Toml_context& context, Error& error) {
    // Through istream::read, which turns a failing read (a file of /proc, a disk error)
    // into badbit where the buffer itself would throw; and never past the bound, which
    // a file that grows or lies about its size could otherwise pass.
    std::string text;
    char buffer[1 << 16];
    // read() reports false on the short last chunk, but gcount() still holds its bytes, so that
    // chunk is appended. The loop ends when a read yields nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The bound is checked after each chunk of at most 64 KiB, so reading stops within one
        // chunk past max_file_bytes.
        if (text.size() > max_file_bytes) {
            root = Toml_table{};
            set_error(error, beyond_bound(name, "more than the"));
            return;
        }
    }
    // End of file sets eof and fail, which is normal; only badbit counts as a read error.
    if (in.bad()) {
        root = Toml_table{};
        set_error(error, "Error in reading \"" + std::string(name) + "\".");
        return;
    }
    parse_string(text, name, root, context, error);
}

void parse_file(std::string_view filename, Toml_table& root, Toml_context& context,
                Error& error) {
    // The size is checked before reading, so an oversized file fails without being read;
    // parse_stream still bounds a file that grows afterwards.
    const std::string name = mod_io::trim_path(filename);
    std::ifstream file;
    mod_io::open_file(name, file, 0, error);
    if (!error) {
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(name, ec);
        if (ec)
            set_error(error, "Error in reading \"" + name + "\".");
        else if (bytes > max_file_bytes)
            set_error(error, beyond_bound(name, std::to_string(bytes) + " bytes, more than the"));
    }
    // On failure the context holds only the name, so location() gives just the quoted file name.
    if (error) {
        root = Toml_table{};
        context = Toml_context{};
        context.filename = name;
        return;
    }
    parse_stream(file, name, root, context, error);
}

int get(const Toml_value& node, bool& value) { return get_exact(node, value); }
int get(const Toml_value& node, std::int64_t& value) { return get_exact(node, value); }
int get(const Toml_value& node, std::string& value) { return get_exact(node, value); }
int get(const Toml_value& node, Toml_datetime& value) { return get_exact(node, value); }

// Reads an int64 first, then checks the range: 2147483648 gives conversion_error and leaves
// `value` as it was.
int get(const Toml_value& node, int& value) {
    std::int64_t i = 0;
    const int status = get_exact(node, i);
    if (status != toml_stat::success) return status;
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        return toml_stat::conversion_error;
    value = static_cast<int>(i);
    return toml_stat::success;
}

int get(const Toml_value& node, float& value) {
    if (const auto* d = std::get_if<double>(&node.data)) {
        // a finite value fits when it rounds to a finite float: below the midpoint
        // between the largest float and 2^128 (the shortest text of the largest float,
        // as the writer puts it, lies above that float but below the midpoint)
        if (std::isfinite(*d) && std::fabs(*d) >= std::ldexp(1.0, 128) - std::ldexp(1.0, 103))
            return toml_stat::conversion_error;
        // Infinities and NaN pass the check and become the float infinity or NaN; a tiny value may
        // round to a subnormal or to zero.
        value = static_cast<float>(*d);
        return toml_stat::success;
    }
    if (const auto* i = std::get_if<std::int64_t>(&node.data)) {
        // An integer is taken only when it is exact: 16777216 fits, 16777217 gives
        // conversion_error.
        if (!fits_float(*i, std::numeric_limits<float>::digits)) return toml_stat::conversion_error;
        value = static_cast<float>(*i);
        return toml_stat::success;
    }
    return node.kind() == Toml_kind::none ? toml_stat::missing : toml_stat::type_mismatch;
}

int get(const Toml_value& node, double& value) {
    if (const auto* d = std::get_if<double>(&node.data)) {
        value = *d;
        return toml_stat::success;
    }
    if (const auto* i = std::get_if<std::int64_t>(&node.data)) {
        // With 53 bits, 9007199254740993 (2^53 + 1) gives conversion_error.
        if (!fits_float(*i, std::numeric_limits<double>::digits)) return toml_stat::conversion_error;
        value = static_cast<double>(*i);
        return toml_stat::success;
    }
    return node.kind() == Toml_kind::none ? toml_stat::missing : toml_stat::type_mismatch;
}

namespace {

template <class Table, class Child>
int find_child(Table& table, std::string_view key, Child*& child, int& origin) {
    child = nullptr;
    auto* node = table.find(key);
    if (node == nullptr) {
        origin = table.origin;
        return toml_stat::missing;
    }
    origin = node->origin;
    // remove_const_t lets the const and non-const lookups share this template. A key of another
    // kind returns type_mismatch with `child` null and `origin` set to that value's position.
    child = std::get_if<std::remove_const_t<Child>>(&node->data);
    return child != nullptr ? toml_stat::success : toml_stat::type_mismatch;
}

}  // namespace

int get_table(Toml_table& table, std::string_view key, Toml_table*& child, int& origin) {
    return find_child(table, key, child, origin);
}
int get_table(const Toml_table& table, std::string_view key, const Toml_table*& child,
              int& origin) {
    return find_child(table, key, child, origin);
}
int get_array(Toml_table& table, std::string_view key, Toml_array*& child, int& origin) {
    return find_child(table, key, child, origin);
}
int get_array(const Toml_table& table, std::string_view key, const Toml_array*& child,
              int& origin) {
    return find_child(table, key, child, origin);
}

Toml_table& child_table(Toml_table& table, std::string_view key) {
    Toml_value& node = table.insert(key);
    // An existing table keeps its entries. A fresh key (none) or a value of another kind is
    // replaced by an empty table with origin 0, and the entry keeps its place in the order.
    if (!node.is_table()) node = Toml_value{Toml_table{}, 0, false};
    return std::get<Toml_table>(node.data);
}

Toml_array& child_array(Toml_table& table, std::string_view key) {
    Toml_value& node = table.insert(key);
    // The same rule as child_table, for arrays.
    if (!node.is_array()) node = Toml_value{Toml_array{}, 0, false};
    return std::get<Toml_array>(node.data);
}

// Built nodes have origin 0, so no diagnostic can place them.
Toml_value make_value(bool value) { return Toml_value{value, 0, false}; }
Toml_value make_value(int value) { return Toml_value{std::int64_t{value}, 0, false}; }
Toml_value make_value(std::int64_t value) { return Toml_value{value, 0, false}; }
// The float widens exactly to a double, and `single` makes the writer print the shortest float
// text: 0.1f is written "0.1", not the double's longer digits.
Toml_value make_value(float value) { return Toml_value{double{value}, 0, true}; }
Toml_value make_value(double value) { return Toml_value{value, 0, false}; }
Toml_value make_value(std::string_view value) { return Toml_value{std::string(value), 0, false}; }
Toml_value make_value(const char* value) { return make_value(std::string_view(value)); }
Toml_value make_value(const Toml_datetime& value) { return Toml_value{value, 0, false}; }

std::string format_key(std::string_view key) {
    // A bare key is a non-empty run of A-Z, a-z, 0-9, '_' and '-'. An empty key, or any other
    // character such as a dot, a blank or a non-ASCII byte, makes it quoted.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    return bare ? std::string(key) : format_string(key);
}

std::string format_string(std::string_view text) { return mod_text::quoted(text); }

namespace {

template <class T>
std::string format_real(T value) {
    // NaN and infinity are spelled the TOML way, sign included.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // to_chars with no precision gives the shortest text that reads back to the same value of type
    // T.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // TOML reads "1" as an integer: a float needs a fraction or an exponent
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// The width counts digits only, with the sign put in front: -5 at width 4 gives "-0005".
void append_padded(std::string& out, long long value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string format_float(float value) { return format_real(value); }
std::string format_double(double value) { return format_real(value); }

std::string format_datetime(const Toml_datetime& value) {
    std::string out;
    // A value with neither a date nor a time is written as a date, the default 0001-01-01. A time
    // alone is written without 'T', as "07:30:00".
    const bool has_date = value.date.has_value() || !value.time.has_value();
    if (has_date) {
        const Toml_date d = value.date.value_or(Toml_date{});
        append_padded(out, d.year, 4);
        out += '-';
        append_padded(out, d.month, 2);
        out += '-';
        append_padded(out, d.day, 2);
    }
    if (value.time) {
        const Toml_time& t = *value.time;
        if (has_date) out += 'T';
        append_padded(out, t.hour, 2);
        out += ':';
        append_padded(out, t.minute, 2);
        out += ':';
        append_padded(out, t.second, 2);
        const int digits = std::clamp(t.fraction_digits, 0, 9);
        if (digits > 0) {
            long long fraction = std::clamp(t.nanosecond, 0, 999999999);
            // Truncates to the kept digits: 123456789 with 3 digits loses six digits and gives
            // 123, so ".123"; 5000000 gives "005".
            for (int i = digits; i < 9; ++i) fraction /= 10;
            out += '.';
            append_padded(out, fraction, digits);
        }
        // An offset is written only with both a date and a time: 0 gives "Z" and -330 gives
        // "-05:30".
        if (value.date && value.offset_minutes) {
            const int minutes = *value.offset_minutes;
            if (minutes == 0) {
                out += 'Z';
            } else {
                out += minutes < 0 ? '-' : '+';
                append_padded(out, std::abs(minutes) / 60, 2);
                out += ':';
                append_padded(out, std::abs(minutes) % 60, 2);
            }
        }
    }
    return out;
}

namespace {

std::string format_value(const Toml_value& node);

std::string format_inline_table(const Toml_table& table) {
    std::string out = "{";
    bool first = true;
    for (const auto& entry : table.entries) {
        // Keys without a value are skipped. The result is "{ a = 1, b = 2 }", or "{}" when nothing
        // is written.
        if (entry.value.kind() == Toml_kind::none) continue;
        out += first ? " " : ", ";
        first = false;
        out += format_key(entry.key) + " = " + format_value(entry.value);
    }
    out += first ? "}" : " }";
    return out;
}

// Tables inside arrays or inline tables are always written inline, whatever their own flags, so an
// array of tables comes out as one line.
std::string format_value(const Toml_value& node) {
    switch (node.kind()) {
        case Toml_kind::none: return "";
        case Toml_kind::boolean: return std::get<bool>(node.data) ? "true" : "false";
        case Toml_kind::integer: return std::to_string(std::get<std::int64_t>(node.data));
        case Toml_kind::real: {
            const double d = std::get<double>(node.data);
            // A real marked `single` goes back to float, so its shortest 32-bit text is printed.
            return node.single ? format_float(static_cast<float>(d)) : format_double(d);
        }
        case Toml_kind::string: return format_string(std::get<std::string>(node.data));
        case Toml_kind::datetime: return format_datetime(std::get<Toml_datetime>(node.data));
        case Toml_kind::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : std::get<Toml_array>(node.data).items) {
                if (item.kind() == Toml_kind::none) continue;
                if (!first) out += ", ";
                first = false;
                out += format_value(item);
            }
            return out + "]";
        }
        case Toml_kind::table: return format_inline_table(std::get<Toml_table>(node.data));
    }
    return "";
}

// 0 means no limit; two limits combine to the tighter one, so limit 2 and own 3 give 2.
int combine_depth(int limit, int own) {
    if (limit == 0) return own;
    if (own == 0) return limit;
    return std::min(limit, own);
}

struct Emitter {
    std::ostream& out;
    bool wrote = false;  // a header after anything else gets a blank line before it

    struct Section {
        const Toml_table* table;
        std::string header;
        int depth;
        int limit;
    };

    // A section's values are written before any sub-section header, because in TOML every key
    // after a header belongs to that header. The root has an empty header and gets no header line.
    void section(const Toml_table& table, const std::string& header, int depth, int limit) {
        if (!header.empty()) {
            if (wrote) out << '\n';
            out << '[' << header << "]\n";
            wrote = true;
        }
        std::vector<Section> subsections;
        body(table, header, "", depth, limit, subsections);
        // The collected sub-sections are written only after the whole body, in the order they were
        // found.
        for (const auto& s : subsections) section(*s.table, s.header, s.depth, s.limit);
    }

    // The values of `table` and of its sub-tables without a header, under the section
    // `header`; `dotted` is the key path from that section down to `table`.
    void body(const Toml_table& table, const std::string& header, const std::string& dotted,
              int depth, int limit, std::vector<Section>& subsections) {
        // A child table below its depth limit, or an implicit one, is flattened into dotted keys
        // in place. With root header_depth 1, child a (depth 1) gets [a], while a's child b (depth
        // 2) is written as "b.x = 1" under [a].
        for (const auto& entry : table.entries) {
            const Toml_value& node = entry.value;
            const std::string key = dotted + format_key(entry.key);
            const Toml_table* child = node.as_table();
            if (child != nullptr && !child->is_inline) {
                const int child_limit = combine_depth(limit, child->header_depth);
                const int child_depth = depth + 1;
                // A sub-section header carries the dotted prefix: implicit a holding b gives the
                // header [a.b]. A non-implicit empty table still gets its header line; an empty
                // implicit one writes nothing.
                if (!child->implicit && (child_limit == 0 || child_depth <= child_limit))
                    subsections.push_back(Section{child, header.empty() ? key : header + "." + key,
                                                  child_depth, child_limit});
                else
                    body(*child, header, key + ".", child_depth, child_limit, subsections);
            } else if (node.kind() != Toml_kind::none) {
                out << key << " = " << format_value(node) << '\n';
                wrote = true;
            }
        }
    }
};

}  // namespace

void emit(const Toml_table& root, std::ostream& out, Error& error) {
    Emitter emitter{out};
    // The root starts at depth 0, with its own header_depth as the limit for the whole tree.
    emitter.section(root, "", 0, root.header_depth);
    out.flush();
    // The stream state is checked once, after the flush, so a failure at any earlier write is
    // reported here.
    if (!out) set_error(error, "Cannot write the TOML document.");
}

std::string to_toml_string(const Toml_table& root) {
    std::ostringstream out;
    Error error;
    // A write failure's error is dropped; only the text is returned.
    emit(root, out, error);
    return out.str();
}


std::string location(int origin, const Toml_context& context) {
    std::string out = "\"" + context.filename + "\"";
    const Toml_position* pos = context.position(origin);
    // Positions with no line, such as those of built nodes, give the quoted file name alone.
    if (pos == nullptr || pos->line < 1) return out;
    return out + " line " + std::to_string(pos->line) + ", column " + std::to_string(pos->column);
}

std::string invalid_value(std::string_view key, std::string_view expected, int origin,
                          const Toml_context& context) {
    std::string out = "Invalid value ";
    // For example, key "x", expected "integer value", written "1.5" and path "forecast.scope" give
    // "Invalid value 1.5 of forecast.scope: expected an integer value."
    const std::string written = context.written(origin, quoted_width);
    if (!written.empty()) out += written + " ";
    out += "of ";
    const std::string path = context.path(origin);
    out += path.empty() ? key : std::string_view(path);
    out += ": expected ";
    // the article goes with the head of the phrase: "an array of 2 real values"
    const bool plural = expected.substr(0, expected.find(" of ")).ends_with("values");
    // The article is chosen by whether the first character is one of the lowercase letters a, e,
    // i, o, u.
    const bool vowel = !expected.empty() && std::string_view("aeiou").find(expected.front()) != std::string_view::npos;
    if (!plural) out += vowel ? "an " : "a ";
    out += expected;
    out += '.';
    return one_line(std::move(out));
}

}  // namespace mod_toml_tree

