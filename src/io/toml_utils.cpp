/*
 * Writes a model file from settings and a tree. to_toml first refuses a tree whose groundwater
 * stores a model file cannot hold. It then gathers the settings into a top-level record and the
 * tree into a watershed record, both sharing one key table. dump_bas_and_com composes the two
 * records, in that order, into one text and writes the file whole.
 */
#include "io/toml_utils.hpp"

#include <sstream>
#include <string>

#include "records/keywords.hpp"
#include "utils/result_file.hpp"

namespace mod_toml_utils {

void to_toml(std::string_view path, const Files& files, const Input_format& input_format,
             const Output_settings& output_settings,
             const Simulation_settings& simulation_settings,
             const Optimization_settings& optimization_settings,
             const Forecast_settings& forecast_settings, const Tree& tree, Error& error) {
    // The file cannot say "no store": it would load as another model.
    error.reset();
    tree.check_groundwater_stores(error);
    if (error) return;
    Keywords keywords;
    keywords.init_keywords();

    Common_record com;
    com.keywords = keywords;
    // An unnamed simulation is written with an empty name.
    com.name = simulation_settings.name.value_or(std::string{});
    com.starting_date = simulation_settings.starting_date;
    com.ending_date = simulation_settings.ending_date;
    com.input_format = input_format;
    com.outputs = output_settings;
    com.files = files;
    com.optimization = optimization_settings;
    com.forecast = forecast_settings;
    com.spinup = simulation_settings.spinup;

    Watershed_record bas;
    // The key table is moved only after com has taken its copy, so both records carry the same
    // keywords.
    bas.keywords = std::move(keywords);
    bas.tree = tree;

    dump_bas_and_com(path, com, bas, error);
}

void dump_bas_and_com(std::string_view path, const Common_record& com, const Watershed_record& bas,
                      Error& error) {
    error.reset();
    // Both parts are composed first: the file is replaced only by a complete model.
    std::ostringstream text;
    // The top-level part must come first in the text, ahead of the [watershed] part.
    com.dump_to_unit(text, error);
    if (error) return;
    bas.dump_to_unit(text, error);
    if (error) return;
    mod_result_file::write_whole(path, text.view(), error);
}

}  // namespace mod_toml_utils
