// A calibration: a simulation run again and again while a search moves the parameters of
// the watersheds of one block after another, each run scored against the observed river
// flows and groundwater levels of a calibration window; the parameters that act linearly
// are estimated by least squares inside every run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/input.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/parameter.hpp"
#include "simulation/block_evaluation.hpp"
#include "simulation/calibration_vector.hpp"
#include "simulation/least_squares.hpp"
#include "simulation/simulation.hpp"
#include "utils/metrics.hpp"

struct Opti_simulation;

namespace mod_opti_simulation {
void local_run_opti(Simulation& simulation, int first, int last, int w);
}  // namespace mod_opti_simulation

// Watersheds of the current block with a river, respectively groundwater, weight other
// than 0 (NaN counts as other than 0): increasing positions from 0; absent when none.
struct Mask_index {
    std::optional<std::vector<int>> river;
    std::optional<std::vector<int>> groundwater;
};

struct Opti_simulation : Simulation {
    // The calibration settings; the window's dates replace the given ones at set-up.
    Optimization_settings optimization_settings;
    int iopti_start = 0;  // first step of the calibration window (from 1)
    int iopti_end = 0;    // last step of the calibration window
    // River observations passed through the settings' transformation (empty without them).
    Input riverobs_transformed;
    // The parameter vector (layout in mod_calibration_vector).
    std::optional<std::vector<Opti_param>> opti_param;
    std::optional<std::vector<bool>> mask;  // per watershed: in the current block
    // Per watershed, the opti flags of the parameters estimated by least squares as set up
    // (in the order of mod_calibration_vector::for_each_regression_flag).
    std::optional<std::vector<bool>> regression_flags;
    Mask_index mask_index;
    int n_param_opti = 0;  // entries searched in the current block
    std::optional<std::vector<std::int64_t>> watershed_order;  // positions by decreasing id
    // Best objective of the current block (reset by update_mask). Held per record, so two
    // calibrations in one process do not share it.
    float f1_prec = 1e10f;
    // Every evaluation reruns the whole tree over the whole run, rather than what its
    // block can change; the results are the same (set after init_opti, for comparisons).
    bool whole_tree_evaluations = false;

    Simulation_kind kind() const override { return Simulation_kind::calibration; }
    void reset() override { *this = Opti_simulation{}; }
    std::unique_ptr<Simulation> clone() const override { return std::make_unique<Opti_simulation>(*this); }

    // Set-up: the simulation from the given records (only read), the window located among
    // the observation dates and checked, sameas ties checked, the observations checked,
    // least-squares and missing-input flags set, the vector built, the highest-level
    // trackers zeroed, the watershed order set. Stops at the first error.
    void init_opti(const Optimization_settings& settings, const Simulation_settings& simulation,
                   const Input_collection& inputs, const States_collection& states, const Tree& tree,
                   const Output_settings& outputs, Error& error);

    // Step (from 1) of the date of `seconds` among the observation dates: the later of its
    // river and groundwater positions; 0 when neither series holds it, -1 for an unset date.
    int return_iopti(std::int64_t seconds) const;

    // A sameas naming a watershed with fewer than k (from 1) reservoirs, respectively
    // influences, is an error.
    void check_groundwater_sameas(const Parameter& parameter, int k, Error& error) const;
    void check_influences_sameas(const Parameter& parameter, int k, Error& error) const;

    // Every listed watershed with a weight other than 0 has an observation in the window.
    void check_opti_obs(const std::optional<std::vector<int>>& list, std::span<const float> weights,
                        const Input& observations, Error& error) const;

    // The vector (built from the tree, nudged into the bounds, flags saved). A cycle of
    // sameas ties, or a tie into one, is an error.
    void init_param(Error& error);
    // Watersheds of the mask into the vector, and back.
    void get_param();
    void set_param();
    // Entry k + 1 from or into a parameter; k is advanced first.
    void get_inc_par(int& k, const Parameter& parameter);
    void set_inc_par(int& k, Parameter& parameter);
    // The searched entries out of and into the vector, in vector order.
    void get_param_opti(std::span<Parameter> parameters) const;
    void set_param_opti(std::span<const Parameter> parameters);
    void set_param_opti_and_bounds();
    // Tied entries take the value of the same parameter of the watershed they name, or,
    // through a chain of ties, of the watershed at its end (resolved by init_param).
    void set_param_sameas_values();
    void set_mask_index_watershed(std::optional<std::vector<int>>& list, std::span<const float> weights,
                                  const std::vector<bool>& block, int count) const;
    // Capacities and thresholds pulled back below the highest levels reached.
    void threshold_effect();

    // One evaluation of the objective at x (ignored for iteration 0): the run, the
    // estimates, f and the searched parameters as the run left them. The tree of the best
    // evaluation of the block stays; a worse one is put back. Within a block prepared by
    // optimize, only the watersheds the block can change run (see Block_evaluation).
    virtual void foptim(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out);
    // Positions of the watersheds every evaluation of the current (or last) block runs, in
    // computation order.
    std::span<const int> block_runs() const { return block_evaluation_.runs(); }
    // Minus the weighted mean of the usable criteria of the block's watersheds.
    void get_objective(float& f, mod_metrics::Criterion criterion) const;
    // The criteria over the calibration window, in the order of the block's lists: the
    // river criterion of each watershed of mask_index.river, the water-table NSE of each of
    // mask_index.groundwater (none without its observations). missing_score: nothing to score.
    void block_scores(mod_metrics::Criterion criterion, std::vector<float>& river,
                      std::vector<float>& groundwater) const;

    // Least-squares estimates of the linear parameters of watershed w from the observed
    // river flow minus the upstream inflow, respectively the observed water table (one
    // value per input step).
    void correlation_riverflow(int w, std::span<const float> residual, float missing);
    void correlation_watertable(int w, std::span<const float> observed, float missing);

    // The rotating-coordinate search of the current block.
    void rosace_argum_tol_opt(float tol, std::optional<int> fixed_directions = std::nullopt);

    // The blocks of the settings' method in turn, then a run with the calibrated tree.
    void optimize(Error& error);
    void update_mask(std::vector<bool>& block, Error& error);
    void update_opti();
    void finalize();

    // metrics_opti_watertable.csv, then metrics_opti_riverflow.csv: the scores over the
    // calibration window's steps among the steps the result files hold (`written`; in the
    // first form, written_steps, which fails with nothing written when there are none).
    // When they share none, every score is missing (1e20), as over a window without
    // observations. After the calibration's own run the files hold the whole period, so
    // the scores are those of the whole window.
    void write_opti_simulation_outputs(std::string_view directory, Error& error) const;
    void write_opti_simulation_outputs(std::string_view directory, Output_collection::Step_range written,
                                       Error& error) const;

private:
    int block_size(int w) const;  // entries of the block of the watershed at position w
    // A parameter the search will move (marked, not tied, in a selected watershed) whose
    // lower bound lies above its upper bound is an error.
    void check_searched_bounds(Error& error);
    // ties_ from the sameas of the vector's entries; fails on a cycle.
    void resolve_ties(Error& error);
    // copy(k, parameter, factor) for every entry of the blocks of the mask's watersheds, k
    // running over the whole vector (the blocks of the others are passed over); `factor`
    // is the scale the vector holds the entry at.
    template <class Copy>
    void walk_masked_blocks(Copy copy);
    // The same over the blocks of the watersheds at these positions alone (none for a
    // confluence), in the order given.
    template <class Copy>
    void walk_blocks_of(std::span<const int> positions, Copy copy);
    // One entry from or into a watershed's parameter, k advanced (get_param, set_param).
    void get_entry(int& k, const Parameter& source, float factor);
    void set_entry(int& k, Parameter& target, float factor);
    // get_param and set_param for the watersheds at these positions, in array order, as
    // if the mask held them alone.
    void get_param_of(std::span<const int> positions);
    void set_param_of(std::span<const int> positions);
    const Abstract_input_output& transformed_riverflow() const;
    Estimate_run estimate_run() const;  // what the least-squares estimates read of the run
    // The error of a block whose starting point has no finite objective, naming the
    // calibration window.
    std::string unscorable_window() const;
    // foptim rerunning the whole tree.
    void evaluate_whole_tree(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out);

    mod_metrics::Criterion criterion_ = nullptr;  // of the river objective, chosen at set-up
    Series_transform transform_ = Series_transform::none;
    std::vector<int> block_start_;  // per watershed: its block's first entry, -1 for a confluence
    // (tied entry, entry at the end of its chain of ties), so that every evaluation copies
    // the values in one flat pass
    std::vector<std::pair<int, int>> ties_;
    Error run_error_;               // of a run that failed inside an evaluation
    float start_objective_ = 0.0f;  // of the current block's starting point (evaluation 0)

    // Kept between evaluations so that an evaluation allocates nothing of its own size.
    Tree backup_;
    States_collection start_states_;
    States_collection spun_up_states_;
    std::vector<float> inflow_;
    std::vector<float> residual_;
    Least_squares least_squares_;
    mutable Abstract_input_output transformed_riverflow_;
    mutable Abstract_input_output transformed_column_;
    Block_evaluation block_evaluation_;

    friend void mod_opti_simulation::local_run_opti(Simulation&, int, int, int);
    friend class Block_evaluation;
};

namespace mod_opti_simulation {

// The calibration's procedure for one watershed: its own stores over the steps, the
// least-squares estimates, then its river flow and water table with them.
void local_run_opti(Simulation& simulation, int first, int last, int w);

// A calibrated capacity or threshold above the highest level reached (by more than
// 0.001) lowers that level by 0.03; the value is then kept within [0, level].
void apply_threshold(Parameter& parameter, float& max_level);
// Opti_simulation::threshold_effect for one watershed.
void threshold_effect(Watershed& w);

// The progress line of an evaluation: its number and the best criterion of the block so
// far (minus the best objective), the value in 9 characters with 6 decimals.
std::string progress_line(int iteration, float best);

// The river criterion named by the settings ("nse" when absent or blank); null for a
// name that is none of "nse", "kge" and "kge_2012".
mod_metrics::Criterion criterion(const std::optional<std::string>& name);

// The record as a calibration record, or null for a plain simulation.
Opti_simulation* as_calibration(Simulation& simulation);
const Opti_simulation* as_calibration(const Simulation& simulation);

}  // namespace mod_opti_simulation
