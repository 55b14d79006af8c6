/*
 * Reads and checks the watershed tree. Each data line gives a watershed id and the id it flows
 * into, and the watersheds are kept in file order. set_strahler_order links every watershed to its
 * downstream and upstream positions, gives each a Strahler order and fills windices, an
 * upstream-first order that set_area follows to sum areas downstream. Other methods derive
 * per-watershed parameters for a time step, check river lags and groundwater stores, size arrays,
 * and build the step map: the lagged, weighted rows by which upstream outlets reach a chosen
 * watershed's outlet.
 */
#include "parameters/tree.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "parameters/tree_watersheds.hpp"
#include "utils/io.hpp"
#include "utils/text.hpp"

namespace {

// A line holding only line_blanks characters is skipped both when counting and when reading, so
// the count and the read agree.
bool is_blank_line(std::string_view line) {
    return mod_text::trim_right(line, mod_text::line_blanks).empty();
}

// The id and downstream id at the start of a data line; what follows is ignored.
bool parse_tree_line(std::string_view line, int& id, int& downstream_id) {
    // Only the first 100 characters are looked at, so both ids must start within them.
    line = line.substr(0, 100);
    std::size_t pos = 0;
    // The line fails unless both of its first two fields parse as integers.
    return mod_text::parse_int(mod_text::next_field(line, pos), id) &&
           mod_text::parse_int(mod_text::next_field(line, pos), downstream_id);
}

std::string right_aligned(int value, std::size_t width) {
    std::string text = std::to_string(value);
    // Pads on the left to the width and never cuts a longer number. For example, 42 at width 11
    // becomes nine spaces followed by 42.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// Position of the first watershed of each id.
std::unordered_map<int, int> first_positions(const std::vector<Watershed>& ws, int n) {
    std::unordered_map<int, int> positions;
    // try_emplace keeps the first position, so a later watershed with a repeated id is never found
    // through this map.
    for (int i = 0; i < n; ++i) positions.try_emplace(ws[static_cast<std::size_t>(i)].id, i);
    return positions;
}

// Strahler order of a watershed from the current orders of those flowing into it.
int order_from_upstream(const std::vector<Watershed>& ws, const std::vector<int>& upstream) {
    // A single inflow passes its order down unchanged.
    if (upstream.size() == 1) return ws[static_cast<std::size_t>(upstream[0])].strahler_order;
    int largest = 0;
    int times = 0;
    for (const int k : upstream) {
        const int order = ws[static_cast<std::size_t>(k)].strahler_order;
        if (order > largest) {
            largest = order;
            times = 1;
        } else if (order == largest) {
            ++times;
        }
    }
    // The order rises by one only when the largest order arrives from two or more inflows. For
    // example, orders 2, 2, 1 give 3, while orders 2, 1, 1 give 2.
    return times >= 2 ? largest + 1 : largest;
}

// One way flow reaches the target outlet: after lag steps, carrying weight as its share.
struct Lag_entry {
    std::int64_t lag;  // [time steps]; sums of lags along a path
    float weight;
};

}  // namespace

int Tree::count() const {
    if (!watersheds) return 0;
    // Clamping keeps a negative nwatershed, or one larger than the loaded vector, from indexing
    // outside it.
    return std::clamp(nwatershed, 0, static_cast<int>(watersheds->size()));
}

// Counts the non-blank lines that read_tree_from_file would read as watersheds; count is left
// untouched when the file does not open.
void mod_tree::get_nwatershed_from_file(std::string_view path, int& count, Error& error) {
    error.reset();
    std::ifstream file;
    mod_io::open_file(path, file, 1, error);
    if (error) return;
    int n = 0;
    std::string line;
    while (std::getline(file, line))
        if (!is_blank_line(line)) ++n;
    count = n;
}

void Tree::config_tree_from_file(std::string_view path, Error& error) {
    error.reset();
    int n = 0;
    mod_tree::get_nwatershed_from_file(path, n, error);
    if (error) return;
    // Read aside: the count is only of non-blank lines, so the watersheds grow with the
    // lines that read, and the tree changes only once the whole file passed.
    Tree read;
    read.nwatershed = n;
    read.watersheds.emplace();
    read.read_tree_from_file(path, error);
    // Any failure, including a duplicate id or a loop, returns here, before this tree is changed.
    if (error) return;
    nwatershed = n;
    watersheds = std::move(read.watersheds);
}

void Tree::read_tree_from_file(std::string_view path, Error& error) {
    c_setlocale();
    error.reset();
    std::ifstream file;
    mod_io::open_file(path, file, 1, error);
    if (error) return;
    const std::string name = mod_io::trim_path(path);
    // A negative nwatershed reads nothing, and lines after the first n data lines are ignored.
    const int n = std::max(nwatershed, 0);
    if (!watersheds) watersheds.emplace();
    std::string line;
    int line_number = 1;  // the header
    // i advances only on a parsed data line, so blank lines use up no watershed; line_number still
    // counts them so that messages name the file line.
    for (int i = 0; i < n;) {
        // Fewer data lines than n is an error, and the watersheds already stored stay in the
        // vector.
        if (!std::getline(file, line)) {
            set_error(error, " End of file \"" + std::string(path) + "\" encountered");
            return;
        }
        ++line_number;
        if (is_blank_line(line)) continue;
        int id = 0;
        int downstream_id = 0;
        if (!parse_tree_line(line, id, downstream_id)) {
            set_error(error, " Error in reading \"" + name + "\" line " +
                                 right_aligned(line_number, 11));
            return;
        }
        // Grown line by line: a count of watersheds is no reason to size them all first.
        if (static_cast<int>(watersheds->size()) <= i) watersheds->resize(static_cast<std::size_t>(i) + 1);
        Watershed& w = (*watersheds)[static_cast<std::size_t>(i)];
        w.id = id;
        // index is the position in file order, which set_default_meteo uses as the default meteo
        // column.
        w.index = i;
        w.downstream_id = downstream_id;
        ++i;
    }
    file.close();
    // Runs over count(), which is n here because the vector has at least n entries.
    check_topology(name, error);
}

// Ids must be unique, and following downstream ids from any watershed must never come back to it.
// A downstream id that names no watershed ends the path, so an outlet can carry any unused id.
void Tree::check_topology(std::string_view source, Error& error) const {
    const int n = count();
    if (n == 0) return;
    const auto& ws = *watersheds;
    std::unordered_map<int, int> positions;
    for (int i = 0; i < n; ++i) {
        const int id = ws[static_cast<std::size_t>(i)].id;
        if (!positions.try_emplace(id, i).second) {
            set_error(error, "Duplicate watershed id " + std::to_string(id) + " in \"" +
                                 std::string(source) + "\"");
            return;
        }
    }
    // Follow each downstream path once: 1 = on the path being walked, 2 = known to end.
    std::vector<char> state(static_cast<std::size_t>(n), 0);
    std::vector<int> path;
    for (int start = 0; start < n; ++start) {
        path.clear();
        int j = start;
        // A walk stops at an outlet or at a watershed already seen; meeting state 1 means it has
        // come back onto its own path.
        while (j >= 0 && state[static_cast<std::size_t>(j)] == 0) {
            state[static_cast<std::size_t>(j)] = 1;
            path.push_back(j);
            const auto down = positions.find(ws[static_cast<std::size_t>(j)].downstream_id);
            j = down == positions.end() ? -1 : down->second;
        }
        // For example, with 1→2, 2→3 and 3→2, the walk from id 1 marks ids 1, 2 and 3, then finds
        // id 2 in state 1 and reports id 2. State 2 marks a path already proven to end, so over
        // all starts each watershed is walked once.
        if (j >= 0 && state[static_cast<std::size_t>(j)] == 1) {
            set_error(error, "Watershed id " + std::to_string(ws[static_cast<std::size_t>(j)].id) +
                                 " lies downstream of itself in \"" + std::string(source) + "\"");
            return;
        }
        for (const int k : path) state[static_cast<std::size_t>(k)] = 2;
    }
}

// One watershed with id 1; its downstream id 0 names no watershed, so it is the outlet.
void Tree::config_default_tree() {
    nwatershed = 1;
    watersheds.emplace(1);
    Watershed& w = watersheds->front();
    w.id = 1;
    w.index = 0;
    w.downstream_id = 0;
}

// Counts the is_confluence flags of the first count() watersheds only.
void Tree::set_nconfl() {
    const int n = count();
    nconfl = 0;
    for (int i = 0; i < n; ++i)
        if ((*watersheds)[static_cast<std::size_t>(i)].is_confluence) ++nconfl;
}

void Tree::set_strahler_order() {
    const int n = count();
    if (n > 0) {
        auto& ws = *watersheds;
        const auto positions = first_positions(ws, n);
        // Keyed by downstream id, so the upstream list of an id gathers every watershed that names
        // it.
        std::unordered_map<int, std::vector<int>> upstream_of;  // by downstream id
        for (int k = 0; k < n; ++k)
            upstream_of[ws[static_cast<std::size_t>(k)].downstream_id].push_back(k);
        for (int j = 0; j < n; ++j) {
            Watershed& w = ws[static_cast<std::size_t>(j)];
            const auto down = positions.find(w.downstream_id);
            // A downstream id found among no ids gives -1, which marks the outlet.
            w.downstream_index = down == positions.end() ? -1 : down->second;
            const auto up = upstream_of.find(w.id);
            w.upstream_indices = up == upstream_of.end() ? std::vector<int>{} : up->second;
            // A leaf is a watershed that no watershed names as its downstream.
            w.is_leaf = w.upstream_indices->empty();
        }
        // Walk down from every leaf; a watershed's order is final once the walk of the last
        // leaf above it has passed. A path is at most n long unless it loops.
        for (int leaf = 0; leaf < n; ++leaf) {
            if (!ws[static_cast<std::size_t>(leaf)].is_leaf) continue;
            // A watershed reached from several leaves is recomputed from its inflows' current
            // orders on each pass. For example, with leaves A and B both flowing into C, once both
            // walks have passed, C sees orders 1 and 1 and gets 2.
            ws[static_cast<std::size_t>(leaf)].strahler_order = 1;
            int j = ws[static_cast<std::size_t>(leaf)].downstream_index;
            // steps < n bounds each walk even on a loop, which check_topology reports for trees
            // read from a file.
            for (int steps = 0; j >= 0 && steps < n; ++steps) {
                Watershed& w = ws[static_cast<std::size_t>(j)];
                w.strahler_order = order_from_upstream(ws, *w.upstream_indices);
                j = w.downstream_index;
            }
        }
    }
    // windices is rebuilt from the new orders on every call.
    set_windices();
}

void Tree::set_windices() {
    const int n = count();
    // Resets windices to empty, even when count() is 0.
    windices.emplace();
    windices->reserve(static_cast<std::size_t>(n));
    if (n == 0) return;
    const auto& ws = *watersheds;
    int m = 0;
    // m is the largest order; watersheds whose order is below 1 are never candidates and stay out
    // of windices.
    for (int i = 0; i < n; ++i) m = std::max(m, ws[static_cast<std::size_t>(i)].strahler_order);
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    auto ready = [&](const Watershed& w) {
        // An upstream index out of range counts as not placed, so its watershed keeps waiting.
        if (w.is_leaf || !w.upstream_indices || w.upstream_indices->empty()) return true;
        for (const int k : *w.upstream_indices)
            if (k < 0 || k >= n || !placed[static_cast<std::size_t>(k)]) return false;
        return true;
    };
    // Orders go upward, and within one order a watershed is placed only after all its inflows.
    // Each upstream watershed therefore comes before the watersheds it drains into.
    for (int order = 1; order <= m; ++order) {
        std::vector<int> candidates;
        for (int i = 0; i < n; ++i)
            if (ws[static_cast<std::size_t>(i)].strahler_order == order) candidates.push_back(i);
        // Sweep until every candidate is placed, or a sweep places none: those left wait
        // for a watershed that is never placed.
        bool progress = true;
        while (!candidates.empty() && progress) {
            progress = false;
            std::vector<int> waiting;
            for (const int i : candidates) {
                if (ready(ws[static_cast<std::size_t>(i)])) {
                    placed[static_cast<std::size_t>(i)] = 1;
                    windices->push_back(i);
                    progress = true;
                } else {
                    waiting.push_back(i);
                }
            }
            // Watersheds not ready go to the next sweep, which can place them once an inflow of
            // the same order was placed in this one.
            candidates.swap(waiting);
        }
    }
}

// Covers every stored watershed, not only the first count(): by default the meteo column is the
// watershed's own index, with weight 1.
void Tree::set_default_meteo() {
    if (!watersheds) return;
    for (Watershed& w : *watersheds) {
        if (!w.meteo.columns) w.meteo.columns = std::vector<int>{w.index};
        if (!w.meteo.weights) w.meteo.weights = std::vector<float>{1.0f};
    }
}

void Tree::set_default_obslim() {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        Watershed& w = (*watersheds)[static_cast<std::size_t>(i)];
        // Unset observation bounds become [0, 0].
        if (!w.river.obslim) w.river.obslim = std::vector<float>{0.0f, 0.0f};
        if (!w.groundwater.obslim) w.groundwater.obslim = std::vector<float>{0.0f, 0.0f};
    }
}

void Tree::init_river_delay_time() {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        Watershed& w = (*watersheds)[static_cast<std::size_t>(i)];
        w.river.concentration_time.init_delay_flow();
        w.river.propagation_time.init_delay_flow();
    }
}

void Tree::init_tree_parameters(int dt, bool with_areas) {
    const int n = count();
    // The totals read windices, so they are only summed after set_strahler_order has run;
    // otherwise only corrected_area is set.
    for (int i = 0; i < n; ++i) init_watershed_parameters(i, dt);
    if (with_areas) set_area();
}

void Tree::init_watershed_parameters(int position, int dt) {
    Watershed& w = (*watersheds)[static_cast<std::size_t>(position)];
    w.river.concentration_time.init_delay_flow();
    w.river.propagation_time.init_delay_flow();
    // The pumping, influence, transfer and groundwater halflives are derived for dt together with
    // this watershed's unit_time_step flag.
    const bool u = w.unit_time_step;
    for (Pumping_reservoir* p : {&w.pumping.river, &w.pumping.groundwater}) {
        p->halflife_fall.init_halflife(dt, u);
        p->halflife_rise.init_halflife(dt, u);
    }
    if (w.influence.groundwater) {
        for (Pumping_reservoir& p : *w.influence.groundwater) {
            p.halflife_fall.init_halflife(dt, u);
            p.halflife_rise.init_halflife(dt, u);
        }
    }
    w.transfer.halflife.init_halflife(dt, u);
    w.transfer.overflow.halflife.init_halflife(dt, true);  // always in time steps
    w.snow.init_snow(dt);
    if (w.groundwater.reservoirs) {
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
            r.halflife.init_gw_halflife(dt, u);
            r.overflow.halflife.init_halflife(dt, u);
        }
    }
}

void Tree::set_area() {
    if (!watersheds) return;
    auto& ws = *watersheds;
    for (Watershed& w : ws)
        w.river.corrected_area = w.river.area.value * w.correction.area.value;
    if (!windices) return;
    const int n = static_cast<int>(ws.size());
    // Following windices makes each upstream total final before it is added. For example, leaves
    // with corrected areas 10 and 5 above a watershed of 3 give it a total of 18.
    for (const int p : *windices) {
        if (p < 0 || p >= n) continue;
        Watershed& w = ws[static_cast<std::size_t>(p)];
        // A watershed without an upstream list totals its own area alone.
        if (w.is_leaf || !w.upstream_indices) {
            w.river.total_area = w.river.corrected_area;
            continue;
        }
        float total = 0.0f;
        for (const int k : *w.upstream_indices)
            if (k >= 0 && k < n) total += ws[static_cast<std::size_t>(k)].river.total_area;
        w.river.total_area = total + w.river.corrected_area;
    }
}

Delay_flow Tree::delay_of(std::size_t position, const Delay_flow& delay, bool rederived) const {
    Delay_flow derived = delay;
    // init_tree_parameters derives the watersheds it may address alone.
    if (rederived && position < static_cast<std::size_t>(count())) derived.init_delay_flow();
    return derived;
}

// Uses the stored lags as they are.
void Tree::check_lags(Error& error) const { check_lags(false, error); }

void Tree::check_lags(bool rederived, Error& error) const {
    if (!watersheds) return;
    for (std::size_t i = 0; i < watersheds->size(); ++i) {
        const Watershed& w = (*watersheds)[i];
        for (const Delay_flow* delay : {&w.river.concentration_time, &w.river.propagation_time}) {
            const int lag = delay_of(i, *delay, rederived).lag_ceiling;
            // The first lag above max_lag_steps stops the check with its message.
            if (lag <= max_lag_steps) continue;
            set_error(error, "River lag of " + std::to_string(lag) + " steps in watershed " + std::to_string(w.id) +
                                 ": at most " + std::to_string(max_lag_steps) + " steps.");
            return;
        }
    }
}

void Tree::check_groundwater_stores(Error& error) const {
    for (const Watershed& w : mod_tree::counted_watersheds(*this)) {
        const int count = mod_tree::reservoir_count(w);
        if (count == 0) {
            set_error(error, "Watershed " + std::to_string(w.id) +
                                 " has no groundwater store: every watershed needs at least one.");
            return;
        }
        const int observed = w.groundwater.observed_reservoir;
        // observed_reservoir counts from 1 and must name one of the stores: with 2 stores, only 1
        // or 2 pass.
        if (observed < 1 || observed > count) {
            set_error(error, "Groundwater observed reservoir " + std::to_string(observed) +
                                 " undefined in watershed " + std::to_string(w.id));
            return;
        }
    }
}

void Tree::set_max_array_sizes() { sizes = max_array_sizes(false); }

Tree_sizes Tree::max_array_sizes(bool rederived) const {
    const int n = count();
    int max_reservoirs = 0;
    for (int i = 0; i < n; ++i) {
        const auto& reservoirs = (*watersheds)[static_cast<std::size_t>(i)].groundwater.reservoirs;
        if (reservoirs) max_reservoirs = std::max(max_reservoirs, static_cast<int>(reservoirs->size()));
    }
    int n_influences = 0;
    // The number of influences is taken from the first watershed alone.
    if (n > 0 && watersheds->front().influence.groundwater)
        n_influences = static_cast<int>(watersheds->front().influence.groundwater->size());
    // Starting at 2 keeps both lag sizes at least 2 steps, even for an empty tree.
    int max_concentration_lag = 2;
    int max_propagation_lag = 2;
    if (watersheds) {
        for (std::size_t i = 0; i < watersheds->size(); ++i) {
            const River& river = (*watersheds)[i].river;
            max_concentration_lag =
                std::max(max_concentration_lag, delay_of(i, river.concentration_time, rederived).lag_ceiling);
            max_propagation_lag =
                std::max(max_propagation_lag, delay_of(i, river.propagation_time, rederived).lag_ceiling);
        }
    }
    Tree_sizes result;
    result.init_tree_sizes(max_reservoirs, max_concentration_lag, max_propagation_lag, n_influences);
    return result;
}

// Builds no table and records only the largest number of entries one watershed hands upstream; on
// failure max_step_multiplier keeps its old value.
void Tree::get_step_to_update_size(int id, int& n, Error& error, bool rederived) {
    int multiplier = 0;
    walk_step_map(id, n, multiplier, nullptr, rederived, error);
    if (error) return;
    max_step_multiplier = multiplier;
}

// Same walk, and it also fills table; the tree is left unchanged.
void Tree::get_step_to_update(int id, int& n, std::vector<float>& table, Error& error, bool rederived) const {
    int multiplier = 0;
    walk_step_map(id, n, multiplier, &table, rederived, error);
}

// Walks the target and the watersheds upstream of it level by level. Each walked watershed
// holds the (lag, weight) entries by which its outlet flow reaches the target's outlet;
// each of its entries gives one row, two when its concentration time is fractional.
void Tree::walk_step_map(int id, int& n, int& multiplier, std::vector<float>* table, bool rederived,
                         Error& error) const {
    n = 0;
    multiplier = 0;
    if (table) table->clear();
    const int count_ = count();
    if (count_ == 0) return;
    const auto& ws = *watersheds;
    int target = -1;
    for (int i = 0; i < count_; ++i) {
        if (ws[static_cast<std::size_t>(i)].id == id) {
            target = i;
            break;
        }
    }
    // An empty tree or an unknown id gives n = 0 and an empty table, with no error.
    if (target < 0) return;

    const std::string too_large = "Steps to update of watershed " + std::to_string(id) +
                                  " need more than " + std::to_string(max_step_map_rows) + " rows";
    // Columns are: watershed id, lag, weight, lag of the entry, weight of the entry. The second
    // row of a fractional pair carries -1 in the last two.
    std::vector<std::array<float, 5>> rows;
    std::vector<std::vector<Lag_entry>> entries(static_cast<std::size_t>(count_));
    std::vector<char> walked(static_cast<std::size_t>(count_), 0);
    // The target reaches itself with no lag and its whole flow.
    entries[static_cast<std::size_t>(target)] = {{0, 1.0f}};
    walked[static_cast<std::size_t>(target)] = 1;
    std::vector<int> level{target};
    std::vector<int> next;
    std::int64_t n_rows = 0;
    std::int64_t pending = 1;  // entries handed on and not yet walked: each makes a row
    std::int64_t largest = 0;
    auto fail = [&] {
        set_error(error, too_large);
        n = 0;
        if (table) table->clear();
    };
    while (!level.empty()) {
        next.clear();
        for (const int j : level) {
            const Watershed& w = ws[static_cast<std::size_t>(j)];
            // Moving the entries out frees them once this watershed has been walked.
            std::vector<Lag_entry> own = std::move(entries[static_cast<std::size_t>(j)]);
            const auto m = static_cast<std::int64_t>(own.size());
            const Delay_flow c = delay_of(static_cast<std::size_t>(j), w.river.concentration_time, rederived);
            const Delay_flow p = delay_of(static_cast<std::size_t>(j), w.river.propagation_time, rederived);
            pending -= m;
            // A fractional concentration time splits each entry into two rows.
            n_rows += c.lag_fraction != 0.0f ? 2 * m : m;
            const std::int64_t handed = p.lag_fraction != 0.0f ? 2 * m : m;
            largest = std::max(largest, handed);
            // A single watershed's rows, or the entries it hands on, can pass the limit before any
            // count of pending entries does.
            if (n_rows > max_step_map_rows || handed > max_step_map_rows) return fail();
            if (table) {
                const auto wid = static_cast<float>(w.id);
                for (const Lag_entry& e : own) {
                    const auto s = static_cast<float>(e.lag);
                    if (c.lag_fraction != 0.0f) {
                        // For example, an entry with lag 3 and weight 1, under a concentration
                        // floor of 2, ceiling of 3 and fraction of 0.4, gives rows at lag 6 with
                        // weight 0.4 and at lag 5 with weight 0.6.
                        rows.push_back({wid, static_cast<float>(e.lag + c.lag_ceiling),
                                        c.lag_fraction * e.weight, s, e.weight});
                        rows.push_back({wid, static_cast<float>(e.lag + c.lag_floor),
                                        (1.0f - c.lag_fraction) * e.weight, -1.0f, -1.0f});
                    } else {
                        rows.push_back({wid, static_cast<float>(e.lag + c.lag_floor), e.weight, s,
                                        e.weight});
                    }
                }
            }
            // A watershed with nothing upstream hands no entries on.
            if (!w.upstream_indices || w.upstream_indices->empty()) continue;
            std::vector<Lag_entry> up;
            up.reserve(static_cast<std::size_t>(handed));
            // A fractional propagation time hands on every entry twice: first all the floor
            // copies, then all the ceiling copies.
            if (p.lag_fraction != 0.0f) {
                for (const Lag_entry& e : own)
                    up.push_back({e.lag + p.lag_floor, (1.0f - p.lag_fraction) * e.weight});
                for (const Lag_entry& e : own)
                    up.push_back({e.lag + p.lag_ceiling, p.lag_fraction * e.weight});
            } else {
                for (const Lag_entry& e : own) up.push_back({e.lag + p.lag_floor, e.weight});
            }
            // Each watershed is walked once, so the walk ends even on a faulty topology.
            for (const int k : *w.upstream_indices) {
                if (k < 0 || k >= count_ || walked[static_cast<std::size_t>(k)]) continue;
                pending += handed;
                // Rows still to come from pending entries are counted ahead, so the limit fails
                // before the entries are copied.
                if (n_rows + pending > max_step_map_rows) return fail();
                walked[static_cast<std::size_t>(k)] = 1;
                // Each upstream watershed gets its own copy of the same entries.
                entries[static_cast<std::size_t>(k)] = up;
                next.push_back(k);
            }
        }
        level.swap(next);
    }
    n = static_cast<int>(n_rows);
    multiplier = static_cast<int>(largest);
    if (table) {
        const auto nr = rows.size();
        // The table is column-major, with column col of row r at col * nr + r. With 3 rows, for
        // example, the lags of column 1 fill positions 3 to 5. The table is filled only when the
        // walk finished within the limit.
        table->assign(nr * 5, 0.0f);
        for (std::size_t r = 0; r < nr; ++r)
            for (std::size_t col = 0; col < 5; ++col) (*table)[col * nr + r] = rows[r][col];
    }
}
