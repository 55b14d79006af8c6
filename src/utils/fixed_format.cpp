/*
 * Writes numbers, texts and date-times into a string as fixed-width Fortran-style fields, with
 * asterisks filling any field its value cannot fit. append_fixed sends NaN and infinities to
 * append_special and turns away values plainly too wide. Otherwise it asks rounded_digits for the
 * digits of the value rounded to `decimals` places, then lays out sign, optional leading zero,
 * point and fraction from them. The date-time writers build each part with append_padded. The
 * sys_seconds overload converts the instant to calendar fields with the date library, then reuses
 * the field overload.
 */
#include "fixed_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include <date/date.h>

namespace mod_fixed_format {

namespace {

// The digit buffers are sized 64 + max_decimals. That holds the fixed text of the largest float
// (39 whole digits) with a point and 40 decimals.
constexpr int max_decimals = 40;

void append_stars(std::string& out, int width) { out.append(static_cast<std::size_t>(width), '*'); }

void append_blanks(std::string& out, int count) {
    if (count > 0) out.append(static_cast<std::size_t>(count), ' ');
}

// NaN and infinities, laid out as the Fortran runtime of the original files does.
void append_special(std::string& out, float value, int width) {
    // NaN gives "NaN" whatever its sign. A negative infinity in a 3-character field gets no text,
    // so it falls to asterisks below. Fields of 1 or 2 characters get asterisks for every value.
    // Example: +infinity is " Inf" in width 5 and "Infinity" in width 0.
    std::string_view text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::signbit(value)) {
        text = width == 0 || width >= 9 ? "-Infinity" : "-Inf";
        if (width == 3) text = {};
    } else {
        text = width == 0 || width >= 8 ? "Infinity" : "Inf";
    }
    if (text.empty() || (width > 0 && width < 3)) {
        append_stars(out, width);
        return;
    }
    append_blanks(out, width - static_cast<int>(text.size()));
    out.append(text);
}

constexpr std::array<std::uint64_t, 18> powers_of_5 = [] {
    std::array<std::uint64_t, 18> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
    return p;
}();

// Powers of ten that doubles hold exactly.
constexpr std::array<double, 23> exact_powers_of_10 = [] {
    std::array<double, 23> p{};
    p[0] = 1.0;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10.0;
    return p;
}();

// Decimal digits of round(magnitude * 10^decimals) from the exact binary value of the
// float, ties to even; no leading zeros ("0" for zero). Exact integer arithmetic for
// the usual cases, the correctly rounding std::to_chars for the others.
int rounded_digits(float magnitude, int decimals, char* digits, std::size_t size) {
    if (decimals < static_cast<int>(powers_of_5.size())) {
        // Splits the float into an integer mantissa and a power of two. Normal values get the
        // implicit leading bit and exponent biased - 150 (bias 127 plus 23 fraction bits).
        // Subnormals have no implicit bit and a fixed exponent of -149.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
        const std::uint32_t biased = bits >> 23;
        const std::uint64_t mantissa = biased == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u);
        const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
        // magnitude * 10^d = mantissa * 5^d * 2^(exponent + d), with mantissa * 5^d < 2^64
        const std::uint64_t scaled = mantissa * powers_of_5[static_cast<std::size_t>(decimals)];
        const int shift = exponent + decimals;
        bool exact = true;
        std::uint64_t n = 0;
        // A non-negative shift multiplies exactly unless the result would overflow 64 bits; in
        // that case the to_chars path below takes over.
        if (shift >= 0) {
            if (shift < 64 && scaled <= (~std::uint64_t{0} >> shift))
                n = scaled << shift;
            else
                exact = false;
        } else if (shift > -64) {
            // A negative shift divides by 2^s, rounding half to even from the remainder. Example:
            // 3.25f with 1 decimal has mantissa 13*2^20 and exponent -22. That gives scaled
            // 65*2^20 and s 21, so q = 32 and r = 2^20, exactly half. q is even, so n = 32 and the
            // text is "32".
            const int s = -shift;
            const std::uint64_t q = scaled >> s;
            const std::uint64_t r = scaled & ((std::uint64_t{1} << s) - 1);
            const std::uint64_t half = std::uint64_t{1} << (s - 1);
            n = q + ((r > half || (r == half && (q & 1u) != 0)) ? 1u : 0u);
        } else if (shift == -64) {
            n = scaled > (std::uint64_t{1} << 63) ? 1u : 0u;
        }
        if (exact) return static_cast<int>(std::to_chars(digits, digits + size, n).ptr - digits);
    }
    // Other cases (18 or more decimals, or an overflowing shift) format the double, which holds
    // the float exactly, using to_chars' correct rounding. Only the digits are kept: the point and
    // leading zeros are dropped, so "0.0500" becomes "500".
    char text[64 + max_decimals];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(magnitude),
                                   std::chars_format::fixed, decimals).ptr;
    int count = 0;
    for (const char* p = text; p != end; ++p) {
        if (*p == '.' || (count == 0 && *p == '0')) continue;
        digits[count++] = *p;
    }
    // An all-zero text such as "0.000" leaves no digit, so it becomes "0", the zero marker
    // append_fixed tests for.
    if (count == 0) digits[count++] = '0';
    return count;
}

}  // namespace

void append_fixed(std::string& out, float value, Fixed_field field) {
    // A negative width acts as 0.
    const int width = std::max(field.width, 0);
    const int decimals = std::clamp(field.decimals, 0, max_decimals);
    if (!std::isfinite(value)) {
        append_special(out, value, width);
        return;
    }
    const bool negative = std::signbit(value);
    const float magnitude = std::fabs(value);
    // Shortcut for values far too wide (the missing value 1e20 among them): at least
    // width - decimals digits before the point leave no room for the point.
    const int too_wide = width - 1 - decimals;
    // Example: F15.5 gives too_wide 9, so 1e20, or anything from 1e9 up, becomes 15 asterisks
    // without computing digits. The test is made only while 10^too_wide is an exact double.
    if (width > 0 && too_wide >= 0 && too_wide < static_cast<int>(exact_powers_of_10.size()) &&
        static_cast<double>(magnitude) >= exact_powers_of_10[static_cast<std::size_t>(too_wide)]) {
        append_stars(out, width);
        return;
    }
    char digits[64 + max_decimals];
    const int count = rounded_digits(magnitude, decimals, digits, sizeof digits);
    const bool zero = count == 1 && digits[0] == '0';
    // With decimals the zero before the point is optional; without, it is the only digit.
    const int whole = zero ? (decimals == 0 ? 1 : 0) : std::max(count - decimals, 0);
    // The point is always written, even with no decimals (3 in F0.0 is "3."). Example: 3.25f in
    // F6.1 has digits "32", whole 1 and length 3, so three blanks precede "3.2".
    const int length = (negative ? 1 : 0) + whole + 1 + decimals;
    if (width > 0 && length > width) {
        append_stars(out, width);
        return;
    }
    // The 0 before the point is added only when there are no whole digits and a spare column.
    const bool leading_zero = whole == 0 && width > length;
    append_blanks(out, width - length - (leading_zero ? 1 : 0));
    if (negative) out.push_back('-');
    if (leading_zero) out.push_back('0');
    // A zero result writes its sign, then "0." when decimals are 0, else "." and `decimals` zeros.
    // This includes -0.0 and negatives rounding to zero. Example: -0.001 gives "-.00" in F4.2 and
    // " -0.00" in F6.2.
    if (zero) {
        if (decimals == 0) out.push_back('0');
        out.push_back('.');
        out.append(static_cast<std::size_t>(decimals), '0');
        return;
    }
    if (whole > 0) out.append(digits, static_cast<std::size_t>(whole));
    out.push_back('.');
    // Fewer digits than decimals means a value below 1, so the missing leading fraction zeros come
    // first. Example: 0.01f with 3 decimals has digits "10" and is written ".010".
    if (count < decimals) out.append(static_cast<std::size_t>(decimals - count), '0');
    out.append(digits + (count - std::min(count, decimals)), static_cast<std::size_t>(std::min(count, decimals)));
}

void append_int(std::string& out, std::int64_t value, Int_field field) {
    char text[24];
    const auto length = static_cast<int>(std::to_chars(text, text + sizeof text, value).ptr - text);
    // A width of 0 or less writes the number as is, since append_blanks ignores a non-positive
    // count; 24 characters hold any int64 with its sign.
    if (field.width > 0 && length > field.width) {
        append_stars(out, field.width);
        return;
    }
    append_blanks(out, field.width - length);
    out.append(text, static_cast<std::size_t>(length));
}

void append_text(std::string& out, std::string_view text, Text_field field) {
    if (field.width <= 0) {
        out.append(text);
        return;
    }
    const auto width = static_cast<std::size_t>(field.width);
    // A cut text keeps its leading characters: "abcdef" in A4 is "abcd".
    if (text.size() >= width) {
        out.append(text.substr(0, width));
        return;
    }
    out.append(width - text.size(), ' ');
    out.append(text);
}

void append_text_left(std::string& out, std::string_view text, Text_field field) {
    if (field.width <= 0) {
        out.append(text);
        return;
    }
    const auto width = static_cast<std::size_t>(field.width);
    out.append(text.substr(0, width));
    if (text.size() < width) out.append(width - text.size(), ' ');
}

namespace {

void append_padded(std::string& out, int value, int digits) {
    // The sign comes first, then the magnitude zero-padded to at least `digits` digits, and longer
    // values stay whole. Examples: year 12 gives "0012", month -5 gives "-05" and year 12345 gives
    // "12345".
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    char text[16];
    const auto length = static_cast<int>(std::to_chars(text, text + sizeof text, value).ptr - text);
    if (length < digits) out.append(static_cast<std::size_t>(digits - length), '0');
    out.append(text, static_cast<std::size_t>(length));
}

}  // namespace

void append_datetime(std::string& out, const Datetime_fields& date) {
    append_padded(out, date.year, 4);
    out.push_back('-');
    append_padded(out, date.month, 2);
    out.push_back('-');
    append_padded(out, date.day, 2);
    out.push_back(' ');
    append_padded(out, date.hour, 2);
    out.push_back(':');
    append_padded(out, date.minute, 2);
    out.push_back(':');
    append_padded(out, date.second, 2);
}

void append_datetime(std::string& out, std::chrono::sys_seconds time) {
    // floor, not truncation, so instants before 1970 fall on the previous day with a non-negative
    // time of day. Example: -1 s gives 1969-12-31 23:59:59.
    const auto day = date::floor<date::days>(time);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> clock{time - day};
    append_datetime(out, Datetime_fields{static_cast<int>(ymd.year()),
                                         static_cast<int>(static_cast<unsigned>(ymd.month())),
                                         static_cast<int>(static_cast<unsigned>(ymd.day())),
                                         static_cast<int>(clock.hours().count()),
                                         static_cast<int>(clock.minutes().count()),
                                         static_cast<int>(clock.seconds().count())});
}

}  // namespace mod_fixed_format
