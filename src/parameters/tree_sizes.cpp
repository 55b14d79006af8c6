/*
 * Copies the four given sizes into the matching fields, in order, with no checking or clamping of
 * their values.
 */
#include "parameters/tree_sizes.hpp"

void Tree_sizes::init_tree_sizes(int max_reservoirs_, int max_concentration_lag_,
                                 int max_propagation_lag_, int n_influences_) {
    max_reservoirs = max_reservoirs_;
    max_concentration_lag = max_concentration_lag_;
    max_propagation_lag = max_propagation_lag_;
    n_influences = n_influences_;
}
