// Linear regression problems: a response and explanatory variables over the same
// observations, solved by ordinary least squares on standardised values (LAPACK sgelsd)
// or by ridge regression with the penalty chosen by cross-validation. All in float32.
#pragma once

#include <optional>
#include <span>
#include <vector>

// One regression variable: its values over the retained observations and, once
// normalised, their mean and population deviation (0 for a constant variable, which is
// then left as it is and plays the part of the intercept).
struct Variable {
    std::optional<std::vector<float>> values;
    float mean = 0.0f;
    float std = 0.0f;
};

// Usual order of use: fill x and y (same number of values), standardize,
// regression_lstsq, destandardize, then read coef in the units of the data.
class Ridge_regression {
public:
    std::optional<std::vector<Variable>> x;  // explanatory variables, one per coefficient
    Variable y_pred;                         // predicted response (ridge operations only)
    Variable y;                              // response
    std::optional<std::vector<float>> coef;  // one per explanatory variable

    virtual ~Ridge_regression() = default;
    Ridge_regression() = default;
    Ridge_regression(const Ridge_regression&) = default;
    Ridge_regression(Ridge_regression&&) = default;
    Ridge_regression& operator=(const Ridge_regression&) = default;
    Ridge_regression& operator=(Ridge_regression&&) = default;

    // regression into coef (sized here, one per variable) at lambda, prediction, then the
    // mean squared error.
    virtual void func(float lambda, float& error);
    // Lambda from the grid 0, 0.5, ..., 5 by ten-fold cross-validation (folds of
    // floor(m / 10) rows from the first row); the problem is left fitted with it on every
    // row, error its mean squared error there. Rows that no fold validates (the last
    // m mod 10, or all when m < 10) are scored with the prediction 0 for every lambda.
    void k_fold_cross_validation(float& error);
    // Secant search of the lambda minimising func, from lambda0 with step h, at most
    // `iterations` times; the problem is left fitted with the final lambda.
    void quasi_newton_ridge(float lambda0, float h, int iterations, float& error);
    // Coefficients of (X'X + lambda^2 I) c = X'y through a Cholesky factorisation; `out`
    // holds one value per variable and may belong to another problem. Nothing is written
    // into an empty `out`; an `out` of another size, or variables and response of
    // different lengths, give NaN throughout.
    void regression(float lambda, std::span<float> out) const;
    // y_pred (sized here, as many values as y) = sum of coef(j) x(j); NaN throughout when
    // coef does not hold one value per variable or the lengths differ.
    virtual void prediction();
    // coef from the minimum-norm least-squares solution of the current values (sgelsd,
    // rcond = max(m, n) * 2^-23). False, with coef unchanged, when the solver fails, when
    // a value is not finite, or without variables, rows, or equal lengths.
    bool regression_lstsq();
    // coef back to the units of the data; zero-deviation variables take the intercept.
    // Nothing happens unless coef holds one value per variable.
    void destandardize();
    // Mean of (y - y_pred)^2; NaN without values or when the lengths differ.
    void compute_mse(float& mse) const;
    // Normalises the response, then every explanatory variable.
    void standardize();

private:
    // Rows m and variables n when x holds at least one variable and every variable holds
    // as many values as y; false otherwise.
    bool shape(int& m, int& n) const;

    // Solver buffers kept between solves.
    std::vector<float> a_;
    std::vector<float> b_;
    std::vector<float> singular_;
    std::vector<float> work_;
    std::vector<int> iwork_;
};

namespace mod_ridge_regression {

// mean and population deviation of the values; centred and scaled when the deviation is
// not 0 (NaN counts as not 0). No values: both NaN.
void normalize(Variable& variable);

// Lower-triangular l (n x n, column-major) with l l' = a; only the lower triangle of a is
// read. No pivot test: a non-positive pivot gives NaN or infinity.
void cholesky_decomposition(std::span<const float> a, int n, std::span<float> l);

// z of l z = b by forward substitution; only the lower triangle of l is read.
void solve_linear_mat_inftri(std::span<const float> l, int n, std::span<const float> b, std::span<float> z);

}  // namespace mod_ridge_regression
