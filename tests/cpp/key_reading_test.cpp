#include "records/key_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model.hpp"
#include "test_util.hpp"

namespace {

struct Load {
    Error error;
    std::string out;
};

Load load(const std::string& path) {
    Load loaded;
    Model model;
    testing::internal::CaptureStdout();
    model.from_toml(path, false, loaded.error);
    loaded.out = testing::internal::GetCapturedStdout();
    return loaded;
}

// What a model file says about the keys that no reader reads where they stand.
TEST(key_reading, entries_no_reader_takes_are_named_with_the_places_of_their_word) {
    struct Case {
        const char* name;
        std::string text;
        std::string out;
    };
    const Case cases[] = {
        {"no keys at all", "", ""},
        {"keys where their readers look",
         "[watershed.all.groundwater.1.overflow]\nloss = \"no\"\n"
         "[watershed.1.influence.groundwater.1]\nhalflife_rise = { value = 1, lower = 0 }\n"
         "[forecast]\nyear_members = { first = 2001 }\nscope.days = 3\n"
         "[files.groundwaterinfluence]\n1 = \"a\"\n",
         ""},
        {"known key with trailing blanks", "\"area  \" = 1\n",
         " Warning: key \"area  \" is not read here; it belongs in watershed.<id>.river or"
         " watershed.<id>.correction.\n"},
        {"known key where no reader looks", "budget = true\n[files]\nmaxit = 3\n",
         " Warning: key budget is not read here; it belongs in outputs.\n"
         " Warning: key files.maxit is not read here; it belongs in optimization.\n"},
        {"every place that reads the key is named", "[forecast]\nhalflife_estimation = true\n",
         " Warning: key forecast.halflife_estimation is not read here; it belongs in"
         " watershed.<id>.forecast.river or watershed.<id>.forecast.groundwater.\n"},
        {"the top level and the sections by name", "[spinup]\nname = \"x\"\n[forecast.all]\n",
         " Warning: key spinup.name is not read here; it belongs in the top level or watershed.<id>.\n"
         " Warning: key forecast.all is not read here; it belongs in watershed.\n"},
        {"nothing inside a table that is not read", "[forecast.river]\nhalflife = 1\nweight = 2\n",
         " Warning: key forecast.river is not read here; it belongs in watershed.<id>,"
         " watershed.<id>.forecast or watershed.<id>.pumping.\n"},
        {"a number where no numbered table is read", "[watershed.1.river.3]\n",
         " Warning: key watershed.1.river.3 is not read here.\n"},
        {"bounds only where the parameter has them",
         "[watershed.all.river]\narea = { value = 1, upper = 2 }\nconcentration_time = { upper = 2 }\n"
         "[watershed.1.pumping.river]\ncoefficient.sameas = 1\nhalflife_rise.sameas = 1\n",
         " Warning: key watershed.all.river.area.upper is not read here; it belongs in a parameter"
         " table with bounds.\n"
         " Warning: key watershed.1.pumping.river.coefficient.sameas is not read here; it belongs"
         " in a parameter table with bounds.\n"},
        {"a parameter key outside a parameter table", "[watershed.1.river]\nvalue = 1\n",
         " Warning: key watershed.1.river.value is not read here; it belongs in a parameter table.\n"},
        {"nothing inside an array that is not read", "[[forecast.river]]\nhalflife = 1\nweight = 2\n",
         " Warning: key forecast.river is not read here; it belongs in watershed.<id>,"
         " watershed.<id>.forecast or watershed.<id>.pumping.\n"},
        {"an influence table without influence files",
         "[watershed.1.influence.groundwater.1]\ncoefficient = { value = 2.0 }\n",
         " Warning: key watershed.1.influence.groundwater.1 is not read here.\n"},
        {"an influence table beyond the influence files",
         "[files]\ngroundwaterinfluence.1 = \"a.txt\"\n"
         "[watershed.all.influence.groundwater.1]\ncoefficient = { value = 2.0 }\n"
         "[watershed.all.influence.groundwater.2]\ncoefficient = { value = 3.0 }\n",
         " Warning: key watershed.all.influence.groundwater.2 is not read here.\n"},
        {"a section of no watershed is announced once",
         "[watershed.5.river]\nweight = 1\nmaxit = 3\n",
         " Warning: watershed 5 not defined in watersheds tree.\n"},
        {"the deprecated key is announced once",
         "[watershed.1.river]\nminimum_riverflow = { value = 1 }\n",
         " Warning: 'minimum_riverflow' is depecrated keyword. Use 'exchange_riverflow' instead.\n"},
        {"an unknown key stops the load before any warning", "budget = true\nbad = 2\n", ""},
    };
    test_util::Temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Load loaded = load(dir.write("model.toml", c.text));
        EXPECT_EQ(loaded.out, c.out);
        if (std::string(c.name).starts_with("an unknown key")) {
            ASSERT_TRUE(loaded.error);
            EXPECT_EQ(loaded.error->message, "Unknown key bad");
        } else {
            EXPECT_FALSE(loaded.error) << loaded.error->message;
        }
    }
}

// A file holding `key` at the key path `path` (empty: the top level) with a value that no
// reader takes, an array holding a table: a reader that reads the key there fails on it,
// and where none does the load goes on. One influence file is named, so that the
// influence tables are read.
std::string file_with(const std::string& path, const std::string& key) {
    Toml_table root;
    mod_toml_tree::set_value(mod_toml_tree::child_table(mod_toml_tree::child_table(root, "files"),
                                                        "groundwaterinfluence"),
                             "1", "influence.txt");
    Toml_table* at = &root;
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t end = std::min(path.find('.', begin), path.size());
        at = &mod_toml_tree::child_table(*at, path.substr(begin, end - begin));
        begin = end + 1;
    }
    Toml_array& value = mod_toml_tree::child_array(*at, key);
    value.items.clear();
    value.items.emplace_back().data = Toml_table{};
    return mod_toml_tree::to_toml_string(root);
}

// The readers are the only list of what is read where: every key of the key table, put in
// every table the survey finds, is read there exactly when the survey names that place for
// it, and is otherwise left with the warning that names the survey's places.
TEST(key_reading, every_key_is_read_exactly_where_the_survey_places_it) {
    Keywords kw;
    kw.init_keywords();
    const mod_key_reading::Key_reading survey = mod_model::reader_survey(kw);
    auto places = survey.table_places();
    ASSERT_GT(places.size(), 30u);
    test_util::Temp_dir dir;
    for (auto& place : places) {
        // a parameter table of each kind
        if (place.place == "a parameter table") place.path = "watershed.1.river.area";
        if (place.place == "a parameter table with bounds")
            place.path = "watershed.1.river.concentration_time";
        SCOPED_TRACE(place.place);
        for (const std::string& key : kw.keys) {
            SCOPED_TRACE(key);
            const std::vector<std::string> read = survey.places_of(key);
            ASSERT_FALSE(read.empty());
            const std::string key_path = place.path.empty() ? key : place.path + "." + key;
            const Load loaded = load(dir.write("model.toml", file_with(place.path, key)));
            const auto names = [&](std::string_view p) { return std::find(read.begin(), read.end(), p) != read.end(); };
            // the sections' reader takes every key of the watershed table: "all" or an id
            // as a section, any other as a section of no watershed; and a parameter table
            // with bounds is a parameter table
            const bool read_here = place.place == "watershed" || names(place.place) ||
                                   (place.place == "a parameter table with bounds" && names("a parameter table"));
            if (read_here) {
                ASSERT_TRUE(loaded.error) << key_path;
                EXPECT_NE(loaded.error->message.find(key_path), std::string::npos)
                    << loaded.error->message;
                EXPECT_EQ(loaded.out, "");
                continue;
            }
            ASSERT_FALSE(loaded.error) << loaded.error->message;
            std::string expected = " Warning: key " + key_path + " is not read here";
            for (std::size_t i = 0; i < read.size(); ++i)
                expected += (i == 0 ? "; it belongs in " : i + 1 < read.size() ? ", " : " or ") + read[i];
            EXPECT_EQ(loaded.out, expected + ".\n");
        }
    }
}

}  // namespace
