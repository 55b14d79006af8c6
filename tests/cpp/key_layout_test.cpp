#include "records/key_layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model.hpp"
#include "test_util.hpp"

namespace {

// A value that no reader takes: an array holding a table. A reader that reads the key
// fails on it; where none reads it the load goes on.
constexpr const char* unreadable = " = [{}]\n";

// The table of a place: numbered tables become 1, a table met at many places one of them.
std::string table_of(const std::string& place) {
    if (place == "a parameter table") return "watershed.1.river.area";
    if (place == "a parameter table with bounds") return "watershed.1.river.concentration_time";
    if (place == "the top level") return "";
    std::string table;
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (place[i] != '<') {
            table += place[i];
            continue;
        }
        table += '1';
        i = place.find('>', i);
    }
    return table;
}

struct Load {
    Error error;
    std::string out;
};

Load load(const test_util::Temp_dir& dir, const std::string& table, const std::string& key) {
    const std::string path =
        dir.write("model.toml", (table.empty() ? "" : "[" + table + "]\n") + key + unreadable);
    Load loaded;
    Model model;
    testing::internal::CaptureStdout();
    model.from_toml(path, false, loaded.error);
    loaded.out = testing::internal::GetCapturedStdout();
    return loaded;
}

// Every key of the key table is read by the model's readers at each place that the
// warning names for it, and left alone, with the warning, where it names none.
TEST(key_layout, places_are_where_the_readers_read) {
    Keywords kw;
    kw.init_keywords();
    const mod_key_layout::Layout layout(kw);
    test_util::Temp_dir dir;
    for (const std::string& key : kw.keys) {
        SCOPED_TRACE(key);
        const auto places = layout.places_of(key);
        ASSERT_FALSE(places.empty());
        bool in_spinup = false;
        for (const std::string& place : places) {
            SCOPED_TRACE(place);
            in_spinup = in_spinup || place == "spinup";
            const std::string table = table_of(place);
            const Load read = load(dir, table, key);
            ASSERT_TRUE(read.error);
            EXPECT_NE(read.error->message.find((table.empty() ? "" : table + ".") + key),
                      std::string::npos)
                << read.error->message;
            EXPECT_EQ(read.out, "");
        }
        const std::string elsewhere = in_spinup ? "outputs" : "spinup";
        const Load left = load(dir, elsewhere, key);
        EXPECT_FALSE(left.error) << left.error->message;
        EXPECT_EQ(left.out.rfind(" Warning: key " + elsewhere + "." + key +
                                     " is not read here; it belongs in " + places.front(), 0),
                  0u)
            << left.out;
    }
}

}  // namespace
