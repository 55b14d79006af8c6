// The one error record of the system: a status and a message; absent means success.
#pragma once

#include <optional>
#include <string>

#include "utils/text.hpp"

struct toml_error {
    int status = -1;      // -1 for every error the system creates; 0 means success
    std::string message;
};

// Operations that can fail take this as their last argument and fill it on their
// first failure; callers test it after each call and return at once.
using Error = std::optional<toml_error>;

// Every message is one line, whatever text from a file or the command line it quotes: its
// control characters show escaped (mod_text::escape_controls), as a quoted name shows them.
inline void set_error(Error& error, std::string message) {
    if (mod_text::has_control(message)) message = mod_text::escape_controls(message);
    error = toml_error{-1, std::move(message)};
}
