/*
 * Exercises Common_record's TOML reader and writer through gtest. Each test builds TOML text and
 * runs it through load, which parses it and then calls load_from_toml on a record from
 * fresh_record. The test then checks either the fields filled or the single error message
 * returned. report builds the expected diagnostic for a bad value and checks that the quoted value
 * really stands in the input. The writing tests go the other way through dump and write_time_step:
 * they compare the produced text character for character and read it back to check the round trip,
 * with full_model and full_model_written pairing one complete input with its exact written form.
 */
#include "records/common_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

using Int_list = std::optional<std::vector<int>>;

// Every test starts from this record, so no load in these tests runs on a record whose keywords
// were not initialised first.
Common_record fresh_record() {
    Common_record record;
    record.keywords.init_keywords();
    return record;
}

// Parses `text` as "model.toml" and reads it into `record`.
Error load(Common_record& record, const std::string& text) {
    Toml_table root;
    Toml_context context;
    Error error;
    // The name passed here is the file name the parser is told about; a parse failure is turned
    // into a test failure by the EXPECT below and returned as it is.
    mod_toml_tree::parse_string(text, "model.toml", root, context, error);
    EXPECT_FALSE(error) << error->message;
    // Returning early means load_from_toml never runs on a tree that failed to parse.
    if (error) return error;
    // Past the parse check the error is empty, so what comes back is the reader's own result:
    // empty on a good file, otherwise the failure it stopped on.
    record.load_from_toml(root, context, error);
    return error;
}

std::string dump(const Common_record& record) {
    Toml_table root;
    // Seeded with a non-empty error so that the EXPECT_FALSE below only passes if dump_to_toml
    // clears it on success; starting from an empty error would hide a writer that never touches
    // it.
    Error error = toml_error{-1, "stale"};
    record.dump_to_toml(root, error);
    EXPECT_FALSE(error);
    // Only the TOML text is returned, so tests compare the writer's output as a whole string, key
    // order and spacing included.
    return mod_toml_tree::to_toml_string(root);
}

// The diagnostic of the value that follows the '|' of `mark`, as `text` writes it, under
// the key path `path`; `mark` without the '|' must stand exactly once in `text`.
std::string report(const std::string& text, const std::string& mark, const std::string& path,
                   const std::string& expected) {
    // Example: mark "name = |1" gives bar 7 and needle "name = 1", found once at 0 in "name =
    // 1\n", so the result is "Invalid value 1 of name: expected a string value.".
    const std::size_t bar = mark.find('|');
    const std::string needle = mark.substr(0, bar) + mark.substr(bar + 1);
    const std::size_t at = text.find(needle);
    // The two checks make sure the value quoted in the expected message is text that occurs in the
    // input, and occurs just once, so a careless mark fails here instead of matching some other
    // diagnostic.
    EXPECT_NE(at, std::string::npos) << needle;
    EXPECT_EQ(text.find(needle, at + 1), std::string::npos) << needle << " is not unique";
    // The part after '|' is taken verbatim as the value text, so the reader's message must quote
    // the value as the file spells it, e.g. "{ days = -24856 }" with its blanks.
    return "Invalid value " + mark.substr(bar + 1) + " of " + path + ": expected " + expected + ".";
}

Datetime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            int millisecond = 0) {
    // Hour, minute, second and millisecond default to 0, so at(9999, 12, 31) is midnight of that
    // day; the last field is 0.0 in every Datetime built here.
    return Datetime{year, month, day, hour, minute, second, millisecond, 0.0};
}

std::vector<std::string> influence_names(const Files& files) {
    std::vector<std::string> names;
    // Dereferences groundwaterinfluence without a check, so callers must first make sure it holds
    // a value; an entry with no string shows as "<absent>" and still takes part in the comparison.
    for (const auto& entry : *files.groundwaterinfluence) names.push_back(entry.string.value_or("<absent>"));
    return names;
}

// Every field the reader fills, compared one by one.
void expect_same_settings(const Common_record& a, const Common_record& b) {
    // The name is compared too, so the round-trip test copies the original name over before
    // calling this.
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.starting_date, b.starting_date);
    EXPECT_EQ(a.ending_date, b.ending_date);
    EXPECT_EQ(a.input_format.meteo_files, b.input_format.meteo_files);
    EXPECT_EQ(a.input_format.starting_date, b.input_format.starting_date);
    EXPECT_EQ(a.input_format.time_step, b.input_format.time_step);
    EXPECT_EQ(a.outputs.budget, b.outputs.budget);
    EXPECT_EQ(a.outputs.budget_riverflow, b.outputs.budget_riverflow);
    EXPECT_EQ(a.outputs.metrics, b.outputs.metrics);
    EXPECT_EQ(a.outputs.parameters, b.outputs.parameters);
    EXPECT_EQ(a.outputs.toml, b.outputs.toml);
    EXPECT_EQ(a.outputs.states, b.outputs.states);
    EXPECT_EQ(a.spinup.cycles, b.spinup.cycles);
    EXPECT_EQ(a.spinup.starting_date, b.spinup.starting_date);
    EXPECT_EQ(a.spinup.ending_date, b.spinup.ending_date);
    EXPECT_EQ(a.forecast.forecast, b.forecast.forecast);
    EXPECT_EQ(a.forecast.emission_date, b.forecast.emission_date);
    EXPECT_EQ(a.forecast.pumping_date, b.forecast.pumping_date);
    EXPECT_EQ(a.forecast.scope, b.forecast.scope);
    EXPECT_EQ(a.forecast.year_members, b.forecast.year_members);
    EXPECT_EQ(a.forecast.correction, b.forecast.correction);
    EXPECT_EQ(a.forecast.quantiles_output, b.forecast.quantiles_output);
    EXPECT_EQ(a.forecast.quantiles, b.forecast.quantiles);
    EXPECT_EQ(a.forecast.norain, b.forecast.norain);
    EXPECT_EQ(a.optimization.maxit, b.optimization.maxit);
    EXPECT_EQ(a.optimization.starting_date, b.optimization.starting_date);
    EXPECT_EQ(a.optimization.ending_date, b.optimization.ending_date);
    EXPECT_EQ(a.optimization.transformation, b.optimization.transformation);
    EXPECT_EQ(a.optimization.method, b.optimization.method);
    EXPECT_EQ(a.optimization.river_objective_function, b.optimization.river_objective_function);
    EXPECT_EQ(a.optimization.selected_watersheds, b.optimization.selected_watersheds);
    EXPECT_EQ(a.optimization.verbose, b.optimization.verbose);
    EXPECT_EQ(a.files.rainfall, b.files.rainfall);
    EXPECT_EQ(a.files.pet, b.files.pet);
    EXPECT_EQ(a.files.snow, b.files.snow);
    EXPECT_EQ(a.files.temperature, b.files.temperature);
    EXPECT_EQ(a.files.tree, b.files.tree);
    EXPECT_EQ(a.files.riverobs, b.files.riverobs);
    EXPECT_EQ(a.files.riverpumping, b.files.riverpumping);
    EXPECT_EQ(a.files.groundwaterobs, b.files.groundwaterobs);
    EXPECT_EQ(a.files.groundwaterpumping, b.files.groundwaterpumping);
    EXPECT_EQ(a.files.states, b.files.states);
    // ASSERT rather than EXPECT: on a mismatch the function returns before influence_names would
    // dereference an empty optional.
    ASSERT_EQ(a.files.groundwaterinfluence.has_value(), b.files.groundwaterinfluence.has_value());
    if (a.files.groundwaterinfluence) {
        EXPECT_EQ(influence_names(a.files), influence_names(b.files));
    }
}

// Each case breaks exactly one key with a value of the wrong kind or range and checks the one-line
// diagnostic: status -1 and the message that report builds from the case's mark, path and expected
// text.
TEST(common_record, read_diagnostic_of_every_key) {
    struct Case {
        const char* name;
        std::string text;
        std::string mark;  // the value under the marker follows the '|'
        std::string path;      // of the key, as the file spells it
        std::string expected;  // with its article
    };
    // Arithmetic behind the limit cases: 24855 days and 11648 seconds total 2147472000 + 11648 =
    // 2147483648, one past the largest 32-bit int, and -24856 days is -2147558400, below the
    // smallest, yet both get the same "at most" message. One day with -86401 seconds totals -1 and
    // is refused as a negative scope. A step of 0 is refused whether or not first and last are
    // given.
    const Case cases[] = {
        {"name", "name = 1\n", "name = |1", "name", "a string value"},
        {"starting_date", "starting_date = \"2001-01-01\"\n", "= |\"2001-01-01\"", "starting_date", "a datetime value"},
        {"ending_date", "ending_date = 2001\n", "= |2001", "ending_date", "a datetime value"},
        {"input_format", "input_format = 1\n", "= |1", "input_format", "a table"},
        {"outputs", "outputs = [true]\n", "= |[true]", "outputs", "a table"},
        {"spinup", "spinup = \"x\"\n", "= |\"x\"", "spinup", "a table"},
        {"forecast table", "forecast = true\n", "= |true", "forecast", "a table"},
        {"optimization", "optimization = 1.5\n", "= |1.5", "optimization", "a table"},
        {"files", "files = 3\n", "= |3", "files", "a table"},

        {"meteo_files", "[input_format]\nmeteo_files = 1\n", "= |1", "input_format.meteo_files", "a boolean value"},
        {"input starting_date", "[input_format]\nstarting_date = true\n", "= |true", "input_format.starting_date", "a datetime value"},
        {"time_step", "[input_format]\ntime_step = 86400\n", "= |86400", "input_format.time_step", "a table"},
        {"days", "[input_format]\ntime_step = { days = 1.5 }\n", "days = |1.5", "input_format.time_step.days", "an integer value"},
        {"hours", "[input_format.time_step]\nhours = \"1\"\n", "= |\"1\"", "input_format.time_step.hours", "an integer value"},
        {"minutes", "[forecast]\nscope = { minutes = true }\n", "= |true", "forecast.scope.minutes", "an integer value"},
        {"seconds beyond 32 bits", "[forecast]\nscope = { seconds = 3000000000 }\n", "= |3000000000", "forecast.scope.seconds", "an integer value"},
        {"time step total beyond 32 bits", "[input_format]\ntime_step = { days = 24855, seconds = 11648 }\n", "time_step = |{ days = 24855, seconds = 11648 }", "input_format.time_step", "a time span of at most 2147483647 seconds"},
        {"negative time step total beyond 32 bits", "[input_format]\ntime_step = { days = -24856 }\n", "= |{ days = -24856 }", "input_format.time_step", "a time span of at most 2147483647 seconds"},

        {"budget", "[outputs]\nbudget = \"yes\"\n", "= |\"yes\"", "outputs.budget", "a boolean value"},
        {"budget_riverflow", "[outputs]\nbudget_riverflow = 1\n", "= |1", "outputs.budget_riverflow", "a boolean value"},
        {"metrics", "[outputs]\nmetrics = 1\n", "= |1", "outputs.metrics", "a boolean value"},
        {"parameters", "[outputs]\nparameters = 1\n", "= |1", "outputs.parameters", "a boolean value"},
        {"toml", "[outputs]\ntoml = 1\n", "= |1", "outputs.toml", "a boolean value"},
        {"output states", "[outputs]\nstates = \"no\"\n", "= |\"no\"", "outputs.states", "a boolean value"},

        {"cycles", "[spinup]\ncycles = 2.0\n", "= |2.0", "spinup.cycles", "an integer value"},
        {"spinup starting_date", "[spinup]\nstarting_date = 1\n", "= |1", "spinup.starting_date", "a datetime value"},
        {"spinup ending_date", "[spinup]\nending_date = \"x\"\n", "= |\"x\"", "spinup.ending_date", "a datetime value"},

        {"forecast switch", "[forecast]\nforecast = \"yes\"\n", "= |\"yes\"", "forecast.forecast", "a logical value"},
        {"emission_date", "[forecast]\nemission_date = 1\n", "= |1", "forecast.emission_date", "a datetime value"},
        {"pumping_date", "[forecast]\npumping_date = {}\n", "= |{}", "forecast.pumping_date", "a datetime value"},
        {"scope", "[forecast]\nscope = 1\n", "= |1", "forecast.scope", "a table"},
        {"negative scope", "[forecast]\nscope = { days = -1 }\n", "= |{ days = -1 }", "forecast.scope", "a time span of 0 or more"},
        {"negative scope from seconds", "[forecast]\nscope = { days = 1, seconds = -86401 }\n", "= |{ days = 1, seconds = -86401 }", "forecast.scope", "a time span of 0 or more"},
        {"year_members neither table nor array", "[forecast]\nyear_members = 2001\n", "= |2001", "forecast.year_members", "a table or array"},
        {"year_members element", "[forecast]\nyear_members = [2001, \"x\"]\n", "2001, |\"x\"", "forecast.year_members", "an integer value"},
        {"first", "[forecast]\nyear_members = { first = \"a\" }\n", "= |\"a\"", "forecast.year_members.first", "an integer value"},
        {"last", "[forecast.year_members]\nlast = 1e3\n", "= |1e3", "forecast.year_members.last", "an integer value"},
        {"step", "[forecast.year_members]\nstep = 1.0\n", "= |1.0", "forecast.year_members.step", "an integer value"},
        {"step of 0", "[forecast.year_members]\nfirst = 2001\nlast = 2011\nstep = 0\n", "step = |0", "forecast.year_members.step", "a non-zero integer value"},
        {"step of 0 without a range", "[forecast]\nyear_members = { step = 0 }\n", "step = |0", "forecast.year_members.step", "a non-zero integer value"},
        {"correction", "[forecast]\ncorrection = 1\n", "= |1", "forecast.correction", "a string value"},
        {"quantiles_output", "[forecast]\nquantiles_output = 1\n", "= |1", "forecast.quantiles_output", "a logical value"},
        {"quantiles not an array", "[forecast]\nquantiles = 5\n", "= |5", "forecast.quantiles", "an array"},
        {"quantiles element", "[forecast]\nquantiles = [5, 9.5]\n", "= [5, |9.5", "forecast.quantiles", "an integer value"},
        {"quantile above 100", "[forecast]\nquantiles = [5, 101]\n", "= [5, |101", "forecast.quantiles", "a percentage from 0 to 100"},
        {"quantile below 0", "[forecast]\nquantiles = [-1, 50]\n", "= [|-1", "forecast.quantiles", "a percentage from 0 to 100"},
        {"first bad quantile in file order", "[forecast]\nquantiles = [200, 1.5]\n", "= [|200", "forecast.quantiles", "a percentage from 0 to 100"},
        {"norain", "[forecast]\nnorain = 0\n", "= |0", "forecast.norain", "a logical value"},

        {"maxit beyond 32 bits", "[optimization]\nmaxit = 3000000000\n", "= |3000000000", "optimization.maxit", "an integer value"},
        {"maxit real", "[optimization]\nmaxit = 2.0\n", "= |2.0", "optimization.maxit", "an integer value"},
        {"optimization starting_date", "[optimization]\nstarting_date = 1\n", "= |1", "optimization.starting_date", "a datetime value"},
        {"optimization ending_date", "[optimization]\nending_date = 1\n", "= |1", "optimization.ending_date", "a datetime value"},
        {"transformation", "[optimization]\ntransformation = 1\n", "= |1", "optimization.transformation", "a string value"},
        {"method", "[optimization]\nmethod = false\n", "= |false", "optimization.method", "a string value"},
        {"river_objective_function", "[optimization]\nriver_objective_function = 1\n", "= |1", "optimization.river_objective_function", "a string value"},
        {"selected_watersheds not an array", "[optimization]\nselected_watersheds = 1\n", "= |1", "optimization.selected_watersheds", "an array"},
        {"selected_watersheds element", "[optimization]\nselected_watersheds = [1.5]\n", "[|1.5", "optimization.selected_watersheds", "an integer value"},
        {"verbose", "[optimization]\nverbose = 1\n", "= |1", "optimization.verbose", "a boolean value"},

        {"rainfall", "[files]\nrainfall = 1\n", "= |1", "files.rainfall", "a string value"},
        {"pet", "[files]\npet = 1\n", "= |1", "files.pet", "a string value"},
        {"snow", "[files]\nsnow = 1\n", "= |1", "files.snow", "a string value"},
        {"temperature", "[files]\ntemperature = 1\n", "= |1", "files.temperature", "a string value"},
        {"tree", "[files]\ntree = 1\n", "= |1", "files.tree", "a string value"},
        {"riverobs", "[files]\nriverobs = 1\n", "= |1", "files.riverobs", "a string value"},
        {"riverpumping", "[files]\nriverpumping = 1\n", "= |1", "files.riverpumping", "a string value"},
        {"groundwaterobs", "[files]\ngroundwaterobs = 1\n", "= |1", "files.groundwaterobs", "a string value"},
        {"groundwaterpumping", "[files]\ngroundwaterpumping = 1\n", "= |1", "files.groundwaterpumping", "a string value"},
        {"file states", "[files]\nstates = true\n", "= |true", "files.states", "a string value"},
        {"groundwaterinfluence", "[files]\ngroundwaterinfluence = \"x\"\n", "= |\"x\"", "files.groundwaterinfluence", "a table"},
        {"influence entry", "[files]\ngroundwaterinfluence = { 2 = \"b\", 1 = 3 }\n", "1 = |3", "files.groundwaterinfluence.1", "a string value"},
    };
    // In "first bad quantile in file order", 200 breaks the range and 1.5 the type; the range
    // error for 200 is the one reported, so the first bad element in file order wins, whatever its
    // fault. List elements report the list's path, while an influence entry reports its own key,
    // files.groundwaterinfluence.1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so one case's partial load cannot leak into the next.
        Common_record record = fresh_record();
        const Error error = load(record, c.text);
        // ASSERT so that error-> below is never reached when no error came back.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message,
                  report(c.text, c.mark, c.path, c.expected));
    }
}

// Failures that are not a wrong kind of value: empty lists, names outside a fixed set of choices,
// and groundwaterinfluence numbers that do not run 1, 2, 3 and on without gap or repeat.
TEST(common_record, other_read_errors) {
    // One message covers every numeration fault; "01" reads as 1, so together with 1 it is a
    // repeat.
    const std::string numeration = "Error in the numeration of groundwaterinfluence file names";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // The objective function message begins with a blank and drops trailing blanks from the name
    // ("nse_x  " shows as nse_x), while the method, transformation and correction messages quote
    // the text exactly, leading blank and escaped line break included. In "transformation before
    // method" both values are bad but only the transformation is reported, although method comes
    // first in the file.
    const Case cases[] = {
        {"empty quantiles", "[forecast]\nquantiles = []\n",
         "Invalid value [] of forecast.quantiles: expected an array of at least 1 element."},
        {"empty selected_watersheds", "[optimization]\nselected_watersheds = []\n",
         "Invalid value [] of optimization.selected_watersheds: expected an array of at least 1 element."},
        {"objective in capitals", "[optimization]\nriver_objective_function = \"KGE\"\n",
         " Objective function KGE is not available."},
        {"objective with trailing blanks", "[optimization]\nriver_objective_function = \"nse_x  \"\n",
         " Objective function nse_x is not available."},
        {"empty objective", "[optimization]\nriver_objective_function = \"\"\n",
         " Objective function  is not available."},
        // a misspelt choice would run as if the setting were off
        {"method in capitals", "[optimization]\nmethod = \"ALL\"\n",
         "Unknown method \"ALL\": expected \"all\", \"independent\" or \"strahler\"."},
        {"empty method", "[optimization]\nmethod = \"\"\n",
         "Unknown method \"\": expected \"all\", \"independent\" or \"strahler\"."},
        {"method after a leading blank", "[optimization]\nmethod = \" strahler\"\n",
         "Unknown method \" strahler\": expected \"all\", \"independent\" or \"strahler\"."},
        {"transformation", "[optimization]\ntransformation = \"cube\"\n",
         "Unknown transformation \"cube\": expected \"no\", \"square root\", \"fifth root\", \"inverse\" or "
         "\"log\"."},
        {"transformation without its blank", "[optimization]\ntransformation = \"squareroot\"\n",
         "Unknown transformation \"squareroot\": expected \"no\", \"square root\", \"fifth root\", \"inverse\" "
         "or \"log\"."},
        {"transformation before method", "[optimization]\nmethod = \"x\"\ntransformation = \"Log\"\n",
         "Unknown transformation \"Log\": expected \"no\", \"square root\", \"fifth root\", \"inverse\" or "
         "\"log\"."},
        {"correction", "[forecast]\ncorrection = \"bogus\"\n",
         "Unknown correction \"bogus\": expected \"no\" or \"halflife\"."},
        {"correction with a line break", "[forecast]\ncorrection = \"half\\nlife\"\n",
         "Unknown correction \"half\\nlife\": expected \"no\" or \"halflife\"."},
        {"influence 1 and 3", "[files.groundwaterinfluence]\n1 = \"a\"\n3 = \"c\"\n", numeration},
        {"influence 0", "[files.groundwaterinfluence]\n0 = \"a\"\n", numeration},
        {"influence 1 twice", "[files.groundwaterinfluence]\n1 = \"a\"\n01 = \"b\"\n", numeration},
        {"influence from 2", "[files.groundwaterinfluence]\n2 = \"a\"\n", numeration},
        {"influence negative", "[files.groundwaterinfluence]\n1 = \"a\"\n-2 = \"b\"\n", numeration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Same loop as the diagnostic test above, but the expected message is given whole instead
        // of being built by report.
        Common_record record = fresh_record();
        const Error error = load(record, c.text);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
    }
}

// The load stops at the bad objective function: name and optimization.maxit keep the values read,
// while selected_watersheds, verbose and files.rainfall stay unset even though the text gives good
// values for them.
TEST(common_record, first_failure_ends_the_load) {
    Common_record record = fresh_record();
    const Error error = load(record,
                             "name = \"basin\"\n[optimization]\nmaxit = 7\n"
                             "river_objective_function = \"x\"\nselected_watersheds = [1]\n"
                             "verbose = true\n[files]\nrainfall = \"r\"\n");
    // Only the fields are checked after the failure; the exact message is covered by
    // other_read_errors.
    ASSERT_TRUE(error);
    EXPECT_EQ(record.name, "basin");
    EXPECT_EQ(record.optimization.maxit, 7);
    EXPECT_FALSE(record.optimization.selected_watersheds);
    EXPECT_FALSE(record.optimization.verbose);
    EXPECT_FALSE(record.files.rainfall);
}

// A load of an empty file sets each key's default; the loop covers the nine date fields, each of
// which reads as unset and holds 9999-12-31 at midnight.
TEST(common_record, empty_file_gives_every_default) {
    Common_record record = fresh_record();
    record.files.tree = "kept.txt";  // no [files]: the names held stay
    ASSERT_FALSE(load(record, ""));

    // The default name is "simulation"; with no name key the text given to load plays no part in
    // it.
    EXPECT_EQ(record.name, "simulation");
    for (const My_date* date :
         {&record.starting_date, &record.ending_date, &record.input_format.starting_date,
          &record.spinup.starting_date, &record.spinup.ending_date, &record.forecast.emission_date,
          &record.forecast.pumping_date, &record.optimization.starting_date,
          &record.optimization.ending_date}) {
        // is_unset and the stored date agree: unset means 9999-12-31 midnight, the same instant
        // the dates test reads back as unset.
        EXPECT_TRUE(date->is_unset());
        EXPECT_EQ(date->date, at(9999, 12, 31));
    }
    EXPECT_FALSE(record.input_format.meteo_files);
    EXPECT_EQ(record.input_format.time_step, My_timedelta{});
    EXPECT_FALSE(record.outputs.budget);
    EXPECT_FALSE(record.outputs.budget_riverflow);
    // metrics, parameters, toml and states default to true, while budget and budget_riverflow
    // default to false.
    EXPECT_TRUE(record.outputs.metrics);
    EXPECT_TRUE(record.outputs.parameters);
    EXPECT_TRUE(record.outputs.toml);
    EXPECT_TRUE(record.outputs.states);
    EXPECT_EQ(record.spinup.cycles, 0);
    EXPECT_FALSE(record.forecast.forecast);
    // The scope defaults to one day, 86400 seconds, whereas the time step above defaults to zero.
    EXPECT_EQ(record.forecast.scope.timedelta, (Timedelta{1, 0, 0, 0, 0}));
    EXPECT_EQ(record.forecast.scope.sec_timedelta, 86400);
    // Optional lists default to unset, not to empty vectors.
    EXPECT_FALSE(record.forecast.year_members);
    EXPECT_EQ(record.forecast.correction, "no");
    EXPECT_FALSE(record.forecast.quantiles_output);
    EXPECT_FALSE(record.forecast.quantiles);
    EXPECT_FALSE(record.forecast.norain);
    EXPECT_EQ(record.optimization.maxit, 0);
    EXPECT_EQ(record.optimization.transformation, "no");
    EXPECT_EQ(record.optimization.method, "all");
    EXPECT_EQ(record.optimization.river_objective_function, "nse");
    EXPECT_FALSE(record.optimization.selected_watersheds);
    EXPECT_FALSE(record.optimization.verbose);
    // Without a [files] table the names held before the load are left as they were, unlike the
    // next test, where a [files] table holding only rainfall empties the other names.
    EXPECT_EQ(record.files.tree, "kept.txt");
    EXPECT_FALSE(record.files.rainfall);
    EXPECT_FALSE(record.files.groundwaterinfluence);
}

// Optional lists and named choices set before the load go back to their defaults when the text
// does not mention them, while iemission and istart, which no key fills, survive.
TEST(common_record, a_load_replaces_what_keys_fill_and_keeps_the_rest) {
    Common_record record = fresh_record();
    record.forecast.year_members = std::vector<int>{1990};
    record.forecast.quantiles = std::vector<int>{50};
    record.forecast.correction = "halflife";
    record.forecast.iemission = 12;
    record.optimization.selected_watersheds = std::vector<int>{4};
    record.optimization.method = "independent";
    // Any non-zero time step, here 3600 seconds, must come back equal to the default My_timedelta
    // after the load.
    record.input_format.time_step.init_from_sec_timedelta(3600);
    record.spinup.istart = 5;
    // Two default entries; the load must drop them because the [files] table has no numbered key.
    record.files.groundwaterinfluence = std::vector<Array_string>(2);
    record.files.snow = "snow.txt";
    ASSERT_FALSE(load(record, "[files]\nrainfall = \"rain.txt\"\n"));

    EXPECT_FALSE(record.forecast.year_members);
    EXPECT_FALSE(record.forecast.quantiles);
    EXPECT_EQ(record.forecast.correction, "no");
    EXPECT_FALSE(record.optimization.selected_watersheds);
    EXPECT_EQ(record.optimization.method, "all");
    EXPECT_EQ(record.input_format.time_step, My_timedelta{});
    // fields that no key fills are left for the set-up of a run
    EXPECT_EQ(record.forecast.iemission, 12);
    EXPECT_EQ(record.spinup.istart, 5);
    // a [files] with only rainfall: empty names for the nine others, no influence files
    EXPECT_EQ(record.files.rainfall, "rain.txt");
    // A pointer to each name that the [files] table leaves out; snow held "snow.txt" before the
    // load and must be empty now too.
    for (const auto* path : {&record.files.pet, &record.files.snow, &record.files.temperature,
                             &record.files.tree, &record.files.riverobs, &record.files.riverpumping,
                             &record.files.groundwaterobs, &record.files.groundwaterpumping,
                             &record.files.states})
        EXPECT_EQ(*path, "");
    EXPECT_FALSE(record.files.groundwaterinfluence);
}

// Each value is read as starting_date at the top level and in three tables, then as
// forecast.emission_date, checking both the stored date and its count of seconds.
TEST(common_record, dates) {
    struct Case {
        const char* name;
        std::string value;
        Datetime date;
        std::int64_t count;
    };
    // Counts are seconds from 1970-01-01 with milliseconds dropped: 2001-02-03 is 981158400, and
    // 04:05:06 adds 14400 + 300 + 6 = 14706, giving 981173106 with or without .789 and with or
    // without the +02:00 offset, which is not applied. Exactly 9999-12-31 counts as
    // My_date::unset, while one millisecond later keeps that day's count, 253402214400, so only
    // that exact instant is unset.
    const Case cases[] = {
        {"date-time with milliseconds", "2001-02-03T04:05:06.789", at(2001, 2, 3, 4, 5, 6, 789),
         981173106},
        {"date only", "2001-02-03", at(2001, 2, 3), 981158400},
        {"offset dropped", "2001-02-03T04:05:06+02:00", at(2001, 2, 3, 4, 5, 6), 981173106},
        {"before 1970", "1969-12-31T23:59:59", at(1969, 12, 31, 23, 59, 59), -1},
        {"9999-12-31 given is unset", "9999-12-31", at(9999, 12, 31), My_date::unset},
        {"one millisecond later is a date", "9999-12-31T00:00:00.001", at(9999, 12, 31, 0, 0, 0, 1),
         253402214400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty string stands for the top-level key; the chain of conditions below picks the
        // matching field from the same string.
        for (const std::string table : {"", "[input_format]\n", "[spinup]\n", "[optimization]\n"}) {
            Common_record record = fresh_record();
            ASSERT_FALSE(load(record, table + "starting_date = " + c.value + "\n"));
            const My_date& date = table.empty()                ? record.starting_date
                                  : table == "[input_format]\n" ? record.input_format.starting_date
                                  : table == "[spinup]\n"       ? record.spinup.starting_date
                                                                : record.optimization.starting_date;
            EXPECT_EQ(date.date, c.date);
            EXPECT_EQ(date.sec_date, c.count);
        }
        Common_record record = fresh_record();
        ASSERT_FALSE(load(record, "[forecast]\nemission_date = " + c.value + "\n"));
        // For emission_date only the count is checked, since the stored date follows the same
        // reading as the four starting dates.
        EXPECT_EQ(record.forecast.emission_date.sec_date, c.count);
    }
}

// The same span text is loaded as input_format.time_step and as forecast.scope, which shows where
// the two differ: a zero total leaves the time step at zero but turns the scope into one day,
// 86400 seconds.
TEST(common_record, time_spans) {
    struct Case {
        const char* name;
        std::string span;  // TOML table text
        Timedelta time_step;
        int time_step_seconds;
        Timedelta scope;
        int scope_seconds;
    };
    const Timedelta zero{};
    const Timedelta one_day{1, 0, 0, 0, 0};
    // Fields are stored as given, not normalised: 25 hours stays 25 hours at 90000 seconds.
    // Totals: 86400 + 7200 + 180 + 4 = 93784; 86400 - 3600 = 82800; 60 - 60 = 0, which becomes one
    // day for the scope; and 24855 × 86400 + 11647 = 2147483647, the largest total accepted.
    const Case cases[] = {
        {"empty", "{}", zero, 0, one_day, 86400},
        {"25 hours kept as given", "{ hours = 25 }", {0, 25, 0, 0, 0}, 90000, {0, 25, 0, 0, 0}, 90000},
        {"zero days", "{ days = 0 }", zero, 0, one_day, 86400},
        {"zero seconds", "{ seconds = 0 }", zero, 0, one_day, 86400},
        {"every field", "{ days = 1, hours = 2, minutes = 3, seconds = 4 }", {1, 2, 3, 4, 0}, 93784,
         {1, 2, 3, 4, 0}, 93784},
        {"negative field, positive total", "{ days = 1, hours = -1 }", {1, -1, 0, 0, 0}, 82800,
         {1, -1, 0, 0, 0}, 82800},
        {"zero total from opposite fields", "{ minutes = 1, seconds = -60 }", zero, 0, one_day,
         86400},
        {"largest 32-bit total", "{ days = 24855, seconds = 11647 }", {24855, 0, 0, 11647, 0},
         2147483647, {24855, 0, 0, 11647, 0}, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Common_record record = fresh_record();
        ASSERT_FALSE(load(record, "[input_format]\ntime_step = " + c.span + "\n[forecast]\nscope = " +
                                      c.span + "\n"));
        EXPECT_EQ(record.input_format.time_step.timedelta, c.time_step);
        EXPECT_EQ(record.input_format.time_step.sec_timedelta, c.time_step_seconds);
        EXPECT_EQ(record.forecast.scope.timedelta, c.scope);
        EXPECT_EQ(record.forecast.scope.sec_timedelta, c.scope_seconds);
    }
    // "scope" absent gives one day too
    Common_record record = fresh_record();
    // The record is reused below; this load resets it to the defaults before the failing load.
    ASSERT_FALSE(load(record, ""));
    EXPECT_EQ(record.forecast.scope.sec_timedelta, 86400);
    // a negative time step is refused, as a negative scope is
    const Error error = load(record, "[input_format]\ntime_step = { days = 1, hours = -25 }\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid value { days = 1, hours = -25 } of input_format.time_step: expected a time "
                              "span of 0 or more.");
}

TEST(common_record, year_members) {
    struct Case {
        const char* name;
        std::string value;
        Int_list expected;
    };
    // The range stops before last: 2001 in steps of 3 gives 2001, 2004, 2007, 2010, and with last
    // = 2010 it stops at 2007; the default step is 1. Without both ends, or with first at or above
    // last, the list stays unset, but a negative step gives a set empty list. From -2147483648 in
    // steps of 2147483647 the members are -2147483648, -1 and 2147483646; the next would not fit
    // in 32 bits and is not produced.
    const Case cases[] = {
        {"first, last and step", "{ first = 2001, last = 2011, step = 3 }",
         std::vector<int>{2001, 2004, 2007, 2010}},
        {"last reached exactly", "{ first = 2001, last = 2010, step = 3 }",
         std::vector<int>{2001, 2004, 2007}},
        {"default step", "{ first = 2001, last = 2011 }",
         std::vector<int>{2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010}},
        {"first alone", "{ first = 2001 }", std::nullopt},
        {"last alone", "{ last = 2001 }", std::nullopt},
        {"first equal to last", "{ first = 2001, last = 2001 }", std::nullopt},
        {"first above last", "{ first = 2005, last = 2001 }", std::nullopt},
        {"negative step", "{ first = 2001, last = 2011, step = -1 }", std::vector<int>{}},
        {"step beyond the range", "{ first = 2001, last = 2003, step = 10 }", std::vector<int>{2001}},
        {"range beyond 32 bits", "{ first = -2147483648, last = 2147483647, step = 2147483647 }",
         std::vector<int>{-2147483648, -1, 2147483646}},
        {"array kept as it stands", "[2003, 2001, 2003]", std::vector<int>{2003, 2001, 2003}},
        {"empty array", "[]", std::vector<int>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Common_record record = fresh_record();
        ASSERT_FALSE(load(record, "[forecast]\nyear_members = " + c.value + "\n"));
        // Int_list is an optional, so an unset list and a set empty list compare unequal here.
        EXPECT_EQ(record.forecast.year_members, c.expected);
    }
    Common_record record = fresh_record();
    // The table-header form reads the same as the inline table: 2001 to 2003 gives 2001 and 2002.
    ASSERT_FALSE(load(record, "[forecast.year_members]\nfirst = 2001\nlast = 2003\n"));
    EXPECT_EQ(record.forecast.year_members, (std::vector<int>{2001, 2002}));
}

// The bounds 0 and 100 are accepted as quantiles, and selected_watersheds keeps its order, its
// repeats and its negative numbers.
TEST(common_record, integer_lists) {
    Common_record record = fresh_record();
    ASSERT_FALSE(load(record, "[forecast]\nquantiles = [0, 5, 95, 100]\n"
                              "[optimization]\nselected_watersheds = [3, -1, 3]\n"));
    EXPECT_EQ(record.forecast.quantiles, (std::vector<int>{0, 5, 95, 100}));
    EXPECT_EQ(record.optimization.selected_watersheds, (std::vector<int>{3, -1, 3}));
}

// Each accepted spelling, with or without trailing blanks, is loaded and must be stored exactly as
// written, blanks included; held picks the field that belongs to the case.
TEST(common_record, named_choices_accepted) {
    using Text = const std::optional<std::string>&;
    const struct {
        const char* section;
        const char* key;
        std::vector<std::string> texts;  // trailing blanks are not significant
        Text (*held)(const Common_record&);
    } cases[] = {
        {"optimization", "river_objective_function", {"nse", "kge", "kge_2012", "kge  "},
         [](const Common_record& r) -> Text { return r.optimization.river_objective_function; }},
        {"optimization", "method", {"all", "independent", "strahler", "strahler  "},
         [](const Common_record& r) -> Text { return r.optimization.method; }},
        {"optimization", "transformation", {"no", "square root", "fifth root", "inverse", "log", "log "},
         [](const Common_record& r) -> Text { return r.optimization.transformation; }},
        {"forecast", "correction", {"no", "halflife", "halflife   "},
         [](const Common_record& r) -> Text { return r.forecast.correction; }},
    };
    for (const auto& c : cases) {
        for (const std::string& text : c.texts) {
            SCOPED_TRACE(std::string(c.key) + " = " + text);
            Common_record record = fresh_record();
            // The model text is "[section]\nkey = \"text\"\n", built from string_views because
            // section and key are C strings.
            std::string model = "[";
            for (const std::string_view part : {std::string_view(c.section), std::string_view("]\n"),
                                                std::string_view(c.key), std::string_view(" = \""),
                                                std::string_view(text), std::string_view("\"\n")})
                model += part;
            const Error error = load(record, model);
            ASSERT_FALSE(error) << error->message;
            // Trailing blanks are kept in the stored text, although the check that accepts the
            // choice ignores them.
            EXPECT_EQ(c.held(record), text);  // kept as written
        }
    }
}

// Numbered keys are read by their numeric value and stored in number order.
TEST(common_record, influence_file_names) {
    struct Case {
        const char* name;
        std::string table;  // body of [files.groundwaterinfluence]
        std::optional<std::vector<std::string>> expected;
    };
    // "01" and the quoted key "+2" read as 1 and 2. Keys that are not numbers, like tree, are
    // passed over, and a table with no numbered key leaves the list unset rather than empty.
    const Case cases[] = {
        {"in order", "1 = \"a\"\n2 = \"b\"\n", std::vector<std::string>{"a", "b"}},
        {"2 before 1", "2 = \"b\"\n1 = \"a\"\n", std::vector<std::string>{"a", "b"}},
        {"numbers as the numbered tables read them", "01 = \"a\"\n\"+2\" = \"b\"\n",
         std::vector<std::string>{"a", "b"}},
        {"other keys ignored", "tree = \"x\"\n1 = \"a\"\n", std::vector<std::string>{"a"}},
        {"no numbered key", "tree = \"x\"\n", std::nullopt},
        {"empty table", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Common_record record = fresh_record();
        ASSERT_FALSE(load(record, "[files.groundwaterinfluence]\n" + c.table));
        // ASSERT so that influence_names is only called when a list is present.
        ASSERT_EQ(record.files.groundwaterinfluence.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(influence_names(record.files), *c.expected);
        }
    }
}

// A complete input that touches every key. The name and snow carry trailing blanks, the influence
// files come 2 before 1, year_members is a range, and a top-level maxit sits beside
// optimization.maxit.
const std::string full_model = R"(name = "basin  "
starting_date = 2001-02-03T04:05:06.789
ending_date = 2005-12-31
maxit = 99

[files]
rainfall = "rain.txt"
pet = "pet.txt"
snow = "snow.txt  "
temperature = "temp.txt"
tree = "tree.txt"
riverobs = "q.txt"
riverpumping = "qp.txt"
groundwaterobs = "h.txt"
groundwaterpumping = "hp.txt"
states = "states.csv"
groundwaterinfluence.2 = "infl2.txt"
groundwaterinfluence.1 = "infl1.txt"

[input_format]
meteo_files = true
starting_date = 2000-01-01
time_step = { days = 1, hours = -1 }

[outputs]
budget = true
budget_riverflow = true
metrics = false
parameters = false
toml = false
states = false

[spinup]
cycles = 3
starting_date = 2000-01-01
ending_date = 2000-12-31T23:00:00

[forecast]
forecast = true
emission_date = 2004-06-01T12:00:00
pumping_date = 2004-05-01
scope = { days = 10, hours = 6 }
year_members = { first = 2001, last = 2011, step = 3 }
correction = "halflife"
quantiles_output = true
quantiles = [5, 50, 95]
norain = true

[optimization]
maxit = 500
starting_date = 2002-01-01
ending_date = 2004-12-31
transformation = "log"
method = "strahler"
river_objective_function = "kge_2012"
selected_watersheds = [3, 1]
verbose = true
)";

// How this differs from full_model: the name loses its trailing blanks while snow keeps them, and
// every date gains a time and milliseconds. pet comes before rainfall, and the influence files are
// sorted and placed before states. The spinup dates come before cycles, year_members is written as
// its expanded array, and no top-level maxit appears.
const std::string full_model_written = R"(name = "basin"
starting_date = 2001-02-03T04:05:06.789
ending_date = 2005-12-31T00:00:00.000

[files]
pet = "pet.txt"
rainfall = "rain.txt"
snow = "snow.txt  "
temperature = "temp.txt"
tree = "tree.txt"
riverobs = "q.txt"
riverpumping = "qp.txt"
groundwaterobs = "h.txt"
groundwaterpumping = "hp.txt"
groundwaterinfluence.1 = "infl1.txt"
groundwaterinfluence.2 = "infl2.txt"
states = "states.csv"

[input_format]
meteo_files = true
starting_date = 2000-01-01T00:00:00.000
time_step = { days = 1, hours = -1 }

[outputs]
budget = true
budget_riverflow = true
metrics = false
parameters = false
toml = false
states = false

[spinup]
starting_date = 2000-01-01T00:00:00.000
ending_date = 2000-12-31T23:00:00.000
cycles = 3

[forecast]
forecast = true
emission_date = 2004-06-01T12:00:00.000
pumping_date = 2004-05-01T00:00:00.000
scope = { days = 10, hours = 6 }
year_members = [2001, 2004, 2007, 2010]
correction = "halflife"
quantiles_output = true
quantiles = [5, 50, 95]
norain = true

[optimization]
maxit = 500
starting_date = 2002-01-01T00:00:00.000
ending_date = 2004-12-31T00:00:00.000
transformation = "log"
method = "strahler"
river_objective_function = "kge_2012"
selected_watersheds = [3, 1]
verbose = true
)";

// Round trip: load, dump, compare with the fixed text, load the written text again, and dump once
// more, which must give the same text.
TEST(common_record, writes_in_reading_order_and_reads_back_equal) {
    Common_record first = fresh_record();
    ASSERT_FALSE(load(first, full_model));
    const std::string written = dump(first);
    // Compared character for character, so any change in the writer's key order or formatting
    // fails here.
    EXPECT_EQ(written, full_model_written);

    Common_record second = fresh_record();
    ASSERT_FALSE(load(second, written));
    // the written name loses its trailing blanks; everything else reads back equal
    EXPECT_EQ(first.name, "basin  ");
    // Only the name differs after the reload, so it is copied across before the field-by-field
    // comparison.
    second.name = first.name;
    expect_same_settings(first, second);
    // The second dump must match the first, so the written form is stable under repeated round
    // trips.
    EXPECT_EQ(dump(second), written);

    // every key written passes the whole-file check, where a reader reads it
    Toml_table root;
    Toml_context context;
    Error error;
    // This time the text is parsed under "parameters.toml"; browse_table must neither print
    // anything nor set error for any key in the written text.
    mod_toml_tree::parse_string(written, "parameters.toml", root, context, error);
    ASSERT_FALSE(error);
    // Stdout is captured so that any message browse_table prints makes the comparison below fail.
    testing::internal::CaptureStdout();
    second.browse_table(root, error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(error);
}

// The written defaults: empty file names are written as "", unset dates and lists are left out, a
// zero time step shows as { seconds = 0 } and the default scope as { days = 1 }.
TEST(common_record, writes_the_defaults_of_an_empty_file) {
    Common_record record = fresh_record();
    ASSERT_FALSE(load(record, ""));
    EXPECT_EQ(dump(record), R"(name = "simulation"

[files]
pet = ""
rainfall = ""
snow = ""
temperature = ""
tree = ""
riverobs = ""
riverpumping = ""
groundwaterobs = ""
groundwaterpumping = ""
states = ""

[input_format]
meteo_files = false
time_step = { seconds = 0 }

[outputs]
budget = false
budget_riverflow = false
metrics = true
parameters = true
toml = true
states = true

[spinup]
cycles = 0

[forecast]
forecast = false
scope = { days = 1 }
correction = "no"
quantiles_output = false
norain = false

[optimization]
maxit = 0
transformation = "no"
method = "all"
river_objective_function = "nse"
verbose = false
)");
}

// write_time_step on its own: each non-zero field is written and zero fields are left out, and a
// span with no non-zero whole field becomes { seconds = 0 }. Milliseconds are not written, so 500
// ms also gives seconds = 0.
TEST(common_record, writes_time_spans_with_every_non_zero_field) {
    struct Case {
        const char* name;
        Timedelta span;
        std::string expected;
    };
    const Case cases[] = {
        {"one day and six hours", {1, 6, 0, 0, 0}, "{ days = 1, hours = 6 }"},
        {"25 hours as stored", {0, 25, 0, 0, 0}, "{ hours = 25 }"},
        {"86400 seconds as stored", {0, 0, 0, 86400, 0}, "{ seconds = 86400 }"},
        {"minus one day", {-1, 0, 0, 0, 0}, "{ days = -1 }"},
        {"negative field", {2, 0, -30, 0, 0}, "{ days = 2, minutes = -30 }"},
        {"zero", {}, "{ seconds = 0 }"},
        {"milliseconds only", {0, 0, 0, 0, 500}, "{ seconds = 0 }"},
    };
    // write_time_step is called on a const record; only the span and the key passed in vary
    // between cases.
    const Common_record record = fresh_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        My_timedelta span;
        Error error;
        // init_from_timedelta must accept every case here, negative fields included.
        span.init_from_timedelta(c.span, error);
        ASSERT_FALSE(error);
        Toml_table table;
        record.write_time_step(table, span, "scope");
        // The table holds only the one key, so the whole output is that single line.
        EXPECT_EQ(mod_toml_tree::to_toml_string(table), "scope = " + c.expected + "\n");
    }
}

// Lists are written only when they hold a value: a set year_members is written even when empty, as
// [], while an empty selected_watersheds or groundwaterinfluence is left out entirely.
TEST(common_record, writes_lists_only_when_set) {
    Common_record record = fresh_record();
    ASSERT_FALSE(load(record, ""));
    record.forecast.year_members = std::vector<int>{};
    record.forecast.quantiles = std::vector<int>{10, 90};
    record.optimization.selected_watersheds = std::vector<int>{};
    record.files.groundwaterinfluence = std::vector<Array_string>{};
    const std::string written = dump(record);
    EXPECT_NE(written.find("\nyear_members = []\n"), std::string::npos);
    EXPECT_NE(written.find("\nquantiles = [10, 90]\n"), std::string::npos);
    EXPECT_EQ(written.find("selected_watersheds"), std::string::npos);
    EXPECT_EQ(written.find("groundwaterinfluence"), std::string::npos);

    Common_record back = fresh_record();
    // Reading the text back shows the difference: the [] written for year_members comes back as a
    // set empty list, while the lists left out come back unset.
    ASSERT_FALSE(load(back, written));
    EXPECT_EQ(back.forecast.year_members, std::vector<int>{});  // set but empty stays so
    EXPECT_FALSE(back.optimization.selected_watersheds);        // set but empty reads back unset
    EXPECT_FALSE(back.files.groundwaterinfluence);
}

// A record that was never loaded holds none of the four named texts, so none is written. An unset
// date is skipped, while a set spinup.ending_date is written just before cycles.
TEST(common_record, writes_nothing_for_texts_and_dates_it_does_not_hold) {
    Common_record record = fresh_record();  // never loaded: no texts, default dates
    record.name = "run";
    // Setting the count to My_date::unset makes starting_date unset, so no "starting_date = 9999"
    // line may appear.
    record.starting_date.init_from_sec_date(My_date::unset);
    record.spinup.ending_date.init_from_date(at(2001, 1, 1));
    const std::string written = dump(record);
    for (const char* key : {"correction", "transformation", "method", "river_objective_function"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;
    EXPECT_EQ(written.find("starting_date = 9999"), std::string::npos);
    EXPECT_NE(written.find("\nending_date = 2001-01-01T00:00:00.000\ncycles = 0\n"),
              std::string::npos);
    // the absent texts read back as their defaults
    Common_record back = fresh_record();
    ASSERT_FALSE(load(back, written));
    EXPECT_EQ(back.forecast.correction, "no");
    EXPECT_EQ(back.optimization.river_objective_function, "nse");
    // The starting date left out of the text reads back unset, as any absent date does.
    EXPECT_TRUE(back.starting_date.is_unset());
    // a default date counts 0 and is written
    EXPECT_EQ(back.ending_date.date, at(1, 1, 1));
}

// The same full model through load_from_file and dump_to_file gives the same written text as the
// in-memory round trip.
TEST(common_record, through_a_file) {
    test_util::Temp_dir dir;
    const std::string path = dir.write("model.toml", full_model);
    Common_record first = fresh_record();
    Toml_context context;
    Error error;
    first.load_from_file(path, context, error);
    ASSERT_FALSE(error) << error->message;
    // load_from_file records the path it was given in the context it was passed.
    EXPECT_EQ(context.filename, path);
    first.dump_to_file(dir.file("parameters.toml"), error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(dir.file("parameters.toml")), full_model_written);

    // a read error read from a file is the same one line
    const std::string bad = dir.write("bad.toml", "[spinup]\ncycles = 1.5\n");
    Common_record second = fresh_record();
    second.load_from_file(bad, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid value 1.5 of spinup.cycles: expected an integer value.");
}

}  // namespace
