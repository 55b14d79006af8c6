/*
 * Joins the series files named in a list file into one Input, in list order. allocate_from_file
 * scans each file's layout and sizes the record to the summed rows and the common column count.
 * read_multiple_files then reads each file as its own Input and copies it in through append, which
 * advances the fill position k and the date the next file starts from. load_file runs both passes
 * but reads each file's text only once and parses it against the layout already scanned. A column
 * or row mismatch stops with an error, and rows copied up to that point stay in place.
 */
#include "multiple_inputs.hpp"

#include <algorithm>
#include <fstream>

#include "utils/io.hpp"
#include "utils/text.hpp"

namespace {

const char* const sizing_columns = "Inconsistent number of columns between multiple meteo files";
const char* const reading_columns = "Error: inconsistent number of columns in input files";
const char* const reading_rows = "Error: inconsistent number of rows in input files";

// The layout of the next listed file; its columns must be those of the file before.
void add_layout(std::vector<Input_layout>& layouts, std::string_view rows, std::string_view path,
                Error& error) {
    const Input_layout layout = mod_input::scan_layout(rows, path, error);
    if (error) return;
    // Comparing with the last layout is enough: each layout pushed already matched the one before
    // it, so all of them share the first file's columns.
    if (!layouts.empty() && layout.columns() != layouts.back().columns()) {
        set_error(error, sizing_columns);
        return;
    }
    layouts.push_back(layout);
}

// Sized to the rows of every listed file and their columns (none for an empty list).
void size_from_layouts(Input& series, const std::vector<Input_layout>& layouts) {
    int rows = 0;
    for (const Input_layout& layout : layouts) rows += layout.rows;
    // Example: files of 31 and 28 rows, each with 3 columns, give a record of 59 rows by 3
    // columns.
    series.allocate_from_integer(rows, layouts.empty() ? 0 : layouts.front().columns());
}

}  // namespace

namespace mod_multiple_inputs {

void read_list(std::string_view path, std::vector<std::string>& paths, Error& error) {
    paths.clear();
    std::ifstream file;
    mod_io::open_file(path, file, 0, error);
    if (error) return;
    std::string line;
    while (std::getline(file, line)) {
        line.resize(mod_text::trim_right(line, mod_text::line_blanks).size());
        paths.push_back(line);
    }
}

}  // namespace mod_multiple_inputs

void Multiple_inputs::allocate_from_file(std::string_view path, Error& error) {
    std::vector<std::string> paths;
    mod_multiple_inputs::read_list(path, paths, error);
    if (error) return;
    std::vector<Input_layout> layouts;
    layouts.reserve(paths.size());
    for (const std::string& p : paths) {
        std::string rows;
        mod_input::read_text(p, rows, error);
        if (error) return;
        add_layout(layouts, rows, p, error);
        if (error) return;
    }
    size_from_layouts(*this, layouts);
}

void Multiple_inputs::append(const Input& part, int& k, My_date& start, Error& error) {
    if (part.nvar != nvar) {
        set_error(error, reading_columns);
        return;
    }
    // The part must fit in the rows still free. With ntime 59 and k 31, a part of at most 28 rows
    // is accepted.
    if (!mod_input::is_sized(*this) || !mod_input::is_sized(part) || part.ntime > ntime - k) {
        set_error(error, reading_rows);
        return;
    }
    const auto at = static_cast<std::size_t>(k);
    for (int j = 0; j < nvar; ++j) {
        const auto from = part.column(j);
        std::copy(from.begin(), from.end(), column(j).begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::copy(part.dates->begin(), part.dates->end(), dates->begin() + static_cast<std::ptrdiff_t>(at));
    k += part.ntime;
    // A following file without dates starts one time_step after the last row copied. The k > 0
    // test skips this while nothing has been copied, for example after an empty first file, where
    // it would index before the first date.
    if (k > 0) start.init_from_sec_date((*dates)[static_cast<std::size_t>(k - 1)].sec_date + time_step);
}

void Multiple_inputs::read_multiple_files(std::string_view path, Error& error) {
    std::vector<std::string> paths;
    mod_multiple_inputs::read_list(path, paths, error);
    if (error) return;
    // start is advanced by each append, so every file is dated on from the one before it.
    My_date start = starting_date;
    int k = 0;
    for (const std::string& p : paths) {
        Input part;
        part.init_input(start, time_step);
        part.load_file(p, error);
        if (error) return;
        append(part, k, start, error);
        if (error) return;
    }
    // Files holding fewer rows than the record was sized for are an error here. Too many rows are
    // already rejected by append.
    if (k != ntime) set_error(error, reading_rows);
}

void Multiple_inputs::load_file(std::string_view path, Error& error) {
    std::vector<std::string> paths;
    mod_multiple_inputs::read_list(path, paths, error);
    if (error) return;
    std::vector<std::string> texts(paths.size());
    std::vector<Input_layout> layouts;
    layouts.reserve(paths.size());
    for (std::size_t f = 0; f < paths.size(); ++f) {
        mod_input::read_text(paths[f], texts[f], error);
        if (error) return;
        add_layout(layouts, texts[f], paths[f], error);
        if (error) return;
    }
    size_from_layouts(*this, layouts);

    c_setlocale();
    My_date start = starting_date;
    int k = 0;
    // This second pass parses the texts kept from the first pass. size_from_layout gives each part
    // exactly the rows and columns scanned for that file.
    for (std::size_t f = 0; f < paths.size(); ++f) {
        Input part;
        part.init_input(start, time_step);
        part.size_from_layout(layouts[f]);
        part.read_from_text(texts[f], paths[f], error);
        if (error) return;
        append(part, k, start, error);
        if (error) return;
    }
}
