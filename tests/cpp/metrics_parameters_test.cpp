/*
 * Exercises mod_output_collection::write_metrics and write_parameters, which write one CSV row per
 * watershed of a Tree. The riverflow metrics, groundwater metrics and parameters files are
 * compared byte for byte with reference files from the test data. Error records are checked for a
 * count mismatch and for a path that cannot be opened. Ids and names in the rows come from the
 * tree, so each test first builds it with two_watersheds.
 */
#include "io/metrics_parameters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "test_util.hpp"

namespace {

// Two watersheds with ids 11 and 12. One name carries trailing blanks and one is long, and both
// reach the output only through the reference files.
Tree two_watersheds() {
    Tree tree;
    tree.nwatershed = 2;
    tree.watersheds.emplace(2);
    (*tree.watersheds)[0].id = 11;
    (*tree.watersheds)[0].name = "Upper   ";  // trailing blanks are not part of the name
    (*tree.watersheds)[1].id = 12;
    (*tree.watersheds)[1].name = "A_very_long_watershed_name";
    return tree;
}

TEST(metrics_file, riverflow_columns_in_file_order) {
    test_util::Temp_dir dir;
    const Tree tree = two_watersheds();
    std::vector<Metrics_riverflow> m(2);
    m[0].nse = 0.5f;
    m[0].nse_sqrt = 0.25f;
    m[0].nse_log = -0.1f;
    m[0].kge = 0.75f;
    m[0].kge_sqrt = 0.6f;
    m[0].kge_log = -1.5f;
    m[0].kge_2012 = 0.9f;
    m[0].kge_2012_sqrt = 0.3f;
    // Negative infinity here, and NaN and 1e20 for the second watershed, put the unusual values a
    // criterion can give into the written file.
    m[0].kge_2012_log = -std::numeric_limits<float>::infinity();
    m[0].ratio = 1.2f;
    // Resets the second record to defaults before its values are set.
    m[1] = {};
    m[1].nse = std::numeric_limits<float>::quiet_NaN();
    for (float* v : {&m[1].nse_sqrt, &m[1].nse_log, &m[1].kge, &m[1].kge_sqrt, &m[1].kge_log,
                     &m[1].kge_2012, &m[1].kge_2012_sqrt, &m[1].kge_2012_log, &m[1].ratio})
        *v = 1e20f;
    Error error;
    // The path is given with two trailing blanks, yet the file is read back at the plain path, so
    // the blanks do not end up in the file name.
    mod_output_collection::write_metrics(dir.file("m.csv") + "  ", m, tree, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(dir.file("m.csv")),
              test_util::read_file(test_util::data_path("metrics_riverflow.csv")));
}

TEST(metrics_file, groundwater_has_three_columns) {
    test_util::Temp_dir dir;
    const Tree tree = two_watersheds();
    std::vector<Metrics_groundwater> m(2);
    m[0].nse = 0.8f;
    m[1].nse = 1e20f;
    Error error;
    mod_output_collection::write_metrics(dir.file("g.csv"), m, tree, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(dir.file("g.csv")),
              test_util::read_file(test_util::data_path("metrics_watertable.csv")));
}

TEST(metrics_file, errors) {
    test_util::Temp_dir dir;
    const Tree tree = two_watersheds();
    Error error;
    std::vector<Metrics_groundwater> one(1);
    // One metrics record for a two-watershed tree is refused, and the message gives both counts.
    mod_output_collection::write_metrics(dir.file("g.csv"), one, tree, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Metrics of 1 watersheds for a tree of 2 watersheds");

    error.reset();
    const std::string path = dir.file("missing/g.csv");
    std::vector<Metrics_groundwater> two(2);
    // The parent directory does not exist, so opening fails and the system message follows the
    // quoted path.
    mod_output_collection::write_metrics(path, two, tree, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + path + "\": No such file or directory.");
}

// Three watersheds with 2, 1 and 0 groundwater reservoirs; the first two with one
// influence, the third with none.
TEST(parameters_file, reservoir_and_influence_columns) {
    test_util::Temp_dir dir;
    Tree tree = two_watersheds();
    tree.nwatershed = 3;
    // The third watershed, id 13, is added with default parameters and neither reservoirs nor
    // influences.
    tree.watersheds->emplace_back();
    (*tree.watersheds)[2].id = 13;
    Watershed& a = (*tree.watersheds)[0];
    a.correction.rainfall.value = 5;
    a.correction.pet.value = -2.5f;
    a.correction.area.value = 1.25f;
    a.river.concentration_time.param.value = 1.5f;
    a.river.propagation_time.param.value = 2.25f;
    a.thornthwaite.capacity.value = 80;
    a.transfer.overflow.threshold.value = 40;
    a.transfer.overflow.halflife.param.value = 2;
    a.snow.retention_capacity.value = 10;
    a.snow.melting.value = 3;
    a.snow.correction.temperature.value = -1;
    a.snow.correction.pet.value = 4;
    a.snow.correction.rainfall.value = 0.5f;
    a.snow.degree_day.coefficient.value = 3.5f;
    a.snow.degree_day.temperature.value = 0.25f;
    a.pumping.groundwater.coefficient.value = 0.75f;
    a.pumping.groundwater.halflife_rise.param.value = 1;
    a.pumping.groundwater.halflife_fall.param.value = 2;
    a.groundwater.storage.coefficient.value = 0.05f;
    a.groundwater.base_level.value = 123.456f;
    a.groundwater.reservoirs.emplace(2);
    auto& r1 = (*a.groundwater.reservoirs)[0];
    r1.halflife.halflife_drainage.value = 10;
    r1.halflife.halflife_baseflow.value = 5;
    r1.exchanges.value = -2;
    r1.overflow.threshold.value = 50;
    r1.overflow.halflife.param.value = 3;
    auto& r2 = (*a.groundwater.reservoirs)[1];
    r2.halflife.halflife_drainage.value = 20;
    r2.halflife.halflife_baseflow.value = 7.5f;
    // One influence store is created, with its coefficient and half-lives set just below.
    a.influence.init_influences(1);
    auto& infl = (*a.influence.groundwater)[0];
    infl.coefficient.value = 2;
    infl.halflife_rise.param.value = 1.5f;
    infl.halflife_fall.param.value = 2.5f;
    Watershed& b = (*tree.watersheds)[1];
    b.groundwater.reservoirs.emplace(1);
    auto& b1 = (*b.groundwater.reservoirs)[0];
    b1.halflife.halflife_drainage.value = 1;
    b1.halflife.halflife_baseflow.value = 2;
    b1.exchanges.value = 3;
    b1.overflow.threshold.value = 4;
    b1.overflow.halflife.param.value = 5;
    // Watershed b gets one influence store left at its default values.
    b.influence.init_influences(1);
    // The last argument is the influence count: 1 here, and 0 for the second write below.
    tree.sizes.init_tree_sizes(2, 2, 2, 1);

    Error error;
    mod_output_collection::write_parameters(dir.file("p.csv"), tree, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(dir.file("p.csv")),
              test_util::read_file(test_util::data_path("parameters.csv")));

    // Without influences the file ends with the reservoir columns; a second write
    // replaces the first.
    tree.sizes.init_tree_sizes(2, 2, 2, 0);
    mod_output_collection::write_parameters(dir.file("p.csv"), tree, error);
    ASSERT_FALSE(error);
    const std::string text = test_util::read_file(dir.file("p.csv"));
    const std::string header = text.substr(0, text.find('\n'));
    // The header is 38 columns of 19 characters with 37 separators, 38 * 19 + 37 = 759 characters.
    // Its last field is the right-aligned name of reservoir 2's overflow.
    EXPECT_EQ(header.size(), 38u * 19u + 37u);
    EXPECT_EQ(header.substr(header.size() - 19), "      Gw_overflow.2");
}

}  // namespace
