// The half-life correction of a forecast: each series corrected by its error at the
// emission, the correction fading with each watershed's half-life, and the fit of those
// half-lives by hindcast over a two-pass grid.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forecast/forecast_output_collection.hpp"
#include "io/input.hpp"
#include "io/input_collection.hpp"
#include "io/output.hpp"
#include "io/output_collection.hpp"
#include "parameters/tree.hpp"
#include "utils/toml_error.hpp"

// Steps are numbered from 1, the emission step e being row 0 of every forecast series.
// Half-life tables hold one row per watershed (tree order) and two columns, column-major:
// the river half-lives at [0, n), the groundwater ones at [n, 2 n). Half-lives count
// time steps.
namespace mod_forecast_halflife {

// The correction text selects the half-life correction ("halflife", trailing blanks ignored).
bool is_halflife(const std::optional<std::string>& correction);

// Per-step decay factor of a half-life h [steps]: 2^(-1/h), 0 for h = 0.
float decay_factor(float h);

// The first pass of the fit over a scope of S steps: 21 candidates, 0.25 then every
// `step` = (4 S - 0.25) / 22 above it (the upper end 4 S is never tried).
std::vector<float> first_grid(int scope_steps, float& step);

// The second pass around the first pass's result r: the 15 inner points of
// [max(r - step, 0.05), r + step] divided in 16.
std::vector<float> second_grid(float result, float step);

// Every correction half-life that the correction `correction` uses is 0 or more (a factor
// above 1 makes the correction grow without bound); otherwise the error names the key and
// the watershed. None is used without the half-life correction, none of a kind whose
// observations `inputs` lack, and with `skip_fitted` none that a fit replaces
// (halflife_estimation).
void check_halflives(const Tree& tree, const Input_collection& inputs, const std::optional<std::string>& correction,
                     bool skip_fitted, Error& error);

// Corrects every series by its own error at the emission (row 0) against the observation
// of step `emission`, fading by the factor of each column's half-life over the following
// rows (0: no correction). Nothing without observations or outside their steps.
void correct_series(std::span<Output> series, const Input& observations, int emission,
                    std::span<const float> halflives);

// With the correction "halflife", the river flow and the water table members of
// `forecast` corrected by their error at the emission step `emission`, each watershed with
// its own half-lives. A kind without observations is left as it is.
void correct_forecast(Forecast_output_collection& forecast, const Tree& tree, const Input_collection& inputs,
                      const std::optional<std::string>& correction, int emission, Error& error);

// The scores of candidate half-life tables over hindcast windows: for each emission step
// scored, the forecast window of each kind with observations (the scope's steps from the
// emission on) corrected with every candidate and compared with the observations. Each
// candidate stands in for the half-lives of the watersheds asking for a fit; the others
// keep their own.
class Hindcast_scores {
public:
    // Ready to score the candidates (2 n each, n the tree's watersheds) on windows of
    // `scope` steps of the simulated series, which the caller's runs fill. Without
    // `corrected` the windows are scored as they are. A candidate used below 0, or NaN,
    // is refused.
    void init(std::span<const std::vector<float>> candidates, const Tree& tree, const Input_collection& inputs,
              const Output_collection& simulated, int scope, bool corrected, Error& error);

    // Adds the window starting at step `emission`, as the simulated series hold it now.
    void score(int emission);

    // errors[c] <- per watershed and kind, the root of the mean over the windows scored of
    // each window's mean squared error for candidate c (NaN where none could be scored).
    void errors(std::vector<std::vector<float>>& errors) const;

private:
    // One kind (river or groundwater) with observations.
    struct Kind {
        const Input* observations;
        const Output* simulated;
        std::size_t offset;  // of the kind in a table
        int columns;
        std::vector<float> factor;   // [column * n_candidates + candidate]
        std::vector<int> nonzero;    // the same, 1 for a half-life other than 0, else 0
        std::vector<int> stop;       // per candidate: the last corrected row
    };
    int scope_ = 0;
    std::size_t n_candidates_ = 0;
    std::vector<Kind> kinds_;
    std::vector<std::vector<float>> totals_;  // per candidate and cell: the sum of window scores
    std::vector<int> contributions_;           // per cell: the windows scored
    std::vector<float> running_;               // per candidate, for one window
    std::vector<float> sums_;
};

// The candidate tables (2 n each) scored by one sweep of hindcasts: errors[c] receives the
// errors of candidates[c], as Hindcast_scores::errors gives them.
using Hindcast = std::function<void(std::span<const std::vector<float>> candidates,
                                    std::vector<std::vector<float>>& errors, Error& error)>;

// Fits every cell of `halflives` (2 n) over a scope of `scope_steps` steps: the first grid
// for every cell at once, then each cell's second grid around its first result; a later
// candidate replaces the result only when strictly better, and NaN never does. A cell no
// hindcast could score keeps 0.05.
void fit(int scope_steps, std::span<float> halflives, const Hindcast& hindcast, Error& error);

}  // namespace mod_forecast_halflife
