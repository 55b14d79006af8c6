// The least-squares estimates inside a calibration run: once a watershed's own stores
// have run, the parameters acting linearly on its river flow (the area, the exchange and
// the river pumping coefficient) and on its water table (the storage coefficient, the
// base level, the groundwater pumping and influence coefficients) are estimated from its
// observations over the calibration window; only those marked for calibration change.
#pragma once

#include <span>
#include <vector>

#include "io/input.hpp"
#include "io/input_collection.hpp"
#include "io/output_collection.hpp"
#include "parameters/watershed.hpp"
#include "utils/ridge_regression.hpp"

namespace mod_least_squares {

// A series takes part once it holds values.
inline bool holds(const Input& series) { return series.data.has_value() && !series.data->empty(); }

}  // namespace mod_least_squares

// What an estimate reads of the run.
struct Estimate_run {
    const Input_collection& inputs;
    const Output_collection& outputs;
    int window_first;  // calibration window [steps from 1]
    int window_last;
    int period_first;  // simulation period [steps from 1], over which the lag stores run
    int period_last;
    int n_steps;
    int deltat;        // [s]
    int n_influences;  // influence series of the tree
};

class Least_squares {
public:
    // Of the watershed w at `position`, from the observed river flow minus the upstream
    // inflow (one value per input step; `missing` marks a missing observation).
    void riverflow(const Estimate_run& run, Watershed& w, int position, std::span<const float> residual,
                   float missing);
    // Of the watershed w at `position`, from the observed water table.
    void watertable(const Estimate_run& run, Watershed& w, int position, std::span<const float> observed,
                    float missing);

private:
    // The steps of the calibration window holding an observation, into retained_.
    void retain(const Estimate_run& run, std::span<const float> observed, float missing);

    // Kept between runs so that an estimate allocates nothing of its own size.
    std::vector<float> effect_;
    std::vector<int> retained_;
    std::vector<int> influence_vars_;
    Ridge_regression regression_;
};
