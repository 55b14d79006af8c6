/*
 * Estimates by least squares, for one watershed, the parameters that act linearly on its simulated
 * river flow and water table, over the steps of the calibration window that hold an observation.
 * Each call builds a regression: the response is the observation or residual at the retained
 * steps, and each parameter marked for calibration is a variable. The variables are the local
 * flow, a lag store's response to a pumping or influence series, the observed reservoir's level,
 * or a column of ones for the exchange or base level. Every term whose parameter is not estimated
 * is subtracted from the response with its current value. Coefficients are converted back to
 * parameter units and written into the watershed only when the solve succeeds and the variable
 * varied. The scratch vectors and regression_ are members reused on every call, so one
 * Least_squares object serves one estimate at a time.
 */
#include "simulation/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "parameters/tree_watersheds.hpp"

namespace {

using mod_least_squares::holds;

// The effect of a lag store fed with one column of a series: 0 outside the simulation
// period, the store starting empty at its first step.
void lag_effect(const Pumping_reservoir& store, const Input& series, int w, int s0, int s1,
                std::vector<float>& effect) {
    // Steps outside [s0, s1] keep 0, so pumping before or after the simulation period has no
    // effect.
    std::fill(effect.begin(), effect.end(), 0.0f);
    // A copy is used so the watershed's own store keeps its states; the effect is the response of
    // a store that starts empty at s0.
    Pumping_reservoir lag = store;
    lag.set_states_to_zeros();
    const std::span<const float> input = series.column(w);
    for (int t = s0; t <= s1; ++t) {
        float e;
        // Series and effect are indexed by step - 1, so s1 may not exceed the effect's size, which
        // the callers set to n_steps.
        lag.pumping_budget(input[static_cast<std::size_t>(t - 1)], e);
        effect[static_cast<std::size_t>(t - 1)] = e;
    }
}

// Values of a series at the retained steps into a regression variable.
void gather(const float* series, std::span<const int> steps, Variable& variable) {
    if (!variable.values) variable.values.emplace();
    std::vector<float>& values = *variable.values;
    values.resize(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) values[i] = series[steps[i] - 1];
}

void constant(std::size_t m, Variable& variable) {
    if (!variable.values) variable.values.emplace();
    // assign replaces any values left from an earlier call with m ones.
    variable.values->assign(m, 1.0f);
}

// Solves the problem filled in `problem` (the constant, when present, at `constant`):
// the mean of the response when the constant is the only variable, else least squares
// on standardised values. False when the solver fails.
bool solve(Ridge_regression& problem, int constant) {
    std::vector<Variable>& x = *problem.x;
    std::vector<float>& y = *problem.y.values;
    // A lone constant at index 0 reduces least squares to the mean of the response: y = {2, 4, 6}
    // gives coefficient 4. Its std is set to 0, and usable still accepts it because it is the
    // constant.
    if (x.size() == 1 && constant == 0) {
        float sum = 0.0f;
        for (const float v : y) sum = sum + v;
        if (!problem.coef) problem.coef.emplace();
        problem.coef->assign(1, sum / static_cast<float>(y.size()));
        x[0].std = 0.0f;
        return true;
    }
    problem.standardize();
    if (!problem.regression_lstsq()) return false;
    problem.destandardize();
    return true;
}

// A coefficient is written back only when its variable could be estimated: any
// variable but the constant must have varied over the retained steps.
bool usable(const Ridge_regression& problem, int variable, int constant) {
    // A std of 0 means the column did not vary over the retained steps, so its coefficient cannot
    // be told apart from the constant and the parameter keeps its value.
    return variable == constant || (*problem.x)[static_cast<std::size_t>(variable)].std != 0.0f;
}

}  // namespace

void Least_squares::retain(const Estimate_run& run, std::span<const float> observed, float missing) {
    retained_.clear();
    for (int t = run.window_first; t <= run.window_last; ++t)
        if (!(observed[static_cast<std::size_t>(t - 1)] == missing)) retained_.push_back(t);
}

void Least_squares::riverflow(const Estimate_run& run, Watershed& ws, int w, std::span<const float> residual,
                              float missing) {
    const Input_collection& inputs = run.inputs;
    const bool area = ws.river.area.opti;
    const bool pumping = ws.pumping.river.coefficient.opti && holds(inputs.riverpumping);
    const bool exchange = ws.river.exchange_riverflow.opti;
    // Nothing is marked for estimation, so the call returns before touching the scratch members.
    if (!area && !pumping && !exchange) return;

    const std::span<const float> observed = inputs.riverobs.column(w);
    retain(run, observed, missing);
    if (retained_.empty()) return;
    const std::size_t m = retained_.size();

    // Indices follow the order area, pumping, exchange; with only area and exchange, area is 0,
    // the constant is 1 and pumping is -1.
    int n = 0;
    const int area_var = area ? n++ : -1;
    const int pumping_var = pumping ? n++ : -1;
    const int constant_var = exchange ? n++ : -1;
    Ridge_regression& problem = regression_;
    if (!problem.x) problem.x.emplace();
    // regression_ is reused across calls; every index below n is refilled by gather or constant
    // below.
    problem.x->resize(static_cast<std::size_t>(n));

    const float dt = static_cast<float>(run.deltat);
    const float* q = run.outputs.local_flow.column(w).data();
    Variable& response = problem.y;
    gather(residual.data(), retained_, response);
    std::vector<float>& y = *response.values;
    if (area)
        gather(q, retained_, (*problem.x)[static_cast<std::size_t>(area_var)]);
    else {
        // Area known: its term 1000 * area * correction * q / dt is taken off the response.
        const float corrected = ws.river.area.value * ws.correction.area.value;
        for (std::size_t i = 0; i < m; ++i)
            y[i] = y[i] - 1000.0f * corrected * q[retained_[i] - 1] / dt;
    }
    // The pumping series enters whenever it holds values: as a variable when estimated, else as a
    // known term.
    if (holds(inputs.riverpumping)) {
        effect_.resize(static_cast<std::size_t>(run.n_steps));
        lag_effect(ws.pumping.river, inputs.riverpumping, w, run.period_first, run.period_last, effect_);
        if (pumping) {
            gather(effect_.data(), retained_, (*problem.x)[static_cast<std::size_t>(pumping_var)]);
        } else {
            const float p = ws.pumping.river.coefficient.value;
            for (std::size_t i = 0; i < m; ++i) y[i] = y[i] - p * effect_[static_cast<std::size_t>(retained_[i] - 1)];
        }
    }
    if (exchange)
        constant(m, (*problem.x)[static_cast<std::size_t>(constant_var)]);
    else {
        const float x = ws.river.exchange_riverflow.value;
        for (float& v : y) v = v - x;
    }

    // When the solver fails, every parameter of the watershed is left unchanged.
    if (!solve(problem, constant_var)) return;
    const std::vector<float>& c = *problem.coef;
    if (area && usable(problem, area_var, constant_var))
        ws.river.area.value = 0.001f * c[static_cast<std::size_t>(area_var)] * dt;
    // The exchange is the constant, so it needs no usable check; negative estimates are clamped to
    // 0.
    if (exchange) ws.river.exchange_riverflow.value = std::max(0.0f, c[static_cast<std::size_t>(constant_var)]);
    if (pumping && usable(problem, pumping_var, constant_var))
        ws.pumping.river.coefficient.value = c[static_cast<std::size_t>(pumping_var)];
}

void Least_squares::watertable(const Estimate_run& run, Watershed& ws, int w, std::span<const float> observed,
                               float missing) {
    const Input_collection& inputs = run.inputs;
    const Output_collection& outputs = run.outputs;
    Groundwater& gw = ws.groundwater;
    // The level of the observed reservoir, only when the watershed has that reservoir.
    const int observed_reservoir = gw.observed_reservoir - 1;
    const float* level = nullptr;
    // observed_reservoir counts from 1, so 0 gives -1 and no level term. The level is also absent
    // when gw_h is missing or shorter than the reservoir index.
    if (observed_reservoir >= 0 && observed_reservoir < mod_tree::reservoir_count(ws) && outputs.gw_h &&
        observed_reservoir < static_cast<int>(outputs.gw_h->size()))
        level = (*outputs.gw_h)[static_cast<std::size_t>(observed_reservoir)].column(w).data();

    const bool level_var_on = gw.storage.opti_regression && level != nullptr;
    const bool pumping = ws.pumping.groundwater.coefficient.opti && holds(inputs.groundwaterpumping);
    const bool base = gw.base_level.opti;
    // Only influences present both in the run and in the watershed's tree are considered.
    const int n_influences = std::min(std::max(run.n_influences, 0), mod_tree::influence_count(ws));
    const auto influence_input = [&](int k) -> const Input* {
        if (!inputs.groundwaterinfluence || k >= static_cast<int>(inputs.groundwaterinfluence->size())) return nullptr;
        const Input& s = (*inputs.groundwaterinfluence)[static_cast<std::size_t>(k)];
        return holds(s) ? &s : nullptr;
    };
    const auto influence = [&](int k) -> Pumping_reservoir& {
        return (*ws.influence.groundwater)[static_cast<std::size_t>(k)];
    };

    int n = 0;
    const int level_var = level_var_on ? n++ : -1;
    const int pumping_var = pumping ? n++ : -1;
    const int constant_var = base ? n++ : -1;
    // -1 marks an influence whose coefficient is known or whose series is empty.
    influence_vars_.assign(static_cast<std::size_t>(n_influences), -1);
    for (int k = 0; k < n_influences; ++k)
        if (influence(k).coefficient.opti && influence_input(k) != nullptr)
            influence_vars_[static_cast<std::size_t>(k)] = n++;
    // Flags on pumping or influences without series do not count, so with no estimable variable
    // the call returns before any observation is read.
    if (n == 0) return;

    retain(run, observed, missing);
    if (retained_.empty()) return;
    const std::size_t m = retained_.size();

    Ridge_regression& problem = regression_;
    if (!problem.x) problem.x.emplace();
    problem.x->resize(static_cast<std::size_t>(n));
    const auto variable = [&](int v) -> Variable& { return (*problem.x)[static_cast<std::size_t>(v)]; };
    gather(observed.data(), retained_, problem.y);
    std::vector<float>& y = *problem.y.values;

    const float storage = gw.storage.coefficient.value;
    if (level_var_on)
        gather(level, retained_, variable(level_var));
    else if (level != nullptr && storage > 0.0f)
        for (std::size_t i = 0; i < m; ++i) y[i] = y[i] - 0.1f * level[retained_[i] - 1] / storage;

    // The effect of a lag store: a variable when its coefficient is estimated, else a
    // known term taken off the observations.
    const auto lag_term = [&](const Pumping_reservoir& store, const Input& series, int var) {
        effect_.resize(static_cast<std::size_t>(run.n_steps));
        lag_effect(store, series, w, run.period_first, run.period_last, effect_);
        if (var >= 0) {
            gather(effect_.data(), retained_, variable(var));
            return;
        }
        const float c = store.coefficient.value;
        for (std::size_t i = 0; i < m; ++i) y[i] = y[i] - c * effect_[static_cast<std::size_t>(retained_[i] - 1)];
    };
    if (holds(inputs.groundwaterpumping)) lag_term(ws.pumping.groundwater, inputs.groundwaterpumping, pumping_var);
    // Influences whose series holds values but whose coefficient is not estimated still take their
    // known term off the response.
    for (int k = 0; k < n_influences; ++k)
        if (const Input* series = influence_input(k))
            lag_term(influence(k), *series, influence_vars_[static_cast<std::size_t>(k)]);
    if (base)
        constant(m, variable(constant_var));
    else
        for (float& v : y) v = v - gw.base_level.value;

    if (!solve(problem, constant_var)) return;
    const std::vector<float>& c = *problem.coef;
    const auto coefficient = [&](int v) { return c[static_cast<std::size_t>(v)]; };
    // Unlike the river exchange, the base level is written as estimated, negative values included.
    if (base) gw.base_level.value = coefficient(constant_var);
    if (level_var_on && usable(problem, level_var, constant_var)) {
        // The level's coefficient stands for 0.1 / storage, so storage = 0.1 / c: c = 0.02 gives
        // 100 / (1000 * 0.02) = 5. A coefficient of 0 gives infinity and is rejected.
        const float s = 100.0f * (1.0f / (1000.0f * coefficient(level_var)));
        // Only a positive, finite coefficient gives a water table.
        if (std::isfinite(s) && s > 0.0f) gw.storage.coefficient.value = s;
    }
    if (pumping && usable(problem, pumping_var, constant_var))
        ws.pumping.groundwater.coefficient.value = coefficient(pumping_var);
    // Each influence coefficient is written back only when it was a variable that varied.
    for (int k = 0; k < n_influences; ++k) {
        const int v = influence_vars_[static_cast<std::size_t>(k)];
        if (v >= 0 && usable(problem, v, constant_var)) influence(k).coefficient.value = coefficient(v);
    }
}

