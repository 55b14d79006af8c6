// Per-watershed tables of a run: the goodness-of-fit scores and the parameter values,
// one row per watershed in tree order, as semicolon-separated fixed-width files.
#pragma once

#include <span>
#include <string_view>

#include "parameters/tree.hpp"
#include "utils/metrics.hpp"
#include "utils/toml_error.hpp"

namespace mod_output_collection {

// Columns ID, Name, then the ten river scores in file order (NSE, KGE, KGE_2012, ...),
// each 13 characters wide with 2 decimals. Element i belongs to watershed i; there must
// be one record per watershed. The file is replaced whole; a file that cannot be written
// gives "Error in opening "<path>": <reason>.".
void write_metrics(std::string_view path, std::span<const Metrics_riverflow> metrics,
                   const Tree& tree, Error& error);

// Columns ID, Name and NSE.
void write_metrics(std::string_view path, std::span<const Metrics_groundwater> metrics,
                   const Tree& tree, Error& error);

// ID, Name, the values of the watershed's parameters that have a column, then the columns
// of each groundwater reservoir and of each influence store (as many as the tree's sizes
// say), in the order of the parameter table's file columns, 19 characters wide with 5
// decimals; the columns of the reservoirs or influences a watershed lacks hold 0.
void write_parameters(std::string_view path, const Tree& tree, Error& error);

}  // namespace mod_output_collection
