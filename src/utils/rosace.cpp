#include "utils/rosace.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mod_rosace {

namespace detail {

void set_axes(std::vector<float>& directions, int n) {
    std::fill(directions.begin(), directions.end(), 0.0f);
    for (int i = 0; i < n; ++i) directions[at(i, i, n)] = 1.0f;
}

bool near_bound(float v, float bound, float tol) {
    const float gap = std::fabs(v - bound);
    return gap <= tol || gap <= tol * std::fabs(bound);
}

}  // namespace detail

namespace {

using detail::at;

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

}  // namespace mod_rosace
