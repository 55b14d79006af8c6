// One sub-basin: a node of the watershed tree with its blocks and stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/correction.hpp"
#include "parameters/edijatno_reservoir.hpp"
#include "parameters/forecast_correction.hpp"
#include "parameters/groundwater.hpp"
#include "parameters/influence.hpp"
#include "parameters/meteo.hpp"
#include "parameters/pumping.hpp"
#include "parameters/river.hpp"
#include "parameters/snow_reservoir.hpp"
#include "parameters/thornthwaite_reservoir.hpp"
#include "parameters/transfer_reservoir.hpp"
#include "utils/text.hpp"

// Positions (index, downstream_index, upstream_indices) are 0-based places in
// Tree::watersheds; ids are those of the tree file and of messages.
struct Watershed {
    std::optional<std::string> name;
    int id = 1;
    int index = 0;
    int downstream_id = 0;      // an id matching no watershed makes this an outlet
    int downstream_index = -1;  // -1 for an outlet
    std::optional<std::vector<int>> upstream_indices;  // increasing positions
    int strahler_order = 1;
    bool is_leaf = false;
    bool is_confluence = false;   // no production or transfer: routes its upstream flows only
    bool unit_time_step = false;  // half-lives counted in time steps rather than months
    Meteo meteo;
    Forecast_correction forecast;
    River river;
    Groundwater groundwater;
    Correction correction;
    Thornthwaite_reservoir thornthwaite;
    Edijatno_reservoir progressive;
    Transfer_reservoir transfer;
    Snow_reservoir snow;
    Pumping pumping;
    Influence influence;
};

namespace mod_watershed {

// A name is a field of the result files, whose fields end at ';' and rows at a line end
// (a control character, the line ends among them, would be written raw).
inline bool is_valid_name(std::string_view name) {
    return name.find(';') == std::string_view::npos && !mod_text::has_control(name);
}
// What is_valid_name refuses, as the messages refusing a name say it.
inline constexpr std::string_view name_refused = "';', a line break or a control character";

}  // namespace mod_watershed
