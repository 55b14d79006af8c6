// The keys of the model file on the way to a watershed's parameters, as named fields
// holding their texts: the parameter table names a key by its field, and the model
// file's key table (Keywords) holds these among its others and fills them.
#pragma once

#include <string>

struct Parameter_keys {
    std::string area;
    std::string base_level;
    std::string capacity;
    std::string coefficient;
    std::string concentration_time;
    std::string correction;
    std::string degree_day;
    std::string exchange_riverflow;
    std::string exchanges;
    std::string groundwater;
    std::string halflife;
    std::string halflife_baseflow;
    std::string halflife_drainage;
    std::string halflife_fall;
    std::string halflife_rise;
    std::string influence;
    std::string melting;
    std::string overflow;
    std::string pet;
    std::string progressive;
    std::string propagation_time;
    std::string pumping;
    std::string rainfall;
    std::string retention;
    std::string river;
    std::string runsee;
    std::string snow;
    std::string storage;
    std::string temperature;
    std::string thornthwaite;
    std::string threshold;
    std::string transfer;
};
