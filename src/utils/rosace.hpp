// Rotating-coordinate search (of Rosenbrock's kind) for the minimum of an objective over
// bounded parameters: one direction at a time, steps lengthened threefold on success and
// reversed and halved on failure, directions turned towards the progress of each stage.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "parameters/parameter.hpp"

namespace mod_rosace {

// x: the candidate (ignored for iteration 0); f: the objective (to minimise);
// x_out: the point as the evaluation left it (read back).
using Objective = std::function<void(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out)>;

// n parameters; at most maxit + 1 evaluations numbered 0..maxit. Evaluation 0 gives the
// starting point (its x_out); every candidate is clamped into the bounds of the current
// point's parameters, and only their values move. A trial succeeds when its objective is
// at most the current one plus tol (an objective that is not a number fails). With n <= 2
// or fixed_directions > 0 the directions stay the axes and only maxit ends the search;
// otherwise two stages in a row without any move end it too.
void search(int n, int maxit, float tol, std::optional<int> fixed_directions, const Objective& objective);

// Scratch of rotate, kept by the caller so that repeated rotations allocate nothing.
struct Rotation_work {
    std::vector<float> progress;  // n x n, column i: sum over j >= i of moves(j) x direction j
    std::vector<float> rotated;   // n x n, the directions being built
    std::vector<float> cosines;   // n, components of a vector on the directions built
    std::vector<float> residual;  // n
};

// Turns the directions towards the moves of a stage by Gram-Schmidt. n = moves.size();
// `directions` holds n x n values, column-major, column i being direction i; another
// size leaves it untouched. On return the columns are orthonormal:
// - the first is the whole progress sum_j moves(j) x direction j, normalised, or e_1 when
//   its sum of squares is at most 1e-7;
// - column i is the part of progress_i (the moves of directions i..n) orthogonal to the
//   columns already built, normalised. When its sum of squares is below 1e-10 it is the
//   part of e_i orthogonal to them instead, or of e_(i+1), ..., e_n, e_1, ... for the first
//   whose sum of squares reaches 1e-10.
// A sum of squares that is not a number counts as vanishing.
void rotate(std::span<const float> moves, std::span<float> directions, Rotation_work& work);

}  // namespace mod_rosace
