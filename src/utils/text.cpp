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
    const auto byte = [&](std::size_t k) -> unsigned {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (is_control(text[k])) return true;
        // C2 80 to C2 9F: U+0080 to U+009F
        if (byte(k) == 0xC2 && byte(k + 1) >= 0x80 && byte(k + 1) <= 0x9F) return true;
        // E2 80 A8 and E2 80 A9: U+2028 and U+2029
        if (byte(k) == 0xE2 && byte(k + 1) == 0x80 && (byte(k + 2) == 0xA8 || byte(k + 2) == 0xA9)) return true;
    }
    return false;
}

std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const auto u = static_cast<unsigned char>(c);
                if (is_control(c)) {
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0xF];
                } else {
                    out += c;
                }
            }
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
