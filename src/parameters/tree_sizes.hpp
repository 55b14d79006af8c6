// Largest array sizes of a tree: they size outputs, flow histories and states.
#pragma once

struct Tree_sizes {
    int max_reservoirs = 0;         // groundwater stores of one watershed
    int max_concentration_lag = 0;  // whole steps, at least 2 once set
    int max_propagation_lag = 0;    // whole steps, at least 2 once set
    int n_influences = 0;           // groundwater influence series

    void init_tree_sizes(int max_reservoirs, int max_concentration_lag, int max_propagation_lag,
                         int n_influences);
};
