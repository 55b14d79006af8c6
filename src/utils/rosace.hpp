// Rotating-coordinate search (of Rosenbrock's kind) for the minimum of an objective over
// bounded parameters: one direction at a time, steps lengthened threefold on success and
// reversed and halved on failure, directions turned towards the progress of each stage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace mod_rosace {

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

namespace detail {

// The coordinate type of an objective: P of its first argument std::span<const P>.
template <class Call>
struct Objective_point;
template <class C, class P, class... Rest>
struct Objective_point<void (C::*)(std::span<const P>, Rest...) const> {
    using type = P;
};
template <class C, class P, class... Rest>
struct Objective_point<void (C::*)(std::span<const P>, Rest...)> {
    using type = P;
};

// Per direction, within a stage.
enum class Flag : unsigned char {
    failed_after_success = 0,
    succeeded = 1,
    no_success = 2,
};

inline constexpr float first_step = 0.1f;

// Element (row, column) of an n x n column-major matrix.
inline std::size_t at(int row, int column, int n) {
    return static_cast<std::size_t>(row) + static_cast<std::size_t>(column) * static_cast<std::size_t>(n);
}

void set_axes(std::vector<float>& directions, int n);
bool near_bound(float v, float bound, float tol);

}  // namespace detail

// The objective is called as objective(x, iteration, f, x_out) with x a std::span<const P>
// and x_out a std::span<P>, where a coordinate P holds float members value, lower and
// upper (and whatever else the objective carries along): x is the candidate (ignored for
// iteration 0), f the objective (to minimise), x_out the point as the evaluation left it
// (read back).
//
// n coordinates; at most maxit + 1 evaluations numbered 0..maxit. Evaluation 0 gives the
// starting point (its x_out); every candidate is clamped into the bounds of the current
// point's coordinates, and only their values move. A starting point whose objective is
// not a finite number ends the search after evaluation 0: no trial could be compared with
// it. A trial succeeds when its objective is at most the current one plus tol (an
// objective that is not a number fails). With n <= 2 or fixed_directions > 0 the
// directions stay the axes and only maxit ends the search; otherwise two stages in a row
// without any move end it too.
template <class Objective>
void search(int n, int maxit, float tol, std::optional<int> fixed_directions, const Objective& objective) {
    using Point = typename detail::Objective_point<decltype(&Objective::operator())>::type;
    using detail::at;
    using detail::Flag;
    using detail::first_step;
    if (n <= 0) return;
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<Point> current(size), previous(size), read_back(size);

    float f_cur = 0.0f;
    objective(std::span<const Point>(current), 0, f_cur, std::span<Point>(read_back));
    std::copy(read_back.begin(), read_back.end(), current.begin());
    if (maxit <= 0 || !std::isfinite(f_cur)) return;

    std::vector<float> step(size), moves(size), directions(size * size);
    std::vector<Flag> flags(size);
    Rotation_work work;
    work.progress.resize(size * size);
    work.rotated.resize(size * size);
    work.cosines.resize(size);
    work.residual.resize(size);

    // With one or two coordinates, or when asked, the axes are kept for the whole search.
    const bool rotating = n >= 3 && !(fixed_directions && *fixed_directions > 0);
    const float tol2 = tol * tol;
    const auto new_stage = [&] {
        std::fill(step.begin(), step.end(), first_step);
        std::fill(flags.begin(), flags.end(), Flag::no_success);
        std::fill(moves.begin(), moves.end(), 0.0f);
    };

    // One trial along direction i, evaluation number k.
    const auto trial = [&](int i, int k) {
        const std::size_t ii = static_cast<std::size_t>(i);
        std::copy(current.begin(), current.end(), previous.begin());
        for (int j = 0; j < n; ++j) {
            Point& p = current[static_cast<std::size_t>(j)];
            p.value = std::min(std::max(p.value + step[ii] * directions[at(j, i, n)], p.lower), p.upper);
        }
        float f = 0.0f;
        objective(std::span<const Point>(current), k, f, std::span<Point>(read_back));

        bool contact = false;
        for (int j = 0; j < n && !contact; ++j) {
            if (!(std::fabs(directions[at(j, i, n)]) > tol2)) continue;
            const Point& r = read_back[static_cast<std::size_t>(j)];
            contact = detail::near_bound(r.value, r.lower, tol) || detail::near_bound(r.value, r.upper, tol);
        }

        // An objective that is not a number tells nothing good about the trial.
        if (std::isnan(f) || f > f_cur + tol) {
            std::copy(previous.begin(), previous.end(), current.begin());
            step[ii] = -0.5f * step[ii];
            if (flags[ii] != Flag::no_success) flags[ii] = Flag::failed_after_success;
            return;
        }

        float s = step[ii];
        bool blocked = false;
        for (int j = 0; j < n; ++j) {
            const float dji = directions[at(j, i, n)];
            if (!(std::fabs(dji) > tol)) continue;
            const Point& r = read_back[static_cast<std::size_t>(j)];
            const float d = (r.value - previous[static_cast<std::size_t>(j)].value) / dji;
            if (std::fabs(d) <= 0.001f) {
                // Held in this component (by a bound or by the evaluation): try the other
                // way from a bound, the same way otherwise, with the first step length.
                step[ii] = std::copysign(first_step, step[ii]);
                if (r.value >= r.upper) step[ii] = std::copysign(first_step, -dji);
                if (r.value <= r.lower) step[ii] = std::copysign(first_step, dji);
                blocked = true;
                break;
            }
            if (s / d >= 1.0f) s = d;
        }
        if (!blocked) {
            moves[ii] = moves[ii] + s;
            step[ii] = 3.0f * s;
        }
        std::copy(read_back.begin(), read_back.end(), current.begin());
        if (!contact && std::fabs(f_cur - f) < tol2) {
            // Too small a change to trust: keep the point and the step length.
            step[ii] = step[ii] / 3.0f;
            std::copy(previous.begin(), previous.end(), current.begin());
        }
        flags[ii] = Flag::succeeded;
        f_cur = f;
    };

    detail::set_axes(directions, n);
    new_stage();
    int k = 0;
    int stages_without_move = 0;
    for (;;) {
        for (int i = 0; i < n; ++i) {
            ++k;
            trial(i, k);
            if (k >= maxit) return;
        }
        const bool sweep_again =
            std::any_of(flags.begin(), flags.end(), [](Flag f) { return f != Flag::failed_after_success; });
        if (sweep_again || !rotating) continue;
        if (std::all_of(moves.begin(), moves.end(), [](float m) { return m == 0.0f; })) {
            if (++stages_without_move == 2) return;
            detail::set_axes(directions, n);
        } else {
            stages_without_move = 0;
            rotate(moves, directions, work);
        }
        new_stage();
    }
}

}  // namespace mod_rosace
