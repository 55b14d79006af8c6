// One groundwater store of the cascade: baseflow to the river, drainage to the next store,
// an overflow above a threshold and an external exchange.
#pragma once

#include <algorithm>

#include "parameters/gw_halflife.hpp"
#include "parameters/overflow.hpp"
#include "parameters/parameter.hpp"

struct Groundwater_reservoir {
    Gw_halflife halflife;
    Parameter exchanges{.value = 0.0f, .lower = -20.0f, .upper = 20.0f};  // [% of baseflow]
    Overflow overflow;
    float level = 0.0f;      // [mm]
    float max_level = 0.0f;  // [mm], only ever raised

    // [mm/step]. The inflow may be negative (pumping); what the store cannot supply is the
    // unmet pumping. The store drains before it overflows.
    void drain(float inflow, float& outflow, float& spill, float& level_out,
               float& unmet_pumping) {
        spill = 0.0f;
        float l = level + inflow;
        unmet_pumping = l < 0.0f ? -l : 0.0f;
        l = std::max(l, 0.0f);
        outflow = std::min(l / halflife.coef, l);
        l = l - outflow;
        level = l;
        const float threshold = overflow.threshold.value;
        if (threshold > 0.0f && l > threshold) {
            spill = (l - threshold) / overflow.halflife.coef;
            l = std::max(l - spill, 0.0f);
            level = l;
        }
        level_out = l;
        max_level = std::max(max_level, l);
    }

    // Shares of the outflow in the ratio of the two half-lives; together they make the
    // outflow whenever one half-life is > 0.
    void get_baseflow(float outflow, float& baseflow) const { baseflow = split().baseflow(outflow); }

    void get_drainage(float outflow, float& drainage) const { drainage = split().drainage(outflow); }

    // Exchange reckoned on the step's baseflow: a loss never exceeds it, a gain is unbounded.
    void ext_drain(float flow, float& exchange) const { exchange = split().exchange(flow); }

    // How the outflow divides, from the half-lives and the exchange rate: fixed while they
    // are, so a run derives it once instead of dividing again at every step.
    struct Outflow_split {
        enum class Share { none, all, part };
        Share baseflow_share = Share::none;
        Share drainage_share = Share::none;
        float baseflow_fraction = 0.0f;  // combined half-life / baseflow half-life
        float drainage_fraction = 0.0f;  // combined half-life / drainage half-life
        bool exchanges = false;
        float exchange_rate = 0.0f;      // exchanges / 100

        float baseflow(float outflow) const {
            if (baseflow_share == Share::part) return baseflow_fraction * outflow;
            return baseflow_share == Share::all ? outflow : 0.0f;
        }
        float drainage(float outflow) const {
            if (drainage_share == Share::part) return outflow * drainage_fraction;
            return drainage_share == Share::all ? outflow : 0.0f;
        }
        float exchange(float flow) const { return exchanges ? std::max(exchange_rate * flow, -flow) : 0.0f; }
    };

    Outflow_split split() const {
        using Share = Outflow_split::Share;
        const float td = halflife.halflife_drainage.value;
        const float tb = halflife.halflife_baseflow.value;
        Outflow_split s;
        if (tb > 0.0f) {
            s.baseflow_share = td > 0.0f ? Share::part : Share::all;
            if (td > 0.0f) s.baseflow_fraction = halflife.param.value / tb;
        }
        if (td > 0.0f) {
            s.drainage_share = tb > 0.0f ? Share::part : Share::all;
            if (tb > 0.0f) s.drainage_fraction = halflife.param.value / td;
        }
        const float x = exchanges.value;
        s.exchanges = x != 0.0f;
        if (s.exchanges) s.exchange_rate = x / 100.0f;
        return s;
    }
};
