// The parameters of a watershed as one table: each tunable quantity named once, with the
// way to reach its Parameter. The calibration vector, the model-file reader and writer,
// the parameters file and the Python module walk it in their own orders.
#pragma once

#include <array>
#include <cstddef>

#include "parameters/groundwater_reservoir.hpp"
#include "parameters/parameter.hpp"
#include "parameters/pumping_reservoir.hpp"
#include "parameters/watershed.hpp"

namespace mod_watershed_parameters {

// The parameters a watershed has once, whatever its number of stores.
enum class Fixed : int {
    rainfall_correction,
    pet_correction,
    area_correction,
    river_area,
    exchange_riverflow,
    concentration_time,
    propagation_time,
    thornthwaite_capacity,
    progressive_capacity,
    transfer_runsee,
    transfer_halflife,
    transfer_overflow_threshold,
    transfer_overflow_halflife,
    base_level,
    storage_coefficient,
    snow_temperature_correction,
    snow_pet_correction,
    snow_rainfall_correction,
    degree_day_coefficient,
    degree_day_temperature,
    snow_retention,
    snow_melting,
    river_pumping_coefficient,
    river_pumping_halflife_rise,
    river_pumping_halflife_fall,
    groundwater_pumping_coefficient,
    groundwater_pumping_halflife_rise,
    groundwater_pumping_halflife_fall,
};
inline constexpr std::size_t n_fixed = 28;

// The parameters of each groundwater store.
enum class Reservoir : int {
    halflife_drainage,
    halflife_baseflow,
    exchanges,
    overflow_halflife,
    overflow_threshold,
};
inline constexpr std::size_t n_reservoir = 5;

// The parameters of a pumping or influence lag store.
enum class Lag : int { coefficient, halflife_rise, halflife_fall };
inline constexpr std::size_t n_lag = 3;

Parameter& parameter(Watershed& w, Fixed which);
const Parameter& parameter(const Watershed& w, Fixed which);
Parameter& parameter(Groundwater_reservoir& r, Reservoir which);
const Parameter& parameter(const Groundwater_reservoir& r, Reservoir which);
Parameter& parameter(Pumping_reservoir& s, Lag which);
const Parameter& parameter(const Pumping_reservoir& s, Lag which);

// The 23 fixed entries of a watershed's block in the calibration vector, in block order.
inline constexpr std::array<Fixed, 23> calibration_fixed{
    Fixed::rainfall_correction,
    Fixed::pet_correction,
    Fixed::area_correction,
    Fixed::concentration_time,
    Fixed::propagation_time,
    Fixed::thornthwaite_capacity,
    Fixed::progressive_capacity,
    Fixed::river_pumping_halflife_rise,
    Fixed::river_pumping_halflife_fall,
    Fixed::groundwater_pumping_halflife_rise,
    Fixed::groundwater_pumping_halflife_fall,
    Fixed::transfer_halflife,
    Fixed::transfer_runsee,
    Fixed::transfer_overflow_threshold,
    Fixed::transfer_overflow_halflife,
    Fixed::storage_coefficient,
    Fixed::snow_retention,
    Fixed::snow_melting,
    Fixed::snow_temperature_correction,
    Fixed::snow_pet_correction,
    Fixed::snow_rainfall_correction,
    Fixed::degree_day_coefficient,
    Fixed::degree_day_temperature,
};

// The entries of each groundwater store in the calibration vector, in block order.
inline constexpr std::array<Reservoir, 5> calibration_reservoir{
    Reservoir::halflife_drainage, Reservoir::halflife_baseflow, Reservoir::exchanges,
    Reservoir::overflow_halflife, Reservoir::overflow_threshold};

// The entries of each influence store in the calibration vector, in block order.
inline constexpr std::array<Lag, 2> calibration_influence{Lag::halflife_fall, Lag::halflife_rise};

}  // namespace mod_watershed_parameters
