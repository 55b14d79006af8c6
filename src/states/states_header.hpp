// The column names of a states row, filled name by name through a cursor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mod_states_header {

// Longest column name; longer names keep their first 100 characters.
inline constexpr std::size_t name_length = 100;

}  // namespace mod_states_header

struct States_header {
    // 0-based index of the next name to fill.
    int position = 0;
    // Names without trailing blanks, at most 100 characters each.
    std::optional<std::vector<std::string>> names;

    // Names stem1, stem2, ..., stem<n> (nothing when n <= 0).
    void append_1d_header(std::string_view stem, int n);
    // Names stem<i>.1, stem<i>.2, ..., stem<i>.<n> (nothing when n <= 0).
    void append_1dbis_header(std::string_view stem, int i, int n);
    // n empty names (0 or less: none); the cursor stays.
    void allocate_states_header(int n);
    // Fills the name at the cursor and advances it. A cursor outside the names only
    // advances.
    void append_val(std::string_view name);
    // Puts the cursor at `start`; the names stay.
    void init_header(int start = 0);
};
