/*
 * Evaluates one candidate of a block search by rerunning only the watersheds the candidate can
 * affect, and replaying kept outlet flows for the rest. plan() must run first for each block: it
 * checks shapes, lays out the spin-up and calibration phases, and sorts the watersheds into runs,
 * replayable upstream ones and thresholded ones. evaluate() writes the candidate into the members
 * and runs the chosen watersheds phase by phase from stored starting states. It then scores the
 * outlet flows and keeps or rolls back the parameters and flows. Kept flows carry keys built from
 * parameter bit patterns, plus version counters, so later evaluations can tell whether they still
 * hold.
 */
#include "simulation/block_evaluation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "parameters/watershed_parameters.hpp"
#include "simulation/opti_simulation.hpp"

namespace {

namespace wp = mod_watershed_parameters;

// Equal sizes mean the flow histories and state collections already allocated still fit; a
// difference in any of the four fields makes evaluate reallocate.
bool same_sizes(const Tree_sizes& a, const Tree_sizes& b) {
    return a.max_reservoirs == b.max_reservoirs && a.max_concentration_lag == b.max_concentration_lag &&
           a.max_propagation_lag == b.max_propagation_lag && a.n_influences == b.n_influences;
}

// Bit patterns, so that a NaN matches itself and -0 does not match 0.
void append(std::vector<std::uint32_t>& key, float value) { key.push_back(std::bit_cast<std::uint32_t>(value)); }

// A watershed without an upstream list yields an empty span, so every loop over its upstream
// neighbours does nothing.
std::span<const int> upstream_of(const Watershed& w) {
    return w.upstream_indices ? std::span<const int>(*w.upstream_indices) : std::span<const int>{};
}

}  // namespace

// Drops every kept run, the version counter and the cached state collections, so nothing from
// another phase layout survives.
void Block_evaluation::reset() { *this = Block_evaluation{}; }

// Where phase p starts in a run laid out as consecutive phases, each taking length + margin
// entries. Example: two spin-up phases over steps 1..10 with margin 3 put phase 2 at (10 + 3) * 2
// = 26.
std::size_t Block_evaluation::phase_offset(std::size_t p, int margin) const {
    std::size_t offset = 0;
    for (std::size_t q = 0; q < p; ++q)
        offset += static_cast<std::size_t>(phases_[q].last - phases_[q].first + 1 + margin);
    return offset;
}

// Rebuilds two keys from the watershed's current parameters. key must match the kept rows for them
// to be replayed. stores_key must match what an accepted run recorded as tracked. rows_match and
// pending are set only here, so they describe the parameters as of the last call.
void Block_evaluation::refresh_keys(const Watershed& w, Kept& kept) const {
    std::vector<std::uint32_t>& key = kept.key;
    key.clear();
    for (const wp::Fixed_entry& e : wp::fixed_table) append(key, wp::parameter(w, e.which).value);
    if (w.groundwater.reservoirs)
        for (const Groundwater_reservoir& r : *w.groundwater.reservoirs)
            for (const wp::Reservoir_entry& e : wp::reservoir_table) append(key, wp::parameter(r, e.which).value);
    if (w.influence.groundwater)
        for (const Pumping_reservoir& s : *w.influence.groundwater)
            for (const wp::Lag_entry& e : wp::lag_table) append(key, wp::parameter(s, e.which).value);
    // Read by the spin-up as the previous run left it.
    append(key, w.river.corrected_area);
    // A negative margin means no kept rows, so nothing matches.
    kept.rows_match = kept.margin >= 0 && key == kept.rows_key;

    std::vector<std::uint32_t>& stores = kept.stores_key;
    stores.clear();
    // The parameters the levels of the snow, soil and transfer stores hang on, then the
    // groundwater reservoirs'.
    for (const wp::Fixed_entry& e : wp::fixed_table)
        if (e.calibration.store_levels) append(stores, wp::parameter(w, e.which).value);
    if (w.groundwater.reservoirs)
        for (const Groundwater_reservoir& r : *w.groundwater.reservoirs)
            for (const wp::Reservoir_entry& e : wp::reservoir_table) append(stores, wp::parameter(r, e.which).value);
    // Pumping taken from a reservoir is spread over the corrected area.
    if (w.groundwater.direct_reservoir_pumping) {
        append(stores, w.river.area.value);
        append(stores, w.correction.area.value);
        append(stores, w.river.corrected_area);
    }
    // Pending until an accepted run has recorded a stores key, and again whenever the store
    // parameters move away from that key.
    kept.pending = !kept.tracked || stores != kept.tracked_key;
}

void Block_evaluation::plan(Opti_simulation& opti) {
    planned_ = false;
    Tree& tree = opti.tree;
    const int n = tree.nwatershed;
    // Any missing or wrongly sized input returns with planned_ false before phases_ or kept_ are
    // touched.
    if (n <= 0 || !tree.watersheds || static_cast<int>(tree.watersheds->size()) != n || !tree.windices ||
        static_cast<int>(tree.windices->size()) != n)
        return;
    if (!opti.mask || static_cast<int>(opti.mask->size()) != n || !opti.opti_param) return;
    if (!opti.init_states.states || static_cast<int>(opti.init_states.states->size()) < n) return;
    Error error;
    opti.check_shapes(error);
    if (error) return;
    const Simulation_settings& settings = opti.simulation_settings;
    const Spinup_settings& spinup = settings.spinup;
    // Steps are 1-based, so each period's first and last steps must lie inside 1..n_steps.
    const auto fits = [&](int first, int last) { return 1 <= first && first <= last && last <= opti.n_steps; };
    if (!fits(settings.istart, settings.iend) || (spinup.cycles > 0 && !fits(spinup.istart, spinup.iend))) return;
    std::vector<Phase> phases;
    // Each spin-up cycle is its own phase over the same steps, followed by the calibration period;
    // two cycles give three phases.
    for (int c = 0; c < spinup.cycles; ++c) phases.push_back({spinup.istart, spinup.iend, true});
    phases.push_back({settings.istart, settings.iend, false});
    const auto same = [](const Phase& a, const Phase& b) {
        return a.first == b.first && a.last == b.last && a.spinup == b.spinup;
    };
    const bool same_phases =
        phases.size() == phases_.size() && std::equal(phases.begin(), phases.end(), phases_.begin(), same);
    // Kept runs are laid out by phase.
    if (!same_phases || static_cast<int>(kept_.size()) != n) {
        // Only a change in the phases or in the count of watersheds drops the kept runs; otherwise
        // they carry over from one block to the next.
        reset();
        phases_ = std::move(phases);
        kept_.resize(static_cast<std::size_t>(n));
    }
    const auto size = static_cast<std::size_t>(n);
    backup_.resize(size);
    // Per-evaluation flags start cleared; evaluate relies on in_x_ being all zero on entry.
    valid_.assign(size, 0);
    in_x_.assign(size, 0);
    inflows_right_.assign(size, 0);

    std::vector<Watershed>& ws = *tree.watersheds;
    const std::vector<int>& order = *tree.windices;
    rank_.resize(size);
    // rank_ inverts the tree order. With order {2, 0, 1} it gives rank_[2] = 0, rank_[0] = 1 and
    // rank_[1] = 2, and evaluate sorts by it.
    for (std::size_t i = 0; i < size; ++i) rank_[static_cast<std::size_t>(order[i])] = static_cast<int>(i);

    // The watersheds that change: the members and those tied to one, through any chain of
    // ties (a tie names a watershed by id).
    std::vector<char> changed(size, 0);
    members_.clear();
    for (std::size_t i = 0; i < size; ++i)
        if ((*opti.mask)[i]) {
            changed[i] = 1;
            members_.push_back(static_cast<int>(i));
        }
    std::unordered_map<int, int> position_of;
    for (std::size_t i = 0; i < size; ++i) position_of.emplace(ws[i].id, static_cast<int>(i));
    std::vector<std::vector<int>> tied_to(size);  // per position: the positions tied to it
    ties_ = false;
    // An entry whose sameas names a known, non-confluence watershed ties its owner to it. ties_ is
    // set even when the owner is unknown or is that same watershed, so evaluate still calls
    // set_param_sameas_values.
    for (const Opti_param& entry : *opti.opti_param) {
        const auto named = position_of.find(entry.param.sameas);
        const auto owner = position_of.find(entry.watershed_id);
        if (named == position_of.end() || ws[static_cast<std::size_t>(named->second)].is_confluence) continue;
        ties_ = true;
        if (owner != position_of.end() && owner->second != named->second)
            tied_to[static_cast<std::size_t>(named->second)].push_back(owner->second);
    }
    // A watershed joins the worklist only when first marked, so each is processed once, even when
    // ties form cycles.
    std::vector<int> work(members_);
    while (!work.empty()) {
        const auto w = static_cast<std::size_t>(work.back());
        work.pop_back();
        for (const int t : tied_to[w])
            if (!changed[static_cast<std::size_t>(t)]) {
                changed[static_cast<std::size_t>(t)] = 1;
                work.push_back(t);
            }
    }
    thresholded_.clear();
    // Watersheds with an opti parameter that carries a threshold but are not changed in this
    // block. evaluate backs them up and applies the threshold effect to them as well.
    for (std::size_t i = 0; i < size; ++i) {
        const Watershed& w = ws[i];
        bool marked = false;
        for (const wp::Fixed_entry& e : wp::fixed_table)
            marked = marked || (e.calibration.threshold.kind != wp::Threshold::none && wp::parameter(w, e.which).opti);
        if (w.groundwater.reservoirs)
            for (const Groundwater_reservoir& r : *w.groundwater.reservoirs)
                for (const wp::Reservoir_entry& e : wp::reservoir_table)
                    marked = marked || (e.threshold.kind != wp::Threshold::none && wp::parameter(r, e.which).opti);
        if (marked && !changed[i]) thresholded_.push_back(static_cast<int>(i));
    }
    // Only the members' entries are searched in a block, and only values move, so the
    // searched entries stay these.
    searched_.clear();
    // Indices of the searched entries, in vector order; a candidate x of the same size is matched
    // to them entry by entry.
    for (std::size_t e = 0; e < opti.opti_param->size(); ++e)
        if ((*opti.opti_param)[e].param.opti) searched_.push_back(static_cast<int>(e));

    // Downstream of a change, and upstream of a member (or one).
    depends_.assign(size, 0);
    // Reads depends_ of the upstream neighbours, so the tree order must place each upstream
    // watershed before the one it drains into.
    for (const int w : order) {
        char d = changed[static_cast<std::size_t>(w)];
        for (const int u : upstream_of(ws[static_cast<std::size_t>(w)])) d = d || depends_[static_cast<std::size_t>(u)];
        depends_[static_cast<std::size_t>(w)] = d;
    }
    std::vector<char> feeds(size, 0);
    // Reverse tree order sets a downstream watershed before the ones draining into it, so feeds
    // marks each member and every watershed upstream of one. A downstream index outside 0..n-1
    // counts as feeding nothing.
    for (auto i = order.rbegin(); i != order.rend(); ++i) {
        const auto w = static_cast<std::size_t>(*i);
        const int down = ws[w].downstream_index;
        feeds[w] = (*opti.mask)[w] || (down >= 0 && down < n && feeds[static_cast<std::size_t>(down)]);
    }
    runs_.clear();
    upstream_.clear();
    in_runs_.assign(size, 0);
    in_upstream_.assign(size, 0);
    for (const int w : order) {
        const auto i = static_cast<std::size_t>(w);
        // Runs are the changed watersheds, plus those that lie below a change and also feed a
        // member. Upstream holds the other feeders, whose flows the runs need but which the
        // candidate cannot change. The rest run only when pending.
        if (changed[i] || (depends_[i] && feeds[i])) {
            runs_.push_back(w);
            in_runs_[i] = 1;
        } else if (feeds[i]) {
            upstream_.push_back(w);
            in_upstream_[i] = 1;
        }
    }

    // The watersheds outside the runs keep their parameters through the block.
    tree.init_river_delay_time();
    // Watersheds outside the runs keep their lags through the block, so their maximum is taken
    // once here from a floor of 2; evaluate adds the runs' lags for each candidate.
    rest_concentration_lag_ = 2;
    rest_propagation_lag_ = 2;
    for (std::size_t i = 0; i < size; ++i) {
        if (in_runs_[i]) continue;
        rest_concentration_lag_ = std::max(rest_concentration_lag_, ws[i].river.concentration_time.lag_ceiling);
        rest_propagation_lag_ = std::max(rest_propagation_lag_, ws[i].river.propagation_time.lag_ceiling);
    }
    pending_.clear();
    for (std::size_t i = 0; i < size; ++i) {
        // Keys are refreshed so that rows_match and pending describe the parameters at the block's
        // start.
        refresh_keys(ws[i], kept_[i]);
        if (!in_runs_[i] && kept_[i].pending) pending_.push_back(static_cast<int>(i));
    }
    // The corrected areas of watersheds that do not run are updated on the first accepted
    // evaluation after this plan.
    areas_refreshed_ = false;
    planned_ = true;
}

void Block_evaluation::evaluate(Opti_simulation& opti, std::span<const Parameter> x, int iteration, float& f,
                                std::span<Parameter> x_out) {
    Tree& tree = opti.tree;
    std::vector<Watershed>& ws = *tree.watersheds;
    const auto at = [&](int w) -> Watershed& { return ws[static_cast<std::size_t>(w)]; };
    const auto kept = [&](int w) -> Kept& { return kept_[static_cast<std::size_t>(w)]; };
    const int dt = opti.deltat;
    // Only some watersheds run, from states set per watershed: the stores of the tree no
    // longer stand at one step.
    opti.stores_step.reset();

    // The candidate into the members.
    for (const int w : runs_) backup_[static_cast<std::size_t>(w)] = at(w);
    for (const int w : thresholded_) backup_[static_cast<std::size_t>(w)] = at(w);
    std::vector<Opti_param>& vector = *opti.opti_param;
    // The candidates of the search keep the entries' flags; one that does not takes the
    // way through the whole vector.
    const bool searched_kept =
        x.size() == searched_.size() && std::all_of(x.begin(), x.end(), [](const Parameter& p) { return p.opti; });
    // Iteration 0 evaluates the parameters as they stand. Later iterations write x into the
    // entries, propagate sameas values when ties exist, then copy the entries into the members.
    if (iteration > 0) {
        if (searched_kept) {
            for (std::size_t k = 0; k < x.size(); ++k) vector[static_cast<std::size_t>(searched_[k])].param = x[k];
        } else {
            opti.set_param_opti(x);
        }
        if (ties_) opti.set_param_sameas_values();
        opti.set_param_of(members_);
    }
    Tree_sizes sizes = tree.sizes;
    sizes.max_concentration_lag = rest_concentration_lag_;
    sizes.max_propagation_lag = rest_propagation_lag_;
    // Re-deriving each run's parameters for the time step sets its lag ceilings; the sizes take
    // the largest over the runs and the fixed rest.
    for (const int w : runs_) {
        tree.init_watershed_parameters(w, dt);
        const River& river = at(w).river;
        sizes.max_concentration_lag = std::max(sizes.max_concentration_lag, river.concentration_time.lag_ceiling);
        sizes.max_propagation_lag = std::max(sizes.max_propagation_lag, river.propagation_time.lag_ceiling);
    }
    // lag is the count of leading steps before each phase's first step in every row copied or
    // kept.
    const int lag = sizes.max_propagation_lag;

    // The untouched watersheds that run too: those upstream whose kept flows are out of
    // date (or too short for the lag), and those whose trackers miss a run.
    for (const int w : upstream_) {
        const Kept& k = kept(w);
        // Kept rows replay only when made with the current parameters, with at least lag leading
        // steps, and from upstream rows whose versions are still those recorded. upstream_ follows
        // tree order, so each neighbour's flag is set earlier in this loop.
        bool ok = k.rows_match && k.margin >= lag;
        std::size_t j = 0;
        for (const int u : upstream_of(at(w))) {
            ok = ok && valid_[static_cast<std::size_t>(u)] && kept(u).version == k.upstream_versions[j];
            ++j;
        }
        valid_[static_cast<std::size_t>(w)] = ok;
    }
    x_.clear();
    const auto add = [&](int w) {
        // in_x_ keeps a watershed from entering x_ twice when it is both pending and invalid
        // upstream.
        if (in_x_[static_cast<std::size_t>(w)]) return;
        in_x_[static_cast<std::size_t>(w)] = 1;
        x_.push_back(w);
    };
    for (const int w : runs_) add(w);
    for (const int w : upstream_)
        if (!valid_[static_cast<std::size_t>(w)]) add(w);
    for (const int w : pending_) add(w);
    // Tree order lets each watershed run after its upstream neighbours have written their fresh
    // outflows.
    std::sort(x_.begin(), x_.end(),
              [&](int a, int b) { return rank_[static_cast<std::size_t>(a)] < rank_[static_cast<std::size_t>(b)]; });
    // The runs were backed up and initialised above; the other watersheds in x_ are backed up now,
    // before their parameters are re-derived.
    for (const int w : x_) {
        if (in_runs_[static_cast<std::size_t>(w)]) continue;
        backup_[static_cast<std::size_t>(w)] = at(w);
        tree.init_watershed_parameters(w, dt);
    }
    // New largest lags: the sizes and the flow histories follow, as in a whole evaluation.
    if (!same_sizes(sizes, tree.sizes)) opti.init_parameters(0);
    // The keys of the parameters these runs use are captured before a rejection can restore
    // others; they become the kept rows' key and the tracked key.
    for (const int w : x_) {
        Kept& k = kept(w);
        refresh_keys(at(w), k);
        k.start_key = k.key;
        k.start_stores_key = k.stores_key;
    }

    // Which kept flows stand in for upstream runs, and which runs get the right inflows.
    restored_.clear();
    for (const int w : x_) {
        // A watershed's inflows are right only when each upstream neighbour either runs with right
        // inflows or has valid kept rows to replay. Any other neighbour leaves stale flows in the
        // outlet history.
        bool right = true;
        for (const int u : upstream_of(at(w))) {
            const auto i = static_cast<std::size_t>(u);
            if (in_x_[i]) {
                right = right && inflows_right_[i];
            } else if (in_upstream_[i] && valid_[i]) {
                restored_.push_back(u);
            } else {
                right = false;
            }
        }
        inflows_right_[static_cast<std::size_t>(w)] = right;
    }

    // Starting states: those of the set-up, shaped for the current sizes after the first
    // evaluation of a block, as the whole evaluation shapes them.
    const int n = tree.nwatershed;
    const bool budget = opti.river_budget();
    const States_collection* source = &opti.init_states;
    if (iteration > 0) {
        // The set-up states are copied once and reshaped only when the sizes change; iteration 0
        // reads them directly.
        if (!start_ready_ || !same_sizes(start_sizes_, tree.sizes)) {
            start_ = States_collection{};
            start_.allocate_states(n, tree.sizes, budget);
            start_.set_from_another_states(opti.init_states);
            start_sizes_ = tree.sizes;
            start_ready_ = true;
        }
        source = &start_;
    }
    // When a spin-up exists, a second collection takes the states each cycle ends in.
    if (phases_.size() > 1 && (!spun_up_ready_ || !same_sizes(spun_up_sizes_, tree.sizes))) {
        spun_up_ = States_collection{};
        spun_up_.allocate_states(n, tree.sizes, budget);
        spun_up_sizes_ = tree.sizes;
        spun_up_ready_ = true;
    }

    // The phases: each spin-up cycle from the states the previous one reached, then the
    // period with the calibration's procedure.
    Flow_history& outlet = opti.flows.q_outlet;
    std::size_t trial_size = 0;
    // Each phase takes its length plus lag entries. Example: one spin-up over 1..10 and a period
    // over 1..20 with lag 3 give 13 + 23 = 36.
    for (const Phase& phase : phases_) trial_size += static_cast<std::size_t>(phase.last - phase.first + 1 + lag);
    for (const int w : x_) kept(w).trial.resize(trial_size);
    for (std::size_t p = 0; p < phases_.size(); ++p) {
        const Phase& phase = phases_[p];
        const auto rows = static_cast<std::size_t>(phase.last - phase.first + 1 + lag);
        const auto row_of = [&](int w) {
            // A phase's row starts lag steps before its first step in the outlet history.
            return outlet.column(w).data() + (phase.first - lag - outlet.first);
        };
        for (const int w : x_)
            opti.set_watershed_states((*source->states)[static_cast<std::size_t>(w)], phase.first - 1, w, true);
        for (const int u : restored_) {
            const Kept& k = kept(u);
            // Kept rows may carry a wider margin than the current lag, and skipping margin - lag
            // entries aligns them. Example: margin 5 with lag 3 skips 2.
            const float* from = k.rows.data() + phase_offset(p, k.margin) + static_cast<std::size_t>(k.margin - lag);
            std::copy_n(from, rows, row_of(u));
        }
        opti.local_run = phase.spinup ? mod_simulation::local_run_standard : mod_opti_simulation::local_run_opti;
        for (const int w : x_) opti.local_run(opti, phase.first, phase.last, w);
        const std::size_t offset = phase_offset(p, lag);
        for (const int w : x_) std::copy_n(row_of(w), rows, kept(w).trial.data() + offset);
        // After a spin-up cycle, source points at the saved states, so the next phase starts where
        // this cycle ended.
        if (phase.spinup) {
            for (const int w : x_)
                opti.get_watershed_states((*spun_up_.states)[static_cast<std::size_t>(w)], phase.last, w);
            source = &spun_up_;
        }
    }

    // The threshold effect is applied after the runs, before the parameters are read back into the
    // vector and x_out.
    for (const int w : members_) mod_opti_simulation::threshold_effect(at(w));
    for (const int w : thresholded_) mod_opti_simulation::threshold_effect(at(w));
    opti.get_param_of(members_);
    // x_out is filled entry by entry only when the candidate took the direct path and x_out
    // matches in size; otherwise it is read from the whole vector.
    if (searched_kept && x_out.size() == searched_.size()) {
        for (std::size_t k = 0; k < x_out.size(); ++k) x_out[k] = vector[static_cast<std::size_t>(searched_[k])].param;
    } else {
        opti.get_param_opti(x_out);
    }
    // The set criterion is used when there is one, otherwise mod_metrics::nse.
    opti.get_objective(f, opti.criterion_ != nullptr ? opti.criterion_ : mod_metrics::nse);

    // A NaN objective is never an improvement.
    const bool accepted = !(std::isnan(f) || f >= opti.f1_prec + 1e-6f);
    if (accepted) {
        opti.f1_prec = f;
    } else {
        for (const int w : x_) at(w) = backup_[static_cast<std::size_t>(w)];
        for (const int w : thresholded_) at(w) = backup_[static_cast<std::size_t>(w)];
    }

    // Runs with the right inflows are kept, unless they hang on a rejected candidate.
    for (const int w : x_) {
        Kept& k = kept(w);
        // Acceptance records the stores key the runs started from, so refresh_keys clears pending
        // while the store parameters stay the same.
        if (accepted) {
            k.tracked = true;
            k.tracked_key = k.start_stores_key;
        }
        // Rows from wrong inflows are dropped, and so are rows a rejected candidate reached. Rows
        // of a rejected evaluation that the candidate could not reach still match the restored
        // parameters, so they are kept.
        if (!inflows_right_[static_cast<std::size_t>(w)] || (!accepted && depends_[static_cast<std::size_t>(w)]))
            continue;
        // After the swap, trial holds the previous rows' buffer, which is resized on the next
        // evaluation.
        std::swap(k.rows, k.trial);
        k.margin = lag;
        k.rows_key = k.start_key;
        // A fresh version invalidates each downstream kept run that recorded this watershed's
        // previous version.
        k.version = ++versions_;
        k.upstream_versions.clear();
        for (const int u : upstream_of(at(w))) k.upstream_versions.push_back(kept(u).version);
    }
    // Keys are refreshed after any restore, so rows_match and pending describe the parameters now
    // in place.
    for (const int w : x_) refresh_keys(at(w), kept(w));
    for (const int w : thresholded_) refresh_keys(at(w), kept(w));

    bool all_refreshed = false;
    if (accepted && !areas_refreshed_) {
        // Every run sets its corrected area: the watersheds that did not run get it too.
        areas_refreshed_ = true;
        all_refreshed = true;
        for (std::size_t i = 0; i < ws.size(); ++i) {
            if (in_x_[i]) continue;
            Watershed& w = ws[i];
            // Example: area 100 with correction 1.2 gives a corrected area of 120.
            w.river.corrected_area = w.river.area.value * w.correction.area.value;
            refresh_keys(w, kept_[i]);
        }
    }
    // pending_ is rebuilt by a full scan after the areas changed everywhere, and otherwise only
    // from the watersheds that could have changed.
    pending_.clear();
    if (all_refreshed) {
        for (std::size_t i = 0; i < ws.size(); ++i)
            if (!in_runs_[i] && kept_[i].pending) pending_.push_back(static_cast<int>(i));
    } else {
        // Only the watersheds run or thresholded can have changed, and every pending one ran.
        for (const int w : x_)
            if (!in_runs_[static_cast<std::size_t>(w)] && kept(w).pending) pending_.push_back(w);
        for (const int w : thresholded_)
            if (!in_x_[static_cast<std::size_t>(w)] && kept(w).pending) pending_.push_back(w);
    }
    // Leaves in_x_ all zero, as the next evaluation expects.
    for (const int w : x_) in_x_[static_cast<std::size_t>(w)] = 0;
}
