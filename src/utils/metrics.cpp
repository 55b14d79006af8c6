/*
 * Scores simulated series against observed ones column by column, skipping each row where either
 * value equals the missing value. steps_section first cuts a range of time steps out of a
 * column-major array as a Matrix_view, optionally restricted to listed columns. per_column then
 * walks the rows and columns the observed and simulated views share and builds a Column for each.
 * On each Column it applies a scoring lambda, which reads the complete pairs through
 * Column::pairs, masked_means and spreads.
 */
#include "metrics.hpp"

#include <algorithm>
#include <cmath>

namespace mod_metrics {

// `values` holds n_rows steps per column, one column after another. The view starts at step
// first_step (from 1) of column 0, and steps advance by 1 and columns by n_rows. Example: 30
// values with n_rows 10 give 3 columns; steps 3 to 5 start at index 2 with three rows, and step 3
// of column 1 is at index 12. Steps are clamped to 1..n_rows, and an empty range points at the
// start of the array with 0 rows.
Matrix_view steps_section(std::span<const float> values, int n_rows, int first_step, int last_step) {
    Matrix_view view;
    if (n_rows <= 0) return view;
    const int first = std::max(first_step, 1);
    const int last = std::min(last_step, n_rows);
    view.data = values.data() + (first - 1);
    view.rows = std::max(last - first + 1, 0);
    view.cols = static_cast<int>(values.size() / static_cast<std::size_t>(n_rows));
    view.row_stride = 1;
    view.col_stride = n_rows;
    if (view.rows == 0) view.data = values.data();
    return view;
}

Matrix_view steps_section(std::span<const float> values, int n_rows, int first_step, int last_step,
                          std::span<const int> columns) {
    Matrix_view view = steps_section(values, n_rows, first_step, last_step);
    const int available = view.cols;
    // A listed column the series does not have would read outside it.
    const bool valid = std::all_of(columns.begin(), columns.end(),
                                   [available](int c) { return c >= 0 && c < available; });
    // One bad index empties the whole view (0 columns) rather than dropping that column. Otherwise
    // cols is the number of listed columns, and col_index points at the caller's list, which must
    // outlive the view.
    view.cols = valid ? static_cast<int>(columns.size()) : 0;
    view.col_index = columns.data();
    return view;
}

namespace {

// Walks the complete pairs (neither value missing) of one column in row order.
struct Column {
    const Matrix_view& observed;
    const Matrix_view& simulated;
    int column;
    int rows;
    float missing;

    template <class F>
    void pairs(F&& f) const {
        for (int r = 0; r < rows; ++r) {
            const float o = observed.at(r, column);
            const float s = simulated.at(r, column);
            // A pair counts only when neither value equals `missing` exactly.
            if (o != missing && s != missing) f(o, s);
        }
    }

    bool has_observation() const {
        for (int r = 0; r < rows; ++r)
            if (observed.at(r, column) != missing) return true;
        return false;
    }
};

struct Means {
    float observed = 0.0f;
    float simulated = 0.0f;
};

Means masked_means(const Column& column) {
    int n = 0;
    float sum_o = 0.0f;
    float sum_s = 0.0f;
    column.pairs([&](float o, float s) {
        ++n;
        sum_o += o;
        sum_s += s;
    });
    // With no complete pair the count is clamped to 1, so both means come out 0 instead of
    // dividing by zero. This happens when a column has observations but every simulated value
    // beside them is missing.
    const auto count = static_cast<float>(std::max(n, 1));
    return {sum_o / count, sum_s / count};
}

// Square roots of the sums of squared deviations, and the co-deviation.
struct Spreads {
    float sigma_o = 0.0f;
    float sigma_s = 0.0f;
    float cov = 0.0f;
};

Spreads spreads(const Column& column, const Means& mean) {
    float sum_oo = 0.0f;
    float sum_ss = 0.0f;
    float sum_so = 0.0f;
    column.pairs([&](float o, float s) {
        const float d_o = o - mean.observed;
        const float d_s = s - mean.simulated;
        sum_oo += d_o * d_o;
        sum_ss += d_s * d_s;
        sum_so += d_s * d_o;
    });
    // The sums are not divided by the pair count. Every score built on them uses ratios in which
    // that count cancels, so r, sigma_s / sigma_o and the ratio of coefficients of variation equal
    // those from the usual standard deviations.
    return {std::sqrt(sum_oo), std::sqrt(sum_ss), sum_so};
}

template <class Score>
std::vector<float> per_column(const Matrix_view& observed, const Matrix_view& simulated, float missing,
                              Score score) {
    // One score per simulated column, preset to missing_score. Columns beyond the observed view's,
    // and columns with no observed value in the shared rows, keep it.
    std::vector<float> result(static_cast<std::size_t>(std::max(simulated.cols, 0)), missing_score);
    const int rows = std::min(observed.rows, simulated.rows);
    const int cols = std::min(observed.cols, simulated.cols);
    for (int j = 0; j < cols; ++j) {
        const Column column{observed, simulated, j, rows, missing};
        if (column.has_observation()) result[static_cast<std::size_t>(j)] = score(column);
    }
    return result;
}

// 1 minus the distance from (1, 1, 1) of the correlation, the ratio of the means and the
// variability term, which is what the two Kling-Gupta efficiencies differ in.
template <class Variability>
std::vector<float> kling_gupta(const Matrix_view& observed, const Matrix_view& simulated, float missing,
                               Variability variability) {
    return per_column(observed, simulated, missing, [&](const Column& column) {
        const Means mean = masked_means(column);
        const Spreads sp = spreads(column, mean);
        // A simulation equal to the observations gives r, beta and v all 1 and a score of 1.
        const float r = sp.cov / (sp.sigma_o * sp.sigma_s);
        const float beta = mean.simulated / mean.observed;
        const float v = variability(mean, sp);
        return 1.0f - std::sqrt((r - 1.0f) * (r - 1.0f) + (beta - 1.0f) * (beta - 1.0f) + (v - 1.0f) * (v - 1.0f));
    });
}

}  // namespace

std::vector<float> nse(const Matrix_view& observed, const Matrix_view& simulated, float missing) {
    return per_column(observed, simulated, missing, [](const Column& column) {
        const Means mean = masked_means(column);
        float error = 0.0f;
        float spread = 0.0f;
        column.pairs([&](float o, float s) {
            const float e = o - s;
            const float d = o - mean.observed;
            error += e * e;
            spread += d * d;
        });
        // One minus squared errors over squared deviations from the observed mean. Example:
        // observed {1, 3} and simulated {2, 2} give mean 2, error 1 + 1 = 2 and spread 2, so the
        // score is 0.
        return 1.0f - error / spread;
    });
}

std::vector<float> kge(const Matrix_view& observed, const Matrix_view& simulated, float missing) {
    return kling_gupta(observed, simulated, missing,
                       [](const Means&, const Spreads& sp) { return sp.sigma_s / sp.sigma_o; });
}

std::vector<float> kge_2012(const Matrix_view& observed, const Matrix_view& simulated, float missing) {
    // The variability term is the ratio of coefficients of variation; kge uses the plain ratio of
    // spreads instead.
    return kling_gupta(observed, simulated, missing, [](const Means& mean, const Spreads& sp) {
        return (sp.sigma_s / mean.simulated) / (sp.sigma_o / mean.observed);
    });
}

std::vector<float> ratio(const Matrix_view& observed, const Matrix_view& simulated, float missing) {
    return per_column(observed, simulated, missing, [](const Column& column) {
        const Means mean = masked_means(column);
        // An observed mean of exactly 0, which includes a column with no complete pair, gives
        // missing_score instead of a division by zero.
        return mean.observed == 0.0f ? missing_score : mean.simulated / mean.observed;
    });
}

}  // namespace mod_metrics
