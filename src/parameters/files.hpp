// Paths of the input files of a model.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One element of a list of paths.
struct Array_string {
    std::optional<std::string> string;
};

// Every path is absent in a default record; the model-file reading sets each one.
struct Files {
    std::optional<std::string> rainfall;     // series file, or list file with Input_format::meteo_files
    std::optional<std::string> pet;          // series file, or list file
    std::optional<std::string> snow;         // series file, or list file
    std::optional<std::string> temperature;  // series file, or list file
    std::optional<std::string> tree;         // blank: a single default watershed
    std::optional<std::string> riverobs;
    std::optional<std::string> riverpumping;
    std::optional<std::string> groundwaterobs;
    std::optional<std::string> groundwaterpumping;
    std::optional<std::string> states;  // blank: zero initial states
    // Entry k (0-based) is the influence file of influence store k of every watershed.
    std::optional<std::vector<Array_string>> groundwaterinfluence;
};
