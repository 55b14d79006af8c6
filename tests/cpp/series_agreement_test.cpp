// Series whose values, step count and dates no longer agree (values or dates replaced
// alone, as the Python module can do) are refused by the simulation set-up and the writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/output.hpp"
#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using namespace simulation_fixture;

// Values replaced by rows x columns zeros with their counts, the dates left as they were.
void replace_values(Input& series, int rows, int columns) {
    // Puts rows * columns zeros in place of the values and sets ntime and nvar to match. dates is
    // untouched, so steps and dates disagree unless rows equals the date count.
    series.data.emplace(static_cast<std::size_t>(rows * columns), 0.0f);
    series.ntime = rows;
    series.nvar = columns;
}

// Dates replaced by n dates with the step count, the values left as they were.
void replace_dates(Abstract_input_output& series, int n) {
    // n default dates, with ntime set to n. The values are kept, so any n other than the row count
    // breaks agreement.
    series.dates.emplace(static_cast<std::size_t>(n));
    series.ntime = n;
}

// The rainfall series inside its meteo wrapper, so the cases can alter it in place.
Input& rainfall(Input_collection& c) { return *mod_input_collection::series(c.rainfall); }

TEST(series_agreement, the_simulation_set_up_refuses_a_series_by_name) {
    const struct {
        const char* name;
        std::function<void(Input_collection&)> change;
        std::string message;
    } cases[] = {
        {"rainfall values longer than its dates", [](Input_collection& c) { replace_values(rainfall(c), 10, 1); },
         "Values, steps and dates of the rainfall series do not agree: 10 values in 1 columns, 10 steps, 5 dates"},
        {"pet dates shorter than its values",
         [](Input_collection& c) { replace_dates(*mod_input_collection::series(c.pet), 4); },
         "Values, steps and dates of the pet series do not agree: 5 values in 1 columns, 4 steps, 4 dates"},
        {"observations without dates",
         [](Input_collection& c) {
             c.riverobs = constant(5, 1, 1.0f);
             // With dates reset, the series keeps 5 values and 5 steps but counts 0 dates.
             c.riverobs.dates.reset();
         },
         "Values, steps and dates of the riverobs series do not agree: 5 values in 1 columns, 5 steps, 0 dates"},
        {"second influence series",
         [](Input_collection& c) {
             // Two influence series of five steps. Only the second is shrunk to 3 values, so the
             // message numbers it 2.
             c.groundwaterinfluence.emplace(2, constant(5, 1, 0.0f));
             replace_values(c.groundwaterinfluence->back(), 3, 1);
         },
         "Values, steps and dates of the groundwaterinfluence 2 series do not agree: 3 values in 1 columns, 3 "
         "steps, 5 dates"},
    };
    // Each case builds a one-watershed set-up of five daily steps and alters one series. The
    // refusal must name that series and its counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run_setup setup(tree_of({{1, 0}}), inputs_of(1, constant(5, 1, 1.0f), constant(5, 1, 0.5f)));
        c.change(setup.inputs);
        Error error;
        setup.simulation(error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
    // Agreeing series pass.
    Run_setup setup(tree_of({{1, 0}}), inputs_of(1, constant(5, 1, 1.0f), constant(5, 1, 0.5f)));
    // Observations built like the meteo inputs, with five dates and values, agree and pass.
    setup.inputs.riverobs = constant(5, 1, 2.0f);
    Error error;
    setup.simulation(error);
    EXPECT_FALSE(error) << error->message;
}

TEST(series_agreement, a_writer_refuses_an_output_whose_steps_changed_alone) {
    Watershed w;
    const std::vector<Watershed> watersheds{w};
    const std::vector<Datetime> dates(5);
    test_util::Temp_dir dir;
    const struct {
        const char* name;
        std::function<void(Output&)> change;
        bool written;
    } cases[] = {
        {"agreeing", [](Output&) {}, true},
        {"fewer steps than values", [](Output& o) { o.ntime = 3; }, false},
        {"more steps than values", [](Output& o) { o.ntime = 6; }, false},
        {"dates replaced alone", [](Output& o) { replace_dates(o, 3); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Output series;
        series.initialize_output(5, 1);
        // The series starts unchanged, so any refusal comes from the change applied here.
        c.change(series);
        const std::string path = dir.file(std::string(c.name) + ".csv");
        Error error;
        series.write(path, watersheds, dates, std::nullopt, std::nullopt, error);
        EXPECT_EQ(!error, c.written);
        // A refused write must also leave no file behind.
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        if (error) {
            EXPECT_EQ(error->message, "Series, dates and watersheds do not match in writing \"" + path + "\".");
        }
    }
}

}  // namespace
