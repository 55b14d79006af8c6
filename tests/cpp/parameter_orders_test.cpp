// The orders in which the model file, the calibration vector and the calibration set-up
// meet a watershed's parameters: the reading order shows in which fault is reported
// first, the vector's order and scaling in every calibrated result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "records/watershed_record.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation_fixture.hpp"

namespace {

using namespace simulation_fixture;

// Every parameter of a watershed with two groundwater reservoirs and one influence store,
// by the key path the model file gives it, reached member by member.
struct Named {
    std::string path;
    // Holds no watershed of its own, so the same entry reaches the matching member of any
    // watershed or copy passed to it, for reading or for writing.
    std::function<Parameter&(Watershed&)> reach;
};

// Builds 41 entries: 31 listed here, then 5 for each of two reservoirs. The order of the list is
// not the reading order; the first test recovers that separately. Reservoir and influence members
// are reached with `at()`, so a watershed needs two reservoirs and one influence store, as built
// by `one_watershed`, before `reach` is called on it.
std::vector<Named> every_parameter() {
    // Captures `k` by value, so each reservoir entry keeps its own index after the loop below has
    // moved on.
    const auto reservoir = [](std::size_t k) {
        return [k](Watershed& w) -> Groundwater_reservoir& { return w.groundwater.reservoirs->at(k); };
    };
    std::vector<Named> out{
        {"correction.rainfall", [](Watershed& w) -> Parameter& { return w.correction.rainfall; }},
        {"correction.pet", [](Watershed& w) -> Parameter& { return w.correction.pet; }},
        {"correction.area", [](Watershed& w) -> Parameter& { return w.correction.area; }},
        {"river.area", [](Watershed& w) -> Parameter& { return w.river.area; }},
        {"river.exchange_riverflow", [](Watershed& w) -> Parameter& { return w.river.exchange_riverflow; }},
        {"river.concentration_time", [](Watershed& w) -> Parameter& { return w.river.concentration_time.param; }},
        {"river.propagation_time", [](Watershed& w) -> Parameter& { return w.river.propagation_time.param; }},
        {"thornthwaite.capacity", [](Watershed& w) -> Parameter& { return w.thornthwaite.capacity; }},
        {"progressive.capacity", [](Watershed& w) -> Parameter& { return w.progressive.capacity; }},
        {"transfer.runsee", [](Watershed& w) -> Parameter& { return w.transfer.runsee; }},
        {"transfer.halflife", [](Watershed& w) -> Parameter& { return w.transfer.halflife.param; }},
        {"transfer.overflow.threshold", [](Watershed& w) -> Parameter& { return w.transfer.overflow.threshold; }},
        {"transfer.overflow.halflife", [](Watershed& w) -> Parameter& { return w.transfer.overflow.halflife.param; }},
        {"groundwater.base_level", [](Watershed& w) -> Parameter& { return w.groundwater.base_level; }},
        {"groundwater.storage.coefficient",
         [](Watershed& w) -> Parameter& { return w.groundwater.storage.coefficient; }},
        {"snow.correction.temperature", [](Watershed& w) -> Parameter& { return w.snow.correction.temperature; }},
        {"snow.correction.pet", [](Watershed& w) -> Parameter& { return w.snow.correction.pet; }},
        {"snow.correction.rainfall", [](Watershed& w) -> Parameter& { return w.snow.correction.rainfall; }},
        {"snow.degree_day.coefficient", [](Watershed& w) -> Parameter& { return w.snow.degree_day.coefficient; }},
        {"snow.degree_day.temperature", [](Watershed& w) -> Parameter& { return w.snow.degree_day.temperature; }},
        {"snow.retention", [](Watershed& w) -> Parameter& { return w.snow.retention_capacity; }},
        {"snow.melting", [](Watershed& w) -> Parameter& { return w.snow.melting; }},
        {"pumping.river.coefficient", [](Watershed& w) -> Parameter& { return w.pumping.river.coefficient; }},
        {"pumping.river.halflife_rise",
         [](Watershed& w) -> Parameter& { return w.pumping.river.halflife_rise.param; }},
        {"pumping.river.halflife_fall",
         [](Watershed& w) -> Parameter& { return w.pumping.river.halflife_fall.param; }},
        {"pumping.groundwater.coefficient",
         [](Watershed& w) -> Parameter& { return w.pumping.groundwater.coefficient; }},
        {"pumping.groundwater.halflife_rise",
         [](Watershed& w) -> Parameter& { return w.pumping.groundwater.halflife_rise.param; }},
        {"pumping.groundwater.halflife_fall",
         [](Watershed& w) -> Parameter& { return w.pumping.groundwater.halflife_fall.param; }},
        {"influence.groundwater.1.coefficient",
         [](Watershed& w) -> Parameter& { return w.influence.groundwater->at(0).coefficient; }},
        {"influence.groundwater.1.halflife_rise",
         [](Watershed& w) -> Parameter& { return w.influence.groundwater->at(0).halflife_rise.param; }},
        {"influence.groundwater.1.halflife_fall",
         [](Watershed& w) -> Parameter& { return w.influence.groundwater->at(0).halflife_fall.param; }},
    };
    // `k` counts from 0 while the paths count from 1: k = 0 gives the prefix "groundwater.1.".
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string prefix = "groundwater." + std::to_string(k + 1) + ".";
        const auto r = reservoir(k);
        out.push_back({prefix + "halflife_drainage",
                       [r](Watershed& w) -> Parameter& { return r(w).halflife.halflife_drainage; }});
        out.push_back({prefix + "halflife_baseflow",
                       [r](Watershed& w) -> Parameter& { return r(w).halflife.halflife_baseflow; }});
        out.push_back({prefix + "exchanges", [r](Watershed& w) -> Parameter& { return r(w).exchanges; }});
        out.push_back({prefix + "overflow.halflife",
                       [r](Watershed& w) -> Parameter& { return r(w).overflow.halflife.param; }});
        out.push_back({prefix + "overflow.threshold",
                       [r](Watershed& w) -> Parameter& { return r(w).overflow.threshold; }});
    }
    return out;
}

// Looks up one entry by exact path match. The list is built once, on the first call, and shared by
// every later call and test.
Parameter& named(Watershed& w, const std::string& path) {
    static const std::vector<Named> all = every_parameter();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Named& n) { return n.path == path; });
    // An unknown path shows up as a test failure that names it.
    if (found == all.end()) ADD_FAILURE() << "no parameter " << path;
    return found->reach(w);
}

// One watershed, id 1, with two reservoirs and one influence store.
Tree one_watershed() {
    Tree tree = tree_of({{1, 0}});
    Watershed& w = tree.watersheds->at(0);
    // Two reservoirs, the number `every_parameter` reaches by index.
    w.groundwater.reservoirs.emplace(2);
    // The store count and `sizes.n_influences` are both set to 1, so the watershed and the tree
    // agree on the number of influence stores.
    w.influence.init_influences(1);
    tree.sizes.n_influences = 1;
    return tree;
}

}  // namespace

// Every parameter table of the section holds a value of the wrong kind: each load reports
// the first one read, which is then mended, so the reports follow the reading order.
TEST(parameter_orders, the_model_file_reads_parameters_in_a_fixed_order) {
    // Sorting by path writes the tables in alphabetical order, which differs from the expected
    // list. A match can therefore only come from the loader's own reading order, not from the
    // order of the text.
    std::vector<Named> parameters = every_parameter();
    std::sort(parameters.begin(), parameters.end(), [](const Named& a, const Named& b) { return a.path < b.path; });
    std::vector<std::string> mended;
    // 41 wrong values need 41 failing loads plus one clean load that ends the loop, hence `<=`
    // rather than `<`.
    for (std::size_t round = 0; round <= parameters.size(); ++round) {
        std::string text;
        for (const Named& p : parameters) {
            const bool fine = std::find(mended.begin(), mended.end(), p.path) != mended.end();
            // A mended parameter gets the number 1.5. Any other gets the string "x", which is
            // valid TOML but the wrong kind for a parameter value.
            text += "[watershed.all." + p.path + "]\nvalue = " + (fine ? "1.5" : "\"x\"") + "\n";
        }
        // Each round starts from a new record and tree, so nothing left by an earlier failed load
        // affects this one.
        Watershed_record record;
        record.keywords.init_keywords();
        record.tree = one_watershed();
        Toml_table root;
        Toml_context context;
        Error error;
        mod_toml_tree::parse_string(text, "model.toml", root, context, error);
        // Parsing must succeed, because only the load step is meant to reject the string values.
        ASSERT_FALSE(error) << error->message;
        record.load_from_toml(root, context, error);
        // No error means every value is now a number, so every parameter has been reported.
        if (!error) break;
        const std::string& message = error->message;
        const std::string head = "Invalid value \"x\" of watershed.all.";
        // For "Invalid value \"x\" of watershed.all.river.area.value: expected …" the text between
        // the head and this marker is "river.area".
        const std::size_t end = message.find(".value: expected");
        // `rfind(head, 0) == 0` checks that the message starts with the head.
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        ASSERT_NE(end, std::string::npos) << message;
        mended.push_back(message.substr(head.size(), end - head.size()));
    }
    const std::vector<std::string> expected{
        "river.area",
        "river.exchange_riverflow",
        "river.concentration_time",
        "river.propagation_time",
        "thornthwaite.capacity",
        "progressive.capacity",
        "transfer.runsee",
        "transfer.halflife",
        "transfer.overflow.halflife",
        "transfer.overflow.threshold",
        "correction.area",
        "correction.rainfall",
        "correction.pet",
        "influence.groundwater.1.coefficient",
        "influence.groundwater.1.halflife_rise",
        "influence.groundwater.1.halflife_fall",
        "pumping.river.coefficient",
        "pumping.river.halflife_rise",
        "pumping.river.halflife_fall",
        "pumping.groundwater.coefficient",
        "pumping.groundwater.halflife_rise",
        "pumping.groundwater.halflife_fall",
        "groundwater.storage.coefficient",
        "groundwater.base_level",
        "groundwater.1.halflife_baseflow",
        "groundwater.1.halflife_drainage",
        "groundwater.1.exchanges",
        "groundwater.1.overflow.halflife",
        "groundwater.1.overflow.threshold",
        "groundwater.2.halflife_baseflow",
        "groundwater.2.halflife_drainage",
        "groundwater.2.exchanges",
        "groundwater.2.overflow.halflife",
        "groundwater.2.overflow.threshold",
        "snow.melting",
        "snow.retention",
        "snow.degree_day.coefficient",
        "snow.degree_day.temperature",
        "snow.correction.temperature",
        "snow.correction.pet",
        "snow.correction.rainfall",
    };
    // Whole-vector equality also fails if a parameter was reported twice or never.
    EXPECT_EQ(mended, expected);
}

namespace {

// A watershed's block in the calibration vector: the parameter of each entry, and the
// factor the vector holds it at.
struct Block_entry {
    // A path as given by `every_parameter`, resolved with `named`.
    const char* path;
    // Value and bounds enter the vector multiplied by this factor, and `set_param` scales them
    // back. Only 1 and 10 occur here.
    float factor;
};

// There are 35 entries in vector order; the list index is the entry's position in `opti_param` and
// its `param_index`. Six of the 41 parameters have no entry: `river.area`,
// `river.exchange_riverflow`, `groundwater.base_level`, both pumping coefficients and the
// influence coefficient. The influence half-lives come fall before rise.
const std::vector<Block_entry> block_of_one_watershed{
    {"correction.rainfall", 1.0f},
    {"correction.pet", 1.0f},
    {"correction.area", 10.0f},
    {"river.concentration_time", 1.0f},
    {"river.propagation_time", 1.0f},
    {"thornthwaite.capacity", 1.0f},
    {"progressive.capacity", 1.0f},
    {"pumping.river.halflife_rise", 1.0f},
    {"pumping.river.halflife_fall", 1.0f},
    {"pumping.groundwater.halflife_rise", 1.0f},
    {"pumping.groundwater.halflife_fall", 1.0f},
    {"transfer.halflife", 1.0f},
    {"transfer.runsee", 1.0f},
    {"transfer.overflow.threshold", 1.0f},
    {"transfer.overflow.halflife", 1.0f},
    {"groundwater.storage.coefficient", 10.0f},
    {"snow.retention", 1.0f},
    {"snow.melting", 1.0f},
    {"snow.correction.temperature", 1.0f},
    {"snow.correction.pet", 1.0f},
    {"snow.correction.rainfall", 1.0f},
    {"snow.degree_day.coefficient", 1.0f},
    {"snow.degree_day.temperature", 1.0f},
    {"groundwater.1.halflife_drainage", 1.0f},
    {"groundwater.1.halflife_baseflow", 1.0f},
    {"groundwater.1.exchanges", 1.0f},
    {"groundwater.1.overflow.halflife", 1.0f},
    {"groundwater.1.overflow.threshold", 1.0f},
    {"groundwater.2.halflife_drainage", 1.0f},
    {"groundwater.2.halflife_baseflow", 1.0f},
    {"groundwater.2.exchanges", 1.0f},
    {"groundwater.2.overflow.halflife", 1.0f},
    {"groundwater.2.overflow.threshold", 1.0f},
    {"influence.groundwater.1.halflife_fall", 1.0f},
    {"influence.groundwater.1.halflife_rise", 1.0f},
};

// The tree is taken by value and moved in, so the caller's tree stays untouched. The mask has one
// `true` per watershed, so every watershed enters the vector.
Opti_simulation vector_of(Tree tree) {
    Opti_simulation opti;
    opti.tree = std::move(tree);
    opti.mask.emplace(opti.tree.watersheds->size(), true);
    return opti;
}

}  // namespace

// Each parameter holds its own value: the vector shows which entry holds which, and at
// what scale, both ways.
TEST(parameter_orders, the_calibration_block_holds_each_parameter_at_its_place_and_scale) {
    Tree tree = one_watershed();
    Watershed& source = tree.watersheds->at(0);
    // Values 1, 2, 3, … in `every_parameter` order let each vector entry be matched to one
    // parameter. The bounds ±1000 are wide enough that no value lies outside them.
    float next = 1.0f;
    for (const Named& p : every_parameter()) {
        p.reach(source) = {.value = next, .lower = -1000.0f, .upper = 1000.0f};
        next += 1.0f;
    }
    // `vector_of` receives a copy, so `source` still refers to the unchanged original for the
    // comparisons below.
    Opti_simulation opti = vector_of(tree);
    Error error;
    opti.init_param(error);
    ASSERT_FALSE(error) << error->message;
    // 35 entries, one per block entry, for the single watershed.
    ASSERT_EQ(opti.opti_param->size(), block_of_one_watershed.size());
    for (std::size_t k = 0; k < block_of_one_watershed.size(); ++k) {
        const Block_entry& e = block_of_one_watershed[k];
        SCOPED_TRACE(e.path);
        const Parameter& held = (*opti.opti_param)[k].param;
        const Parameter& own = named(source, e.path);
        // Exact equality holds for the worked cases. `correction.area` is third in
        // `every_parameter`, so it holds 3 and the vector holds 30, with bounds −10000 and 10000.
        EXPECT_EQ(held.value, own.value * e.factor);
        EXPECT_EQ(held.lower, own.lower * e.factor);
        EXPECT_EQ(held.upper, own.upper * e.factor);
    }

    // Back into the watershed: each entry's value, over its factor.
    for (std::size_t k = 0; k < opti.opti_param->size(); ++k)
        (*opti.opti_param)[k].param.value = 100.0f + static_cast<float>(k);
    opti.set_param();
    Watershed& w = opti.tree.watersheds->at(0);
    for (std::size_t k = 0; k < block_of_one_watershed.size(); ++k) {
        const Block_entry& e = block_of_one_watershed[k];
        SCOPED_TRACE(e.path);
        // `correction.area` is entry 2, so the vector holds 102 and the watershed gets 102 × 0.1 =
        // 10.2. `groundwater.storage.coefficient` is entry 15, so 115 becomes 11.5.
        const float expected = e.factor == 1.0f ? 100.0f + static_cast<float>(k)
                                                : (100.0f + static_cast<float>(k)) * 0.1f;
        EXPECT_EQ(named(w, e.path).value, expected);
    }
}

// What the set-up leaves searched when every block parameter is marked: no snow search
// without temperatures, no pumping lag search without its series, the area correction
// fixed by a calibrated area, the storage coefficient left to the regression.
TEST(parameter_orders, the_set_up_leaves_searched_what_the_inputs_can_inform) {
    // The same set-up runs once without and once with a temperature series; only the snow entries
    // are expected to depend on it.
    for (const bool temperatures : {false, true}) {
        SCOPED_TRACE(temperatures ? "with temperatures" : "without temperatures");
        Tree tree = tree_of({{1, 0}});
        Watershed& w = tree.watersheds->at(0);
        // Only one reservoir and no influence store, so the `groundwater.2` and `influence`
        // entries are skipped below.
        w.groundwater.reservoirs.emplace(1);
        // A calibrated river area is the case in which the area correction must come out fixed at
        // 1.
        w.river.area.opti = true;
        // With regression on, the storage coefficient is expected to be left out of the search and
        // `opti_regression` set instead.
        w.groundwater.storage.regression = true;
        // Two constant series of 40 steps and one column each.
        Run_setup setup(tree, inputs_of(1, constant(40, 1, 2.0f), constant(40, 1, 1.0f)));
        if (temperatures) setup.inputs.temperature = Meteo_input{constant(40, 1, 5.0f)};
        setup.inputs.riverobs = constant(40, 1, 1.0f);
        for (const Block_entry& e : block_of_one_watershed) {
            const std::string path = e.path;
            if (path.starts_with("influence") || path.starts_with("groundwater.2")) continue;
            // Every remaining block parameter is marked for search, at value 1 within [0, 2]. What
            // comes out searched is then decided by the set-up alone.
            named(setup.watershed(0), path) = {.value = 1.0f, .lower = 0.0f, .upper = 2.0f, .opti = true};
        }
        setup.simulation();  // sizes the initial states
        Optimization_settings settings;
        settings.starting_date.init_from_sec_date(My_date::unset);
        settings.ending_date.init_from_sec_date(My_date::unset);
        Opti_simulation opti;
        Error error;
        opti.init_opti(settings, setup.settings, setup.inputs, setup.states, setup.tree, setup.output_settings,
                       error);
        ASSERT_FALSE(error) << error->message;

        std::vector<std::string> searched;
        // `param_index` indexes `block_of_one_watershed`, so it maps each searched entry back to
        // its path. `at()` makes an index outside the 35 entries fail loudly.
        for (const Opti_param& entry : *opti.opti_param)
            if (entry.opti_save) searched.push_back(block_of_one_watershed.at(static_cast<std::size_t>(entry.param_index)).path);
        // The list follows block order. It leaves out `correction.area` (calibrated area), the
        // four pumping half-lives (no pumping series) and the storage coefficient (regression).
        // That gives 15 searched entries without temperatures and 22 with them.
        std::vector<std::string> expected{
            "correction.rainfall",     "correction.pet",          "river.concentration_time",
            "river.propagation_time",  "thornthwaite.capacity",   "progressive.capacity",
            "transfer.halflife",       "transfer.runsee",         "transfer.overflow.threshold",
            "transfer.overflow.halflife",
        };
        if (temperatures)
            for (const char* p : {"snow.retention", "snow.melting", "snow.correction.temperature", "snow.correction.pet",
                                  "snow.correction.rainfall", "snow.degree_day.coefficient",
                                  "snow.degree_day.temperature"})
                expected.emplace_back(p);
        for (const char* p : {"groundwater.1.halflife_drainage", "groundwater.1.halflife_baseflow",
                              "groundwater.1.exchanges", "groundwater.1.overflow.halflife",
                              "groundwater.1.overflow.threshold"})
            expected.emplace_back(p);
        EXPECT_EQ(searched, expected);
        const Watershed& set_up = opti.tree.watersheds->at(0);
        EXPECT_TRUE(set_up.groundwater.storage.opti_regression);
        EXPECT_EQ(set_up.correction.area.value, 1.0f);
    }
}

// After a run, a calibrated capacity or threshold above the highest level its store
// reached is pulled below it; the other parameters of those stores are left alone.
TEST(parameter_orders, the_threshold_rule_holds_capacities_and_thresholds_below_the_levels) {
    // A default watershed with one reservoir. No run is needed, because the function only compares
    // parameters with the `max_level` fields set here.
    Watershed w;
    w.groundwater.reservoirs.emplace(1);
    Groundwater_reservoir& r = w.groundwater.reservoirs->at(0);
    // Every store records 250 as its highest level.
    for (float* level : {&w.thornthwaite.max_level, &w.progressive.max_level, &w.transfer.max_level, &r.max_level})
        *level = 250.0f;
    // Six calibrated parameters, each at 300, above the level of 250.
    for (Parameter* p : {&w.thornthwaite.capacity, &w.progressive.capacity, &w.transfer.runsee,
                         &w.transfer.overflow.threshold, &r.overflow.threshold, &r.exchanges})
        *p = {.value = 300.0f, .lower = 0.0f, .upper = 1000.0f, .opti = true};
    mod_opti_simulation::threshold_effect(w);
    // Each case pairs a value read after the call with what it should be.
    const struct {
        const char* name;
        float value;
        float expected;
    } cases[] = {
        {"thornthwaite capacity", w.thornthwaite.capacity.value, 249.97f},
        {"transfer overflow threshold", w.transfer.overflow.threshold.value, 249.97f},
        {"reservoir overflow threshold", r.overflow.threshold.value, 249.97f},
        {"progressive capacity", w.progressive.capacity.value, 300.0f},
        {"transfer scale", w.transfer.runsee.value, 300.0f},
        {"reservoir exchanges", r.exchanges.value, 300.0f},
        {"progressive level", w.progressive.max_level, 250.0f},
        {"reservoir level", r.max_level, 249.97f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `EXPECT_FLOAT_EQ` accepts a difference of a few units in the last place, so 249.97 need
        // not be exact.
        EXPECT_FLOAT_EQ(c.value, c.expected);
    }
}
