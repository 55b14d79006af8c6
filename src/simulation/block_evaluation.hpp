// The evaluations of one calibration block, run only over what the block can change.
//
// Within a block only its members' parameters change (and those of the watersheds a
// sameas ties to them). An evaluation reruns those watersheds and the ones between them
// that their flows reach (the block's runs); the upstream watersheds they receive flows
// from lend the outlet flows kept from their last run, and the watersheds below them are
// left alone: neither the objective nor the least-squares estimates read them.
//
// The results are those of rerunning the whole tree, bit for bit. For that, per watershed:
// - its outlet flows of every phase of its last run (each spin-up cycle, then the period)
//   are kept with the record values and the upstream flows they came from, and stand in
//   for a run while neither has changed (a watershed whose record changed, say its
//   corrected area, runs again);
// - the values of its stores' parameters at its last accepted run are kept: its
//   highest-level trackers, which the threshold rule reads once it is calibrated, hold
//   the levels of the runs with the values it had, so a watershed whose store parameters
//   changed (through a tie) runs again;
// - a watershed that does not run gets the corrected area that a run would have set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "parameters/parameter.hpp"
#include "parameters/tree_sizes.hpp"
#include "parameters/watershed.hpp"
#include "states/states_collection.hpp"

struct Opti_simulation;

class Block_evaluation {
public:
    // Forgets every kept run: a calibration starts.
    void reset();

    // Prepares the evaluations of the block of the calibration's current mask (after
    // Opti_simulation::update_mask). Not planned (a tree or states that a run would
    // refuse), the evaluations rerun the whole tree, which reports the refusal.
    void plan(Opti_simulation& opti);
    // The block ended: its parameters are read back and restored.
    void drop() { planned_ = false; }
    bool planned() const { return planned_; }

    // Positions of the block's runs, in computation order.
    std::span<const int> runs() const { return runs_; }

    // One evaluation, as Opti_simulation::foptim describes it, over the block's runs and
    // the untouched watersheds that must run again.
    void evaluate(Opti_simulation& opti, std::span<const Parameter> x, int iteration, float& f,
                  std::span<Parameter> x_out);

private:
    // A phase of a run: a spin-up cycle or the period.
    struct Phase {
        int first = 0;
        int last = 0;
        bool spinup = false;
    };

    // What is kept of one watershed.
    struct Kept {
        std::vector<float> rows;   // outlet flows of every phase, from `margin` steps before its first
        std::vector<float> trial;  // the same, of the evaluation running now (margin: its lag)
        int margin = -1;           // -1: no run kept
        std::uint64_t version = 0;                     // of the kept rows
        std::vector<std::uint64_t> upstream_versions;  // of the upstream rows they were run with
        std::vector<std::uint32_t> rows_key;     // record values the kept rows were run with
        std::vector<std::uint32_t> key;          // record values now
        std::vector<std::uint32_t> start_key;    // at the start of the running evaluation
        std::vector<std::uint32_t> stores_key;   // store values now
        std::vector<std::uint32_t> start_stores_key;
        std::vector<std::uint32_t> tracked_key;  // store values of the last accepted run
        bool tracked = false;
        bool rows_match = false;  // key == rows_key
        bool pending = true;      // its trackers miss a run with its store values
    };

    void refresh_keys(const Watershed& w, Kept& kept) const;
    std::size_t phase_offset(std::size_t p, int margin) const;

    bool planned_ = false;
    std::vector<Phase> phases_;
    std::vector<Kept> kept_;
    std::uint64_t versions_ = 0;

    // Per block.
    std::vector<int> rank_;         // per position: its place in the computation order
    std::vector<char> depends_;     // per position: downstream of (or) a watershed that changes
    std::vector<int> runs_;         // computation order
    std::vector<char> in_runs_;
    std::vector<int> upstream_;     // watersheds upstream of the members outside the runs
    std::vector<char> in_upstream_;
    std::vector<int> members_;
    std::vector<int> searched_;   // vector entries the search moves, in vector order
    // Watersheds outside the block with a capacity or threshold marked for calibration
    // (confluences, which have no entries in the vector): the threshold rule acts on them
    // at every evaluation.
    std::vector<int> thresholded_;
    int rest_concentration_lag_ = 2;  // largest lags of the watersheds outside the runs
    int rest_propagation_lag_ = 2;
    bool ties_ = false;            // some entry of the vector is tied to a watershed
    bool areas_refreshed_ = false;  // a run of the block was accepted
    std::vector<int> pending_;     // positions with `pending`, outside the runs

    // Per evaluation, kept so that evaluations allocate nothing of their own size.
    std::vector<char> valid_;
    std::vector<char> in_x_;
    std::vector<char> inflows_right_;
    std::vector<int> x_;        // the watersheds run, computation order
    std::vector<int> restored_;  // the watersheds whose kept rows are put in the histories
    std::vector<Watershed> backup_;  // per position, of the watersheds run
    States_collection start_;    // initial states shaped for start_sizes_
    Tree_sizes start_sizes_;
    bool start_ready_ = false;
    States_collection spun_up_;  // shaped for spun_up_sizes_
    Tree_sizes spun_up_sizes_;
    bool spun_up_ready_ = false;
};
