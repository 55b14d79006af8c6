// The step loop of a watershed: a range run (per soil mode, snow input and transfer
// store, in phases) gives bit for bit what the single-step entry points give, and
// super_run leaves nothing of what the outputs held before.
#include "simulation/watershed_steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>

#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// Every input series has this many daily rows, and both tests run steps 1 to steps. Changing it
// changes the series length and the run range together. expect_flowing requires more than steps *
// 3 positive riverflow cells out of the steps * 5 that the five watersheds produce.
constexpr int steps = 40;

// One test case. It picks the soil mode for watersheds 1 and 5 and the optional inputs and outputs
// that basin sets up. An instance with every default is the first entry of cases.
struct Options {
    const char* name;
    Soil_mode soil = Soil_mode::thornthwaite_then_progressive;  // of watersheds 1 and 5
    bool temperature = true;
    bool snow_series = false;
    bool transfer = true;  // of watershed 4
    bool budget = true;
    bool pumping = true;   // river and groundwater pumping, influences
};

// Gives a varied but repeatable value from the step i and the column j. Example: i = 2, j = 1,
// period 11, scale 2.5 gives (14 + 3) % 11 = 6, which returns 15.0.
float step_value(int i, int j, int period, float scale) {
    return static_cast<float>((i * 7 + j * 3) % period) * scale;
}

// Builds five columns, one per watershed, each with steps rows, from value(i, j) and hands them to
// daily. The parameter is a plain function pointer, so only lambdas without captures can be
// passed.
Input series(float (*value)(int, int)) {
    std::vector<std::vector<float>> columns(5, std::vector<float>(steps));
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < steps; ++i) columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = value(i, j);
    return daily(columns);
}

// Watersheds 1 and 2 flow into 3, a confluence; 3 and 4 into 5. The watersheds differ in
// soil stores, reservoir counts (0 to 3, the observed one beyond the count for 2),
// overflow routes, delays and direct pumping.
Run_setup basin(const Options& o) {
    // The first series is nonzero only when i % 3 == 0, so there are dry steps between wet ones.
    // The second series is never below 0.5.
    Run_setup s(tree_of({{1, 3}, {2, 3}, {3, 5}, {4, 5}, {5, 0}}),
                inputs_of(5, series([](int i, int j) { return i % 3 == 0 ? step_value(i, j, 11, 2.5f) : 0.0f; }),
                          series([](int i, int j) { return 0.5f + step_value(i, j, 5, 0.3f); })));
    if (o.temperature)
        s.inputs.temperature = Meteo_input{series([](int i, int j) { return step_value(i, j, 13, 1.0f) - 6.0f; })};
    if (o.snow_series)
        s.inputs.snow = Meteo_input{series([](int i, int j) { return i % 4 == 1 ? step_value(i, j, 7, 0.5f) : 0.0f; })};
    if (o.pumping) {
        // The offsets let the pumping series take both signs: river pumping runs from -0.6 to 1.0
        // and groundwater pumping from -0.9 to 1.2.
        s.inputs.riverpumping = series([](int i, int j) { return step_value(i, j, 9, 0.2f) - 0.6f; });
        s.inputs.groundwaterpumping = series([](int i, int j) { return step_value(i, j, 8, 0.3f) - 0.9f; });
        // Two influence series: the first is never negative and the second, with scale -0.1, is
        // never positive.
        s.inputs.groundwaterinfluence =
            std::vector<Input>{series([](int i, int j) { return step_value(i, j, 6, 0.4f); }),
                               series([](int i, int j) { return step_value(i, j, 10, -0.1f); })};
    }
    s.output_settings.budget_riverflow = o.budget;
    // Each row holds the Thornthwaite and progressive capacities for one soil mode, in the order
    // of modes. Example: progressive is index 2, so it takes {-1, 120}. Negative entries are
    // refused at set-up and are restored later by simulation.
    const float capacities[][2] = {{25, 150}, {40, -1}, {-1, 120}, {-1, -1}, {0, 0}};
    const Soil_mode modes[] = {Soil_mode::thornthwaite_then_progressive, Soil_mode::thornthwaite,
                               Soil_mode::progressive, Soil_mode::none, Soil_mode::zero_bucket};
    // Returns the position of m in modes, which is also its row in capacities.
    const auto mode_index = [&](Soil_mode m) {
        int k = 0;
        while (modes[k] != m) ++k;
        return k;
    };
    // Only watersheds 1 and 5 follow the case's soil mode. Watersheds 2, 3 and 4 keep the rows of
    // the Thornthwaite, both-stores and progressive modes whatever the case.
    const int soil_of[] = {mode_index(o.soil), 1, 0, 2, mode_index(o.soil)};
    // The confluence (index 2) gets 0 reservoirs, so its reservoirs optional stays empty.
    const int reservoirs[] = {3, 1, 0, 2, 3};
    const char* routes[] = {"no", "groundwater", "no", "loss", "groundwater"};
    // The index i is 0-based, so watershed i + 1 is set here. Parameters vary with i so that each
    // watershed takes different branches. Examples: i = 1 has zero concentration time, i = 3 has
    // zero propagation time, and with transfer off i = 3 also gets zero runsee.
    for (int i = 0; i < 5; ++i) {
        Watershed& w = s.watershed(i);
        const auto f = static_cast<float>(i);
        w.unit_time_step = i % 2 == 0;
        w.is_confluence = i == 2;
        w.river.area.value = 12.0f + 7.0f * f;
        // Across i = 0 to 4, rainfall correction falls from 4 to 0 and PET correction rises from
        // -2 to 2.
        w.correction.rainfall.value = 4.0f - f;
        w.correction.pet.value = f - 2.0f;
        w.river.exchange_riverflow.value = i == 4 ? -0.4f : 0.1f * f;
        w.river.concentration_time.param.value = i == 1 ? 0.0f : 0.6f + 0.5f * f;
        w.river.propagation_time.param.value = i == 3 ? 0.0f : 1.3f;
        w.snow.degree_day.coefficient.value = 2.5f;
        w.snow.degree_day.temperature.value = 0.5f;
        w.snow.retention_capacity.value = 10.0f;
        w.snow.melting.value = i % 2 == 0 ? 2.0f : 0.0f;
        w.snow.correction.temperature.value = -0.5f;
        const auto soil = static_cast<std::size_t>(soil_of[i]);
        w.thornthwaite.capacity.value = capacities[soil][0];
        w.progressive.capacity.value = capacities[soil][1];
        w.progressive.pet_decrease = i == 4;
        w.transfer.runsee.value = i == 3 && !o.transfer ? 0.0f : 40.0f + 10.0f * f;
        w.transfer.halflife.param.value = 0.3f;
        w.transfer.overflow.threshold.value = 4.0f;
        w.transfer.overflow.halflife.param.value = 1.0f;
        w.transfer.overflow.loss = routes[i];
        if (reservoirs[i] > 0) w.groundwater.reservoirs.emplace(static_cast<std::size_t>(reservoirs[i]));
        // The halflife grows by 2.5 per reservoir: 1, 2.5, then 6.25. The third reservoir (k = 2)
        // has zero drainage halflife, and watershed 1's second reservoir has zero baseflow
        // halflife. The first reservoir exchanges -4 and later ones exchange 3.
        float halflife = 1.0f;
        int k = 0;
        if (w.groundwater.reservoirs)
            for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
                r.halflife.halflife_drainage.value = k == 2 ? 0.0f : 2.0f * halflife;
                r.halflife.halflife_baseflow.value = i == 0 && k == 1 ? 0.0f : halflife;
                r.exchanges.value = k == 0 ? -4.0f : 3.0f;
                r.overflow.threshold.value = 12.0f;
                r.overflow.halflife.param.value = 0.5f;
                halflife *= 2.5f;
                ++k;
            }
        // Watershed 2 observes reservoir 3 although it has only one reservoir. The others
        // alternate: i = 0, 2 and 4 observe 1, and i = 3 observes 2.
        w.groundwater.observed_reservoir = i == 1 ? 3 : 1 + i % 2;
        w.groundwater.direct_reservoir_pumping = i == 0 || i == 4;
        w.groundwater.storage.coefficient.value = i == 3 ? 0.0f : 0.05f;
        w.groundwater.base_level.value = 50.0f + f;
        w.pumping.river.coefficient.value = 0.8f;
        w.pumping.river.halflife_rise.param.value = 0.2f;
        w.pumping.river.halflife_fall.param.value = 0.5f;
        w.pumping.groundwater.coefficient.value = -0.3f;
        w.pumping.groundwater.halflife_rise.param.value = 0.1f;
        w.pumping.groundwater.halflife_fall.param.value = 0.4f;
    }
    return s;
}

// The simulation set up at step 0, with influence lags when there are influence series.
Simulation simulation(const Options& o) {
    // Builds the basin, restores any negative capacities into the running tree, sets the influence
    // lags and finally calls init_parameters.
    Run_setup setup = basin(o);
    // A negative capacity is refused at set-up; the modes it selects are reached by
    // changing the running tree.
    std::vector<std::pair<float, float>> capacities;
    // Negative capacities are clamped to 0 for set-up, with the originals kept in watershed order.
    for (Watershed& w : *setup.tree.watersheds) {
        capacities.emplace_back(w.thornthwaite.capacity.value, w.progressive.capacity.value);
        w.thornthwaite.capacity.value = std::max(w.thornthwaite.capacity.value, 0.0f);
        w.progressive.capacity.value = std::max(w.progressive.capacity.value, 0.0f);
    }
    Simulation sim = setup.simulation();
    // The originals are written back into sim's own tree, so the run sees the negative values.
    // This relies on sim listing the watersheds in the same order as setup.
    for (std::size_t i = 0; i < capacities.size(); ++i) {
        (*sim.tree.watersheds)[i].thornthwaite.capacity.value = capacities[i].first;
        (*sim.tree.watersheds)[i].progressive.capacity.value = capacities[i].second;
    }
    // Influence reservoirs exist only when the case supplies influence series. Each one gets the
    // same lag parameters.
    for (Watershed& w : *sim.tree.watersheds)
        if (w.influence.groundwater)
            for (Pumping_reservoir& lag : *w.influence.groundwater) {
                lag.coefficient.value = 0.6f;
                lag.halflife_rise.param.value = 0.3f;
                lag.halflife_fall.param.value = 0.6f;
            }
    // Called after every parameter change above.
    sim.init_parameters();
    return sim;
}

// The first entry keeps every default. The others pair a soil mode with combinations of disabled
// temperature, transfer, budget and pumping, or with an added snow series.
const Options cases[] = {
    {"both soil stores, snow without a snow series"},
    {.name = "Thornthwaite bucket, snow series", .soil = Soil_mode::thornthwaite, .snow_series = true},
    {.name = "progressive store, no temperature", .soil = Soil_mode::progressive, .temperature = false},
    {.name = "no soil store, no transfer store, no pumping", .soil = Soil_mode::none, .transfer = false,
     .pumping = false},
    {.name = "zero bucket, no river budget", .soil = Soil_mode::zero_bucket, .budget = false},
    {.name = "no budget, no pumping, no transfer store", .transfer = false, .budget = false, .pumping = false},
};

// Compares raw bytes rather than using ==. NaNs with the same bits therefore match, while 0.0 and
// -0.0 differ.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void expect_same(const Output& a, const Output& b, const std::string& name) {
    // Both outputs must be allocated or both absent. A failed ASSERT returns from this helper
    // only.
    ASSERT_EQ(a.data.has_value(), b.data.has_value()) << name;
    if (a.data) {
        EXPECT_TRUE(same_bits(*a.data, *b.data)) << name;
    }
}

void expect_same(const std::optional<std::vector<Output>>& a, const std::optional<std::vector<Output>>& b,
                 const std::string& name) {
    ASSERT_EQ(a.has_value(), b.has_value()) << name;
    if (!a) return;
    ASSERT_EQ(a->size(), b->size()) << name;
    // The 1-based element number is appended to the name, e.g. "gw_h2" for the second reservoir.
    for (std::size_t k = 0; k < a->size(); ++k) expect_same((*a)[k], (*b)[k], name + std::to_string(k + 1));
}

void expect_same(const Flow_nolag& a, const Flow_nolag& b, const std::string& name) {
    EXPECT_TRUE(same_bits(*a.q_local.values, *b.q_local.values)) << name << " local";
    EXPECT_TRUE(same_bits(*a.q_outlet.values, *b.q_outlet.values)) << name << " outlet";
}

// Every output series, flow history and store level, bit for bit.
void expect_same(const Simulation& a, const Simulation& b) {
    const Output_collection& x = a.outputs;
    const Output_collection& y = b.outputs;
    // Tables of member pointers let one loop compare every series and report each failure under
    // its name.
    const struct {
        const char* name;
        const Output Output_collection::*series;
    } series[] = {{"riverflow", &Output_collection::riverflow},
                  {"watertable", &Output_collection::watertable},
                  {"rivbud_runoff", &Output_collection::rivbud_runoff},
                  {"rivbud_runoff_overflow", &Output_collection::rivbud_runoff_overflow},
                  {"rivbud_exchange", &Output_collection::rivbud_exchange},
                  {"rivbud_pump", &Output_collection::rivbud_pump},
                  {"rivbud_deficit", &Output_collection::rivbud_deficit},
                  {"rainfall", &Output_collection::rainfall},
                  {"snow", &Output_collection::snow},
                  {"pet", &Output_collection::pet},
                  {"upet", &Output_collection::upet},
                  {"aet", &Output_collection::aet},
                  {"total_runoff", &Output_collection::total_runoff},
                  {"h_snow", &Output_collection::h_snow},
                  {"r_snow", &Output_collection::r_snow},
                  {"h_thorn", &Output_collection::h_thorn},
                  {"h_prog", &Output_collection::h_prog},
                  {"soil_runoff", &Output_collection::soil_runoff},
                  {"soil_overflow", &Output_collection::soil_overflow},
                  {"soil_seepage", &Output_collection::soil_seepage},
                  {"gw_unmet_pump", &Output_collection::gw_unmet_pump},
                  {"h_soil", &Output_collection::h_soil},
                  {"local_flow", &Output_collection::local_flow}};
    for (const auto& s : series) expect_same(x.*s.series, y.*s.series, s.name);
    const struct {
        const char* name;
        const std::optional<std::vector<Output>> Output_collection::*arrays;
    } arrays[] = {{"gw_baseflow", &Output_collection::gw_baseflow},
                  {"gw_drainage", &Output_collection::gw_drainage},
                  {"gw_exchanges", &Output_collection::gw_exchanges},
                  {"gw_overflow", &Output_collection::gw_overflow},
                  {"gw_h", &Output_collection::gw_h},
                  {"rivbud_baseflow", &Output_collection::rivbud_baseflow},
                  {"rivbud_gw_overflow", &Output_collection::rivbud_gw_overflow},
                  {"rivbud_gw_exchanges", &Output_collection::rivbud_gw_exchanges}};
    for (const auto& s : arrays) expect_same(x.*s.arrays, y.*s.arrays, s.name);
    expect_same(a.flows, b.flows, "flows");
    ASSERT_EQ(a.budget_flows.has_value(), b.budget_flows.has_value());
    if (a.budget_flows) {
        const Budgetflow_nolag& p = *a.budget_flows;
        const Budgetflow_nolag& q = *b.budget_flows;
        expect_same(p.q_runoff, q.q_runoff, "budget runoff");
        expect_same(p.q_runoff_overflow, q.q_runoff_overflow, "budget runoff overflow");
        // Iterates over a's n_gw and indexes b's vectors with the same count.
        for (int k = 0; k < p.n_gw; ++k) {
            const auto i = static_cast<std::size_t>(k);
            expect_same((*p.q_gw_baseflow)[i], (*q.q_gw_baseflow)[i], "budget baseflow");
            expect_same((*p.q_gw_overflow)[i], (*q.q_gw_overflow)[i], "budget overflow");
            expect_same((*p.q_gw_exchange)[i], (*q.q_gw_exchange)[i], "budget exchange");
        }
    }
    // States at step steps are flattened for all five watersheds, sized as five times the first
    // watershed's state array. Both calls share one error, so a failure in either sets it.
    States_collection sa;
    States_collection sb;
    Error error;
    a.get_states(sa, steps, error);
    b.get_states(sb, steps, error);
    ASSERT_FALSE(error);
    std::vector<float> va(static_cast<std::size_t>(5 * (*sa.states)[0].get_array_size(a.tree.sizes)));
    std::vector<float> vb(va.size());
    sa.get_array(a.tree.sizes, va, 5);
    sb.get_array(b.tree.sizes, vb, 5);
    EXPECT_TRUE(same_bits(va, vb)) << "final states";
    for (int w = 0; w < 5; ++w) {
        const Watershed& p = (*a.tree.watersheds)[static_cast<std::size_t>(w)];
        const Watershed& q = (*b.tree.watersheds)[static_cast<std::size_t>(w)];
        // These derived extremes are compared with ==, not bit for bit.
        EXPECT_EQ(p.snow.max_stock, q.snow.max_stock);
        EXPECT_EQ(p.snow.min_temperature, q.snow.min_temperature);
        EXPECT_EQ(p.thornthwaite.max_level, q.thornthwaite.max_level);
        EXPECT_EQ(p.progressive.max_level, q.progressive.max_level);
        EXPECT_EQ(p.transfer.max_level, q.transfer.max_level);
    }
}

// The outputs of the range run are not all zero: the comparisons compare something.
void expect_flowing(const Simulation& sim) {
    // Counts positive riverflow cells over all watersheds and steps.
    int positive = 0;
    for (const float q : *sim.outputs.riverflow.data) positive += q > 0.0f;
    EXPECT_GT(positive, steps * 3);
}

TEST(watershed_steps, range_run_equals_single_steps) {
    for (const Options& o : cases) {
        SCOPED_TRACE(o.name);
        // Three identical simulations: one runs the whole range, one runs step by step, and one
        // runs the stores first and then the outlet parts.
        Simulation ranges = simulation(o);
        Simulation single = simulation(o);
        Simulation stores_then_steps = simulation(o);
        Error error;
        ranges.run_strahler(1, steps, error);
        ASSERT_FALSE(error) << error->message;
        expect_flowing(ranges);

        // Each watershed runs all its steps before the next one in windices order.
        for (const int w : *single.tree.windices) {
            Watershed_steps s(single, w);
            const bool confluence = (*single.tree.watersheds)[static_cast<std::size_t>(w)].is_confluence;
            for (int t = 1; t <= steps; ++t) {
                // Confluences run only end_of_step.
                if (!confluence) {
                    s.production(t);
                    s.transfer(t);
                }
                s.end_of_step(t);
            }
        }
        expect_same(ranges, single);

        // The stores over the range, then the outlet step by step through the parts of
        // end_of_step, as a caller changing outlet parameters between passes does.
        for (const int w : *stores_then_steps.tree.windices) {
            Watershed_steps s(stores_then_steps, w);
            s.run_stores(1, steps);
            const Watershed& ws = (*stores_then_steps.tree.watersheds)[static_cast<std::size_t>(w)];
            const auto dt = static_cast<float>(stores_then_steps.deltat);
            for (int t = 1; t <= steps; ++t) {
                float local;
                float routed;
                s.route(t, local, routed);
                if (!ws.is_confluence) {
                    // route must match its parts: local is the delayed local runoff multiplied by
                    // the area, and routed adds the delayed upstream outlet flow to local.
                    const float parts = mod_watershed_steps::multiply_by_area(ws, s.delayed_local_runoff(t), dt);
                    EXPECT_EQ(local, parts);
                    EXPECT_EQ(routed, mod_watershed_steps::delayed_upstream(ws, t, stores_then_steps.flows.q_outlet) +
                                          parts);
                }
                // Local flow is written to the outputs before set_local_flows receives them at
                // this step.
                stores_then_steps.outputs.local_flow.cell(t - 1, w) = local;
                if (stores_then_steps.budget_flows) {
                    stores_then_steps.budget_flows->set_local_flows(stores_then_steps.outputs, t, w);
                    s.compute_riverflow_budget(t);
                }
                // The step ends with the river-flow sum and then the water table.
                s.riverflow_sum(t, routed);
                s.watertable_simulation(t);
            }
        }
        expect_same(ranges, stores_then_steps);
    }
}

// Rows and columns that no run writes read 0 after super_run, whatever they held; the
// rows runs overwrite hold the same values as after a super_run from zeros.
TEST(watershed_steps, super_run_leaves_nothing_of_earlier_outputs) {
    // Fills every allocated output series with 7.25. Optionals that are absent are skipped.
    const auto poison = [](Output_collection& o) {
        const auto fill = [](Output& s) {
            if (s.data) std::fill(s.data->begin(), s.data->end(), 7.25f);
        };
        for (Output* s : {&o.riverflow, &o.watertable, &o.rivbud_runoff, &o.rivbud_runoff_overflow,
                          &o.rivbud_exchange, &o.rivbud_pump, &o.rivbud_deficit, &o.rainfall, &o.snow, &o.pet,
                          &o.upet, &o.aet, &o.total_runoff, &o.h_snow, &o.r_snow, &o.h_thorn, &o.h_prog,
                          &o.soil_runoff, &o.soil_overflow, &o.soil_seepage, &o.gw_unmet_pump, &o.h_soil,
                          &o.local_flow})
            fill(*s);
        for (auto* a : {&o.rivbud_baseflow, &o.rivbud_gw_overflow, &o.rivbud_gw_exchanges, &o.gw_baseflow,
                        &o.gw_drainage, &o.gw_exchanges, &o.gw_overflow, &o.gw_h})
            if (*a)
                for (Output& s : **a) fill(s);
    };
    // Each run sets its spin-up cycle count and a run range. The last run moves the spin-up end to
    // steps + 1, past the series.
    const struct {
        const char* name;
        int cycles;  // of the spin-up over steps 3 to 9
        std::function<void(Simulation&, Error&)> run;
    } runs[] = {
        {"whole period", 0, [](Simulation& s, Error& e) { s.super_run(e); }},
        {"steps 12 to 30 after a spin-up", 2, [](Simulation& s, Error& e) { s.super_run(12, 30, e); }},
        {"steps 5 to 20 within the spin-up", 1, [](Simulation& s, Error& e) { s.super_run(5, 20, e); }},
        {"spin-up past the last step", 1, [](Simulation& s, Error& e) {
             s.simulation_settings.spinup.iend = steps + 1;
             s.super_run(12, 30, e);
         }},
    };
    for (const Options& o : cases) {
        SCOPED_TRACE(o.name);
        for (const auto& r : runs) {
            SCOPED_TRACE(r.name);
            Simulation fresh = simulation(o);
            Simulation used = simulation(o);
            // Both copies get the same spin-up settings, so they differ only in what used held
            // before the run.
            for (Simulation* s : {&fresh, &used}) {
                s->simulation_settings.spinup.cycles = r.cycles;
                s->simulation_settings.spinup.istart = 3;
                s->simulation_settings.spinup.iend = 9;
            }
            poison(used.outputs);
            Error fresh_error;
            Error used_error;
            r.run(fresh, fresh_error);
            r.run(used, used_error);
            // Only the presence of an error must match, and the outputs are compared in either
            // case.
            EXPECT_EQ(fresh_error.has_value(), used_error.has_value());
            expect_same(fresh, used);
        }
    }
}

}  // namespace
