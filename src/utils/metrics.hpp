// Goodness-of-fit criteria (Nash-Sutcliffe, Kling-Gupta, Kling-Gupta 2012, ratio of
// means) of simulated against observed series, column by column, and the score records.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// The scores of one watershed. 1e20 marks a score that cannot be computed.
struct Abstract_metrics {
    float nse = 0.0f;
};

// Groundwater level: its Nash-Sutcliffe efficiency only.
struct Metrics_groundwater : Abstract_metrics {};

// River flow: each criterion on the flows, their square roots and their logarithms.
struct Metrics_riverflow : Abstract_metrics {
    float nse_sqrt = 0.0f;
    float nse_log = 0.0f;
    float kge = 0.0f;
    float kge_sqrt = 0.0f;
    float kge_log = 0.0f;
    float kge_2012 = 0.0f;
    float kge_2012_sqrt = 0.0f;
    float kge_2012_log = 0.0f;
    float ratio = 0.0f;

    // The ten values in the order of the metrics file and of the Python module
    // (the order of riverflow_columns), which is not the field order.
    std::array<float, 10> in_file_order() const {
        return {nse, kge, kge_2012, nse_sqrt, kge_sqrt, kge_2012_sqrt, nse_log, kge_log, kge_2012_log, ratio};
    }
};

namespace mod_metrics {

inline constexpr float missing_score = 1e20f;

// Every score missing, as over steps without observations.
inline void set_missing(Metrics_riverflow& m) {
    m.nse = m.nse_sqrt = m.nse_log = m.kge = m.kge_sqrt = m.kge_log = m.kge_2012 = m.kge_2012_sqrt = m.kge_2012_log =
        m.ratio = missing_score;
}
inline void set_missing(Metrics_groundwater& m) { m.nse = missing_score; }

inline constexpr std::array<std::string_view, 10> riverflow_columns{
    "NSE", "KGE", "KGE_2012", "NSE_sqrt", "KGE_sqrt", "KGE_2012_sqrt", "NSE_log", "KGE_log", "KGE_2012_log", "Ratio"};

// A read-only section of a matrix of steps (rows) by watersheds (columns), read in
// place: element (r, c), both 0-based, is data[column(c) * col_stride + r * row_stride],
// where column(c) is col_index[c] when a column list is given, else c.
struct Matrix_view {
    const float* data = nullptr;
    int rows = 0;
    int cols = 0;
    std::ptrdiff_t row_stride = 1;
    std::ptrdiff_t col_stride = 0;
    const int* col_index = nullptr;

    float at(int r, int c) const {
        const std::ptrdiff_t column = col_index != nullptr ? col_index[c] : c;
        return data[column * col_stride + r * row_stride];
    }
};

// Steps first_step to last_step (1-based, inclusive) of every column of a column-major
// series of n_rows rows (element (row, col) at col * n_rows + row). The range is cut to
// the rows the series holds; last_step < first_step gives no rows.
Matrix_view steps_section(std::span<const float> values, int n_rows, int first_step, int last_step);

// The same rows, and only the listed columns (0-based), in list order. The list must
// outlive the view.
Matrix_view steps_section(std::span<const float> values, int n_rows, int first_step, int last_step,
                          std::span<const int> columns);

// The criteria share one signature, so a caller can choose one by name. Each gives one
// value per column of `simulated`; a pair counts only when neither value equals
// `missing` exactly. A column whose observations (over all its rows) all equal
// `missing`, or that `observed` does not have, gives 1e20. Only the rows both matrices
// have are read. Zero denominators give the infinities or NaN of the float division.
using Criterion = std::vector<float> (*)(const Matrix_view& observed, const Matrix_view& simulated, float missing);

std::vector<float> nse(const Matrix_view& observed, const Matrix_view& simulated, float missing);
std::vector<float> kge(const Matrix_view& observed, const Matrix_view& simulated, float missing);
std::vector<float> kge_2012(const Matrix_view& observed, const Matrix_view& simulated, float missing);
// Simulated mean over observed mean; 1e20 also when the observed mean is exactly 0.
std::vector<float> ratio(const Matrix_view& observed, const Matrix_view& simulated, float missing);

}  // namespace mod_metrics
