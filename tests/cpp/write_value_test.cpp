/*
 * Tests the writer that puts one watershed's value into a TOML tree, either under the shared "all"
 * section or under the watershed's own numbered section. Each write gets the value, the values of
 * every watershed to compare with, and a flag that picks the all pass or a section pass. For
 * scalars, the all pass writes only when every compared value agrees, and a section pass writes
 * only when some value differs. The tables on the key path are made or found by define_childs, and
 * the last one is flagged implicit so that it prints as dotted keys. Most checks compare the
 * serialized text of the whole tree.
 */
#include "records/write_value.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace wv = mod_write_value;

// A quiet NaN compares unequal even to itself, so a NaN value never agrees with the set, not even
// with other NaNs.
const float nan = std::numeric_limits<float>::quiet_NaN();

// The tree the watershed writer hands over: a root holding the implicit "watershed" table.
struct Doc {
    Toml_table root;
    Toml_table& watershed;
    // Flagging the watershed table implicit keeps a bare [watershed] header out of the text, so
    // every expected string starts at a [watershed.X] header.
    Doc() : watershed(mod_toml_tree::child_table(root, "watershed")) { watershed.implicit = true; }
    std::string text() const { return mod_toml_tree::to_toml_string(root); }
};

// Each case runs on two fresh trees, once as the all pass and once as section "3". In every case
// in_all and in_section are opposite, so exactly one of the two passes writes.
TEST(write_value, scalar_written_once_under_all_or_in_every_section) {
    struct Case {
        const char* name;
        float value;
        std::vector<float> values;
        bool in_all;      // written in "all" when writing the all watershed's value
        bool in_section;  // written in a watershed's section when writing that value
    };
    const Case cases[] = {
        {"all agree", 2.0f, {2.0f, 2.0f}, true, false},
        {"one differs", 2.0f, {2.0f, 3.0f}, false, true},
        {"empty comparison set", 2.0f, {}, true, false},
        {"NaN equals nothing", nan, {nan, nan}, false, true},
        {"negative zero equals zero", -0.0f, {0.0f}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc all;
        // The path has two keys, "river" and "weight", under the section, but only whether the
        // section table exists is checked here.
        wv::write_real(all.watershed, "all", {"river", "weight"}, c.value, c.values, true);
        EXPECT_EQ(all.watershed.find("all") != nullptr, c.in_all);
        Doc section;
        wv::write_real(section.watershed, "3", {"river", "weight"}, c.value, c.values, false);
        EXPECT_EQ(section.watershed.find("3") != nullptr, c.in_section);
    }
}

TEST(write_value, texts_compare_without_trailing_blanks) {
    struct Case {
        const char* name;
        std::string value;
        std::vector<std::string> values;
        bool in_all;
    };
    const Case cases[] = {
        {"trailing blanks", "Basin", {"Basin  ", "Basin"}, true},
        {"a prefix differs", "Basin", {"Basin", "Basin 2"}, false},
        {"leading blanks count", "Basin", {" Basin"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        // Three blanks are appended to the value and the expected text has none, so trailing
        // blanks are dropped from the written text as well as from the comparison.
        wv::write_char(doc.watershed, "all", {"name"}, c.value + "   ", c.values, true);
        // The all pass that does not write leaves no empty table behind, so the text is empty.
        EXPECT_EQ(doc.text(), c.in_all ? "[watershed.all]\nname = \"Basin\"\n" : "");
    }
}

TEST(write_value, other_scalar_kinds) {
    Doc doc;
    wv::write_logical(doc.watershed, "all", {"is_confluence"}, true, {true, true}, true);
    // One false among the values makes the all pass skip this key, and no section write follows,
    // so the key appears nowhere.
    wv::write_logical(doc.watershed, "all", {"unit_time_step"}, true, {true, false}, true);
    wv::write_integer(doc.watershed, "all", {"groundwater", "observed_reservoir"}, 2, std::vector{2, 2}, true);
    // Section 5 writes 2 even though all also holds 2, because a section pass only asks whether
    // the set disagrees.
    wv::write_integer(doc.watershed, "5", {"groundwater", "observed_reservoir"}, 2, std::vector{2, 1}, false);
    // a store that some watershed lacks differs from every value
    const std::vector<std::optional<std::string>> losses{"no", std::nullopt};
    wv::write_char(doc.watershed, "all", {"groundwater", "2", "overflow", "loss"}, "no", losses, true);
    wv::write_char(doc.watershed, "5", {"groundwater", "2", "overflow", "loss"}, "no", losses, false);
    // The two-key integer path leaves groundwater as the last, implicit table, so its key prints
    // dotted. The four-key path flags only overflow, so groundwater.2 gets a header of its own.
    EXPECT_EQ(doc.text(),
              "[watershed.all]\n"
              "is_confluence = true\n"
              "groundwater.observed_reservoir = 2\n"
              "\n"
              "[watershed.5]\n"
              "groundwater.observed_reservoir = 2\n"
              "\n"
              "[watershed.5.groundwater.2]\n"
              "overflow.loss = \"no\"\n");
}

TEST(write_value, dates_by_their_count_and_never_unset) {
    My_date date;
    date.init_from_date(Datetime{2001, 2, 3, 4, 5, 6, 0, 0.0});
    My_date unset;
    unset.init_from_date(Datetime{9999, 12, 31, 0, 0, 0, 0, 0.0});
    // Both date checks below rely on this date counting as unset, so the test stops here if it
    // does not.
    ASSERT_TRUE(unset.is_unset());

    Doc doc;
    wv::write_datetime(doc.watershed, "all", {"date"}, unset, std::vector{unset, unset}, true);
    // The set disagrees, yet the unset value is still not written to section 7.
    wv::write_datetime(doc.watershed, "7", {"date"}, unset, std::vector{unset, date}, false);
    EXPECT_EQ(doc.text(), "");
    wv::write_datetime(doc.watershed, "all", {"date"}, date, std::vector{date, date}, true);
    // A date is written with milliseconds and no offset.
    EXPECT_EQ(doc.text(), "[watershed.all]\ndate = 2001-02-03T04:05:06.000\n");
}

TEST(write_value, parameter_keys_decided_one_by_one) {
    const Parameter runsee{.value = 100.0f, .lower = 1.0f, .upper = 9999.0f};
    Parameter chosen = runsee;
    chosen.opti = true;
    // Three watersheds whose only difference is opti on the middle one.
    const std::vector<Parameter> values{runsee, chosen, runsee};
    Doc doc;
    // the all watershed holds the majority: opti false
    wv::write_parameter(doc.watershed, "all", {"transfer", "runsee"}, runsee, values, true);
    // Section 7 writes opti alone, the one key that differs. The all pass left opti out for the
    // same reason.
    wv::write_parameter(doc.watershed, "7", {"transfer", "runsee"}, chosen, values, false);
    EXPECT_EQ(doc.text(),
              "[watershed.all]\n"
              "\n"
              "[watershed.all.transfer]\n"
              "runsee = { value = 100.0, lower = 1.0, upper = 9999.0, sameas = 0 }\n"
              "\n"
              "[watershed.7]\n"
              "\n"
              "[watershed.7.transfer]\n"
              "runsee = { opti = true }\n");

    // without bounds only value and opti count, however the bounds differ
    const Parameter area{.value = 1.0f, .lower = 3.0f, .has_bounds = false};
    const Parameter other{.value = 1.0f, .lower = 4.0f, .sameas = 2, .has_bounds = false};
    Doc no_bounds;
    wv::write_parameter(no_bounds.watershed, "all", {"river", "area"}, area, std::vector{area, other}, true);
    // other differs only in lower and sameas, and both are ignored without bounds, so section 7
    // gets nothing.
    wv::write_parameter(no_bounds.watershed, "7", {"river", "area"}, other, std::vector{area, other}, false);
    // only the parameter's own table is flagged: "river" keeps a header of its own
    EXPECT_EQ(no_bounds.text(), "[watershed.all]\n\n[watershed.all.river]\narea = { value = 1.0, opti = false }\n");

    // absent entries differ: every key goes to the section
    const std::vector<std::optional<Parameter>> stores{runsee, std::nullopt};
    Doc partial;
    wv::write_parameter(partial.watershed, "all", {"groundwater", "2", "exchanges"}, runsee, stores, true);
    // With one store absent, the all pass writes nothing and creates no tables.
    EXPECT_EQ(partial.text(), "");
    // Every key goes to the section here, opti and sameas included.
    wv::write_parameter(partial.watershed, "7", {"groundwater", "2", "exchanges"}, runsee, stores, false);
    EXPECT_EQ(partial.text(),
              "[watershed.7]\n\n[watershed.7.groundwater]\n\n[watershed.7.groundwater.2]\n"
              "exchanges = { value = 100.0, lower = 1.0, upper = 9999.0, opti = false, sameas = 0 }\n");
}

TEST(write_value, arrays_follow_the_all_watershed) {
    const std::optional<std::vector<float>> reference = std::vector{0.0f, 5.0f};
    const std::optional<std::vector<float>> none;
    const std::vector<float> own{1.0f, 2.0f, 3.0f};
    Doc doc;
    // With a reference, the all section takes it and a section writes only its own differing
    // array.
    wv::write_array_real(doc.watershed, "all", {"river", "obslim"}, *reference, reference, true);
    wv::write_array_real(doc.watershed, "7", {"river", "obslim"}, own, reference, false);
    // Without a reference, the all pass writes nothing and each section writes its own array.
    wv::write_array_real(doc.watershed, "all", {"meteo", "weights"}, own, none, true);
    wv::write_array_real(doc.watershed, "7", {"meteo", "weights"}, own, none, false);
    const std::vector<std::int64_t> columns{1, 3};
    // The integer array has no reference either, so it lands in section 7.
    wv::write_array_integer(doc.watershed, "7", {"meteo", "columns"}, columns, std::nullopt, false);
    EXPECT_EQ(doc.text(),
              "[watershed.all]\n"
              "river.obslim = [0.0, 5.0]\n"
              "\n"
              "[watershed.7]\n"
              "meteo.weights = [1.0, 2.0, 3.0]\n"
              "meteo.columns = [1, 3]\n");
    // an existing array takes the new length
    const std::vector<float> shorter{9.0f};
    // The three-element array is replaced, not overwritten in place, so no stale tail remains.
    wv::write_array_real(doc.watershed, "7", {"meteo", "weights"}, shorter, none, false);
    EXPECT_EQ(doc.watershed.find("7")->as_table()->find("meteo")->as_table()->find("weights")->as_array()->size(),
              1u);
}

TEST(write_value, chain_creates_and_flags_tables) {
    Toml_table root;
    const std::vector<std::string_view> path{"groundwater", "1", "overflow"};
    // With a count of 4, the chain is the section table followed by the three path tables, in that
    // order.
    const auto childs = wv::define_childs(root, "all", path, 4);
    ASSERT_EQ(childs.size(), 4u);
    EXPECT_EQ(childs[0].table, root.find("all")->as_table());
    EXPECT_EQ(childs[3].table, childs[2].table->find("overflow")->as_table());
    EXPECT_TRUE(childs[3].table->implicit);
    EXPECT_FALSE(childs[0].table->implicit || childs[1].table->implicit || childs[2].table->implicit);
    // found again, not duplicated
    const auto again = wv::define_childs(root, "all", path, 4);
    EXPECT_EQ(again[3].table, childs[3].table);
    // The repeated call added nothing to root, which still holds only "all".
    EXPECT_EQ(root.size(), 1u);

    // a path of one key writes into the section itself and leaves its flags alone
    Doc doc;
    // With a single key, the value goes straight into the section table. That table is not flagged
    // implicit, so its [watershed.all] header still prints.
    wv::write_real(doc.watershed, "all", {"weight"}, 1.0f, std::vector{1.0f}, true);
    EXPECT_FALSE(doc.watershed.find("all")->as_table()->implicit);
}

}  // namespace
