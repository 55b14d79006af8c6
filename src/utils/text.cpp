#include "text.hpp"

namespace mod_text {

std::string_view trim_right(std::string_view text, std::string_view blanks) {
    const auto end = text.find_last_not_of(blanks);
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace mod_text
