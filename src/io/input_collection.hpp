// Every input series of a model (meteorology, observations, pumping, groundwater
// influences) with the settings that name and read them; checks, alignment of the
// observations on the rainfall dates and weighting of the meteorology per watershed.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "io/input.hpp"
#include "io/multiple_inputs.hpp"
#include "parameters/files.hpp"
#include "parameters/input_format.hpp"
#include "parameters/tree.hpp"
#include "utils/toml_error.hpp"

// A meteorological series: read from one series file, or from a list of them when the
// input format sets meteo_files. Both kinds are an Input (see mod_input_collection::series).
using Meteo_input = std::variant<Input, Multiple_inputs>;

namespace mod_input_collection {

// The series a meteorological component holds; nullptr when it holds none.
Input* series(std::optional<Meteo_input>& component);
const Input* series(const std::optional<Meteo_input>& component);

// A series is present when it holds a values array, even one without rows.
bool present(const std::optional<Meteo_input>& component);
bool present(const Input& series);

// Weighted means of the meteorological columns of each watershed. values: rows x ncol,
// column-major; result: rows x tree.nwatershed, column-major, column j for the watershed
// at position j of the tree. Meteo::columns are 0-based columns of values.
void apply_weights(std::span<const float> values, int rows, int ncol, const Tree& tree,
                   std::span<float> result, Error& error);

// o1 followed in time by o2, where o1 was aligned on the rainfall series (its first
// rainfall.ntime rows are the rainfall steps): result row r is o1's row r while o1 has
// one, else o2's row r - rainfall.ntime; rainfall.ntime + o2.ntime rows in all.
void add_obs(const Input& o1, const Input& o2, const Input& rainfall, Input& result, Error& error);

}  // namespace mod_input_collection

struct Input_collection {
    int nwatershed = 0;  // columns of every observation, pumping and influence series
    Files files;
    Input_format input_format;
    std::optional<Meteo_input> rainfall;     // [mm/step], required
    std::optional<Meteo_input> pet;          // [mm/step], required
    std::optional<Meteo_input> snow;         // optional
    std::optional<Meteo_input> temperature;  // optional
    Input riverobs;            // [m3/s], missing value -2 once read
    Input riverpumping;        // missing values become 0 once aligned
    Input groundwaterobs;      // missing value 9999 once read
    Input groundwaterpumping;  // missing values become 0 once aligned
    // Entry k (0-based) is read from Files::groundwaterinfluence entry k.
    std::optional<std::vector<Input>> groundwaterinfluence;
    int deltat = 0;  // model time step [s], set by set_deltat
    Error error;     // of the last reading started by the Python module

    // Settings and watershed count, then four empty meteorological series.
    void init_input_collection(const Input_format& format, const Files& paths, int n_watersheds);

    // Each meteorological component gets a new empty series of the configured kind.
    void allocate_all_meteo_inputs();
    void allocate_meteo_input(std::optional<Meteo_input>& component) const;

    // Reads every named file, then checks what was read.
    void load_inputs(Error& error);
    // Reads every named file into new meteorological series of the configured kind and
    // the observation, pumping and influence series, with no check (they run when the
    // collection is given to a model).
    void read_data_from_files(Error& error);
    void read_meteo_from_files(Error& error);
    // Observed flows and levels take their missing value (-2, 9999) where the file holds
    // NaN or an infinity.
    void read_observation_from_files(Error& error);
    // Dates from the input format's starting date and step when the file has none.
    void read_input_from_file(std::optional<Meteo_input>& component, std::string_view path, Error& error);
    void read_input_from_file(Input& series, std::string_view path, Error& error) const;

    // Rainfall (with at least one row) and PET are present.
    void check_required_field(Error& error) const;
    // PET, snow and temperature have the rainfall's dates; a snow or temperature series
    // without any value loses its values array and counts as absent from then on.
    void check_meteo_size(Error& error);
    void check_size(const Input& series, Error& error) const;
    // Observation, pumping and influence series have nwatershed columns.
    void check_watershed_size(Error& error) const;

    // The model time step: the input format's when given, else the constant gap between
    // the rainfall dates (one day, with a warning, for a single date). It must be > 0.
    void set_deltat(Error& error);

    // obs laid on the rainfall dates, then on steps of deltat as far as its last date
    // reaches; rows without an observation at exactly that date hold its missing value.
    void adjust_size(const Input& obs, Input& result, Error& error) const;
    // adjust_size on every present observation, pumping and influence series; missing
    // pumping and influence values become 0.
    void adjust_observation_size(Error& error);

    // Every present meteorological series becomes one weighted column per watershed.
    void apply_meteo_weights(const Tree& tree, Error& error);

    // This collection becomes a deep copy of source; an error record of this one is kept
    // when source holds none.
    void copy(const Input_collection& source);

    // This collection followed in time by b (after adjust_observation_size on this one).
    Input_collection add(const Input_collection& b, Error& error) const;
};
