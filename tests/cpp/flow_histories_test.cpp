/*
 * Exercises the no-lag flow storage used in routing. Each Flow_history keeps one column per
 * watershed, with rows from minus its lag up to the run's last step, stored column after column in
 * one zero-filled vector. Flow_nolag pairs a local history with an outlet history.
 * Budgetflow_nolag holds one Flow_nolag for runoff, one for runoff overflow and, per reservoir,
 * one in each of three groundwater arrays. Re-initialising keeps every cell that the old and new
 * bounds share, copies are deep, and set_local_flows copies single output cells into local
 * histories that Delay_flow reads at fractional lags.
 */
#include "simulation/budgetflow_nolag.hpp"
#include "simulation/flow_nolag.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "parameters/delay_flow.hpp"

namespace {

// Every cell holds a value naming its step and watershed.
void mark(Flow_history& h) {
    // A cell's value is 100 × watershed + step, so watershed 1 holds 97 at step -3 and 105 at step
    // 5; later checks can tell where any value came from.
    for (int w = 0; w < h.n_columns; ++w)
        for (int t = h.first; t <= h.last(); ++t) h.at(t, w) = static_cast<float>(100 * w + t);
}

TEST(flow_histories, row_ranges) {
    // In "usual run", local lag 3 with 4 steps gives rows -3 to 4, so 8, and outlet lag 2 gives -2
    // to 4, so 7. Steps of -5, below -3, give no row rather than a negative count. A negative
    // watershed count gives zero columns, while n_watersheds keeps -2.
    struct Case {
        const char* name;
        int local_lag, outlet_lag, n_steps, n_watersheds;
        int local_rows, outlet_rows, columns;
    } const cases[] = {
        {"usual run", 3, 2, 4, 2, 8, 7, 2},
        {"no step", 2, 2, 0, 1, 3, 3, 1},
        {"steps below minus the lag", 3, 2, -5, 2, 0, 0, 2},
        {"only the row of minus the lag", 3, 4, -3, 1, 1, 2, 1},
        {"no watershed", 2, 3, 5, 0, 8, 9, 0},
        {"negative watershed count", 2, 3, 5, -2, 8, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flow_nolag f;
        // A default Flow_nolag has no storage; init allocates it.
        EXPECT_FALSE(f.q_local.values);
        f.init_flow_nolag(c.local_lag, c.outlet_lag, c.n_steps, c.n_watersheds);
        EXPECT_EQ(f.n_steps, c.n_steps);
        EXPECT_EQ(f.n_watersheds, c.n_watersheds);
        const struct {
            const Flow_history* h;
            int lag, rows;
        } histories[] = {{&f.q_local, c.local_lag, c.local_rows},
                         {&f.q_outlet, c.outlet_lag, c.outlet_rows}};
        for (const auto& h : histories) {
            ASSERT_TRUE(h.h->values);
            EXPECT_EQ(h.h->first, -h.lag);
            EXPECT_EQ(h.h->n_rows, h.rows);
            EXPECT_EQ(h.h->n_columns, c.columns);
            // Storage holds exactly rows × columns cells, all zero after init.
            EXPECT_EQ(*h.h->values, std::vector<float>(static_cast<std::size_t>(h.rows * c.columns)));
            // last() is checked only where rows exist; the zero-row cases make no claim on it.
            if (h.rows > 0) {
                EXPECT_EQ(h.h->last(), c.n_steps);
            }
            // The first row can be addressed only when the history has both a row and a column; a
            // step or column just outside the bounds never can.
            EXPECT_EQ(h.h->has(-h.lag, 0), h.rows > 0 && c.columns > 0);
            EXPECT_FALSE(h.h->has(-h.lag - 1, 0));
            EXPECT_FALSE(h.h->has(c.n_steps + 1, 0));
            EXPECT_FALSE(h.h->has(0, c.columns));
        }
    }
}

TEST(flow_histories, columns_are_contiguous_and_routing_reads_lagged_rows) {
    Flow_nolag f;
    // Local lag 3 over 5 steps gives rows -3 to 5, so each column holds 9 cells.
    f.init_flow_nolag(3, 2, 5, 2);
    mark(f.q_local);
    const auto column = f.q_local.column(1);
    ASSERT_EQ(column.size(), 9u);
    EXPECT_EQ(column.front(), 100.0f - 3.0f);  // step -3
    EXPECT_EQ(column.back(), 105.0f);
    // Column 1 starts 9 cells into storage, right after all of column 0, so columns are contiguous
    // and a column view points into the shared vector.
    EXPECT_EQ(column.data(), f.q_local.values->data() + 9);
    // A column outside 0 to n_columns - 1 gives an empty view rather than failing.
    EXPECT_TRUE(f.q_local.column(2).empty());
    EXPECT_TRUE(f.q_local.column(-1).empty());

    // delayed_flow takes the column, the current step and the history's first step to find rows. A
    // delay of 2.5 at step 5 falls between steps 3 and 2, so the expected value is 51.5 + 51.
    Delay_flow delay;
    delay.param.value = 2.5f;
    delay.init_delay_flow();
    // Half of step 3 and half of step 2 of watershed 1.
    EXPECT_EQ(delay.delayed_flow(column, 5, f.q_local.first), 0.5f * 103.0f + 0.5f * 102.0f);
    // A whole delay of 3 at step 0 reaches step -3, which holds 97 for watershed 1.
    delay.param.value = 3.0f;
    delay.init_delay_flow();
    EXPECT_EQ(delay.delayed_flow(column, 0, f.q_local.first), 97.0f);  // the oldest row
}

TEST(flow_histories, reinitialising_keeps_values_within_both_bounds) {
    // Every case resizes from lags 3 and 2, 4 steps and 2 watersheds. "shifted margins" cuts the
    // local lag to 2 and raises the outlet lag to 6, so one history loses its step -3 while the
    // other gains steps -6 to -3.
    struct Case {
        const char* name;
        int local_lag, outlet_lag, n_steps, n_watersheds;
    } const cases[] = {
        {"same sizes", 3, 2, 4, 2},
        {"larger", 5, 4, 7, 3},
        {"smaller", 2, 2, 2, 1},
        {"shifted margins", 2, 6, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flow_nolag f;
        f.init_flow_nolag(3, 2, 4, 2);
        mark(f.q_local);
        mark(f.q_outlet);
        // The snapshot is taken before re-initialising and relies on the deep copy tested below.
        const Flow_nolag old = f;
        f.init_flow_nolag(c.local_lag, c.outlet_lag, c.n_steps, c.n_watersheds);
        EXPECT_EQ(f.q_local.first, -c.local_lag);
        EXPECT_EQ(f.q_outlet.first, -c.outlet_lag);
        for (const auto& [now, before] :
             {std::pair{&f.q_local, &old.q_local}, std::pair{&f.q_outlet, &old.q_outlet}}) {
            EXPECT_EQ(now->last(), c.n_steps);
            EXPECT_EQ(now->n_columns, c.n_watersheds);
            for (int w = 0; w < now->n_columns; ++w)
                for (int t = now->first; t <= now->last(); ++t)
                    EXPECT_EQ(now->at(t, w), before->has(t, w) ? before->at(t, w) : 0.0f)
                        << "step " << t << " watershed " << w;
        }
    }
}

TEST(flow_histories, copy_is_deep) {
    Flow_nolag a;
    a.init_flow_nolag(2, 2, 3, 1);
    Flow_nolag b = a;
    ASSERT_TRUE(b.q_outlet.values);
    // Outlet lag 2 puts step -2 at index 0, so index 3 is step 1.
    b.q_outlet.column(0)[3] = 4.0f;  // step 1
    // The write through b leaves a's cell at zero, so the two histories do not share a vector.
    EXPECT_EQ(a.q_outlet.at(1, 0), 0.0f);
    EXPECT_EQ(b.q_outlet.at(1, 0), 4.0f);
}

// Outputs of two watersheds over 4 steps with n_res reservoirs, every value distinct.
Output_collection marked_outputs(int n_res) {
    Tree tree;
    tree.nwatershed = 2;
    tree.watersheds.emplace(2);
    tree.sizes.max_reservoirs = n_res;
    Output_collection o;
    const std::vector<Datetime> dates(4);
    o.init_output_collection(4, dates, tree, Output_settings{});
    // The series order is soil runoff, soil overflow, then exchange, overflow and baseflow for
    // each reservoir. This matches the component order used in the tests below, so series s lines
    // up with component s.
    std::vector<Output*> series{&o.soil_runoff, &o.soil_overflow};
    for (int k = 0; k < n_res; ++k) {
        series.push_back(&o.gw_exchanges->at(static_cast<std::size_t>(k)));
        series.push_back(&o.gw_overflow->at(static_cast<std::size_t>(k)));
        series.push_back(&o.gw_baseflow->at(static_cast<std::size_t>(k)));
    }
    for (std::size_t s = 0; s < series.size(); ++s)
        for (int w = 0; w < 2; ++w)
            for (int r = 0; r < 4; ++r)
                series[s]->cell(r, w) = static_cast<float>(1000 * (s + 1) + 10 * w + r + 1);
    return o;
}

TEST(budget_flows, sizing) {
    for (const int n_res : {0, 2}) {
        SCOPED_TRACE(n_res);
        Budgetflow_nolag b;
        // Before init the groundwater arrays are absent.
        EXPECT_FALSE(b.q_gw_baseflow);
        // The arguments are reservoirs, local lag, outlet lag, steps and watersheds, and every
        // component gets the same history shape.
        b.init_budgetflow_nolag(n_res, 3, 2, 4, 2);
        EXPECT_EQ(b.n_gw, n_res);
        std::vector<const Flow_nolag*> all{&b.q_runoff, &b.q_runoff_overflow};
        for (const auto* array : {&b.q_gw_exchange, &b.q_gw_overflow, &b.q_gw_baseflow}) {
            // Even with zero reservoirs the three arrays exist, only empty.
            ASSERT_TRUE(*array);
            ASSERT_EQ((*array)->size(), static_cast<std::size_t>(n_res));
            for (const Flow_nolag& f : **array) all.push_back(&f);
        }
        for (const Flow_nolag* f : all) {
            EXPECT_EQ(f->q_local.first, -3);
            EXPECT_EQ(f->q_outlet.first, -2);
            EXPECT_EQ(f->q_local.last(), 4);
            EXPECT_EQ(f->q_outlet.n_columns, 2);
        }
    }
}

TEST(budget_flows, local_flows_copy_one_cell_of_each_component) {
    const Output_collection o = marked_outputs(2);
    Budgetflow_nolag b;
    b.init_budgetflow_nolag(2, 3, 2, 4, 2);
    // Step 3 reads output row 2, so each component's local history gets 1000 × (s + 1) + 13 at
    // step 3, watershed 1, and nothing else.
    b.set_local_flows(o, 3, 1);  // step 3 of the second watershed

    std::vector<const Flow_nolag*> components{&b.q_runoff, &b.q_runoff_overflow};
    for (std::size_t k = 0; k < 2; ++k) {
        components.push_back(&b.q_gw_exchange->at(k));
        components.push_back(&b.q_gw_overflow->at(k));
        components.push_back(&b.q_gw_baseflow->at(k));
    }
    for (std::size_t s = 0; s < components.size(); ++s) {
        SCOPED_TRACE(s);
        const Flow_nolag& f = *components[s];
        for (int w = 0; w < 2; ++w)
            for (int t = f.q_local.first; t <= 4; ++t) {
                const bool copied = t == 3 && w == 1;
                EXPECT_EQ(f.q_local.at(t, w),
                          copied ? static_cast<float>(1000 * (s + 1) + 10 + 3) : 0.0f);
            }
        // Outlet histories stay all zero, since only local flows are set.
        EXPECT_EQ(*f.q_outlet.values, std::vector<float>(f.q_outlet.values->size()));
    }
}

TEST(budget_flows, local_flows_copy_only_what_both_sides_hold) {
    const Output_collection o = marked_outputs(1);
    Budgetflow_nolag b;
    // The budget has 3 reservoirs, 6 steps and 3 watersheds, against outputs with 1 reservoir, 4
    // rows and 2 watersheds.
    b.init_budgetflow_nolag(3, 2, 2, 6, 3);  // more reservoirs, steps and watersheds
    b.set_local_flows(o, 6, 0);  // a step the outputs lack
    b.set_local_flows(o, 2, 2);  // a watershed the outputs lack
    b.set_local_flows(o, 0, 0);  // the initial state is no output row
    b.set_local_flows(o, 1, 0);
    // Step 1 reads output row 0 of watershed 0. Series 0 gives 1001, and reservoir 0's baseflow is
    // series 4, which gives 5001.
    EXPECT_EQ(b.q_runoff.q_local.at(1, 0), 1001.0f);
    EXPECT_EQ(b.q_gw_baseflow->at(0).q_local.at(1, 0), 5001.0f);
    // Reservoirs 1 and 2 have no output series, so their histories stay zero.
    for (const auto* array : {&b.q_gw_exchange, &b.q_gw_overflow, &b.q_gw_baseflow})
        for (std::size_t k = 1; k < 3; ++k)
            EXPECT_EQ(*(*array)->at(k).q_local.values,
                      std::vector<float>((*array)->at(k).q_local.values->size()));
    // The sum would catch any stray write from the calls at step 6, step 0 or watershed 2.
    float sum = 0.0f;
    for (const float v : *b.q_runoff.q_local.values) sum += v;
    EXPECT_EQ(sum, 1001.0f);  // only the one cell of (1, 0)
}

TEST(budget_flows, reinitialising_keeps_every_component) {
    // A run that re-derives its time-step parameters goes on with the flows in transit.
    Budgetflow_nolag b;
    // With one reservoir, lags of 2 and 2, 3 steps and 1 watershed, each history has rows -2 to 3.
    b.init_budgetflow_nolag(1, 2, 2, 3, 1);
    b.q_runoff.q_local.at(2, 0) = 1.0f;
    b.q_runoff_overflow.q_outlet.at(-1, 0) = 2.0f;
    b.q_gw_baseflow->at(0).q_local.at(2, 0) = 3.0f;
    b.q_gw_exchange->at(0).q_outlet.at(-2, 0) = 4.0f;
    // Growing to two reservoirs keeps the values of the components both sizes share, including
    // outlet rows at negative steps.
    b.init_budgetflow_nolag(2, 2, 2, 3, 1);  // one more reservoir
    EXPECT_EQ(b.q_runoff.q_local.at(2, 0), 1.0f);
    EXPECT_EQ(b.q_runoff_overflow.q_outlet.at(-1, 0), 2.0f);
    EXPECT_EQ(b.q_gw_baseflow->at(0).q_local.at(2, 0), 3.0f);
    EXPECT_EQ(b.q_gw_exchange->at(0).q_outlet.at(-2, 0), 4.0f);
    for (const auto* array : {&b.q_gw_exchange, &b.q_gw_overflow, &b.q_gw_baseflow}) {
        ASSERT_EQ((*array)->size(), 2u);
        // The added reservoir starts at zero.
        EXPECT_EQ(*(*array)->at(1).q_local.values, std::vector<float>(6));  // steps -2 to 3
    }
    // Dropping to zero reservoirs sets n_gw to 0 and leaves the arrays present but empty.
    b.init_budgetflow_nolag(0, 2, 2, 3, 1);
    EXPECT_EQ(b.n_gw, 0);
    EXPECT_TRUE(b.q_gw_baseflow->empty());
}

}  // namespace
