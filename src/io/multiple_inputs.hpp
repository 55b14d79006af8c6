// One meteorological series read from a list file: each line names an input series
// file; the files are read in list order and joined in time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/input.hpp"

namespace mod_multiple_inputs {

// The paths of a list file, one per line, blank lines included, trailing blanks removed.
void read_list(std::string_view path, std::vector<std::string>& paths, Error& error);

}  // namespace mod_multiple_inputs

struct Multiple_inputs : Input {
    // Sizes the record to the rows of every listed file and their common columns.
    void allocate_from_file(std::string_view path, Error& error);

    // Reads every listed file into a record sized by allocate_from_file for that list.
    // A listed file without dates is dated on from the last row read before it.
    void read_multiple_files(std::string_view path, Error& error);

    // allocate_from_file then read_multiple_files, reading each file only once.
    void load_file(std::string_view path, Error& error);

private:
    // Copies the rows of one listed series after the k rows filled so far.
    void append(const Input& part, int& k, My_date& start, Error& error);
};
