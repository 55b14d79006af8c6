/*
 * Exercises the input collection from outside, driving one collection through its usual sequence:
 * init_input_collection, load_inputs, set_deltat, adjust_observation_size, then
 * apply_meteo_weights, and finally checking copy and add on collections built by hand. The helpers
 * at the top build the inputs: basin fixture paths and a daily format, a tree whose watersheds use
 * their own columns, and synthetic series with predictable dates and values. Each test compares
 * dates as epoch seconds against whole-day offsets from jan1, so expected dates read as counts of
 * days. Errors come back through an Error argument and are checked by their exact message text.
 */
#include "io/input_collection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

using mod_input_collection::series;

// Seconds in one day (24 × 3600), used both as the rainfall step and as the unit for the date
// offsets.
constexpr std::int64_t day = 86400;

// Turns a calendar Datetime into the My_date type that Input_format expects for its starting date.
My_date date_of(const Datetime& d) {
    My_date date;
    date.init_from_date(d);
    return date;
}

// Epoch seconds of the first rainfall row in the basin fixture; every day-based expectation is an
// offset from this value.
const std::int64_t jan1 = mod_dates::seconds_since_epoch(Datetime{2000, 1, 1});

std::string basin_file(const std::string& name) { return test_util::data_path("inputs/basin/" + name); }

// Three watersheds, each on its own meteorological column.
Tree tree_of(int n) {
    // Each watershed gets a 0-based index i and the id i + 1, the same 1-based number that appears
    // in the "watershed 2" error messages. set_default_meteo runs last so that it sees every
    // watershed.
    Tree tree;
    tree.nwatershed = n;
    tree.watersheds.emplace(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        (*tree.watersheds)[static_cast<std::size_t>(i)].index = i;
        (*tree.watersheds)[static_cast<std::size_t>(i)].id = i + 1;
    }
    tree.set_default_meteo();
    return tree;
}

// The basin fixture: five daily rainfall rows from 2000-01-01, observations around them.
Files basin_files() {
    Files f;
    f.rainfall = basin_file("rainfall.txt");
    f.pet = basin_file("pet.txt");
    f.snow = basin_file("snow.txt");
    f.temperature = basin_file("temperature.txt");
    f.riverobs = basin_file("riverobs.txt");
    f.riverpumping = basin_file("riverpumping.txt");
    f.groundwaterobs = basin_file("groundwaterobs.txt");
    // A path made only of blanks leaves groundwater pumping absent after loading (loads_the_basin
    // checks present is false), not a reading error.
    f.groundwaterpumping = "   ";
    // Two influence entries: the first names a file and the second is blank, so after loading the
    // vector still holds 2 series and the second one is absent.
    f.groundwaterinfluence = std::vector<Array_string>{{basin_file("influence.txt")}, {"  "}};
    return f;
}

Input_format basin_format() {
    Input_format format;
    format.starting_date = date_of(Datetime{2000, 1, 3});  // the influence file has no dates
    // Daily step. Observations are placed onto the rainfall dates using this step, and dateless
    // rows are dated with it.
    format.time_step.init_from_sec_timedelta(86400);
    return format;
}

// The collection is returned even when loading fails. Callers inspect error, and loading_errors
// ignores the returned value.
Input_collection loaded_basin(Error& error, const Files& files = basin_files()) {
    Input_collection c;
    c.init_input_collection(basin_format(), files, 3);
    c.load_inputs(error);
    return c;
}

// rows x cols, dated every step from first; value (i, j) = base + i + 100 j.
Input series_of(int rows, int cols, std::int64_t first, std::int64_t step, float base = 0.0f) {
    // Data are column-major: column j occupies rows 0..rows-1 in a row. For example, series_of(2,
    // 2, jan1, day, 1000) gives column 0 = 1000, 1001 and column 1 = 1100, 1101. A step of 0 gives
    // every row the same date.
    Input s;
    s.allocate_from_integer(rows, cols);
    for (int i = 0; i < rows; ++i) {
        (*s.dates)[static_cast<std::size_t>(i)].init_from_sec_date(first + i * step);
        for (int j = 0; j < cols; ++j)
            s.column(j)[static_cast<std::size_t>(i)] = base + static_cast<float>(i + 100 * j);
    }
    return s;
}

// Wraps a plain series as a Meteo_input, which holds the single-series (Input) alternative rather
// than Multiple_inputs.
std::optional<Meteo_input> meteo_of(Input s) { return Meteo_input{std::move(s)}; }

std::vector<std::int64_t> seconds(const Input& s) {
    std::vector<std::int64_t> out;
    // Collects the dates as epoch seconds so they can be compared directly with days_from.
    for (const My_date& d : *s.dates) out.push_back(d.sec_date);
    return out;
}

std::vector<std::int64_t> days_from(std::int64_t first, int n) {
    std::vector<std::int64_t> out;
    // For example, days_from(jan1, 3) gives jan1, jan1 + 86400 and jan1 + 172800.
    for (int i = 0; i < n; ++i) out.push_back(first + i * day);
    return out;
}

TEST(input_collection, init_makes_empty_meteo_series_of_the_configured_kind) {
    // Runs once for series files and once for lists of files. After init, each of the four meteo
    // slots must exist, must hold Multiple_inputs exactly when lists is true, and must not be
    // present, because nothing has been loaded yet.
    for (const bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "lists of files" : "series files");
        Input_format format;
        format.meteo_files = lists;
        Input_collection c;
        // Before init, the rainfall optional is disengaged.
        EXPECT_FALSE(c.rainfall);
        c.init_input_collection(format, basin_files(), 3);
        EXPECT_EQ(c.nwatershed, 3);
        EXPECT_EQ(c.files.rainfall, basin_files().rainfall);
        for (const auto* m : {&c.rainfall, &c.pet, &c.snow, &c.temperature}) {
            ASSERT_TRUE(m->has_value());
            EXPECT_EQ(std::holds_alternative<Multiple_inputs>(**m), lists);
            EXPECT_FALSE(mod_input_collection::present(*m));
        }
    }
}

TEST(input_collection, loads_the_basin) {
    Error error;
    const Input_collection c = loaded_basin(error);
    // The message is streamed only when the assertion fails; that is the only time error holds a
    // value to dereference.
    ASSERT_FALSE(error) << error->message;
    const Input& rain = *series(c.rainfall);
    EXPECT_EQ(rain.ntime, 5);
    EXPECT_EQ(rain.nvar, 3);
    EXPECT_EQ(seconds(rain), days_from(jan1, 5));
    EXPECT_EQ(seconds(*series(c.pet)), seconds(rain));
    EXPECT_EQ(series(c.temperature)->column(2)[0], -3.0f);
    // A snow file without rows: the series loses its values and counts as absent.
    EXPECT_FALSE(mod_input_collection::present(c.snow));
    // Each observation series keeps its own nodata value: -2 for river observations, 9999 for
    // groundwater observations and 1e20 for river pumping.
    EXPECT_EQ(c.riverobs.nodata, -2.0f);
    // Seven rows as read from the file, before they are aligned onto the rainfall dates.
    EXPECT_EQ(c.riverobs.ntime, 7);
    EXPECT_EQ(c.groundwaterobs.nodata, 9999.0f);
    EXPECT_EQ(c.riverpumping.nodata, 1e20f);
    EXPECT_FALSE(mod_input_collection::present(c.groundwaterpumping));
    ASSERT_TRUE(c.groundwaterinfluence);
    ASSERT_EQ(c.groundwaterinfluence->size(), 2u);
    // The influence file has no date column, so its first row takes the starting date of the input
    // format.
    EXPECT_EQ((*c.groundwaterinfluence)[0].dates->at(0).date, (Datetime{2000, 1, 3}));
    EXPECT_FALSE(mod_input_collection::present((*c.groundwaterinfluence)[1]));
}

TEST(input_collection, reads_lists_of_meteo_files) {
    test_util::Temp_dir dir;
    // The second file has no date column. Its row continues the daily sequence after the first
    // file's last date, which gives the three dates jan1, +1 day and +2 days.
    const std::string first = dir.write("r1.txt", "h\n01/01/2000 1 2\n02/01/2000 3 4\n");
    const std::string second = dir.write("r2.txt", "h\n5 6\n");
    Files files;
    files.rainfall = dir.write("rain.list", first + "\n" + second + "\n");
    files.pet = dir.write("pet.list", first + "\n" + second + "\n");
    Input_format format;
    format.meteo_files = true;
    format.time_step.init_from_sec_timedelta(86400);
    Input_collection c;
    // Two watersheds, which matches the two value columns in each listed file.
    c.init_input_collection(format, files, 2);
    Error error;
    c.load_inputs(error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(std::holds_alternative<Multiple_inputs>(*c.rainfall));
    EXPECT_EQ(seconds(*series(c.rainfall)), days_from(jan1, 3));
    // The series are joined row after row and stored column-major: column 0 holds 1, 3, 5 and
    // column 1 holds 2, 4, 6.
    EXPECT_EQ(*series(c.rainfall)->data, (std::vector<float>{1, 3, 5, 2, 4, 6}));
}

TEST(input_collection, loading_errors) {
    test_util::Temp_dir dir;
    const std::string header_only = dir.write("empty.txt", "date r1 r2 r3\n");
    const std::string shifted_pet = dir.write("pet.txt", "h\n02/01/2000 1 2 3\n03/01/2000 1 2 3\n"
                                                         "04/01/2000 1 2 3\n05/01/2000 1 2 3\n06/01/2000 1 2 3\n");
    const std::string two_columns = dir.write("two.txt", "h\n01/01/2000 1 2\n");
    const std::string bad_obs = dir.write("bad.txt", "h\n01/01/2000 1 2 3\n31/02/2000 1 2 3\n");
    // edit changes a fresh copy of the basin files using path, and message is the exact error text
    // expected from loading.
    struct Case {
        const char* name;
        void (*edit)(Files&, const std::string&);
        std::string path;
        std::string message;
    } const cases[] = {
        {"no rainfall path", [](Files& f, const std::string&) { f.rainfall.reset(); }, "", "Rainfall required."},
        {"blank PET path", [](Files& f, const std::string&) { f.pet = "   "; }, "", "PET required."},
        {"rainfall with a header only", [](Files& f, const std::string& p) { f.rainfall = p; }, header_only,
         "Rainfall required: the rainfall series holds no row."},
        {"PET on other dates", [](Files& f, const std::string& p) { f.pet = p; }, shifted_pet,
         "Inconsistent dates between meteorological inputs."},
        {"temperature on fewer dates", [](Files& f, const std::string& p) { f.temperature = p; }, two_columns,
         "Inconsistent dates between meteorological inputs."},
        {"influence of 2 columns", [](Files& f, const std::string& p) { (*f.groundwaterinfluence)[1].string = p; },
         two_columns, "Tree watershed numbers different from column numbers in the groundwaterinfluence file"},
        {"river observations reported before groundwater pumping",
         [](Files& f, const std::string& p) {
             // Both files are wrong, but the river observations error is the one reported, which
             // fixes the order in which the files are checked.
             f.riverobs = p;
             f.groundwaterpumping = p;
         },
         two_columns, "Tree watershed numbers different from column numbers in the riverobs file"},
        {"groundwater pumping of 2 columns", [](Files& f, const std::string& p) { f.groundwaterpumping = p; },
         two_columns, "Tree watershed numbers different from column numbers in the groundwaterpumping file"},
        {"a reading error comes before a missing rainfall",
         [](Files& f, const std::string& p) {
             // A blank rainfall path together with an unreadable observation file reports the
             // reading error first, so files are read before the rainfall requirement is checked.
             f.rainfall = " ";
             f.riverobs = p;
         },
         bad_obs, "Invalid date \"31/02/2000\" on line 3 of \"" + bad_obs + "\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the unedited basin files, so one case's edit never carries
        // into the next.
        Files files = basin_files();
        c.edit(files, c.path);
        Error error;
        loaded_basin(error, files);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(input_collection, set_deltat) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> gaps;  // between successive rainfall dates [s]
        int given;                       // input format time step [s]
        // Expected deltat, in seconds, even for cases that fail. It is the smallest gap when no
        // step is given (gaps of day, day and 1 h give 3600), the given step when one is positive,
        // and one day for a single date even when 3600 is given.
        int deltat;
        std::string message;  // empty: success
        bool warning;
    } const cases[] = {
        {"single date, a given step", {}, 3600, 86400, "", true},
        {"regular daily dates", {day, day, day}, 0, 86400, "", false},
        {"one gap of 25 h", {day, 25 * 3600, day}, 0, 86400, "Variable timesteps not allowed.", false},
        {"one gap of 25 h, a given step", {day, 25 * 3600, day}, 86400, 86400, "", false},
        {"a last gap of 1 h", {day, day, 3600}, 0, 3600, "Variable timesteps not allowed.", false},
        {"repeated dates", {0, 0}, 0, 0, "Rainfall dates must increase from row to row.", false},
        {"decreasing dates", {-day, -day}, 0, -86400, "Rainfall dates must increase from row to row.", false},
        {"a negative given step", {day}, -3600, -3600, "The time step of the input format must be positive.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One more row than there are gaps. Step 0 dates every row at jan1, and the loop below
        // then rewrites each following date from the previous date plus its gap.
        Input rain = series_of(static_cast<int>(c.gaps.size()) + 1, 1, jan1, 0);
        for (std::size_t i = 0; i < c.gaps.size(); ++i)
            (*rain.dates)[i + 1].init_from_sec_date((*rain.dates)[i].sec_date + c.gaps[i]);
        Input_collection coll;
        coll.rainfall = meteo_of(rain);
        coll.input_format.time_step.init_from_sec_timedelta(c.given);
        Error error;
        // Stdout is captured because the single-date case reports only through a printed warning.
        testing::internal::CaptureStdout();
        coll.set_deltat(error);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(coll.deltat, c.deltat);
        EXPECT_EQ(error ? error->message : "", c.message);
        EXPECT_EQ(out, c.warning ? "Warning: single date in the data, time step set to one day (default value). "
                                   "Be sure your data are in mm/day.\n"
                                 : "");
    }
    // A collection with no rainfall at all gives the "Rainfall required." error.
    Input_collection no_rain;
    Error error;
    no_rain.set_deltat(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Rainfall required.");
}

TEST(input_collection, aligns_observations_on_the_rainfall_dates) {
    Error error;
    Input_collection c = loaded_basin(error);
    ASSERT_FALSE(error) << error->message;
    // set_deltat must run before alignment: adjust_observation_size needs the model step and fails
    // when deltat is 0, as alignment_edge_cases shows.
    c.set_deltat(error);
    ASSERT_FALSE(error);
    c.adjust_observation_size(error);
    ASSERT_FALSE(error) << error->message;

    const float m = -2.0f;
    // The last observation is 36 h after the last rainfall date: two more daily rows.
    // Dropped: the row before the first rainfall date, the rows at noon, the second of
    // two rows of the same date.
    EXPECT_EQ(seconds(c.riverobs), days_from(jan1, 7));
    EXPECT_EQ(c.riverobs.nodata, m);
    // Three columns of 7 rows each, column-major. Every rainfall-step date without a kept
    // observation holds the series nodata value m.
    EXPECT_EQ(*c.riverobs.data, (std::vector<float>{1.5f, m, 3.5f, m, m, 6.5f, m,   //
                                                    m, m, 3.25f, m, m, 6.25f, m,     //
                                                    2.5f, m, m, m, m, 6.75f, m}));
    // Missing pumping values, in the file (1e20) or by a gap, take nothing.
    EXPECT_EQ(seconds(c.riverpumping), days_from(jan1, 5));
    // Pumping is cut to the 5 rainfall rows (3 columns) and missing values become 0, whereas river
    // observations are extended past the rainfall.
    EXPECT_EQ(*c.riverpumping.data, (std::vector<float>{0.5f, 0, 0, 0.75f, 0, 0, 0.25f, 0, 0, 0, 1, 1, 0, 1, 0}));
    const float g = 9999.0f;
    // Groundwater observations keep their own nodata, 9999, on the rainfall dates that have no
    // value.
    EXPECT_EQ(*c.groundwaterobs.data,
              (std::vector<float>{g, 12.5f, 12, g, g, g, g, 11, g, g, g, 13.5f, 13, g, g}));
    // The influence dates start at the format's starting date, two days after jan1. Its first two
    // rows, and any row without a value, are 0 rather than nodata.
    EXPECT_EQ(*(*c.groundwaterinfluence)[0].data,
              (std::vector<float>{0, 0, 0.1f, 0.4f, 0, 0, 0, 0.2f, 0.5f, 0, 0, 0, 0.3f, 0.6f, 0}));
    EXPECT_FALSE(mod_input_collection::present((*c.groundwaterinfluence)[1]));
    EXPECT_FALSE(mod_input_collection::present(c.groundwaterpumping));
}

TEST(input_collection, alignment_edge_cases) {
    Input_collection c;
    // Three daily rainfall rows from jan1 with a daily deltat: the grid that every case below is
    // aligned onto.
    c.rainfall = meteo_of(series_of(3, 1, jan1, day));
    c.deltat = static_cast<int>(day);
    struct Case {
        const char* name;
        Input obs;
        std::vector<std::int64_t> dates;
        std::vector<float> values;
    } const cases[] = {
        {"ends 48 h after the rainfall", series_of(2, 1, jan1 + 3 * day, day, 7.0f), days_from(jan1, 5),
         {1e20f, 1e20f, 1e20f, 7, 8}},
        {"ends 1 s after the rainfall", series_of(1, 1, jan1 + 2 * day + 1, 0, 7.0f), days_from(jan1, 4),
         {1e20f, 1e20f, 1e20f, 1e20f}},
        {"two columns before and on the rainfall", series_of(3, 2, jan1 - day, day, 1.0f), days_from(jan1, 3),
         {2, 3, 1e20f, 102, 103, 1e20f}},
    };
    // Case one extends the grid to jan1 + 4 days to reach the last observation, and the rainfall
    // rows become 1e20. Case two adds a fourth row, but its value falls one second off the step
    // and is dropped. Case three drops the row before jan1, giving 2, 3, 1e20 and 102, 103, 1e20.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Input aligned;
        Error error;
        // Aligns one series directly into aligned, which needs both rainfall and deltat set on the
        // collection.
        c.adjust_size(k.obs, aligned, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(seconds(aligned), k.dates);
        EXPECT_EQ(*aligned.data, k.values);
        EXPECT_EQ(aligned.ntime, static_cast<int>(k.dates.size()));
    }

    // No rainfall row or no time step: nothing to align on.
    Input_collection empty_rain;
    empty_rain.rainfall = meteo_of(series_of(0, 1, jan1, day));
    empty_rain.deltat = 86400;
    empty_rain.riverobs = series_of(2, 1, jan1, day);
    Error error;
    empty_rain.adjust_observation_size(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Rainfall required: the rainfall series holds no row.");
    // c is reused with its step cleared, so only the missing time step can cause the error.
    c.deltat = 0;
    c.riverobs = series_of(2, 1, jan1, day);
    error.reset();
    c.adjust_observation_size(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The model time step is not set.");
}

TEST(input_collection, weights_meteo_per_watershed) {
    Error error;
    Input_collection c = loaded_basin(error);
    ASSERT_FALSE(error);
    Tree tree = tree_of(3);
    (*tree.watersheds)[1].meteo.columns = std::vector<int>{0, 2};
    (*tree.watersheds)[1].meteo.weights = std::vector<float>{1.0f, 3.0f};
    // A copy is taken because apply_meteo_weights replaces the series in place.
    const Input pet_before = *series(c.pet);
    c.apply_meteo_weights(tree, error);
    ASSERT_FALSE(error) << error->message;

    const Input& rain = *series(c.rainfall);
    EXPECT_EQ(rain.nvar, 3);
    // The weighted rainfall carries 1e20 as its nodata.
    EXPECT_EQ(rain.nodata, 1e20f);
    EXPECT_EQ(seconds(rain), days_from(jan1, 5));
    EXPECT_EQ(std::vector<float>(rain.column(0).begin(), rain.column(0).end()),
              (std::vector<float>{1, 4, 0, 10, 2}));
    EXPECT_EQ(std::vector<float>(rain.column(1).begin(), rain.column(1).end()),
              (std::vector<float>{2.5f, 5.5f, 1.125f, 25, 6.5f}));
    const Input& pet = *series(c.pet);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pet.column(1)[i], (pet_before.column(0)[i] * 1.0f + pet_before.column(2)[i] * 3.0f) / 4.0f);
    // Watershed 2 keeps its own column, so the temperature value read in loads_the_basin is
    // unchanged.
    EXPECT_EQ(series(c.temperature)->column(2)[0], -3.0f);
    // Snow loaded with no rows stays absent after weighting.
    EXPECT_FALSE(mod_input_collection::present(c.snow));
}

TEST(input_collection, weighting_cases) {
    // Three input columns; row 0 holds 1, 2, 3.
    const Input values = series_of(1, 3, jan1, day, 1.0f);
    // Row 0 of values, since series_of puts base + 100 j in column j (1, 101, 201). The expected
    // result for watersheds 0 and 2 is their own column.
    const std::vector<float> row{1.0f, 101.0f, 201.0f};
    struct Case {
        const char* name;
        std::optional<std::vector<int>> columns;  // of watershed 2
        std::optional<std::vector<float>> weights;
        float expected;
        std::string message;
    } const cases[] = {
        {"two columns, equal weights", std::vector<int>{0, 2}, std::vector<float>{2, 2}, 101.0f, ""},
        {"a zero weight", std::vector<int>{0, 2}, std::vector<float>{1, 0}, 1.0f, ""},
        {"negative weights", std::vector<int>{1, 2}, std::vector<float>{-1, 2}, 301.0f, ""},
        {"column past the inputs", std::vector<int>{3}, std::vector<float>{1}, 0, "Error in meteo.columns for watershed 2"},
        {"negative column", std::vector<int>{-1}, std::vector<float>{1}, 0, "Error in meteo.columns for watershed 2"},
        {"more columns than inputs", std::vector<int>{0, 1, 2, 0}, std::vector<float>{1, 1, 1, 1}, 0,
         "Error in meteo.columns for watershed 2"},
        {"absent columns", std::nullopt, std::vector<float>{1}, 0, "Error in meteo.columns for watershed 2"},
        {"fewer weights than columns", std::vector<int>{0, 1}, std::vector<float>{1}, 0,
         "Error in meteo.weights for watershed 2"},
        {"absent weights", std::vector<int>{0}, std::nullopt, 0, "Error in meteo.weights for watershed 2"},
        {"empty columns and weights", std::vector<int>{}, std::vector<float>{}, 0,
         "Error in meteo.weights for watershed 2: the weights must sum to a finite number other than 0."},
        {"weights summing to 0", std::vector<int>{0, 1}, std::vector<float>{1, -1}, 0,
         "Error in meteo.weights for watershed 2: the weights must sum to a finite number other than 0."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Tree tree = tree_of(3);
        (*tree.watersheds)[1].meteo.columns = k.columns;
        (*tree.watersheds)[1].meteo.weights = k.weights;
        // The result is filled with -7 beforehand so that the error cases can prove no value was
        // written.
        std::vector<float> result(3, -7.0f);
        Error error;
        // Weights one row of three columns into result, one value per watershed of the tree.
        mod_input_collection::apply_weights(*values.data, 1, 3, tree, result, error);
        if (k.message.empty()) {
            ASSERT_FALSE(error) << error->message;
            EXPECT_EQ(result, (std::vector<float>{row[0], k.expected, row[2]}));
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, k.message);
            EXPECT_EQ(result, std::vector<float>(3, -7.0f));  // nothing stored
        }
    }
}

// The PET row count differs from the rainfall's by one in each direction, and both directions must
// be rejected.
TEST(input_collection, weighting_needs_meteo_on_the_rainfall_rows) {
    const Tree tree = tree_of(2);
    struct Case {
        const char* name;
        int pet_rows;
    } const cases[] = {{"PET longer than the rainfall", 4}, {"PET shorter than the rainfall", 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Input_collection c;
        c.rainfall = meteo_of(series_of(3, 2, jan1, day));
        c.pet = meteo_of(series_of(k.pet_rows, 2, jan1, day));
        Error error;
        c.apply_meteo_weights(tree, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "Inconsistent dates between meteorological inputs.");
        // The rainfall was weighted before the failure.
        EXPECT_EQ(series(c.rainfall)->nvar, 2);
        EXPECT_EQ(series(c.pet)->ntime, k.pet_rows);
    }
    Input_collection no_rain;
    Error error;
    no_rain.apply_meteo_weights(tree, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Rainfall required.");
}

TEST(input_collection, copy_is_deep_and_keeps_kinds) {
    Input_collection source;
    Input_format format;
    format.meteo_files = true;
    source.init_input_collection(format, basin_files(), 3);
    // The lists-kind rainfall gets 2 × 1 zeros; the edits to the source further down must not
    // reach the target.
    std::get<Multiple_inputs>(*source.rainfall).allocate_from_integer(2, 1);
    source.temperature.reset();
    source.riverobs = series_of(2, 3, jan1, day);
    source.groundwaterinfluence = std::vector<Input>{series_of(1, 3, jan1, day), Input{}};
    source.deltat = 3600;

    Input_collection target;
    target.error = toml_error{-1, "kept"};
    // The target's own snow series is replaced by the source's empty Multiple_inputs, which keeps
    // its kind.
    target.snow = meteo_of(series_of(4, 1, jan1, day));
    target.copy(source);
    // The target keeps its existing error when the source has none.
    ASSERT_TRUE(target.error);
    EXPECT_EQ(target.error->message, "kept");
    EXPECT_EQ(target.deltat, 3600);
    EXPECT_EQ(target.nwatershed, 3);
    ASSERT_TRUE(target.snow);
    EXPECT_TRUE(std::holds_alternative<Multiple_inputs>(*target.snow));
    EXPECT_FALSE(mod_input_collection::present(target.snow));
    EXPECT_FALSE(target.temperature);
    ASSERT_TRUE(target.groundwaterinfluence);
    EXPECT_EQ(target.groundwaterinfluence->size(), 2u);

    (*source.riverobs.data)[0] = 55.0f;
    std::get<Multiple_inputs>(*source.rainfall).data->at(0) = 9.0f;
    ASSERT_TRUE(target.riverobs.data);
    EXPECT_EQ(target.riverobs.data->at(0), 0.0f);
    EXPECT_EQ(series(target.rainfall)->data->at(0), 0.0f);

    source.error = toml_error{-1, "from source"};
    // An error in the source does overwrite the target's error.
    target.copy(source);
    EXPECT_EQ(target.error->message, "from source");
}

// Collection of rain_rows daily rainfall rows from `first`, 2 columns.
Input_collection daily(int rain_rows, std::int64_t first) {
    // Two watersheds on a daily step. PET has the rainfall's dates with values shifted by 0.5, and
    // snow is engaged but empty.
    Input_collection c;
    c.nwatershed = 2;
    c.deltat = static_cast<int>(day);
    c.rainfall = meteo_of(series_of(rain_rows, 2, first, day));
    c.pet = meteo_of(series_of(rain_rows, 2, first, day, 0.5f));
    c.snow = meteo_of(Input{});
    return c;
}

TEST(input_collection, add_joins_two_collections_in_time) {
    // The second rainfall starts right after the first's ten daily rows, so the joined rainfall
    // covers 15 consecutive days.
    const std::int64_t second_start = jan1 + 10 * day;
    struct Case {
        const char* name;
        int first_obs_rows;
        int second_obs_rows;
        std::vector<int> from_first;   // rows of the first series taken
        std::vector<int> from_second;  // then rows of the second
    } const cases[] = {
        {"first ends with the rainfall", 10, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4}},
        {"first runs 2 rows past, second of 5", 12, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {2, 3, 4}},
        {"first runs 2 rows past, second of 2", 12, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
        {"first runs 2 rows past, second of 1", 12, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Input_collection a = daily(10, jan1);
        Input_collection b = daily(5, second_start);
        a.riverobs = series_of(k.first_obs_rows, 2, jan1, day, 1000.0f);
        a.riverobs.nodata = -2.0f;
        b.riverobs = series_of(k.second_obs_rows, 2, second_start, day, 2000.0f);
        Error error;
        const Input_collection j = a.add(b, error);
        ASSERT_FALSE(error) << error->message;

        const Input& rain = *series(j.rainfall);
        EXPECT_EQ(rain.ntime, 15);
        EXPECT_EQ(seconds(rain), days_from(jan1, 15));
        // Row 10 is the second collection's row 0, and its column 1 holds 0 + 100 j = 100.
        EXPECT_EQ(rain.column(1)[10], 100.0f);  // first row of the second collection
        EXPECT_EQ(series(j.pet)->ntime, 15);

        std::vector<float> expected;
        std::vector<std::int64_t> dates;
        for (const int r : k.from_first) {
            expected.push_back(1000.0f + static_cast<float>(r));
            dates.push_back((*a.riverobs.dates)[static_cast<std::size_t>(r)].sec_date);
        }
        for (const int r : k.from_second) {
            expected.push_back(2000.0f + static_cast<float>(r));
            dates.push_back((*b.riverobs.dates)[static_cast<std::size_t>(r)].sec_date);
        }
        EXPECT_EQ(std::vector<float>(j.riverobs.column(0).begin(), j.riverobs.column(0).end()), expected);
        EXPECT_EQ(seconds(j.riverobs), dates);
        EXPECT_EQ(j.riverobs.ntime, static_cast<int>(expected.size()));
        // nodata comes from the first collection.
        EXPECT_EQ(j.riverobs.nodata, -2.0f);
    }
}

TEST(input_collection, add_presence_rules) {
    Input_collection a = daily(3, jan1);
    Input_collection b = daily(2, jan1 + 3 * day);
    // The first rainfall holds the lists kind, and the joined rainfall holds the plain Input kind.
    a.rainfall.emplace(std::in_place_type<Multiple_inputs>, Multiple_inputs{});
    static_cast<Input&>(std::get<Multiple_inputs>(*a.rainfall)) = series_of(3, 2, jan1, day);
    a.snow = meteo_of(series_of(3, 2, jan1, day));  // second has an empty snow series
    a.riverobs = series_of(3, 2, jan1, day);        // second has none
    a.groundwaterobs = series_of(3, 2, jan1, day);
    b.groundwaterobs = series_of(2, 2, jan1 + 3 * day, day);
    // Three influence series against two in the second; the join keeps 2, and an empty second
    // series leaves that entry absent.
    a.groundwaterinfluence = std::vector<Input>(3, series_of(3, 2, jan1, day));
    b.groundwaterinfluence = std::vector<Input>{series_of(2, 2, jan1 + 3 * day, day), Input{}};
    a.files.rainfall = "rain.txt";
    a.error = toml_error{-1, "not carried"};

    Error error;
    const Input_collection j = a.add(b, error);
    ASSERT_FALSE(error) << error->message;
    // Files, deltat and nwatershed come from the first collection, the error is not carried over,
    // and neither argument is changed.
    EXPECT_TRUE(std::holds_alternative<Input>(*j.rainfall));
    EXPECT_EQ(series(j.rainfall)->ntime, 5);
    ASSERT_TRUE(j.snow);
    EXPECT_FALSE(mod_input_collection::present(j.snow));
    ASSERT_TRUE(j.temperature);
    EXPECT_FALSE(mod_input_collection::present(j.temperature));
    EXPECT_FALSE(mod_input_collection::present(j.riverobs));
    EXPECT_EQ(j.groundwaterobs.ntime, 5);
    ASSERT_TRUE(j.groundwaterinfluence);
    ASSERT_EQ(j.groundwaterinfluence->size(), 2u);
    EXPECT_EQ((*j.groundwaterinfluence)[0].ntime, 5);
    EXPECT_FALSE(mod_input_collection::present((*j.groundwaterinfluence)[1]));
    EXPECT_EQ(j.files.rainfall, "rain.txt");
    EXPECT_EQ(j.deltat, 86400);
    EXPECT_EQ(j.nwatershed, 2);
    EXPECT_FALSE(j.error);
    EXPECT_EQ(series(a.rainfall)->ntime, 3);  // arguments unchanged
}

TEST(input_collection, add_errors) {
    // Each case edits a fresh pair of daily collections (3 rows, then 2) and expects add to fail
    // with the exact message.
    struct Case {
        const char* name;
        void (*edit)(Input_collection& a, Input_collection& b);
        std::string message;
    } const cases[] = {
        {"second without rainfall", [](Input_collection&, Input_collection& b) { b.rainfall.reset(); },
         "Cannot join the collections: rainfall missing."},
        {"first with an empty PET series", [](Input_collection& a, Input_collection&) { a.pet = meteo_of(Input{}); },
         "Cannot join the collections: PET missing."},
        {"PET of other columns",
         [](Input_collection&, Input_collection& b) { b.pet = meteo_of(series_of(2, 3, jan1 + 3 * day, day)); },
         "Cannot join the collections: PET of 2 and 3 columns."},
        {"river observations of other columns",
         [](Input_collection& a, Input_collection& b) {
             a.riverobs = series_of(3, 2, jan1, day);
             b.riverobs = series_of(2, 1, jan1 + 3 * day, day);
         },
         "Cannot join the collections: riverobs of 2 and 1 columns."},
        {"influence of other columns",
         [](Input_collection& a, Input_collection& b) {
             a.groundwaterinfluence = std::vector<Input>{series_of(3, 2, jan1, day)};
             b.groundwaterinfluence = std::vector<Input>{series_of(2, 3, jan1, day)};
         },
         "Cannot join the collections: groundwaterinfluence 1 of 2 and 3 columns."},
        {"observations not aligned on the rainfall",
         [](Input_collection& a, Input_collection& b) {
             // The first river series ends before its rainfall's third row. add refuses it until
             // it has been aligned with adjust_observation_size.
             a.riverobs = series_of(2, 2, jan1, day);
             b.riverobs = series_of(2, 2, jan1 + 3 * day, day);
         },
         "Cannot join a series shorter than the rainfall: align it first."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Input_collection a = daily(3, jan1);
        Input_collection b = daily(2, jan1 + 3 * day);
        k.edit(a, b);
        Error error;
        a.add(b, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, k.message);
    }
}

}  // namespace
