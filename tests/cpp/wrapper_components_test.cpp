/*
 * Tests the wrapper's component entry points. From a record handle's code, an element code and an
 * id, the get call returns the address of one member, and the set call copies a caller's record
 * into that member. The vector calls read a list as element addresses or replace it with copies.
 * Each test allocates records through Owned, calls the flat functions through the helpers below,
 * and checks the typed record reached with as. The cases cover unserved triples, read-only rows,
 * copies taken from the record's own parts, components created when absent, and derived state kept
 * consistent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wrapper_fixture.hpp"
#include "wrapper_ftopy.hpp"

namespace {

using wrapper_fixture::Owned;

// found starts at nullptr, so a triple the wrapper leaves unanswered reads as nullptr.
void* component(Owned& h, std::int32_t element, std::int32_t id) {
    void* found = nullptr;
    wrapper_get_derived_type(&h.ptr, &h.code, &found, &element, &id);
    return found;
}

// Passes the address of the source pointer, as the flat interface takes every argument by address.
void set_component(Owned& h, void* source, std::int32_t element, std::int32_t id) {
    wrapper_set_derived_type(&h.ptr, &h.code, &source, &element, &id);
}

// The size query comes first so out has room for every address the second call writes.
std::vector<void*> elements(Owned& h, std::int32_t element, std::int32_t id) {
    std::int32_t n = -1;
    wrapper_get_vector_size_derived_type(&h.ptr, &h.code, &n, &element, &id);
    std::vector<void*> out(static_cast<std::size_t>(n), nullptr);
    wrapper_get_vector_derived_type(&h.ptr, &h.code, &n, out.data(), &element, &id);
    return out;
}

// records is taken by value so a braced list of addresses, including nullptr or none, can be
// passed directly.
void replace_list(Owned& h, std::vector<void*> records, std::int32_t element, std::int32_t id) {
    const auto n = static_cast<std::int32_t>(records.size());
    wrapper_set_vector_derived_type(&h.ptr, &h.code, &n, records.data(), &element, &id);
}

// Each case pairs a triple with the member address expected inside the allocated record. The check
// is address identity, so two members with equal contents cannot be mistaken for each other.
TEST(wrapper_components, each_triple_reaches_the_component_it_names) {
    const struct {
        std::int32_t code, element, id;
        void* (*expected)(void* record);
    } cases[] = {
        {4, 3, 2, [](void* r) -> void* { return &static_cast<Correction*>(r)->rainfall; }},
        {10, 3, 1, [](void* r) -> void* { return &static_cast<Overflow*>(r)->halflife.param; }},
        {14, 3, 0, [](void* r) -> void* { return &static_cast<Groundwater_reservoir*>(r)->halflife.halflife_baseflow; }},
        {14, 3, 1, [](void* r) -> void* { return &static_cast<Groundwater_reservoir*>(r)->halflife.halflife_drainage; }},
        {14, 10, 0, [](void* r) -> void* { return &static_cast<Groundwater_reservoir*>(r)->overflow; }},
        {17, 3, 3, [](void* r) -> void* { return &static_cast<River*>(r)->propagation_time.param; }},
        {19, 13, 1, [](void* r) -> void* { return &static_cast<Forecast_settings*>(r)->pumping_date.date; }},
        {26, 3, 1, [](void* r) -> void* { return &static_cast<Pumping_reservoir*>(r)->halflife_fall.param; }},
        {27, 26, 1, [](void* r) -> void* { return &static_cast<Pumping*>(r)->river; }},
        {32, 43, 0, [](void* r) -> void* { return &static_cast<Watershed*>(r)->influence; }},
        {38, 35, 5, [](void* r) -> void* { return &static_cast<Input_collection*>(r)->groundwaterobs; }},
        {38, 35, 6, [](void* r) -> void* { return &static_cast<Input_collection*>(r)->riverpumping; }},
        {40, 36, 22, [](void* r) -> void* { return &static_cast<Output_collection*>(r)->rivbud_pump; }},
        {40, 37, 0, [](void* r) -> void* { return &static_cast<Output_collection*>(r)->final_states; }},
        {41, 37, 12, [](void* r) -> void* { return &static_cast<Model*>(r)->init_states; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.element << " " << c.id);
        Owned h(c.code);
        EXPECT_EQ(component(h, c.element, c.id), c.expected(h.ptr));
    }
    // Unserved: an id beyond a row, a known id under another element, a code without a kind.
    const struct {
        std::int32_t code, element, id;
    } unserved[] = {{4, 3, 3}, {40, 36, 23}, {17, 10, 0}, {32, 16, 1}, {23, 3, 0}, {13, 13, 0}, {41, 36, 0}};
    // found starts at a sentinel address, so an output left untouched is told apart from one set
    // to nullptr.
    for (const auto& c : unserved) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.element << " " << c.id);
        Owned h(c.code);
        int sentinel = 0;
        void* found = &sentinel;
        std::int32_t element = c.element, id = c.id;
        wrapper_get_derived_type(&h.ptr, &h.code, &found, &element, &id);
        EXPECT_EQ(found, &sentinel);
    }
}

TEST(wrapper_components, a_set_component_is_a_copy_at_the_same_address_under_its_setter_rule) {
    // Members not named keep their defaults; has_bounds is true here.
    Parameter bounded{.value = 5.0f, .lower = 1.0f, .upper = 9.0f, .has_bounds = true};
    Owned river(17);
    Owned groundwater(31);
    Owned pumping(26);
    // Ids 0 and 1 of a river take the value 5 but not the bounds, as the area and
    // exchange_riverflow checks show. Id 2 keeps the bounds on concentration_time.param.
    for (std::int32_t id : {0, 1}) set_component(river, &bounded, 3, id);
    set_component(groundwater, &bounded, 3, 0);
    set_component(pumping, &bounded, 3, 2);
    set_component(river, &bounded, 3, 2);
    const River& r = river.as<River>();
    EXPECT_EQ(r.area.value, 5.0f);
    EXPECT_FALSE(r.area.has_bounds);
    EXPECT_FALSE(r.exchange_riverflow.has_bounds);
    EXPECT_TRUE(r.concentration_time.param.has_bounds);
    EXPECT_EQ(r.concentration_time.param.upper, 9.0f);
    EXPECT_FALSE(groundwater.as<Groundwater>().base_level.has_bounds);
    EXPECT_EQ(groundwater.as<Groundwater>().base_level.value, 5.0f);
    EXPECT_FALSE(pumping.as<Pumping_reservoir>().coefficient.has_bounds);
    EXPECT_EQ(pumping.as<Pumping_reservoir>().coefficient.value, 5.0f);
    // and a parameter with bounds keeps them when given one without
    Parameter unbounded = bounded;
    unbounded.has_bounds = false;
    unbounded.lower = 2.0f;
    // Id 3 reaches propagation_time.param. It keeps has_bounds from before, yet lower takes the
    // new 2.0.
    set_component(river, &unbounded, 3, 3);
    EXPECT_TRUE(r.propagation_time.param.has_bounds);
    EXPECT_EQ(r.propagation_time.param.lower, 2.0f);

    // A record copied into itself, or into a component holding it, comes out whole.
    Owned watershed(32);
    Watershed& w = watershed.as<Watershed>();
    w.groundwater.reservoirs = std::vector<Groundwater_reservoir>(2);
    (*w.groundwater.reservoirs)[1].level = 7.0f;
    // block is the address of the watershed's own groundwater member. Setting it from itself must
    // copy the two reservoirs before the old ones go, which the size and the level 7.0 confirm.
    void* block = component(watershed, 31, 0);
    set_component(watershed, block, 31, 0);
    EXPECT_EQ(component(watershed, 31, 0), block);
    ASSERT_EQ(w.groundwater.reservoirs->size(), 2u);
    EXPECT_EQ((*w.groundwater.reservoirs)[1].level, 7.0f);

    // Read-only rows change nothing.
    Owned outputs(40);
    Output given;
    given.allocate_from_integer(3, 1);
    // Row 36,0 of an output collection is read only, so riverflow stays without data.
    set_component(outputs, &given, 36, 0);
    EXPECT_FALSE(outputs.as<Output_collection>().riverflow.data);
}

TEST(wrapper_components, a_date_is_reached_by_its_calendar_value_and_set_with_its_count) {
    Owned settings(21);
    auto& start = settings.as<Simulation_settings>().starting_date;
    EXPECT_EQ(component(settings, 13, 0), &start.date);
    Datetime date{2020, 3, 1};
    // Besides the calendar value, sec_date is filled from mod_dates::seconds_since_epoch.
    set_component(settings, &date, 13, 0);
    EXPECT_EQ(start.date, date);
    EXPECT_EQ(start.sec_date, mod_dates::seconds_since_epoch(date));
    // Id 1 is the ending date; given {9999,12,31}, it reports is_unset.
    Datetime unset{9999, 12, 31};
    set_component(settings, &unset, 13, 1);
    EXPECT_TRUE(settings.as<Simulation_settings>().ending_date.is_unset());
}

TEST(wrapper_components, error_records_and_meteorological_series_are_made_when_absent) {
    Owned model(41);
    EXPECT_FALSE(model.as<Model>().error);
    // Reaching a missing error record creates it, with status 0 rather than the -1 a freshly
    // allocated one holds.
    auto* error = static_cast<toml_error*>(component(model, 33, 3));
    ASSERT_TRUE(model.as<Model>().error);
    EXPECT_EQ(error, &*model.as<Model>().error);
    EXPECT_EQ(error->status, 0);
    toml_error other{-1, "x"};
    set_component(model, &other, 33, 0);  // read only
    EXPECT_EQ(error->status, 0);

    Owned inputs(38);
    Input_collection& collection = inputs.as<Input_collection>();
    EXPECT_FALSE(collection.snow);
    // A missing series is created on first reach, and a second reach returns the same address.
    void* snow = component(inputs, 35, 3);
    ASSERT_TRUE(collection.snow);
    EXPECT_EQ(snow, mod_input_collection::series(collection.snow));
    EXPECT_EQ(component(inputs, 35, 3), snow);
    void* temperature = component(inputs, 35, 2);
    EXPECT_EQ(temperature, mod_input_collection::series(collection.temperature));

    // A series set from itself: the copy is taken before the slot is replaced.
    Input& rainfall = *static_cast<Input*>(component(inputs, 35, 0));
    // A 4 by 2 series holds 8 values, so index 7 is the last one.
    rainfall.allocate_from_integer(4, 2);
    (*rainfall.data)[7] = 3.5f;
    // rainfall refers into the collection itself, so the copy must be taken before the slot is
    // replaced.
    set_component(inputs, &rainfall, 35, 0);
    const Input* after = mod_input_collection::series(collection.rainfall);
    ASSERT_TRUE(after && after->data);
    EXPECT_EQ((*after->data)[7], 3.5f);
}

TEST(wrapper_components, model_inputs_are_copied_sized_to_the_tree_and_checked) {
    Owned model(41);
    Model& m = model.as<Model>();
    m.tree.config_default_tree();
    Input_collection given;
    given.rainfall.emplace(std::in_place_type<Input>);
    // Setting the inputs writes through to the given collection as well, creating its missing
    // series before the copy. nwatershed takes the single watershed of the default tree, and the
    // check leaves an error with status -1.
    set_component(model, &given, 38, 0);
    // The missing series were made in the given collection and copied.
    EXPECT_TRUE(given.snow && given.temperature);
    EXPECT_TRUE(m.inputs.snow && m.inputs.temperature);
    EXPECT_EQ(m.inputs.nwatershed, 1);
    ASSERT_TRUE(m.error);  // no rainfall value
    EXPECT_EQ(m.error->status, -1);

    Input& rain = *mod_input_collection::series(given.rainfall);
    rain.allocate_from_integer(2, 1);
    given.pet.emplace(std::in_place_type<Input>);
    mod_input_collection::series(given.pet)->allocate_from_integer(2, 1);
    // With rainfall and pet holding 2 by 1 data, the check passes and the earlier error is
    // cleared.
    set_component(model, &given, 38, 0);
    EXPECT_FALSE(m.error);
    // The model's inputs given back to it.
    set_component(model, &m.inputs, 38, 0);
    EXPECT_FALSE(m.error);
    EXPECT_EQ(mod_input_collection::series(m.inputs.rainfall)->ntime, 2);
}

TEST(wrapper_components, a_simulation_serves_the_components_of_the_kind_it_holds) {
    const struct {
        std::int32_t code;
        bool calibration, forecast;
    } kinds[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.code);
        Owned sim(k.code);
        Simulation& s = *sim.as<Ptr_sim>().simulation;
        EXPECT_EQ(component(sim, 34, 5), &s.tree);
        EXPECT_EQ(component(sim, 40, 0), &s.outputs);
        // The calibration and forecast components answer nullptr unless the held simulation is of
        // that kind.
        EXPECT_EQ(component(sim, 22, 0) != nullptr, k.calibration);
        EXPECT_EQ(component(sim, 19, 0) != nullptr, k.forecast);
        EXPECT_EQ(component(sim, 39, 0) != nullptr, k.forecast);
        Tree tree;
        tree.config_default_tree();
        // The tree row of a simulation is read only, so its watersheds stay absent.
        set_component(sim, &tree, 34, 0);  // read only
        EXPECT_FALSE(s.tree.watersheds);
    }
    // The kind held decides, not the code.
    Owned sim(0);
    // The code stays 0, but the held object is now a Forecast_simulation, so the forecast outputs
    // become reachable.
    sim.as<Ptr_sim>().simulation = std::make_unique<Forecast_simulation>();
    EXPECT_NE(component(sim, 39, 0), nullptr);
}

TEST(wrapper_components, lists_are_read_as_addresses_and_replaced_by_copies) {
    Owned groundwater(31);
    auto& reservoirs = groundwater.as<Groundwater>().reservoirs;
    // An absent reservoir list reads as empty.
    EXPECT_TRUE(elements(groundwater, 14, 0).empty());
    Groundwater_reservoir a, b;
    a.level = 1.0f;
    b.level = 2.0f;
    replace_list(groundwater, {&a, &b}, 14, 0);
    ASSERT_TRUE(reservoirs);
    std::vector<void*> views = elements(groundwater, 14, 0);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1], &(*reservoirs)[1]);
    // Given its own elements, reversed: copies made before the old ones go, at new addresses.
    replace_list(groundwater, {views[1], views[0]}, 14, 0);
    ASSERT_EQ(reservoirs->size(), 2u);
    EXPECT_EQ((*reservoirs)[0].level, 2.0f);
    EXPECT_EQ((*reservoirs)[1].level, 1.0f);
    EXPECT_NE(&(*reservoirs)[0], views[0]);
    // A null record changes nothing; an empty list leaves the array present and empty.
    replace_list(groundwater, {&a, nullptr}, 14, 0);
    EXPECT_EQ(reservoirs->size(), 2u);
    // For reservoirs an empty list leaves the vector present and empty. For the influence list
    // below, an empty list makes it absent.
    replace_list(groundwater, {}, 14, 0);
    ASSERT_TRUE(reservoirs);
    EXPECT_TRUE(reservoirs->empty());

    Owned influence(43);
    Pumping_reservoir p;
    replace_list(influence, {&p}, 26, 0);
    EXPECT_EQ(influence.as<Influence>().groundwater->size(), 1u);
    replace_list(influence, {}, 26, 0);
    EXPECT_FALSE(influence.as<Influence>().groundwater);

    // The count query consults the element code too.
    EXPECT_TRUE(elements(influence, 14, 0).empty());
}

TEST(wrapper_components, one_element_is_reached_and_a_date_of_a_series_set_in_place) {
    Owned series(35);
    Datetime d1{2000, 1, 1}, d2{2000, 1, 2};
    // Replacing an input's dates sets ntime to their count and fills each sec_date.
    replace_list(series, {&d1, &d2}, 13, 0);
    Input& input = series.as<Input>();
    EXPECT_EQ(input.ntime, 2);
    ASSERT_TRUE(input.dates);
    EXPECT_EQ((*input.dates)[1].sec_date, mod_dates::seconds_since_epoch(d2));
    const std::int32_t element = 13, id = 0;
    // Only k 0 and 1 fall inside the two dates; -1 and 2 yield nullptr.
    for (std::int32_t k : {-1, 0, 1, 2}) {
        void* out = nullptr;
        wrapper_get_element_derived_type(&series.ptr, &series.code, &k, &out, &element, &id);
        EXPECT_EQ(out, k == 0 || k == 1 ? &(*input.dates)[static_cast<std::size_t>(k)].date : nullptr) << k;
    }
    Datetime d3{2001, 6, 1};
    void* source = &d3;
    const std::int32_t k = 1;
    // Setting element 1 copies the date and recomputes its seconds.
    wrapper_set_element_derived_type(&series.ptr, &series.code, &k, &source, &element, &id);
    EXPECT_EQ((*input.dates)[1].date, d3);
    EXPECT_EQ((*input.dates)[1].sec_date, mod_dates::seconds_since_epoch(d3));
}

TEST(wrapper_components, replaced_watersheds_are_renumbered_outlets_with_a_consistent_tree) {
    Owned tree(34);
    Tree& t = tree.as<Tree>();
    Watershed w1, w2, w3;
    w1.id = 7;
    w2.id = 12;
    w2.downstream_id = 7;
    w3.id = 30;
    w3.is_confluence = true;
    w3.river.concentration_time.param.value = 2.5f;
    // The given ids and downstream links are dropped. Ids become 1..3 and indices 0..2, and each
    // watershed becomes an outlet with downstream id 0, downstream index -1, an empty upstream
    // list and Strahler order 1.
    replace_list(tree, {&w1, &w2, &w3}, 32, 0);
    EXPECT_EQ(t.nwatershed, 3);
    for (int k = 0; k < 3; ++k) {
        const Watershed& w = (*t.watersheds)[static_cast<std::size_t>(k)];
        EXPECT_EQ(w.id, k + 1);
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.downstream_id, 0);
        EXPECT_EQ(w.downstream_index, -1);
        EXPECT_TRUE(w.upstream_indices && w.upstream_indices->empty());
        EXPECT_EQ(w.strahler_order, 1);
    }
    EXPECT_EQ(*t.windices, (std::vector<int>{0, 1, 2}));
    // nconfl counts the one watershed marked as a confluence.
    EXPECT_EQ(t.nconfl, 1);
    // lag_ceiling is derived on replacement; it is 3 for a concentration time of 2.5.
    EXPECT_EQ((*t.watersheds)[2].river.concentration_time.lag_ceiling, 3);

    // An empty list zeroes the counts but leaves watersheds and windices present and empty.
    replace_list(tree, {}, 32, 0);
    EXPECT_EQ(t.nwatershed, 0);
    ASSERT_TRUE(t.watersheds);
    EXPECT_TRUE(t.watersheds->empty());
    EXPECT_TRUE(t.windices && t.windices->empty());
    EXPECT_EQ(t.nconfl, 0);
}

TEST(wrapper_components, read_only_lists_and_dates_of_output_collections) {
    Owned outputs(40);
    Output_collection& o = outputs.as<Output_collection>();
    o.gw_h = std::vector<Output>(2);
    o.dates = std::vector<Datetime>(3);
    // Element 36 with id 4 lists gw_h; id 8, whose list is absent, reads empty. Element 13 lists
    // the dates.
    EXPECT_EQ(elements(outputs, 36, 4).size(), 2u);
    EXPECT_TRUE(elements(outputs, 36, 8).empty());
    EXPECT_EQ(elements(outputs, 13, 0).size(), 3u);
    Output given;
    // Lists of an output collection are read only, so gw_h keeps its two entries.
    replace_list(outputs, {&given}, 36, 4);
    EXPECT_EQ(o.gw_h->size(), 2u);

    Owned forecast(39);
    Forecast_output_collection& f = forecast.as<Forecast_output_collection>();
    // A forecast output collection does accept replacement, by copies of the given output.
    replace_list(forecast, {&given, &given}, 36, 1);
    ASSERT_TRUE(f.watertable);
    EXPECT_EQ(f.watertable->size(), 2u);
    EXPECT_FALSE(f.riverflow);
    // An empty list under id 0 makes riverflow present and empty.
    replace_list(forecast, {}, 36, 0);
    EXPECT_TRUE(f.riverflow && f.riverflow->empty());
}

}  // namespace
