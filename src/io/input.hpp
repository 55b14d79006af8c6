// One input series read from one text file: a header line, then one row per step,
// each row an optional date (dd/mm/yyyy or yyyy-mm-dd, then optionally hh:mm[:ss])
// followed by values separated by blanks or commas.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "io/abstract_input_output.hpp"
#include "utils/toml_error.hpp"

// One accepted date layout. Positions count characters from 1, as a user reads a row.
struct Separator {
    char separator;
    std::string_view format;  // the full date and time, strptime style
    int first_sep_position;   // column of the first separator
    int second_sep_position;  // columns from the first separator to the second
    int date_end_offset;      // columns from the second separator to the blank after the date
};

// What the first row of a file says about the whole file.
struct Input_layout {
    int rows = 0;         // lines after the header, blank ones included
    int fields = 0;       // runs of characters other than blanks, tabs and commas
    int date_fields = 0;  // 0 no date, 1 a date, 2 a date and a time
    int columns() const { return fields > date_fields ? fields - date_fields : 0; }
};

namespace mod_input {

// Tried in this order.
inline constexpr std::array<Separator, 2> seps{{
    {'/', "%d/%m/%Y %H:%M:%S", 3, 3, 5},
    {'-', "%Y-%m-%d %H:%M:%S", 5, 3, 3},
}};

// Number of date fields (0, 1 or 2) at the start of the first row of the file.
int check_present_date(std::string_view path, Error& error);

// The rows of a file (everything after its header line), read whole in one go.
void read_text(std::string_view path, std::string& rows, Error& error);

// Sizes and date fields of rows read by read_text (path names messages). Fails at the
// first row with fewer values than the first row has columns, naming its line, before
// anything is sized: one long first row must not size the table of the whole file.
Input_layout scan_layout(std::string_view rows, std::string_view path, Error& error);

// Number of date fields at the start of one row.
int date_fields(std::string_view row);

// Values and dates match ntime and nvar, so every row and column can be addressed.
bool is_sized(const Abstract_input_output& series);

}  // namespace mod_input

// Row i (0-based) is step i + 1; element (i, j) is data[j * ntime + i].
struct Input : Abstract_input_output {
    // First date and step of a file without dates; an unset date gives 1900-01-01.
    void init_input(const My_date& date, int time_step);

    // Sizes the record to the rows and value columns of the file.
    void allocate_from_file(std::string_view path, Error& error);

    // Fills the dates and values of a record sized by allocate_from_file for that file.
    void read_one_file(std::string_view path, Error& error);

    // allocate_from_file then read_one_file, reading the file only once.
    void load_file(std::string_view path, Error& error);

    // Stores the date that starts row i (0-based) of the file at path (named in
    // messages) as dates[i]; returns the offset in the row of its first value.
    std::size_t parse_dates(std::string_view row, int i, std::string_view path, Error& error);

    // This series becomes a copy of other.
    void copy(const Input& other) { static_cast<Input&>(*this) = other; }

    // This series' rows followed by b's: this one's columns and missing value, the
    // default starting date and no time step. Both need values of the same columns.
    Input add(const Input& b, Error& error) const;

    // Sizing and reading from rows already read whole (read_text); path names messages.
    void size_from_layout(const Input_layout& layout);
    void read_from_text(std::string_view rows, std::string_view path, Error& error);
};
