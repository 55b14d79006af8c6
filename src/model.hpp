// One river-basin model in memory: the watershed tree, the input collection, the initial
// states and the settings of its runs, built from a model file and run any number of times.
#pragma once

#include <optional>
#include <string_view>

#include "io/input_collection.hpp"
#include "parameters/forecast_settings.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/simulation_settings.hpp"
#include "parameters/tree.hpp"
#include "records/common_record.hpp"
#include "records/toml_tree.hpp"
#include "records/watershed_record.hpp"
#include "simulation/simulation.hpp"
#include "states/states_collection.hpp"
#include "utils/toml_error.hpp"

struct Model {
    Tree tree;
    Input_collection inputs;         // file names and format; the series when read
    States_collection init_states;   // every run starts from them
    Simulation_settings simulation_settings;  // name, period and spin-up; steps found per run
    Forecast_settings forecast_settings;
    Optimization_settings optimization_settings;
    Output_settings output_settings;
    Error error;  // of the last call made by the Python module

    // Builds the model from the model file at path (trailing blanks ignored); the input
    // series are read only with read_inputs. Everything is built aside and taken only
    // when the whole load succeeded, so a failed load leaves the model as it was.
    // `error` may be this model's own record.
    void from_toml(std::string_view path, bool read_inputs, Error& error);

    // The set-up and the runs below leave their error in sim.last_run_error when they
    // stop part-way, and clear it when they finish (a record of another kind that a run
    // leaves alone keeps it). Each first refuses a tree that a model file cannot hold (a
    // watershed without a groundwater store or with an observed reservoir it lacks, as
    // Python can make), so that every model run is one its written file reloads to. So do
    // Simulation::run_range, for a simulation's own tree changed after its set-up, and
    // every writer of a model file (mod_toml_utils::to_toml, mod_run_outputs).

    // Resets sim and sets it up from deep copies of the model's components, the given
    // simulation settings standing in for the model's; its states are then the model's
    // initial states, placed before the first step. No step is run.
    void create_simulation(Simulation& sim, const std::optional<Simulation_settings>& settings,
                           Error& error) const;

    // create_simulation, then the whole period with its spin-up, and the final states.
    void run_simulation(Simulation& sim, const std::optional<Simulation_settings>& settings,
                        Error& error) const;

    // Initial states of zero for every watershed of the tree, shaped by its sizes and the
    // riverflow-budget switch.
    void set_default_init_states();

    // The inputs become a deep copy of `given`, which first gains empty snow and
    // temperature series where it has none (and keeps them), sized for the tree; then
    // the watershed sizes, the required series and the meteorological sizes are checked
    // in that order. The copy stays whatever the checks find.
    void set_inputs(Input_collection& given, Error& error);

    // Resets sim; a calibration record (of any kind extending it) is then set up with the
    // given calibration settings standing in for the model's, and calibrated. The
    // calibrated tree stays in sim. A plain simulation comes back reset, without error.
    void run_optimization(Simulation& sim, const std::optional<Optimization_settings>& settings,
                          Error& error) const;

    // An ensemble forecast in sim when it is a forecast record (any other kind is left as
    // it is): set up from the model's components with the given forecast settings
    // standing in for the model's, the correction half-lives fitted where asked, the
    // members run from the emission states and corrected. sim is not reset first, so a
    // record calibrated just before keeps its calibration parts.
    void run_forecast(Simulation& sim, const std::optional<Forecast_settings>& settings,
                      Error& error) const;
};

namespace mod_model {

// Parses the file once and checks its keys against the key table, reads its top level
// into com (quantiles defaulted to 10, 20, 50, 80, 90 [%] when absent), builds the tree of
// bas from the tree file (or one default watershed) with its influence stores and orders,
// then reads the [watershed] part into it and completes its confluence count, meteorology
// and observation limits. Once all is read, every entry of the file that no reader took
// is warned about (mod_key_reading::warn_unread). com and bas must hold their key tables.
void load_bas_and_com(std::string_view path, Common_record& com, Watershed_record& bas,
                      Toml_context& context, Error& error);

// The readers run over an empty file as a survey (into a scratch model of one watershed
// with one influence store), so that it tells where they read each word.
mod_key_reading::Key_reading reader_survey(const Keywords& keywords);

}  // namespace mod_model
