/*
 * Builds column names by writing numbered stems through the cursor of a States_header.
 * append_1dbis_header puts a second index inside the stem and then reuses append_1d_header, so
 * every name reaches the names through append_val.
 */
#include "states_header.hpp"

#include <algorithm>
#include <charconv>

#include "utils/text.hpp"

void States_header::append_1d_header(std::string_view stem, int n) {
    std::string name;
    for (int k = 1; k <= n; ++k) {
        name.assign(stem);
        char digits[12];
        // to_chars writes k with no terminator, and ptr marks its end. 12 characters hold any int
        // with its sign.
        name.append(digits, std::to_chars(digits, digits + sizeof digits, k).ptr);
        append_val(name);
    }
}

void States_header::append_1dbis_header(std::string_view stem, int i, int n) {
    std::string prefix(stem);
    char digits[12];
    prefix.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
    prefix.push_back('.');
    append_1d_header(prefix, n);
}

void States_header::allocate_states_header(int n) {
    names.emplace(static_cast<std::size_t>(std::max(n, 0)));
}

void States_header::append_val(std::string_view name) {
    // The name is cut to name_length before trailing blanks are trimmed, so a name cut inside a
    // run of blanks loses those blanks too.
    if (names && position >= 0 && static_cast<std::size_t>(position) < names->size()) {
        (*names)[static_cast<std::size_t>(position)] =
            std::string(mod_text::trim_right(name.substr(0, mod_states_header::name_length)));
    }
    ++position;
}

void States_header::init_header(int start) { position = start; }
