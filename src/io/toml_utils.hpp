// A model or a simulation written back as a model file: its top-level part, then its
// [watershed] part, in the layout the model load reads.
#pragma once

#include <string_view>

#include "parameters/files.hpp"
#include "parameters/forecast_settings.hpp"
#include "parameters/input_format.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/simulation_settings.hpp"
#include "parameters/tree.hpp"
#include "records/common_record.hpp"
#include "records/watershed_record.hpp"
#include "utils/toml_error.hpp"

namespace mod_toml_utils {

// Writes the model file at path (trailing blanks ignored; created or replaced) from
// copies of the given records, which are left unchanged. Only the name, the dates and the
// spin-up of the simulation settings are written. A file that cannot be created or
// written is an error; so is a tree that a model file cannot hold (a watershed without a
// groundwater store, or observing one it lacks: Tree::check_groundwater_stores), which
// writes nothing.
void to_toml(std::string_view path, const Files& files, const Input_format& input_format,
             const Output_settings& output_settings,
             const Simulation_settings& simulation_settings,
             const Optimization_settings& optimization_settings,
             const Forecast_settings& forecast_settings, const Tree& tree, Error& error);

// Writes com, then bas, into one file, replaced only once both are composed: when either
// part fails, nothing is written and any earlier file stays as it was.
void dump_bas_and_com(std::string_view path, const Common_record& com, const Watershed_record& bas,
                      Error& error);

}  // namespace mod_toml_utils
