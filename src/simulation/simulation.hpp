// One run of the model over a watershed tree: private copies of the settings, inputs,
// tree and initial states, the result series and the flow histories used for routing.
// Its operations are defined by concern: the set-up (simulation_setup.cpp), the runs and
// scores (simulation.cpp), the exchange of states (simulation_states.cpp), the shape
// checks (simulation_shapes.cpp) and the result files (simulation_outputs.cpp).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "io/input_collection.hpp"
#include "io/output_collection.hpp"
#include "parameters/forecast_settings.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/simulation_settings.hpp"
#include "parameters/tree.hpp"
#include "simulation/budgetflow_nolag.hpp"
#include "simulation/flow_nolag.hpp"
#include "states/states_collection.hpp"
#include "utils/metrics.hpp"
#include "utils/toml_error.hpp"

struct Simulation;

// Runs the watershed at position w (from 0) over the steps first to last (from 1),
// filling its outputs and histories as mod_simulation::local_run_standard does. The
// calibration installs its own for the main period of its evaluations.
using Local_run = void (*)(Simulation& simulation, int first, int last, int w);

namespace mod_simulation {

// The standard procedure: for each step, production and transfer (not for a
// confluence), then routing, river flow and groundwater level.
void local_run_standard(Simulation& simulation, int first, int last, int w);

}  // namespace mod_simulation

// Steps are numbered from 1 (the first rainfall row) to n_steps; step 0 and the negative
// rows of the histories stand for the initial state. Watersheds are addressed by their
// position in tree.watersheds (from 0), which is also their column in every series.
//
// The operations taking an Error check the steps and the shapes they are given and are
// the entry points for callers outside the engine. The per-step operations (t, w) do no
// check: they expect 1 <= t <= n_steps, a valid position, and a simulation whose shapes
// passed check_shapes (run_strahler and super_run check them).
// The three kinds of simulation record, each extending the one before: a calibration
// record is a Simulation, a forecast record a calibration record.
enum class Simulation_kind { plain, calibration, forecast };

struct Simulation {
    Simulation() = default;
    Simulation(const Simulation&) = default;
    Simulation(Simulation&&) = default;
    Simulation& operator=(const Simulation&) = default;
    Simulation& operator=(Simulation&&) = default;
    virtual ~Simulation() = default;

    // The kind of the whole record, whatever the static type it is reached through.
    virtual Simulation_kind kind() const { return Simulation_kind::plain; }
    // Gives the record the default value of its own kind (a calibration record stays one).
    virtual void reset() { *this = Simulation{}; }
    // A deep copy of the same kind.
    virtual std::unique_ptr<Simulation> clone() const { return std::make_unique<Simulation>(*this); }

    Simulation_settings simulation_settings;  // istart, iend and the spin-up steps filled at set-up
    Input_collection inputs;  // meteorology weighted per watershed, observations laid on steps
    Output_collection outputs;
    States_collection init_states;  // every run starts from them
    Tree tree;                      // parameters and current store levels
    Output_settings output_settings;
    int n_steps = 0;  // rows of the rainfall series
    int deltat = 0;   // time step [s]
    Flow_nolag flows;
    std::optional<Budgetflow_nolag> budget_flows;  // only when river_budget()
    Error error;                 // of the last call made by the Python module
    // The error of the last set-up or run of this record by the model (Model's
    // create_simulation, run_simulation, run_optimization, run_forecast), kept when it
    // stopped part-way: the results held are then those of a half run (zeros past the
    // failure, a half-calibrated tree, missing forecast members), and the result files
    // are not written from them (mod_run_outputs). Each of those runs sets or clears it
    // as it ends (an allocation failure included); reset() clears it. run_range,
    // set_states and the other operations on the results leave it as it is: they go on
    // from what the failed run left, and only a new set-up makes that anew.
    Error last_run_error;

    // Whether the set-up made the river budget (output_settings.budget_riverflow then):
    // the runs compute it, the states carry its flow windows and the files hold it. The
    // switch changed afterwards is not read again; a set-up reads the caller's.
    bool river_budget() const { return outputs.budget_riverflow; }
    Local_run local_run = nullptr;
    // The steps the runs since the set-up computed, one after the other (run_strahler): a
    // run that follows on from the last step run extends them, any other starts them
    // again. None before any step ran: the outputs then hold zeros, not results.
    std::optional<Output_collection::Step_range> steps_run;
    // Whether outputs.final_states are still to be taken from where a run of the Python
    // module (run_range) left the stores: they are taken when read, written or before
    // anything but a run changes the stores or the flow windows (take_final_states), so
    // that a loop of single steps pays for no states nobody reads. Nothing else bears on
    // them: neither the inputs nor the settings, the river-budget switch included.
    bool final_states_pending = false;
    // The step outputs.final_states stand at (0: none taken since the set-up).
    int final_states_step = 0;
    // The step the store levels stand at: the last step of the last run (run_strahler), or
    // the step of the last states set. None when a calibration's evaluation left the stores
    // and the flow histories of different runs.
    std::optional<int> stores_step = 0;

    // Prepares the simulation from the caller's records, which are only read: copies,
    // tree orders, inputs read when the rainfall holds no values, weighting, time step,
    // observations laid on the steps and limited, run steps, parameters, histories and
    // initial states. Releases what a previous set-up left.
    void init_simulation(const Simulation_settings& settings, const Input_collection& inputs,
                         const States_collection& states, const Tree& tree,
                         const Output_settings& output_settings, Error& error);

    // Time-step-dependent parameters of the tree (delays, recession divisors, snow; the
    // areas unless `areas` is 0), the tree sizes, and the flow histories sized for them
    // (existing values kept where old and new bounds meet, so the flows on their way go
    // on; the river budget's histories when the set-up made it).
    void init_parameters(int areas = 1);

    // Observed values outside their watershed's limits become missing.
    void limit_observations();

    // The whole period after the spin-up, steps first to last (absent: istart and iend),
    // starting from init_states. Every output value that neither the spin-up nor the run
    // writes is 0 afterwards (zeroed up front, except the rows the runs overwrite).
    void super_run(Error& error);
    void super_run(std::optional<int> first, std::optional<int> last, Error& error);

    // super_run up to its first step: the outputs zeroed but for the rows that the run
    // of steps first to last (none when last is first - 1) and the spin-up write, the
    // spin-up, and the spun-up states set at step first - 1.
    void start_run(int first, int last, Error& error);

    // spun_up <- initial, then the spin-up cycles, each from the states the previous one
    // reached at the end of the spin-up period.
    void apply_spinup(const States_collection& initial, States_collection& spun_up, Error& error);

    // local_run for every watershed in computation order over steps first to last.
    void run_strahler(int first, int last, Error& error);
    // run_strahler without its checks, for callers that made them.
    void run_watersheds(int first, int last);

    // One step of the snow and soil stores, then of the transfer store and the groundwater
    // cascade, recorded at (t, w).
    void production_function(int t, int w);
    void transfer_function(int t, int w);

    // The end of a step: local flow, routing, river budget, outlet flow, groundwater level.
    void convert_to_model_obs(int t, int w);
    void local_riverflow_sum(int t, int w, float& local_flow);
    // Local flow delayed by the concentration time (in m3/s unless w is a confluence) and
    // the routed flow at the outlet, through the given histories.
    void compute_flow(int t, int w, Flow_nolag& histories, float& local, float& routed);
    // Sum, in upstream order, of the upstream outlet flows delayed by w's propagation time.
    // (A sum rather than the list: the routing needs nothing else, and the loop allocates
    // nothing.)
    float delayed_upstream(int t, int w, const Flow_history& outlet) const;
    // [mm/step] over w's corrected area -> [m3/s].
    float multiply_by_area(float depth, int w) const;
    void riverflow_sum(int t, int w, float routed);
    void watertable_simulation(int t, int w);
    void compute_riverflow_budget(int t, int w);

    // Moves a whole state between a collection and the store levels and history windows
    // ending at `step` (0 to n_steps). The collection needs one composite per watershed.
    // With keep_flows true only the store levels change.
    void set_states(const States_collection& states, int step, std::optional<bool> keep_flows,
                    Error& error);
    void get_states(States_collection& states, int step, Error& error) const;
    // get_states at the step the stores stand at, refused at any other: there the levels
    // would be those of another step than the flow windows.
    void get_current_states(States_collection& states, int step, Error& error) const;
    // The states at the step the stores stand at (where the last run ended) into
    // outputs.final_states: a run that ends before the last input step restarts from them.
    void set_final_states(Error& error);
    // set_final_states when a run left them pending (final_states_pending); nothing
    // otherwise. They stay pending when they cannot be taken (the error says why).
    void take_final_states(Error& error);
    // Fails, saying so, when no step ran since the set-up (steps_run).
    bool check_has_run(Error& error) const;
    // The steps whose results the files hold: those of the period (istart to iend) that
    // the runs since the set-up computed (steps_run). None when no step of the period ran,
    // with the error saying so.
    std::optional<Output_collection::Step_range> written_steps(Error& error) const;
    // set_states and get_states for the watershed at position w alone, without their
    // checks (as the per-step operations): the composite is shaped for this tree, and
    // get_watershed_states writes into it as it is.
    void set_watershed_states(const States_composite& states, int step, int w, bool windows);
    void get_watershed_states(States_composite& states, int step, int w) const;

    // Every result file of the finished run into an existing directory (trailing blanks
    // ignored): riverflow.csv and watertable.csv, then as the switches say (absent: the
    // simulation's own) final_states.csv, the budget and budget_riverflow directories,
    // the metrics files, parameters.csv and the run echoed as parameters.toml with the
    // given calibration and forecast settings. Series, budgets and metrics cover the
    // written steps (results_to_write, which fails when there are none). Stops at the
    // first file or directory that cannot be written.
    void write_simulation_outputs(std::string_view directory,
                                  const Optimization_settings& optimization_settings,
                                  const Forecast_settings& forecast_settings,
                                  const std::optional<Output_settings>& switches,
                                  Error& error);
    void write_simulation_outputs(std::string_view directory,
                                  const Optimization_settings& optimization_settings,
                                  const Forecast_settings& forecast_settings, Error& error);
    // The same over the steps `written` gave by results_to_write.
    void write_simulation_outputs(std::string_view directory, Output_collection::Step_range written,
                                  const Optimization_settings& optimization_settings,
                                  const Forecast_settings& forecast_settings,
                                  const std::optional<Output_settings>& switches, Error& error);
    // What writing the results needs, made ready before anything is written: the steps the
    // files hold (written_steps) and the final states a run left pending, taken.
    std::optional<Output_collection::Step_range> results_to_write(Error& error);

    // Scores of every watershed over steps first to last; one record per watershed.
    void compute_metrics(std::span<Metrics_riverflow> river, std::span<Metrics_groundwater> groundwater,
                         int first, int last, Error& error) const;

    // Fails when the tree, the inputs, the outputs and the histories no longer fit one
    // another (a tree or series changed after set-up), so that no run reads or writes
    // outside them. Without `histories`, the flow histories and the delays they must
    // hold are left out (for a caller about to rebuild them with init_parameters).
    void check_shapes(Error& error) const;
    void check_shapes(bool histories, Error& error) const;
    // What taking states reads: the tree's watersheds and the flow histories (the river
    // budget's too when the set-up made it), not the inputs, the outputs or the settings.
    void check_state_shapes(Error& error) const;

    // Operations of the Python module on a simulation that was set up. Each checks its
    // steps and the shapes first and, when refused, changes nothing.
    //
    // Steps first to last (1 <= first <= last <= n_steps) with the standard procedure,
    // continuing from the store levels and flow histories held (no zeroing, no spin-up);
    // with init, the time-step parameters are derived again first (init_parameters: the
    // flows on their way are kept). The final states are then those at `last`, taken
    // when needed (final_states_pending).
    // A tree that no model file can hold (Tree::check_groundwater_stores) is refused.
    void run_range(int first, int last, bool init, Error& error);
    // set_states from states of another shape: the given collection (at least one
    // composite per watershed) is copied into states shaped for this tree, part by part
    // where both hold values, and those are set at `step`.
    void set_states_reshaped(const States_collection& states, int step, bool keep_flows, Error& error);
    // The water table of every watershed at step t (1 to n_steps) recomputed from the
    // current level of its observed reservoir, which is also recorded at t in gw_h; a
    // watershed whose observed reservoir is none of its reservoirs has only the base level
    // and the pumping and influence terms.
    void refresh_watertable(int t, Error& error);

    // Fails at the first missing (1e20) or non-finite rainfall, PET, snow or temperature
    // value of steps first to last, or negative rainfall or snow value, naming the series,
    // the watershed and the date.
    void check_meteo_values(int first, int last, Error& error) const;
};

namespace mod_simulation {

// The kind tests of every caller; a forecast record is a calibration record too.
inline bool is_calibration(const Simulation& simulation) {
    return simulation.kind() != Simulation_kind::plain;
}
inline bool is_forecast(const Simulation& simulation) {
    return simulation.kind() == Simulation_kind::forecast;
}

}  // namespace mod_simulation
