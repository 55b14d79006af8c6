// Text helpers shared by the readers of text files and of records.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace mod_text {

// Trailing characters a line of a text file may carry besides its text (the "\r" of a
// CRLF line end included).
inline constexpr std::string_view line_blanks = " \t\r";

// The text without its trailing `blanks` (by default the blank character alone).
std::string_view trim_right(std::string_view text, std::string_view blanks = " ");

// The shortest text that reads back to the value ("-999", "0.5", "1e+20"), as messages
// quote a number.
std::string float_text(float value);

// The control characters of one byte: below 0x20 (tab and line ends included) and 0x7F.
inline bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Whether the text holds a control character: one of is_control, a C1 control (U+0080 to
// U+009F, NEL among them) or the line or paragraph separator (U+2028, U+2029), at which
// some readers end a line. Those are seen by their UTF-8 bytes alone; other text, invalid
// UTF-8 included, is not decoded.
bool has_control(std::string_view text);

// The text with every control character of has_control escaped as quoted escapes it
// (\t, \n, \u0085, \u2028), everything else kept as it is: a text that stays one line.
std::string escape_controls(std::string_view text);

// The text between double quotes, with quotes, backslashes and control characters
// (those of has_control) escaped as a TOML basic string writes them (\t, \u2028), as
// messages and model files quote a text: a quoted text is always one line.
std::string quoted(std::string_view text);

// The next field of a line from `pos` on, fields being separated by blanks, tabs,
// commas and "\r"; `pos` moves past it. Empty when no field is left.
std::string_view next_field(std::string_view line, std::size_t& pos);

// The numbers a text file may hold. Either form takes what std::from_chars reads after
// at most one leading "+" (a sign after it is no number).
enum class Number_form {
    plain,    // a value beyond the float range is refused
    fortran,  // also the exponent letters "d" and "D"; a value below the float range
              // rounds to 0 or a subnormal, one above it is refused
};

namespace detail {

// Past one leading "+"; false when a sign or nothing follows it.
inline bool skip_plus(const char*& first, const char* last) {
    if (first == last || *first != '+') return true;
    ++first;
    return first != last && *first != '+' && *first != '-';
}

// The rarer paths of scan_float, out of line: a value beyond the float range read again
// in double, and a Fortran exponent at `end` (the end of the number before it).
const char* beyond_float(const char* first, const char* last, float& value);
const char* fortran_exponent(const char* first, const char* end, const char* last, float& value);

}  // namespace detail

// The number starting at `first` (no blank skipped) into `value`: the end of what was
// read, nullptr when no number of the form starts there. Inline: the input reader calls
// it for every value.
inline const char* scan_float(const char* first, const char* last, float& value, Number_form form) {
    if (!detail::skip_plus(first, last)) return nullptr;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (form == Number_form::plain) return ec == std::errc{} ? end : nullptr;
    const char* number_end = nullptr;
    if (ec == std::errc{})
        number_end = end;
    else if (ec == std::errc::result_out_of_range)
        number_end = detail::beyond_float(first, last, value);
    if (number_end == nullptr || number_end == last || (*number_end != 'd' && *number_end != 'D'))
        return number_end;
    return detail::fortran_exponent(first, number_end, last, value);
}

// The whole field as one number of the form.
bool parse_float(std::string_view field, float& value, Number_form form);

// The whole field as a whole number: what std::from_chars reads after at most one
// leading "+" (a sign after it is no number).
bool parse_int(std::string_view field, int& value);

}  // namespace mod_text
