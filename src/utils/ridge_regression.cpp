#include "utils/ridge_regression.hpp"

// Placeholder bodies; the solver comes next.
void Ridge_regression::func(float, float& error) { error = 0.0f; }
void Ridge_regression::k_fold_cross_validation(float& error) { error = 0.0f; }
void Ridge_regression::quasi_newton_ridge(float, float, int, float& error) { error = 0.0f; }
void Ridge_regression::regression(float, std::span<float>) const {}
void Ridge_regression::prediction() {}
bool Ridge_regression::regression_lstsq() { return false; }
void Ridge_regression::destandardize() {}
void Ridge_regression::compute_mse(float& mse) const { mse = 0.0f; }
void Ridge_regression::standardize() {}

namespace mod_ridge_regression {
void normalize(Variable&) {}
void cholesky_decomposition(std::span<const float>, int, std::span<float>) {}
void solve_linear_mat_inftri(std::span<const float>, int, std::span<const float>, std::span<float>) {}
}  // namespace mod_ridge_regression
