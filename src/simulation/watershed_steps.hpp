// The steps of one watershed of a simulation: its input and output columns, history
// columns, stores and decoded options, resolved once so that the step loop does no
// lookup, text work, allocation or check.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "io/input.hpp"
#include "io/output.hpp"
#include "parameters/overflow.hpp"
#include "parameters/watershed.hpp"
#include "simulation/flow_nolag.hpp"

struct Simulation;

// Which soil stores run, from the signs of the two capacities.
enum class Soil_mode {
    none,                              // a negative capacity and no positive one
    thornthwaite,                      // Thornthwaite capacity > 0 alone
    progressive,                       // progressive capacity > 0 alone
    thornthwaite_then_progressive,     // both > 0
    zero_bucket,                       // both exactly 0: the bucket passes water through
};

Soil_mode soil_mode(float thornthwaite_capacity, float progressive_capacity);

// Shared by the step loop and the per-step operations of Simulation; inline so that the
// loop makes no call for them.
namespace mod_watershed_steps {

// [mm/step] over a corrected area -> [m3/s], for a step of dt_s seconds.
inline float multiply_by_area(float corrected_area_km2, float depth, float dt_s) {
    return 1000.0f * corrected_area_km2 * depth / dt_s;
}

inline float multiply_by_area(const Watershed& ws, float depth, float dt_s) {
    return multiply_by_area(ws.river.corrected_area, depth, dt_s);
}

// Sum, in upstream order, of the outlet flows of the watersheds upstream of `ws` (at
// their positions in `outlet`), delayed by the propagation time of `ws`.
inline float delayed_upstream(const Watershed& ws, int t, const Flow_history& outlet) {
    float sum = 0.0f;
    if (!ws.upstream_indices) return sum;
    const Delay_flow& delay = ws.river.propagation_time;
    const auto rows = static_cast<std::size_t>(outlet.n_rows);
    for (const int u : *ws.upstream_indices)
        sum = sum + delay.delayed_flow({outlet.values->data() + static_cast<std::size_t>(u) * rows, rows}, t,
                                       outlet.first);
    return sum;
}

// delayed_upstream for the steps first to last at once: sums[t - first] (which the
// caller sets to 0) receives the same terms in the same order, a whole upstream column
// at a time.
inline void add_delayed_upstream(const Watershed& ws, int first, int last, const Flow_history& outlet,
                                 float* sums) {
    if (!ws.upstream_indices) return;
    const Delay_flow delay = ws.river.propagation_time;
    const auto rows = static_cast<std::size_t>(outlet.n_rows);
    for (const int u : *ws.upstream_indices) {
        const std::span<const float> column{outlet.values->data() + static_cast<std::size_t>(u) * rows, rows};
        for (int t = first; t <= last; ++t) {
            float& sum = sums[t - first];
            sum = sum + delay.delayed_flow(column, t, outlet.first);
        }
    }
}

}  // namespace mod_watershed_steps

// The stores, inputs and options a run holds constant, decided once per run so that the
// step loop does not test them at every step.
enum class Snow_input { none, temperature, temperature_and_snow };

// Built for one watershed (position w, from 0) of a simulation whose shapes passed
// Simulation::check_shapes; valid while the series, the tree and its options (overflow
// mode, reservoirs, observed reservoir) stay as they were. Steps t are numbered from 1.
//
// Parameter values (areas, corrections, coefficients, capacities) are read when a call
// runs: a caller may change them between calls, not during one. A range call
// (run, run_stores, run_outlet) reads them once at its start.
class Watershed_steps {
public:
    Watershed_steps(Simulation& simulation, int w);
    // It points into itself.
    Watershed_steps(const Watershed_steps&) = delete;
    Watershed_steps& operator=(const Watershed_steps&) = delete;

    // Steps first to last of the standard run: run_stores, then run_outlet. Writes the
    // same cells, with the same values, as production, transfer and end_of_step step by
    // step.
    void run(int first, int last);
    // Production and transfer of steps first to last (none for a confluence), each
    // step's local runoff (local_riverflow_sum) into the local flow history.
    void run_stores(int first, int last);
    // The end of steps first to last (end_of_step without the local runoff, which the
    // local history must hold): routing, river budget, outlet flow, groundwater level.
    // It reads the stores' outputs but changes no store, so a caller whose outlet
    // parameters (area, exchange, pumping and influence coefficients, storage, base
    // level) change between passes runs the stores once and the outlet per pass.
    void run_outlet(int first, int last);

    // One step of the snow and soil stores, then of the transfer store and the
    // groundwater cascade (the transfer reads the step's total runoff from the outputs).
    void production(int t);
    void transfer(int t);
    // Local runoff into the local history, routing, river budget, outlet flow and
    // groundwater level of step t.
    void end_of_step(int t);

    // Local runoff of step t [mm/step], summed from the step's outputs.
    float local_riverflow_sum(int t) const;
    // Writes the local runoff of step t into the simulation's local flow history.
    void set_local_riverflow(int t, float q);
    // Local runoff of step t delayed by the concentration time [mm/step], from the
    // simulation's local history (which must hold step t).
    float delayed_local_runoff(int t) const;
    // The same for steps first to last, into out[t - first].
    void delayed_local_runoff(int first, int last, float* out) const;
    // Local flow delayed by the concentration time and routed flow at the outlet of step
    // t, through the simulation's histories (the upstream outlet ones must hold their
    // steps up to t). Outside a confluence: local = multiply_by_area(delayed_local_runoff),
    // routed = delayed_upstream + local; in a confluence: local = delayed_local_runoff,
    // routed = the upstream outlet flows of step t, summed in upstream order.
    void route(int t, float& local, float& routed) const;
    // The same through any histories with the bounds of the simulation's.
    void compute_flow(int t, Flow_nolag& histories, float& local, float& routed) const;
    // Outlet flow of step t from the routed flow: river exchange, clipping at 0, lagged
    // river pumping; into the outlet history and the river flow output.
    void riverflow_sum(int t, float routed);
    void watertable_simulation(int t);
    void compute_riverflow_budget(int t);

    // The output columns (element 0 of each) that run writes at every step it runs,
    // with the parameter values as they are now; a caller zeroing the outputs before a
    // run can leave those rows alone.
    void overwritten_columns(std::vector<const float*>& columns) const;

private:
    // Columns of the five per-reservoir output series of one reservoir.
    struct Reservoir_columns {
        float* baseflow;
        float* drainage;
        float* exchanges;
        float* overflow;
        float* h;
    };
    using Outflow_split = Groundwater_reservoir::Outflow_split;
    static constexpr std::size_t inline_reservoirs = 8;

    // The stores production works on: the watershed's own, or a run's copies of them.
    struct Soil_stores {
        Snow_reservoir& snow;
        Thornthwaite_reservoir& thornthwaite;
        Edijatno_reservoir& progressive;
    };

    Snow_input snow_input() const;
    bool transfer_on() const { return ws_.transfer.runsee.value > 0.0f; }

    template <Soil_mode soil, Snow_input snow>
    float production_step(std::size_t r, float rainfall_factor, float pet_factor, Soil_stores stores);
    template <Soil_mode soil, Snow_input snow>
    void run_stores_with(int first, int last);
    // Returns the step's local runoff, as local_riverflow_sum would read it back.
    float transfer_step(std::size_t r, float total_runoff);
    void derive_splits();
    float no_transfer_step(std::size_t r, float total_runoff);
    float outlet_flow(std::size_t r, float routed, float exchange);
    float groundwater_level(std::size_t r, float base_level, float storage);
    // local_riverflow_sum's terms of the reservoir series k from `from` on.
    float add_series_from(int from, std::size_t r, float q) const;

    void route(int t, std::span<const float> local_history, int local_first, const Flow_history& outlet,
               float& local, float& routed) const;
    void route_range(int first, int last, const Flow_nolag& histories, float* local, float* routed) const;
    void route_budget(int first, int last);

    Simulation& sim_;
    Watershed& ws_;
    int w_;
    bool confluence_;
    float dt_;            // [s]

    // Inputs, element t - 1 for step t; nullptr when the series holds no values.
    const float* rainfall_;
    const float* pet_;
    const float* snow_;
    const float* temperature_;
    const float* river_pumping_;
    const float* gw_pumping_;
    const std::vector<Input>* influences_;  // nullptr without influence series
    int n_influences_;

    Overflow_route route_;
    int n_reservoirs_;     // the watershed's own
    int n_reservoir_series_;  // per-reservoir output series: the tree's largest count
    Groundwater_reservoir* reservoirs_;
    int observed_;         // observed reservoir, from 0 (may be outside the reservoirs)
    int direct_pumping_;   // reservoir taking the groundwater pumping directly, or -1

    // Outputs, element t - 1 for step t.
    float* rainfall_out_;
    float* snow_out_;
    float* pet_out_;
    float* upet_;
    float* aet_;
    float* total_runoff_;
    float* h_snow_;
    float* r_snow_;
    float* h_thorn_;
    float* h_prog_;
    float* soil_runoff_;
    float* soil_overflow_;
    float* soil_seepage_;
    float* gw_unmet_pump_;
    float* h_soil_;
    float* local_flow_;
    float* riverflow_;
    float* watertable_;
    // One per reservoir series; held inline for the usual counts, so that building the
    // steps allocates nothing.
    std::array<Reservoir_columns, inline_reservoirs> inline_columns_;
    std::vector<Reservoir_columns> more_columns_;
    Reservoir_columns* gw_;
    // Outflow splits of the reservoirs, derived by each call that runs the transfer.
    std::array<Outflow_split, inline_reservoirs> inline_splits_;
    std::vector<Outflow_split> more_splits_;
    Outflow_split* splits_;
    const float* observed_level_;  // gw_h of the observed reservoir, or nullptr
    bool budget_;
    float* rivbud_exchange_;
    float* rivbud_pump_;

    // Histories of the river flow, element 0 being their first step.
    float* q_local_;
    int q_local_first_;
    std::size_t q_local_rows_;
    float* q_outlet_;
    int q_outlet_first_;
    std::size_t q_outlet_rows_;
};
