/*
 * Trims and terminates texts going out to C callers, pads texts coming in to a fixed length, and
 * cuts a text at a byte width without splitting a UTF-8 sequence.
 */
#include "utils_strings.hpp"

#include <algorithm>

#include "utils/text.hpp"

namespace mod_utils_strings {

void copy_string_ftoc(std::string_view text, char* target) {
    const std::string_view kept = mod_text::trim_right(text);
    std::copy(kept.begin(), kept.end(), target);
    target[kept.size()] = '\0';
}

// For example, source "ab", source_length 2 and length 5 give "ab" followed by three blanks; a NUL
// in the source ends the copy early.
std::string copy_string_ctof(const char* source, std::size_t source_length, std::size_t length) {
    std::string text(length, ' ');
    const std::size_t n = std::min(source_length, length);
    for (std::size_t k = 0; k < n && source[k] != '\0'; ++k) text[k] = source[k];
    return text;
}

std::string_view cut_utf8(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text;
    std::size_t end = width;
    // Back over continuation bytes to the start of the sequence that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace mod_utils_strings
