// The states of every watershed of a tree at one step, and the states file.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "parameters/tree_sizes.hpp"
#include "states/states_composite.hpp"
#include "utils/toml_error.hpp"

// The states file: a header line of 19-character cells separated by one blank, "ID" then
// the column names of a watershed's row (cut to 19 characters, right-aligned), then one
// line per watershed: its id (I19) and its row (F19.5), separated by one blank. Rows are
// matched to watersheds by position, never by id.
//
// Tables of rows (from_array, get_array) are column-major: n_rows rows, one per
// watershed in collection order; value j of row i is at j * n_rows + i.
struct States_collection {
    // One composite per watershed: in tree order when built from a tree, in row order
    // when read from a file. Every composite has the same parts with the same sizes.
    std::optional<std::vector<States_composite>> states;
    // The error of the last from_file made through the Python module.
    Error error;

    // n composites (0 or less: none), each with a States_def, a States_infl when
    // n_influences > 0 and a States_rivbud when budget is on, every value 0.
    void allocate_states(int n, const Tree_sizes& sizes, bool budget);

    // Replaces the states by those of the file at path (trailing blanks ignored): sizes
    // from the header's column names, one watershed per row. On failure the states are
    // unchanged.
    void from_file(std::string_view path, Error& error);

    // Composite i takes its values from row i (rows beyond the composites are ignored).
    void from_array(const Tree_sizes& sizes, std::span<const float> values, int n_rows);

    // Largest get_vector_size of the name over the watersheds; 0 when none knows it.
    int get_max_size(std::string_view name) const;

    // Every value of every watershed becomes 0.
    void set_default_states();

    // Watershed by watershed, for the watersheds both hold: each part copies the part of
    // other of its own kind; parts other lacks keep their values.
    void set_from_another_states(const States_collection& other);

    // Writes the states file at path (created or replaced whole): one row per id, ids[i] for
    // watershed i. Sizes come from the collection itself (get_max_size), so a watershed
    // with shorter vectors writes zeros in their place. An empty collection writes the
    // header "ID" alone. More ids than watersheds is an error, and nothing is written.
    void to_file(std::string_view path, std::span<const int> ids, Error& error) const;

    // The sizes to_file writes the rows with: the largest of each vector over the watersheds.
    Tree_sizes file_sizes() const;

    // to_file with a row for every composite: ids holds at least one id per composite,
    // and those beyond are not used. A shorter list is refused and nothing is written.
    void to_file_all(std::string_view path, std::span<const int> ids, Error& error) const;

    // Row i receives the first values of composite i's row (rows beyond the composites
    // are left as they are).
    void get_array(const Tree_sizes& sizes, std::span<float> values, int n_rows) const;

    // Checks states read from the file at path against a tree before they are used: one
    // watershed per watershed of the tree, and as many groundwater reservoirs and
    // influences as the tree's largest counts. Windows of other lengths are accepted:
    // exchanges align them at their most recent flows.
    void check_sizes(int nwatershed, const Tree_sizes& sizes, std::string_view path,
                     Error& error) const;
};
