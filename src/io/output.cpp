/*
 * Converts a calendar date-time into the six fixed-format fields, and implements the Output
 * series: sizing and freeing its column-major value vector, checking that a requested block of
 * rows and columns fits it, and writing a chosen step range as a text file. write checks the
 * series, the dates and the watersheds before it opens anything. Only when they agree does it emit
 * a header and one line per step, flushing after each line and returning at the first error.
 */
#include "output.hpp"

#include <algorithm>
#include <utility>

#include "utils/result_file.hpp"

namespace mod_output {

mod_fixed_format::Datetime_fields datetime_fields(const Datetime& date) {
    return {date.year, date.month, date.day, date.hour, date.minute, date.second};
}

std::string datetime_text(const Datetime& date) {
    std::string text;
    mod_fixed_format::append_datetime(text, datetime_fields(date));
    return text;
}

}  // namespace mod_output

// Counts of 0 or less give an empty vector while ntime and nvar keep the values given, so holds()
// is then false for any positive block; rows 4 and n 3 give 12 zeros.
void Output::initialize_output(int rows, int n) {
    nvar = n;
    ntime = rows;
    const auto n_rows = static_cast<std::size_t>(std::max(rows, 0));
    const auto n_columns = static_cast<std::size_t>(std::max(n, 0));
    data.emplace(n_rows * n_columns, 0.0f);
}

void Output::destroy_output() {
    data.reset();
    dates.reset();
}

bool Output::has_cell(int row, int column) const {
    // The +1 turns a 0-based cell into a block size: row 2, column 0 asks holds(3, 1).
    return row >= 0 && column >= 0 && row < ntime && column < nvar && holds(row + 1, column + 1);
}

bool Output::holds(int rows, int columns) const {
    if (rows <= 0 || columns <= 0) return true;
    // A vector of another length than nvar by ntime fails even when the block would fit, since
    // cell() indexes with ntime as the column stride.
    if (!data || rows > ntime || columns > nvar) return false;
    // Values and counts agree exactly: a series whose step count was changed alone holds
    // its values in another layout. (The dates of the rows are the writer's, not these.)
    return data->size() == static_cast<std::size_t>(nvar) * static_cast<std::size_t>(ntime);
}

void Output::write(std::string_view filename, std::span<const Watershed> watersheds,
                   std::span<const Datetime> dates_of_rows, std::optional<int> first,
                   std::optional<int> last, Error& error) const {
    // Absent bounds default to the whole series, steps 1 to ntime.
    const int from = first.value_or(1);
    const int to = last.value_or(ntime);
    const int columns = std::max(nvar, 0);
    const std::string path(filename);

    // Checked before the file is touched: reading past the series, its dates or the
    // watersheds would write garbage.
    const bool rows_fit = to < from || (from >= 1 && to <= ntime &&
                                        static_cast<std::size_t>(to) <= dates_of_rows.size() &&
                                        holds(to, columns));
    // Watersheds are checked even when only the header is written, since the header names the
    // first nvar of them; on a mismatch no file is opened.
    if (!rows_fit || watersheds.size() < static_cast<std::size_t>(columns)) {
        set_error(error, "Series, dates and watersheds do not match in writing \"" + path + "\".");
        return;
    }

    mod_result_file::Result_file file;
    file.open(path, error);
    if (error) return;

    using namespace mod_fixed_format;
    std::string& out = file.text();
    Line header(out);
    header.text("Date", A19);
    for (int c = 0; c < columns; ++c)
        header.integer(watersheds[static_cast<std::size_t>(c)].id, I15);
    header.end();

    // Step s reads row s - 1 of every column and element s - 1 of the dates.
    for (int step = from; step <= to; ++step) {
        const int row = step - 1;
        Line line(out);
        line.datetime(mod_output::datetime_fields(dates_of_rows[static_cast<std::size_t>(row)]));
        for (int c = 0; c < columns; ++c) line.fixed(cell(row, c), F15_5);
        line.end();
        // Flushing per line lets a failed write end the loop at the row where it happened.
        file.flush(error);
        if (error) return;
    }
    file.close(error);
}
