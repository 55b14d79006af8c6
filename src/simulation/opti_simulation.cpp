/*
 * Calibrates the parameters of a watershed tree against river-flow and water-table observations by
 * running the simulation it extends over and over. init_opti checks the settings and sets the
 * calibration window [iopti_start, iopti_end] as 1-based time steps. It also switches off
 * parameters that lack the data they need and builds the parameter vector. optimize then splits
 * the watersheds into blocks; for each block, update_mask narrows the searched parameters and
 * scored watersheds, the search calls foptim once per trial, and update_opti restores the full
 * flags. Each trial runs the tree and scores it with get_objective as a negated weighted score,
 * and the tree is kept only when that score does not fall behind f1_prec.
 */
#include "simulation/opti_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "io/metrics_parameters.hpp"
#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed_parameters.hpp"
#include "simulation/watershed_steps.hpp"
#include "utils/fixed_format.hpp"
#include "utils/rosace.hpp"
#include "utils/text.hpp"

namespace {

namespace wp = mod_watershed_parameters;

using mod_least_squares::holds;
using mod_tree::influence_count;
using mod_tree::reservoir_count;
using mod_tree::watersheds_of;

bool is_zero(float weight) { return weight == 0.0f; }  // NaN is not zero

std::string text(int value) { return std::to_string(value); }

}  // namespace

namespace mod_opti_simulation {

// Downcasts only when is_calibration reports the simulation as a calibration; otherwise returns
// nullptr, which local_run_opti uses to skip the calibration-only work.
Opti_simulation* as_calibration(Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<Opti_simulation*>(&simulation) : nullptr;
}

const Opti_simulation* as_calibration(const Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<const Opti_simulation*>(&simulation)
                                                      : nullptr;
}

// Clamps a searched parameter into [0, max_level]. A value more than 0.001 above the ceiling also
// lowers the ceiling itself by 0.03, through the reference: with max_level 10 and value 10.5, both
// become 9.97, while 10.0005 is only clamped to 10. Parameters that are not searched are left
// untouched.
void apply_threshold(Parameter& parameter, float& max_level) {
    if (!parameter.opti) return;
    if (parameter.value > max_level + 0.001f) max_level = max_level - 0.03f;
    parameter.value = std::max(0.0f, std::min(parameter.value, max_level));
}

// Prints the negation of best because get_objective returns minus the weighted score, so a
// weighted score of 0.8 shows as 0.800000.
std::string progress_line(int iteration, float best) {
    std::string line = "Iteration ";
    mod_fixed_format::append_int(line, iteration, mod_fixed_format::I0);
    line += ": objective function = ";
    mod_fixed_format::append_fixed(line, -best, mod_fixed_format::F9_6);
    return line;
}

// Maps the objective-function name to a metric after trimming trailing blanks. An absent or empty
// name means NSE, and an unknown one gives nullptr, which init_opti reports as unavailable.
mod_metrics::Criterion criterion(const std::optional<std::string>& name) {
    const std::string held = name.value_or(std::string());
    const std::string_view text = mod_text::trim_right(held);
    if (text.empty() || text == "nse") return mod_metrics::nse;
    if (text == "kge") return mod_metrics::kge;
    if (text == "kge_2012") return mod_metrics::kge_2012;
    return nullptr;
}

}  // namespace mod_opti_simulation

// Returns the 1-based position of the date with these seconds among the river or groundwater
// observation dates, taking the larger of the two. It gives 0 when neither series has the date and
// -1 for an unset date; for example, a date at index 4 of the river dates and absent from the
// groundwater dates gives 5.
int Opti_simulation::return_iopti(std::int64_t seconds) const {
    if (seconds == My_date::unset) return -1;
    const auto position = [&](const Input& series) {
        if (!series.dates) return 0;
        const std::vector<My_date>& dates = *series.dates;
        const auto found = std::find_if(dates.begin(), dates.end(),
                                        [&](const My_date& d) { return d.sec_date == seconds; });
        return found == dates.end() ? 0 : static_cast<int>(found - dates.begin()) + 1;
    };
    return std::max(position(inputs.riverobs), position(inputs.groundwaterobs));
}

namespace {

// The reservoir or influence count of the first watershed with that id.
template <class Count>
void check_sameas(const Tree& tree, const Parameter& parameter, int k, Count count, Error& error) {
    const auto ws = watersheds_of(tree);
    const auto named =
        std::find_if(ws.begin(), ws.end(), [&](const Watershed& w) { return w.id == parameter.sameas; });
    // Nothing is checked for an untied parameter or for one tied to an id that no watershed has.
    // Otherwise the named watershed must have at least k stores of this kind, so that its store k
    // exists.
    if (parameter.sameas == 0 || named == ws.end()) return;
    if (count(*named) < k) set_error(error, "Unknown sameas id in groundwater parameters.");
}

// One end of the calibration window from the step return_iopti found: `unset` for an
// unset date, else the step itself when it lies within [low, high].
struct Window_messages {
    // Message used when return_iopti gave 0, the date being absent from the observation dates.
    const char* not_found;
    // Message used when the step lies below the allowed low end.
    const char* before;
    // Message used when the step lies above the allowed high end.
    const char* after;
};

// Returns false after setting the error when the step is missing or outside [low, high]. Otherwise
// it writes the step, with -1 (unset date) replaced by unset. With istart 3 and iend 100, a start
// found at step 5 gives iopti_start 5, and an unset start gives 3.
bool window_step(int found, int unset, int low, int high, const Window_messages& messages, int& step,
                 Error& error) {
    const char* message = found == 0 ? messages.not_found
                          : found == -1 ? nullptr
                          : found < low ? messages.before
                          : found > high ? messages.after
                                         : nullptr;
    if (message != nullptr) {
        set_error(error, message);
        return false;
    }
    step = found == -1 ? unset : found;
    return true;
}

}  // namespace

// Checks a groundwater-store parameter tied by sameas against the store count of the watershed it
// names.
void Opti_simulation::check_groundwater_sameas(const Parameter& parameter, int k, Error& error) const {
    check_sameas(tree, parameter, k, reservoir_count, error);
}

// Same check as above, against the influence-store count of the named watershed.
void Opti_simulation::check_influences_sameas(const Parameter& parameter, int k, Error& error) const {
    check_sameas(tree, parameter, k, influence_count, error);
}

// Rejects a list of 0-based watershed indices whose weights are all zero, naming them 1-based.
// Otherwise each weighted watershed must have at least one value other than nodata among steps
// iopti_start to iopti_end. An absent list means no watershed of this kind is scored, and it
// passes.
void Opti_simulation::check_opti_obs(const std::optional<std::vector<int>>& list, std::span<const float> weights,
                                     const Input& observations, Error& error) const {
    if (!list) return;
    const auto weight = [&](int i) { return weights[static_cast<std::size_t>(i)]; };
    if (std::all_of(list->begin(), list->end(), [&](int i) { return is_zero(weight(i)); })) {
        std::string message = "All river weights are equal to zero for optimization of watersheds:";
        for (const int i : *list) {
            message += ' ';
            message += text(i + 1);
        }
        set_error(error, std::string(mod_text::trim_right(message)));
        return;
    }
    for (const int i : *list) {
        if (is_zero(weight(i))) continue;
        const std::span<const float> column = observations.column(i);
        const int first = iopti_start;
        // The window end is cut to the column length; steps are 1-based, hence the t - 1 index
        // below.
        const int last = std::min(iopti_end, static_cast<int>(column.size()));
        bool observed = false;
        for (int t = first; t <= last && !observed; ++t)
            observed = column[static_cast<std::size_t>(t - 1)] != observations.nodata;
        if (!observed) {
            std::string message = "Observations unavailable for optimization of watershed : ";
            message += text(i + 1);
            set_error(error, std::move(message));
            return;
        }
    }
}

void Opti_simulation::init_opti(const Optimization_settings& settings, const Simulation_settings& simulation,
                                const Input_collection& source_inputs, const States_collection& states,
                                const Tree& source_tree, const Output_settings& outputs_switches, Error& error) {
    error.reset();
    optimization_settings = settings;
    // An unknown name stops here, before any state of the simulation is built.
    criterion_ = mod_opti_simulation::criterion(optimization_settings.river_objective_function);
    if (criterion_ == nullptr) {
        set_error(error, " Objective function " +
                             std::string(mod_text::trim_right(*optimization_settings.river_objective_function)) +
                             " is not available.");
        return;
    }
    if (!optimization_settings.check_choices(error)) return;
    // An absent transformation is parsed as "no".
    transform_ = mod_abstract_input_output::parse_transform(optimization_settings.transformation.value_or("no"));

    // init_simulation fills inputs, tree and simulation_settings, which everything below reads.
    init_simulation(simulation, source_inputs, states, source_tree, outputs_switches, error);
    if (error) return;
    const int istart = simulation_settings.istart;
    const int iend = simulation_settings.iend;

    // The start step must lie within [istart, iend]; an unset start date falls back to istart.
    if (!window_step(return_iopti(optimization_settings.starting_date.sec_date), istart, istart, iend,
                     {"Optimization starting date not included in time steps.",
                      "Optimization starting date older than simulation starting date.",
                      "Optimization starting date is more than simulation ending date."},
                     iopti_start, error))
        return;
    // The end step must lie within [iopti_start, iend], so the window holds at least one step; an
    // unset end date falls back to iend.
    if (!window_step(return_iopti(optimization_settings.ending_date.sec_date), iend, iopti_start, iend,
                     {"Optimization ending date not included in time steps.",
                      "Optimization ending date older than optimization starting date.",
                      "Optimization ending date is more recent thant simulation starting date."},
                     iopti_end, error))
        return;
    // The stored window dates are rewritten from the rainfall dates at the chosen steps, so an
    // unset end now carries the actual date of its step.
    const std::vector<My_date>& dates = *mod_input_collection::series(inputs.rainfall)->dates;
    optimization_settings.starting_date.init_from_date(dates[static_cast<std::size_t>(iopti_start - 1)].date);
    optimization_settings.ending_date.init_from_date(dates[static_cast<std::size_t>(iopti_end - 1)].date);

    for (const Watershed& w : watersheds_of(tree)) {
        if (w.is_confluence) continue;
        // A searched parameter of a store may be tied to the same store of another watershed.
        for (int k = 1; k <= reservoir_count(w); ++k) {
            // k is 1-based here, matching the count that check_sameas compares it with, so store k
            // sits at index k - 1.
            const Groundwater_reservoir& r = (*w.groundwater.reservoirs)[static_cast<std::size_t>(k - 1)];
            for (const wp::Reservoir_entry& e : wp::reservoir_table) {
                check_groundwater_sameas(wp::parameter(r, e.which), k, error);
                if (error) return;
            }
        }
        for (int k = 1; k <= influence_count(w); ++k) {
            const Pumping_reservoir& lag = (*w.influence.groundwater)[static_cast<std::size_t>(k - 1)];
            for (const wp::Lag which : wp::calibration_influence) {
                check_influences_sameas(wp::parameter(lag, which), k, error);
                if (error) return;
            }
        }
    }

    // At least one kind of observation is required. Each kind that any watershed weights must be
    // present, and a NaN weight counts as nonzero here.
    const bool river_obs = holds(inputs.riverobs);
    const bool groundwater_obs = holds(inputs.groundwaterobs);
    if (!river_obs && !groundwater_obs) return set_error(error, "Observations needed for optimization.");
    const auto ws = watersheds_of(tree);
    if (!river_obs && std::any_of(ws.begin(), ws.end(), [](const Watershed& w) { return !is_zero(w.river.weight); }))
        return set_error(error, "River observations needed for optimization.");
    if (!groundwater_obs &&
        std::any_of(ws.begin(), ws.end(), [](const Watershed& w) { return !is_zero(w.groundwater.weight); }))
        return set_error(error, "Groundwater observations needed for optimization.");

    const bool river_pumping = holds(inputs.riverpumping);
    const bool groundwater_pumping = holds(inputs.groundwaterpumping);
    const Input* temperature = mod_input_collection::series(inputs.temperature);
    const bool snow = temperature != nullptr && holds(*temperature);
    // A lag store without its series: none of its parameters can be calibrated.
    const auto fix = [](Pumping_reservoir& lag) {
        for (const wp::Lag_entry& e : wp::lag_table) e.reach(lag).opti = false;
    };
    for (Watershed& w : watersheds_of(tree)) {
        Storage& storage = w.groundwater.storage;
        // A regressed storage coefficient is not searched directly: its flag moves to
        // opti_regression, and finalize sets coefficient.opti back after the search.
        if (storage.regression && storage.coefficient.opti) {
            storage.opti_regression = true;
            storage.coefficient.opti = false;
        }
        // When the area itself is searched, the area correction is held at 1. local_run_opti
        // multiplies the two into corrected_area, so the corrected area then follows the searched
        // area alone.
        if (w.river.area.opti) {
            w.correction.area.value = 1.0f;
            w.correction.area.opti = false;
        }
        if (!river_pumping) fix(w.pumping.river);
        if (!groundwater_pumping) fix(w.pumping.groundwater);
        // Each influence store, up to the smaller of the tree's and the watershed's counts, has
        // its parameters switched off when its series is missing or holds no data.
        if (inputs.groundwaterinfluence) {
            const int n = std::min(tree.sizes.n_influences, influence_count(w));
            for (int k = 0; k < n; ++k) {
                const auto i = static_cast<std::size_t>(k);
                if (i >= inputs.groundwaterinfluence->size() || !holds((*inputs.groundwaterinfluence)[i]))
                    fix((*w.influence.groundwater)[i]);
            }
        }
        // Without temperature data, the parameters that the fixed table marks as snow parameters
        // are not searched.
        if (!snow)
            for (const wp::Fixed_entry& e : wp::fixed_table)
                if (e.calibration.snow) e.reach(w).opti = false;
    }

    // The river observations are transformed once here; block_scores compares them on each trial
    // with the simulated flow transformed the same way.
    riverobs_transformed = Input{};
    if (river_obs) {
        riverobs_transformed.copy(inputs.riverobs);
        riverobs_transformed.transform(transform_);
    }

    // Until a block is chosen, the mask holds every watershed that is not a confluence.
    mask.emplace(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) (*mask)[i] = !ws[i].is_confluence;

    // Bounds are checked before init_param builds the parameter vector from the flags set above.
    check_searched_bounds(error);
    if (error) return;
    init_param(error);
    if (error) return;

    for (Watershed& w : watersheds_of(tree)) {
        w.thornthwaite.max_level = 0.0f;
        w.progressive.max_level = 0.0f;
        w.transfer.max_level = 0.0f;
        if (w.groundwater.reservoirs)
            for (Groundwater_reservoir& r : *w.groundwater.reservoirs) r.max_level = 0.0f;
    }

    // Watershed indices ordered by descending id, with ties keeping their tree order: ids 3, 7, 5
    // give the order 1, 2, 0.
    std::vector<std::int64_t> order(ws.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        return ws[static_cast<std::size_t>(a)].id > ws[static_cast<std::size_t>(b)].id;
    });
    watershed_order = std::move(order);
}

// Reports the first searched, untied parameter whose lower bound exceeds its upper bound. Only
// selected watersheds that are not confluences are looked at, and the check stops at the first
// such parameter.
void Opti_simulation::check_searched_bounds(Error& error) {
    const auto& selected = optimization_settings.selected_watersheds;
    const auto ws = watersheds_of(tree);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) continue;
        if (selected && std::find(selected->begin(), selected->end(), ws[i].id) == selected->end()) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            // what the search will move: marked and not tied (a tied one is never searched)
            const Parameter& p = mod_calibration_vector::block_parameter(ws[i], j);
            if (!p.opti || p.sameas != 0 || !(p.lower > p.upper)) continue;
            return set_error(error, "Lower bound " + mod_text::float_text(p.lower) + " of " +
                                        mod_calibration_vector::entry_key(j, reservoir_count(ws[i])) +
                                        " for watershed " + text(ws[i].id) +
                                        " is above its upper bound " + mod_text::float_text(p.upper) + ".");
        }
    }
}

// Leaves the list empty (nullopt) when count is zero or less, meaning no watershed of this kind is
// scored. Otherwise it fills the list with the 0-based indices of block members that have a
// nonzero weight, the same test update_mask used to compute count.
void Opti_simulation::set_mask_index_watershed(std::optional<std::vector<int>>& list, std::span<const float> weights,
                                               const std::vector<bool>& block, int count) const {
    list.reset();
    if (count <= 0) return;
    list.emplace();
    list->reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < block.size() && i < weights.size(); ++i)
        if (block[i] && !is_zero(weights[i])) list->push_back(static_cast<int>(i));
}

// Applies each threshold rule of the fixed table, then those of every groundwater store. A
// highest-level rule clamps the parameter through apply_threshold, against the level reference the
// rule gives, which may itself be lowered. A snow-free rule applies to a searched parameter when
// the maximum snow stock is not positive. It sets the value to 0.05 minus the minimum temperature,
// but not below its lower bound, so a minimum temperature of -1 gives 1.05.
void mod_opti_simulation::threshold_effect(Watershed& w) {
    for (const wp::Fixed_entry& e : wp::fixed_table) {
        const wp::Threshold_rule<Watershed>& rule = e.calibration.threshold;
        Parameter& p = e.reach(w);
        if (rule.kind == wp::Threshold::highest_level) {
            apply_threshold(p, rule.highest_level(w));
        } else if (rule.kind == wp::Threshold::snow_free && p.opti && w.snow.max_stock <= 0.0f) {
            p.value = std::max(0.05f - w.snow.min_temperature, p.lower);
        }
    }
    if (w.groundwater.reservoirs)
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs)
            for (const wp::Reservoir_entry& e : wp::reservoir_table)
                if (e.threshold.kind == wp::Threshold::highest_level)
                    apply_threshold(e.reach(r), e.threshold.highest_level(r));
}

void Opti_simulation::threshold_effect() {
    for (Watershed& w : watersheds_of(tree)) mod_opti_simulation::threshold_effect(w);
}

// Objective callback of the search. It evaluates the trial by block when a block evaluation is
// planned and whole-tree evaluations are not forced, and by a full run otherwise. The objective of
// iteration 0 belongs to the starting point and is kept in start_objective_ for optimize.
void Opti_simulation::foptim(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) {
    if (!whole_tree_evaluations && block_evaluation_.planned())
        block_evaluation_.evaluate(*this, x, iteration, f, x_out);
    else
        evaluate_whole_tree(x, iteration, f, x_out);
    if (iteration == 0) start_objective_ = f;
    // The printed value is f1_prec, the best objective so far, not this trial's f.
    if (optimization_settings.verbose) {
        const std::string line = mod_opti_simulation::progress_line(iteration, f1_prec) + '\n';
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

// Runs the whole tree with trial x and keeps the result only if it does not fall behind the best;
// the tree is saved first so that a rejected trial can be restored.
void Opti_simulation::evaluate_whole_tree(std::span<const Parameter> x, int iteration, float& f,
                                          std::span<Parameter> x_out) {
    backup_ = tree;
    // Iteration 0 evaluates the parameters already in the tree. Later iterations write x into
    // them, propagate tied values, then push them into the watersheds.
    if (iteration > 0) {
        set_param_opti(x);
        set_param_sameas_values();
        set_param();
    }
    outputs.init_to_zeros();
    init_parameters(0);
    for (Flow_history* h : {&flows.q_outlet, &flows.q_local})
        if (h->values) std::fill(h->values->begin(), h->values->end(), 0.0f);

    // Iteration 0 starts from a copy of init_states. Later ones allocate start_states_ for the
    // current sizes, then refill it from init_states.
    if (iteration <= 0) {
        start_states_ = init_states;
    } else {
        start_states_.allocate_states(tree.nwatershed, tree.sizes, river_budget());
        start_states_.set_from_another_states(init_states);
    }
    Error run_error;
    // The spin-up runs with the standard local run. Only the run from istart to iend uses
    // local_run_opti, so the least-squares estimates are fed only during that run.
    local_run = mod_simulation::local_run_standard;
    apply_spinup(start_states_, spun_up_states_, run_error);
    local_run = mod_opti_simulation::local_run_opti;
    if (!run_error) set_states(spun_up_states_, simulation_settings.istart - 1, std::nullopt, run_error);
    if (!run_error) run_strahler(simulation_settings.istart, simulation_settings.iend, run_error);

    // The thresholds and the read-back also happen after a failed run, so x_out always returns the
    // parameters as clamped.
    threshold_effect();
    get_param();
    get_param_opti(x_out);

    if (run_error) {
        // Only a tree changed from outside can make a run fail here; the search sees a
        // failed trial and the driver reports the error once the block ends.
        if (!run_error_) run_error_ = std::move(run_error);
        f = std::numeric_limits<float>::quiet_NaN();
    } else {
        get_objective(f, criterion_ != nullptr ? criterion_ : mod_metrics::nse);
    }

    // A NaN objective is never an improvement.
    if (std::isnan(f) || f >= f1_prec + 1e-6f) {
        // Rejected trial: the tree goes back to the copy taken before the run.
        tree = backup_;
        // The stores as before the trial, beside the trial's flow histories.
        stores_step.reset();
    } else {
        // A trial is kept unless it is worse than f1_prec by 1e-6 or more: with f1_prec -0.8, an f
        // of -0.7999995 is kept and -0.799 is not. Since update_mask sets f1_prec to 1e10, the
        // first non-NaN trial of each block is always kept.
        f1_prec = f;
    }
}

// Scores each listed watershed over steps iopti_start to iopti_end, giving one value per entry of
// the mask list. River flow uses the given criterion on the transformed series; the water table
// always uses NSE on untransformed values. A kind with no list or no observation data gives an
// empty vector.
void Opti_simulation::block_scores(mod_metrics::Criterion criterion, std::vector<float>& river,
                                   std::vector<float>& groundwater) const {
    river.clear();
    groundwater.clear();
    if (mask_index.river && riverobs_transformed.data) {
        const std::vector<int>& list = *mask_index.river;
        // With no transform, the raw simulated flow is compared; otherwise only the listed columns
        // are transformed, into a kept buffer.
        const Abstract_input_output& simulated =
            transform_ == Series_transform::none ? static_cast<const Abstract_input_output&>(outputs.riverflow)
                                                 : transformed_riverflow();
        const auto observed = mod_metrics::steps_section(*riverobs_transformed.data, riverobs_transformed.ntime,
                                                         iopti_start, iopti_end, list);
        const auto sim = mod_metrics::steps_section(*simulated.data, simulated.ntime, iopti_start, iopti_end, list);
        river = criterion(observed, sim, riverobs_transformed.nodata);
    }
    if (mask_index.groundwater && inputs.groundwaterobs.data) {
        const std::vector<int>& list = *mask_index.groundwater;
        const Input& obs = inputs.groundwaterobs;
        const auto observed = mod_metrics::steps_section(*obs.data, obs.ntime, iopti_start, iopti_end, list);
        const auto sim = mod_metrics::steps_section(*outputs.watertable.data, outputs.watertable.ntime, iopti_start,
                                                    iopti_end, list);
        groundwater = mod_metrics::nse(observed, sim, obs.nodata);
    }
}

// Sets f to minus the weighted mean of the usable scores, with weights normalized over the scores
// that are not missing_score. With river weights 1 and 3 and scores 0.5 and 0.9, weight_sum is 4
// and f = -(0.5/4 + 0.9*3/4) = -0.8. With no usable score, f stays 0.
void Opti_simulation::get_objective(float& f, mod_metrics::Criterion criterion) const {
    f = 0.0f;
    const auto ws = watersheds_of(tree);
    float weight_sum = 0.0f;
    std::vector<float> river;
    std::vector<float> groundwater;
    block_scores(criterion, river, groundwater);
    // First pass: sums the weights of the watersheds whose score is not missing, across both
    // kinds, so river and groundwater terms share one denominator.
    const auto weights_of = [&](const std::optional<std::vector<int>>& list, const std::vector<float>& results,
                                auto weight) {
        if (!list) return;
        for (std::size_t k = 0; k < list->size() && k < results.size(); ++k)
            if (results[k] != mod_metrics::missing_score)
                weight_sum = weight_sum + weight(ws[static_cast<std::size_t>((*list)[k])]);
    };
    const auto river_weight = [](const Watershed& w) { return w.river.weight; };
    const auto groundwater_weight = [](const Watershed& w) { return w.groundwater.weight; };
    weights_of(mask_index.river, river, river_weight);
    weights_of(mask_index.groundwater, groundwater, groundwater_weight);
    // Weights that cancel out leave nothing to average, as when nothing is usable.
    if (weight_sum == 0.0f) return;
    // Second pass: subtracts each usable score times its share of weight_sum.
    const auto subtract = [&](const std::optional<std::vector<int>>& list, const std::vector<float>& results,
                              auto weight) {
        if (!list) return;
        float terms = 0.0f;
        for (std::size_t k = 0; k < list->size() && k < results.size(); ++k)
            if (results[k] != mod_metrics::missing_score)
                terms = terms + results[k] * weight(ws[static_cast<std::size_t>((*list)[k])]) / weight_sum;
        f = f - terms;
    };
    subtract(mask_index.river, river, river_weight);
    subtract(mask_index.groundwater, groundwater, groundwater_weight);
}

// Returns a series the size of the simulated flow, in which only the river mask columns are
// rewritten with transformed values. Each listed column is copied into a one-column series,
// transformed there on its own, and copied back.
const Abstract_input_output& Opti_simulation::transformed_riverflow() const {
    // Only the columns the objective reads, each through a kept one-column series: the
    // buffers keep their capacity from one evaluation to the next.
    const Output& flows = outputs.riverflow;
    Abstract_input_output& copy = transformed_riverflow_;
    copy.ntime = flows.ntime;
    copy.nvar = flows.nvar;
    copy.nodata = flows.nodata;
    if (!copy.data) copy.data.emplace();
    copy.data->resize(flows.data->size());
    Abstract_input_output& column = transformed_column_;
    column.ntime = flows.ntime;
    column.nvar = 1;
    column.nodata = flows.nodata;
    if (!column.data) column.data.emplace();
    for (const int j : *mask_index.river) {
        const std::span<const float> from = flows.column(j);
        column.data->assign(from.begin(), from.end());
        column.transform(transform_);
        std::copy(column.data->begin(), column.data->end(), copy.column(j).begin());
    }
    return copy;
}

// Passes the run bundle from estimate_run and watershed w, with its observed-minus-inflow
// residual, to the least-squares river-flow estimate.
void Opti_simulation::correlation_riverflow(int w, std::span<const float> residual, float missing) {
    least_squares_.riverflow(estimate_run(), (*tree.watersheds)[static_cast<std::size_t>(w)], w, residual, missing);
}

// Same as above, for the water table, using the observed levels of watershed w.
void Opti_simulation::correlation_watertable(int w, std::span<const float> observed, float missing) {
    least_squares_.watertable(estimate_run(), (*tree.watersheds)[static_cast<std::size_t>(w)], w, observed, missing);
}

// Bundles what the least-squares estimates receive: the inputs, outputs, calibration window,
// simulation period, step count, time step and influence count.
Estimate_run Opti_simulation::estimate_run() const {
    return {inputs,          outputs, iopti_start, iopti_end, simulation_settings.istart, simulation_settings.iend,
            n_steps,         deltat,  tree.sizes.n_influences};
}

// Local run of watershed w over steps first to last, in two passes around the least-squares
// estimates. The upstream inflow buffer is the calibration's own inflow_ when sim is a
// calibration, and a local vector otherwise; it is zeroed over all n_steps on each call.
void mod_opti_simulation::local_run_opti(Simulation& sim, int first, int last, int w) {
    Opti_simulation* opti = as_calibration(sim);
    Watershed& ws = (*sim.tree.watersheds)[static_cast<std::size_t>(w)];
    std::vector<float> own_inflow;
    std::vector<float>& inflow = opti != nullptr ? opti->inflow_ : own_inflow;
    inflow.assign(static_cast<std::size_t>(sim.n_steps), 0.0f);
    const bool confluence = ws.is_confluence;
    // With direct reservoir pumping, the corrected area is set before the first pass as well as
    // after the estimates.
    if (ws.groundwater.direct_reservoir_pumping)
        ws.river.corrected_area = ws.river.area.value * ws.correction.area.value;

    Watershed_steps steps(sim, w);
    const Flow_history& outlet = sim.flows.q_outlet;
    float* local_flow = sim.outputs.local_flow.column(w).data();
    // First pass: the stores and the delayed local runoff, still a depth, and the
    // inflow from upstream.
    steps.run_stores(first, last);
    steps.delayed_local_runoff(first, last, local_flow + (first - 1));
    if (!confluence) mod_watershed_steps::add_delayed_upstream(ws, first, last, outlet, inflow.data() + (first - 1));

    // Estimates run only in a calibration, for watersheds that are not confluences and have a
    // positive weight; a zero, negative or NaN weight skips them.
    if (opti != nullptr && !confluence) {
        const Input_collection& in = sim.inputs;
        const auto n = static_cast<std::size_t>(sim.n_steps);
        if (holds(in.riverobs) && ws.river.weight > 0.0f) {
            const std::span<const float> observed = in.riverobs.column(w);
            std::vector<float>& residual = opti->residual_;
            residual.resize(n);
            // The residual covers every step: the observed flow minus the delayed upstream inflow,
            // which is what this watershed's local flow has to account for.
            for (std::size_t t = 0; t < n; ++t) residual[t] = observed[t] - inflow[t];
            opti->correlation_riverflow(w, residual, in.riverobs.nodata);
        }
        if (holds(in.groundwaterobs) && ws.groundwater.weight > 0.0f)
            opti->correlation_watertable(w, in.groundwaterobs.column(w).first(n), in.groundwaterobs.nodata);
    }
    // Recomputed after the estimates and before the second pass reads it.
    ws.river.corrected_area = ws.river.area.value * ws.correction.area.value;

    // Second pass: the routing and the outlet with the estimated values. The routed flow
    // is the upstream inflow plus the local flow over the corrected area, as above.
    steps.run_outlet(first, last);
}

// Runs the rosace search over n_param_opti parameters, with at most maxit iterations and tolerance
// tol; every trial goes through foptim.
void Opti_simulation::rosace_argum_tol_opt(float tol, std::optional<int> fixed_directions) {
    mod_rosace::search(n_param_opti, optimization_settings.maxit, tol, fixed_directions,
                       [this](std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) {
                           foptim(x, iteration, f, x_out);
                       });
}

// Narrows the search to one block. The block loses confluences and unselected watersheds, and the
// river and groundwater lists take its weighted members. Every parameter and regression flag of a
// watershed outside the block is switched off. f1_prec is reset so that the block's first trial is
// kept. Fails when no watershed or no parameter is left.
void Opti_simulation::update_mask(std::vector<bool>& block, Error& error) {
    f1_prec = 1e10f;
    const auto ws = watersheds_of(tree);
    // resize keeps the existing entries and fills any new ones with false.
    block.resize(ws.size(), false);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) block[i] = false;
        const auto& selected = optimization_settings.selected_watersheds;
        if (selected && std::find(selected->begin(), selected->end(), ws[i].id) == selected->end()) block[i] = false;
    }
    std::vector<float> river_weights(ws.size());
    std::vector<float> groundwater_weights(ws.size());
    int river_count = 0;
    int groundwater_count = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        river_weights[i] = ws[i].river.weight;
        groundwater_weights[i] = ws[i].groundwater.weight;
        if (block[i] && !is_zero(river_weights[i])) ++river_count;
        if (block[i] && !is_zero(groundwater_weights[i])) ++groundwater_count;
    }
    if (river_count == 0 && groundwater_count == 0) return set_error(error, "No watersheds to optimize.");
    set_mask_index_watershed(mask_index.river, river_weights, block, river_count);
    set_mask_index_watershed(mask_index.groundwater, groundwater_weights, block, groundwater_count);
    check_opti_obs(mask_index.river, river_weights, inputs.riverobs, error);
    if (error) return;
    check_opti_obs(mask_index.groundwater, groundwater_weights, inputs.groundwaterobs, error);
    if (error) return;

    // get_param reads the watershed parameters into opti_param before the flags change; set_param
    // writes them back at the end.
    get_param();
    std::vector<int> outside;  // ids of the watersheds outside the block, sorted
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (block[i]) continue;
        outside.push_back(ws[i].id);
        // The least-squares estimates leave this watershed alone.
        mod_calibration_vector::for_each_regression_flag(ws[i], influence_count(ws[i]), [](bool& f) { f = false; });
    }
    // Sorted so that binary_search can test each entry's watershed id.
    std::sort(outside.begin(), outside.end());
    for (Opti_param& entry : *opti_param)
        if (std::binary_search(outside.begin(), outside.end(), entry.watershed_id)) entry.param.opti = false;
    n_param_opti = static_cast<int>(std::count_if(opti_param->begin(), opti_param->end(),
                                                  [](const Opti_param& e) { return e.param.opti; }));
    if (n_param_opti == 0) return set_error(error, "No parameters to optimize.");
    // Tied values are propagated before set_param pushes the vector into the watersheds.
    set_param_sameas_values();
    set_param();
    // The mask stays the narrowed block until update_opti restores it.
    mask = block;
}

// Undoes update_mask after a block. The mask again holds every watershed that is not a confluence,
// and each opti flag returns to opti_save. The regression flags are read back from
// regression_flags by one running index, in the order for_each_regression_flag visits them.
void Opti_simulation::update_opti() {
    const auto ws = watersheds_of(tree);
    mask.emplace(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) (*mask)[i] = !ws[i].is_confluence;
    get_param();
    for (Opti_param& entry : *opti_param) entry.param.opti = entry.opti_save;
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    std::size_t flag = 0;
    for (Watershed& w : ws)
        mod_calibration_vector::for_each_regression_flag(w, n_influences,
                                                         [&](bool& f) { f = (*regression_flags)[flag++]; });
    set_param();
}

// Sets back the coefficient flag that init_opti moved to opti_regression.
void Opti_simulation::finalize() {
    for (Watershed& w : watersheds_of(tree))
        if (w.groundwater.storage.opti_regression) w.groundwater.storage.coefficient.opti = true;
}

// Splits the watersheds into blocks by method: one block for all, one block per selected watershed
// for independent, or one block per Strahler order from 1 to the highest. Each block is searched
// with tolerance 1e-6 between update_mask and update_opti. The tree then runs once more with the
// calibrated parameters, and the final states are set.
void Opti_simulation::optimize(Error& error) {
    error.reset();
    run_error_.reset();
    const auto ws = watersheds_of(tree);
    // An absent method means all.
    const std::string held = optimization_settings.method.value_or("all");
    const std::string_view method = mod_text::trim_right(held);
    std::vector<std::vector<bool>> blocks;
    if (method == "all") {
        // update_mask removes confluences and unselected watersheds from this all-true block.
        blocks.emplace_back(ws.size(), true);
    } else if (method == "independent") {
        const auto& selected = optimization_settings.selected_watersheds;
        for (std::size_t i = 0; i < ws.size(); ++i) {
            if (selected && std::find(selected->begin(), selected->end(), ws[i].id) == selected->end()) continue;
            blocks.emplace_back(ws.size(), false);
            blocks.back()[i] = true;
        }
    } else if (method == "strahler") {
        int top = 0;
        for (const Watershed& w : ws) top = std::max(top, w.strahler_order);
        for (int order = 1; order <= top; ++order) {
            blocks.emplace_back(ws.size(), false);
            for (std::size_t i = 0; i < ws.size(); ++i) blocks.back()[i] = ws[i].strahler_order == order;
        }
    }
    block_evaluation_.reset();
    for (std::vector<bool>& block : blocks) {
        update_mask(block, error);
        if (error) return;
        block_evaluation_.plan(*this);
        rosace_argum_tol_opt(1e-6f);
        block_evaluation_.drop();
        update_opti();
        // A run error from any trial ends the calibration after its block, and run_error_ is
        // cleared as it moves into error.
        if (run_error_) {
            error = std::move(run_error_);
            run_error_.reset();
            return;
        }
        // Nothing any parameter could improve on: the search stopped at its start.
        if (!std::isfinite(start_objective_)) {
            set_error(error, unscorable_window());
            return;
        }
    }
    finalize();
    init_parameters();
    super_run(error);
    if (error) return;
    set_final_states(error);
}

// Builds the error text for a block whose starting objective was not finite. It names the first
// listed river watershed, and failing that the first groundwater watershed, whose score is neither
// missing nor finite.
std::string Opti_simulation::unscorable_window() const {
    std::string reason = "the objective is not a finite number at the starting parameters";
    // Name the first criterion that makes it so: the stores and outputs are still those
    // of the starting point, since no trial followed it.
    std::vector<float> river;
    std::vector<float> groundwater;
    block_scores(criterion_ != nullptr ? criterion_ : mod_metrics::nse, river, groundwater);
    const auto ws = watersheds_of(tree);
    const auto first_unscorable = [&](const std::optional<std::vector<int>>& list, const std::vector<float>& scores,
                                      std::string_view what) {
        if (!list) return false;
        for (std::size_t k = 0; k < list->size() && k < scores.size(); ++k) {
            if (scores[k] == mod_metrics::missing_score || std::isfinite(scores[k])) continue;
            reason = "the " + std::string(what) + " criterion of watershed " +
                     std::to_string(ws[static_cast<std::size_t>((*list)[k])].id) +
                     " is not a finite number at the starting parameters";
            return true;
        }
        return false;
    };
    if (!first_unscorable(mask_index.river, river, "river flow"))
        first_unscorable(mask_index.groundwater, groundwater, "water table");
    return "Calibration window " + mod_output::datetime_text(optimization_settings.starting_date.date) + " to " +
           mod_output::datetime_text(optimization_settings.ending_date.date) + " cannot be scored: " + reason +
           " (the observed and simulated values of the window must be finite and vary).";
}

// Scores and writes the metrics only over the steps that written_steps reports; when it reports
// none, nothing is written.
void Opti_simulation::write_opti_simulation_outputs(std::string_view directory, Error& error) const {
    // Nothing written: a simulation that has not run over its period has no scores.
    const std::optional<Output_collection::Step_range> written = written_steps(error);
    if (!written) return;
    write_opti_simulation_outputs(directory, *written, error);
}

void Opti_simulation::write_opti_simulation_outputs(std::string_view directory,
                                                    Output_collection::Step_range written, Error& error) const {
    const auto n = static_cast<std::size_t>(std::max(tree.nwatershed, 0));
    std::vector<Metrics_riverflow> river(n);
    std::vector<Metrics_groundwater> groundwater(n);
    // Rows a rerun from Python left out of the files are not scored.
    const int first = std::max(iopti_start, written.first);
    const int last = std::min(iopti_end, written.last);
    // When the window and the written steps do not overlap, every metric is marked missing, but
    // both files are still written.
    if (first <= last) {
        compute_metrics(river, groundwater, first, last, error);
        if (error) return;
    } else {
        for (Metrics_riverflow& m : river) mod_metrics::set_missing(m);
        for (Metrics_groundwater& m : groundwater) mod_metrics::set_missing(m);
    }
    const std::string dir(mod_text::trim_right(directory));
    mod_output_collection::write_metrics(dir + "/metrics_opti_watertable.csv", groundwater, tree, error);
    // The river file is written even after a failed water-table file, and its error is kept only
    // when the first write succeeded.
    Error second;
    mod_output_collection::write_metrics(dir + "/metrics_opti_riverflow.csv", river, tree, second);
    if (!error) error = std::move(second);
}
