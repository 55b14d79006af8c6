// The parameter vector of a calibration: one block per watershed that is not a
// confluence, in tree order. A block holds the searched parameters a watershed has once
// (in their calibration order), then those of each of its groundwater reservoirs, then
// those of each influence store the tree has; some entries are held at a larger scale
// than the watershed holds them. The layout comes from the parameter table.
#pragma once

#include <cstddef>
#include <string>

#include "parameters/parameter.hpp"
#include "parameters/tree_watersheds.hpp"
#include "parameters/watershed.hpp"
#include "parameters/watershed_parameters.hpp"

// One entry of the parameter vector: a copy of a watershed parameter with its owner.
struct Opti_param {
    Parameter param;
    int watershed_id = 0;   // id of the owning watershed; 0 = none
    int param_index = 0;    // position in the owner's block, from 0
    bool opti_save = false; // the opti flag as set up, restored after every block
};

namespace mod_calibration_vector {

// Entries of the block of `w` in a tree of n_influences influence series.
int block_size(const Watershed& w, int n_influences);

// The parameter of entry `index` of the block of `w` (an index below its block size).
Parameter& block_parameter(Watershed& w, int index);

// The factor the vector holds entry `index` of a block at (value and bounds).
float entry_scale(int index);

// Entry `index` of a block of a watershed with `reservoirs` reservoirs: the position of the
// same parameter in the block of a watershed with `other_reservoirs` reservoirs in a tree
// of n_influences influence series; -1 when that watershed has no such store.
int same_entry(int index, int reservoirs, int other_reservoirs, int n_influences);

// The key path of entry `index` below a watershed's section, as the model file names it
// ("groundwater.2.exchanges"), for a watershed with `reservoirs` reservoirs.
std::string entry_key(int index, int reservoirs);

// The opti flags of the parameters a run estimates by least squares, in a fixed order:
// the storage coefficient's regression switch, the watershed's own, then the influence
// stores' (one per influence series of the tree; a store the watershed lacks has none,
// and `f` gets a spare flag for it).
template <class F>
void for_each_regression_flag(Watershed& w, int n_influences, F f) {
    namespace wp = mod_watershed_parameters;
    f(w.groundwater.storage.opti_regression);
    for (const wp::Fixed_entry& e : wp::fixed_table)
        if (e.calibration.least_squares) f(e.reach(w).opti);
    for (int k = 0; k < n_influences; ++k)
        for (const wp::Lag_entry& e : wp::lag_table) {
            if (!e.least_squares) continue;
            if (k < mod_tree::influence_count(w)) {
                f(e.reach((*w.influence.groundwater)[static_cast<std::size_t>(k)]).opti);
            } else {
                bool spare = false;
                f(spare);
            }
        }
}

}  // namespace mod_calibration_vector
