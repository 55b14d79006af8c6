/*
 * Lays out, fills and reads back the calibration parameter vector, and resolves the sameas ties
 * between its entries. init_param gives each non-confluence position a block start and allocates
 * the vector. It then copies the masked watersheds' parameters in, moves searched values inside
 * their bounds, saves the opti flags, stamps each entry with its owner's id and block index,
 * resolves ties and writes the vector back. get_param and set_param move masked blocks between the
 * watersheds and the vector, get_param_of and set_param_of move the blocks of chosen positions,
 * and scaled entries are multiplied on the way in and divided on the way out. ties_, built by
 * resolve_ties, lets set_param_sameas_values copy each tied value from the end of its chain in one
 * pass.
 */
#include "simulation/calibration_vector.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed_parameters.hpp"
#include "records/keywords.hpp"
#include "simulation/opti_simulation.hpp"

namespace {

namespace wp = mod_watershed_parameters;
using mod_tree::reservoir_count;
using mod_tree::watersheds_of;

constexpr int fixed_entries = static_cast<int>(wp::calibration_fixed.size());
constexpr int reservoir_entries = static_cast<int>(wp::n_reservoir);
constexpr int influence_entries = static_cast<int>(wp::calibration_influence.size());

// Value and both bounds are scaled together, so a scaled entry keeps the same place between its
// bounds.
void scale(Parameter& p, float factor) {
    p.value = p.value * factor;
    p.lower = p.lower * factor;
    p.upper = p.upper * factor;
}

}  // namespace

namespace mod_calibration_vector {

int block_size(const Watershed& w, int n_influences) {
    // Fixed entries, then one group per groundwater reservoir, then one group per influence series
    // of the tree; a negative influence count counts as zero.
    return fixed_entries + reservoir_entries * reservoir_count(w) + influence_entries * std::max(n_influences, 0);
}

Parameter& block_parameter(Watershed& w, int index) {
    // With F fixed entries and R entries per reservoir (R > 1), index F + R + 1 is past the fixed
    // part and lands in reservoir 1 (the second, from 0), entry 1; indices past the reservoirs
    // fall into the influence stores the same way.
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

float entry_scale(int index) {
    // Only fixed entries can carry a scale, taken from their table entry; reservoir and influence
    // entries are held at factor 1.
    return index < fixed_entries
               ? wp::entry(wp::calibration_fixed[static_cast<std::size_t>(index)]).calibration.scale
               : 1.0f;
}

int same_entry(int index, int reservoirs, int other_reservoirs, int n_influences) {
    // Fixed entries sit at the same index in every block.
    if (index < fixed_entries) return index;
    index -= fixed_entries;
    if (index < reservoir_entries * reservoirs)
        return index < reservoir_entries * other_reservoirs ? fixed_entries + index : -1;
    index -= reservoir_entries * reservoirs;
    // Influence entries shift by the difference in reservoir groups: from 2 reservoirs to 1, each
    // moves back by R; an index past the n_influences groups gives -1.
    return index < influence_entries * n_influences
               ? fixed_entries + reservoir_entries * other_reservoirs + index
               : -1;
}

std::string entry_key(int index, int reservoirs) {
    // A Keywords is built and initialised at each call, so every call pays for building the
    // keyword set.
    Keywords kw;
    kw.init_keywords();
    const auto join = [&](std::string out, const wp::Key_path& path) {
        // Keys are joined with dots, with no dot before the first one.
        for (const wp::Key key : path.keys()) out += (out.empty() ? "" : ".") + kw.*key;
        return out;
    };
    if (index < fixed_entries)
        return join("", wp::entry(wp::calibration_fixed[static_cast<std::size_t>(index)]).path);
    index -= fixed_entries;
    if (index < reservoir_entries * reservoirs)
        return join(join("", wp::reservoir_tables) + "." + std::to_string(index / reservoir_entries + 1),
                    wp::reservoir_table[static_cast<std::size_t>(index % reservoir_entries)].path);
    index -= reservoir_entries * reservoirs;
    return join(join("", wp::influence_tables) + "." + std::to_string(index / influence_entries + 1),
                wp::entry(wp::calibration_influence[static_cast<std::size_t>(index % influence_entries)]).path);
}

}  // namespace mod_calibration_vector

void Opti_simulation::init_param(Error& error) {
    const auto ws = watersheds_of(tree);
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    // Confluences keep -1, having no block; the other blocks follow one another in tree order,
    // each starting where the previous one ends.
    block_start_.assign(ws.size(), -1);
    int total = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].is_confluence) continue;
        block_start_[i] = total;
        total += mod_calibration_vector::block_size(ws[i], n_influences);
    }
    opti_param.emplace(static_cast<std::size_t>(total));
    regression_flags.emplace();

    // The order matters: bounds are applied after the copy, and opti_save is taken after tied
    // entries lost their opti flag, so a tied entry is restored as not searched.
    get_param();
    set_param_opti_and_bounds();
    for (Opti_param& entry : *opti_param) entry.opti_save = entry.param.opti;

    for (std::size_t i = 0; i < ws.size(); ++i) {
        // Flags are gathered for every position, confluences included, before the block check.
        mod_calibration_vector::for_each_regression_flag(ws[i], n_influences,
                                                         [&](bool& f) { regression_flags->push_back(f); });
        if (block_start_[i] < 0) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            Opti_param& entry = (*opti_param)[static_cast<std::size_t>(block_start_[i] + j)];
            // The owner id and block index let entry_key name an entry in error messages.
            entry.watershed_id = ws[i].id;
            entry.param_index = j;
        }
    }
    resolve_ties(error);
    if (error) return;
    // The nudges and the cleared flags of tied entries reach the watersheds now, or the
    // next reading of the watersheds would bring the old values back.
    set_param();
}

void Opti_simulation::resolve_ties(Error& error) {
    ties_.clear();
    const auto ws = watersheds_of(tree);
    const int n_influences = std::max(tree.sizes.n_influences, 0);
    const std::vector<Opti_param>& vector = *opti_param;
    std::unordered_map<int, std::size_t> named;  // id -> its first position
    // try_emplace keeps the first position of an id, so a repeated id ties to its first watershed.
    for (std::size_t i = 0; i < ws.size(); ++i) named.try_emplace(ws[i].id, i);

    // The entry each entry copies: the same parameter of the watershed its sameas names;
    // -1 when it copies none (no tie, a tie to itself, or to a watershed or store that
    // does not exist), so that it keeps its own value.
    std::vector<int> link(vector.size(), -1);
    std::vector<std::size_t> owner(vector.size(), 0);  // position of the entry's watershed
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (block_start_[i] < 0) continue;
        const int size = block_size(static_cast<int>(i));
        for (int j = 0; j < size; ++j) {
            const auto e = static_cast<std::size_t>(block_start_[i] + j);
            owner[e] = i;
            const int sameas = vector[e].param.sameas;
            if (sameas == 0) continue;
            const auto found = named.find(sameas);
            // A tie to an unknown id or to a confluence, which has no block, is ignored.
            if (found == named.end() || block_start_[found->second] < 0) continue;
            const int position = mod_calibration_vector::same_entry(j, reservoir_count(ws[i]),
                                                                    reservoir_count(ws[found->second]), n_influences);
            if (position < 0) continue;
            const int source = block_start_[found->second] + position;
            // A tie that resolves to the entry itself copies nothing.
            if (static_cast<std::size_t>(source) != e) link[e] = source;
        }
    }

    // Each tied entry copies the end of its chain, so that a chain is resolved in one pass
    // whatever the order of its ids. A chain that turns back on itself has no end, and no
    // value to give: it is an error.
    constexpr int unknown = -2;
    constexpr int on_path = -3;
    std::vector<int> root(vector.size(), unknown);
    std::vector<int> path;
    for (std::size_t start = 0; start < vector.size(); ++start) {
        int e = static_cast<int>(start);
        path.clear();
        // Follows links until an entry already resolved or marked, or one that copies nothing,
        // marking each entry passed as on_path.
        while (root[static_cast<std::size_t>(e)] == unknown && link[static_cast<std::size_t>(e)] >= 0) {
            root[static_cast<std::size_t>(e)] = on_path;
            path.push_back(e);
            e = link[static_cast<std::size_t>(e)];
        }
        // Reaching an on_path entry means the walk came back on itself. When it is start, start
        // lies on the cycle, otherwise start leads into it: start in watershed 5 tied to 7 tied
        // back to 5 reports "form a cycle: watershed 5 -> 7 -> 5".
        if (root[static_cast<std::size_t>(e)] == on_path) {
            const std::size_t first = owner[start];
            std::string ids;
            for (const int p : path) ids += std::to_string(vector[static_cast<std::size_t>(p)].watershed_id) + " -> ";
            ids += std::to_string(vector[static_cast<std::size_t>(e)].watershed_id);
            return set_error(error, "Sameas ties of " +
                                        mod_calibration_vector::entry_key(vector[start].param_index,
                                                                          reservoir_count(ws[first])) +
                                        (e == static_cast<int>(start) ? " form a cycle: watershed "
                                                                       : " lead into a cycle: watershed ") +
                                        ids + ".");
        }
        // The end is the resolved root of the entry where the walk stopped, or that entry itself
        // when it copies nothing.
        int end = root[static_cast<std::size_t>(e)];
        if (end == unknown) end = e;  // an entry that copies nothing
        if (root[static_cast<std::size_t>(e)] == unknown) root[static_cast<std::size_t>(e)] = e;
        for (const int p : path) root[static_cast<std::size_t>(p)] = end;
    }
    // Only entries that copy another are listed, each paired with the end of its chain.
    for (std::size_t e = 0; e < vector.size(); ++e)
        if (static_cast<std::size_t>(root[e]) != e) ties_.push_back({static_cast<int>(e), root[e]});
}

int Opti_simulation::block_size(int w) const {
    return mod_calibration_vector::block_size((*tree.watersheds)[static_cast<std::size_t>(w)], tree.sizes.n_influences);
}

void Opti_simulation::get_inc_par(int& k, const Parameter& parameter) {
    // k counts entries from 1 after the increment, so the entry written is k - 1.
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
        // A block is copied only when a mask exists and marks its position; other blocks are
        // passed over by advancing k by their size, so later blocks keep their offsets.
        if (!mask || !(*mask)[i]) {
            k += size;
            continue;
        }
        for (int j = 0; j < size; ++j)
            copy(k, mod_calibration_vector::block_parameter(ws[i], j), mod_calibration_vector::entry_scale(j));
    }
}

template <class Copy>
void Opti_simulation::walk_blocks_of(std::span<const int> positions, Copy copy) {
    const auto ws = watersheds_of(tree);
    for (const int i : positions) {
        // Positions without a block (-1) are skipped; k starts at each block's own offset, so the
        // positions may come in any order.
        int k = block_start_[static_cast<std::size_t>(i)];
        if (k < 0) continue;
        const int size = block_size(i);
        for (int j = 0; j < size; ++j)
            copy(k, mod_calibration_vector::block_parameter(ws[static_cast<std::size_t>(i)], j),
                 mod_calibration_vector::entry_scale(j));
    }
}

void Opti_simulation::get_entry(int& k, const Parameter& source, float factor) {
    get_inc_par(k, source);
    // E.g. a factor of 1000 turns a watershed value of 0.002 with bounds 0.001 and 0.01 into 2, 1
    // and 10 in the vector; set_entry divides them back.
    if (factor != 1.0f) scale((*opti_param)[static_cast<std::size_t>(k - 1)].param, factor);
}

void Opti_simulation::set_entry(int& k, Parameter& target, float factor) {
    set_inc_par(k, target);
    // The vector keeps its scale; the watershed gets the value it stands for.
    if (factor != 1.0f) scale(target, 1.0f / factor);
}

void Opti_simulation::get_param() {
    walk_masked_blocks([this](int& k, const Parameter& source, float factor) { get_entry(k, source, factor); });
}

void Opti_simulation::set_param() {
    walk_masked_blocks([this](int& k, Parameter& target, float factor) { set_entry(k, target, factor); });
}

void Opti_simulation::get_param_of(std::span<const int> positions) {
    walk_blocks_of(positions, [this](int& k, const Parameter& source, float factor) { get_entry(k, source, factor); });
}

void Opti_simulation::set_param_of(std::span<const int> positions) {
    walk_blocks_of(positions, [this](int& k, Parameter& target, float factor) { set_entry(k, target, factor); });
}

void Opti_simulation::get_param_opti(std::span<Parameter> parameters) const {
    // Slots past the searched entries are reset to a default Parameter; copying stops when the
    // span is full.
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
        // Entries are matched to searched ones in vector order; a short span leaves the remaining
        // searched entries unchanged.
        if (j >= parameters.size()) return;
        entry.param = parameters[j++];
    }
}

void Opti_simulation::set_param_opti_and_bounds() {
    // Tied entries are never searched; their values come from their chain's end.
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
    // Each tie names the end of its chain, so one pass in any order gives every target its final
    // value; only the value is copied, and the target keeps its own bounds.
    for (const auto& [target, source] : ties_)
        vector[static_cast<std::size_t>(target)].param.value = vector[static_cast<std::size_t>(source)].param.value;
}

