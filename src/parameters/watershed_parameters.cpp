/*
 * Maps each parameter enumerator to the Parameter field it names inside a watershed, a groundwater
 * reservoir or a lag store, with one switch per enumeration. Each const overload forwards to its
 * non-const twin and hands the reference back as const, so a single switch serves both. Every
 * returned reference points into the object passed in, so it stays usable only while that object
 * lives, and a write through it changes that object.
 */
#include "parameters/watershed_parameters.hpp"

namespace mod_watershed_parameters {

// Delay and half-life entries reach the Parameter held in the param member of their Delay_flow or
// Halflife record, not the record itself. For example, concentration_time gives
// w.river.concentration_time.param.
Parameter& parameter(Watershed& w, Fixed which) {
    switch (which) {
        case Fixed::rainfall_correction: return w.correction.rainfall;
        case Fixed::pet_correction: return w.correction.pet;
        case Fixed::area_correction: return w.correction.area;
        case Fixed::river_area: return w.river.area;
        case Fixed::exchange_riverflow: return w.river.exchange_riverflow;
        case Fixed::concentration_time: return w.river.concentration_time.param;
        case Fixed::propagation_time: return w.river.propagation_time.param;
        case Fixed::thornthwaite_capacity: return w.thornthwaite.capacity;
        case Fixed::progressive_capacity: return w.progressive.capacity;
        case Fixed::transfer_runsee: return w.transfer.runsee;
        case Fixed::transfer_halflife: return w.transfer.halflife.param;
        case Fixed::transfer_overflow_threshold: return w.transfer.overflow.threshold;
        case Fixed::transfer_overflow_halflife: return w.transfer.overflow.halflife.param;
        case Fixed::base_level: return w.groundwater.base_level;
        case Fixed::storage_coefficient: return w.groundwater.storage.coefficient;
        case Fixed::snow_temperature_correction: return w.snow.correction.temperature;
        case Fixed::snow_pet_correction: return w.snow.correction.pet;
        case Fixed::snow_rainfall_correction: return w.snow.correction.rainfall;
        case Fixed::degree_day_coefficient: return w.snow.degree_day.coefficient;
        case Fixed::degree_day_temperature: return w.snow.degree_day.temperature;
        case Fixed::snow_retention: return w.snow.retention_capacity;
        case Fixed::snow_melting: return w.snow.melting;
        case Fixed::river_pumping_coefficient: return w.pumping.river.coefficient;
        case Fixed::river_pumping_halflife_rise: return w.pumping.river.halflife_rise.param;
        case Fixed::river_pumping_halflife_fall: return w.pumping.river.halflife_fall.param;
        case Fixed::groundwater_pumping_coefficient: return w.pumping.groundwater.coefficient;
        case Fixed::groundwater_pumping_halflife_rise: return w.pumping.groundwater.halflife_rise.param;
        case Fixed::groundwater_pumping_halflife_fall: return w.pumping.groundwater.halflife_fall.param;
    }
    return w.correction.rainfall;  // not reached: every enumerator is listed
}

// Casting away const only lets the shared switch select a member. The non-const overload writes
// nothing, and the reference it returns is bound here as const.
const Parameter& parameter(const Watershed& w, Fixed which) {
    return parameter(const_cast<Watershed&>(w), which);
}

// The two overflow entries both reach into the reservoir's overflow record: the threshold
// directly, and the half-life through its param.
Parameter& parameter(Groundwater_reservoir& r, Reservoir which) {
    switch (which) {
        case Reservoir::halflife_drainage: return r.halflife.halflife_drainage;
        case Reservoir::halflife_baseflow: return r.halflife.halflife_baseflow;
        case Reservoir::exchanges: return r.exchanges;
        // Returns the half-life's param, alongside the threshold on the next line, inside the same
        // overflow record.
        case Reservoir::overflow_halflife: return r.overflow.halflife.param;
        case Reservoir::overflow_threshold: return r.overflow.threshold;
    }
    return r.exchanges;  // not reached
}

const Parameter& parameter(const Groundwater_reservoir& r, Reservoir which) {
    return parameter(const_cast<Groundwater_reservoir&>(r), which);
}

// Serves every Pumping_reservoir, which covers the river and groundwater pumping stores of a
// watershed and each influence store. The result is always the coefficient or one of the two
// half-life params.
Parameter& parameter(Pumping_reservoir& s, Lag which) {
    switch (which) {
        case Lag::coefficient: return s.coefficient;
        case Lag::halflife_rise: return s.halflife_rise.param;
        case Lag::halflife_fall: return s.halflife_fall.param;
    }
    return s.coefficient;  // not reached
}

// Forwards to the non-const overload in the same way as the other const overloads, so the
// reference comes back const.
const Parameter& parameter(const Pumping_reservoir& s, Lag which) {
    return parameter(const_cast<Pumping_reservoir&>(s), which);
}

}  // namespace mod_watershed_parameters
