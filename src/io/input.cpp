#include "input.hpp"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <utility>

#include "utils/io.hpp"
#include "utils/text.hpp"

namespace {

constexpr std::size_t head_length = 19;  // the part of a row that tells its date layout

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits text into lines; a last line without its end counts, a line end of "\r\n" too.
class Line_reader {
public:
    explicit Line_reader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(pos_, stop - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = stop + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view first_line(std::string_view text) {
    Line_reader lines(text);
    std::string_view line;
    return lines.next(line) ? line : std::string_view{};
}

// The layout whose separators stand where its rule wants them, and the 0-based index
// of its second separator; nullptr when neither matches. Only digits may come before
// the first separator, so that a row of values such as "0.5 -1 -2" is not a date.
const Separator* match_layout(std::string_view head, std::size_t& second) {
    for (const Separator& s : mod_input::seps) {
        const std::size_t p1 = head.find(s.separator);
        if (p1 == std::string_view::npos || p1 + 1 != static_cast<std::size_t>(s.first_sep_position))
            continue;
        if (!std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(p1), is_digit)) continue;
        const std::size_t p2 = head.find(s.separator, p1 + 1);
        if (p2 != p1 + static_cast<std::size_t>(s.second_sep_position)) continue;
        second = p2;
        return &s;
    }
    return nullptr;
}

std::string_view head_of(std::string_view row) { return row.substr(0, std::min(row.size(), head_length)); }

bool has_time(std::string_view head, std::size_t second) {
    return head.find(':', second + 1) != std::string_view::npos;
}

// Whole number of `n` digits at text[pos, pos + n); false when any is not a digit.
bool digits(std::string_view text, std::size_t pos, std::size_t n, int& value) {
    if (pos + n > text.size()) return false;
    value = 0;
    for (std::size_t k = pos; k < pos + n; ++k) {
        if (!is_digit(text[k])) return false;
        value = value * 10 + (text[k] - '0');
    }
    return true;
}

// Skips blanks, at most one comma and blanks again.
std::size_t skip_separator(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == ',') ++pos;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

std::size_t token_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && !is_separator(text[pos])) ++pos;
    return pos;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && mod_dates::is_leap_year(year) ? 29 : days[month - 1];
}

enum class Date_status { ok, not_recognized, invalid };

// The date (and time) that starts a row: its value and the index in the row where it
// ends. The date takes exactly its 10 characters and must be followed by a separator or
// the row's end; when the head holds a ":" after the date, the next field is the time:
// h:mm, hh:mm, h:mm:ss or hh:mm:ss. A calendar value that does not exist is invalid.
Date_status parse_row_date(std::string_view row, Datetime& value, std::size_t& date_end) {
    const std::string_view head = head_of(row);
    std::size_t second = 0;
    const Separator* layout = match_layout(head, second);
    if (layout == nullptr) return Date_status::not_recognized;

    value = Datetime{};
    bool ok = layout->separator == '/'
                  ? digits(row, 0, 2, value.day) && digits(row, 3, 2, value.month) &&
                        digits(row, 6, 4, value.year)
                  : digits(row, 0, 4, value.year) && digits(row, 5, 2, value.month) &&
                        digits(row, 8, 2, value.day);
    std::size_t pos = 10;
    ok = ok && (pos == row.size() || is_separator(row[pos]));
    bool with_time = false;
    if (ok && has_time(head, second)) {
        with_time = true;
        const std::size_t start = skip_separator(row, pos);
        pos = token_end(row, start);
        const std::string_view time = row.substr(start, pos - start);
        const std::size_t colon = time.find(':');
        ok = (colon == 1 || colon == 2) && digits(time, 0, colon, value.hour) &&
             digits(time, colon + 1, 2, value.minute);
        if (ok && time.size() == colon + 6)
            ok = time[colon + 3] == ':' && digits(time, colon + 4, 2, value.second);
        else
            ok = ok && time.size() == colon + 3;
    }
    ok = ok && value.month >= 1 && value.month <= 12 && value.day >= 1 &&
         value.day <= days_in_month(value.year, value.month) && value.hour < 24 &&
         value.minute < 60 && value.second < 60;
    // On failure the date as written: its first field, or up to the end of its time.
    date_end = ok || with_time ? pos : token_end(row, 0);
    return ok ? Date_status::ok : Date_status::invalid;
}

// One number at text[pos...], in the Fortran form (a leading "+", the exponent letters
// "d" and "D"). It must end at a separator or the row's end.
bool parse_value(std::string_view text, std::size_t& pos, float& value) {
    const char* const last = text.data() + text.size();
    const char* const end =
        mod_text::scan_float(text.data() + pos, last, value, mod_text::Number_form::fortran);
    if (end == nullptr || (end != last && !is_separator(*end))) return false;
    pos = static_cast<std::size_t>(end - text.data());
    return true;
}

// Reads n values of one row into out[0], out[stride], ... Values are separated by
// blanks with at most one comma; an empty field (two commas) is not a value. A comma
// may come before the first value only when it follows a date. Gives -1 when all were
// read, else the index of the first value that is not a number, with its text in `bad`
// (empty when the row holds nothing there).
int read_values(std::string_view text, int n, float* out, std::size_t stride, bool after_date,
                std::string_view& bad) {
    std::size_t pos = 0;
    for (int j = 0; j < n; ++j) {
        if (j > 0 || after_date) {
            pos = skip_separator(text, pos);
        } else {
            while (pos < text.size() && is_blank(text[pos])) ++pos;
        }
        float value = 0.0f;
        const std::size_t start = pos;
        if (pos >= text.size() || text[pos] == ',' || !parse_value(text, pos, value)) {
            bad = start < text.size() && text[start] != ',' ? text.substr(start, token_end(text, start) - start)
                                                            : std::string_view{};
            return j;
        }
        out[static_cast<std::size_t>(j) * stride] = value;
    }
    return -1;
}

// Runs of characters other than blanks, tabs, commas and carriage returns.
int count_fields(std::string_view row) {
    int fields = 0;
    bool in_field = false;
    for (const char c : row) {
        const bool separator = is_separator(c) || c == '\r';
        if (!separator && !in_field) ++fields;
        in_field = !separator;
    }
    return fields;
}

std::string counted(int n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string quoted(std::string_view path) {
    std::string text(1, '"');
    text += mod_io::trim_path(path);
    text += '"';
    return text;
}

}  // namespace

namespace mod_input {

int date_fields(std::string_view row) {
    const std::string_view head = head_of(row);
    std::size_t second = 0;
    if (match_layout(head, second) == nullptr) return 0;
    return has_time(head, second) ? 2 : 1;
}

int check_present_date(std::string_view path, Error& error) {
    std::ifstream file;
    mod_io::open_file(path, file, 1, error);
    if (error) return 0;
    std::string row;
    std::getline(file, row);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    return date_fields(row);
}

void read_text(std::string_view path, std::string& rows, Error& error) {
    std::ifstream file;
    mod_io::open_file(path, file, 1, error);
    if (error) return;
    // The rest of the file in one read.
    const std::streampos start = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg() - start;
    file.seekg(start);
    rows.resize(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
    if (size > 0 && !file.read(rows.data(), static_cast<std::streamsize>(size)))
        set_error(error, "Error in reading " + quoted(path) + ".");
}

Input_layout scan_layout(std::string_view rows, std::string_view path, Error& error) {
    Input_layout layout;
    Line_reader lines(rows);
    std::string_view row;
    if (!lines.next(row)) return layout;
    layout.rows = 1;
    layout.fields = count_fields(row);
    layout.date_fields = date_fields(row);
    const int columns = layout.columns();
    const bool dated = layout.date_fields > 0;
    while (lines.next(row)) {
        ++layout.rows;
        // Extra values are ignored by the reader, so only a shortfall is an error.
        const int values = count_fields(row) - (dated ? date_fields(row) : 0);
        if (values < columns) {
            set_error(error, "Error in reading " + quoted(path) + " line " +
                                 std::to_string(layout.rows + 1) + ": " + counted(columns, "value") +
                                 " expected, " + std::to_string(std::max(values, 0)) + " found.");
            return layout;
        }
    }
    return layout;
}

bool is_sized(const Abstract_input_output& s) {
    if (!s.data || !s.dates || s.ntime < 0 || s.nvar < 0) return false;
    const auto rows = static_cast<std::size_t>(s.ntime);
    return s.dates->size() == rows && s.data->size() == rows * static_cast<std::size_t>(s.nvar);
}

}  // namespace mod_input

void Input::init_input(const My_date& date, int step) {
    if (date.is_unset()) starting_date.init_from_date(Datetime{1900, 1, 1});
    else starting_date = date;
    time_step = step;
}

void Input::size_from_layout(const Input_layout& layout) {
    allocate_from_integer(layout.rows, layout.columns());
}

void Input::allocate_from_file(std::string_view path, Error& error) {
    std::string rows;
    mod_input::read_text(path, rows, error);
    if (error) return;
    const Input_layout layout = mod_input::scan_layout(rows, path, error);
    if (error) return;
    size_from_layout(layout);
}

void Input::read_one_file(std::string_view path, Error& error) {
    c_setlocale();
    std::string rows;
    mod_input::read_text(path, rows, error);
    if (error) return;
    read_from_text(rows, path, error);
}

void Input::load_file(std::string_view path, Error& error) {
    c_setlocale();
    std::string rows;
    mod_input::read_text(path, rows, error);
    if (error) return;
    const Input_layout layout = mod_input::scan_layout(rows, path, error);
    if (error) return;
    size_from_layout(layout);
    read_from_text(rows, path, error);
}

std::size_t Input::parse_dates(std::string_view row, int i, std::string_view path, Error& error) {
    if (!dates || i < 0 || static_cast<std::size_t>(i) >= dates->size()) {
        set_error(error, "Row " + std::to_string(i + 1) + " lies outside the series read from " +
                             quoted(path) + ".");
        return 0;
    }
    Datetime value;
    std::size_t end = 0;
    switch (parse_row_date(row, value, end)) {
        case Date_status::ok: break;
        case Date_status::not_recognized: {
            std::string head(head_of(row));
            head.resize(head_length, ' ');
            set_error(error, "Input file row starting by " + head + "not recognized.");
            return 0;
        }
        case Date_status::invalid:
            set_error(error, "Invalid date \"" + std::string(row.substr(0, end)) + "\" on line " +
                                 std::to_string(i + 2) + " of " + quoted(path) + ".");
            return 0;
    }
    (*dates)[static_cast<std::size_t>(i)].init_from_date(value);
    return end;
}

void Input::read_from_text(std::string_view rows, std::string_view path, Error& error) {
    const bool dated = mod_input::date_fields(first_line(rows)) > 0;
    if (!dated && time_step == 0) {
        set_error(error, "No defined time step for reading " + quoted(path) + ".");
        return;
    }
    if (!mod_input::is_sized(*this)) {
        set_error(error, "The series is not sized for reading " + quoted(path) + ".");
        return;
    }
    const auto n_rows = static_cast<std::size_t>(ntime);
    Line_reader lines(rows);
    std::string_view row;
    for (int i = 0; i < ntime; ++i) {
        if (!lines.next(row)) {
            set_error(error, "Error in reading the file " + quoted(path) + ".");
            return;
        }
        std::size_t start = 0;
        if (dated) {
            start = parse_dates(row, i, path, error);
            if (error) return;
        } else {
            (*dates)[static_cast<std::size_t>(i)].init_from_sec_date(
                starting_date.sec_date + std::int64_t{i} * std::int64_t{time_step});
        }
        // No column, no values: an offset into the empty table would not be a pointer.
        float* const out = nvar > 0 ? data->data() + i : nullptr;
        std::string_view bad;
        const int failed = read_values(row.substr(start), nvar, out, n_rows, dated, bad);
        if (failed >= 0) {
            std::string message = "Error in reading " + quoted(path) + " line " + std::to_string(i + 2) +
                                  ", value " + std::to_string(failed + 1) + ": ";
            if (bad.empty()) {
                message += "missing.";
            } else {
                message += quoted(bad);
                message += " is not a number.";
            }
            set_error(error, std::move(message));
            return;
        }
    }
}

Input Input::add(const Input& b, Error& error) const {
    Input joined;
    if (!data || !b.data) {
        set_error(error, "Cannot join a series without values.");
        return joined;
    }
    if (!mod_input::is_sized(*this) || !mod_input::is_sized(b)) {
        set_error(error, "Cannot join a series whose values or dates do not match its size.");
        return joined;
    }
    if (nvar != b.nvar) {
        set_error(error, "Cannot join series of " + std::to_string(nvar) + " and " +
                             std::to_string(b.nvar) + " columns.");
        return joined;
    }
    joined.allocate_from_integer(ntime + b.ntime, nvar);
    joined.nodata = nodata;
    auto out = joined.data->begin();
    for (int j = 0; j < nvar; ++j) {
        const auto a_col = column(j);
        const auto b_col = b.column(j);
        out = std::copy(a_col.begin(), a_col.end(), out);
        out = std::copy(b_col.begin(), b_col.end(), out);
    }
    std::copy(b.dates->begin(), b.dates->end(),
              std::copy(dates->begin(), dates->end(), joined.dates->begin()));
    return joined;
}
