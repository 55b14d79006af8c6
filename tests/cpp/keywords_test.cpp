/*
 * Exercises the keyword record: init_keywords fills each named field with its own key and builds
 * the ordered list of keys, and set_key leaves a field that is already set alone but still appends
 * to the list. Copies own their data. mod_keywords::error_message turns the status of a failed
 * TOML lookup into an error record. Every test starts from a default-constructed record, so each
 * also pins the empty start: a zero count and an empty list.
 */
#include "records/keywords.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(keywords, init_fills_every_field_and_the_list) {
    Keywords kw;
    EXPECT_EQ(kw.n_keys, 0);
    EXPECT_TRUE(kw.keys.empty());
    kw.init_keywords();
    // 96 keys are expected, and the set built below proves that no two of them are equal.
    EXPECT_EQ(kw.n_keys, 96);
    ASSERT_EQ(kw.keys.size(), 96u);
    EXPECT_EQ(kw.keys[0], "area");
    EXPECT_EQ(kw.keys[40], "name");
    EXPECT_EQ(kw.keys[90], "all");
    EXPECT_EQ(kw.keys[95], "groundwaterinfluence");
    EXPECT_EQ(std::set<std::string>(kw.keys.begin(), kw.keys.end()).size(), 96u);

    // fields hold their own key, at its own length
    struct Case {
        const std::string* field;
        const char* key;
        // Because the number is counted from 1, the list is indexed with c.number - 1.
        int number;  // position in the list, from 1
    };
    const Case cases[] = {
        {&kw.area, "area", 1},
        {&kw.exchange_riverflow, "exchange_riverflow", 39},
        {&kw.river_objective_function, "river_objective_function", 44},
        {&kw.obslim, "obslim", 43},
        {&kw.quantiles_output, "quantiles_output", 57},
        {&kw.halflife_estimation, "halflife_estimation", 93},
        {&kw.direct_reservoir_pumping, "direct_reservoir_pumping", 92},
        {&kw.time_step, "time_step", 84},
        {&kw.minutes, "minutes", 40},
        {&kw.watershed, "watershed", 4},
        {&kw.unit_time_step, "unit_time_step", 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(*c.field, c.key);
        EXPECT_EQ(kw.keys[static_cast<std::size_t>(c.number - 1)], c.key);
    }

    // A second init_keywords on a filled record must not append again. The count stays 96, and the
    // list and fields match the copy taken before.
    const Keywords first = kw;
    kw.init_keywords();
    EXPECT_EQ(kw.n_keys, 96);
    EXPECT_EQ(kw.keys, first.keys);
    EXPECT_EQ(kw.area, first.area);
}

TEST(keywords, set_key_keeps_a_set_field_and_appends) {
    Keywords kw;
    kw.init_keywords();
    // After init, area already holds "area", so set_key keeps that value but still appends "other"
    // as entry 97, at index 96.
    kw.set_key(kw.area, "other");
    EXPECT_EQ(kw.area, "area");
    EXPECT_EQ(kw.n_keys, 97);
    ASSERT_EQ(kw.keys.size(), 97u);
    EXPECT_EQ(kw.keys[96], "other");

    Keywords fresh;
    const std::string long_key(250, 'k');
    // The field takes the whole 252-character value, trailing blanks included, while its list
    // entry is cut to the first 200 characters.
    fresh.set_key(fresh.all, long_key + "  ");
    EXPECT_EQ(fresh.all, long_key + "  ");
    EXPECT_EQ(fresh.keys.at(0), std::string(200, 'k'));  // cut to the entry width
    fresh.set_key(fresh.name, "name   ");
    EXPECT_EQ(fresh.keys.at(1), "name");  // without its trailing blanks
}

TEST(keywords, copies_are_independent) {
    Keywords kw;
    kw.init_keywords();
    {
        Keywords copy = kw;
        copy.area = "changed";
        copy.keys[0] = "changed";
        copy.init_keywords();
    }
    EXPECT_EQ(kw.area, "area");
    EXPECT_EQ(kw.keys[0], "area");
}

TEST(keywords, error_message_reports_the_value_in_the_file) {
    Toml_table root;
    Toml_context context;
    Error error;
    mod_toml_tree::parse_string("name = \"run\"\nstarting_date = \"2001-01-01\"\n", "model.toml",
                                root, context, error);
    ASSERT_FALSE(error);
    Toml_datetime date;
    int origin = 0;
    const int status = mod_toml_tree::get_value(root, "starting_date", date, origin);
    ASSERT_NE(status, 0);

    // success leaves the record as it was, set or not
    mod_keywords::error_message("starting_date", "datetime value", 0, origin, context, error);
    EXPECT_FALSE(error);
    error = toml_error{-1, "earlier"};
    mod_keywords::error_message("starting_date", "datetime value", 0, origin, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "earlier");

    // a failure replaces it, always with status -1
    error = toml_error{7, "earlier"};
    mod_keywords::error_message("starting_date", "datetime value", status, origin, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, -1);
    EXPECT_EQ(error->message,
              "Invalid value \"2001-01-01\" of starting_date: expected a datetime value.");

    // no position in the context: the key given stands for the path
    mod_keywords::error_message("x", "table", toml_stat::type_mismatch, 0, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid value of x: expected a table.");
}

}  // namespace
