// Interim: coordinate steps only, until the rotating search lands.
#include "utils/rosace.hpp"
#include <algorithm>
#include <vector>
namespace mod_rosace {
void search(int n, int maxit, float tol, std::optional<int>, const Objective& objective) {
    if (n <= 0) return;
    std::vector<Parameter> x(static_cast<std::size_t>(n)), r(x), prev(x);
    float f = 0.0f;
    objective(x, 0, f, r);
    x = r;
    std::vector<float> step(static_cast<std::size_t>(n), 0.1f);
    for (int k = 1; k <= maxit; ++k) {
        const auto i = static_cast<std::size_t>((k - 1) % n);
        prev = x;
        x[i].value = std::min(std::max(x[i].value + step[i], x[i].lower), x[i].upper);
        float g = 0.0f;
        objective(x, k, g, r);
        if (!(g <= f + tol)) { x = prev; step[i] = -0.5f * step[i]; }
        else { x = r; f = g; step[i] = 3.0f * step[i]; }
    }
}
}
