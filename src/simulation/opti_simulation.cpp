#include "simulation/opti_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "io/metrics_parameters.hpp"
#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed_parameters.hpp"
#include "records/keywords.hpp"
#include "simulation/watershed_steps.hpp"
#include "utils/fixed_format.hpp"
#include "utils/rosace.hpp"
#include "utils/text.hpp"

namespace {

namespace wp = mod_watershed_parameters;

constexpr int fixed_entries = static_cast<int>(wp::calibration_fixed.size());
constexpr int reservoir_entries = static_cast<int>(wp::n_reservoir);
constexpr int influence_entries = static_cast<int>(wp::calibration_influence.size());
// Positions in a block of the two entries held ten times larger in the vector.
constexpr int area_correction_entry = 2;
constexpr int storage_entry = 15;
// Flags saved per watershed before the influences' (see regression_flags).
constexpr int fixed_regression_flags = 6;

using mod_tree::influence_count;
using mod_tree::reservoir_count;
using mod_tree::watersheds_of;

using mod_least_squares::holds;

bool is_zero(float weight) { return weight == 0.0f; }  // NaN is not zero

// The whole Parameter of a block entry: fixed entries, then 5 per reservoir, then 2 per
// influence store (of the n_influences the tree has).
Parameter& block_parameter(Watershed& w, int index) {
    if (index < fixed_entries) return wp::parameter(w, wp::calibration_fixed[static_cast<std::size_t>(index)]);
    index -= fixed_entries;
    const int r = reservoir_count(w);
    if (index < reservoir_entries * r)
        return wp::parameter((*w.groundwater.reservoirs)[static_cast<std::size_t>(index / reservoir_entries)],
                             wp::reservoir_table[static_cast<std::size_t>(index % reservoir_entries)].which);
    index -= reservoir_entries * r;
    return wp::parameter((*w.influence.groundwater)[static_cast<std::size_t>(index / influence_entries)],
                         wp::calibration_influence[static_cast<std::size_t>(index % influence_entries)]);
}

// Which parameter a block entry is, whatever the owner's number of reservoirs: the same
// identity names the same parameter in every watershed (a sameas tie resolves by it).
int entry_identity(int index, int reservoirs) {
    if (index < fixed_entries) return index;
    index -= fixed_entries;
    if (index < reservoir_entries * reservoirs) return 1000 + index;
    return 1000000 + index - reservoir_entries * reservoirs;
}

int block_position(int identity, int reservoirs, int influences) {
    if (identity < 1000) return identity;
    if (identity < 1000000) {
        const int i = identity - 1000;
        return i < reservoir_entries * reservoirs ? fixed_entries + i : -1;
    }
    const int i = identity - 1000000;
    return i < influence_entries * influences ? fixed_entries + reservoir_entries * reservoirs + i : -1;
}

// The key path of a block entry below a watershed's section, as the model file names it
// ("groundwater.2.exchanges").
std::string entry_key(int index, int reservoirs) {
    Keywords kw;
    kw.init_keywords();
    const auto join = [&](std::string out, const wp::Key_path& path) {
        for (const wp::Key key : path.keys()) out += (out.empty() ? "" : ".") + kw.*key;
        return out;
    };
    if (index < fixed_entries) return join("", wp::entry(wp::calibration_fixed[static_cast<std::size_t>(index)]).path);
    index -= fixed_entries;
    if (index < reservoir_entries * reservoirs)
        return join(kw.groundwater + "." + std::to_string(index / reservoir_entries + 1),
                    wp::reservoir_table[static_cast<std::size_t>(index % reservoir_entries)].path);
    index -= reservoir_entries * reservoirs;
    return join(kw.influence + "." + kw.groundwater + "." + std::to_string(index / influence_entries + 1),
                wp::entry(wp::calibration_influence[static_cast<std::size_t>(index % influence_entries)]).path);
}

void scale(Parameter& p, float factor) {
    p.value = p.value * factor;
    p.lower = p.lower * factor;
    p.upper = p.upper * factor;
}

bool scaled_entry(int index) { return index == area_correction_entry || index == storage_entry; }

// The opti flags estimated by least squares, in the order of regression_flags.
template <class F>
void for_each_regression_flag(Watershed& w, int n_influences, F f) {
    f(w.groundwater.base_level.opti);
    f(w.groundwater.storage.opti_regression);
    f(w.river.area.opti);
    f(w.river.exchange_riverflow.opti);
    f(w.pumping.groundwater.coefficient.opti);
    f(w.pumping.river.coefficient.opti);
    for (int k = 0; k < n_influences; ++k) {
        if (k < influence_count(w))
            f((*w.influence.groundwater)[static_cast<std::size_t>(k)].coefficient.opti);
        else {
            bool unused = false;
            f(unused);
        }
    }
}

std::string text(int value) { return std::to_string(value); }

}  // namespace

namespace mod_opti_simulation {

Opti_simulation* as_calibration(Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<Opti_simulation*>(&simulation) : nullptr;
}

const Opti_simulation* as_calibration(const Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<const Opti_simulation*>(&simulation)
                                                      : nullptr;
}

void apply_threshold(Parameter& parameter, float& max_level) {
    if (!parameter.opti) return;
    if (parameter.value > max_level + 0.001f) max_level = max_level - 0.03f;
    parameter.value = std::max(0.0f, std::min(parameter.value, max_level));
}

std::string progress_line(int iteration, float best) {
    std::string line = "Iteration ";
    mod_fixed_format::append_int(line, iteration, mod_fixed_format::I0);
    line += ": objective function = ";
    mod_fixed_format::append_fixed(line, -best, mod_fixed_format::F9_6);
    return line;
}

mod_metrics::Criterion criterion(const std::optional<std::string>& name) {
    const std::string held = name.value_or(std::string());
    const std::string_view text = mod_text::trim_right(held);
    if (text.empty() || text == "nse") return mod_metrics::nse;
    if (text == "kge") return mod_metrics::kge;
    if (text == "kge_2012") return mod_metrics::kge_2012;
    return nullptr;
}

}  // namespace mod_opti_simulation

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
    if (parameter.sameas == 0 || named == ws.end()) return;
    if (count(*named) < k) set_error(error, "Unknown sameas id in groundwater parameters.");
}

// One end of the calibration window from the step return_iopti found: `unset` for an
// unset date, else the step itself when it lies within [low, high].
struct Window_messages {
    const char* not_found;
    const char* before;
    const char* after;
};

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

void Opti_simulation::check_groundwater_sameas(const Parameter& parameter, int k, Error& error) const {
    check_sameas(tree, parameter, k, reservoir_count, error);
}

void Opti_simulation::check_influences_sameas(const Parameter& parameter, int k, Error& error) const {
    check_sameas(tree, parameter, k, influence_count, error);
}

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
    criterion_ = mod_opti_simulation::criterion(optimization_settings.river_objective_function);
    if (criterion_ == nullptr) {
        set_error(error, " Objective function " +
                             std::string(mod_text::trim_right(*optimization_settings.river_objective_function)) +
                             " is not available.");
        return;
    }
    if (!optimization_settings.check_choices(error)) return;
    transform_ = mod_abstract_input_output::parse_transform(optimization_settings.transformation.value_or("no"));

    init_simulation(simulation, source_inputs, states, source_tree, outputs_switches, error);
    if (error) return;
    const int istart = simulation_settings.istart;
    const int iend = simulation_settings.iend;

    if (!window_step(return_iopti(optimization_settings.starting_date.sec_date), istart, istart, iend,
                     {"Optimization starting date not included in time steps.",
                      "Optimization starting date older than simulation starting date.",
                      "Optimization starting date is more than simulation ending date."},
                     iopti_start, error))
        return;
    if (!window_step(return_iopti(optimization_settings.ending_date.sec_date), iend, iopti_start, iend,
                     {"Optimization ending date not included in time steps.",
                      "Optimization ending date older than optimization starting date.",
                      "Optimization ending date is more recent thant simulation starting date."},
                     iopti_end, error))
        return;
    const std::vector<My_date>& dates = *mod_input_collection::series(inputs.rainfall)->dates;
    optimization_settings.starting_date.init_from_date(dates[static_cast<std::size_t>(iopti_start - 1)].date);
    optimization_settings.ending_date.init_from_date(dates[static_cast<std::size_t>(iopti_end - 1)].date);

    for (const Watershed& w : watersheds_of(tree)) {
        if (w.is_confluence) continue;
        for (int k = 1; k <= reservoir_count(w); ++k) {
            const Groundwater_reservoir& r = (*w.groundwater.reservoirs)[static_cast<std::size_t>(k - 1)];
            for (const Parameter* p : {&r.exchanges, &r.halflife.halflife_drainage, &r.halflife.halflife_baseflow,
                                       &r.overflow.halflife.param, &r.overflow.threshold}) {
                check_groundwater_sameas(*p, k, error);
                if (error) return;
            }
        }
        for (int k = 1; k <= influence_count(w); ++k) {
            const Pumping_reservoir& lag = (*w.influence.groundwater)[static_cast<std::size_t>(k - 1)];
            for (const Parameter* p : {&lag.halflife_fall.param, &lag.halflife_rise.param}) {
                check_influences_sameas(*p, k, error);
                if (error) return;
            }
        }
    }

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
    const auto fix = [](Pumping_reservoir& lag) {
        lag.coefficient.opti = false;
        lag.halflife_fall.param.opti = false;
        lag.halflife_rise.param.opti = false;
    };
    for (Watershed& w : watersheds_of(tree)) {
        Storage& storage = w.groundwater.storage;
        if (storage.regression && storage.coefficient.opti) {
            storage.opti_regression = true;
            storage.coefficient.opti = false;
        }
        if (w.river.area.opti) {
            w.correction.area.value = 1.0f;
            w.correction.area.opti = false;
        }
        if (!river_pumping) fix(w.pumping.river);
        if (!groundwater_pumping) fix(w.pumping.groundwater);
        if (inputs.groundwaterinfluence) {
            const int n = std::min(tree.sizes.n_influences, influence_count(w));
            for (int k = 0; k < n; ++k) {
                const auto i = static_cast<std::size_t>(k);
                if (i >= inputs.groundwaterinfluence->size() || !holds((*inputs.groundwaterinfluence)[i]))
                    fix((*w.influence.groundwater)[i]);
            }
        }
        if (!snow) {
            Snow_reservoir& s = w.snow;
            for (Parameter* p : {&s.correction.temperature, &s.correction.pet, &s.correction.rainfall,
                                 &s.degree_day.coefficient, &s.degree_day.temperature, &s.retention_capacity,
                                 &s.melting})
                p->opti = false;
        }
    }

    riverobs_transformed = Input{};
    if (river_obs) {
        riverobs_transformed.copy(inputs.riverobs);
        riverobs_transformed.transform(transform_);
    }

    mask.emplace(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) (*mask)[i] = !ws[i].is_confluence;

    check_searched_bounds(error);
    if (error) return;
    init_param();

    for (Watershed& w : watersheds_of(tree)) {
        w.thornthwaite.max_level = 0.0f;
        w.progressive.max_level = 0.0f;
        w.transfer.max_level = 0.0f;
        if (w.groundwater.reservoirs)
            for (Groundwater_reservoir& r : *w.groundwater.reservoirs) r.max_level = 0.0f;
    }

    std::vector<std::int64_t> order(ws.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        return ws[static_cast<std::size_t>(a)].id > ws[static_cast<std::size_t>(b)].id;
    });
    watershed_order = std::move(order);
}

void Opti_simulation::check_searched_bounds(Error& error) {
    const auto& selected = optimization_settings.selected_watersheds;
    const auto ws = watersheds_of(tree);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) continue;
        if (selected && std::find(selected->begin(), selected->end(), ws[i].id) == selected->end()) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            // what the search will move: marked and not tied (a tied one is never searched)
            const Parameter& p = block_parameter(ws[i], j);
            if (!p.opti || p.sameas != 0 || !(p.lower > p.upper)) continue;
            return set_error(error, "Lower bound " + mod_text::float_text(p.lower) + " of " +
                                        entry_key(j, reservoir_count(ws[i])) + " for watershed " + text(ws[i].id) +
                                        " is above its upper bound " + mod_text::float_text(p.upper) + ".");
        }
    }
}

// ---- The parameter vector -------------------------------------------------------------

void Opti_simulation::init_param() {
    const auto ws = watersheds_of(tree);
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    block_start_.assign(ws.size(), -1);
    int total = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) continue;
        block_start_[i] = total;
        total += fixed_entries + reservoir_entries * reservoir_count(ws[i]) + influence_entries * n_influences;
    }
    opti_param.emplace(static_cast<std::size_t>(total));
    regression_flags.emplace((fixed_regression_flags + static_cast<std::size_t>(n_influences)) * ws.size());

    get_param();
    set_param_opti_and_bounds();
    for (Opti_param& entry : *opti_param) entry.opti_save = entry.param.opti;

    std::size_t flag = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        for_each_regression_flag(ws[i], n_influences, [&](bool& f) { (*regression_flags)[flag++] = f; });
        if (block_start_[i] < 0) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            Opti_param& entry = (*opti_param)[static_cast<std::size_t>(block_start_[i] + j)];
            entry.watershed_id = ws[i].id;
            entry.param_index = j;
        }
    }
    resolve_ties();
    // The nudges and the cleared flags of tied entries reach the watersheds now, or the
    // next reading of the watersheds would bring the old values back.
    set_param();
}

void Opti_simulation::resolve_ties() {
    ties_.clear();
    const auto ws = watersheds_of(tree);
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    const std::vector<Opti_param>& vector = *opti_param;
    std::unordered_map<int, std::size_t> named;  // id -> its first position
    for (std::size_t i = 0; i < ws.size(); ++i) named.try_emplace(ws[i].id, i);

    // The entry each entry copies: the same parameter of the watershed its sameas names;
    // -1 when it copies none (no tie, a tie to itself, or to a watershed or store that
    // does not exist), so that it keeps its own value.
    std::vector<int> link(vector.size(), -1);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (block_start_[i] < 0) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            const auto e = static_cast<std::size_t>(block_start_[i] + j);
            const int sameas = vector[e].param.sameas;
            if (sameas == 0) continue;
            const auto found = named.find(sameas);
            if (found == named.end() || block_start_[found->second] < 0) continue;
            const int position = block_position(entry_identity(j, reservoir_count(ws[i])),
                                                reservoir_count(ws[found->second]), n_influences);
            if (position < 0) continue;
            const int source = block_start_[found->second] + position;
            if (static_cast<std::size_t>(source) != e) link[e] = source;
        }
    }

    // Each tied entry copies the end of its chain, so that a chain is resolved in one pass
    // whatever the order of its ids. A chain that turns back on itself has no end: its
    // entries keep their own values.
    constexpr int unknown = -2;
    constexpr int on_path = -3;
    constexpr int no_root = -1;
    std::vector<int> root(vector.size(), unknown);
    std::vector<int> path;
    for (std::size_t start = 0; start < vector.size(); ++start) {
        int e = static_cast<int>(start);
        path.clear();
        while (root[static_cast<std::size_t>(e)] == unknown && link[static_cast<std::size_t>(e)] >= 0) {
            root[static_cast<std::size_t>(e)] = on_path;
            path.push_back(e);
            e = link[static_cast<std::size_t>(e)];
        }
        int end = root[static_cast<std::size_t>(e)];
        if (end == unknown) end = e;                 // an entry that copies nothing
        else if (end == on_path) end = no_root;      // back on the path just walked
        if (root[static_cast<std::size_t>(e)] == unknown) root[static_cast<std::size_t>(e)] = e;
        for (const int p : path) root[static_cast<std::size_t>(p)] = end;
    }
    for (std::size_t e = 0; e < vector.size(); ++e)
        if (root[e] >= 0 && static_cast<std::size_t>(root[e]) != e) ties_.push_back({static_cast<int>(e), root[e]});
}

int Opti_simulation::block_size(int w) const {
    const Watershed& ws = (*tree.watersheds)[static_cast<std::size_t>(w)];
    return fixed_entries + reservoir_entries * reservoir_count(ws) +
           influence_entries * std::max(tree.sizes.n_influences, 0);
}

void Opti_simulation::get_inc_par(int& k, const Parameter& parameter) {
    ++k;
    (*opti_param)[static_cast<std::size_t>(k - 1)].param = parameter;
}

void Opti_simulation::set_inc_par(int& k, Parameter& parameter) {
    ++k;
    parameter = (*opti_param)[static_cast<std::size_t>(k - 1)].param;
}

template <class Copy>
void Opti_simulation::walk_masked_blocks(Copy copy) {
    const auto ws = watersheds_of(tree);
    int k = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) continue;
        const int size = block_size(static_cast<int>(i));
        if (!mask || !(*mask)[i]) {
            k += size;
            continue;
        }
        for (int j = 0; j < size; ++j) copy(k, block_parameter(ws[i], j), scaled_entry(j));
    }
}

template <class Copy>
void Opti_simulation::walk_blocks_of(std::span<const int> positions, Copy copy) {
    const auto ws = watersheds_of(tree);
    for (const int i : positions) {
        int k = block_start_[static_cast<std::size_t>(i)];
        if (k < 0) continue;
        const int size = block_size(i);
        for (int j = 0; j < size; ++j) copy(k, block_parameter(ws[static_cast<std::size_t>(i)], j), scaled_entry(j));
    }
}

void Opti_simulation::get_entry(int& k, const Parameter& source, bool scaled) {
    get_inc_par(k, source);
    if (scaled) scale((*opti_param)[static_cast<std::size_t>(k - 1)].param, 10.0f);
}

void Opti_simulation::set_entry(int& k, Parameter& target, bool scaled) {
    set_inc_par(k, target);
    // The vector keeps its scale; the watershed gets the value it stands for.
    if (scaled) scale(target, 0.1f);
}

void Opti_simulation::get_param() {
    walk_masked_blocks([this](int& k, const Parameter& source, bool scaled) { get_entry(k, source, scaled); });
}

void Opti_simulation::set_param() {
    walk_masked_blocks([this](int& k, Parameter& target, bool scaled) { set_entry(k, target, scaled); });
}

void Opti_simulation::get_param_of(std::span<const int> positions) {
    walk_blocks_of(positions, [this](int& k, const Parameter& source, bool scaled) { get_entry(k, source, scaled); });
}

void Opti_simulation::set_param_of(std::span<const int> positions) {
    walk_blocks_of(positions, [this](int& k, Parameter& target, bool scaled) { set_entry(k, target, scaled); });
}

void Opti_simulation::get_param_opti(std::span<Parameter> parameters) const {
    std::fill(parameters.begin(), parameters.end(), Parameter{});
    std::size_t j = 0;
    for (const Opti_param& entry : *opti_param) {
        if (!entry.param.opti) continue;
        if (j >= parameters.size()) return;
        parameters[j++] = entry.param;
    }
}

void Opti_simulation::set_param_opti(std::span<const Parameter> parameters) {
    std::size_t j = 0;
    for (Opti_param& entry : *opti_param) {
        if (!entry.param.opti) continue;
        if (j >= parameters.size()) return;
        entry.param = parameters[j++];
    }
}

void Opti_simulation::set_param_opti_and_bounds() {
    for (Opti_param& entry : *opti_param)
        if (entry.param.sameas != 0) entry.param.opti = false;
    for (Opti_param& entry : *opti_param)
        if (entry.param.opti && entry.param.value < entry.param.lower) entry.param.value = entry.param.lower + 1e-4f;
    for (Opti_param& entry : *opti_param)
        if (entry.param.opti && entry.param.value > entry.param.upper) entry.param.value = entry.param.upper - 1e-4f;
}

void Opti_simulation::set_param_sameas_values() {
    if (!opti_param) return;
    std::vector<Opti_param>& vector = *opti_param;
    for (const auto& [target, source] : ties_)
        vector[static_cast<std::size_t>(target)].param.value = vector[static_cast<std::size_t>(source)].param.value;
}

void Opti_simulation::set_mask_index_watershed(std::optional<std::vector<int>>& list, std::span<const float> weights,
                                               const std::vector<bool>& block, int count) const {
    list.reset();
    if (count <= 0) return;
    list.emplace();
    list->reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < block.size() && i < weights.size(); ++i)
        if (block[i] && !is_zero(weights[i])) list->push_back(static_cast<int>(i));
}

void mod_opti_simulation::threshold_effect(Watershed& w) {
    Parameter& temperature = w.snow.correction.temperature;
    if (temperature.opti && w.snow.max_stock <= 0.0f)
        temperature.value = std::max(0.05f - w.snow.min_temperature, temperature.lower);
    apply_threshold(w.thornthwaite.capacity, w.thornthwaite.max_level);
    apply_threshold(w.transfer.overflow.threshold, w.transfer.max_level);
    if (w.groundwater.reservoirs)
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) apply_threshold(r.overflow.threshold, r.max_level);
}

void Opti_simulation::threshold_effect() {
    for (Watershed& w : watersheds_of(tree)) mod_opti_simulation::threshold_effect(w);
}

// ---- One evaluation -------------------------------------------------------------------

void Opti_simulation::foptim(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) {
    if (!whole_tree_evaluations && block_evaluation_.planned())
        block_evaluation_.evaluate(*this, x, iteration, f, x_out);
    else
        evaluate_whole_tree(x, iteration, f, x_out);
    if (optimization_settings.verbose) {
        const std::string line = mod_opti_simulation::progress_line(iteration, f1_prec) + '\n';
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

void Opti_simulation::evaluate_whole_tree(std::span<const Parameter> x, int iteration, float& f,
                                          std::span<Parameter> x_out) {
    backup_ = tree;
    if (iteration > 0) {
        set_param_opti(x);
        set_param_sameas_values();
        set_param();
    }
    outputs.init_to_zeros();
    init_parameters(0);
    for (Flow_history* h : {&flows.q_outlet, &flows.q_local})
        if (h->values) std::fill(h->values->begin(), h->values->end(), 0.0f);

    if (iteration <= 0) {
        start_states_ = init_states;
    } else {
        start_states_.allocate_states(tree.nwatershed, tree.sizes, output_settings.budget_riverflow);
        start_states_.set_from_another_states(init_states);
    }
    Error run_error;
    local_run = mod_simulation::local_run_standard;
    apply_spinup(start_states_, spun_up_states_, run_error);
    local_run = mod_opti_simulation::local_run_opti;
    if (!run_error) set_states(spun_up_states_, simulation_settings.istart - 1, std::nullopt, run_error);
    if (!run_error) run_strahler(simulation_settings.istart, simulation_settings.iend, run_error);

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
    if (std::isnan(f) || f >= f1_prec + 1e-6f)
        tree = backup_;
    else
        f1_prec = f;
}

void Opti_simulation::get_objective(float& f, mod_metrics::Criterion criterion) const {
    f = 0.0f;
    const auto ws = watersheds_of(tree);
    float weight_sum = 0.0f;
    std::vector<float> river;
    std::vector<float> groundwater;
    const auto weights_of = [&](const std::vector<int>& list, const std::vector<float>& results, auto weight) {
        for (std::size_t k = 0; k < list.size() && k < results.size(); ++k)
            if (results[k] != mod_metrics::missing_score)
                weight_sum = weight_sum + weight(ws[static_cast<std::size_t>(list[k])]);
    };
    const auto river_weight = [](const Watershed& w) { return w.river.weight; };
    const auto groundwater_weight = [](const Watershed& w) { return w.groundwater.weight; };

    if (mask_index.river && riverobs_transformed.data) {
        const std::vector<int>& list = *mask_index.river;
        const Abstract_input_output& simulated =
            transform_ == Series_transform::none ? static_cast<const Abstract_input_output&>(outputs.riverflow)
                                                 : transformed_riverflow();
        const auto observed = mod_metrics::steps_section(*riverobs_transformed.data, riverobs_transformed.ntime,
                                                         iopti_start, iopti_end, list);
        const auto sim = mod_metrics::steps_section(*simulated.data, simulated.ntime, iopti_start, iopti_end, list);
        river = criterion(observed, sim, riverobs_transformed.nodata);
        weights_of(list, river, river_weight);
    }
    if (mask_index.groundwater && inputs.groundwaterobs.data) {
        const std::vector<int>& list = *mask_index.groundwater;
        const Input& obs = inputs.groundwaterobs;
        const auto observed = mod_metrics::steps_section(*obs.data, obs.ntime, iopti_start, iopti_end, list);
        const auto sim = mod_metrics::steps_section(*outputs.watertable.data, outputs.watertable.ntime, iopti_start,
                                                    iopti_end, list);
        groundwater = mod_metrics::nse(observed, sim, obs.nodata);
        weights_of(list, groundwater, groundwater_weight);
    }
    // Weights that cancel out leave nothing to average, as when nothing is usable.
    if (weight_sum == 0.0f) return;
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

void Opti_simulation::correlation_riverflow(int w, std::span<const float> residual, float missing) {
    least_squares_.riverflow(estimate_run(), (*tree.watersheds)[static_cast<std::size_t>(w)], w, residual, missing);
}

void Opti_simulation::correlation_watertable(int w, std::span<const float> observed, float missing) {
    least_squares_.watertable(estimate_run(), (*tree.watersheds)[static_cast<std::size_t>(w)], w, observed, missing);
}

Estimate_run Opti_simulation::estimate_run() const {
    return {inputs,          outputs, iopti_start, iopti_end, simulation_settings.istart, simulation_settings.iend,
            n_steps,         deltat,  tree.sizes.n_influences};
}

// ---- The calibration's run of one watershed -------------------------------------------

void mod_opti_simulation::local_run_opti(Simulation& sim, int first, int last, int w) {
    Opti_simulation* opti = as_calibration(sim);
    Watershed& ws = (*sim.tree.watersheds)[static_cast<std::size_t>(w)];
    std::vector<float> own_inflow;
    std::vector<float>& inflow = opti != nullptr ? opti->inflow_ : own_inflow;
    inflow.assign(static_cast<std::size_t>(sim.n_steps), 0.0f);
    const bool confluence = ws.is_confluence;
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

    if (opti != nullptr && !confluence) {
        const Input_collection& in = sim.inputs;
        const auto n = static_cast<std::size_t>(sim.n_steps);
        if (holds(in.riverobs) && ws.river.weight > 0.0f) {
            const std::span<const float> observed = in.riverobs.column(w);
            std::vector<float>& residual = opti->residual_;
            residual.resize(n);
            for (std::size_t t = 0; t < n; ++t) residual[t] = observed[t] - inflow[t];
            opti->correlation_riverflow(w, residual, in.riverobs.nodata);
        }
        if (holds(in.groundwaterobs) && ws.groundwater.weight > 0.0f)
            opti->correlation_watertable(w, in.groundwaterobs.column(w).first(n), in.groundwaterobs.nodata);
    }
    ws.river.corrected_area = ws.river.area.value * ws.correction.area.value;

    // Second pass: the routing and the outlet with the estimated values. The routed flow
    // is the upstream inflow plus the local flow over the corrected area, as above.
    steps.run_outlet(first, last);
}

// ---- The search and the driver --------------------------------------------------------

void Opti_simulation::rosace_argum_tol_opt(float tol, std::optional<int> fixed_directions) {
    mod_rosace::search(n_param_opti, optimization_settings.maxit, tol, fixed_directions,
                       [this](std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out) {
                           foptim(x, iteration, f, x_out);
                       });
}

void Opti_simulation::update_mask(std::vector<bool>& block, Error& error) {
    f1_prec = 1e10f;
    const auto ws = watersheds_of(tree);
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

    get_param();
    std::vector<int> outside;  // ids of the watersheds outside the block, sorted
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (block[i]) continue;
        outside.push_back(ws[i].id);
        // The least-squares estimates leave this watershed alone.
        for_each_regression_flag(ws[i], influence_count(ws[i]), [](bool& f) { f = false; });
    }
    std::sort(outside.begin(), outside.end());
    for (Opti_param& entry : *opti_param)
        if (std::binary_search(outside.begin(), outside.end(), entry.watershed_id)) entry.param.opti = false;
    n_param_opti = static_cast<int>(std::count_if(opti_param->begin(), opti_param->end(),
                                                  [](const Opti_param& e) { return e.param.opti; }));
    if (n_param_opti == 0) return set_error(error, "No parameters to optimize.");
    set_param_sameas_values();
    set_param();
    mask = block;
}

void Opti_simulation::update_opti() {
    const auto ws = watersheds_of(tree);
    mask.emplace(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) (*mask)[i] = !ws[i].is_confluence;
    get_param();
    for (Opti_param& entry : *opti_param) entry.param.opti = entry.opti_save;
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    std::size_t flag = 0;
    for (Watershed& w : ws)
        for_each_regression_flag(w, n_influences, [&](bool& f) { f = (*regression_flags)[flag++]; });
    set_param();
}

void Opti_simulation::finalize() {
    for (Watershed& w : watersheds_of(tree))
        if (w.groundwater.storage.opti_regression) w.groundwater.storage.coefficient.opti = true;
}

void Opti_simulation::optimize(Error& error) {
    error.reset();
    run_error_.reset();
    const auto ws = watersheds_of(tree);
    const std::string held = optimization_settings.method.value_or("all");
    const std::string_view method = mod_text::trim_right(held);
    std::vector<std::vector<bool>> blocks;
    if (method == "all") {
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
        if (run_error_) {
            error = std::move(run_error_);
            run_error_.reset();
            return;
        }
    }
    finalize();
    init_parameters();
    super_run(error);
    if (error) return;
    set_final_states(error);
}

void Opti_simulation::write_opti_simulation_outputs(std::string_view directory, Error& error) const {
    const auto n = static_cast<std::size_t>(std::max(tree.nwatershed, 0));
    std::vector<Metrics_riverflow> river(n);
    std::vector<Metrics_groundwater> groundwater(n);
    compute_metrics(river, groundwater, iopti_start, iopti_end, error);
    if (error) return;
    const std::string dir(mod_text::trim_right(directory));
    mod_output_collection::write_metrics(dir + "/metrics_opti_watertable.csv", groundwater, tree, error);
    Error second;
    mod_output_collection::write_metrics(dir + "/metrics_opti_riverflow.csv", river, tree, second);
    if (!error) error = std::move(second);
}
