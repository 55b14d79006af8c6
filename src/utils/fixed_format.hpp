// Fixed-width Fortran-style fields (Fw.d, Iw, Aw and the 19-character date) appended
// to a caller's text buffer; every result file is written through these.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace mod_fixed_format {

// Fw.d: fixed point, `width` characters (0: as few as needed), `decimals` digits after
// the point (0 to 40).
struct Fixed_field {
    int width;
    int decimals;
};

// Iw: a decimal integer in `width` characters (0: as few as needed).
struct Int_field {
    int width;
};

// Aw: a text in `width` characters (0: the whole text).
struct Text_field {
    int width;
};

inline constexpr Fixed_field F15_5{15, 5};  // series and forecast member files
inline constexpr Fixed_field F19_5{19, 5};  // budget, parameters and states files
inline constexpr Fixed_field F13_2{13, 2};  // metrics files
inline constexpr Fixed_field F9_6{9, 6};    // calibration progress line
inline constexpr Int_field I15{15};
inline constexpr Int_field I19{19};
inline constexpr Int_field I13{13};
inline constexpr Int_field I0{0};
inline constexpr Text_field A19{19};
inline constexpr Text_field A15{15};
inline constexpr Text_field A13{13};
inline constexpr Text_field A0{0};

// A calendar date-time as written in result files.
struct Datetime_fields {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Width of a date-time written by append_datetime for years 0 to 9999.
inline constexpr int datetime_width = 19;

// The value rounded to nearest from its exact binary value (a true tie goes to the
// even digit), right-aligned. "0" before the point only when the field has room for
// it ("0.50", but ".50" in F3.2 and in F0.2). A negative value keeps its sign even when
// it rounds to zero ("-0.00"), as does -0.0. A text longer than the field becomes
// `width` asterisks. NaN is "NaN"; infinities are "Infinity" and "-Infinity", or "Inf"
// and "-Inf" in fields of fewer than 8 and 9 characters; fields too narrow for these
// get asterisks.
void append_fixed(std::string& out, float value, Fixed_field field);

// Right-aligned, minus sign for negative values; asterisks when it does not fit.
void append_int(std::string& out, std::int64_t value, Int_field field);

// Right-aligned; a text longer than the field keeps its first `width` characters.
void append_text(std::string& out, std::string_view text, Text_field field);

// Left-aligned (blanks after it), cut to the field like append_text.
void append_text_left(std::string& out, std::string_view text, Text_field field);

// "%F %H:%M:%S": yyyy-mm-dd hh:mm:ss, the year in at least four digits.
void append_datetime(std::string& out, const Datetime_fields& date);
void append_datetime(std::string& out, std::chrono::sys_seconds time);

// Builds one line of fields into `out`, with `separator` between fields only.
class Line {
public:
    explicit Line(std::string& out, char separator = ';') : out_(out), separator_(separator) {}

    Line& fixed(float value, Fixed_field field) {
        next();
        append_fixed(out_, value, field);
        return *this;
    }
    Line& integer(std::int64_t value, Int_field field) {
        next();
        append_int(out_, value, field);
        return *this;
    }
    Line& text(std::string_view value, Text_field field) {
        next();
        append_text(out_, value, field);
        return *this;
    }
    Line& text_left(std::string_view value, Text_field field) {
        next();
        append_text_left(out_, value, field);
        return *this;
    }
    Line& datetime(const Datetime_fields& date) {
        next();
        append_datetime(out_, date);
        return *this;
    }
    Line& datetime(std::chrono::sys_seconds time) {
        next();
        append_datetime(out_, time);
        return *this;
    }
    // Ends the line with "\n"; the next field starts a new line.
    void end() {
        out_.push_back('\n');
        first_ = true;
    }

private:
    void next() {
        if (!first_) out_.push_back(separator_);
        first_ = false;
    }

    std::string& out_;
    char separator_;
    bool first_ = true;
};

}  // namespace mod_fixed_format
