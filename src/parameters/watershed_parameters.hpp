// The parameters of a watershed as one table: each tunable quantity named once, with all
// that its readers need of it: its key path in the model file, the way to its Parameter,
// its column of the parameters file, its place in each order that differs from the
// table's, and how the calibration treats it. The model-file reader and writer, the
// parameters file, the calibration vector and its set-up, the threshold rule and the
// block evaluation walk it; a new parameter is an enumerator and a row here, and a field
// in its store.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "parameters/groundwater_reservoir.hpp"
#include "parameters/parameter.hpp"
#include "parameters/parameter_keys.hpp"
#include "parameters/parameter_table.hpp"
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

// The parameters of each groundwater store.
enum class Reservoir : int {
    halflife_drainage,
    halflife_baseflow,
    exchanges,
    overflow_halflife,
    overflow_threshold,
};

// The parameters of a pumping or influence lag store.
enum class Lag : int { coefficient, halflife_rise, halflife_fall };

// The numbered tables of the stores below a watershed's section: the groundwater
// reservoirs' and the influence stores'. Reservoir and Lag paths start below them.
inline constexpr Key_path reservoir_tables{&Parameter_keys::groundwater};
inline constexpr Key_path influence_tables{&Parameter_keys::influence, &Parameter_keys::groundwater};

// Where the model-file reader meets the parameters of a watershed's section, after the
// other values it reads there: after the river's, the meteorological columns, the
// progressive store's, the transfer's, the influence stores, the groundwater's, and the
// groundwater reservoirs.
enum class Read_at : int { river, meteo, progressive, transfer, influence, groundwater, reservoirs };
inline constexpr std::size_t n_read_at = 7;
// Where the writer puts them in a section, after the values it writes there: after the
// forecast half-lives, the river's weight and limits, the progressive store's switch,
// the transfer overflow's loss, the groundwater's weight and limits, its storage switch,
// and its reservoirs.
enum class Write_at : int {
    forecast,
    river,
    pet_decrease,
    transfer_loss,
    groundwater_limits,
    storage_regression,
    reservoirs
};
inline constexpr std::size_t n_write_at = 7;
// Where the writer puts a reservoir's parameters in its table: around its overflow loss.
enum class Loss_side : int { before, after };
inline constexpr std::size_t n_loss_side = 2;

// The rule pulling a calibrated parameter back after every run of the calibration.
enum class Threshold : int {
    none,
    highest_level,  // held below the highest level its store reached (and lowers it)
    snow_free,      // a temperature correction of a watershed where no snow was ever stored
};
// A rule with what it needs: a highest_level rule is made from its store's level.
template <class Owner>
struct Threshold_rule {
    Threshold kind = Threshold::none;
    float& (*highest_level)(Owner&) = nullptr;  // the store's level, for highest_level

    constexpr Threshold_rule() = default;
    constexpr Threshold_rule(float& (*level)(Owner&)) : kind(Threshold::highest_level), highest_level(level) {}
    static constexpr Threshold_rule snow_free() {
        Threshold_rule rule;
        rule.kind = Threshold::snow_free;
        return rule;
    }
};

// How the calibration treats a parameter of a watershed (Fixed).
struct Calibration {
    int rank = -1;                // in a watershed's block of the vector; -1: never searched
    float scale = 1.0f;           // the vector holds value and bounds this many times larger
    bool least_squares = false;   // estimated by least squares inside every run
    bool snow = false;            // searched only where snow is modelled (a temperature series)
    bool store_levels = false;    // the levels of the snow, soil or transfer stores hang on it
    Threshold_rule<Watershed> threshold{};
};

// A parameter a watershed has once. Its key path starts at the watershed's section; its
// column of the parameters file is whole (empty when the file has none). Its places in
// the reader's and the writer's orders rank it among the parameters met at the same point.
struct Fixed_entry {
    Fixed which;
    Key_path path;
    Parameter& (*reach)(Watershed&);
    std::string_view column;
    int column_rank;  // among the parameters file's columns after ID and Name; -1: none
    Place<Read_at> read;
    Place<Write_at> write;
    Calibration calibration;
};

// A parameter of each groundwater reservoir. Its key path starts at the reservoir's
// numbered table, and its columns are its prefix followed by the reservoir's number. A
// reservoir's parameters are all searched, each a block entry in table order, and may
// be tied (sameas) to the same reservoir of another watershed.
struct Reservoir_entry {
    Reservoir which;
    Key_path path;
    Parameter& (*reach)(Groundwater_reservoir&);
    std::string_view column;
    int column_rank;  // among a reservoir's columns
    int read_rank;    // in the reading order of a reservoir's table
    Place<Loss_side> write;
    Threshold_rule<Groundwater_reservoir> threshold{};
};

// A parameter of a lag store. The pumping stores' are a watershed's (Fixed); each
// influence store's are read, written and in the parameters file in table order, from
// the store's numbered table, in columns of their prefix followed by the store's number.
struct Lag_entry {
    Lag which;
    Key_path path;
    Parameter& (*reach)(Pumping_reservoir&);
    std::string_view column;
    int calibration_rank = -1;  // in an influence store's entries of the block; -1: never searched
    bool least_squares = false;
};

inline constexpr auto fixed_table = [] {
    using K = Parameter_keys;
    using W = Watershed;
    using F = Fixed;
    using R = Read_at;
    using A = Write_at;
    return std::to_array<Fixed_entry>({
        {.which = F::rainfall_correction,
         .path = {&K::correction, &K::rainfall},
         .reach = member_path<&W::correction, &Correction::rainfall>,
         .column = "Rainfall_corr",
         .column_rank = 0,
         .read = {R::transfer, 1},
         .write = {A::forecast, 1},
         .calibration = {.rank = 0, .store_levels = true}},
        {.which = F::pet_correction,
         .path = {&K::correction, &K::pet},
         .reach = member_path<&W::correction, &Correction::pet>,
         .column = "PET_corr",
         .column_rank = 1,
         .read = {R::transfer, 2},
         .write = {A::forecast, 2},
         .calibration = {.rank = 1, .store_levels = true}},
        {.which = F::area_correction,
         .path = {&K::correction, &K::area},
         .reach = member_path<&W::correction, &Correction::area>,
         .column = "Area_corr",
         .column_rank = 2,
         .read = {R::transfer, 0},
         .write = {A::forecast, 0},
         .calibration = {.rank = 2, .scale = 10.0f}},
        {.which = F::river_area,
         .path = {&K::river, &K::area},
         .reach = member_path<&W::river, &River::area>,
         .column = "",
         .column_rank = -1,
         .read = {R::river, 0},
         .write = {A::river, 0},
         .calibration = {.least_squares = true}},
        {.which = F::exchange_riverflow,
         .path = {&K::river, &K::exchange_riverflow},
         .reach = member_path<&W::river, &River::exchange_riverflow>,
         .column = "",
         .column_rank = -1,
         .read = {R::river, 1},
         .write = {A::river, 1},
         .calibration = {.least_squares = true}},
        {.which = F::concentration_time,
         .path = {&K::river, &K::concentration_time},
         .reach = member_path<&W::river, &River::concentration_time, &Delay_flow::param>,
         .column = "Concentration_time",
         .column_rank = 3,
         .read = {R::river, 2},
         .write = {A::river, 2},
         .calibration = {.rank = 3}},
        {.which = F::propagation_time,
         .path = {&K::river, &K::propagation_time},
         .reach = member_path<&W::river, &River::propagation_time, &Delay_flow::param>,
         .column = "Propagation_time",
         .column_rank = 4,
         .read = {R::river, 3},
         .write = {A::river, 3},
         .calibration = {.rank = 4}},
        {.which = F::thornthwaite_capacity,
         .path = {&K::thornthwaite, &K::capacity},
         .reach = member_path<&W::thornthwaite, &Thornthwaite_reservoir::capacity>,
         .column = "Thorn_capacity",
         .column_rank = 5,
         .read = {R::meteo, 0},
         .write = {A::river, 4},
         .calibration = {.rank = 5,
                         .store_levels = true,
                         .threshold = member_path<&W::thornthwaite, &Thornthwaite_reservoir::max_level>}},
        {.which = F::progressive_capacity,
         .path = {&K::progressive, &K::capacity},
         .reach = member_path<&W::progressive, &Edijatno_reservoir::capacity>,
         .column = "Progr_capacity",
         .column_rank = 6,
         .read = {R::progressive, 0},
         .write = {A::pet_decrease, 0},
         .calibration = {.rank = 6, .store_levels = true}},
        {.which = F::transfer_runsee,
         .path = {&K::transfer, &K::runsee},
         .reach = member_path<&W::transfer, &Transfer_reservoir::runsee>,
         .column = "Transfer_runsee",
         .column_rank = 8,
         .read = {R::progressive, 1},
         .write = {A::pet_decrease, 1},
         .calibration = {.rank = 12, .store_levels = true}},
        {.which = F::transfer_halflife,
         .path = {&K::transfer, &K::halflife},
         .reach = member_path<&W::transfer, &Transfer_reservoir::halflife, &Halflife::param>,
         .column = "Transfer_halflife",
         .column_rank = 7,
         .read = {R::progressive, 2},
         .write = {A::pet_decrease, 2},
         .calibration = {.rank = 11, .store_levels = true}},
        {.which = F::transfer_overflow_threshold,
         .path = {&K::transfer, &K::overflow, &K::threshold},
         .reach = member_path<&W::transfer, &Transfer_reservoir::overflow, &Overflow::threshold>,
         .column = "Overflow_threshold",
         .column_rank = 9,
         .read = {R::progressive, 4},
         .write = {A::transfer_loss, 0},
         .calibration = {.rank = 13,
                         .store_levels = true,
                         .threshold = member_path<&W::transfer, &Transfer_reservoir::max_level>}},
        {.which = F::transfer_overflow_halflife,
         .path = {&K::transfer, &K::overflow, &K::halflife},
         .reach = member_path<&W::transfer, &Transfer_reservoir::overflow, &Overflow::halflife, &Halflife::param>,
         .column = "Overflow_halflife",
         .column_rank = 10,
         .read = {R::progressive, 3},
         .write = {A::transfer_loss, 1},
         .calibration = {.rank = 14, .store_levels = true}},
        {.which = F::base_level,
         .path = {&K::groundwater, &K::base_level},
         .reach = member_path<&W::groundwater, &Groundwater::base_level>,
         .column = "Gw_base_level",
         .column_rank = 25,
         .read = {R::groundwater, 1},
         .write = {A::groundwater_limits, 0},
         .calibration = {.least_squares = true}},
        {.which = F::storage_coefficient,
         .path = {&K::groundwater, &K::storage, &K::coefficient},
         .reach = member_path<&W::groundwater, &Groundwater::storage, &Storage::coefficient>,
         .column = "Gw_storage",
         .column_rank = 24,
         .read = {R::groundwater, 0},
         .write = {A::storage_regression, 0},
         .calibration = {.rank = 15, .scale = 10.0f}},
        {.which = F::snow_temperature_correction,
         .path = {&K::snow, &K::correction, &K::temperature},
         .reach = member_path<&W::snow, &Snow_reservoir::correction, &Snow_correction::temperature>,
         .column = "Snow_temp_corr",
         .column_rank = 13,
         .read = {R::reservoirs, 4},
         .write = {A::reservoirs, 0},
         .calibration = {.rank = 18,
                         .snow = true,
                         .store_levels = true,
                         .threshold = Threshold_rule<W>::snow_free()}},
        {.which = F::snow_pet_correction,
         .path = {&K::snow, &K::correction, &K::pet},
         .reach = member_path<&W::snow, &Snow_reservoir::correction, &Snow_correction::pet>,
         .column = "Snow_pet_corr",
         .column_rank = 14,
         .read = {R::reservoirs, 5},
         .write = {A::reservoirs, 1},
         .calibration = {.rank = 19, .snow = true, .store_levels = true}},
        {.which = F::snow_rainfall_correction,
         .path = {&K::snow, &K::correction, &K::rainfall},
         .reach = member_path<&W::snow, &Snow_reservoir::correction, &Snow_correction::rainfall>,
         .column = "Snow_rainfall_corr",
         .column_rank = 15,
         .read = {R::reservoirs, 6},
         .write = {A::reservoirs, 2},
         .calibration = {.rank = 20, .snow = true, .store_levels = true}},
        {.which = F::degree_day_coefficient,
         .path = {&K::snow, &K::degree_day, &K::coefficient},
         .reach = member_path<&W::snow, &Snow_reservoir::degree_day, &Degree_day::coefficient>,
         .column = "Snow_degreeday_coef",
         .column_rank = 16,
         .read = {R::reservoirs, 2},
         .write = {A::reservoirs, 3},
         .calibration = {.rank = 21, .snow = true, .store_levels = true}},
        {.which = F::degree_day_temperature,
         .path = {&K::snow, &K::degree_day, &K::temperature},
         .reach = member_path<&W::snow, &Snow_reservoir::degree_day, &Degree_day::temperature>,
         .column = "Snow_degreeday_temp",
         .column_rank = 17,
         .read = {R::reservoirs, 3},
         .write = {A::reservoirs, 4},
         .calibration = {.rank = 22, .snow = true, .store_levels = true}},
        {.which = F::snow_retention,
         .path = {&K::snow, &K::retention},
         .reach = member_path<&W::snow, &Snow_reservoir::retention_capacity>,
         .column = "Snow_retention",
         .column_rank = 11,
         .read = {R::reservoirs, 1},
         .write = {A::reservoirs, 5},
         .calibration = {.rank = 16, .snow = true, .store_levels = true}},
        {.which = F::snow_melting,
         .path = {&K::snow, &K::melting},
         .reach = member_path<&W::snow, &Snow_reservoir::melting>,
         .column = "Snow_soil_melting",
         .column_rank = 12,
         .read = {R::reservoirs, 0},
         .write = {A::reservoirs, 6},
         .calibration = {.rank = 17, .snow = true, .store_levels = true}},
        {.which = F::river_pumping_coefficient,
         .path = {&K::pumping, &K::river, &K::coefficient},
         .reach = member_path<&W::pumping, &Pumping::river, &Pumping_reservoir::coefficient>,
         .column = "Pump_riv_coef",
         .column_rank = 18,
         .read = {R::influence, 0},
         .write = {A::reservoirs, 7},
         .calibration = {.least_squares = true}},
        {.which = F::river_pumping_halflife_rise,
         .path = {&K::pumping, &K::river, &K::halflife_rise},
         .reach = member_path<&W::pumping, &Pumping::river, &Pumping_reservoir::halflife_rise, &Halflife::param>,
         .column = "Pump_riv_rise",
         .column_rank = 19,
         .read = {R::influence, 1},
         .write = {A::reservoirs, 8},
         .calibration = {.rank = 7}},
        {.which = F::river_pumping_halflife_fall,
         .path = {&K::pumping, &K::river, &K::halflife_fall},
         .reach = member_path<&W::pumping, &Pumping::river, &Pumping_reservoir::halflife_fall, &Halflife::param>,
         .column = "Pump_riv_fall",
         .column_rank = 20,
         .read = {R::influence, 2},
         .write = {A::reservoirs, 9},
         .calibration = {.rank = 8}},
        {.which = F::groundwater_pumping_coefficient,
         .path = {&K::pumping, &K::groundwater, &K::coefficient},
         .reach = member_path<&W::pumping, &Pumping::groundwater, &Pumping_reservoir::coefficient>,
         .column = "Pump_gw_coef",
         .column_rank = 21,
         .read = {R::influence, 3},
         .write = {A::reservoirs, 10},
         .calibration = {.least_squares = true}},
        {.which = F::groundwater_pumping_halflife_rise,
         .path = {&K::pumping, &K::groundwater, &K::halflife_rise},
         .reach =
             member_path<&W::pumping, &Pumping::groundwater, &Pumping_reservoir::halflife_rise, &Halflife::param>,
         .column = "Pump_gw_rise",
         .column_rank = 22,
         .read = {R::influence, 4},
         .write = {A::reservoirs, 11},
         .calibration = {.rank = 9}},
        {.which = F::groundwater_pumping_halflife_fall,
         .path = {&K::pumping, &K::groundwater, &K::halflife_fall},
         .reach =
             member_path<&W::pumping, &Pumping::groundwater, &Pumping_reservoir::halflife_fall, &Halflife::param>,
         .column = "Pump_gw_fall",
         .column_rank = 23,
         .read = {R::influence, 5},
         .write = {A::reservoirs, 12},
         .calibration = {.rank = 10}},
    });
}();

inline constexpr auto reservoir_table = [] {
    using K = Parameter_keys;
    using G = Groundwater_reservoir;
    using R = Reservoir;
    return std::to_array<Reservoir_entry>({
        {.which = R::halflife_drainage,
         .path = {&K::halflife_drainage},
         .reach = member_path<&G::halflife, &Gw_halflife::halflife_drainage>,
         .column = "Gw_drainage.",
         .column_rank = 0,
         .read_rank = 1,
         .write = {Loss_side::before, 1}},
        {.which = R::halflife_baseflow,
         .path = {&K::halflife_baseflow},
         .reach = member_path<&G::halflife, &Gw_halflife::halflife_baseflow>,
         .column = "Gw_baseflow.",
         .column_rank = 1,
         .read_rank = 0,
         .write = {Loss_side::before, 0}},
        {.which = R::exchanges,
         .path = {&K::exchanges},
         .reach = member_path<&G::exchanges>,
         .column = "Gw_exchanges.",
         .column_rank = 2,
         .read_rank = 2,
         .write = {Loss_side::before, 2}},
        {.which = R::overflow_halflife,
         .path = {&K::overflow, &K::halflife},
         .reach = member_path<&G::overflow, &Overflow::halflife, &Halflife::param>,
         .column = "Gw_overflow.",
         .column_rank = 4,
         .read_rank = 3,
         .write = {Loss_side::after, 1}},
        {.which = R::overflow_threshold,
         .path = {&K::overflow, &K::threshold},
         .reach = member_path<&G::overflow, &Overflow::threshold>,
         .column = "Gw_threshold.",
         .column_rank = 3,
         .read_rank = 4,
         .write = {Loss_side::after, 0},
         .threshold = member_path<&G::max_level>},
    });
}();

inline constexpr auto lag_table = [] {
    using K = Parameter_keys;
    using P = Pumping_reservoir;
    return std::to_array<Lag_entry>({
        {.which = Lag::coefficient,
         .path = {&K::coefficient},
         .reach = member_path<&P::coefficient>,
         .column = "Infl_gw_coef.",
         .least_squares = true},
        {.which = Lag::halflife_rise,
         .path = {&K::halflife_rise},
         .reach = member_path<&P::halflife_rise, &Halflife::param>,
         .column = "Infl_gw_rise.",
         .calibration_rank = 1},
        {.which = Lag::halflife_fall,
         .path = {&K::halflife_fall},
         .reach = member_path<&P::halflife_fall, &Halflife::param>,
         .column = "Infl_gw_fall.",
         .calibration_rank = 0},
    });
}();

inline constexpr std::size_t n_fixed = fixed_table.size();
inline constexpr std::size_t n_reservoir = reservoir_table.size();
inline constexpr std::size_t n_lag = lag_table.size();

// Each table lists its enumerators in order, so an entry is found by its enumerator.
template <class Row, std::size_t N>
constexpr bool in_enumerator_order(const std::array<Row, N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].which) != i) return false;
    return true;
}
static_assert(in_enumerator_order(fixed_table));
static_assert(in_enumerator_order(reservoir_table));
static_assert(in_enumerator_order(lag_table));

constexpr const Fixed_entry& entry(Fixed which) { return fixed_table[static_cast<std::size_t>(which)]; }
constexpr const Reservoir_entry& entry(Reservoir which) { return reservoir_table[static_cast<std::size_t>(which)]; }
constexpr const Lag_entry& entry(Lag which) { return lag_table[static_cast<std::size_t>(which)]; }

inline Parameter& parameter(Watershed& w, Fixed which) { return entry(which).reach(w); }
inline const Parameter& parameter(const Watershed& w, Fixed which) {
    return entry(which).reach(const_cast<Watershed&>(w));
}
inline Parameter& parameter(Groundwater_reservoir& r, Reservoir which) { return entry(which).reach(r); }
inline const Parameter& parameter(const Groundwater_reservoir& r, Reservoir which) {
    return entry(which).reach(const_cast<Groundwater_reservoir&>(r));
}
inline Parameter& parameter(Pumping_reservoir& s, Lag which) { return entry(which).reach(s); }
inline const Parameter& parameter(const Pumping_reservoir& s, Lag which) {
    return entry(which).reach(const_cast<Pumping_reservoir&>(s));
}

// An influence store's parameters in every file order.
inline constexpr auto lag_order = table_order(lag_table);

// The model-file reader's order of a watershed's section, by where it meets them.
inline constexpr auto read_order =
    staged<n_read_at>(fixed_table, +[](const Fixed_entry& e) { return e.read; });
// The reader's order of a reservoir's table.
inline constexpr auto reservoir_read_order =
    ranked<n_reservoir>(reservoir_table, +[](const Reservoir_entry& e) { return e.read_rank; });
// The writer's order of a watershed's section, by where it puts them.
inline constexpr auto write_order =
    staged<n_write_at>(fixed_table, +[](const Fixed_entry& e) { return e.write; });
// The writer's order of a reservoir's table, around its loss.
inline constexpr auto reservoir_write_order =
    staged<n_loss_side>(reservoir_table, +[](const Reservoir_entry& e) { return e.write; });

// The parameters file's columns after ID and Name: a watershed's, then each reservoir's
// (then each influence store's, in table order).
inline constexpr auto file_columns = [] {
    constexpr auto rank = +[](const Fixed_entry& e) { return e.column_rank; };
    return ranked<ranked_count(fixed_table, rank)>(fixed_table, rank);
}();
inline constexpr auto reservoir_file_columns =
    ranked<n_reservoir>(reservoir_table, +[](const Reservoir_entry& e) { return e.column_rank; });

// A watershed's block of the calibration vector: these entries, then five per reservoir
// (in table order), then these per influence store of the tree.
inline constexpr auto calibration_fixed = [] {
    constexpr auto rank = +[](const Fixed_entry& e) { return e.calibration.rank; };
    return ranked<ranked_count(fixed_table, rank)>(fixed_table, rank);
}();
inline constexpr auto calibration_influence = [] {
    constexpr auto rank = +[](const Lag_entry& e) { return e.calibration_rank; };
    return ranked<ranked_count(lag_table, rank)>(lag_table, rank);
}();

// A row has a column of the parameters file exactly when it has a rank among them; a
// parameter is searched or estimated by least squares, never both.
consteval bool consistent() {
    for (const Fixed_entry& e : fixed_table) {
        const Calibration& c = e.calibration;
        if (e.column.empty() != (e.column_rank < 0) || (c.rank >= 0 && c.least_squares)) return false;
    }
    for (const Lag_entry& e : lag_table)
        if (e.calibration_rank >= 0 && e.least_squares) return false;
    return true;
}
static_assert(consistent());

}  // namespace mod_watershed_parameters
