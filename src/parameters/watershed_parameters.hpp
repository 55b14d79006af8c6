// The parameters of a watershed as one table: each tunable quantity named once, with the
// way to reach its Parameter. The calibration vector, the model-file reader and writer,
// the parameters file and the Python module walk it in their own orders.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "parameters/groundwater_reservoir.hpp"
#include "parameters/parameter.hpp"
#include "parameters/pumping_reservoir.hpp"
#include "parameters/watershed.hpp"
#include "records/keywords.hpp"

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

// A key of the model file as a record's key table names it: keys can be given other
// texts, so the table holds which key, and each walker reads the text from its record.
using Key = std::string Keywords::*;

// The keys from a table down to a parameter's own table, outermost first.
class Key_path {
public:
    static constexpr std::size_t max_size = 3;
    // At compile time only, so that a longer path does not compile.
    consteval Key_path(std::initializer_list<Key> keys) : size_(keys.size()) {
        for (std::size_t i = 0; i < size_; ++i) keys_.at(i) = keys.begin()[i];
    }
    constexpr std::span<const Key> keys() const { return std::span(keys_).first(size_); }

private:
    std::array<Key, max_size> keys_{};
    std::size_t size_ = 0;
};

// One parameter: its key path and its column in the parameters file (empty when the
// file has none). Fixed paths start at a watershed's section and name whole columns;
// Reservoir paths start at a numbered groundwater table and Lag paths at a lag store's
// table, and their columns are prefixes followed by the store's number (Lag: the
// columns of the influence stores).
template <class Which>
struct Entry {
    Which which;
    Key_path path;
    std::string_view column;
};

inline constexpr auto fixed_table = [] {
    using K = Keywords;
    return std::array<Entry<Fixed>, n_fixed>{{
        {Fixed::rainfall_correction, {&K::correction, &K::rainfall}, "Rainfall_corr"},
        {Fixed::pet_correction, {&K::correction, &K::pet}, "PET_corr"},
        {Fixed::area_correction, {&K::correction, &K::area}, "Area_corr"},
        {Fixed::river_area, {&K::river, &K::area}, ""},
        {Fixed::exchange_riverflow, {&K::river, &K::exchange_riverflow}, ""},
        {Fixed::concentration_time, {&K::river, &K::concentration_time}, "Concentration_time"},
        {Fixed::propagation_time, {&K::river, &K::propagation_time}, "Propagation_time"},
        {Fixed::thornthwaite_capacity, {&K::thornthwaite, &K::capacity}, "Thorn_capacity"},
        {Fixed::progressive_capacity, {&K::progressive, &K::capacity}, "Progr_capacity"},
        {Fixed::transfer_runsee, {&K::transfer, &K::runsee}, "Transfer_runsee"},
        {Fixed::transfer_halflife, {&K::transfer, &K::halflife}, "Transfer_halflife"},
        {Fixed::transfer_overflow_threshold, {&K::transfer, &K::overflow, &K::threshold},
         "Overflow_threshold"},
        {Fixed::transfer_overflow_halflife, {&K::transfer, &K::overflow, &K::halflife},
         "Overflow_halflife"},
        {Fixed::base_level, {&K::groundwater, &K::base_level}, "Gw_base_level"},
        {Fixed::storage_coefficient, {&K::groundwater, &K::storage, &K::coefficient}, "Gw_storage"},
        {Fixed::snow_temperature_correction, {&K::snow, &K::correction, &K::temperature},
         "Snow_temp_corr"},
        {Fixed::snow_pet_correction, {&K::snow, &K::correction, &K::pet}, "Snow_pet_corr"},
        {Fixed::snow_rainfall_correction, {&K::snow, &K::correction, &K::rainfall},
         "Snow_rainfall_corr"},
        {Fixed::degree_day_coefficient, {&K::snow, &K::degree_day, &K::coefficient},
         "Snow_degreeday_coef"},
        {Fixed::degree_day_temperature, {&K::snow, &K::degree_day, &K::temperature},
         "Snow_degreeday_temp"},
        {Fixed::snow_retention, {&K::snow, &K::retention}, "Snow_retention"},
        {Fixed::snow_melting, {&K::snow, &K::melting}, "Snow_soil_melting"},
        {Fixed::river_pumping_coefficient, {&K::pumping, &K::river, &K::coefficient},
         "Pump_riv_coef"},
        {Fixed::river_pumping_halflife_rise, {&K::pumping, &K::river, &K::halflife_rise},
         "Pump_riv_rise"},
        {Fixed::river_pumping_halflife_fall, {&K::pumping, &K::river, &K::halflife_fall},
         "Pump_riv_fall"},
        {Fixed::groundwater_pumping_coefficient, {&K::pumping, &K::groundwater, &K::coefficient},
         "Pump_gw_coef"},
        {Fixed::groundwater_pumping_halflife_rise,
         {&K::pumping, &K::groundwater, &K::halflife_rise},
         "Pump_gw_rise"},
        {Fixed::groundwater_pumping_halflife_fall,
         {&K::pumping, &K::groundwater, &K::halflife_fall},
         "Pump_gw_fall"},
    }};
}();

inline constexpr auto reservoir_table = [] {
    using K = Keywords;
    return std::array<Entry<Reservoir>, n_reservoir>{{
        {Reservoir::halflife_drainage, {&K::halflife_drainage}, "Gw_drainage."},
        {Reservoir::halflife_baseflow, {&K::halflife_baseflow}, "Gw_baseflow."},
        {Reservoir::exchanges, {&K::exchanges}, "Gw_exchanges."},
        {Reservoir::overflow_halflife, {&K::overflow, &K::halflife}, "Gw_overflow."},
        {Reservoir::overflow_threshold, {&K::overflow, &K::threshold}, "Gw_threshold."},
    }};
}();

inline constexpr auto lag_table = [] {
    using K = Keywords;
    return std::array<Entry<Lag>, n_lag>{{
        {Lag::coefficient, {&K::coefficient}, "Infl_gw_coef."},
        {Lag::halflife_rise, {&K::halflife_rise}, "Infl_gw_rise."},
        {Lag::halflife_fall, {&K::halflife_fall}, "Infl_gw_fall."},
    }};
}();

// Each table lists its enumerators in order, so an entry is found by its enumerator.
template <class Which, std::size_t N>
constexpr bool in_enumerator_order(const std::array<Entry<Which>, N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].which) != i) return false;
    return true;
}
static_assert(in_enumerator_order(fixed_table));
static_assert(in_enumerator_order(reservoir_table));
static_assert(in_enumerator_order(lag_table));

constexpr const Entry<Fixed>& entry(Fixed which) {
    return fixed_table[static_cast<std::size_t>(which)];
}
constexpr const Entry<Reservoir>& entry(Reservoir which) {
    return reservoir_table[static_cast<std::size_t>(which)];
}
constexpr const Entry<Lag>& entry(Lag which) {
    return lag_table[static_cast<std::size_t>(which)];
}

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
