// Placeholder until the search lands.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include "parameters/parameter.hpp"
namespace mod_rosace {
using Objective = std::function<void(std::span<const Parameter> x, int iteration, float& f, std::span<Parameter> x_out)>;
void search(int n, int maxit, float tol, std::optional<int> fixed_directions, const Objective& objective);
}
