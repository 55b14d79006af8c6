/*
 * Runs one watershed of a simulation over its steps. Production goes through the snow pack and the
 * soil stores, then the transfer store and the groundwater reservoir cascade, then routing to the
 * outlet, the river exchange and pumping, and the water table. The constructor caches pointers to
 * the watershed's columns of the inputs, outputs and flow histories, so step t goes into row t - 1
 * of an output column and into element t - first of a history column. run handles a range of steps
 * with all the stores first, then the outlet. production, transfer and end_of_step do the same
 * work one step at a time and must be called in that order, since each reads the output rows the
 * one before wrote.
 */
#include "simulation/watershed_steps.hpp"

#include <algorithm>
#include <span>

#include "io/result_series.hpp"
#include "simulation/simulation.hpp"

namespace {

// Points to column w of a series stored column by column with ntime rows each: with ntime 365,
// column 2 starts at element 730. The template serves both const and mutable series.
template <typename Series>
auto* column_of(Series& series, int w) {
    return series.data->data() + static_cast<std::size_t>(w) * static_cast<std::size_t>(series.ntime);
}

// Null when the input is absent or holds no data; the later null checks on the snow, temperature
// and pumping pointers depend on this.
const float* optional_column(const Input* series, int w) {
    return series != nullptr && series->data ? column_of(*series, w) : nullptr;
}

// The multiplier of a rainfall or PET correction [%].
float correction_factor(const Parameter& correction) { return 0.01f * correction.value + 1.0f; }

// Column u of a history, element 0 being its first step.
std::span<const float> history_column(const Flow_history& history, int u) {
    // Element 0 of the span is step history.first, so step t is element t - first.
    const auto rows = static_cast<std::size_t>(history.n_rows);
    return {history.values->data() + static_cast<std::size_t>(u) * rows, rows};
}

}  // namespace

// A positive Thornthwaite capacity chooses Thornthwaite, chained into the progressive store when
// that capacity is positive too; otherwise a positive progressive capacity runs alone. Both
// exactly 0 give zero_bucket, which with_modes runs as Thornthwaite. Any other pair, such as -1
// and 0 or a NaN capacity, fails every test and gives none.
Soil_mode soil_mode(float thornthwaite_capacity, float progressive_capacity) {
    if (thornthwaite_capacity > 0.0f)
        return progressive_capacity > 0.0f ? Soil_mode::thornthwaite_then_progressive
                                           : Soil_mode::thornthwaite;
    if (progressive_capacity > 0.0f) return Soil_mode::progressive;
    if (thornthwaite_capacity == 0.0f && progressive_capacity == 0.0f) return Soil_mode::zero_bucket;
    return Soil_mode::none;
}

// Every cached pointer stays valid only while the inputs, outputs and histories keep their
// storage.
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
    // The number of per-reservoir output series, taken from gw_h; the own reservoir count is
    // capped at it so that gw_[k] exists for every own k.
    n_reservoir_series_ = static_cast<int>(out.gw_h->size());
    auto& reservoirs = ws_.groundwater.reservoirs;
    n_reservoirs_ = reservoirs ? std::min(static_cast<int>(reservoirs->size()), n_reservoir_series_) : 0;
    reservoirs_ = reservoirs ? reservoirs->data() : nullptr;
    // observed_reservoir counts from 1, so 0 gives -1 and matches no k. Direct pumping targets
    // that reservoir only when the flag is set and a groundwater pumping series exists; otherwise
    // -1 matches no reservoir.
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
    // Up to inline_reservoirs series use the fixed inline arrays. Only larger counts use the
    // vectors, which are sized once here so their data pointers do not move later.
    if (n_series > inline_reservoirs) more_columns_.resize(n_series);
    gw_ = n_series > inline_reservoirs ? more_columns_.data() : inline_columns_.data();
    for (std::size_t k = 0; k < n_series; ++k)
        gw_[k] = {column_of((*out.gw_baseflow)[k], w), column_of((*out.gw_drainage)[k], w),
                  column_of((*out.gw_exchanges)[k], w), column_of((*out.gw_overflow)[k], w),
                  column_of((*out.gw_h)[k], w)};
    const auto n_own = static_cast<std::size_t>(n_reservoirs_);
    if (n_own > inline_reservoirs) more_splits_.resize(n_own);
    splits_ = n_own > inline_reservoirs ? more_splits_.data() : inline_splits_.data();
    // The level column of the observed reservoir, read by groundwater_level; null when the
    // observed index is not among the own reservoirs.
    observed_level_ = observed_ >= 0 && observed_ < n_reservoirs_ ? gw_[observed_].h : nullptr;
    // Budget outputs are written only when the setting is on and the budget histories exist, so
    // both budget columns stay null otherwise.
    budget_ = sim_.river_budget() && sim_.budget_flows.has_value();
    rivbud_exchange_ = budget_ ? column_of(out.rivbud_exchange, w) : nullptr;
    rivbud_pump_ = budget_ ? column_of(out.rivbud_pump, w) : nullptr;

    // Element k of each history column is step first + k; set_local_riverflow and the outlet
    // writes subtract first.
    Flow_history& local = sim_.flows.q_local;
    q_local_first_ = local.first;
    q_local_rows_ = static_cast<std::size_t>(local.n_rows);
    q_local_ = local.values->data() + static_cast<std::size_t>(w) * q_local_rows_;
    Flow_history& outlet = sim_.flows.q_outlet;
    q_outlet_first_ = outlet.first;
    q_outlet_rows_ = static_cast<std::size_t>(outlet.n_rows);
    q_outlet_ = outlet.values->data() + static_cast<std::size_t>(w) * q_outlet_rows_;
}

// A snow series is used only together with a temperature series; without temperature no snow path
// runs at all.
Snow_input Watershed_steps::snow_input() const {
    if (temperature_ == nullptr) return Snow_input::none;
    return snow_ != nullptr ? Snow_input::temperature_and_snow : Snow_input::temperature;
}

// route_range reads the local history through delayed_flow, so every step's local flow of the
// range is written before routing starts.
void Watershed_steps::run(int first, int last) {
    run_stores(first, last);
    run_outlet(first, last);
}

// The snow pack, then the soil stores, of row r; returns the total runoff. The factors of
// the corrections come from the caller, which derives them once per call.
template <Soil_mode soil, Snow_input snow_input>
[[gnu::always_inline]] inline float Watershed_steps::production_step(std::size_t r, float rainfall_factor,
                                                                    float pet_factor, Soil_stores stores) {
    // A correction of -10 % gives factor 0.9, so a rainfall of 5 becomes 4.5.
    const float p = rainfall_factor * rainfall_[r];
    const float e = pet_factor * pet_[r];

    float soil_rain = p;
    float soil_pet = e;
    float melt = 0.0f;
    float snow_runoff = 0.0f;
    float snow_aet = 0.0f;
    float snow_in = 0.0f;
    if constexpr (snow_input != Snow_input::none) {
        Snow_reservoir& snow = stores.snow;
        // Only the temperature_and_snow path reads snow_; the other snow path passes a constant
        // instead.
        const float s = snow_input == Snow_input::temperature_and_snow ? snow_[r] : 1e20f;
        const float temperature = temperature_[r];
        float melt_soil;
        snow.production(p, e, s, temperature, melt_soil, melt, snow_runoff, snow_aet, soil_pet);
        // Without a snow series, the precipitation of a freezing step went into the pack:
        // it is not rain for the soil, even when the pack empties within the step.
        const bool fell_as_snow = snow_input == Snow_input::temperature &&
                                  temperature + snow.correction.temperature.value < 0.0f;
        // Rain bypasses the pack only when the pack ends the step empty and the step was not a
        // freezing one without a snow series. Otherwise the soil gets melt_soil alone: at -2
        // degrees with a zero temperature correction it gets melt_soil even with an empty pack.
        soil_rain = snow.stock > 0.0f || fell_as_snow ? melt_soil : melt_soil + p;
        snow_in = s;
    }

    float effective = 0.0f;
    float aet_thorn = 0.0f;
    float aet_prog = 0.0f;
    float unsatisfied = 0.0f;
    Thornthwaite_reservoir& thornthwaite = stores.thornthwaite;
    Edijatno_reservoir& progressive = stores.progressive;
    // In the chained mode the Thornthwaite effective rainfall and unsatisfied PET become the
    // progressive store's rain and PET, and its results overwrite them. The AET output then sums
    // both stores' parts.
    if constexpr (soil == Soil_mode::thornthwaite_then_progressive) {
        thornthwaite.production_thornthwaite(soil_rain, soil_pet, effective, aet_thorn, unsatisfied);
        progressive.production_edijatno(effective, unsatisfied, effective, aet_prog, unsatisfied);
    } else if constexpr (soil == Soil_mode::thornthwaite || soil == Soil_mode::zero_bucket) {
        thornthwaite.production_thornthwaite(soil_rain, soil_pet, effective, aet_thorn, unsatisfied);
    } else if constexpr (soil == Soil_mode::progressive) {
        progressive.production_edijatno(soil_rain, soil_pet, effective, aet_prog, unsatisfied);
    }

    // The soil's effective rainfall adds to the pack's melt and runoff; without a soil store the
    // effective term stays 0.
    const float total_runoff = effective + melt + snow_runoff;
    rainfall_out_[r] = p;
    snow_out_[r] = snow_in;
    pet_out_[r] = e;
    upet_[r] = unsatisfied;
    aet_[r] = aet_prog + aet_thorn + snow_aet;
    total_runoff_[r] = total_runoff;
    // The levels are read after the step, so the outputs hold end-of-step states.
    h_snow_[r] = stores.snow.stock;
    r_snow_[r] = stores.snow.liquid_ratio;
    h_thorn_[r] = thornthwaite.level;
    h_prog_[r] = progressive.level;
    return total_runoff;
}

// split() depends only on the reservoir, so run_stores_with derives the splits once per range and
// transfer once per step. Neither path recomputes them inside the reservoir loop.
void Watershed_steps::derive_splits() {
    for (int k = 0; k < n_reservoirs_; ++k) splits_[k] = reservoirs_[k].split();
}

// Transfer store and groundwater cascade of row r (transfer store on).
inline float Watershed_steps::transfer_step(std::size_t r, float total_runoff) {
    float runoff;
    float seepage;
    float spill;
    ws_.transfer.transf(total_runoff, runoff, seepage, spill);
    soil_runoff_[r] = runoff;
    soil_seepage_[r] = seepage;
    soil_overflow_[r] = spill;
    float q = runoff;
    // On the river route the spill joins the river flow, on the groundwater route the recharge,
    // and on any other route neither; seepage always recharges.
    if (route_ == Overflow_route::river) q = q + spill;
    float recharge = route_ == Overflow_route::groundwater ? seepage + spill : seepage;
    // The reservoirs form a cascade: each one's drainage becomes the next one's recharge, and its
    // baseflow, overflow and exchange add to the local flow q.
    for (int k = 0; k < n_reservoirs_; ++k) {
        Groundwater_reservoir& reservoir = reservoirs_[k];
        float pumped = 0.0f;
        // Pumping enters only the direct-pumping reservoir: a pumping of 10 with dt 86400 and area
        // 100 adds 0.001 * 10 * 86400 / 100 = 8.64 to its inflow.
        if (k == direct_pumping_) pumped = 0.001f * gw_pumping_[r] * dt_ / ws_.river.corrected_area;
        float outflow;
        float overflow;
        float level;
        float deficit;
        reservoir.drain(recharge + pumped, outflow, overflow, level, deficit);
        const Outflow_split& split = splits_[k];
        const float baseflow = split.baseflow(outflow);
        const float drainage = split.drainage(outflow);
        // The exchange is split from the baseflow, not from the whole outflow.
        const float exchange = split.exchange(baseflow);
        const Reservoir_columns& out = gw_[k];
        out.overflow[r] = overflow;
        out.h[r] = level;
        out.baseflow[r] = baseflow;
        out.drainage[r] = drainage;
        out.exchanges[r] = exchange;
        // The unmet pumping is written only by the observed reservoir; other watersheds' rows are
        // untouched.
        if (k == observed_) gw_unmet_pump_[r] = deficit;
        q = q + baseflow + overflow + exchange;
        recharge = drainage;
    }
    h_soil_[r] = ws_.transfer.level;
    // Series past the own reservoirs are not written here, but whatever their rows already hold
    // still adds to the local flow.
    return add_series_from(n_reservoirs_, r, q);
}

// Without a transfer store the total runoff runs off and no reservoir runs.
float Watershed_steps::no_transfer_step(std::size_t r, float total_runoff) {
    // All of the total runoff runs off and every series' baseflow, exchange, level and overflow
    // goes to 0. The sum below therefore adds only zeros to the soil runoff and equals
    // total_runoff.
    soil_runoff_[r] = total_runoff;
    soil_overflow_[r] = 0.0f;
    soil_seepage_[r] = 0.0f;
    for (int k = 0; k < n_reservoir_series_; ++k) {
        const Reservoir_columns& out = gw_[k];
        out.baseflow[r] = 0.0f;
        out.exchanges[r] = 0.0f;
        out.h[r] = 0.0f;
        out.overflow[r] = 0.0f;
    }
    h_soil_[r] = ws_.transfer.level;
    return local_riverflow_sum(static_cast<int>(r) + 1);
}

// The terms are read back from the output rows, in the same order local_riverflow_sum uses.
inline float Watershed_steps::add_series_from(int from, std::size_t r, float q) const {
    for (int k = from; k < n_reservoir_series_; ++k) {
        const Reservoir_columns& out = gw_[k];
        q = q + out.baseflow[r] + out.overflow[r] + out.exchanges[r];
    }
    return q;
}

template <Soil_mode soil, Snow_input snow_input>
void Watershed_steps::run_stores_with(int first, int last) {
    const float rainfall_factor = correction_factor(ws_.correction.rainfall);
    const float pet_factor = correction_factor(ws_.correction.pet);
    // With q_local_first_ -2, step 5 is element 7 of the column.
    float* local_history = q_local_ - q_local_first_;  // element t for step t
    // Copies of the soil stores, which the loop keeps in registers: the output columns
    // could otherwise alias their levels.
    Snow_reservoir snow = ws_.snow;
    Thornthwaite_reservoir thornthwaite = ws_.thornthwaite;
    Edijatno_reservoir progressive = ws_.progressive;
    const Soil_stores stores{snow, thornthwaite, progressive};
    // The transfer choice is made once for the range, so neither loop branches on it per step.
    if (transfer_on()) {
        derive_splits();
        for (int t = first; t <= last; ++t) {
            const auto r = static_cast<std::size_t>(t - 1);
            const float total_runoff = production_step<soil, snow_input>(r, rainfall_factor, pet_factor, stores);
            local_history[t] = transfer_step(r, total_runoff);
        }
    } else {
        for (int t = first; t <= last; ++t) {
            const auto r = static_cast<std::size_t>(t - 1);
            const float total_runoff = production_step<soil, snow_input>(r, rainfall_factor, pet_factor, stores);
            local_history[t] = no_transfer_step(r, total_runoff);
        }
    }
    // The copies go back only after the last step, so the watershed holds the stores' state after
    // step last.
    ws_.snow = snow;
    ws_.thornthwaite = thornthwaite;
    ws_.progressive = progressive;
}

namespace {

// Calls f with the soil mode and the snow input as compile-time values.
template <class F>
void with_modes(Soil_mode soil, Snow_input snow, F&& f) {
    const auto with_snow = [&]<Soil_mode s>() {
        switch (snow) {
            case Snow_input::none: return f.template operator()<s, Snow_input::none>();
            case Snow_input::temperature: return f.template operator()<s, Snow_input::temperature>();
            case Snow_input::temperature_and_snow:
                return f.template operator()<s, Snow_input::temperature_and_snow>();
        }
    };
    // Each case instantiates f for one mode. zero_bucket reuses the Thornthwaite instance, so
    // production_step is never built for zero_bucket through here.
    switch (soil) {
        case Soil_mode::thornthwaite_then_progressive:
            return with_snow.template operator()<Soil_mode::thornthwaite_then_progressive>();
        case Soil_mode::thornthwaite:
        case Soil_mode::zero_bucket:
            return with_snow.template operator()<Soil_mode::thornthwaite>();
        case Soil_mode::progressive:
            return with_snow.template operator()<Soil_mode::progressive>();
        case Soil_mode::none:
            return with_snow.template operator()<Soil_mode::none>();
    }
}

}  // namespace

void Watershed_steps::run_stores(int first, int last) {
    // A confluence has no stores: its local flow for each step is summed from whatever its soil
    // and reservoir output rows hold.
    if (confluence_) {
        for (int t = first; t <= last; ++t) set_local_riverflow(t, local_riverflow_sum(t));
        return;
    }
    with_modes(soil_mode(ws_.thornthwaite.capacity.value, ws_.progressive.capacity.value), snow_input(),
               [&]<Soil_mode soil, Snow_input snow>() { run_stores_with<soil, snow>(first, last); });
}

// Works directly on the watershed's stores, with no copies; the correction factors are derived
// again on each call.
void Watershed_steps::production(int t) {
    const float rainfall_factor = correction_factor(ws_.correction.rainfall);
    const float pet_factor = correction_factor(ws_.correction.pet);
    const auto r = static_cast<std::size_t>(t - 1);
    with_modes(soil_mode(ws_.thornthwaite.capacity.value, ws_.progressive.capacity.value), snow_input(),
               [&]<Soil_mode soil, Snow_input snow>() {
                   production_step<soil, snow>(r, rainfall_factor, pet_factor,
                                               {ws_.snow, ws_.thornthwaite, ws_.progressive});
               });
}

// Reads the total runoff that production wrote for the same step, so production(t) must come
// first. The local flow returned is dropped here, because end_of_step recomputes it from the
// outputs.
void Watershed_steps::transfer(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    if (transfer_on()) {
        derive_splits();
        transfer_step(r, total_runoff_[r]);
    } else {
        no_transfer_step(r, total_runoff_[r]);
    }
}

// Uses the same terms in the same order as transfer_step's q, so end_of_step reproduces the value
// run_stores_with stores in the history.
float Watershed_steps::local_riverflow_sum(int t) const {
    const auto r = static_cast<std::size_t>(t - 1);
    float q = soil_runoff_[r];
    if (route_ == Overflow_route::river) q = q + soil_overflow_[r];
    return add_series_from(0, r, q);
}

void Watershed_steps::set_local_riverflow(int t, float q) { q_local_[t - q_local_first_] = q; }

// One step of routing; route_range is the same over a range of steps.
inline void Watershed_steps::route(int t, std::span<const float> local_history, int local_first,
                                   const Flow_history& outlet, float& local, float& routed) const {
    // At a confluence the delayed local flow is kept unscaled, and the routed flow is only the sum
    // of the upstream outlet flows at step t. Elsewhere the local flow is scaled by the area and
    // dt and added after the delayed upstream flows.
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

float Watershed_steps::delayed_local_runoff(int t) const {
    return ws_.river.concentration_time.delayed_flow({q_local_, q_local_rows_}, t, q_local_first_);
}

// out[0] holds step first.
void Watershed_steps::delayed_local_runoff(int first, int last, float* out) const {
    const Delay_flow concentration = ws_.river.concentration_time;
    const std::span<const float> history{q_local_, q_local_rows_};
    for (int t = first; t <= last; ++t) out[t - first] = concentration.delayed_flow(history, t, q_local_first_);
}

// Uses the simulation's own histories, whose local column q_local_ points into.
void Watershed_steps::route(int t, float& local, float& routed) const {
    route(t, {q_local_, q_local_rows_}, q_local_first_, sim_.flows.q_outlet, local, routed);
}

// Uses another set of histories, such as a budget component's, in this watershed's column.
void Watershed_steps::compute_flow(int t, Flow_nolag& histories, float& local, float& routed) const {
    route(t, history_column(histories.q_local, w_), histories.q_local.first, histories.q_outlet, local,
          routed);
}

// The order matters. The local flow must be in the history before route delays it, and the budget
// components route from step t's local flows. riverflow_sum then writes the outlet history that
// downstream watersheds read at step t.
void Watershed_steps::end_of_step(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    set_local_riverflow(t, local_riverflow_sum(t));
    float local;
    float routed;
    route(t, local, routed);
    local_flow_[r] = local;
    if (budget_) {
        sim_.budget_flows->set_local_flows(sim_.outputs, t, w_);
        compute_riverflow_budget(t);
    }
    riverflow_sum(t, routed);
    watertable_simulation(t);
}

// route for steps first to last through `histories`, whose local history holds them:
// the local flows into local[t - 1] and the routed flows into routed[t - 1], the terms of
// each in route's order, a whole column at a time.
void Watershed_steps::route_range(int first, int last, const Flow_nolag& histories, float* local,
                                  float* routed) const {
    const Delay_flow concentration = ws_.river.concentration_time;
    const std::span<const float> local_history = history_column(histories.q_local, w_);
    const int local_first = histories.q_local.first;
    const Flow_history& outlet = histories.q_outlet;
    if (confluence_) {
        for (int t = first; t <= last; ++t) {
            const auto r = static_cast<std::size_t>(t - 1);
            local[r] = concentration.delayed_flow(local_history, t, local_first);
            float sum = 0.0f;
            if (ws_.upstream_indices)
                for (const int u : *ws_.upstream_indices) sum = sum + outlet.at(t, u);
            routed[r] = sum;
        }
        return;
    }
    // The routed flows start at 0 so that add_delayed_upstream accumulates onto them, and routed +
    // (first - 1) makes its element 0 step first. Adding the local flows last keeps route's order
    // of terms: delayed upstream first, then local.
    const float area = ws_.river.corrected_area;
    for (int t = first; t <= last; ++t) {
        const auto r = static_cast<std::size_t>(t - 1);
        local[r] = mod_watershed_steps::multiply_by_area(area, concentration.delayed_flow(local_history, t, local_first),
                                                         dt_);
        routed[r] = 0.0f;
    }
    mod_watershed_steps::add_delayed_upstream(ws_, first, last, outlet, routed + (first - 1));
    for (int t = first; t <= last; ++t) {
        const auto r = static_cast<std::size_t>(t - 1);
        routed[r] = routed[r] + local[r];
    }
}

void Watershed_steps::run_outlet(int first, int last) {
    // The routed flow goes into the river flow's output, which the outlet flow then
    // replaces row by row.
    route_range(first, last, sim_.flows, local_flow_, riverflow_);
    if (budget_) route_budget(first, last);

    // The outlet flows are taken row by row in step order after the whole range is routed. Each
    // step's outlet history is written here for the watersheds downstream.
    const float exchange = ws_.river.exchange_riverflow.value;
    for (int t = first; t <= last; ++t) {
        const auto r = static_cast<std::size_t>(t - 1);
        const float flow = outlet_flow(r, riverflow_[r], exchange);
        q_outlet_[t - q_outlet_first_] = flow;
        riverflow_[r] = flow;
    }
    // The water table comes after the outlet loop and reads the observed reservoir's levels
    // written by run_stores.
    const float base_level = ws_.groundwater.base_level.value;
    const float storage = ws_.groundwater.storage.coefficient.value;
    for (int t = first; t <= last; ++t) {
        const auto r = static_cast<std::size_t>(t - 1);
        watertable_[r] = groundwater_level(r, base_level, storage);
    }
}

// Budgetflow_nolag::set_local_flows and compute_riverflow_budget for steps first to last:
// each component's local history takes its output's values, and its routed flow goes
// into its river budget output and its outlet history.
void Watershed_steps::route_budget(int first, int last) {
    // Each component's source output was filled by run_stores; its rows are copied into the local
    // history before routing reads them.
    Budgetflow_nolag& budget = *sim_.budget_flows;
    Output_collection& out = sim_.outputs;
    const auto route_component = [&](const Output& source, Flow_nolag& component, Output& result) {
        const float* from = column_of(source, w_);
        Flow_history& local = component.q_local;
        float* local_history = local.column(w_).data();
        for (int t = first; t <= last; ++t) local_history[t - local.first] = from[t - 1];
        // The outlet history's rows of the steps hold the local flows until the routed
        // flows replace them.
        Flow_history& outlet = component.q_outlet;
        float* outlet_history = outlet.column(w_).data();
        float* routed = column_of(result, w_);
        // The offset makes local[t - 1] land on outlet_history[t - outlet.first]. The local flows
        // thus go into the outlet rows first, and the next line overwrites them with the routed
        // flows.
        route_range(first, last, component, outlet_history + (1 - outlet.first), routed);
        for (int t = first; t <= last; ++t) outlet_history[t - outlet.first] = routed[t - 1];
    };
    route_component(out.soil_runoff, budget.q_runoff, out.rivbud_runoff);
    route_component(out.soil_overflow, budget.q_runoff_overflow, out.rivbud_runoff_overflow);
    for (int k = 0; k < budget.n_gw; ++k) {
        const auto i = static_cast<std::size_t>(k);
        route_component((*out.gw_overflow)[i], (*budget.q_gw_overflow)[i], (*out.rivbud_gw_overflow)[i]);
        route_component((*out.gw_exchanges)[i], (*budget.q_gw_exchange)[i], (*out.rivbud_gw_exchanges)[i]);
        route_component((*out.gw_baseflow)[i], (*budget.q_gw_baseflow)[i], (*out.rivbud_baseflow)[i]);
    }
}

// The single-step counterpart of route_budget; set_local_flows must have filled the local
// histories of step t first.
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

// The outlet flow of row r from its routed flow, for the river exchange `exchange`
// [m3/s]; the budget's shares of the exchange and the pumping into their outputs.
[[gnu::always_inline]] inline float Watershed_steps::outlet_flow(std::size_t r, float routed, float exchange) {
    // The flow is clamped at 0, and the budget records the exchange actually applied: routed 2
    // with exchange -3 gives flow 0 and an exchange share of -2.
    float flow = exchange + routed;
    if (flow < 0.0f) flow = 0.0f;
    if (budget_) rivbud_exchange_[r] = flow - routed;
    if (river_pumping_ != nullptr) {
        Pumping_reservoir& lag = ws_.pumping.river;
        float pumped;
        // Pumping goes through the watershed's river pumping store. The flow after it is clamped
        // at 0 again, and the pumping share is likewise the applied difference.
        lag.pumping_budget(river_pumping_[r], pumped);
        float pumped_flow = lag.coefficient.value * pumped + flow;
        if (pumped_flow < 0.0f) pumped_flow = 0.0f;
        if (budget_) rivbud_pump_[r] = pumped_flow - flow;
        flow = pumped_flow;
    }
    return flow;
}

// The single-step counterpart of run_outlet's outlet loop.
void Watershed_steps::riverflow_sum(int t, float routed) {
    const auto r = static_cast<std::size_t>(t - 1);
    const float flow = outlet_flow(r, routed, ws_.river.exchange_riverflow.value);
    q_outlet_[t - q_outlet_first_] = flow;
    riverflow_[r] = flow;
}

// The groundwater level of row r [m] from the base level and the storage coefficient.
[[gnu::always_inline]] inline float Watershed_steps::groundwater_level(std::size_t r, float base_level,
                                                                       float storage) {
    // With base level 100, observed level 50 and storage 0.05, h is 100 + 0.1 * 50 / 0.05 = 200. A
    // storage of 0 or no observed reservoir leaves the base level.
    float h = base_level;
    if (observed_level_ != nullptr && storage > 0.0f) h = h + 0.1f * observed_level_[r] / storage;
    if (gw_pumping_ != nullptr) {
        Pumping_reservoir& lag = ws_.pumping.groundwater;
        float pumped;
        lag.pumping_budget(gw_pumping_[r], pumped);
        h = lag.coefficient.value * pumped + h;
    }
    // Each influence series with data adds its term through the matching store of the watershed's
    // influences. Series without data are skipped without shifting k, so store k always matches
    // series k.
    for (int k = 0; k < n_influences_; ++k) {
        const Input& series = (*influences_)[static_cast<std::size_t>(k)];
        if (!series.data) continue;
        Pumping_reservoir& lag = (*ws_.influence.groundwater)[static_cast<std::size_t>(k)];
        float influence;
        lag.pumping_budget(column_of(series, w_)[r], influence);
        h = lag.coefficient.value * influence + h;
    }
    return h;
}

void Watershed_steps::watertable_simulation(int t) {
    const auto r = static_cast<std::size_t>(t - 1);
    watertable_[r] = groundwater_level(r, ws_.groundwater.base_level.value, ws_.groundwater.storage.coefficient.value);
}

// Appends, without clearing, the output columns this watershed writes in its current
// configuration, as listed by the result-series table.
void Watershed_steps::overwritten_columns(std::vector<const float*>& columns) const {
    const Output_collection& out = sim_.outputs;
    const bool stores = !confluence_;
    const bool transfer = stores && transfer_on();
    const int budget_reservoirs = budget_ ? sim_.budget_flows->n_gw : 0;
    for (const Result_series& row : mod_result_series::all) {
        // Whether a single series is written; how many reservoirs of a per-reservoir one.
        bool written = false;
        int reservoirs = 0;
        switch (row.written_by) {
            case Written_by::outlet: written = true; break;
            case Written_by::stores: written = stores; break;
            case Written_by::observed_reservoir:
                written = transfer && observed_ >= 0 && observed_ < n_reservoirs_;
                break;
            case Written_by::reservoirs:
                // Without a transfer store every series is written, since no_transfer_step zeroes
                // them all. With one only the own reservoirs are written, and a confluence writes
                // none.
                reservoirs = transfer ? n_reservoirs_ : stores ? n_reservoir_series_ : 0;
                break;
            case Written_by::transfer_reservoirs: reservoirs = transfer ? n_reservoirs_ : 0; break;
            case Written_by::river_budget:
                written = budget_;
                reservoirs = budget_reservoirs;
                break;
            case Written_by::river_budget_pumping: written = budget_ && river_pumping_ != nullptr; break;
            case Written_by::nothing: break;
        }
        // A row names either a single output or a per-reservoir vector: single rows use written,
        // the others the reservoir count.
        if (row.single) {
            if (written) columns.push_back(column_of(out.*row.single, w_));
            continue;
        }
        if (reservoirs == 0) continue;
        const std::vector<Output>& series = *(out.*row.per_reservoir);
        for (int k = 0; k < reservoirs; ++k) columns.push_back(column_of(series[static_cast<std::size_t>(k)], w_));
    }
}
