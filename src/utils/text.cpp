#include "text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_field_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

// std::from_chars into a float, and beyond the float range mod_text::detail::beyond_float.
const char* to_float(const char* first, const char* last, float& value) {
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc{}) return end;
    if (ec != std::errc::result_out_of_range) return nullptr;
    return mod_text::detail::beyond_float(first, last, value);
}

unsigned byte_at(std::string_view text, std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
}

// The bytes of a control character beyond ASCII starting at k: 2 for U+0080 to U+009F
// (C2 80 to C2 9F), 3 for U+2028 and U+2029 (E2 80 A8, E2 80 A9); 0 for anything else.
std::size_t wide_control_at(std::string_view text, std::size_t k) {
    const unsigned first = byte_at(text, k);
    const unsigned second = byte_at(text, k + 1);
    if (first == 0xC2 && second >= 0x80 && second <= 0x9F) return 2;
    const unsigned third = byte_at(text, k + 2);
    if (first == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9)) return 3;
    return 0;
}

// The code point of the bytes wide_control_at found.
unsigned wide_control_code(std::string_view bytes) {
    return bytes.size() == 2 ? byte_at(bytes, 1) : 0x2000u + (byte_at(bytes, 2) - 0x80u);
}

// "\\u" and the four hexadecimal digits of a code point below U+10000.
void append_escape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xFu];
}

// Appends the escape of the control character (of has_control) at k, as a TOML basic
// string writes it (\t, \u0001, \u2028); returns the bytes it stands for, 0 when the
// character at k is none.
std::size_t append_control_escape(std::string& out, std::string_view text, std::size_t k) {
    const char c = text[k];
    switch (c) {
        case '\b': out += "\\b"; return 1;
        case '\t': out += "\\t"; return 1;
        case '\n': out += "\\n"; return 1;
        case '\f': out += "\\f"; return 1;
        case '\r': out += "\\r"; return 1;
        default: break;
    }
    if (mod_text::is_control(c)) {
        append_escape(out, static_cast<unsigned char>(c));
        return 1;
    }
    // Some readers end a line at these.
    const std::size_t width = wide_control_at(text, k);
    if (width > 0) append_escape(out, wide_control_code(text.substr(k, width)));
    return width;
}

}  // namespace

namespace mod_text {

std::string_view trim_right(std::string_view text, std::string_view blanks) {
    const auto end = text.find_last_not_of(blanks);
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string float_text(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool has_control(std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k)
        if (is_control(text[k]) || wide_control_at(text, k) > 0) return true;
    return false;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (const std::size_t width = append_control_escape(out, text, k); width > 0)
            k += width - 1;
        else
            out += text[k];
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (const std::size_t width = append_control_escape(out, text, k); width > 0) {
            k += width - 1;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string_view next_field(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_field_separator(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_field_separator(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

namespace detail {

// Below the range the value rounds to 0 or a subnormal, above it is refused.
const char* beyond_float(const char* first, const char* last, float& value) {
    double wide = 0.0;
    const auto w = std::from_chars(first, last, wide);
    if (w.ec != std::errc{} || !(std::abs(wide) <= std::numeric_limits<float>::max())) return nullptr;
    value = static_cast<float>(wide);
    return w.ptr;
}

const char* fortran_exponent(const char* first, const char* end, const char* last, float& value) {
    const char* e = end + 1;
    if (e != last && (*e == '+' || *e == '-')) ++e;
    const char* const exponent = e;
    while (e != last && is_digit(*e)) ++e;
    if (e == exponent) return nullptr;
    // Rare enough for a small allocation.
    std::string number(first, e);
    number[static_cast<std::size_t>(end - first)] = 'e';
    const char* const number_end = number.data() + number.size();
    if (to_float(number.data(), number_end, value) != number_end) return nullptr;
    return e;
}

}  // namespace detail

bool parse_float(std::string_view field, float& value, Number_form form) {
    const char* const last = field.data() + field.size();
    const char* const end = scan_float(field.data(), last, value, form);
    return end != nullptr && end == last;
}

bool parse_int(std::string_view field, int& value) {
    const char* first = field.data();
    const char* const last = first + field.size();
    if (!detail::skip_plus(first, last)) return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc{} && end == last;
}

}  // namespace mod_text
