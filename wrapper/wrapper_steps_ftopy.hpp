// Flat entry points of the operations of single records: one time step of a store, the
// connection and steps-to-update tables of a tree, and the calendar fields of a date.
// Free of Python, like the field accessors.
#pragma once

#include <cstdint>
#include <span>

#include "parameters/tree.hpp"
#include "utils/toml_error.hpp"

namespace wrapper_steps {

// Writes the connection table (3 rows by `columns`, column-major: position from 1, id,
// downstream id) into the first `columns` watersheds, then recomputes the tree's links,
// orders and default meteorology. Refused, with the tree unchanged, for a table that is not
// 3 rows by at most the number of watersheds, a position that is not its column's, a
// repeated id, a downstream id that is neither 0 nor an id of the tree, and a cycle.
void set_connection(Tree& tree, int rows, int columns, std::span<const std::int32_t> data, Error& error);

// Rows of the steps-to-update table of the watershed with this id: 0 for an unknown id, a
// tree with a cycle or a repeated id, or more rows than a tree may have. The lags are
// those the lag parameters give now, derived as a run does, but the tree's delays are
// left alone: they may be a simulation's, which its runs without `init` go on with.
int steps_to_update_size(Tree& tree, int id);

}  // namespace wrapper_steps

// Every argument by address; the record first. Null arguments do nothing.
extern "C" {

// The stores: one time step on the record, which keeps its new levels. Half-lives are read
// in months, that of the transfer store's overflow in time steps; dt [s].
void transfer_reservoir_transfer(void* const* ptr, const float* inflow, const std::int32_t* dt, float* runoff,
                                 float* seepage, float* overflow) noexcept;
void groundwater_reservoir_transfer(void* const* ptr, const float* inflow, const std::int32_t* dt, float* baseflow,
                                    float* drainage, float* overflow, float* exchanges,
                                    float* unmet_pumping) noexcept;
void snow_reservoir_production(void* const* ptr, const float* rainfall, const float* pet, const float* snow,
                               const float* temperature, const std::int32_t* dt, float* melt_soil, float* melt,
                               float* runoff, float* aet, float* unsatisfied_pet) noexcept;
void thornthwaite_reservoir_production(void* const* ptr, const float* rainfall, const float* pet,
                                       float* effective_rainfall, float* aet, float* unsatisfied_pet) noexcept;
void edijatno_reservoir_production(void* const* ptr, const float* rainfall, const float* pet,
                                   float* effective_rainfall, float* aet, float* unsatisfied_pet) noexcept;
// With the divisors the record holds; a divisor below 1 (not computed yet) counts as 1,
// the divisor of a half-life of 0.
void pumping_reservoir_budget(void* const* ptr, const float* inflow, float* flow_out) noexcept;

// shape: (rows, columns); tables are column-major.
void tree_get_connection(void* const* ptr, const std::int32_t* shape, std::int32_t* out) noexcept;
// *status: 0 when written, 1 when refused (see wrapper_steps::set_connection).
void tree_set_connection(void* const* ptr, const std::int32_t* shape, const std::int32_t* data,
                         std::int32_t* status) noexcept;
void tree_get_steps_to_update_size(void* const* ptr, const std::int32_t* id, std::int32_t* shape) noexcept;
// out holds shape[0] * shape[1] floats; rows beyond the table stay as they are.
void tree_get_steps_to_update(void* const* ptr, const std::int32_t* id, const std::int32_t* shape,
                              float* out) noexcept;

// The calendar fields of a Datetime record.
void datetime_get_datetime(void* const* ptr, std::int32_t* year, std::int32_t* month, std::int32_t* day,
                           std::int32_t* hour, std::int32_t* minute, std::int32_t* second,
                           std::int32_t* millisecond) noexcept;
// Each field given replaces the value saved for it (module-wide, first 1-1-1 00:00:00.000);
// each null one keeps it; the record then takes the seven saved values.
void datetime_set_datetime(void* const* ptr, const std::int32_t* year, const std::int32_t* month,
                           const std::int32_t* day, const std::int32_t* hour, const std::int32_t* minute,
                           const std::int32_t* second, const std::int32_t* millisecond) noexcept;

}  // extern "C"
