// Helpers of the engine tests: trees, in-memory daily inputs and simulations set up
// from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/input_collection.hpp"
#include "simulation/simulation.hpp"

namespace simulation_fixture {

inline const std::int64_t first_day = mod_dates::seconds_since_epoch(Datetime{2001, 1, 1});

// Watersheds with these ids and downstream ids, in this position order.
inline Tree tree_of(const std::vector<std::pair<int, int>>& links) {
    Tree tree;
    tree.nwatershed = static_cast<int>(links.size());
    tree.watersheds.emplace(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        Watershed& w = (*tree.watersheds)[i];
        w.index = static_cast<int>(i);
        w.id = links[i].first;
        w.downstream_id = links[i].second;
    }
    tree.set_strahler_order();
    return tree;
}

// A daily series from first_day: columns[j][i] is step i + 1 of column j.
inline Input daily(const std::vector<std::vector<float>>& columns) {
    Input s;
    const int rows = columns.empty() ? 0 : static_cast<int>(columns[0].size());
    s.allocate_from_integer(rows, static_cast<int>(columns.size()));
    for (int i = 0; i < rows; ++i)
        (*s.dates)[static_cast<std::size_t>(i)].init_from_sec_date(first_day + std::int64_t{86400} * i);
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int i = 0; i < rows; ++i)
            s.column(static_cast<int>(j))[static_cast<std::size_t>(i)] = columns[j][static_cast<std::size_t>(i)];
    return s;
}

// `columns` columns of `rows` equal values.
inline Input constant(int rows, int columns, float value) {
    return daily(std::vector<std::vector<float>>(static_cast<std::size_t>(columns),
                                                 std::vector<float>(static_cast<std::size_t>(rows), value)));
}

// Inputs of n watersheds with this rainfall and PET; the other series absent.
inline Input_collection inputs_of(int n, Input rainfall, Input pet) {
    Input_collection c;
    c.init_input_collection(Input_format{}, Files{}, n);
    c.rainfall = Meteo_input{std::move(rainfall)};
    c.pet = Meteo_input{std::move(pet)};
    c.snow.reset();
    c.temperature.reset();
    return c;
}

// Everything init_simulation takes; whole period, no spin-up, zero initial states.
struct Run_setup {
    Tree tree;
    Input_collection inputs;
    Simulation_settings settings;
    Output_settings output_settings;
    States_collection states;

    Run_setup(Tree t, Input_collection in) : tree(std::move(t)), inputs(std::move(in)) {
        settings.starting_date.init_from_sec_date(My_date::unset);
        settings.ending_date.init_from_sec_date(My_date::unset);
        settings.spinup.starting_date.init_from_sec_date(My_date::unset);
        settings.spinup.ending_date.init_from_sec_date(My_date::unset);
    }

    Watershed& watershed(int position) { return (*tree.watersheds)[static_cast<std::size_t>(position)]; }

    // The simulation set up and placed at step 0 from the initial states, as the model
    // assembly makes it.
    Simulation simulation(Error& error) {
        if (!states.states) {
            Tree sized = tree;
            sized.init_river_delay_time();
            sized.set_max_array_sizes();
            states.allocate_states(tree.nwatershed, sized.sizes, output_settings.budget_riverflow);
        }
        Simulation s;
        s.init_simulation(settings, inputs, states, tree, output_settings, error);
        if (error) return s;
        s.set_states(s.init_states, 0, std::nullopt, error);
        return s;
    }

    Simulation simulation() {
        Error error;
        Simulation s = simulation(error);
        EXPECT_FALSE(error) << error->message;
        return s;
    }
};

// Value of an output series at step t (from 1) of the watershed at position w.
inline float at(const Output& o, int t, int w) { return o.cell(t - 1, w); }

inline float at(const std::optional<std::vector<Output>>& o, int k, int t, int w) {
    return (*o)[static_cast<std::size_t>(k)].cell(t - 1, w);
}

}  // namespace simulation_fixture
