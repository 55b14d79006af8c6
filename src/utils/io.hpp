// File utilities shared by every reader and writer of text files, and the numeric locale.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "toml_error.hpp"

namespace mod_io {

// A path without its trailing blanks, as every operation here uses it.
std::string trim_path(std::string_view path);

// Opens an existing regular file (links followed) for reading and skips `skip` lines;
// a directory, a device or a pipe is refused. A path with nothing behind it is
// ""<path>" filepath not found."; a file that is there but cannot be opened gives
// open_failure with the system's reason.
void open_file(std::string_view path, std::ifstream& file, int skip, Error& error);

// "Error in opening "<path>": <reason>.", the reason being the system's text of `errnum`:
// the message of every file, read or written, that cannot be opened.
std::string open_failure(std::string_view path, int errnum);

// Number of lines after the first `skip` ones; a last line without a line end counts.
void count_lines(std::string_view path, int& count, int skip, Error& error);

// Number of blank- or tab-separated fields on the first line after the first `skip` ones.
void count_columns(std::string_view path, int& count, int skip, Error& error);

// Makes sure the directory exists; only its last component is created. A failure says
// why: "Cannot create <path> directory: <reason>".
void create_directory(std::string_view path, Error& error);

}  // namespace mod_io

// Sets the numeric category of the process locale to "C".
void c_setlocale();
