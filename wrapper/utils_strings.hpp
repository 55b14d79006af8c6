// Texts across the C-callable layer: given out without trailing blanks and NUL-terminated,
// taken in as a count of bytes, and cut without splitting a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mod_utils_strings {

// The text without its trailing blanks, then a NUL, into target (at least
// len_trim(text) + 1 bytes).
void copy_string_ftoc(std::string_view text, char* target);

// A text of `length` blanks, over which the bytes of source (of source_length bytes) are
// copied up to a NUL byte or the shorter of the two lengths.
std::string copy_string_ctof(const char* source, std::size_t source_length, std::size_t length);

// The first `width` bytes at most, cut so that no UTF-8 sequence is split.
std::string_view cut_utf8(std::string_view text, std::size_t width);

}  // namespace mod_utils_strings
