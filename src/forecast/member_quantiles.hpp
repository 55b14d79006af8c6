// Quantile series of an ensemble forecast from its member series.
#pragma once

#include <span>

#include "io/output.hpp"
#include "parameters/forecast_quantiles.hpp"

namespace mod_member_quantiles {

// Quantile series from member series of equal shapes: per row and column, the member
// values sorted (NaN last) and interpolated between the two ranks of each quantile of
// `table` (ranks kept within the members). A quantile series of another shape, and any
// beyond the table's quantiles, is left as it is; so are all of them when the members
// differ in shape.
void process_quantiles(const Forecast_quantiles& table, std::span<const Output> member_series,
                       std::span<Output> quantile_series);

}  // namespace mod_member_quantiles
