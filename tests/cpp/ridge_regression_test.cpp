#include "utils/ridge_regression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace {

using mod_ridge_regression::cholesky_decomposition;
using mod_ridge_regression::normalize;
using mod_ridge_regression::solve_linear_mat_inftri;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

Variable variable(std::vector<float> values) {
    Variable v;
    v.values = std::move(values);
    return v;
}

Ridge_regression problem(std::vector<std::vector<float>> x, std::vector<float> y) {
    Ridge_regression r;
    r.x.emplace();
    for (auto& values : x) r.x->push_back(variable(std::move(values)));
    r.y = variable(std::move(y));
    return r;
}

// The calibration's order: standardise, least squares, back to the units of the data.
std::vector<float> estimate(Ridge_regression r) {
    r.standardize();
    EXPECT_TRUE(r.regression_lstsq());
    r.destandardize();
    return r.coef.value_or(std::vector<float>{});
}

// LAPACK's argument checks end the process with status 0, which a test runner takes for a
// pass: the solve runs first in a child process that must come back from it.
void expect_solve_returns(const Ridge_regression& problem) {
    ASSERT_EXIT(
        {
            Ridge_regression r = problem;
            r.regression_lstsq();
            std::_Exit(77);
        },
        ::testing::ExitedWithCode(77), "");
}

TEST(ridge_regression, normalize_uses_population_deviation) {
    Variable v = variable({1, 2, 3, 4});
    normalize(v);
    EXPECT_FLOAT_EQ(v.mean, 2.5f);
    EXPECT_FLOAT_EQ(v.std, 1.1180340f);
    const std::vector<float> expected = {-1.3416408f, -0.4472136f, 0.4472136f, 1.3416408f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*v.values)[i], expected[i], 1e-6f) << i;
}

TEST(ridge_regression, normalize_leaves_constant_variables_alone) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float mean;
    } const cases[] = {
        {"ones", {1, 1, 1}, 1.0f},
        {"a single value", {7.5f}, 7.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variable v = variable(c.values);
        normalize(v);
        EXPECT_EQ(v.mean, c.mean);
        EXPECT_EQ(v.std, 0.0f);
        EXPECT_EQ(*v.values, c.values);  // neither centred nor scaled
    }
}

TEST(ridge_regression, normalize_without_values_gives_nan) {
    Variable empty = variable({});
    Variable absent;
    for (Variable* v : {&empty, &absent}) {
        normalize(*v);
        EXPECT_TRUE(std::isnan(v->mean));
        EXPECT_TRUE(std::isnan(v->std));
    }
    EXPECT_FALSE(absent.values);
}

TEST(ridge_regression, least_squares_in_data_units) {
    const std::vector<float> x = {1, 2, 3, 4, 5};
    std::vector<float> line;
    for (float v : x) line.push_back(2.0f * v + 3.0f);
    const std::vector<float> ones(x.size(), 1.0f);
    const std::vector<float> twos(x.size(), 2.0f);

    struct Case {
        const char* name;
        Ridge_regression problem;
        std::vector<float> expected;
    } const cases[] = {
        {"slope and constant", problem({x, ones}, line), {2.0f, 3.0f}},
        {"constant first", problem({ones, x}, line), {3.0f, 2.0f}},
        {"constant response: slope 0, the constant takes the value", problem({x, ones}, {5, 5, 5, 5, 5}), {0.0f, 5.0f}},
        {"two constant variables both take the intercept", problem({x, ones, twos}, line), {2.0f, 3.0f, 3.0f}},
        {"no constant variable: the slope only", problem({x}, line), {2.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coef = estimate(c.problem);
        ASSERT_EQ(coef.size(), c.expected.size());
        for (std::size_t j = 0; j < coef.size(); ++j) EXPECT_NEAR(coef[j], c.expected[j], 2e-5f) << j;
    }
}

TEST(ridge_regression, lstsq_gives_the_minimum_norm_solution) {
    struct Case {
        const char* name;
        Ridge_regression problem;
        std::vector<float> expected;
    } const cases[] = {
        {"two equal columns share the coefficient", problem({{1, 2, 3}, {1, 2, 3}}, {1, 2, 3}), {0.5f, 0.5f}},
        // One row, two unknowns: the right-hand side needs max(m, n) rows of storage.
        {"fewer rows than variables", problem({{1}, {1}}, {2}), {1.0f, 1.0f}},
        {"overdetermined", problem({{1, 0, 1}, {0, 1, 1}}, {1, 2, 3}), {1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expect_solve_returns(c.problem));
        Ridge_regression r = c.problem;
        r.coef = std::vector<float>(7, 9.0f);  // replaced, whatever its size
        ASSERT_TRUE(r.regression_lstsq());
        ASSERT_TRUE(r.coef);
        ASSERT_EQ(r.coef->size(), c.expected.size());
        for (std::size_t j = 0; j < c.expected.size(); ++j) EXPECT_NEAR((*r.coef)[j], c.expected[j], 1e-5f) << j;
        for (std::size_t j = 0; j < r.x->size(); ++j)  // the solver works on copies
            EXPECT_EQ((*r.x)[j].values, (*c.problem.x)[j].values);
    }
}

TEST(ridge_regression, lstsq_reuses_its_record_across_shapes) {
    // Work sizes are queried again for every shape: a larger problem after a smaller one
    // and back must still be solved right.
    Ridge_regression r = problem({{1, 0, 1}, {0, 1, 1}}, {1, 2, 3});
    ASSERT_TRUE(r.regression_lstsq());
    Ridge_regression big = problem({{1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 4, 9, 16, 25, 36, 49, 64}},
                                   {6, 11, 18, 27, 38, 51, 66, 83});  // x^2 + 2x + 3
    r.x = big.x;
    r.y = big.y;
    ASSERT_TRUE(r.regression_lstsq());
    ASSERT_EQ(r.coef->size(), 3u);
    EXPECT_NEAR((*r.coef)[0], 2.0f, 1e-3f);
    EXPECT_NEAR((*r.coef)[1], 3.0f, 1e-3f);
    EXPECT_NEAR((*r.coef)[2], 1.0f, 1e-4f);
    Ridge_regression copy = r;  // buffers travel with the record
    copy.x = problem({{1, 0, 1}, {0, 1, 1}}, {1, 2, 3}).x;
    copy.y = variable({1, 2, 3});
    ASSERT_TRUE(copy.regression_lstsq());
    EXPECT_NEAR((*copy.coef)[0], 1.0f, 1e-5f);
    EXPECT_NEAR((*copy.coef)[1], 2.0f, 1e-5f);
}

TEST(ridge_regression, failed_solve_keeps_coefficients) {
    struct Case {
        const char* name;
        Ridge_regression problem;
    } const cases[] = {
        {"nan in the matrix", problem({{1, nan, 3}, {1, 1, 1}}, {1, 2, 3})},
        {"infinity in the response", problem({{1, 2, 3}}, {1, inf, 3})},
        {"lengths differ", problem({{1, 2, 3}, {1, 1}}, {1, 2, 3})},
        {"response shorter than the variables", problem({{1, 2, 3}}, {1, 2})},
        {"no rows", problem({{}}, {})},
        {"no variables", problem({}, {1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expect_solve_returns(c.problem));
        Ridge_regression r = c.problem;
        r.coef = std::vector<float>{7.0f, 8.0f};
        EXPECT_FALSE(r.regression_lstsq());
        EXPECT_EQ(r.coef, (std::vector<float>{7.0f, 8.0f}));
    }
}

TEST(ridge_regression, ridge_solve_adds_lambda_squared) {
    struct Case {
        const char* name;
        Ridge_regression problem;
        float lambda;
        std::vector<float> expected;
    } const cases[] = {
        {"one variable, lambda 0: 28 / 14", problem({{1, 2, 3}}, {2, 4, 6}), 0.0f, {2.0f}},
        {"one variable, lambda 1: 28 / 15", problem({{1, 2, 3}}, {2, 4, 6}), 1.0f, {28.0f / 15.0f}},
        {"two variables, lambda 0", problem({{1, 0, 1}, {0, 1, 1}}, {1, 2, 3}), 0.0f, {1.0f, 2.0f}},
        // (X'X + 0.25 I) c = (4, 5) with X'X = ((2, 1), (1, 2)).
        {"two variables, lambda 0.5", problem({{1, 0, 1}, {0, 1, 1}}, {1, 2, 3}), 0.5f,
         {4.0f / 4.0625f, 7.25f / 4.0625f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(c.expected.size(), nan);
        c.problem.regression(c.lambda, out);
        for (std::size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], c.expected[j], 1e-6f) << j;
    }
}

TEST(ridge_regression, func_sizes_and_fills_its_outputs) {
    Ridge_regression r = problem({{1, 2, 3}}, {2, 4, 6});
    ASSERT_FALSE(r.coef);
    ASSERT_FALSE(r.y_pred.values);
    float error = nan;
    r.func(1.0f, error);
    const float c = 28.0f / 15.0f;
    ASSERT_TRUE(r.coef);
    ASSERT_EQ(r.coef->size(), 1u);
    EXPECT_NEAR((*r.coef)[0], c, 1e-6f);
    ASSERT_TRUE(r.y_pred.values);
    ASSERT_EQ(r.y_pred.values->size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*r.y_pred.values)[static_cast<std::size_t>(i)], c * float(i + 1), 1e-5f);
    // Residuals x (2 - c): 14 (2/15)^2 / 3.
    EXPECT_NEAR(error, 56.0f / 675.0f, 1e-6f);

    // A prediction from coefficients that do not match the variables is no prediction.
    r.coef = std::vector<float>{1.0f, 2.0f};
    r.prediction();
    ASSERT_EQ(r.y_pred.values->size(), 3u);
    for (float v : *r.y_pred.values) EXPECT_TRUE(std::isnan(v));
    r.compute_mse(error);
    EXPECT_TRUE(std::isnan(error));
}

TEST(ridge_regression, cholesky_reads_only_the_lower_triangle) {
    // l = ((2, 0, 0), (1, 3, 0), (0.5, 1, 4)) column-major; a = l l'.
    const std::vector<float> l_expected = {2, 1, 0.5f, 0, 3, 1, 0, 0, 4};
    std::vector<float> a(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += l_expected[std::size_t(i + 3 * k)] * l_expected[std::size_t(j + 3 * k)];
            a[std::size_t(i + 3 * j)] = s;
        }
    a[3] = a[6] = a[7] = nan;  // the upper triangle
    std::vector<float> l(9, 5.0f);
    cholesky_decomposition(a, 3, l);
    EXPECT_EQ(l, l_expected);

    std::vector<float> one(1, 5.0f);
    cholesky_decomposition(std::vector<float>{9.0f}, 1, one);
    EXPECT_EQ(one[0], 3.0f);
}

TEST(ridge_regression, forward_substitution_ignores_the_upper_triangle) {
    const std::vector<float> l = {2, 1, 0.5f, nan, 3, 1, nan, nan, 4};
    // z = (1, 2, 3): b = l z.
    const std::vector<float> b = {2, 7, 14.5f};
    std::vector<float> z(3, nan);
    solve_linear_mat_inftri(l, 3, b, z);
    EXPECT_EQ(z, (std::vector<float>{1, 2, 3}));
}

// Records the coefficients every prediction sees, i.e. each training fit.
struct Recording_regression : Ridge_regression {
    std::vector<std::vector<float>> seen;
    void prediction() override {
        seen.push_back(*coef);
        Ridge_regression::prediction();
    }
};

TEST(ridge_regression, cross_validation_folds_of_floor_m_over_ten_rows) {
    // m = 25: folds of 2 rows (1-2, 3-4, ..., 19-20); rows 21 to 25 always train. With
    // the constant as only variable and lambda 0 the fit is the training mean.
    Recording_regression r;
    r.x.emplace(1, variable(std::vector<float>(25, 1.0f)));
    std::vector<float> y;
    for (int i = 1; i <= 25; ++i) y.push_back(float(i));
    r.y = variable(y);
    float error = 0.0f;
    r.k_fold_cross_validation(error);
    ASSERT_EQ(r.seen.size(), 10u * 11u + 1u);  // 10 folds x 11 lambdas, then the final fit
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const float left_out = float(2 * k - 1) + float(2 * k);
        const std::vector<float>& coef = r.seen[std::size_t((k - 1) * 11)];
        ASSERT_EQ(coef.size(), 1u);
        EXPECT_NEAR(coef[0], (325.0f - left_out) / 23.0f, 1e-4f);
    }
}

TEST(ridge_regression, cross_validation_picks_lambda_and_refits_on_all_rows) {
    // Each fold holds two equal values and the folds sum to almost 0: a training mean is
    // the opposite of its left-out fold, so the strongest shrinkage (lambda 5) wins.
    const float fold_values[] = {1, -1, 2, -2, 3, -3, 0.5f, -0.5f, 1.5f, -1.5f};
    std::vector<float> y;
    for (float v : fold_values) y.insert(y.end(), 2, v + 0.01f);
    Ridge_regression r = problem({std::vector<float>(20, 1.0f)}, y);
    float error = nan;
    r.k_fold_cross_validation(error);

    Ridge_regression fitted = problem({std::vector<float>(20, 1.0f)}, y);
    float expected_error = nan;
    fitted.func(5.0f, expected_error);
    EXPECT_EQ(r.coef, fitted.coef);
    EXPECT_EQ(r.y_pred.values, fitted.y_pred.values);
    EXPECT_EQ(error, expected_error);
    EXPECT_NEAR((*r.coef)[0], 0.2f / 45.0f, 1e-6f);
}

TEST(ridge_regression, cross_validation_with_fewer_than_ten_rows_keeps_lambda_0) {
    // No fold has a row: every prediction stays 0, the errors tie and the first lambda wins.
    Ridge_regression r = problem({{1, 2, 3, 4, 5}}, {2, 4, 6, 8, 10});
    float error = nan;
    r.k_fold_cross_validation(error);
    ASSERT_TRUE(r.coef);
    EXPECT_NEAR((*r.coef)[0], 2.0f, 1e-6f);
    EXPECT_NEAR(error, 0.0f, 1e-9f);
}

// A func of known shape: (lambda - 3)^2, or its opposite, with every call recorded.
struct Parabola : Ridge_regression {
    float sign = 1.0f;
    std::vector<float> calls;
    void func(float lambda, float& error) override {
        calls.push_back(lambda);
        error = sign * (lambda - 3.0f) * (lambda - 3.0f);
    }
};

TEST(ridge_regression, secant_search_of_lambda) {
    struct Case {
        const char* name;
        float sign;
        int iterations;
        std::vector<float> calls;
        float error;
    } const cases[] = {
        {"no iteration: func at lambda0", 1.0f, 0, {1.0f}, 4.0f},
        // g(x) = 2 (x - 3): one secant step reaches 3, the next confirms, the third sees
        // two equal derivatives and stops.
        {"minimum", 1.0f, 10,
         {1.25f, 1.75f, 0.75f, 1.25f, 2.75f, 3.25f, 1.25f, 1.75f, 2.75f, 3.25f, 2.75f, 3.25f, 3.0f}, 0.0f},
        // An uphill secant moves both points up one step and keeps the result at lambda0.
        {"maximum", -1.0f, 1, {1.25f, 1.75f, 0.75f, 1.25f, 1.0f}, -4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parabola p;
        p.sign = c.sign;
        float error = nan;
        p.quasi_newton_ridge(1.0f, 0.5f, c.iterations, error);
        EXPECT_EQ(p.calls, c.calls);
        EXPECT_EQ(error, c.error);
    }
}

TEST(ridge_regression, secant_search_without_iterations_is_func_at_lambda0) {
    Ridge_regression r = problem({{1, 0, 1, 2}, {0, 1, 1, 1}}, {1, 2, 3, 5});
    Ridge_regression expected = r;
    float error = nan, expected_error = nan;
    r.quasi_newton_ridge(0.7f, 0.1f, 0, error);
    expected.func(0.7f, expected_error);
    EXPECT_EQ(error, expected_error);
    EXPECT_EQ(r.coef, expected.coef);
    EXPECT_EQ(r.y_pred.values, expected.y_pred.values);
}

}  // namespace
