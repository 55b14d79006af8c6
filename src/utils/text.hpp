// Text helpers shared by the readers of text files and of records.
#pragma once

#include <string_view>

namespace mod_text {

// Trailing characters a line of a text file may carry besides its text (the "\r" of a
// CRLF line end included).
inline constexpr std::string_view line_blanks = " \t\r";

// The text without its trailing `blanks` (by default the blank character alone).
std::string_view trim_right(std::string_view text, std::string_view blanks = " ");

}  // namespace mod_text
