#include "io/toml_utils.hpp"

#include <fstream>
#include <string>

#include "records/keywords.hpp"
#include "utils/io.hpp"

namespace mod_toml_utils {

void to_toml(std::string_view path, const Files& files, const Input_format& input_format,
             const Output_settings& output_settings,
             const Simulation_settings& simulation_settings,
             const Optimization_settings& optimization_settings,
             const Forecast_settings& forecast_settings, const Tree& tree, Error& error) {
    Keywords keywords;
    keywords.init_keywords();

    Common_record com;
    com.keywords = keywords;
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
    bas.keywords = std::move(keywords);
    bas.tree = tree;

    dump_bas_and_com(path, com, bas, error);
}

void dump_bas_and_com(std::string_view path, const Common_record& com, const Watershed_record& bas,
                      Error& error) {
    error.reset();
    const std::string name = mod_io::trim_path(path);
    std::ofstream file(name, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        set_error(error, "Error in opening \"" + name + "\".");
        return;
    }
    com.dump_to_unit(file, error);
    if (error) return;
    bas.dump_to_unit(file, error);
    if (error) return;
    file.close();
    if (file.fail()) set_error(error, "Cannot write the TOML document.");
}

}  // namespace mod_toml_utils
