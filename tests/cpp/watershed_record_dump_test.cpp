/*
 * Checks how Watershed_record writes watersheds to TOML and reads them back. A value equal in
 * every watershed is written once under watershed.all, and one that differs is written in the
 * section keyed by each watershed's id. Tests inspect the written table through keys_at, compare
 * the text with a stored file, and load, write and load again to show that nothing is lost. The
 * tree builder, loader, writer and tree description come from the fixture header.
 */
#include "records/watershed_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "watershed_record_fixture.hpp"

namespace {

using namespace watershed_record_fixture;

// The keys of the table at a dotted path of the written tree, in order; "-" when absent.
std::string keys_at(const Toml_table& root, const std::vector<std::string>& path) {
    // Walks the path one table at a time. A missing key or a non-table value at any step gives
    // "-", an existing empty table gives the empty string, and each key is followed by a blank.
    const Toml_table* t = &root;
    for (const auto& key : path) {
        const Toml_value* v = t->find(key);
        if (v == nullptr || v->as_table() == nullptr) return "-";
        t = v->as_table();
    }
    std::string out;
    for (const auto& e : t->entries) out += e.key + " ";
    return out;
}

// A write error fails the current test but still returns whatever was written.
Toml_table dump_tree(const Watershed_record& record) {
    Toml_table root;
    Error error;
    record.dump_to_toml(root, error);
    EXPECT_FALSE(error);
    return root;
}

// Keywords are initialised for the writer and reader before the tree is moved in.
Watershed_record record_of(Tree tree) {
    Watershed_record record;
    record.keywords.init_keywords();
    record.tree = std::move(tree);
    return record;
}

TEST(watershed_record, writer_places_each_value_once) {
    {
        // A single watershed has nothing to differ from, so only all appears. Its groundwater
        // table lists its own keys first, then the numbered reservoirs 1 and 2.
        SCOPED_TRACE("one watershed: everything under all");
        Watershed_record record = record_of(make_tree({5}));
        record.tree.watersheds->at(0).name = "Only";
        record.tree.watersheds->at(0).groundwater.reservoirs.emplace(2);
        const Toml_table root = dump_tree(record);
        EXPECT_EQ(keys_at(root, {"watershed"}), "all ");
        EXPECT_EQ(keys_at(root, {"watershed", "all", "groundwater"}),
                  "weight base_level observed_reservoir direct_reservoir_pumping storage 1 2 ");
    }
    {
        // Ids stay in tree order, not sorted. Only watershed 12 changes the river weight, yet
        // every section gets a weight and all gets none, so a value that differs anywhere is
        // written for each watershed. is_confluence and unit_time_step appear in each section as
        // well as under all.
        SCOPED_TRACE("North and South differ in names and river weight only");
        Watershed_record record = record_of(make_tree({12, 7, 30}));
        auto& ws = *record.tree.watersheds;
        ws[0].name = "North";
        ws[1].name = "South";
        ws[2].name = "South";
        ws[0].river.weight = 2.0f;
        const Toml_table root = dump_tree(record);
        EXPECT_EQ(keys_at(root, {"watershed"}), "all 12 7 30 ");
        EXPECT_EQ(keys_at(root, {"watershed", "all"}).rfind("is_confluence unit_time_step forecast correction river ", 0), 0u);
        EXPECT_EQ(keys_at(root, {"watershed", "all", "river"}), "area exchange_riverflow concentration_time propagation_time ");
        for (const char* id : {"12", "7", "30"}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(keys_at(root, {"watershed", id}), "name is_confluence unit_time_step river ");
            EXPECT_EQ(keys_at(root, {"watershed", id, "river"}), "weight ");
        }
    }
    {
        // One opti flag on watershed 2 moves opti out of the shared inline correction.area table
        // into both sections. Value, bounds and sameas stay shared.
        SCOPED_TRACE("opti of one watershed only");
        Watershed_record record = record_of(make_tree({1, 2}));
        record.tree.watersheds->at(1).correction.area.opti = true;
        const Toml_table root = dump_tree(record);
        EXPECT_EQ(keys_at(root, {"watershed", "all", "correction", "area"}), "value lower upper sameas ");
        EXPECT_TRUE(root.find("watershed")->as_table()->find("all")->as_table()->find("correction")->as_table()->find("area")->as_table()->is_inline);
        EXPECT_EQ(keys_at(root, {"watershed", "1", "correction", "area"}), "opti ");
        EXPECT_EQ(keys_at(root, {"watershed", "2", "correction", "area"}), "opti ");
    }
    {
        // River obslim is equal everywhere and goes under all. Groundwater obslim is set in
        // watersheds 1 and 2 only, so only their sections hold it, and watershed 3 gets no section
        // at all. Meteo columns are written numbered from 1, and an empty array is still written.
        SCOPED_TRACE("arrays: shared ones under all, others in their own sections");
        Watershed_record record = record_of(make_tree({1, 2, 3}));
        auto& ws = *record.tree.watersheds;
        for (auto& w : ws) w.river.obslim = std::vector{0.0f, 4.0f};
        ws[0].groundwater.obslim = std::vector{1.0f, 2.0f};
        ws[1].groundwater.obslim = std::vector{1.0f, 3.0f};
        ws[0].meteo.columns = std::vector<int>{};
        ws[1].meteo.columns = std::vector{4};
        const Toml_table root = dump_tree(record);
        EXPECT_NE(keys_at(root, {"watershed", "all", "river"}).find("obslim"), std::string::npos);
        EXPECT_EQ(keys_at(root, {"watershed", "1", "river"}), "-");
        EXPECT_EQ(keys_at(root, {"watershed", "1", "groundwater"}), "obslim ");
        EXPECT_EQ(keys_at(root, {"watershed", "2", "groundwater"}), "obslim ");
        EXPECT_EQ(keys_at(root, {"watershed", "3"}), "-");
        EXPECT_EQ(keys_at(root, {"watershed", "1", "meteo"}), "columns ");
        const auto* columns = root.find("watershed")->as_table()->find("2")->as_table()->find("meteo")->as_table()->find("columns")->as_array();
        ASSERT_EQ(columns->size(), 1u);
        EXPECT_EQ(std::get<std::int64_t>(columns->items[0].data), 5);  // numbered from 1 in the file
    }
    {
        // Watershed 1 starts with no influences and watershed 2's two are removed, so no influence
        // table is written anywhere. The shared transfer loss stays under all, while the loss set
        // only on reservoir 1 of watershed 1 goes to its own section.
        SCOPED_TRACE("losses and influences");
        Watershed_record record = record_of(make_tree({1, 2}, {0, 2}));
        auto& ws = *record.tree.watersheds;
        for (auto& w : ws) w.transfer.overflow.loss = "groundwater";
        ws[1].influence.groundwater.reset();
        ws[0].groundwater.reservoirs.emplace(1);
        ws[1].groundwater.reservoirs.emplace(1);
        ws[0].groundwater.reservoirs->at(0).overflow.loss = "loss";
        const Toml_table root = dump_tree(record);
        EXPECT_EQ(keys_at(root, {"watershed", "all", "transfer", "overflow"}), "loss threshold halflife ");
        EXPECT_EQ(keys_at(root, {"watershed", "1", "groundwater", "1", "overflow"}), "loss ");
        EXPECT_EQ(keys_at(root, {"watershed", "all", "influence"}), "-");
        EXPECT_EQ(keys_at(root, {"watershed", "1", "influence"}), "-");  // present but empty
        EXPECT_EQ(keys_at(root, {"watershed", "2", "influence"}), "-");  // absent
    }
}

TEST(watershed_record, writer_keeps_numbered_tables_readable) {
    // reservoir 1 differs everywhere, reservoir 2 is shared: "all" gets an empty table 1
    Watershed_record record = record_of(make_tree({1, 2}, {3, 3}));
    // Every parameter of reservoir 1 takes its values from i, so the two watersheds differ in all
    // of them. Each watershed has three influences, and only the third's coefficient differs.
    auto& ws = *record.tree.watersheds;
    for (std::size_t i = 0; i < 2; ++i) {
        ws[i].groundwater.reservoirs.emplace(2);
        Groundwater_reservoir& r = ws[i].groundwater.reservoirs->at(0);
        r.halflife.halflife_baseflow = {.value = float(i), .lower = float(i), .upper = float(i), .opti = i == 0, .sameas = int(i)};
        r.halflife.halflife_drainage = r.halflife.halflife_baseflow;
        r.exchanges = r.halflife.halflife_baseflow;
        r.overflow.threshold = r.halflife.halflife_baseflow;
        r.overflow.halflife.param = r.halflife.halflife_baseflow;
        r.overflow.loss = i == 0 ? "a" : "b";
        ws[i].influence.groundwater->at(2).coefficient.value = float(i);
    }
    // The empty table for reservoir 1 must stand as its own header right before reservoir 2.
    // Likewise watershed 1's influences list 1, 2 and 3 with 1 left empty, so the numbers before a
    // differing entry are still written.
    const std::string text = dump(record);
    EXPECT_NE(text.find("[watershed.all.groundwater.1]\n\n[watershed.all.groundwater.2]\n"), std::string::npos) << text;
    EXPECT_EQ(keys_at(dump_tree(record), {"watershed", "1", "influence", "groundwater"}), "1 2 3 ");
    EXPECT_EQ(keys_at(dump_tree(record), {"watershed", "1", "influence", "groundwater", "1"}), "");
}

// Compared byte for byte with a stored file, so any change in key order, spacing or number format
// fails here.
TEST(watershed_record, writer_output_is_exact) {
    Watershed_record record = record_of(make_tree({12, 7}));
    auto& ws = *record.tree.watersheds;
    ws[0].name = "North";
    ws[1].name = "South";
    ws[0].river.weight = 2.5f;
    for (auto& w : ws) w.groundwater.reservoirs.emplace(1);
    EXPECT_EQ(dump(record), test_util::read_file(test_util::data_path("watershed_north_south.toml")));
}

TEST(watershed_record, load_write_load_gives_the_same_tree) {
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::vector<int> influences;
        std::string text;
    };
    // The cases cover names with quotes and backslashes, reservoirs and influences differing in
    // some watersheds, and flags. They also cover arrays present, empty or absent, numbers such as
    // -0.0, 1e-45 and 3.4028235e38, and negative and scattered ids.
    const Case cases[] = {
        {"defaults under all", {1, 2}, {}, "[watershed.all]\n"},
        {"one watershed, everything set", {4}, {2}, R"(
[watershed.4]
name = "Rivière \"Nord\" \\ été"
unit_time_step = true
forecast.river = { halflife = 3.5, halflife_estimation = true }
river = { weight = 0.1, obslim = [0.5, 100], area = { value = 120.25, opti = true } }
meteo = { columns = [2, 1], weights = [0.3, 0.7] }
thornthwaite.capacity = { value = 50, lower = 1e-3, upper = 6e2, opti = true, sameas = 2 }
progressive = { pet_decrease = true }
transfer.overflow = { loss = "loss", threshold = { value = 10 } }
groundwater.weight = 0.5
groundwater.observed_reservoir = 2
groundwater.obslim = [-1, 1]
groundwater.storage = { regression = true }
groundwater.1.exchanges.value = -3
groundwater.2 = { overflow = { loss = "loss", halflife = { value = 7 } } }
influence.groundwater.1 = {}
influence.groundwater.2.coefficient.value = 0.25
snow.correction.pet = { value = -2, opti = true }
)"},
        {"differing reservoirs", {1, 2, 3}, {}, R"(
[watershed.all.groundwater]
observed_reservoir = 2
1.halflife_baseflow = { value = 2, opti = true }
2.overflow = { loss = "groundwater", threshold = { value = 30 } }
[watershed.2.groundwater]
observed_reservoir = 4
1 = {}
2 = {}
3.exchanges.value = 1
4.halflife_drainage = { value = 9, lower = 1, upper = 20 }
[watershed.3.groundwater.1]
halflife_baseflow.value = 3
overflow.loss = "loss"
)"},
        {"reservoir 1 differs, reservoir 2 shared", {1, 2}, {}, R"(
[watershed.all.groundwater]
1 = {}
2.exchanges.value = 5
[watershed.1.groundwater.1]
exchanges = { value = 1, lower = -1, upper = 1, opti = true, sameas = 2 }
halflife_baseflow = { value = 1, lower = 1, upper = 1, opti = true, sameas = 2 }
halflife_drainage = { value = 1, lower = 1, upper = 1, opti = true, sameas = 2 }
overflow = { loss = "loss", halflife = { value = 1, lower = 1, upper = 1, opti = true, sameas = 2 }, threshold = { value = 1, lower = 1, upper = 1, opti = true, sameas = 2 } }
)"},
        {"differing influences", {1, 2, 3}, {2, 2, 3}, R"(
[watershed.all.influence.groundwater]
1.coefficient.value = 2
2.halflife_rise = { value = 1, opti = true }
[watershed.2.influence.groundwater]
1 = {}
2.halflife_fall.value = 4
[watershed.3.influence.groundwater]
1 = {}
2 = {}
3.coefficient = { value = 0.5, opti = true }
)"},
        {"influences in some watersheds only", {1, 2, 3}, {2, 0}, R"(
[watershed.all.influence.groundwater]
1.coefficient.value = 2
2.halflife_fall = { value = 1, sameas = 3 }
)"},
        {"differing flags", {1, 2, 3, 4}, {}, R"(
[watershed.all]
unit_time_step = true
progressive.pet_decrease = true
[watershed.2]
is_confluence = true
[watershed.3]
unit_time_step = true
is_confluence = true
groundwater.direct_reservoir_pumping = true
groundwater.storage.regression = true
forecast.groundwater.halflife_estimation = true
[watershed.4]
unit_time_step = true
progressive.pet_decrease = false
transfer.halflife.opti = false
)"},
        {"names", {10, 20, 30, 40}, {}, R"(
[watershed.all]
name = "Basin"
[watershed.20]
name = "   "
[watershed.30]
name = "Basin 2"
[watershed.40]
river.weight = 2
)"},
        {"arrays present, absent and empty", {1, 2, 3}, {}, R"(
[watershed.all]
river.obslim = [0, 10]
[watershed.1]
meteo = { columns = [], weights = [-0.0] }
groundwater.obslim = [1, 2]
[watershed.2]
meteo = { columns = [1, 2], weights = [0.5, 0.5] }
river.obslim = [0, 11]
)"},
        {"numbers that do not agree", {1, 2, 3}, {}, R"(
[watershed.all]
river.area.value = 1e-45
correction.pet = { value = -0.0, lower = 3.4028235e38, upper = -3.4028235e38 }
[watershed.2]
correction.area = { value = 1e-30, sameas = -3 }
forecast.river.halflife = 1.0000001
groundwater.weight = 3.4028235e38
)"},
        // flags shared by all stand under "all" only, yet every section read assigns them
        {"negative and scattered ids, shared flags", {-5, 300, 7}, {}, R"(
[watershed.all]
unit_time_step = true
is_confluence = true
[watershed.-5]
name = "Minus"
unit_time_step = true
is_confluence = true
[watershed.300]
transfer.runsee.value = 3
unit_time_step = true
is_confluence = true
)"},
    };
    // Each text is loaded, written and parsed, then checked by browse_table, which must print
    // nothing and set no error. The written text is then loaded again: that load must print
    // nothing, leave no key unread and describe the same tree. A second write must repeat the
    // first text, so one round reaches a fixed point.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded first = load(c.text, make_tree(c.ids, c.influences));
        ASSERT_FALSE(first.error) << first.error->message;
        const std::string written = dump(first.record);

        // the written file passes the whole-file key check, loads back with every entry
        // taken by a reader, and gives the same tree
        Toml_table root;
        Toml_context context;
        Error error;
        mod_toml_tree::parse_string(written, "parameters.toml", root, context, error);
        ASSERT_FALSE(error) << error->message << "\n" << written;
        // stdout is captured so that any message browse_table prints fails the test.
        testing::internal::CaptureStdout();
        first.record.browse_table(root, error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(error) << error->message;
        const Loaded second = load(written, make_tree(c.ids, c.influences));
        ASSERT_FALSE(second.error) << second.error->message << "\n" << written;
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.unread, std::vector<std::string>{}) << written;
        EXPECT_EQ(describe(second.record.tree), describe(first.record.tree)) << written;
        // and writing it again gives the same text
        EXPECT_EQ(dump(second.record), written);
    }
}

TEST(watershed_record, unnamed_watershed_comes_back_with_its_default_name) {
    // only a section names a watershed; the written "all" section reaches every one
    const Loaded first = load("[watershed.5]\nname = \"Five\"\nriver.weight = 2\n", make_tree({5, 6}));
    ASSERT_FALSE(first.error);
    EXPECT_EQ(names(first), "Five;<absent>;");
    const Loaded second = load(dump(first.record), make_tree({5, 6}));
    ASSERT_FALSE(second.error);
    EXPECT_EQ(names(second), "Five;Watershed 6;");
    EXPECT_EQ(second.ws(1).river.weight, 1.0f);
}

}  // namespace
