/*
 * Checks that a model loaded from TOML can be written back out and still mean the same thing. A
 * model is read with from_toml, written through mod_toml_utils::to_toml, read again and written a
 * second time. The two written texts must match exactly, and the values from the first file must
 * survive. Further tests cover failed writes, which must set the Error with status -1 and the
 * system's reason. Another test overwrites an existing longer file, whose old contents must not
 * remain, and checks that writing leaves the caller's tree unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/toml_utils.hpp"
#include "model.hpp"
#include "test_util.hpp"

namespace {

// A model file that sets something in every table, with watersheds that differ (so that
// both "all" and the numbered sections are written) and reservoir counts that differ.
std::string rich_model(const test_util::Temp_dir& dir) {
    // Writes the tree file that the [files] tree entry points to: watersheds 10 and 20 each list
    // 30 as downstream, and 30 lists 0.
    dir.write("tree.txt", "id downstream\n10 30\n20 30\n30 0\n");
    // The tree path is spliced between two raw strings, so the model refers to the file just
    // written in the same temporary directory.
    return R"(name = "rich basin"
starting_date = 2004-03-02
ending_date = 2004-03-18T12:00:00

[input_format]
meteo_files = false
time_step = { hours = 6 }

[outputs]
budget = true
metrics = false

[spinup]
cycles = 2
starting_date = 2004-03-01
ending_date = 2004-03-10

[forecast]
forecast = false
emission_date = 2004-03-15
scope = { days = 3 }
correction = "halflife"
quantiles = [25, 75]

[optimization]
maxit = 0
method = "strahler"
selected_watersheds = [10, 30]
river_objective_function = "kge"

[files]
rainfall = "rain.txt"
pet = "pet.txt"
riverobs = "obs.txt"
tree = ")" + dir.file("tree.txt") + R"("
[files.groundwaterinfluence]
1 = "influence.txt"

[watershed.all.thornthwaite]
capacity = { value = 80.0, lower = 10.0, upper = 300.0, opti = true }
[watershed.all.influence.groundwater.1]
halflife_rise = { value = 2.5 }

[watershed.10]
name = "upper left"
[watershed.10.river]
area = { value = 12.5 }
concentration_time = { value = 1.5 }
obslim = [0.5, 90.0]

[watershed.20]
name = "upper right"
unit_time_step = true
[watershed.20.meteo]
columns = [1, 2]
weights = [0.25, 0.75]

[watershed.30]
name = "outlet"
is_confluence = true
[watershed.30.forecast.river]
halflife = 4.0
halflife_estimation = true
[watershed.30.groundwater.1]
halflife_baseflow = { value = 0.7, sameas = 10 }
[watershed.30.groundwater.2]
exchanges = { value = -1.25 }
overflow = { loss = "groundwater", threshold = { value = 3.0 } }
)";
}

// Passes the model's parts in the order to_toml takes them; any failure is reported only through
// error.
void write_model(const Model& m, const std::string& path, Error& error) {
    mod_toml_utils::to_toml(path, m.inputs.files, m.inputs.input_format, m.output_settings,
                            m.simulation_settings, m.optimization_settings, m.forecast_settings,
                            m.tree, error);
}

// The index is the watershed's position in the tree, not its id, and at() makes a bad index fail
// the test instead of reading past the end.
const Watershed& ws(const Model& m, std::size_t i) { return m.tree.watersheds->at(i); }

TEST(toml_utils, written_model_loads_back_equal) {
    test_util::Temp_dir dir;
    Model first;
    Error error;
    first.from_toml(dir.write("model.toml", rich_model(dir)), false, error);
    ASSERT_FALSE(error) << error->message;

    write_model(first, dir.file("first.toml"), error);
    ASSERT_FALSE(error) << error->message;
    Model second;
    second.from_toml(dir.file("first.toml"), false, error);
    // On a failed reload the written text is printed, so the faulty section can be seen.
    ASSERT_FALSE(error) << error->message << "\n" << test_util::read_file(dir.file("first.toml"));
    write_model(second, dir.file("second.toml"), error);
    ASSERT_FALSE(error) << error->message;
    // Byte equality of the two writes shows the writer is stable: reading its own output and
    // writing again yields the same text.
    EXPECT_EQ(test_util::read_file(dir.file("second.toml")),
              test_util::read_file(dir.file("first.toml")));

    // What the original file said is what the second load holds.
    EXPECT_EQ(second.simulation_settings.name, "rich basin");
    EXPECT_EQ(second.simulation_settings.ending_date.sec_date,
              first.simulation_settings.ending_date.sec_date);
    EXPECT_EQ(second.simulation_settings.spinup.cycles, 2);
    // time_step = { hours = 6 } comes back as 6 * 3600 = 21600 seconds.
    EXPECT_EQ(second.inputs.input_format.time_step.sec_timedelta, 6 * 3600);
    EXPECT_TRUE(second.output_settings.budget);
    EXPECT_FALSE(second.output_settings.metrics);
    EXPECT_EQ(second.forecast_settings.quantiles, (std::vector<int>{25, 75}));
    EXPECT_EQ(second.forecast_settings.correction, "halflife");
    EXPECT_EQ(second.optimization_settings.selected_watersheds, (std::vector<int>{10, 30}));
    EXPECT_EQ(second.optimization_settings.method, "strahler");
    ASSERT_TRUE(second.inputs.files.groundwaterinfluence);
    // The groundwaterinfluence key "1" lands at index 0.
    EXPECT_EQ(second.inputs.files.groundwaterinfluence->at(0).string, "influence.txt");

    ASSERT_EQ(second.tree.nwatershed, 3);
    EXPECT_EQ(second.tree.nconfl, 1);
    EXPECT_EQ(ws(second, 0).name, "upper left");
    EXPECT_EQ(ws(second, 0).river.area.value, 12.5f);
    EXPECT_EQ(ws(second, 0).river.obslim, (std::vector<float>{0.5f, 90.0f}));
    // Columns written as [1, 2] in the file are held as {0, 1}, so they are one-based on disk and
    // zero-based in memory.
    EXPECT_EQ(ws(second, 1).meteo.columns, (std::vector<int>{0, 1}));
    EXPECT_EQ(ws(second, 1).meteo.weights, (std::vector<float>{0.25f, 0.75f}));
    // Settings from watershed.all must reach all three watersheds, while unit_time_step was set
    // only for watershed 20, which is at position 1.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("watershed " + std::to_string(i + 1));
        EXPECT_EQ(ws(second, i).unit_time_step, i == 1);
        EXPECT_EQ(ws(second, i).thornthwaite.capacity.upper, 300.0f);
        EXPECT_TRUE(ws(second, i).thornthwaite.capacity.opti);
        EXPECT_EQ(ws(second, i).influence.groundwater->at(0).halflife_rise.param.value, 2.5f);
        ASSERT_TRUE(ws(second, i).groundwater.reservoirs);
        EXPECT_EQ(ws(second, i).groundwater.reservoirs->size(),
                  ws(first, i).groundwater.reservoirs->size());
    }
    const Watershed& outlet = ws(second, 2);
    EXPECT_TRUE(outlet.is_confluence);
    EXPECT_EQ(outlet.forecast.river.halflife, 4.0f);
    EXPECT_TRUE(outlet.forecast.river.halflife_estimation);
    ASSERT_TRUE(outlet.groundwater.reservoirs);
    ASSERT_EQ(outlet.groundwater.reservoirs->size(), 2u);
    // sameas keeps the watershed id 10, not a position.
    EXPECT_EQ(outlet.groundwater.reservoirs->at(0).halflife.halflife_baseflow.sameas, 10);
    EXPECT_EQ(outlet.groundwater.reservoirs->at(1).exchanges.value, -1.25f);
    EXPECT_EQ(outlet.groundwater.reservoirs->at(1).overflow.threshold.value, 3.0f);
    // Only the first 11 characters are compared, so only the "groundwater" prefix of the loss is
    // checked.
    EXPECT_EQ(outlet.groundwater.reservoirs->at(1).overflow.loss.substr(0, 11), "groundwater");
    // Watershed 10 keeps one reservoir while the outlet has two, so differing counts survive the
    // round trip.
    EXPECT_EQ(ws(second, 0).groundwater.reservoirs->size(), 1u);
}

TEST(toml_utils, file_that_cannot_be_written_is_an_error) {
    test_util::Temp_dir dir;
    Model m;
    Error error;
    m.from_toml(dir.write("model.toml", "name = \"x\"\n"), false, error);
    ASSERT_FALSE(error) << error->message;
    // The third case relies on /dev/full, where writes fail for lack of space.
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing directory", dir.file("no/such/dir/parameters.toml"), "No such file or directory"},
        {"a directory", dir.path().string(), "Is a directory"},
        {"a full disk", "/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_model(m, c.path, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        // The message is the quoted path, a colon, the system reason and a final period.
        EXPECT_EQ(error->message, "Error in opening \"" + c.path + "\": " + c.reason + ".");
    }
}

TEST(toml_utils, replaces_the_file_and_leaves_the_records) {
    test_util::Temp_dir dir;
    Model m;
    Error error;
    m.from_toml(dir.write("model.toml", rich_model(dir)), false, error);
    ASSERT_FALSE(error) << error->message;
    const std::string reference = dir.file("reference.toml");
    write_model(m, reference, error);
    ASSERT_FALSE(error) << error->message;
    // The reference file written from the same model gives the text that every later write must
    // reproduce.
    const std::string expected = test_util::read_file(reference);

    // A longer file in the way, a name with trailing blanks, and an earlier error held.
    const std::string target = dir.write("out.toml", expected + expected + "# old tail\n");
    // A successful write must clear an error the caller already held.
    set_error(error, "earlier");
    const Tree tree_before = m.tree;
    // Three trailing blanks are added to the name: the file written must be the trimmed target,
    // and no file with blanks may appear.
    write_model(m, target + "   ", error);
    EXPECT_FALSE(error);
    EXPECT_EQ(test_util::read_file(target), expected);
    EXPECT_FALSE(std::filesystem::exists(target + "   "));

    // No all-watershed was added to the caller's tree: it writes the same text again.
    EXPECT_EQ(m.tree.watersheds->size(), tree_before.watersheds->size());
    write_model(m, reference, error);
    EXPECT_EQ(test_util::read_file(reference), expected);
}

}  // namespace
