/*
 * Checks the initial values of a default Watershed. It also checks that copying a Watershed or a
 * Tree duplicates names, optional vectors and nested reservoirs. Changes made through the copy
 * must therefore leave the original unchanged.
 */
#include "parameters/tree.hpp"
#include "parameters/watershed.hpp"

#include <gtest/gtest.h>

namespace {

// Optional members start empty, and the numeric defaults include the parameter bounds.
TEST(watershed, defaults) {
    const Watershed w;
    EXPECT_FALSE(w.name.has_value());
    EXPECT_EQ(w.id, 1);
    EXPECT_EQ(w.index, 0);
    EXPECT_EQ(w.downstream_id, 0);
    EXPECT_EQ(w.downstream_index, -1);
    EXPECT_FALSE(w.upstream_indices.has_value());
    EXPECT_EQ(w.strahler_order, 1);
    EXPECT_FALSE(w.is_leaf);
    EXPECT_FALSE(w.is_confluence);
    EXPECT_FALSE(w.unit_time_step);
    EXPECT_FALSE(w.meteo.columns.has_value());
    EXPECT_FALSE(w.meteo.weights.has_value());
    EXPECT_EQ(w.forecast.river.halflife, 0);
    EXPECT_FALSE(w.forecast.groundwater.halflife_estimation);

    EXPECT_FALSE(w.river.obslim.has_value());
    EXPECT_EQ(w.river.area.value, 1);
    EXPECT_FALSE(w.river.area.has_bounds);
    EXPECT_FALSE(w.river.exchange_riverflow.has_bounds);
    EXPECT_EQ(w.river.concentration_time.param.upper, 10);
    EXPECT_EQ(w.river.propagation_time.param.upper, 45);
    EXPECT_EQ(w.river.weight, 1);
    EXPECT_EQ(w.river.total_area, 0);
    EXPECT_EQ(w.river.corrected_area, 0);

    EXPECT_EQ(w.groundwater.observed_reservoir, 1);
    EXPECT_FALSE(w.groundwater.direct_reservoir_pumping);
    EXPECT_EQ(w.groundwater.weight, 0);
    EXPECT_FALSE(w.groundwater.obslim.has_value());
    EXPECT_FALSE(w.groundwater.base_level.has_bounds);
    EXPECT_FALSE(w.groundwater.reservoirs.has_value());

    EXPECT_EQ(w.correction.rainfall.lower, -10);
    EXPECT_EQ(w.correction.pet.upper, 15);
    EXPECT_EQ(w.correction.area.value, 1);
    // Of the parameters checked here, only the area correction has bounds by default, with a lower
    // bound of 0.001.
    EXPECT_EQ(w.correction.area.lower, 0.001f);
    EXPECT_TRUE(w.correction.area.has_bounds);

    EXPECT_EQ(w.progressive.capacity.value, 150);
    EXPECT_EQ(w.transfer.runsee.value, 100);
    EXPECT_FALSE(w.influence.groundwater.has_value());
}

// Every optional in b is changed through the copy, and a must keep its own values.
TEST(watershed, copy_is_deep) {
    Watershed a;
    a.name = "upper valley";
    a.groundwater.reservoirs.emplace(2);
    a.influence.init_influences(2);
    a.meteo.columns = std::vector<int>{0, 3};
    a.river.obslim = std::vector<float>{1, 2};

    Watershed b = a;
    ASSERT_TRUE(b.groundwater.reservoirs && b.influence.groundwater && b.meteo.columns &&
                b.river.obslim && b.name);
    b.name->append(" (copy)");
    b.groundwater.reservoirs->at(1).level = 42;
    // Popping after writing element 1 also checks that the vectors' sizes are separate: a keeps 2
    // reservoirs.
    b.groundwater.reservoirs->pop_back();
    b.influence.groundwater->at(0).level_rise = 3;
    b.meteo.columns->at(1) = 9;
    b.river.obslim->at(0) = 7;

    EXPECT_EQ(*a.name, "upper valley");
    ASSERT_EQ(a.groundwater.reservoirs->size(), 2u);
    EXPECT_EQ(a.groundwater.reservoirs->at(1).level, 0);
    EXPECT_EQ(a.influence.groundwater->at(0).level_rise, 0);
    EXPECT_EQ(a.meteo.columns->at(1), 3);
    EXPECT_EQ(a.river.obslim->at(0), 1);
}

TEST(watershed, tree_copy_is_deep) {
    Tree a;
    a.config_default_tree();
    a.watersheds->front().groundwater.reservoirs.emplace(1);
    a.set_strahler_order();

    Tree b = a;
    ASSERT_TRUE(b.watersheds && b.windices);
    b.watersheds->front().groundwater.reservoirs->front().level = 5;
    b.watersheds->front().id = 8;
    b.windices->clear();

    EXPECT_EQ(a.watersheds->front().groundwater.reservoirs->front().level, 0);
    EXPECT_EQ(a.watersheds->front().id, 1);
    // windices is checked for independence as well: a keeps its single index after b's vector is
    // cleared.
    EXPECT_EQ(a.windices->size(), 1u);
}

}  // namespace
