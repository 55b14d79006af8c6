/*
 * Checks a setting's text against its accepted texts. If the text is not accepted, builds the
 * refusal message that lists them all.
 */
#include "choices.hpp"

#include <algorithm>

#include "text.hpp"

namespace mod_choices {

bool check(std::string_view what, const std::optional<std::string>& text,
           std::span<const std::string_view> accepted, Error& error) {
    return !text || check(what, std::string_view(*text), accepted, error);
}

bool check(std::string_view what, std::string_view text, std::span<const std::string_view> accepted,
           Error& error) {
    // Only trailing blanks are ignored, so case and leading blanks must match exactly.
    if (std::find(accepted.begin(), accepted.end(), mod_text::trim_right(text)) != accepted.end()) return true;
    std::string message = "Unknown " + std::string(what) + " " + mod_text::quoted(text) + ": expected ";
    for (std::size_t k = 0; k < accepted.size(); ++k) {
        // The message quotes the text as given. A comma goes before each later item and "or"
        // before the last one: three texts read a, b or c, and two read a or b.
        if (k > 0) message += k + 1 == accepted.size() ? " or " : ", ";
        message += mod_text::quoted(accepted[k]);
    }
    set_error(error, message + ".");
    return false;
}

}  // namespace mod_choices
