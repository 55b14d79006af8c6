/*
 * Checks the [watershed] record against TOML text. Each test builds a tree with make_tree, loads
 * text through load, and then inspects the watersheds, the error and the captured warning lines.
 * The tables of cases cover the wording of read diagnostics, which fault is reported first, and
 * how the all section and the numbered sections combine. They also cover how numbered reservoir
 * and influence tables size their lists, and the checks that run only once every section is read.
 * The last test calls create_all_watershed directly on hand-built trees and compares whole
 * watersheds through describe.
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

// Each case must fail with status -1 and a message naming the value as written and the full key
// path, including all or the watershed id.
TEST(watershed_record, read_diagnostics_name_the_key_path_and_the_value) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // 16777217 is one past 2^24, so a 32-bit float cannot hold it and it is refused rather than
    // rounded to 16777216. 3000000000 exceeds the int maximum 2147483647. 1e39 lies above the
    // float maximum of about 3.4e38. Element errors in columns and weights say "values" in the
    // plural, while obslim elements use the singular.
    const Case cases[] = {
        {"watershed not a table", "watershed = 5\n",
         "Invalid value 5 of watershed: expected a table."},
        {"section not a table, naming no watershed", "[watershed]\n99 = 5\n",
         "Invalid value 5 of watershed.99: expected a table."},
        {"name", "[watershed.all]\nname = 5\n",
         "Invalid value 5 of watershed.all.name: expected a string value."},
        {"is_confluence", "[watershed.1]\nis_confluence = 1\n",
         "Invalid value 1 of watershed.1.is_confluence: expected a boolean value."},
        {"unit_time_step", "[watershed.all]\nunit_time_step = \"no\"\n",
         "Invalid value \"no\" of watershed.all.unit_time_step: expected a boolean value."},
        {"forecast not a table", "[watershed.all]\nforecast = 1\n",
         "Invalid value 1 of watershed.all.forecast: expected a table."},
        {"forecast halflife", "[watershed.all]\nforecast.river.halflife = \"x\"\n",
         "Invalid value \"x\" of watershed.all.forecast.river.halflife: expected a real value."},
        {"forecast halflife_estimation", "[watershed.all]\nforecast.groundwater.halflife_estimation = 0\n",
         "Invalid value 0 of watershed.all.forecast.groundwater.halflife_estimation: expected a boolean value."},
        {"river weight", "[watershed.all]\nriver.weight = \"x\"\n",
         "Invalid value \"x\" of watershed.all.river.weight: expected a real value."},
        {"river obslim not an array", "[watershed.all]\nriver.obslim = 1.0\n",
         "Invalid value 1.0 of watershed.all.river.obslim: expected an array."},
        {"river obslim element", "[watershed.all]\nriver.obslim = [1.0, \"x\"]\n",
         "Invalid value \"x\" of watershed.all.river.obslim: expected a real value."},
        {"parameter not a table", "[watershed.all]\nriver.area = 1.0\n",
         "Invalid value 1.0 of watershed.all.river.area: expected a table."},
        {"parameter value", "[watershed.all]\nriver.area = { value = \"x\" }\n",
         "Invalid value \"x\" of watershed.all.river.area.value: expected a real value."},
        {"integer not exact as a 32-bit real", "[watershed.all]\nthornthwaite.capacity.value = 16777217\n",
         "Invalid value 16777217 of watershed.all.thornthwaite.capacity.value: expected a real value."},
        {"parameter opti", "[watershed.all]\ncorrection.pet = { opti = 1 }\n",
         "Invalid value 1 of watershed.all.correction.pet.opti: expected a boolean value."},
        {"parameter lower", "[watershed.all]\nriver.propagation_time = { lower = \"x\" }\n",
         "Invalid value \"x\" of watershed.all.river.propagation_time.lower: expected a real value."},
        {"parameter upper", "[watershed.all]\nsnow.melting = { upper = true }\n",
         "Invalid value true of watershed.all.snow.melting.upper: expected a real value."},
        {"parameter sameas given a float", "[watershed.all]\nriver.concentration_time = { sameas = 1.5 }\n",
         "Invalid value 1.5 of watershed.all.river.concentration_time.sameas: expected an integer value."},
        {"meteo not a table", "[watershed.all]\nmeteo = [1]\n",
         "Invalid value [1] of watershed.all.meteo: expected a table."},
        {"columns not an array", "[watershed.all]\nmeteo.columns = 1\n",
         "Invalid value 1 of watershed.all.meteo.columns: expected an array."},
        {"columns element", "[watershed.all]\nmeteo.columns = [1, 2.0]\n",
         "Invalid value 2.0 of watershed.all.meteo.columns: expected integer values."},
        {"columns beyond 32 bits", "[watershed.all]\nmeteo.columns = [3000000000]\n",
         "Invalid value 3000000000 of watershed.all.meteo.columns: expected integer values."},
        {"weights element", "[watershed.all]\nmeteo.weights = [true]\n",
         "Invalid value true of watershed.all.meteo.weights: expected real values."},
        {"store table not a table", "[watershed.all]\nprogressive = 3\n",
         "Invalid value 3 of watershed.all.progressive: expected a table."},
        {"pet_decrease", "[watershed.all]\nprogressive.pet_decrease = \"yes\"\n",
         "Invalid value \"yes\" of watershed.all.progressive.pet_decrease: expected a boolean value."},
        {"overflow not a table", "[watershed.all]\ntransfer.overflow = \"loss\"\n",
         "Invalid value \"loss\" of watershed.all.transfer.overflow: expected a table."},
        {"loss", "[watershed.all]\ntransfer.overflow.loss = 1\n",
         "Invalid value 1 of watershed.all.transfer.overflow.loss: expected a string value."},
        {"influence groundwater not a table", "[watershed.all]\ninfluence.groundwater = 1\n",
         "Invalid value 1 of watershed.all.influence.groundwater: expected a table."},
        {"numbered influence not a table", "[watershed.all]\ninfluence.groundwater.1 = 1\n",
         "Invalid value 1 of watershed.all.influence.groundwater.1: expected a table."},
        {"pumping river not a table", "[watershed.all]\npumping.river = 1\n",
         "Invalid value 1 of watershed.all.pumping.river: expected a table."},
        {"groundwater not a table", "[watershed.all]\ngroundwater = 1\n",
         "Invalid value 1 of watershed.all.groundwater: expected a table."},
        {"groundwater weight", "[watershed.all]\ngroundwater.weight = \"x\"\n",
         "Invalid value \"x\" of watershed.all.groundwater.weight: expected a real value."},
        {"observed_reservoir", "[watershed.all]\ngroundwater.observed_reservoir = 1.5\n",
         "Invalid value 1.5 of watershed.all.groundwater.observed_reservoir: expected an integer value."},
        {"direct_reservoir_pumping", "[watershed.all]\ngroundwater.direct_reservoir_pumping = 1\n",
         "Invalid value 1 of watershed.all.groundwater.direct_reservoir_pumping: expected a boolean value."},
        {"regression", "[watershed.all]\ngroundwater.storage.regression = 0\n",
         "Invalid value 0 of watershed.all.groundwater.storage.regression: expected a boolean value."},
        {"storage not a table", "[watershed.all]\ngroundwater.storage = 0\n",
         "Invalid value 0 of watershed.all.groundwater.storage: expected a table."},
        {"numbered reservoir not a table", "[watershed.all]\ngroundwater.1 = 0\n",
         "Invalid value 0 of watershed.all.groundwater.1: expected a table."},
        {"reservoir parameter", "[watershed.all]\ngroundwater.1.exchanges = { value = [] }\n",
         "Invalid value [] of watershed.all.groundwater.1.exchanges.value: expected a real value."},
        {"snow degree_day not a table", "[watershed.all]\nsnow.degree_day = 1\n",
         "Invalid value 1 of watershed.all.snow.degree_day: expected a table."},
        {"snow correction parameter", "[watershed.all]\nsnow.correction.rainfall = { value = true }\n",
         "Invalid value true of watershed.all.snow.correction.rainfall.value: expected a real value."},
        // reals must be finite: nan and inf would run silently through every step
        {"parameter value not a number", "[watershed.3]\ntransfer.runsee = { value = nan }\n",
         "Invalid value nan of watershed.3.transfer.runsee.value: expected a finite real value."},
        {"lower bound infinite", "[watershed.all]\nthornthwaite.capacity = { lower = -inf }\n",
         "Invalid value -inf of watershed.all.thornthwaite.capacity.lower: expected a finite real value."},
        {"upper bound infinite", "[watershed.all.groundwater.1.exchanges]\nupper = +inf\n",
         "Invalid value +inf of watershed.all.groundwater.1.exchanges.upper: expected a finite real value."},
        {"value of a parameter without bounds", "[watershed.all]\nriver.area.value = nan\n",
         "Invalid value nan of watershed.all.river.area.value: expected a finite real value."},
        {"river weight", "[watershed.all]\nriver.weight = -nan\n",
         "Invalid value -nan of watershed.all.river.weight: expected a finite real value."},
        {"groundwater weight", "[watershed.all]\ngroundwater.weight = inf\n",
         "Invalid value inf of watershed.all.groundwater.weight: expected a finite real value."},
        {"forecast half-life", "[watershed.all]\nforecast.groundwater.halflife = nan\n",
         "Invalid value nan of watershed.all.forecast.groundwater.halflife: expected a finite real value."},
        {"obslim element", "[watershed.all]\nriver.obslim = [0.0, inf]\n",
         "Invalid value inf of watershed.all.river.obslim: expected a finite real value."},
        {"weights element", "[watershed.all]\nmeteo.weights = [0.5, nan]\n",
         "Invalid value nan of watershed.all.meteo.weights: expected finite real values."},
        {"real beyond the float range", "[watershed.all]\nsnow.melting.value = 1e39\n",
         "Invalid value 1e39 of watershed.all.snow.melting.value: expected a real value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids 1 and 3 make watershed.3 resolve to a watershed, and the one influence store in each
        // lets influence.groundwater.1 reach its reader.
        const Loaded loaded = load(c.text, make_tree({1, 3}, {1, 1}));
        ASSERT_TRUE(loaded.error);
        // The status is checked as well as the text, so every one of these diagnostics must carry
        // -1.
        EXPECT_EQ(loaded.error->status, -1);
        EXPECT_EQ(loaded.error->message, c.message);
    }
}

// The length check comes after the element check: an integer element is taken as a real, but any
// count other than two is refused.
TEST(watershed_record, obslim_must_hold_two_values) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"an integer among reals", "[watershed.all]\nriver.obslim = [0.5, 100]\n", ""},
        {"one value", "[watershed.all]\nriver.obslim = [1.0]\n",
         "Invalid value [1.0] of watershed.all.river.obslim: expected an array of 2 real values."},
        {"empty", "[watershed.2]\ngroundwater.obslim = []\n",
         "Invalid value [] of watershed.2.groundwater.obslim: expected an array of 2 real values."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.text, make_tree({1, 2}));
        if (c.message.empty()) {
            ASSERT_FALSE(loaded.error) << loaded.error->message;
            // The all section reaches index 1 too; 100 arrives as 100.0f.
            EXPECT_EQ(loaded.ws(1).river.obslim, (std::vector{0.5f, 100.0f}));
        } else {
            ASSERT_TRUE(loaded.error);
            EXPECT_EQ(loaded.error->message, c.message);
        }
    }
}

// When several keys are wrong, only the first met in the loader's reading order is reported, not
// the first in the file.
TEST(watershed_record, first_fault_in_reading_order_is_reported) {
    struct Case {
        const char* name;
        std::string text;
        std::string first_line;
    };
    // In the first case, area = 1 would fail as "expected a table", but the scalar weight is read
    // first and fails first. In the last two, the first pass over [watershed] meets all before x
    // and reads it; when x comes first, its non-table value stops the load before all is read.
    const Case cases[] = {
        // scalars come before tables and arrays, whatever the file order
        {"weight before area", "[watershed.all.river]\narea = 1\nweight = \"x\"\n",
         "Invalid value \"x\" of watershed.all.river.weight"},
        {"parameter keys in file order", "[watershed.all]\nriver.area = { opti = 1, value = \"x\" }\n",
         "Invalid value 1 of watershed.all.river.area.opti"},
        {"the all section first wherever it stands", "[watershed.1]\nname = 1\n[watershed.all]\nname = 2\n",
         "Invalid value 2 of watershed.all.name"},
        {"the all section is read where the first pass meets it",
         "[watershed]\nall = { name = 3 }\nx = 1\n", "Invalid value 3 of watershed.all.name"},
        {"a non-table section before all stops the load before any section",
         "[watershed]\nx = 1\nall = { name = 3 }\n", "Invalid value 1 of watershed.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.text, make_tree({1}));
        ASSERT_TRUE(loaded.error);
        // rfind(prefix, 0) == 0 holds only when the message starts with first_line, so text after
        // the first line does not matter.
        EXPECT_EQ(loaded.error->message.rfind(c.first_line, 0), 0u) << loaded.error->message;
    }
}

// Besides ordering, the cases show that a section without a name, or with a blank one, sets
// "Watershed <id>" and replaces any name from all.
TEST(watershed_record, sections_apply_all_first_then_by_id) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> ids;
        std::string names;  // name of each watershed, ";" after each
        std::string out;    // warning lines
    };
    // In the repeat case, 011 sets "a", 11 sets "b", and 0011, with no name key, resets to
    // "Watershed 11"; each warning cites 011, the first key for id 11. With ids {10, 11, 13}, key
    // 12 and key name both warn, and watersheds 10 and 13 stay unnamed. With ids {4, 4}, only
    // index 0 is named.
    const Case cases[] = {
        {"no watershed part names nobody", "", {1, 2}, "<absent>;<absent>;", ""},
        {"all names everyone, a section without name gives the default",
         "[watershed.all]\nname = \"Basin\"\n[watershed.3]\nriver.weight = 2\n", {1, 3}, "Basin;Watershed 3;", ""},
        {"blank name", "[watershed.5]\nname = \"   \"\n", {5, 6}, "Watershed 5;<absent>;", ""},
        {"name kept with its trailing blanks", "[watershed.5]\nname = \"Nord  \"\n", {5}, "Nord  ;", ""},
        {"section before all still wins", "[watershed.2]\nname = \"Two\"\n[watershed.all]\nname = \"Basin\"\n",
         {1, 2}, "Basin;Two;", ""},
        {"07 names id 7; both keys apply, the later last",
         "[watershed]\n7 = { name = \"first\" }\n07 = { name = \"second\" }\n", {7}, "second;",
         " Warning: section watershed.07 repeats watershed 7 (given as watershed.7) and is read after it.\n"},
        {"each repeat names the first section of its id",
         "[watershed.011]\nname = \"a\"\n[watershed.12]\n[watershed.11]\nname = \"b\"\n[watershed.0011]\n",
         {11, 12}, "Watershed 11;Watershed 12;",
         " Warning: section watershed.11 repeats watershed 11 (given as watershed.011) and is read after it.\n"
         " Warning: section watershed.0011 repeats watershed 11 (given as watershed.011) and is read after it.\n"},
        {"unknown id and non-numbered key warn",
         "[watershed.12]\nname = \"x\"\n[watershed.name]\n[watershed.11]\nname = \"Eleven\"\n", {10, 11, 13},
         "<absent>;Eleven;<absent>;",
         " Warning: watershed 12 not defined in watersheds tree.\n"
         " Warning: watershed name not defined in watersheds tree.\n"},
        {"the first watershed with the id", "[watershed.4]\nname = \"x\"\n", {4, 4}, "x;<absent>;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.text, make_tree(c.ids));
        ASSERT_FALSE(loaded.error) << loaded.error->message;
        EXPECT_EQ(names(loaded), c.names);
        // Warnings must match exactly, including the leading space of each line and the order in
        // which sections are met.
        EXPECT_EQ(loaded.out, c.out);
    }
}

// A section applies its flags even when its text omits them, so section 2 sets both flags back to
// false.
TEST(watershed_record, flags_are_assigned_by_every_section) {
    const Loaded loaded = load(
        "[watershed.all]\nunit_time_step = true\nis_confluence = true\n"
        "[watershed.2]\nname = \"Two\"\n",
        make_tree({1, 2, 3}));
    ASSERT_FALSE(loaded.error);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Index 1 is id 2, the only watershed whose section overrides all.
        EXPECT_EQ(loaded.ws(i).unit_time_step, i != 1);
        EXPECT_EQ(loaded.ws(i).is_confluence, i != 1);
    }
}

// One all section fills nearly every field, and section 2 overrides two of them; the checks show
// where each key lands and what the override leaves alone.
TEST(watershed_record, values_reach_their_fields) {
    const Loaded loaded = load(R"(
[watershed.all]
forecast.river = { halflife = 3, halflife_estimation = true }
forecast.groundwater.halflife = 0.25
river = { weight = 2, obslim = [1.0, 9.5] }
meteo = { columns = [1, 3], weights = [0.25, 0.75] }
thornthwaite.capacity = { value = 50, lower = 1, upper = 60, opti = true, sameas = 4 }
progressive = { pet_decrease = true, capacity = { value = 200 } }
transfer.runsee.value = 80
transfer.overflow = { loss = "groundwater", threshold = { value = 10 }, halflife = { upper = 5 } }
correction = { area = { value = 1.5 }, rainfall = { lower = -5 }, pet = { sameas = 2 } }
pumping.river.halflife_rise.value = 2
pumping.groundwater.halflife_fall.opti = true
groundwater.weight = 0.5
groundwater.direct_reservoir_pumping = true
groundwater.obslim = [0, 1]
groundwater.storage = { regression = true, coefficient = { value = 3 } }
groundwater.base_level.value = 120
snow.melting = { value = 1 }
snow.retention = { value = 2 }
snow.degree_day = { coefficient = { value = 3 }, temperature = { value = 4 } }
snow.correction = { temperature = { value = 5 }, pet = { value = 6 }, rainfall = { value = 7 } }
[watershed.2]
meteo.columns = []
river.exchange_riverflow.value = -1.5
)",
                               make_tree({1, 2}));
    ASSERT_FALSE(loaded.error) << loaded.error->message;
    const Watershed& w = loaded.ws(0);
    EXPECT_EQ(w.forecast.river.halflife, 3.0f);
    EXPECT_TRUE(w.forecast.river.halflife_estimation);
    EXPECT_EQ(w.forecast.groundwater.halflife, 0.25f);
    EXPECT_FALSE(w.forecast.groundwater.halflife_estimation);
    EXPECT_EQ(w.river.weight, 2.0f);  // an integer is a real
    EXPECT_EQ(w.river.obslim, (std::vector{1.0f, 9.5f}));
    // Columns 1 and 3 are stored as 0 and 2, one less than written.
    EXPECT_EQ(w.meteo.columns, (std::vector{0, 2}));  // kept from 0
    EXPECT_EQ(w.meteo.weights, (std::vector{0.25f, 0.75f}));
    const Parameter capacity = w.thornthwaite.capacity;
    EXPECT_EQ(capacity.value, 50.0f);
    EXPECT_EQ(capacity.lower, 1.0f);
    EXPECT_EQ(capacity.upper, 60.0f);
    EXPECT_TRUE(capacity.opti);
    EXPECT_EQ(capacity.sameas, 4);
    EXPECT_TRUE(w.progressive.pet_decrease);
    EXPECT_EQ(w.progressive.capacity.value, 200.0f);
    EXPECT_EQ(w.progressive.capacity.upper, 650.0f);  // untouched keys keep their defaults
    EXPECT_EQ(w.transfer.runsee.value, 80.0f);
    EXPECT_EQ(w.transfer.overflow.loss, "groundwater");
    EXPECT_EQ(w.transfer.overflow.threshold.value, 10.0f);
    EXPECT_EQ(w.transfer.overflow.halflife.param.upper, 5.0f);
    EXPECT_EQ(w.correction.area.value, 1.5f);
    EXPECT_EQ(w.correction.rainfall.lower, -5.0f);
    EXPECT_EQ(w.correction.pet.sameas, 2);
    EXPECT_EQ(w.pumping.river.halflife_rise.param.value, 2.0f);
    EXPECT_TRUE(w.pumping.groundwater.halflife_fall.param.opti);
    EXPECT_EQ(w.groundwater.weight, 0.5f);
    EXPECT_TRUE(w.groundwater.direct_reservoir_pumping);
    EXPECT_EQ(w.groundwater.obslim, (std::vector{0.0f, 1.0f}));
    EXPECT_TRUE(w.groundwater.storage.regression);
    EXPECT_EQ(w.groundwater.storage.coefficient.value, 3.0f);
    EXPECT_EQ(w.groundwater.base_level.value, 120.0f);
    EXPECT_EQ(w.snow.melting.value, 1.0f);
    EXPECT_EQ(w.snow.retention_capacity.value, 2.0f);
    EXPECT_EQ(w.snow.degree_day.coefficient.value, 3.0f);
    EXPECT_EQ(w.snow.degree_day.temperature.value, 4.0f);
    EXPECT_EQ(w.snow.correction.temperature.value, 5.0f);
    EXPECT_EQ(w.snow.correction.pet.value, 6.0f);
    EXPECT_EQ(w.snow.correction.rainfall.value, 7.0f);

    const Watershed& two = loaded.ws(1);
    // An empty array in section 2 replaces the list from all with a present empty one, while
    // weights, not named there, keep the values from all.
    EXPECT_EQ(two.meteo.columns, std::vector<int>{});  // present but empty
    EXPECT_EQ(two.meteo.weights, (std::vector{0.25f, 0.75f}));
    EXPECT_EQ(two.river.exchange_riverflow.value, -1.5f);
    // Only section 2 sets exchange_riverflow, so watershed 1 keeps 0.
    EXPECT_EQ(w.river.exchange_riverflow.value, 0.0f);
}

// Both watersheds get the same all section, so the loop checks that each one applies the same
// rules.
TEST(watershed_record, parameter_keys_are_independent_and_bounds_only_where_held) {
    const Loaded loaded = load(R"(
[watershed.all]
river.area = { value = 12.5, lower = 3, upper = 4, sameas = 2 }
pumping.river.coefficient = { lower = 3, value = 0.5 }
groundwater.base_level = { sameas = 9, opti = true }
transfer.halflife = { value = 2 }
)",
                               make_tree({1, 2}));
    ASSERT_FALSE(loaded.error);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Watershed& w = loaded.ws(i);
        // no bounds: lower, upper and sameas are ignored
        EXPECT_EQ(w.river.area.value, 12.5f);
        EXPECT_EQ(w.river.area.lower, 0.0f);
        EXPECT_EQ(w.river.area.upper, 0.0f);
        EXPECT_EQ(w.river.area.sameas, 0);
        EXPECT_FALSE(w.river.area.has_bounds);
        EXPECT_EQ(w.pumping.river.coefficient.value, 0.5f);
        EXPECT_EQ(w.pumping.river.coefficient.lower, 0.0f);
        // sameas = 9 is dropped on a parameter without bounds, while opti from the same table is
        // kept: each key is judged on its own.
        EXPECT_EQ(w.groundwater.base_level.sameas, 0);
        EXPECT_TRUE(w.groundwater.base_level.opti);
        // value alone keeps the bounds and opti true of the transfer half-life
        EXPECT_EQ(w.transfer.halflife.param.value, 2.0f);
        EXPECT_TRUE(w.transfer.halflife.param.opti);
        EXPECT_EQ(w.transfer.halflife.param.lower, 0.05f);
        EXPECT_EQ(w.transfer.halflife.param.upper, 10.0f);
    }
}

// The overflow loss is matched case-sensitively against three words. Trailing blanks are then
// dropped from what is kept.
TEST(watershed_record, loss_text_is_one_of_three_kept_in_twenty_bytes) {
    struct Case {
        const char* name;
        std::string loss;
        std::string stored;  // empty: refused
    };
    // "groundwater" plus 15 blanks is 26 bytes: cut to 20 bytes and stripped, it gives
    // "groundwater". "no", 18 blanks and "x" is 21 bytes: cut and stripped it would read "no", but
    // the written text is checked, so it is refused.
    const Case cases[] = {
        {"short", "groundwater", "groundwater"},
        {"trailing blanks dropped", "loss   ", "loss"},
        {"blanks past 20 bytes", "groundwater" + std::string(15, ' '), "groundwater"},
        {"capitalised", "Groundwater", ""},
        {"empty", "", ""},
        {"refused as written, not as cut", "no" + std::string(18, ' ') + "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load("[watershed.all]\ngroundwater.1.overflow.loss = \"" + c.loss + "\"\n", make_tree({1}));
        if (c.stored.empty()) {
            ASSERT_TRUE(loaded.error);
            // The message quotes the loss exactly as written, blanks included.
            EXPECT_EQ(loaded.error->message, "Unknown watershed.all.groundwater.1.overflow.loss \"" + c.loss +
                                                 "\": expected \"no\", \"loss\" or \"groundwater\".");
            continue;
        }
        ASSERT_FALSE(loaded.error);
        EXPECT_EQ(loaded.ws(0).groundwater.reservoirs->at(0).overflow.loss, c.stored);
        // Only the reservoir's loss is set, so the transfer overflow keeps its "no" default.
        EXPECT_EQ(loaded.ws(0).transfer.overflow.loss, "no");
    }
}

// The number of reservoirs of a watershed comes from the numbered tables under its groundwater
// section, with all applied before the section of its own id.
TEST(watershed_record, groundwater_reservoirs_follow_numbered_tables) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> counts;  // reservoirs of watersheds 1 to 4 (ids 1 to 4)
    };
    // Section 4 names 1 to 3 after all named 1 and 2, so it ends with 3. A section naming only
    // reservoir 1 leaves the 2 from all. Watershed 3 reads 01 as reservoir 1, so 01 and 2 give it
    // 2.
    const Case cases[] = {
        {"no section: one default reservoir each", "", {1, 1, 1, 1}},
        {"no numbered table", "[watershed.all]\ngroundwater.weight = 1\n", {1, 1, 1, 1}},
        {"all with 1 and 2", "[watershed.all.groundwater]\n1 = {}\n2 = {}\n", {2, 2, 2, 2}},
        {"a section grows its watershed",
         "[watershed.all.groundwater]\n1 = {}\n2 = {}\n"
         "[watershed.4.groundwater]\nobserved_reservoir = 3\n1 = {}\n2 = {}\n3 = {}\n",
         {2, 2, 2, 3}},
        {"a list never shrinks",
         "[watershed.all.groundwater]\n1 = {}\n2 = {}\n[watershed.4.groundwater.1]\nexchanges.value = 5\n",
         {2, 2, 2, 2}},
        {"zero-padded number", "[watershed.3.groundwater]\n01 = {}\n2 = {}\n", {1, 1, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.text, make_tree({1, 2, 3, 4}));
        ASSERT_FALSE(loaded.error) << loaded.error->message;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(reservoirs(loaded.ws(i)), c.counts[i]) << "watershed " << i + 1;
    }

    // A second load, with ids 1 and 4, checks that the values inside numbered tables reach the
    // right reservoir.
    const Loaded read = load(
        "[watershed.all.groundwater]\n1 = {}\n2.exchanges.value = 2\n"
        "[watershed.4.groundwater.01]\nexchanges.value = 5\n",
        make_tree({1, 4}));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.ws(0).groundwater.reservoirs->at(1).exchanges.value, 2.0f);
    // the table keyed 01 is reservoir 1: its values are read, not dropped
    EXPECT_EQ(read.ws(1).groundwater.reservoirs->at(0).exchanges.value, 5.0f);
    // Reservoir 1 of watershed 1 got an empty table from all, so its exchanges keep the default 0.
    EXPECT_EQ(read.ws(0).groundwater.reservoirs->at(0).exchanges.value, 0.0f);
    // a new reservoir takes the defaults
    const Groundwater_reservoir& fresh = read.ws(1).groundwater.reservoirs->at(1);
    // Reservoir 2 of watershed 4 exists only through the all section's 2.exchanges; its other
    // fields are defaults.
    EXPECT_EQ(fresh.halflife.halflife_drainage.upper, 50.0f);
    EXPECT_EQ(fresh.overflow.loss, "no");
}

// Tree ids 10 and 20 with one influence store each. Numbering must run 1, 2, … with no gap, no
// repeat and nothing below 1. The observed reservoir must lie between 1 and the reservoir count. A
// failure names the first watershed in tree order that breaks this.
TEST(watershed_record, numbering_and_observed_reservoir_errors) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: loads
    };
    // Without numbered tables, a watershed keeps one reservoir, so observing 2 fails. In the
    // tree-order case, both watersheds hold 2 reservoirs; 10 observes 3 and fails first, though
    // its section is written after that of 20. Each watershed has one influence store, so
    // influence table 2 is skipped without error.
    const Case cases[] = {
        {"gap", "[watershed.all.groundwater]\n1 = {}\n3 = {}\n", "Error in the numeration of groundwater reservoirs"},
        {"zero alone", "[watershed.all.groundwater]\n0 = {}\n", "Error in the numeration of groundwater reservoirs"},
        {"two alone", "[watershed.20.groundwater]\n2 = {}\n", "Error in the numeration of groundwater reservoirs"},
        {"repeat", "[watershed.all.groundwater]\n1 = {}\n01 = {}\n", "Error in the numeration of groundwater reservoirs"},
        {"negative", "[watershed.all.groundwater]\n-1 = {}\n1 = {}\n",
         "Error in the numeration of groundwater reservoirs"},
        {"influence gap", "[watershed.all.influence.groundwater]\n1 = {}\n3 = {}\n", "Error in the numeration of influences"},
        {"observed beyond the reservoirs", "[watershed.all.groundwater]\nobserved_reservoir = 2\n1 = {}\n",
         "Groundwater observed reservoir 2 undefined in watershed 10"},
        {"observed without numbered tables", "[watershed.all]\ngroundwater.observed_reservoir = 2\n",
         "Groundwater observed reservoir 2 undefined in watershed 10"},
        {"observed zero in one watershed", "[watershed.20]\ngroundwater.observed_reservoir = 0\n",
         "Groundwater observed reservoir 0 undefined in watershed 20"},
        {"first failing watershed in tree order",
         "[watershed.all.groundwater]\n1 = {}\n2 = {}\n"
         "[watershed.20.groundwater]\nobserved_reservoir = 4\n"
         "[watershed.10.groundwater]\nobserved_reservoir = 3\n",
         "Groundwater observed reservoir 3 undefined in watershed 10"},
        // checked once every section is read: a later section may add the reservoir
        {"all observes a reservoir that the sections add",
         "[watershed.all.groundwater]\nobserved_reservoir = 3\n1 = {}\n"
         "[watershed.10.groundwater]\n1 = {}\n2 = {}\n3 = {}\n"
         "[watershed.20.groundwater]\n1 = {}\n2 = {}\n3 = {}\n",
         ""},
        {"influence beyond the stores is skipped", "[watershed.all.influence.groundwater]\n1 = {}\n2 = {}\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.text, make_tree({10, 20}, {1, 1}));
        if (c.message.empty()) {
            EXPECT_FALSE(loaded.error) << loaded.error->message;
        } else {
            ASSERT_TRUE(loaded.error);
            EXPECT_EQ(loaded.error->status, -1);
            EXPECT_EQ(loaded.error->message, c.message);
        }
        // None of these cases prints a warning, whether it loads or fails.
        EXPECT_EQ(loaded.out, "");
    }
}

// Stores per watershed are {1, 2, 0}: influence tables fill only the stores a watershed already
// has and never add one.
TEST(watershed_record, influence_tables_fill_existing_stores_only) {
    const Loaded loaded = load(R"(
[watershed.all.influence.groundwater]
1.coefficient.value = 2
2 = { halflife_rise = { value = 3 }, coefficient = { lower = 7 } }
[watershed.2.influence.groundwater.1]
halflife_fall.value = 4
)",
                               make_tree({1, 2, 3}, {1, 2, 0}));
    ASSERT_FALSE(loaded.error) << loaded.error->message;
    // Watershed 1 has one store, so the all section's table 2 is skipped for it.
    EXPECT_EQ(loaded.ws(0).influence.groundwater->size(), 1u);
    EXPECT_EQ(loaded.ws(0).influence.groundwater->at(0).coefficient.value, 2.0f);
    const auto& two = *loaded.ws(1).influence.groundwater;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].coefficient.value, 2.0f);
    EXPECT_EQ(two[0].halflife_fall.param.value, 4.0f);
    EXPECT_EQ(two[1].halflife_rise.param.value, 3.0f);
    EXPECT_EQ(two[1].coefficient.lower, 0.0f);  // no bounds
    // The third watershed started with no stores and still has none, yet its list is present.
    EXPECT_EQ(loaded.ws(2).influence.groundwater->size(), 0u);
    // The halflife_fall set by section 2 stays in watershed 2; watershed 1 keeps the default.
    EXPECT_EQ(loaded.ws(0).influence.groundwater->at(0).halflife_fall.param.value, 0.0f);
}

// Scalars take the value held by most watersheds, and lists of stores are cut to the fewest any
// watershed has. A meteo or obslim list survives only when every watershed holds the same one.
TEST(watershed_record, all_watershed_takes_the_majority) {
    Watershed_record record;
    record.keywords.init_keywords();
    record.tree = make_tree({1, 2, 3}, {2, 3, 2});
    auto& ws = *record.tree.watersheds;
    ws[0].name = "North";
    ws[1].name = "North  ";
    ws[2].name = "South";
    // Weights 5, 7 and 7 give 7; unit_time_step true, false, false gives false; loss "loss",
    // "loss", "no" gives "loss".
    ws[0].river.weight = 5.0f;
    ws[1].river.weight = 7.0f;
    ws[2].river.weight = 7.0f;
    ws[0].unit_time_step = true;
    ws[0].transfer.overflow.loss = "loss";
    ws[1].transfer.overflow.loss = "loss";
    for (auto& w : ws) {
        w.meteo.columns = std::vector{0, 1};
        w.meteo.weights = std::vector{0.5f, 0.5f};
        w.groundwater.reservoirs.emplace(3);
    }
    // Two of the three watersheds still hold {0.5, 0.5}, yet the all watershed gets no weights
    // list because one differs.
    ws[2].meteo.weights = std::vector{0.5f};
    ws[1].river.obslim = std::vector{0.0f, 1.0f};
    ws[1].groundwater.reservoirs->resize(1);
    // Reservoir counts are 3, 1 and 3, so the all watershed keeps one reservoir. Its exchanges 4,
    // default 0 and 4 give 4. Influence counts are 2, 3 and 2, giving two stores, where
    // coefficients 0, 9 and 9 give 9.
    ws[0].groundwater.reservoirs->at(0).exchanges.value = 4.0f;
    ws[2].groundwater.reservoirs->at(0).exchanges.value = 4.0f;
    ws[1].influence.groundwater->at(1).coefficient.value = 9.0f;
    ws[2].influence.groundwater->at(1).coefficient.value = 9.0f;

    Watershed all;
    all.meteo.weights = std::vector{1.0f};  // stale content never leaks
    // Five stores are set beforehand; the result has two, so the earlier list is replaced, not
    // merged.
    all.influence.init_influences(5);
    record.create_all_watershed(all);
    EXPECT_EQ(all.name, "North");
    EXPECT_EQ(all.river.weight, 7.0f);
    EXPECT_FALSE(all.unit_time_step);
    EXPECT_EQ(all.transfer.overflow.loss, "loss");
    EXPECT_EQ(all.meteo.columns, (std::vector{0, 1}));
    EXPECT_FALSE(all.meteo.weights);
    EXPECT_FALSE(all.river.obslim);
    EXPECT_FALSE(all.groundwater.obslim);
    ASSERT_EQ(reservoirs(all), 1u);  // the fewest
    EXPECT_EQ(all.groundwater.reservoirs->at(0).exchanges.value, 4.0f);
    ASSERT_TRUE(all.influence.groundwater);
    ASSERT_EQ(all.influence.groundwater->size(), 2u);  // the fewest
    EXPECT_EQ(all.influence.groundwater->at(1).coefficient.value, 9.0f);
    // The all watershed is given id 1, whatever ids the tree holds.
    EXPECT_EQ(all.id, 1);

    // no influence store in some watershed: none in the all watershed
    ws[1].influence.groundwater.reset();
    ws[1].groundwater.reservoirs.reset();
    record.create_all_watershed(all);
    EXPECT_FALSE(all.influence.groundwater);
    ASSERT_TRUE(all.groundwater.reservoirs);  // present, even empty
    EXPECT_EQ(reservoirs(all), 0u);

    // one watershed: the all watershed is that watershed
    Watershed_record one;
    one.keywords.init_keywords();
    one.tree = make_tree({8}, {1});
    one.tree.watersheds->at(0).name = "Only";
    one.tree.watersheds->at(0).meteo.columns = std::vector{2};
    one.tree.watersheds->at(0).groundwater.reservoirs.emplace(2);
    one.tree.watersheds->at(0).groundwater.reservoirs->at(1).exchanges.value = 3.0f;
    one.create_all_watershed(all);
    // create_all_watershed sets id 1, so the expected copy takes id 1 before comparing.
    Watershed expected = one.tree.watersheds->at(0);
    expected.id = 1;
    // Wrapping both watersheds in one-watershed trees lets describe compare every field in a
    // single string.
    Tree a = make_tree({1});
    a.watersheds->at(0) = all;
    Tree b = make_tree({1});
    b.watersheds->at(0) = expected;
    EXPECT_EQ(describe(a), describe(b));

    // an empty tree gives a fresh watershed
    Watershed_record none;
    none.keywords.init_keywords();
    none.tree = make_tree({});
    none.create_all_watershed(all);
    // An empty tree gives the all watershed every field of a default Watershed, id included, so it
    // describes like Watershed{}.
    b.watersheds->at(0) = Watershed{};
    a.watersheds->at(0) = all;
    EXPECT_EQ(describe(a), describe(b));
}

}  // namespace
