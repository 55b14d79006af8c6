// The C-callable operations of the handle classes on whole records: loading and writing a
// model, creating and running simulations and calibrations, working on a simulation,
// reading input and states files, and the command run. Free of Python, like the field
// accessors.
//
// Every argument is passed by address; a handle argument is the address of its record
// pointer. A null handle or argument, or a simulation container holding no simulation,
// does nothing.
//
// Error records: an operation that returns one leaves its result in its owner's slot
// (Model::error, Simulation::error, Input_collection::error, States_collection::error),
// status 0 and no message when it succeeded, where the component getter finds it. The
// slot is replaced in place, never removed, so a view of it taken before stays valid. Operations that return none take
// `refusal` last instead: their checks of steps, counts and shapes (and a failed
// allocation) land there, with nothing changed.
#pragma once

#include <cstdint>

#include "utils/toml_error.hpp"

extern "C" {

// Model (CModel). Settings arguments may be null records: the model's own apply.
void model_load_from_toml(void* const* model, const char* path, const std::uint8_t* load_inputs,
                          const std::int32_t* path_length) noexcept;
// The model's settings with the watersheds of the given tree.
void model_dump_to_toml(void* const* model, const char* path, void* const* tree,
                        const std::int32_t* path_length) noexcept;
// The given collection (CInputCollection) is changed too: see Model::set_inputs.
void model_set_inputs(void* const* model, void* const* inputs) noexcept;
void model_set_default_init_states(void* const* model, Error* refusal) noexcept;
// simulation: a container (CSimulation, COptiSimulation, CForecastSimulation) whose
// simulation has the kind the operation needs (any; any; a calibration; a forecast), or
// nothing happens, Model::error included.
void model_create_simulation(void* const* model, void* const* simulation, void* const* settings) noexcept;
void model_run_simulation(void* const* model, void* const* simulation, void* const* settings) noexcept;
void model_run_optimization(void* const* model, void* const* simulation, void* const* settings) noexcept;
void model_run_forecast(void* const* model, void* const* simulation, void* const* settings) noexcept;

// Simulation containers (CSimulation, COptiSimulation, CForecastSimulation). Steps are
// those of the simulation (1 is the first input step).
void simulation_run(void* const* simulation, const std::int32_t* first, const std::int32_t* last,
                    const std::uint8_t* init, Error* refusal) noexcept;
// states: a collection (CStatesCollection) that receives the states at step, which must be
// the step the simulation's stores stand at (Simulation::get_current_states).
void simulation_get_states(void* const* simulation, void* const* states, const std::int32_t* step,
                           Error* refusal) noexcept;
// keep_flows (lowest bit): the flow histories stay as they are.
void simulation_set_states(void* const* simulation, void* const* states, const std::int32_t* step,
                           const std::uint8_t* keep_flows, Error* refusal) noexcept;
// The final states the simulation's last run left pending (Simulation::take_final_states),
// taken before its outputs or its tree are reached: those read them, and the tree is what
// they are taken from. The component getter takes them as well and gives no component
// when it cannot; this says why (only a lack of memory stops it).
void simulation_take_final_states(void* const* simulation, Error* refusal) noexcept;
void simulation_watertable_simulation(void* const* simulation, const std::int32_t* step, Error* refusal) noexcept;
// shape: (rows, columns) of the local flow history, rows from the lag margin before step 1;
// (0, 0) when there is none.
void simulation_get_flow_local_size(void* const* simulation, std::int32_t* shape) noexcept;
// buffer: shape[0] x shape[1], column-major; only what the history holds is written.
void simulation_get_flow_local(void* const* simulation, const std::int32_t* shape, float* buffer) noexcept;
// Scores of steps first to last: row w of buffer (shape[0] rows, column-major) for the
// watershed at position w, for the watersheds the buffer has rows for; 11 columns (the
// metrics file's river columns, then the water table's NSE).
void simulation_get_metrics(void* const* simulation, const std::int32_t* first, const std::int32_t* last,
                            const std::int32_t* shape, float* buffer, Error* refusal) noexcept;
// The simulation's settings and tree (as the run left it) with the given calibration and
// forecast settings, which must be records (mod_run_outputs::write_model). After a run
// that stopped part-way, that run's error, and nothing written.
void simulation_dump_to_toml(void* const* simulation, const char* path, const std::int32_t* path_length,
                             void* const* optimization, void* const* forecast) noexcept;
// The result files of the simulation's kind into the directory, as the command writes
// them (mod_run_outputs::write_outputs: the directory made when missing, the files checked
// for values that are not finite); output settings may be a null record (the simulation's
// own switches apply). A forecast writes its own files, echoing the given calibration
// settings in parameters.toml; the other settings are not used. After a run that stopped
// part-way, that run's error, and nothing written.
void simulation_write_outputs(void* const* simulation, const char* directory, const std::int32_t* length,
                              void* const* optimization, void* const* forecast, void* const* output) noexcept;

// Input collections (CInputCollection): new meteorological series read from the named
// files, then the observation, pumping and influence series; nothing is checked.
void input_collection_read_data_from_files(void* const* collection) noexcept;

// States collections (CStatesCollection).
void states_collection_from_file(void* const* collection, const char* path, const std::int32_t* length) noexcept;
// *result: the address of States_collection::error (made with status 0 and no message
// when absent).
void states_collection_get_error(void* const* collection, void** result) noexcept;
// One row per composite, with ids[i] in the first column of row i; ids holds n_ids >= the
// composites.
void states_collection_to_file(void* const* collection, const char* path, const std::int32_t* length,
                               const std::int32_t* ids, const std::int32_t* n_ids, Error* refusal) noexcept;

// The command run of a NUL-terminated text (the usage text for a blank one, "-h" or
// "--help"); its error message goes to the standard output.
void main_run_main(const char* text);

}  // extern "C"
