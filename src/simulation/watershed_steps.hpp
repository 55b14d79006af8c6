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

// [mm/step] over the corrected area of `ws` -> [m3/s], for a step of dt_s seconds.
inline float multiply_by_area(const Watershed& ws, float depth, float dt_s) {
    return 1000.0f * ws.river.corrected_area * depth / dt_s;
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

}  // namespace mod_watershed_steps

// Built for one watershed (position w, from 0) of a simulation whose shapes passed
// Simulation::check_shapes; valid while the series, the tree and its options (overflow
// mode, reservoirs, observed reservoir) stay as they were. Parameter values (areas,
// corrections, coefficients) are read at every step, so a caller may change them between
// steps. Steps t are numbered from 1.
class Watershed_steps {
public:
    Watershed_steps(Simulation& simulation, int w);
    // It points into itself.
    Watershed_steps(const Watershed_steps&) = delete;
    Watershed_steps& operator=(const Watershed_steps&) = delete;

    // Steps first to last of the standard run.
    void run(int first, int last);

    void production(int t);
    void transfer(int t);
    // Routing, river budget, outlet flow and groundwater level of step t.
    void end_of_step(int t);

    float local_riverflow_sum(int t) const;
    // Through any histories with the bounds of the simulation's.
    void compute_flow(int t, Flow_nolag& histories, float& local, float& routed) const;
    void riverflow_sum(int t, float routed);
    void watertable_simulation(int t);
    void compute_riverflow_budget(int t);

private:
    // Local flow delayed by the concentration time and routed flow at the outlet, from the
    // local history of this watershed (element 0 at step local_first) and an outlet one.
    void route(int t, std::span<const float> local_history, int local_first, const Flow_history& outlet,
               float& local, float& routed) const;

    // Columns of the five per-reservoir output series of one reservoir.
    struct Reservoir_columns {
        float* baseflow;
        float* drainage;
        float* exchanges;
        float* overflow;
        float* h;
    };
    static constexpr std::size_t inline_reservoirs = 8;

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
