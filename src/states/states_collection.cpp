/*
 * Reads and writes the per-watershed states table, a text file whose header names cells of 19
 * characters and whose rows hold one watershed each. from_file counts the columns of each kind
 * from the header names, checks every row against that count, parses the values into a
 * column-major table, then builds a fresh collection sized from those counts and fills it through
 * from_array. to_file writes the header from the first watershed's column names and one row per
 * id. from_array and get_array convert between a column-major table and each composite's own row.
 */
#include "states_collection.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "states/states_def.hpp"
#include "states/states_infl.hpp"
#include "states/states_rivbud.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/result_file.hpp"
#include "utils/text.hpp"

namespace {

// Width of every header and value cell; count_header steps by it plus one separator blank, and
// to_file writes A19, I19 and F19_5 cells to match.
constexpr std::size_t cell_width = 19;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Blank- or comma-separated fields of a row.
std::vector<std::string_view> fields_of(std::string_view row) {
    std::vector<std::string_view> fields;
    std::size_t p = 0;
    for (std::string_view f = mod_text::next_field(row, p); !f.empty(); f = mod_text::next_field(row, p))
        fields.push_back(f);
    return fields;
}

// Uses the same stopping rule as fields_of, so from_file can index fields[j] for every j below the
// count it checked.
std::size_t count_fields(std::string_view row) {
    std::size_t n = 0;
    std::size_t p = 0;
    while (!mod_text::next_field(row, p).empty()) ++n;
    return n;
}

// Column counts read from the names of a header line.
struct Header_counts {
    int cells = 0;  // the "ID" cell included
    int n_gw = 0;
    int lag_l = 0;
    int lag_o = 0;
    int n_infl = 0;
    int n_gm_infl = 0;
    int n_budget = 0;
};

// Cells of 19 characters, each followed by one blank; a shorter last cell still counts.
Header_counts count_header(std::string_view header) {
    Header_counts n;
    for (std::size_t p = 0; p < header.size(); p += cell_width + 1) {
        const std::string_view cell = header.substr(p, cell_width);
        const auto has = [cell](std::string_view name) {
            return cell.find(name) != std::string_view::npos;
        };
        ++n.cells;
        if (has("h_groundwater")) ++n.n_gw;
        if (has("q_local")) ++n.lag_l;
        if (has("q_outlet")) ++n.lag_o;
        if (has("h_infl_gw")) ++n.n_infl;
        if (has("gm_infl_gw")) ++n.n_gm_infl;
        if (has("q_runoff") || has("q_gw_baseflow") || has("q_gw_exchange") ||
            has("q_gw_overflow"))
            ++n.n_budget;
    }
    return n;
}

}  // namespace

// Gives each of n watersheds one composite: the def compound always, the influence compound only
// when the tree has influences, and the river-budget compound only when budget is set. All of them
// are then zeroed.
void States_collection::allocate_states(int n, const Tree_sizes& sizes, bool budget) {
    const int n_local = sizes.max_concentration_lag;
    const int n_outlet = sizes.max_propagation_lag;
    States_def def;
    def.allocate_def(n_local, n_outlet, sizes.max_reservoirs);
    States_infl infl;
    infl.allocate_infl(sizes.n_influences);
    States_rivbud rivbud;
    if (budget) rivbud.allocate_rivbud(n_local, n_outlet, sizes.max_reservoirs);
    const bool with_infl = sizes.n_influences > 0;

    // A negative n is clamped, giving an empty collection.
    states.emplace(static_cast<std::size_t>(std::max(n, 0)));
    for (States_composite& composite : *states) {
        // The slot count equals the add_compound calls below: 1, 2 or 3.
        composite.init_slots(1 + (with_infl ? 1 : 0) + (budget ? 1 : 0));
        composite.add_compound(def);
        if (with_infl) composite.add_compound(infl);
        if (budget) composite.add_compound(rivbud);
    }
    set_default_states();
}

// Every failure returns before states is touched. The table is read into a local collection and
// moved in only at the end, so a bad file leaves the current states as they were.
void States_collection::from_file(std::string_view path, Error& error) {
    c_setlocale();
    error.reset();
    std::ifstream file;
    mod_io::open_file(path, file, 0, error);
    if (error) return;
    const std::string name = mod_io::trim_path(path);

    std::string line;
    if (!std::getline(file, line)) {
        set_error(error, "Error in reading " + quoted(name) + ".");
        return;
    }
    // Trailing blanks are trimmed first; otherwise a padded line would give an extra cell of
    // blanks and fail the column count.
    const Header_counts n = count_header(mod_text::trim_right(line, mod_text::line_blanks));
    if (n.n_gm_infl != n.n_infl) {
        set_error(error, "gm_infl_gw and h_infl_gw field sizes not equal in " + name);
        return;
    }
    if (n.cells == 0) {
        set_error(error, "Error in reading " + quoted(name) + " line 1: no column names.");
        return;
    }
    // Every column must be one the names account for, or the rows would be misread.
    const int named = 1 + 9 + n.n_gw + n.lag_l + n.lag_o + 2 * n.n_infl + n.n_budget;
    if (n.cells != named) {
        set_error(error, "Error in reading " + quoted(name) + " line 1: " +
                             std::to_string(n.cells) + " columns where the names call for " +
                             std::to_string(named) + ".");
        return;
    }

    std::vector<std::string> rows;
    while (std::getline(file, line)) rows.push_back(line);
    // Blank lines after the last row are not rows.
    while (!rows.empty() && mod_text::trim_right(rows.back(), mod_text::line_blanks).empty())
        rows.pop_back();
    file.close();

    const auto n_rows = static_cast<int>(rows.size());
    const auto columns = static_cast<std::size_t>(n.cells);
    // Every row is held against the header before the table is sized from the header, so
    // that a long header over short rows cannot ask for a table out of all proportion.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t found = count_fields(rows[i]);
        if (found != columns) {
            set_error(error, "Error in reading " + quoted(name) + " line " + std::to_string(i + 2) +
                                 ": " + std::to_string(columns) + " values expected, " +
                                 std::to_string(found) + " found.");
            return;
        }
    }
    // The table is column-major: row i, column j sits at j * rows + i.
    std::vector<float> table(columns * rows.size(), 0.0f);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string at = quoted(name) + " line " + std::to_string(i + 2);
        const std::vector<std::string_view> fields = fields_of(rows[i]);
        for (std::size_t j = 0; j < columns; ++j) {
            const std::string_view field = fields[j];
            const std::string where = at + ", field " + std::to_string(j + 1) + ": ";
            // The field is non-empty, so npos here means it holds only asterisks. That case is
            // reported as a too-wide value rather than as a non-number.
            if (field.find_first_not_of('*') == std::string_view::npos) {
                set_error(error, "Error in reading " + where + "a value too wide for its field.");
                return;
            }
            if (!mod_text::parse_float(field, table[j * rows.size() + i], mod_text::Number_form::plain)) {
                set_error(error, "Error in reading " + where + quoted(std::string(field)) +
                                     " is not a number.");
                return;
            }
        }
    }

    Tree_sizes sizes;
    sizes.init_tree_sizes(n.n_gw, n.lag_l, n.lag_o, n.n_infl);
    // The budget windows come back when their columns are exactly those of the sizes.
    // In 64 bits: the counts of a long header would overflow the product.
    const bool budget = n.n_budget > 0 &&
                        std::int64_t{n.n_budget} ==
                            (std::int64_t{n.lag_l} + n.lag_o) * (2 + 3 * std::int64_t{n.n_gw});
    States_collection read;
    read.allocate_states(n_rows, sizes, budget);
    // The "ID" column is not used: rows are matched to watersheds by position.
    read.from_array(sizes, std::span<const float>(table).subspan(rows.size()), n_rows);
    // This is the only write to states in from_file, reached after every check has passed.
    states = std::move(read.states);
}

// The column count is values.size() / n_rows. Each row is gathered into one contiguous buffer for
// set_array, and table rows beyond the collection's size are skipped.
void States_collection::from_array(const Tree_sizes& sizes, std::span<const float> values,
                                   int n_rows) {
    if (!states || n_rows <= 0) return;
    const auto rows = static_cast<std::size_t>(n_rows);
    const std::size_t columns = values.size() / rows;
    std::vector<float> row(columns);
    for (std::size_t i = 0; i < std::min(rows, states->size()); ++i) {
        for (std::size_t j = 0; j < columns; ++j) row[j] = values[j * rows + i];
        (*states)[i].set_array(sizes, row);
    }
}

// Gives the largest size across watersheds, or 0 when there are no states or no composite has the
// name.
int States_collection::get_max_size(std::string_view name) const {
    int n = 0;
    if (states)
        for (const States_composite& composite : *states)
            n = std::max(n, composite.get_vector_size(name));
    return n;
}

void States_collection::set_default_states() {
    if (states)
        for (States_composite& composite : *states) composite.set_to_zero();
}

// Pairs watersheds by position up to the shorter collection; passing this collection itself does
// nothing.
void States_collection::set_from_another_states(const States_collection& other) {
    if (!states || !other.states || &other == this) return;
    const std::size_t n = std::min(states->size(), other.states->size());
    for (std::size_t i = 0; i < n; ++i) (*states)[i].set_from((*other.states)[i]);
}

// More ids than states is an error, while fewer ids write only the first ids.size() states. The
// header comes from the first composite, laid out with file_sizes, so every row sits under the
// same columns.
void States_collection::to_file(std::string_view path, std::span<const int> ids,
                                Error& error) const {
    const std::string name = mod_io::trim_path(path);
    const std::size_t n_states = states ? states->size() : 0;
    if (ids.size() > n_states) {
        set_error(error, "Cannot write " + quoted(name) + ": " + std::to_string(ids.size()) +
                             " ids for the states of " + std::to_string(n_states) +
                             " watersheds.");
        return;
    }

    const Tree_sizes sizes = file_sizes();
    namespace ff = mod_fixed_format;
    std::string text;
    ff::Line header(text, ' ');
    header.text("ID", ff::A19);
    std::size_t g = 0;
    if (n_states > 0) {
        const std::vector<std::string> names = states->front().get_header(sizes);
        g = names.size();
        for (const std::string& column : names) header.text(column, ff::A19);
    }
    header.end();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::vector<float> row = (*states)[i].get_array(sizes);
        // A shorter row is padded with zeros and a longer one is cut to the header.
        row.resize(g, 0.0f);  // every row under the header's columns
        ff::Line line(text, ' ');
        line.integer(ids[i], ff::I19);
        for (const float value : row) line.fixed(value, ff::F19_5);
        line.end();
    }

    mod_result_file::write_whole(name, text, error);
}

// Uses the largest count of each kind across all watersheds, so the widest watershed fits the
// layout.
Tree_sizes States_collection::file_sizes() const {
    Tree_sizes sizes;
    sizes.init_tree_sizes(get_max_size("h_groundwater"), get_max_size("q_local"),
                          get_max_size("q_outlet"), get_max_size("h_infl_gw"));
    return sizes;
}

// Requires at least one id per state and writes every state; any ids past the states' count are
// not used.
void States_collection::to_file_all(std::string_view path, std::span<const int> ids, Error& error) const {
    const std::size_t n_states = states ? states->size() : 0;
    if (ids.size() < n_states) {
        set_error(error, "Cannot write " + quoted(mod_io::trim_path(path)) + ": " + std::to_string(ids.size()) +
                             " ids for the states of " + std::to_string(n_states) + " watersheds.");
        return;
    }
    to_file(path, ids.first(n_states), error);
}

// Mirrors from_array. Cells past a composite's row length, or past the table's columns, are left
// untouched.
void States_collection::get_array(const Tree_sizes& sizes, std::span<float> values,
                                  int n_rows) const {
    if (!states || n_rows <= 0) return;
    const auto rows = static_cast<std::size_t>(n_rows);
    const std::size_t columns = values.size() / rows;
    for (std::size_t i = 0; i < std::min(rows, states->size()); ++i) {
        const std::vector<float> row = (*states)[i].get_array(sizes);
        for (std::size_t j = 0; j < std::min(columns, row.size()); ++j)
            values[j * rows + i] = row[j];
    }
}

// The row count must equal the tree's watershed count. Then the largest groundwater and influence
// counts held must equal the tree's, with a negative tree count compared as 0, and the first
// mismatch is reported.
void States_collection::check_sizes(int nwatershed, const Tree_sizes& sizes,
                                    std::string_view path, Error& error) const {
    const std::string file = "The states file " + quoted(mod_io::trim_path(path));
    const int rows = states ? static_cast<int>(states->size()) : 0;
    if (rows != nwatershed) {
        set_error(error, file + " has " + std::to_string(rows) + " rows, the tree " +
                             std::to_string(nwatershed) + " watersheds.");
        return;
    }
    const struct {
        std::string_view column;
        int tree;
    } counts[] = {{"h_groundwater", sizes.max_reservoirs}, {"h_infl_gw", sizes.n_influences}};
    for (const auto& c : counts) {
        const int held = get_max_size(c.column);
        if (held != std::max(c.tree, 0)) {
            set_error(error, file + " has " + std::to_string(held) + " " +
                                 std::string(c.column) + " columns, the tree needs " +
                                 std::to_string(c.tree) + ".");
            return;
        }
    }
}
