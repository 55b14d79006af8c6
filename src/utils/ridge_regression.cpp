#include "utils/ridge_regression.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

// LAPACK's minimum-norm least squares by divide-and-conquer SVD (reference Fortran
// interface, 32-bit integers, no hidden string lengths).
extern "C" void sgelsd_(const int* m, const int* n, const int* nrhs, float* a, const int* lda, float* b,
                        const int* ldb, float* s, const float* rcond, int* rank, float* work, const int* lwork,
                        int* iwork, int* info);

namespace {

// Marks values that cannot be computed: coefficients, predictions, means, deviations and errors.
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// k_fold_cross_validation scans these candidates in this order.
constexpr std::array<float, 11> lambda_grid{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f};
constexpr int n_folds = 10;

// An absent vector counts as zero values, so absent and empty are treated alike.
std::size_t size_of(const Variable& variable) { return variable.values ? variable.values->size() : 0; }

// Element (i, j) of an n-row column-major matrix.
inline std::size_t at(int i, int j, int n) {
    // Example: with n = 3, element (1, 2) sits at 1 + 2 * 3 = 7.
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
}

// A work size returned by a LAPACK query as a float, rounded up so that a value beyond
// float's exact integers is never taken short.
int work_size(float returned) {
    // Example: a returned 4096.0 becomes 4096.00049, then 4097; a returned 0 or less gives 1.
    const float up = std::ceil(std::nextafter(returned, std::numeric_limits<float>::infinity()));
    return std::max(1, static_cast<int>(up));
}

}  // namespace

bool Ridge_regression::shape(int& m, int& n) const {
    m = 0;
    n = 0;
    if (!x || x->empty() || !y.values) return false;
    const std::size_t rows = y.values->size();
    for (const Variable& v : *x)
        if (!v.values || v.values->size() != rows) return false;
    m = static_cast<int>(rows);
    n = static_cast<int>(x->size());
    return true;
}

void Ridge_regression::func(float lambda, float& error) {
    // A problem without x gets an empty coef, which regression leaves untouched; prediction then
    // fills y_pred with NaN.
    const std::size_t count = x ? x->size() : 0;
    if (!coef) coef.emplace();
    coef->resize(count);
    regression(lambda, *coef);
    prediction();
    compute_mse(error);
}

void Ridge_regression::k_fold_cross_validation(float& error) {
    // Whenever shape fails, the func call below comes out with error NaN. Without x, y_pred is
    // NaN. With lengths that differ, the coefficients are NaN. Without response values, y is
    // empty.
    int m = 0, n = 0;
    if (!shape(m, n)) {
        // Nothing to validate; func still leaves the problem in its documented state.
        func(0.0f, error);
        return;
    }
    if (!coef) coef.emplace();
    coef->resize(static_cast<std::size_t>(n));

    // Example: m = 25 gives fold = 2, so the folds validate rows 0-1, 2-3, ..., 18-19 and rows
    // 20-24 are never validated. m = 9 gives fold = 0 and empty validation ranges, so every fit
    // uses all rows.
    const int fold = static_cast<int>(std::floor(static_cast<float>(m) / 10.0f));
    const std::size_t rows = static_cast<std::size_t>(m);
    // Predictions per lambda and row. Rows that no fold validates (the last m mod 10, or
    // every row when m < 10) keep the prediction 0, so their error is y^2 for every lambda.
    std::vector<float> predicted(lambda_grid.size() * rows, 0.0f);

    // A separate problem holds the training rows, so this problem's x and y keep every row for
    // prediction.
    Ridge_regression training;
    training.x.emplace(static_cast<std::size_t>(n));
    for (Variable& v : *training.x) v.values.emplace();
    training.y.values.emplace();

    for (int k = 0; k < n_folds; ++k) {
        const int first = fold * k;
        const int last = std::min(fold * (k + 1), m);  // one past the validation rows
        // Copies, in order, the rows before first and those from last on.
        const auto keep_training_rows = [first, last](const std::vector<float>& from, std::vector<float>& to) {
            to.clear();
            for (int i = 0; i < static_cast<int>(from.size()); ++i)
                if (i < first || i >= last) to.push_back(from[static_cast<std::size_t>(i)]);
        };
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
            keep_training_rows(*(*x)[j].values, *(*training.x)[j].values);
        keep_training_rows(*y.values, *training.y.values);

        for (std::size_t l = 0; l < lambda_grid.size(); ++l) {
            // The training fit is the plain ridge solve, whatever an extension overrides.
            training.Ridge_regression::regression(lambda_grid[l], *coef);
            // The training coefficients went into this problem's coef, so prediction, through any
            // override, runs on this problem's full variables; only the validation rows of y_pred
            // are kept for this lambda.
            prediction();
            for (int i = first; i < last; ++i)
                predicted[l * rows + static_cast<std::size_t>(i)] = (*y_pred.values)[static_cast<std::size_t>(i)];
        }
    }

    // Mean squared error per lambda over all m rows, validated or not.
    float best_lambda = 0.0f;
    float best_error = 0.0f;
    bool found = false;
    const float count = static_cast<float>(m);
    for (std::size_t l = 0; l < lambda_grid.size(); ++l) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < rows; ++i) {
            const float r = (*y.values)[i] - predicted[l * rows + i];
            sum += r * r;
        }
        const float e = sum / count;
        // A NaN error never wins; if every lambda gives NaN, best_lambda stays 0.
        if (std::isnan(e)) continue;
        // The strict comparison keeps the smallest lambda among equal errors.
        if (!found || e < best_error) {
            best_lambda = lambda_grid[l];
            best_error = e;
            found = true;
        }
    }
    // Refits on every row with the chosen lambda, leaving coef, y_pred and error for it.
    func(best_lambda, error);
}

void Ridge_regression::quasi_newton_ridge(float lambda0, float h, int iterations, float& error) {
    // The gradient of func's error is taken by central differences of width h at x0 and x1, and
    // the secant through those gradients gives the next lambda, a Newton step on the derivative.
    // Each iteration costs four full fits. Example: lambda0 = 1, h = 0.5 evaluates func at 0.75
    // and 1.25 around 1, and at 1.25 and 1.75 around 1.5.
    const float half = h / 2.0f;
    float x0 = lambda0;
    float x1 = lambda0 + h;
    float result = lambda0;
    for (int it = 0; it < iterations; ++it) {
        float fa = 0.0f, fb = 0.0f;
        func(x1 - half, fa);
        func(x1 + half, fb);
        const float g1 = (fb - fa) / h;
        func(x0 - half, fa);
        func(x0 + half, fb);
        const float g0 = (fb - fa) / h;
        // Nearly equal gradients give no usable secant slope, so the search stops with the last
        // result.
        if (std::fabs(g0 - g1) < 1e-6f) break;
        const float r = (x1 - x0) / (g1 - g0);
        if (r < 0.0f) {
            // The secant points uphill: both points move one step up instead.
            x0 = x0 + h;
            x1 = x0 + h;
        } else {
            const float next = x1 - (x1 - x0) * g1 / (g1 - g0);
            // Only a secant step updates result; after an uphill move it keeps the last secant
            // lambda, or lambda0 if there was none.
            result = next;
            x0 = x1;
            x1 = next;
        }
    }
    // Final fit at the chosen lambda, since the last probe left coef and y_pred at x0 + half.
    func(result, error);
}

void Ridge_regression::regression(float lambda, std::span<float> out) const {
    int m = 0, n = 0;
    const bool consistent = shape(m, n);
    if (out.empty()) return;
    if (!consistent || out.size() != static_cast<std::size_t>(n)) {
        std::fill(out.begin(), out.end(), not_a_number);
        return;
    }
    const std::size_t nn = static_cast<std::size_t>(n);
    // a receives X'X in full, though cholesky_decomposition reads only its lower triangle; b
    // receives X'y.
    std::vector<float> a(nn * nn), l(nn * nn), b(nn), z(nn);
    const std::vector<float>& yv = *y.values;
    for (int j = 0; j < n; ++j) {
        const std::vector<float>& xj = *(*x)[static_cast<std::size_t>(j)].values;
        for (int i = 0; i < n; ++i) {
            const std::vector<float>& xi = *(*x)[static_cast<std::size_t>(i)].values;
            float sum = 0.0f;
            for (int k = 0; k < m; ++k) sum += xi[static_cast<std::size_t>(k)] * xj[static_cast<std::size_t>(k)];
            a[at(i, j, n)] = sum;
        }
        float sum = 0.0f;
        for (int k = 0; k < m; ++k) sum += xj[static_cast<std::size_t>(k)] * yv[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(j)] = sum;
    }
    // The penalty matrix enters squared: lambda^2 on the diagonal.
    for (int i = 0; i < n; ++i) a[at(i, i, n)] = a[at(i, i, n)] + lambda * lambda;

    // With lambda = 0.5 each diagonal entry has gained 0.25; lambda = 0 solves the plain normal
    // equations. l then satisfies l l' = a, and z solves l z = b.
    mod_ridge_regression::cholesky_decomposition(a, n, l);
    mod_ridge_regression::solve_linear_mat_inftri(l, n, b, z);

    // Back substitution with the transpose of l.
    const std::size_t last = nn - 1;
    // Solves l' c = z from the last row up; l(k, i) with k > i is entry (i, k) of l'.
    out[last] = z[last] / l[at(n - 1, n - 1, n)];
    for (int i = n - 2; i >= 0; --i) {
        float sum = 0.0f;
        for (int k = i + 1; k < n; ++k) sum += l[at(k, i, n)] * out[static_cast<std::size_t>(k)];
        out[static_cast<std::size_t>(i)] = (z[static_cast<std::size_t>(i)] - sum) / l[at(i, i, n)];
    }
}

void Ridge_regression::prediction() {
    int m = 0, n = 0;
    const bool consistent = shape(m, n);
    // Without a consistent shape, y_pred still takes as many values as y, so compute_mse can pair
    // them and give NaN.
    const std::size_t rows = consistent ? static_cast<std::size_t>(m) : size_of(y);
    if (!y_pred.values) y_pred.values.emplace();
    std::vector<float>& p = *y_pred.values;
    p.assign(rows, 0.0f);
    if (!consistent || !coef || coef->size() != static_cast<std::size_t>(n)) {
        // Coefficients that do not match the variables predict nothing.
        std::fill(p.begin(), p.end(), not_a_number);
        return;
    }
    // Accumulates one variable at a time over all rows, starting from the zeros set above.
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
        const float c = (*coef)[j];
        const std::vector<float>& xj = *(*x)[j].values;
        for (std::size_t i = 0; i < rows; ++i) p[i] = p[i] + c * xj[i];
    }
}

bool Ridge_regression::regression_lstsq() {
    int m = 0, n = 0;
    if (!shape(m, n) || m == 0) return false;
    const std::size_t rows = static_cast<std::size_t>(m);
    // sgelsd returns the n solution values in b, so b needs at least n rows even when m < n; the
    // rows past m stay zero. Example: m = 3, n = 5 gives ldb = 5.
    const int ldb = std::max({1, m, n});

    // sgelsd overwrites a_ and b_, so both are copied from the variables on every call; a_ is m x
    // n, column-major, with leading dimension m.
    a_.resize(rows * static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
        std::copy((*x)[j].values->begin(), (*x)[j].values->end(), a_.begin() + static_cast<std::ptrdiff_t>(j * rows));
    b_.assign(static_cast<std::size_t>(ldb), 0.0f);
    std::copy(y.values->begin(), y.values->end(), b_.begin());

    // A value that is not finite would reach LAPACK's scaling routines, whose argument
    // check stops the whole process; such a problem has no solution to give.
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!std::all_of(a_.begin(), a_.end(), finite) || !std::all_of(b_.begin(), b_.end(), finite)) return false;

    const int nrhs = 1;
    // Singular values below rcond times the largest count as zero, which sets the rank. Example: m
    // = 100, n = 3 gives 100 * 2^-23, about 1.19e-5.
    const float rcond = static_cast<float>(std::max(m, n)) * 0x1p-23f;
    int rank = 0;
    int info = 0;
    singular_.resize(static_cast<std::size_t>(std::min(m, n)));
    // The sizes depend on m and n only; resizing to an unchanged size keeps the buffers.
    const int query = -1;
    // The first call, with lwork = -1, only reports the work and iwork sizes; the second call
    // solves.
    float work_query = 0.0f;
    int iwork_query = 0;
    sgelsd_(&m, &n, &nrhs, a_.data(), &m, b_.data(), &ldb, singular_.data(), &rcond, &rank, &work_query, &query,
            &iwork_query, &info);
    if (info != 0) return false;
    work_.resize(static_cast<std::size_t>(work_size(work_query)));
    iwork_.resize(static_cast<std::size_t>(std::max(1, iwork_query)));
    const int lwork = static_cast<int>(work_.size());
    sgelsd_(&m, &n, &nrhs, a_.data(), &m, b_.data(), &ldb, singular_.data(), &rcond, &rank, work_.data(), &lwork,
            iwork_.data(), &info);
    if (info != 0) return false;

    if (!coef) coef.emplace();
    // The first n entries of b_ hold the minimum-norm solution.
    coef->assign(b_.begin(), b_.begin() + n);
    return true;
}

void Ridge_regression::destandardize() {
    if (!coef || !x || coef->size() != x->size()) return;
    std::vector<float>& c = *coef;
    const std::vector<Variable>& v = *x;
    const std::size_t n = c.size();
    const float sy = y.std;
    const float my = y.mean;
    // Each slope goes from standardised units to the data's: sy = 2, std = 4 and c = 0.5 give
    // 0.25. Every slope must be rescaled before the next loop, which uses them.
    for (std::size_t j = 0; j < n; ++j)
        if (v[j].std != 0.0f) c[j] = (sy / v[j].std) * c[j];
    // A zero-deviation variable's coefficient becomes c sy + my, less each rescaled slope times
    // its variable's mean; that is the intercept when the variable's values are all 1.
    for (std::size_t j = 0; j < n; ++j) {
        if (v[j].std != 0.0f) continue;
        c[j] = c[j] * sy + my;
        for (std::size_t s = 0; s < n; ++s)
            if (v[s].std != 0.0f) c[j] = c[j] - c[s] * v[s].mean;
    }
}

void Ridge_regression::compute_mse(float& mse) const {
    const std::size_t rows = size_of(y);
    if (rows == 0 || size_of(y_pred) != rows) {
        mse = not_a_number;
        return;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < rows; ++i) {
        const float r = (*y.values)[i] - (*y_pred.values)[i];
        sum += r * r;
    }
    // Divided by the row count, so the mean is over every row.
    mse = sum / static_cast<float>(static_cast<int>(rows));
}

namespace {

// normalize of up to four variables of the same size at once: each sum still runs in
// index order, but the independent sums share one loop instead of waiting on one another.
template <std::size_t N>
void normalize_together(std::array<Variable*, N> variables) {
    // standardize calls this only when every variable shares one nonzero size, so count is never
    // 0.
    const std::size_t size = size_of(*variables[0]);
    const float count = static_cast<float>(static_cast<int>(size));
    std::array<float*, N> values;
    for (std::size_t k = 0; k < N; ++k) values[k] = variables[k]->values->data();
    std::array<float, N> sums{};
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t k = 0; k < N; ++k) sums[k] += values[k][i];
    std::array<float, N> means;
    for (std::size_t k = 0; k < N; ++k) means[k] = sums[k] / count;
    std::array<float, N> squares{};
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t k = 0; k < N; ++k) {
            const float d = values[k][i] - means[k];
            squares[k] += d * d;
        }
    for (std::size_t k = 0; k < N; ++k) {
        const float std = std::sqrt(squares[k] / count);
        variables[k]->mean = means[k];
        variables[k]->std = std;
        if (std != 0.0f)
            for (std::size_t i = 0; i < size; ++i) values[k][i] = (values[k][i] - means[k]) / std;
    }
}

}  // namespace

void Ridge_regression::standardize() {
    std::vector<Variable*> all{&y};
    if (x)
        for (Variable& v : *x) all.push_back(&v);
    // The response's size decides which variables may be normalised together.
    const std::size_t size = size_of(y);
    // The same values as normalize variable by variable, computed in groups.
    std::size_t k = 0;
    while (k < all.size()) {
        // Example: the response and five variables of one size form a group of four, then a group
        // of two.
        const std::size_t group = std::min<std::size_t>(all.size() - k, 4);
        const bool same = size > 0 && std::all_of(all.begin() + static_cast<std::ptrdiff_t>(k),
                                                  all.begin() + static_cast<std::ptrdiff_t>(k + group),
                                                  [&](const Variable* v) { return size_of(*v) == size; });
        // A group with any size other than the response's, or an empty response, falls back to
        // normalize for its first variable only, and the next group starts one variable later.
        if (!same || group == 1) {
            mod_ridge_regression::normalize(*all[k]);
            ++k;
            continue;
        }
        if (group == 4) normalize_together<4>({all[k], all[k + 1], all[k + 2], all[k + 3]});
        if (group == 3) normalize_together<3>({all[k], all[k + 1], all[k + 2]});
        if (group == 2) normalize_together<2>({all[k], all[k + 1]});
        k += group;
    }
}

namespace mod_ridge_regression {

void normalize(Variable& variable) {
    const std::size_t size = size_of(variable);
    if (size == 0) {
        variable.mean = not_a_number;
        variable.std = not_a_number;
        return;
    }
    std::vector<float>& values = *variable.values;
    const float count = static_cast<float>(static_cast<int>(size));
    float sum = 0.0f;
    for (float v : values) sum += v;
    const float mean = sum / count;
    float squares = 0.0f;
    for (float v : values) {
        const float d = v - mean;
        squares += d * d;
    }
    // The count divides, not count - 1. Example: values 1 and 3 give mean 2 and std 1, and become
    // -1 and 1.
    const float std = std::sqrt(squares / count);
    variable.mean = mean;
    variable.std = std;
    // A constant variable is left as it is: it stands for the intercept.
    if (std != 0.0f)
        for (float& v : values) v = (v - mean) / std;
}

void cholesky_decomposition(std::span<const float> a, int n, std::span<float> l) {
    if (n <= 0) return;
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // Short spans, like n <= 0, return with l untouched.
    if (a.size() < nn || l.size() < nn) return;
    std::fill(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(nn), 0.0f);
    // Fills column 0 first, then columns 1 to n - 2, then the last diagonal entry alone; with n =
    // 1 that last step recomputes l(0, 0) to the same value. Example: a = [[4, 2], [2, 5]] gives
    // l(0,0) = 2, l(1,0) = 1 and l(1,1) = sqrt(5 - 1) = 2.
    l[at(0, 0, n)] = std::sqrt(a[at(0, 0, n)]);
    for (int i = 1; i < n; ++i) l[at(i, 0, n)] = a[at(i, 0, n)] / l[at(0, 0, n)];
    for (int j = 1; j < n - 1; ++j) {
        float squares = 0.0f;
        for (int k = 0; k < j; ++k) squares += l[at(j, k, n)] * l[at(j, k, n)];
        l[at(j, j, n)] = std::sqrt(a[at(j, j, n)] - squares);
        const float inverse = 1.0f / l[at(j, j, n)];
        for (int i = j + 1; i < n; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < j; ++k) sum += l[at(i, k, n)] * l[at(j, k, n)];
            l[at(i, j, n)] = (a[at(i, j, n)] - sum) * inverse;
        }
    }
    float squares = 0.0f;
    for (int k = 0; k < n - 1; ++k) squares += l[at(n - 1, k, n)] * l[at(n - 1, k, n)];
    l[at(n - 1, n - 1, n)] = std::sqrt(a[at(n - 1, n - 1, n)] - squares);
}

void solve_linear_mat_inftri(std::span<const float> l, int n, std::span<const float> b, std::span<float> z) {
    if (n <= 0) return;
    const std::size_t nn = static_cast<std::size_t>(n);
    if (l.size() < nn * nn || b.size() < nn || z.size() < nn) return;
    // Row i uses the values z(0) to z(i - 1) found before it. Example: l = [[2, 0], [1, 2]] and b
    // = (4, 5) give z0 = 2 and z1 = (5 - 1 * 2) / 2 = 1.5.
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < i; ++k) sum += l[at(i, k, n)] * z[static_cast<std::size_t>(k)];
        z[static_cast<std::size_t>(i)] = (b[static_cast<std::size_t>(i)] - sum) / l[at(i, i, n)];
    }
}

}  // namespace mod_ridge_regression
