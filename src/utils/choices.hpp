// Settings that name one of a few texts. A text that names none would run as if the
// setting were off, so it is refused with the texts that are accepted.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toml_error.hpp"

namespace mod_choices {

// Whether `text`, trailing blanks aside, is one of `accepted`; otherwise `error` gets
// "Unknown <what> "<text>": expected "a", "b" or "c".". An absent text takes its
// setting's default and is accepted.
bool check(std::string_view what, const std::optional<std::string>& text,
           std::span<const std::string_view> accepted, Error& error);

// The same for a text that is always there.
bool check(std::string_view what, std::string_view text, std::span<const std::string_view> accepted,
           Error& error);

}  // namespace mod_choices
