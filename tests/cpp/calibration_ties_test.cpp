// Parameters tied by a sameas during a calibration: every tied value is the value of the
// parameter at the end of its chain of ties, whatever the order of the watershed ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "simulation/opti_simulation.hpp"
#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// Ids in a mixed position order, so that neither the ids' order nor the positions' order
// decides how a chain resolves.
const std::vector<std::pair<int, int>> links{{9, 2}, {2, 0}, {5, 2}};
constexpr int ids[] = {9, 2, 5};

int position_of(int id) { return static_cast<int>(std::find(std::begin(ids), std::end(ids), id) - std::begin(ids)); }

Watershed& by_id(Tree& tree, int id) { return (*tree.watersheds)[static_cast<std::size_t>(position_of(id))]; }

// Two chains of three links, one each way: the runoff scale of 9 copies 5, which copies 2;
// the transfer half-life of 2 copies 5, which copies 9. Only the two ends are searched.
void tie_chains(Tree& tree) {
    for (const int id : ids) {
        Watershed& w = by_id(tree, id);
        w.transfer.runsee = {.value = 10.0f * static_cast<float>(id), .lower = 1.0f, .upper = 500.0f};
        w.transfer.halflife.param = {.value = 0.1f * static_cast<float>(id), .lower = 0.05f, .upper = 10.0f};
    }
    by_id(tree, 2).transfer.runsee.opti = true;
    by_id(tree, 5).transfer.runsee.sameas = 2;
    by_id(tree, 9).transfer.runsee.sameas = 5;
    by_id(tree, 9).transfer.halflife.param.opti = true;
    by_id(tree, 5).transfer.halflife.param.sameas = 9;
    by_id(tree, 2).transfer.halflife.param.sameas = 5;
}

void expect_chains_resolved(Tree& tree) {
    for (const int id : {5, 9}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(by_id(tree, id).transfer.runsee.value, by_id(tree, 2).transfer.runsee.value);
    }
    for (const int id : {2, 5}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(by_id(tree, id).transfer.halflife.param.value, by_id(tree, 9).transfer.halflife.param.value);
    }
}

// A calibration record holding only a tree, with the mask and the order by decreasing id
// that the set-up gives: enough for the vector's operations.
Opti_simulation vector_record(Tree tree) {
    Opti_simulation opti;
    opti.tree = std::move(tree);
    const auto n = opti.tree.watersheds->size();
    opti.mask.emplace(n, true);
    opti.watershed_order.emplace(n);
    std::iota(opti.watershed_order->begin(), opti.watershed_order->end(), 0);
    std::sort(opti.watershed_order->begin(), opti.watershed_order->end(), [&](auto a, auto b) {
        return (*opti.tree.watersheds)[static_cast<std::size_t>(a)].id >
               (*opti.tree.watersheds)[static_cast<std::size_t>(b)].id;
    });
    return opti;
}

}  // namespace

TEST(calibration_ties, one_update_resolves_chains_both_ways) {
    Tree tree = tree_of(links);
    for (Watershed& w : *tree.watersheds) w.groundwater.reservoirs.emplace(1);
    tie_chains(tree);
    Opti_simulation opti = vector_record(std::move(tree));
    Error error;
    opti.init_param(error);
    ASSERT_FALSE(error) << error->message;

    // A move of the search: both searched ends change, then one update of the ties.
    std::vector<Parameter> x(2);
    opti.get_param_opti(x);
    for (Parameter& p : x) p.value = p.value + 3.0f;
    opti.set_param_opti(x);
    opti.set_param_sameas_values();
    opti.set_param();

    EXPECT_EQ(by_id(opti.tree, 2).transfer.runsee.value, 23.0f);
    EXPECT_FLOAT_EQ(by_id(opti.tree, 9).transfer.halflife.param.value, 3.9f);
    expect_chains_resolved(opti.tree);
}

namespace {

// The vector record of the three watersheds, the Thornthwaite capacity of each starting at
// its id and tied as `sameas` says (for 9, 2 and 5).
Opti_simulation capacities_tied(const int (&sameas)[3]) {
    Tree tree = tree_of(links);
    for (int i = 0; i < 3; ++i) {
        Watershed& w = by_id(tree, ids[i]);
        w.groundwater.reservoirs.emplace(1);
        w.thornthwaite.capacity = {.value = static_cast<float>(ids[i]), .upper = 100.0f, .sameas = sameas[i]};
    }
    return vector_record(std::move(tree));
}

}  // namespace

TEST(calibration_ties, ties_without_an_end_keep_their_values) {
    const struct {
        const char* name;
        int sameas[3];          // of the Thornthwaite capacity of 9, 2 and 5
        float expected[3];      // their values after an update (each starts at its id)
    } cases[] = {
        {"tied to itself", {9, 0, 0}, {9.0f, 2.0f, 5.0f}},
        {"tied to no watershed", {0, 0, 4}, {9.0f, 2.0f, 5.0f}},
        {"chain ending on a tie to no watershed", {5, 0, 4}, {5.0f, 2.0f, 5.0f}},
        {"chain ending on a tie to itself", {5, 0, 5}, {5.0f, 2.0f, 5.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opti_simulation opti = capacities_tied(c.sameas);
        Error error;
        opti.init_param(error);
        ASSERT_FALSE(error) << error->message;
        opti.set_param_sameas_values();
        opti.set_param();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(by_id(opti.tree, ids[i]).thornthwaite.capacity.value, c.expected[i]) << ids[i];
    }
}

TEST(calibration_ties, a_cycle_of_ties_is_refused) {
    // Watersheds in array order 9, 2, 5: the first entry on or into a cycle is reported,
    // with the watersheds in the order the ties run.
    const struct {
        const char* name;
        int sameas[3];  // of the Thornthwaite capacity of 9, 2 and 5
        const char* message;
    } cases[] = {
        {"two that name each other", {2, 9, 0},
         "Sameas ties of thornthwaite.capacity form a cycle: watershed 9 -> 2 -> 9."},
        {"three in a ring", {5, 9, 2},
         "Sameas ties of thornthwaite.capacity form a cycle: watershed 9 -> 5 -> 2 -> 9."},
        {"a chain into a loop", {2, 5, 2},
         "Sameas ties of thornthwaite.capacity lead into a cycle: watershed 9 -> 2 -> 5 -> 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opti_simulation opti = capacities_tied(c.sameas);
        Error error;
        opti.init_param(error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
}

namespace {

// Rainfall and PET over two years for the three watersheds, and observed flows made by a
// run of the basin as it stands.
Run_setup observed_basin() {
    std::vector<float> rain(730);
    std::vector<float> pet(730);
    for (std::size_t t = 0; t < rain.size(); ++t) {
        rain[t] = (t * 7919) % 11 < 4 ? static_cast<float>((t * 104729) % 37) : 0.0f;
        pet[t] = 2.0f + 1.5f * std::sin(6.2831853f * static_cast<float>(t) / 365.0f);
    }
    Run_setup setup(tree_of(links), inputs_of(3, daily({rain, rain, rain}), daily({pet, pet, pet})));
    for (Watershed& w : *setup.tree.watersheds) {
        w.river.area.value = 100.0f;
        w.thornthwaite.capacity.value = 40.0f;
        w.progressive.capacity.value = 0.0f;
        w.transfer.runsee.value = 80.0f;
        w.transfer.halflife.param.opti = false;
        w.groundwater.reservoirs.emplace(1);
        w.groundwater.reservoirs->at(0).halflife.halflife_baseflow.value = 1.0f;
    }
    Simulation truth = setup.simulation();
    Error error;
    truth.super_run(error);
    EXPECT_FALSE(error);
    std::vector<std::vector<float>> columns;
    for (int w = 0; w < truth.outputs.riverflow.nvar; ++w) {
        const std::span<const float> c = truth.outputs.riverflow.column(w);
        columns.emplace_back(c.begin(), c.end());
    }
    setup.inputs.riverobs = daily(columns);
    setup.inputs.riverobs.nodata = -2.0f;
    return setup;
}

}  // namespace

TEST(calibration_ties, every_tied_value_is_its_roots_after_a_calibration) {
    Run_setup setup = observed_basin();
    tie_chains(setup.tree);
    Optimization_settings settings;
    settings.starting_date.init_from_sec_date(My_date::unset);
    settings.ending_date.init_from_sec_date(My_date::unset);
    settings.method = "all";
    settings.maxit = 40;
    Opti_simulation opti;
    Error error;
    opti.init_opti(settings, setup.settings, setup.inputs, setup.states, setup.tree, setup.output_settings, error);
    ASSERT_FALSE(error) << error->message;
    opti.optimize(error);
    ASSERT_FALSE(error) << error->message;

    // The search moved both ends, and the run the record holds used the tied values.
    EXPECT_NE(by_id(opti.tree, 2).transfer.runsee.value, 20.0f);
    EXPECT_NE(by_id(opti.tree, 9).transfer.halflife.param.value, 0.9f);
    expect_chains_resolved(opti.tree);
}
