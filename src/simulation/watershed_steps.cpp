#include "simulation/watershed_steps.hpp"

#include <algorithm>
#include <span>

#include "simulation/simulation.hpp"

namespace {

template <typename Series>
auto* column_of(Series& series, int w) {
    return series.data->data() + static_cast<std::size_t>(w) * static_cast<std::size_t>(series.ntime);
}

const float* optional_column(const Input* series, int w) {
    return series != nullptr && series->data ? column_of(*series, w) : nullptr;
}

// Column u of a history, element 0 being its first step.
std::span<const float> history_column(const Flow_history& history, int u) {
    const auto rows = static_cast<std::size_t>(history.n_rows);
    return {history.values->data() + static_cast<std::size_t>(u) * rows, rows};
}

}  // namespace

Soil_mode soil_mode(float thornthwaite_capacity, float progressive_capacity) {
    if (thornthwaite_capacity > 0.0f)
        return progressive_capacity > 0.0f ? Soil_mode::thornthwaite_then_progressive
                                           : Soil_mode::thornthwaite;
    if (progressive_capacity > 0.0f) return Soil_mode::progressive;
    if (thornthwaite_capacity == 0.0f && progressive_capacity == 0.0f) return Soil_mode::zero_bucket;
    return Soil_mode::none;
}

Watershed_steps::Watershed_steps(Simulation& simulation, int w)
    : sim_(simulation),
      ws_((*simulation.tree.watersheds)[static_cast<std::size_t>(w)]),
      w_(w),
      confluence_(ws_.is_confluence),
      dt_(static_cast<float>(simulation.deltat)) {
    Input_collection& in = sim_.inputs;
    rainfall_ = optional_column(mod_input_collection::series(in.rainfall), w);
    pet_ = optional_column(mod_input_collection::series(in.pet), w);
    snow_ = optional_column(mod_input_collection::series(in.snow), w);
    temperature_ = optional_column(mod_input_collection::series(in.temperature), w);
    river_pumping_ = optional_column(&in.riverpumping, w);
    gw_pumping_ = optional_column(&in.groundwaterpumping, w);
    influences_ = in.groundwaterinfluence ? &*in.groundwaterinfluence : nullptr;
    n_influences_ = influences_ != nullptr ? static_cast<int>(influences_->size()) : 0;

    Output_collection& out = sim_.outputs;
    route_ = ws_.transfer.overflow.route();
    n_reservoir_series_ = static_cast<int>(out.gw_h->size());
    auto& reservoirs = ws_.groundwater.reservoirs;
    n_reservoirs_ = reservoirs ? std::min(static_cast<int>(reservoirs->size()), n_reservoir_series_) : 0;
    reservoirs_ = reservoirs ? reservoirs->data() : nullptr;
    observed_ = ws_.groundwater.observed_reservoir - 1;
    direct_pumping_ = ws_.groundwater.direct_reservoir_pumping && gw_pumping_ != nullptr ? observed_ : -1;

    rainfall_out_ = column_of(out.rainfall, w);
    snow_out_ = column_of(out.snow, w);
    pet_out_ = column_of(out.pet, w);
    upet_ = column_of(out.upet, w);
    aet_ = column_of(out.aet, w);
    total_runoff_ = column_of(out.total_runoff, w);
    h_snow_ = column_of(out.h_snow, w);
    r_snow_ = column_of(out.r_snow, w);
    h_thorn_ = column_of(out.h_thorn, w);
    h_prog_ = column_of(out.h_prog, w);
    soil_runoff_ = column_of(out.soil_runoff, w);
    soil_overflow_ = column_of(out.soil_overflow, w);
    soil_seepage_ = column_of(out.soil_seepage, w);
    gw_unmet_pump_ = column_of(out.gw_unmet_pump, w);
    h_soil_ = column_of(out.h_soil, w);
    local_flow_ = column_of(out.local_flow, w);
    riverflow_ = column_of(out.riverflow, w);
    watertable_ = column_of(out.watertable, w);
    const auto n_series = static_cast<std::size_t>(n_reservoir_series_);
    if (n_series > inline_reservoirs) more_columns_.resize(n_series);
    gw_ = n_series > inline_reservoirs ? more_columns_.data() : inline_columns_.data();
    for (std::size_t k = 0; k < n_series; ++k)
        gw_[k] = {column_of((*out.gw_baseflow)[k], w), column_of((*out.gw_drainage)[k], w),
                  column_of((*out.gw_exchanges)[k], w), column_of((*out.gw_overflow)[k], w),
                  column_of((*out.gw_h)[k], w)};
    observed_level_ = observed_ >= 0 && observed_ < n_reservoirs_ ? gw_[observed_].h : nullptr;
    budget_ = sim_.output_settings.budget_riverflow && sim_.budget_flows.has_value();
    rivbud_exchange_ = budget_ ? column_of(out.rivbud_exchange, w) : nullptr;
    rivbud_pump_ = budget_ ? column_of(out.rivbud_pump, w) : nullptr;

    Flow_history& local = sim_.flows.q_local;
    q_local_first_ = local.first;
    q_local_rows_ = static_cast<std::size_t>(local.n_rows);
    q_local_ = local.values->data() + static_cast<std::size_t>(w) * q_local_rows_;
    Flow_history& outlet = sim_.flows.q_outlet;
    q_outlet_first_ = outlet.first;
    q_outlet_rows_ = static_cast<std::size_t>(outlet.n_rows);
    q_outlet_ = outlet.values->data() + static_cast<std::size_t>(w) * q_outlet_rows_;
}

void Watershed_steps::run(int first, int last) {
    for (int t = first; t <= last; ++t) {
        if (!confluence_) {
            production(t);
            transfer(t);
        }
        end_of_step(t);
    }
}

void Watershed_steps::production(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    const float p = (0.01f * ws_.correction.rainfall.value + 1.0f) * rainfall_[r];
    const float e = (0.01f * ws_.correction.pet.value + 1.0f) * pet_[r];

    float soil_rain = p;
    float soil_pet = e;
    float melt = 0.0f;
    float snow_runoff = 0.0f;
    float snow_aet = 0.0f;
    float snow_in = 0.0f;
    if (temperature_ != nullptr) {
        Snow_reservoir& snow = ws_.snow;
        const float s = snow_ != nullptr ? snow_[r] : 1e20f;
        const float temperature = temperature_[r];
        float melt_soil;
        snow.production(p, e, s, temperature, melt_soil, melt, snow_runoff, snow_aet, soil_pet);
        // Without a snow series, the precipitation of a freezing step went into the pack:
        // it is not rain for the soil, even when the pack empties within the step.
        const bool fell_as_snow =
            snow_ == nullptr && temperature + snow.correction.temperature.value < 0.0f;
        soil_rain = snow.stock > 0.0f || fell_as_snow ? melt_soil : melt_soil + p;
        snow_in = s;
    }

    float effective = 0.0f;
    float aet_thorn = 0.0f;
    float aet_prog = 0.0f;
    float unsatisfied = 0.0f;
    switch (soil_mode(ws_.thornthwaite.capacity.value, ws_.progressive.capacity.value)) {
        case Soil_mode::thornthwaite_then_progressive:
            ws_.thornthwaite.production_thornthwaite(soil_rain, soil_pet, effective, aet_thorn, unsatisfied);
            ws_.progressive.production_edijatno(effective, unsatisfied, effective, aet_prog, unsatisfied);
            break;
        case Soil_mode::thornthwaite:
        case Soil_mode::zero_bucket:
            ws_.thornthwaite.production_thornthwaite(soil_rain, soil_pet, effective, aet_thorn, unsatisfied);
            break;
        case Soil_mode::progressive:
            ws_.progressive.production_edijatno(soil_rain, soil_pet, effective, aet_prog, unsatisfied);
            break;
        case Soil_mode::none:
            break;
    }

    rainfall_out_[r] = p;
    snow_out_[r] = snow_in;
    pet_out_[r] = e;
    upet_[r] = unsatisfied;
    aet_[r] = aet_prog + aet_thorn + snow_aet;
    total_runoff_[r] = effective + melt + snow_runoff;
    h_snow_[r] = ws_.snow.stock;
    r_snow_[r] = ws_.snow.liquid_ratio;
    h_thorn_[r] = ws_.thornthwaite.level;
    h_prog_[r] = ws_.progressive.level;
}

void Watershed_steps::transfer(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    if (ws_.transfer.runsee.value > 0.0f) {
        float runoff;
        float seepage;
        float spill;
        ws_.transfer.transf(total_runoff_[r], runoff, seepage, spill);
        soil_runoff_[r] = runoff;
        soil_seepage_[r] = seepage;
        soil_overflow_[r] = spill;
        float recharge = route_ == Overflow_route::groundwater ? seepage + spill : seepage;
        for (int k = 0; k < n_reservoirs_; ++k) {
            Groundwater_reservoir& reservoir = reservoirs_[k];
            float pumped = 0.0f;
            if (k == direct_pumping_)
                pumped = 0.001f * gw_pumping_[r] * dt_ / ws_.river.corrected_area;
            float outflow;
            float overflow;
            float level;
            float deficit;
            const Reservoir_columns& out = gw_[k];
            reservoir.drain(recharge + pumped, outflow, overflow, level, deficit);
            out.overflow[r] = overflow;
            out.h[r] = level;
            float baseflow;
            reservoir.get_baseflow(outflow, baseflow);
            out.baseflow[r] = baseflow;
            float drainage;
            reservoir.get_drainage(outflow, drainage);
            out.drainage[r] = drainage;
            float exchange;
            reservoir.ext_drain(baseflow, exchange);
            out.exchanges[r] = exchange;
            recharge = drainage;
            out.h[r] = reservoir.level;
            if (k == observed_) gw_unmet_pump_[r] = deficit;
        }
    } else {
        soil_runoff_[r] = total_runoff_[r];
        soil_overflow_[r] = 0.0f;
        soil_seepage_[r] = 0.0f;
        for (int k = 0; k < n_reservoir_series_; ++k) {
            const Reservoir_columns& out = gw_[k];
            out.baseflow[r] = 0.0f;
            out.exchanges[r] = 0.0f;
            out.h[r] = 0.0f;
            out.overflow[r] = 0.0f;
        }
    }
    h_soil_[r] = ws_.transfer.level;
}

float Watershed_steps::local_riverflow_sum(int t) const {
    const auto r = static_cast<std::size_t>(t - 1);
    float q = soil_runoff_[r];
    if (route_ == Overflow_route::river) q = q + soil_overflow_[r];
    for (int k = 0; k < n_reservoir_series_; ++k) {
        const Reservoir_columns& out = gw_[k];
        q = q + out.baseflow[r] + out.overflow[r] + out.exchanges[r];
    }
    return q;
}

// Inline: as a call it slows the step loop measurably.
inline void Watershed_steps::route(int t, std::span<const float> local_history, int local_first,
                            const Flow_history& outlet, float& local, float& routed) const {
    local = ws_.river.concentration_time.delayed_flow(local_history, t, local_first);
    if (confluence_) {
        routed = 0.0f;
        if (ws_.upstream_indices)
            for (const int u : *ws_.upstream_indices) routed = routed + outlet.at(t, u);
        return;
    }
    local = mod_watershed_steps::multiply_by_area(ws_, local, dt_);
    routed = mod_watershed_steps::delayed_upstream(ws_, t, outlet) + local;
}

void Watershed_steps::compute_flow(int t, Flow_nolag& histories, float& local, float& routed) const {
    route(t, history_column(histories.q_local, w_), histories.q_local.first, histories.q_outlet, local,
          routed);
}

void Watershed_steps::end_of_step(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    q_local_[t - q_local_first_] = local_riverflow_sum(t);
    float local;
    float routed;
    route(t, {q_local_, q_local_rows_}, q_local_first_, sim_.flows.q_outlet, local, routed);
    local_flow_[r] = local;
    if (budget_) {
        sim_.budget_flows->set_local_flows(sim_.outputs, t, w_);
        compute_riverflow_budget(t);
    }
    riverflow_sum(t, routed);
    watertable_simulation(t);
}

void Watershed_steps::compute_riverflow_budget(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    Budgetflow_nolag& budget = *sim_.budget_flows;
    Output_collection& out = sim_.outputs;
    const auto route = [&](Flow_nolag& component, Output& output) {
        float local;
        float routed;
        compute_flow(t, component, local, routed);
        column_of(output, w_)[r] = routed;
        component.q_outlet.at(t, w_) = routed;
    };
    route(budget.q_runoff, out.rivbud_runoff);
    route(budget.q_runoff_overflow, out.rivbud_runoff_overflow);
    for (int k = 0; k < budget.n_gw; ++k) {
        const auto i = static_cast<std::size_t>(k);
        route((*budget.q_gw_overflow)[i], (*out.rivbud_gw_overflow)[i]);
        route((*budget.q_gw_exchange)[i], (*out.rivbud_gw_exchanges)[i]);
        route((*budget.q_gw_baseflow)[i], (*out.rivbud_baseflow)[i]);
    }
}

void Watershed_steps::riverflow_sum(int t, float routed) {
    const auto r = static_cast<std::size_t>(t - 1);
    float flow = ws_.river.exchange_riverflow.value + routed;
    if (flow < 0.0f) flow = 0.0f;
    if (budget_) rivbud_exchange_[r] = flow - routed;
    if (river_pumping_ != nullptr) {
        Pumping_reservoir& lag = ws_.pumping.river;
        float pumped;
        lag.pumping_budget(river_pumping_[r], pumped);
        float pumped_flow = lag.coefficient.value * pumped + flow;
        if (pumped_flow < 0.0f) pumped_flow = 0.0f;
        if (budget_) rivbud_pump_[r] = pumped_flow - flow;
        flow = pumped_flow;
    }
    q_outlet_[t - q_outlet_first_] = flow;
    riverflow_[r] = flow;
}

void Watershed_steps::watertable_simulation(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    float h = ws_.groundwater.base_level.value;
    const float storage = ws_.groundwater.storage.coefficient.value;
    if (observed_level_ != nullptr && storage > 0.0f) h = h + 0.1f * observed_level_[r] / storage;
    if (gw_pumping_ != nullptr) {
        Pumping_reservoir& lag = ws_.pumping.groundwater;
        float pumped;
        lag.pumping_budget(gw_pumping_[r], pumped);
        h = lag.coefficient.value * pumped + h;
    }
    for (int k = 0; k < n_influences_; ++k) {
        const Input& series = (*influences_)[static_cast<std::size_t>(k)];
        if (!series.data) continue;
        Pumping_reservoir& lag = (*ws_.influence.groundwater)[static_cast<std::size_t>(k)];
        float influence;
        lag.pumping_budget(column_of(series, w_)[r], influence);
        h = lag.coefficient.value * influence + h;
    }
    watertable_[r] = h;
}
