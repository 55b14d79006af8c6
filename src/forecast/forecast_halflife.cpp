/*
 * Corrects forecast series by their error at the emission step, fading with a per-watershed
 * half-life, and fits those half-lives by hindcast. correct_forecast validates through
 * check_halflives, gathers each kind's half-lives in tree order and hands them to correct_series.
 * Hindcast_scores is used as init once per candidate set, then score for each emission once the
 * simulated series are filled, then errors. It repeats correct_series's arithmetic for every
 * candidate at once instead of correcting copies. fit calls the hindcast twice: first on
 * first_grid's uniform tables, then on tables built from each cell's second_grid, keeping per cell
 * the lowest error seen.
 */
#include "forecast/forecast_halflife.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "utils/text.hpp"

namespace {

constexpr float ln2 = 0.6931472f;
constexpr float first_halflife = 0.05f;  // the fit's initial, fallback and smallest value

// Clamps a negative count to 0 before it becomes an index or a vector size.
std::size_t size(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// `value` when `keep`, else +0 (and x - +0 is x exactly, so an uncorrected value is x
// itself). A mask rather than a branch: with trapping floating point the compiler turns
// no float select into vector code.
inline float kept_if(float value, bool keep) {
    // keep true gives 0 - 1 = 0xFFFFFFFF, so every bit of value passes; keep false gives 0, the
    // bits of +0.
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(keep);
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) & mask);
}

// Null when the kind has no observation data, which makes callers skip that kind.
const Input* observations_of(const Input& series) { return series.data ? &series : nullptr; }

}  // namespace

namespace mod_forecast_halflife {

bool is_halflife(const std::optional<std::string>& correction) {
    return correction && mod_text::trim_right(*correction) == "halflife";
}

float decay_factor(float h) { return h != 0.0f ? std::exp(-(ln2 / h)) : 0.0f; }

std::vector<float> first_grid(int scope_steps, float& step) {
    float lower = 0.25f;
    const float upper = 4.0f * static_cast<float>(scope_steps);
    // Example S = 10: upper 40, step = 39.75 / 22 ≈ 1.8068, so the grid runs 0.25, 2.057, ... up
    // to 0.25 + 20 step ≈ 36.39.
    step = (upper - lower) / 22.0f;
    // Moved one step down so that k = 1 lands on 0.25 itself.
    lower = lower - step;
    std::vector<float> grid(21);
    for (int k = 1; k <= 21; ++k) grid[size(k - 1)] = lower + static_cast<float>(k) * step;
    return grid;
}

std::vector<float> second_grid(float result, float step) {
    float lower = result - step;
    const float upper = result + step;
    // Near the bottom the interval is cut at 0.05: r = 0.25 with step 1.8068 gives [0.05, 2.0568].
    if (lower < first_halflife) lower = first_halflife;
    // Sixteenths of the interval; in the example above inner ≈ 0.1254, so the points run from
    // 0.175 to 1.931, both ends excluded.
    const float inner = (upper - lower) * 0.0625f;
    std::vector<float> grid(15);
    for (int k = 1; k <= 15; ++k) grid[size(k - 1)] = lower + static_cast<float>(k) * inner;
    return grid;
}

void check_halflives(const Tree& tree, const Input_collection& inputs, const std::optional<std::string>& correction,
                     bool skip_fitted, Error& error) {
    // Nothing to check without watersheds or when another correction is selected.
    if (!tree.watersheds || !is_halflife(correction)) return;
    for (const Watershed& w : *tree.watersheds) {
        for (const auto& [kind, parameter, observations] :
             {std::tuple{"river", &w.forecast.river, &inputs.riverobs},
              std::tuple{"groundwater", &w.forecast.groundwater, &inputs.groundwaterobs}}) {
            if (observations_of(*observations) == nullptr) continue;
            // NaN fails >= 0, so a NaN half-life is reported as invalid too.
            if ((skip_fitted && parameter->halflife_estimation) || parameter->halflife >= 0.0f) continue;
            set_error(error, "Invalid value " + mod_text::float_text(parameter->halflife) + " of forecast." +
                                 kind + ".halflife for watershed " + std::to_string(w.id) +
                                 ": expected a half-life of 0 or more.");
            // Only the first invalid half-life is reported, in tree order with river before
            // groundwater.
            return;
        }
    }
}

void correct_series(std::span<Output> series, const Input& observations, int emission,
                    std::span<const float> halflives) {
    // emission is a 1-based step read from observation row emission - 1; outside 1..ntime nothing
    // changes.
    if (!observations.data || emission < 1 || emission > observations.ntime) return;
    // A column needs both an observation column and a half-life; extra ones are ignored.
    const int n_columns = std::min(observations.nvar, static_cast<int>(halflives.size()));
    std::vector<float> factor(size(n_columns));
    for (int j = 0; j < n_columns; ++j)
        factor[size(j)] = decay_factor(halflives[size(j)]);
    std::vector<float> err(size(n_columns));
    std::vector<float> running(size(n_columns));
    for (Output& s : series) {
        const int columns = std::min(n_columns, s.nvar);
        if (columns <= 0 || s.ntime <= 0 || !s.holds(s.ntime, columns)) continue;
        for (int j = 0; j < columns; ++j) {
            const float observed = observations.column(j)[size(emission - 1)];
            // A missing observation gives an error of 0, so that column of this series keeps its
            // values.
            err[size(j)] = observed != observations.nodata ? s.cell(0, j) - observed : 0.0f;
            // running holds f^r for row r, starting at f for row 1.
            running[size(j)] = factor[size(j)];
        }
        for (int j = 0; j < columns; ++j)
            if (halflives[size(j)] != 0.0f) s.cell(0, j) = s.cell(0, j) - err[size(j)];
        for (int row = 1; row < s.ntime; ++row) {
            // Example h = 1 (f = 0.5) and err = 2: row 1 loses 1, row 2 loses 0.5, row 3 loses
            // 0.25.
            for (int j = 0; j < columns; ++j) s.cell(row, j) = s.cell(row, j) - err[size(j)] * running[size(j)];
            // Once every factor has underflowed to 0 the series is done; Hindcast_scores::init
            // derives its stop row so that scoring ends at the same row.
            bool all_zero = true;
            for (int j = 0; j < columns; ++j) {
                running[size(j)] = running[size(j)] * factor[size(j)];
                all_zero = all_zero && running[size(j)] == 0.0f;
            }
            // Later rows would only lose 0.
            if (all_zero) break;
        }
    }
}

void correct_forecast(Forecast_output_collection& forecast, const Tree& tree, const Input_collection& inputs,
                      const std::optional<std::string>& correction, int emission, Error& error) {
    if (!is_halflife(correction)) return;
    // skip_fitted is false here: fitted half-lives must be valid by now, like the rest.
    check_halflives(tree, inputs, correction, false, error);
    if (error || !tree.watersheds) return;
    std::vector<float> halflives;
    // One buffer, refilled per kind and indexed by tree position to match the series' columns.
    halflives.reserve(tree.watersheds->size());
    // A kind is corrected only when both its observations and its forecast series exist.
    if (inputs.riverobs.data && forecast.riverflow) {
        for (const Watershed& w : *tree.watersheds) halflives.push_back(w.forecast.river.halflife);
        correct_series(*forecast.riverflow, inputs.riverobs, emission, halflives);
    }
    halflives.clear();
    if (inputs.groundwaterobs.data && forecast.watertable) {
        for (const Watershed& w : *tree.watersheds) halflives.push_back(w.forecast.groundwater.halflife);
        correct_series(*forecast.watertable, inputs.groundwaterobs, emission, halflives);
    }
}

void Hindcast_scores::init(std::span<const std::vector<float>> candidates, const Tree& tree,
                           const Input_collection& inputs, const Output_collection& simulated, int scope,
                           bool corrected, Error& error) {
    const int n = tree.nwatershed;
    const std::size_t n_candidates = candidates.size();
    scope_ = scope;
    n_candidates_ = n_candidates;
    kinds_.clear();
    // Every table starts at 0, with a cell per watershed and kind whether or not the kind has
    // observations.
    totals_.assign(n_candidates, std::vector<float>(2 * size(n), 0.0f));
    contributions_.assign(2 * size(n), 0);
    running_.assign(n_candidates, 0.0f);
    sums_.assign(n_candidates, 0.0f);

    // Per kind with observations: the half-life of every candidate at every column (the
    // candidate where the watershed asks for a fit, its own value elsewhere), its factor,
    // and the row after which the correction of a candidate's series stops (its every
    // running factor 0), so the scores are those of correcting each series in turn.
    for (const auto& [observed, series, offset] :
         {std::tuple{observations_of(inputs.riverobs), &simulated.riverflow, std::size_t{0}},
          std::tuple{observations_of(inputs.groundwaterobs), &simulated.watertable, size(n)}}) {
        if (observed == nullptr) continue;
        // Only columns present in both the observations and the tree are scored.
        Kind kind{observed, series, offset, std::min(observed->nvar, n), {}, {}, {}};
        kind.factor.assign(size(kind.columns) * n_candidates, 0.0f);
        kind.nonzero.assign(size(kind.columns) * n_candidates, 0);
        kind.stop.assign(n_candidates, 0);
        // Without corrected, the factors, flags and stops stay 0, so score removes nothing and
        // every candidate scores the raw series.
        for (std::size_t c = 0; c < n_candidates && corrected; ++c) {
            int stop = 0;
            for (int j = 0; j < kind.columns; ++j) {
                const Watershed& w = (*tree.watersheds)[size(j)];
                const Forecast_parameter& p = offset == 0 ? w.forecast.river : w.forecast.groundwater;
                // Candidate c's value for this watershed sits at offset + j of its table.
                const float h = p.halflife_estimation ? candidates[c][offset + size(j)] : p.halflife;
                // Written as a negation so that NaN fails too.
                if (!(h >= 0.0f)) {
                    set_error(error, "Half-life candidates must be 0 or more.");
                    return;
                }
                const float f = decay_factor(h);
                kind.factor[size(j) * n_candidates + c] = f;
                kind.nonzero[size(j) * n_candidates + c] = h != 0.0f ? 1 : 0;
                int underflow = scope;
                float running = f;
                // Finds the first s with f^(s+1) = 0, the row after which correct_series would
                // break: h = 0 gives f = 0 and stop 1, while f = 0.5 does not underflow over a
                // short scope, so the stop stays at scope.
                for (int s = 1; s <= scope; ++s) {
                    running = running * f;
                    if (running == 0.0f) {
                        underflow = s;
                        break;
                    }
                }
                // The latest row over the columns, because correct_series stops only when all its
                // factors are 0.
                stop = std::max(stop, underflow);
            }
            kind.stop[c] = stop;
        }
        kinds_.push_back(std::move(kind));
    }
}

void Hindcast_scores::score(int emission) {
    const int scope = scope_;
    const std::size_t n_candidates = n_candidates_;
    for (const Kind& kind : kinds_) {
        const Input& o = *kind.observations;
        const float missing = o.nodata;
        // Rows 0 .. scope - 1 of the window: the emission step and the next scope - 1.
        const int rows = std::min(scope, o.ntime - (emission - 1));
        for (int j = 0; j < kind.columns; ++j) {
            const float* observed = o.column(j).data() + (emission - 1);
            const float* simulated = kind.simulated->column(j).data() + (emission - 1);
            int scored = 0;
            // Only observed rows count: a window of 3 rows with observations at rows 0 and 2 has
            // scored = 2.
            for (int t = 0; t < rows; ++t) scored += observed[t] != missing ? 1 : 0;
            // A column with no observation in the window adds no score and no contribution.
            if (scored == 0) continue;
            // The error at the emission row; if it is missing there, it is 0 and the window is
            // scored uncorrected.
            const float err = observed[0] != missing ? simulated[0] - observed[0] : 0.0f;
            // For column j the candidates' factors and flags are contiguous, so the inner loops
            // stride over candidates.
            const float* factor = kind.factor.data() + size(j) * n_candidates;
            const int* nonzero = kind.nonzero.data() + size(j) * n_candidates;
            const int* stop = kind.stop.data();
            float* r = running_.data();
            float* sum = sums_.data();
            for (std::size_t c = 0; c < n_candidates; ++c) {
                r[c] = factor[c];
                sum[c] = 0.0f;
            }
            if (rows > 0 && observed[0] != missing) {
                for (std::size_t c = 0; c < n_candidates; ++c) {
                    const float removed = kept_if(err, nonzero[c] != 0);
                    // The same float operations in the same order as correct_series, so the score
                    // is that of the series it would produce.
                    const float d = (simulated[0] - removed) - observed[0];
                    sum[c] = sum[c] + d * d;
                }
            }
            for (int t = 1; t < rows; ++t) {
                if (observed[t] != missing) {
                    const float x = simulated[t];
                    const float y = observed[t];
                    for (std::size_t c = 0; c < n_candidates; ++c) {
                        // Past a candidate's stop row correct_series no longer touches the row, so
                        // nothing is removed.
                        const float removed = kept_if(err * r[c], t <= stop[c]);
                        const float d = (x - removed) - y;
                        sum[c] = sum[c] + d * d;
                    }
                }
                // Advanced at missing rows as well, so r[c] equals f^t at row t.
                for (std::size_t c = 0; c < n_candidates; ++c) r[c] = r[c] * factor[c];
            }
            const std::size_t cell = kind.offset + size(j);
            for (std::size_t c = 0; c < n_candidates; ++c)
                totals_[c][cell] = totals_[c][cell] + sum[c] / static_cast<float>(scored);
            ++contributions_[cell];
        }
    }
}

void Hindcast_scores::errors(std::vector<std::vector<float>>& errors) const {
    // A cell never scored has a total of 0 over 0 contributions, which gives NaN.
    errors = totals_;
    for (std::vector<float>& table : errors)
        for (std::size_t cell = 0; cell < table.size(); ++cell)
            table[cell] = std::sqrt(table[cell] / static_cast<float>(contributions_[cell]));
}

void fit(int scope_steps, std::span<float> halflives, const Hindcast& hindcast, Error& error) {
    const std::size_t cells = halflives.size();
    // Cells start at 0.05 with a best error of 1e10, so an error of 1e10 or more is never kept.
    std::vector<float> result(cells, first_halflife);
    std::vector<float> best(cells, 1e10f);
    // Candidates are kept in the order they are tried: a later one replaces the result
    // only when strictly better, and NaN never does.
    const auto keep_best = [&](const std::vector<std::vector<float>>& tables,
                               const std::vector<std::vector<float>>& errors) {
        for (std::size_t c = 0; c < tables.size(); ++c)
            for (std::size_t i = 0; i < cells; ++i)
                if (errors[c][i] < best[i]) {
                    best[i] = errors[c][i];
                    result[i] = tables[c][i];
                }
    };

    float step = 0.0f;
    const std::vector<float> first = first_grid(scope_steps, step);
    std::vector<std::vector<float>> tables;
    // First pass: each of the 21 tables gives every cell the same half-life.
    for (const float candidate : first) tables.emplace_back(cells, candidate);
    std::vector<std::vector<float>> errors;
    hindcast(tables, errors, error);
    if (error) return;
    keep_best(tables, errors);

    // Second pass: table k holds, in every cell, the k-th point of that cell's own grid.
    tables.assign(15, std::vector<float>(cells));
    for (std::size_t i = 0; i < cells; ++i) {
        // A cell that no first-pass error improved still holds 0.05 and is searched around it.
        const std::vector<float> second = second_grid(result[i], step);
        for (std::size_t k = 0; k < second.size(); ++k) tables[k][i] = second[k];
    }
    hindcast(tables, errors, error);
    if (error) return;
    // best is not reset, so a second-pass candidate must beat the first pass's best.
    keep_best(tables, errors);

    // halflives is written only when both passes succeed; on error it keeps its old values.
    std::copy(result.begin(), result.end(), halflives.begin());
}

}  // namespace mod_forecast_halflife
