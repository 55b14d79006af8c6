// The checks of what callers give a simulation's entry points: steps, states and series
// against the run's shapes. Simulation::check_shapes is defined beside them.
#pragma once

#include "io/output.hpp"
#include "states/states_collection.hpp"
#include "utils/toml_error.hpp"

namespace mod_simulation_shapes {

// Steps first to last of a run: 1 <= first <= last <= n_steps; otherwise the error.
bool check_step_range(int first, int last, int n_steps, Error& error);

// A step the states are taken at or set at: 0 (the initial state) to n_steps.
bool check_step(int step, int n_steps, Error& error);

// A collection holding at least one composite per watershed of a tree of n.
bool enough_states(const States_collection& states, int n, Error& error);

// A series of exactly n_steps rows by n columns, all held.
bool holds_steps(const Output& output, int n_steps, int n);

}  // namespace mod_simulation_shapes
