#include "utils/rosace.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mod_rosace {

namespace {

// Per direction, within a stage.
enum class Flag : unsigned char {
    failed_after_success = 0,
    succeeded = 1,
    no_success = 2,
};

constexpr float first_step = 0.1f;

inline std::size_t at(int row, int column, int n) {
    return static_cast<std::size_t>(row) + static_cast<std::size_t>(column) * static_cast<std::size_t>(n);
}

void set_axes(std::vector<float>& directions, int n) {
    std::fill(directions.begin(), directions.end(), 0.0f);
    for (int i = 0; i < n; ++i) directions[at(i, i, n)] = 1.0f;
}

bool near_bound(float v, float bound, float tol) {
    const float gap = std::fabs(v - bound);
    return gap <= tol || gap <= tol * std::fabs(bound);
}

// Sum of squares of a vector, in index order.
float squares(std::span<const float> v) {
    float q = 0.0f;
    for (float x : v) q += x * x;
    return q;
}

// residual = v minus its projection on the first `built` columns of `basis` (classical
// Gram-Schmidt: every cosine is taken against v itself).
void orthogonal_part(std::span<const float> v, const std::vector<float>& basis, int built, int n,
                     std::vector<float>& cosines, std::vector<float>& residual) {
    for (int k = 0; k < built; ++k) {
        float c = 0.0f;
        for (int r = 0; r < n; ++r) c += v[static_cast<std::size_t>(r)] * basis[at(r, k, n)];
        cosines[static_cast<std::size_t>(k)] = c;
    }
    for (int r = 0; r < n; ++r) {
        float p = 0.0f;
        for (int k = 0; k < built; ++k) p += cosines[static_cast<std::size_t>(k)] * basis[at(r, k, n)];
        residual[static_cast<std::size_t>(r)] = v[static_cast<std::size_t>(r)] - p;
    }
}

}  // namespace

void rotate(std::span<const float> moves, std::span<float> directions, Rotation_work& work) {
    const int n = static_cast<int>(moves.size());
    const std::size_t size = moves.size();
    if (n == 0 || directions.size() != size * size) return;
    work.progress.resize(size * size);
    work.rotated.resize(size * size);
    work.cosines.resize(size);
    work.residual.resize(size);
    std::vector<float>& progress = work.progress;
    std::vector<float>& rotated = work.rotated;

    for (int i = 0; i < n; ++i)
        for (int r = 0; r < n; ++r) {
            float sum = 0.0f;
            for (int j = i; j < n; ++j) sum += moves[static_cast<std::size_t>(j)] * directions[at(r, j, n)];
            progress[at(r, i, n)] = sum;
        }
    const auto column = [n](std::vector<float>& m, int i) {
        return std::span<float>(m).subspan(static_cast<std::size_t>(i) * static_cast<std::size_t>(n),
                                           static_cast<std::size_t>(n));
    };

    std::fill(rotated.begin(), rotated.end(), 0.0f);
    const float q_first = squares(column(progress, 0));
    if (!(q_first > 1e-7f)) {
        rotated[at(0, 0, n)] = 1.0f;
    } else {
        const float norm = std::sqrt(q_first);
        for (int r = 0; r < n; ++r) rotated[at(r, 0, n)] = progress[at(r, 0, n)] / norm;
    }

    for (int i = 1; i < n; ++i) {
        orthogonal_part(column(progress, i), rotated, i, n, work.cosines, work.residual);
        float q = squares(work.residual);
        // The progress left for this direction lies in the span of those built: take the
        // first unit vector, from e_i on, that still has a part outside it.
        for (int t = 0; t < n && !(q >= 1e-10f); ++t) {
            const int axis = (i + t) % n;
            for (int k = 0; k < i; ++k) work.cosines[static_cast<std::size_t>(k)] = rotated[at(axis, k, n)];
            for (int r = 0; r < n; ++r) {
                float p = 0.0f;
                for (int k = 0; k < i; ++k) p += work.cosines[static_cast<std::size_t>(k)] * rotated[at(r, k, n)];
                work.residual[static_cast<std::size_t>(r)] = (r == axis ? 1.0f : 0.0f) - p;
            }
            q = squares(work.residual);
        }
        if (!(q >= 1e-10f)) {
            // Out of reach in exact terms (the parts of the n axes outside i orthonormal
            // columns have squares summing to n - i); kept so that no column is divided by 0.
            std::fill(work.residual.begin(), work.residual.end(), 0.0f);
            work.residual[static_cast<std::size_t>(i)] = 1.0f;
            q = 1.0f;
        }
        const float norm = std::sqrt(q);
        for (int r = 0; r < n; ++r) rotated[at(r, i, n)] = work.residual[static_cast<std::size_t>(r)] / norm;
    }
    std::copy(rotated.begin(), rotated.end(), directions.begin());
}

void search(int n, int maxit, float tol, std::optional<int> fixed_directions, const Objective& objective) {
    if (n <= 0) return;
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<Parameter> current(size), previous(size), read_back(size);

    float f_cur = 0.0f;
    objective(current, 0, f_cur, read_back);
    std::copy(read_back.begin(), read_back.end(), current.begin());
    if (maxit <= 0) return;

    std::vector<float> step(size), moves(size), directions(size * size);
    std::vector<Flag> flags(size);
    Rotation_work work;
    work.progress.resize(size * size);
    work.rotated.resize(size * size);
    work.cosines.resize(size);
    work.residual.resize(size);

    // With one or two parameters, or when asked, the axes are kept for the whole search.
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
            Parameter& p = current[static_cast<std::size_t>(j)];
            p.value = std::min(std::max(p.value + step[ii] * directions[at(j, i, n)], p.lower), p.upper);
        }
        float f = 0.0f;
        objective(current, k, f, read_back);

        bool contact = false;
        for (int j = 0; j < n && !contact; ++j) {
            if (!(std::fabs(directions[at(j, i, n)]) > tol2)) continue;
            const Parameter& r = read_back[static_cast<std::size_t>(j)];
            contact = near_bound(r.value, r.lower, tol) || near_bound(r.value, r.upper, tol);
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
            const Parameter& r = read_back[static_cast<std::size_t>(j)];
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

    set_axes(directions, n);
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
            set_axes(directions, n);
        } else {
            stages_without_move = 0;
            rotate(moves, directions, work);
        }
        new_stage();
    }
}

}  // namespace mod_rosace
