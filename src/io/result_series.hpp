// The result series of a run, one row each: what sizes, zeroes, checks and writes them,
// and what the Python module numbers them, walks this table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "io/output.hpp"
#include "io/output_collection.hpp"

// The part of a step that writes a series, so the rows a run of the standard procedure
// overwrites (of every watershed but a confluence, unless said otherwise).
enum class Written_by {
    outlet,                // the end of the step, of every watershed
    stores,                // production and transfer
    observed_reservoir,    // the transfer, when the observed reservoir is one of the watershed's
    reservoirs,            // the reservoirs: the watershed's own, all of them without transfer
    transfer_reservoirs,   // the reservoirs the transfer feeds: none without transfer
    river_budget,          // the river budget, of every watershed (per reservoir: those it routes)
    river_budget_pumping,  // the river budget, of every watershed with river pumping
    nothing,               // no run: it stays as sized
};

using Reservoir_series = std::optional<std::vector<Output>>;

// A row names a single series or an array of one series per groundwater reservoir,
// never both.
struct Result_series {
    std::string_view name;  // the member's name
    Output Output_collection::*single;
    Reservoir_series Output_collection::*per_reservoir;
    // Its number in the Python module among the series of its shape: the single series
    // (the output ids) or the per-reservoir arrays (the output list ids).
    int id;
    // Present only with the river budget switch; its values then go to the river budget
    // files rather than to the store budget files.
    bool river_budget;
    // Column title in the budget files (empty: not in them); a per-reservoir title is
    // followed by the reservoir's number from 1.
    std::string_view budget_title;
    // Missing value given at sizing (absent: the series keeps its own).
    std::optional<float> missing;
    Written_by written_by;
};

namespace mod_result_series {

// In budget file order: the single series, then the per-reservoir ones, whose columns
// follow reservoir by reservoir.
inline constexpr auto all = std::to_array<Result_series>({
    {"riverflow", &Output_collection::riverflow, nullptr, 0, false, "", -2.0f, Written_by::outlet},
    {"watertable", &Output_collection::watertable, nullptr, 1, false, "", 9999.0f, Written_by::outlet},
    {"rainfall", &Output_collection::rainfall, nullptr, 2, false, "Rainfall", std::nullopt, Written_by::stores},
    {"snow", &Output_collection::snow, nullptr, 3, false, "Snow", std::nullopt, Written_by::stores},
    {"pet", &Output_collection::pet, nullptr, 4, false, "PET", std::nullopt, Written_by::stores},
    {"upet", &Output_collection::upet, nullptr, 5, false, "UPET", std::nullopt, Written_by::stores},
    {"aet", &Output_collection::aet, nullptr, 6, false, "AET", std::nullopt, Written_by::stores},
    {"total_runoff", &Output_collection::total_runoff, nullptr, 7, false, "Total_runoff", std::nullopt,
     Written_by::stores},
    {"h_snow", &Output_collection::h_snow, nullptr, 8, false, "H_snow", std::nullopt, Written_by::stores},
    {"r_snow", &Output_collection::r_snow, nullptr, 9, false, "", std::nullopt, Written_by::stores},
    {"h_thorn", &Output_collection::h_thorn, nullptr, 10, false, "H_thorn", std::nullopt, Written_by::stores},
    {"h_prog", &Output_collection::h_prog, nullptr, 11, false, "H_prog", std::nullopt, Written_by::stores},
    {"soil_runoff", &Output_collection::soil_runoff, nullptr, 12, false, "Soil_runoff", std::nullopt,
     Written_by::stores},
    {"soil_overflow", &Output_collection::soil_overflow, nullptr, 13, false, "Soil_overflow", std::nullopt,
     Written_by::stores},
    {"soil_seepage", &Output_collection::soil_seepage, nullptr, 14, false, "Soil_seepage", std::nullopt,
     Written_by::stores},
    {"h_soil", &Output_collection::h_soil, nullptr, 15, false, "H_soil", std::nullopt, Written_by::stores},
    {"local_flow", &Output_collection::local_flow, nullptr, 16, false, "", std::nullopt, Written_by::outlet},
    {"gw_unmet_pump", &Output_collection::gw_unmet_pump, nullptr, 17, false, "GW_unmet_pump", std::nullopt,
     Written_by::observed_reservoir},
    {"rivbud_runoff", &Output_collection::rivbud_runoff, nullptr, 19, true, "Runoff", -2.0f,
     Written_by::river_budget},
    {"rivbud_runoff_overflow", &Output_collection::rivbud_runoff_overflow, nullptr, 20, true, "Runoff_overflow",
     -2.0f, Written_by::river_budget},
    {"rivbud_pump", &Output_collection::rivbud_pump, nullptr, 22, true, "Pump", -2.0f,
     Written_by::river_budget_pumping},
    {"rivbud_exchange", &Output_collection::rivbud_exchange, nullptr, 21, true, "Exchange", -2.0f,
     Written_by::river_budget},
    {"rivbud_deficit", &Output_collection::rivbud_deficit, nullptr, 18, true, "Deficit", -2.0f,
     Written_by::nothing},
    {"gw_baseflow", nullptr, &Output_collection::gw_baseflow, 0, false, "Gw_baseflow.", std::nullopt,
     Written_by::reservoirs},
    {"gw_drainage", nullptr, &Output_collection::gw_drainage, 1, false, "Gw_drainage.", std::nullopt,
     Written_by::transfer_reservoirs},
    {"gw_exchanges", nullptr, &Output_collection::gw_exchanges, 2, false, "Gw_exchanges.", std::nullopt,
     Written_by::reservoirs},
    {"gw_overflow", nullptr, &Output_collection::gw_overflow, 3, false, "Gw_overflow.", std::nullopt,
     Written_by::reservoirs},
    {"gw_h", nullptr, &Output_collection::gw_h, 4, false, "Gw_h.", std::nullopt, Written_by::reservoirs},
    {"rivbud_baseflow", nullptr, &Output_collection::rivbud_baseflow, 5, true, "Baseflow.", std::nullopt,
     Written_by::river_budget},
    {"rivbud_gw_overflow", nullptr, &Output_collection::rivbud_gw_overflow, 6, true, "GW_overflow.", std::nullopt,
     Written_by::river_budget},
    {"rivbud_gw_exchanges", nullptr, &Output_collection::rivbud_gw_exchanges, 7, true, "Gw_exchanges.",
     std::nullopt, Written_by::river_budget},
});

// How many rows name a single series, and how many an array per reservoir.
inline constexpr std::size_t single_count() {
    std::size_t n = 0;
    for (const Result_series& s : all) n += s.single != nullptr ? 1 : 0;
    return n;
}
inline constexpr std::size_t per_reservoir_count() { return all.size() - single_count(); }

}  // namespace mod_result_series
