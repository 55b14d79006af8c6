/*
 * Checks how Forecast_output_collection stores and writes ensemble forecasts. Initialisation takes
 * rows, watersheds, members and dates, and gives one zeroed Output per member in both riverflow
 * and watertable, each rows × watersheds. The write methods produce one semicolon-separated file
 * per watershed, named after its id, with a date column and one titled column per member. Every
 * shape is checked before any file is opened. A file that fails to open is reported while the
 * other files are still written.
 */
#include "forecast/forecast_output_collection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

const std::vector<Datetime> three_days{{2004, 2, 28}, {2004, 2, 29}, {2004, 3, 1}};

// Each watershed gets an id from the list in order, and column i of a series belongs to the i-th
// id.
Tree tree_with(const std::vector<int>& ids) {
    Tree tree;
    tree.nwatershed = static_cast<int>(ids.size());
    tree.watersheds.emplace(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) (*tree.watersheds)[i].id = ids[i];
    return tree;
}

// Every title is 15 characters wide; a 14-character title is rejected below.
const std::vector<std::string> titles{"No_rain        ", "           2001", "           2002"};

// Three series of three rows over watersheds 7 and 12; watershed 12 holds 10 x the values.
Forecast_output_collection members() {
    Forecast_output_collection c;
    c.init_forecast_output_collection(3, 2, 3, three_days);
    // The rows mix zeros, large and negative values, and many-digit values to exercise the
    // fixed-width format.
    const float values[3][3] = {{1.5f, 0.0f, 0.0f}, {2.25f, 123456.789f, -1e8f}, {-3.125f, 1e9f, 99999.999999f}};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r) {
            (*c.riverflow)[static_cast<std::size_t>(k)].cell(r, 0) = values[k][r];
            (*c.riverflow)[static_cast<std::size_t>(k)].cell(r, 1) = 10.0f * values[k][r];
            (*c.watertable)[static_cast<std::size_t>(k)].cell(r, 0) = 100.0f + static_cast<float>(k);
        }
    return c;
}

TEST(forecast_output_collection, sizing) {
    Forecast_output_collection c;
    c.init_forecast_output_collection(4, 3, 2, three_days);
    ASSERT_TRUE(c.dates && c.riverflow && c.watertable);
    EXPECT_EQ(*c.dates, three_days);
    ASSERT_EQ(c.riverflow->size(), 2u);
    ASSERT_EQ(c.watertable->size(), 2u);
    for (const auto* series : {&*c.riverflow, &*c.watertable})
        for (const Output& o : *series) {
            EXPECT_EQ(o.ntime, 4);
            EXPECT_EQ(o.nvar, 3);
            EXPECT_EQ(*o.data, std::vector<float>(12, 0.0f));
        }

    // A second call replaces everything; no member gives empty arrays.
    c.init_forecast_output_collection(4, 3, 0, {});
    ASSERT_TRUE(c.riverflow && c.watertable && c.dates);
    EXPECT_TRUE(c.riverflow->empty());
    EXPECT_TRUE(c.watertable->empty());
    EXPECT_TRUE(c.dates->empty());
}

TEST(forecast_output_collection, member_file_matches_golden_file) {
    const Forecast_output_collection c = members();
    const Tree tree = tree_with({7, 12});
    test_util::Temp_dir dir;
    dir.write("riverflow_watershed_7.csv", "an older file, replaced\n");
    Error error;
    // Trailing spaces after the folder are dropped, since the files land in the temporary folder
    // itself.
    c.write_riverflow_members(dir.path().string() + "   ", tree, titles, error);
    ASSERT_FALSE(error) << error->message;
    c.write_watertable_members(dir.path().string(), tree, titles, error);
    ASSERT_FALSE(error) << error->message;

    EXPECT_EQ(test_util::read_file(dir.file("riverflow_watershed_7.csv")),
              test_util::read_file(test_util::data_path("forecast_riverflow_watershed_7.csv")));
    // Watershed 12 is column 2 of every series; ids are never padded.
    const std::string second = test_util::read_file(dir.file("riverflow_watershed_12.csv"));
    // Row 0 of watershed 12 across the three members is 10 × 1.5, 10 × 2.25 and 10 × -3.125, each
    // written in 15 characters with five decimals.
    EXPECT_NE(second.find("\n2004-02-28 00:00:00;       15.00000;       22.50000;      -31.25000\n"),
              std::string::npos);
    const std::string table = test_util::read_file(dir.file("watertable_watershed_7.csv"));
    // Row 2 of the watertable holds 100, 101 and 102, one value per member.
    EXPECT_NE(table.find("\n2004-03-01 00:00:00;      100.00000;      101.00000;      102.00000\n"),
              std::string::npos);
    // Two watersheds for two variables give four files, so the older file was overwritten rather
    // than kept alongside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

TEST(forecast_output_collection, one_member_file) {
    Forecast_output_collection c;
    // The collection has two rows against three dates, and only the first two dates are written,
    // so extra dates are allowed.
    c.init_forecast_output_collection(2, 1, 1, three_days);
    (*c.riverflow)[0].cell(1, 0) = 0.5f;
    test_util::Temp_dir dir;
    Error error;
    c.write_riverflow_members(dir.path().string(), tree_with({3}), std::vector<std::string>{"             50"}, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(dir.file("riverflow_watershed_3.csv")),
              "               Date;             50\n"
              "2004-02-28 00:00:00;        0.00000\n"
              "2004-02-29 00:00:00;        0.50000\n");
}

TEST(forecast_output_collection, nothing_to_write_writes_nothing) {
    test_util::Temp_dir dir;
    Error error;
    Forecast_output_collection empty;
    empty.write_riverflow_members(dir.path().string(), tree_with({7}), titles, error);
    EXPECT_FALSE(error);
    Forecast_output_collection none;
    none.init_forecast_output_collection(3, 1, 0, three_days);
    none.write_watertable_members(dir.path().string(), tree_with({7}), {}, error);
    EXPECT_FALSE(error);
    members().write_riverflow_members(dir.path().string(), tree_with({}), titles, error);
    EXPECT_FALSE(error);
    // An absent collection, zero members and an empty tree all succeed without creating a file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(forecast_output_collection, shapes_are_checked_before_any_file) {
    struct Case {
        const char* name;
        Forecast_output_collection collection;
        Tree tree;
        std::vector<std::string> titles;
    };
    // Each copy breaks one shape: one date fewer than rows, or a member cut to 2 rows. Narrow
    // stays whole and is paired with a three-watershed tree over two columns.
    Forecast_output_collection short_dates = members();
    short_dates.dates->pop_back();
    Forecast_output_collection short_member = members();
    (*short_member.riverflow)[2].initialize_output(2, 2);
    Forecast_output_collection narrow = members();
    Forecast_output_collection no_dates = members();
    no_dates.dates.reset();
    const Case cases[] = {
        {"one title short", members(), tree_with({7, 12}), {titles[0], titles[1]}},
        {"a title of 14 characters", members(), tree_with({7, 12}), {titles[0], titles[1], "          2002"}},
        {"a row without a date", short_dates, tree_with({7, 12}), titles},
        {"no dates", no_dates, tree_with({7, 12}), titles},
        {"a member of fewer rows", short_member, tree_with({7, 12}), titles},
        {"more watersheds than columns", narrow, tree_with({7, 12, 13}), titles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_util::Temp_dir dir;
        Error error;
        c.collection.write_riverflow_members(dir.path().string(), c.tree, c.titles, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "Forecast series, dates, titles and watersheds do not match in writing the "
                                  "riverflow members into \"" +
                                      dir.path().string() + "\".");
        // The check runs before writing, so no file is left, not even for watershed 7.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(forecast_output_collection, a_file_that_cannot_be_written_leaves_the_others) {
    test_util::Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "riverflow_watershed_7.csv");
    Error error;
    members().write_riverflow_members(dir.path().string(), tree_with({7, 12}), titles, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + dir.file("riverflow_watershed_7.csv") + "\": Is a directory.");
    // Watershed 12 is still written in full, up to its last date.
    EXPECT_NE(test_util::read_file(dir.file("riverflow_watershed_12.csv")).find("2004-03-01"), std::string::npos);
}

}  // namespace
