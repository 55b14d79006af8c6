// The watersheds of a model with the topology linking them and their computation order.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "parameters/tree_sizes.hpp"
#include "parameters/watershed.hpp"
#include "utils/toml_error.hpp"

// The tree file: a header line, then one line per watershed holding its id and the id of
// the watershed it flows into (0, or any id not in the file, for an outlet). Blank lines
// are skipped; only the first 100 characters of a line are read.
struct Tree {
    int nwatershed = 0;
    int nconfl = 0;  // watersheds flagged as confluences
    std::optional<std::vector<Watershed>> watersheds;  // in tree-file order
    // Computation order: 0-based positions, every watershed after those flowing into it.
    std::optional<std::vector<int>> windices;
    Tree_sizes sizes;
    int max_step_multiplier = 0;  // set by get_step_to_update_size

    // Largest number of rows of an upstream step map: each fractional propagation time on
    // a path doubles the rows of the watersheds above it.
    static constexpr int max_step_map_rows = 1 << 20;

    // Longest river lag [steps]: the flow histories and the state windows hold that many
    // rows per watershed, so an absurd lag must be refused before they are made.
    static constexpr int max_lag_steps = 100000;

    // Replaces the watersheds by those of a tree file. A tree with a repeated id or a cycle
    // is rejected; on any failure the tree is unchanged.
    void config_tree_from_file(std::string_view path, Error& error);

    // Upstream step map of the watershed with this id: n rows of 5 floats, column-major
    // (id, runoff lag, runoff weight, outlet lag or -1, outlet weight or -1). An id of no
    // watershed gives n = 0. Needs the river delays initialised or, with `rederived`,
    // takes the lags init_river_delay_time would derive from their parameters now, the
    // delays unchanged.
    void get_step_to_update(int id, int& n, std::vector<float>& table, Error& error,
                            bool rederived = false) const;
    // Its number of rows; also sets max_step_multiplier.
    void get_step_to_update_size(int id, int& n, Error& error, bool rederived = false);

    // One default watershed with id 1, an outlet.
    void config_default_tree();

    // Lags and recession divisors for the time step dt [s]; with_areas also sets the areas.
    void init_tree_parameters(int dt, bool with_areas = true);
    // The same for the watershed at this position alone (not its areas): what
    // init_tree_parameters derives for it, when only its parameters changed.
    void init_watershed_parameters(int position, int dt);

    // Absent meteo columns become [index], absent weights [1]; present ones are kept.
    void set_default_meteo();

    // Corrected areas, then total areas down the computation order.
    void set_area();

    // Reads the ids of the first nwatershed non-blank data lines into the watersheds.
    void read_tree_from_file(std::string_view path, Error& error);

    void set_nconfl();

    // Rebuilds the computation order from the Strahler orders. Watersheds that can never be
    // placed (on a cycle, or downstream of one) are left out, so the walk always ends.
    void set_windices();

    // Downstream position, upstream positions, leaf flag and Strahler order of every
    // watershed from the ids alone, then the computation order.
    void set_strahler_order();

    void set_max_array_sizes();
    // The sizes set_max_array_sizes gives, from the lags the river delays hold or, with
    // `rederived`, from those init_tree_parameters would derive from their parameters
    // now (so that what they size can be made before anything changes).
    Tree_sizes max_array_sizes(bool rederived) const;

    // Absent river and groundwater observation limits become [0, 0] (no limit).
    void set_default_obslim();

    // Splits the concentration and propagation times of every watershed.
    void init_river_delay_time();

    // Rejects a concentration or propagation time longer than max_lag_steps; needs the
    // river delays initialised. With `rederived`, the lags checked are those
    // init_tree_parameters would derive from the delays' parameters now.
    void check_lags(Error& error) const;
    void check_lags(bool rederived, Error& error) const;

    // Rejects a watershed without a groundwater store, or whose observed reservoir is not
    // one of its stores: a model file cannot hold either (its reader gives a watershed
    // without store tables one default store), so neither may run.
    void check_groundwater_stores(Error& error) const;

    // Rejects a repeated id or a watershed lying downstream of itself; `source` names the
    // origin of the ids in the message.
    void check_topology(std::string_view source, Error& error) const;

private:
    int count() const;  // watersheds that every operation may address
    // A delay of the watershed at this position: as it is or, with `rederived`, a copy
    // with the lags init_tree_parameters would derive (the delay unchanged).
    Delay_flow delay_of(std::size_t position, const Delay_flow& delay, bool rederived) const;
    void walk_step_map(int id, int& n, int& multiplier, std::vector<float>* table, bool rederived,
                       Error& error) const;
};

namespace mod_tree {

// Number of watersheds of a tree file (its non-blank data lines), building nothing.
void get_nwatershed_from_file(std::string_view path, int& count, Error& error);

}  // namespace mod_tree
