// The command-line run: one model file from end to end, and the usage text.
#pragma once

#include <string_view>

#include "utils/toml_error.hpp"

namespace mod_main {

// Loads the model file, runs the kind of run it asks for and writes every result into
// "outputs-<name>". Prints nothing itself.
void run_main(std::string_view file, Error& error);

// Writes the usage text on the standard output of the process.
void print_help();

// What the command and the Python module's `_main` do with one text: the usage text for
// an empty text, "-h" or "--help"; otherwise the run of that model file, with its error
// message printed on one line after a blank (a failed allocation too, as "Not enough
// memory to load or run the model"). Returns false when the run failed.
bool main_entry(std::string_view text);

}  // namespace mod_main
