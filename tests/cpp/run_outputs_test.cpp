/*
 * Tests writing a simulation's results with mod_run_outputs::write_outputs. A model is loaded from
 * TOML, as a forecast or as a plain model, and run through the model's entry points. The first
 * test checks that the parameters file written back holds the optimisation settings passed to
 * write_outputs rather than the simulation's own, and that it still loads and runs as a forecast.
 * The second poisons one rainfall value so that each kind of run fails. Writing is then refused
 * with that failure and no output directory is made, until the mended model is run again.
 */
#include "simulation/run_outputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "model_fixture.hpp"
#include "simulation/forecast_simulation.hpp"
#include "test_util.hpp"

namespace {

using model_fixture::Basin;
using model_fixture::runnable;

// The basin with river observations of every day and a forecast of 3 days from 15 March
// 2004; `forecast` false makes it a plain model.
Model loaded(const Basin& basin, bool forecast = true) {
    // The forecast section comes first, then the basin's runnable model with its river
    // observations.
    const std::string text = "[forecast]\nforecast = " + std::string(forecast ? "true" : "false") +
                             "\nemission_date = 2004-03-15\nscope = { days = 3 }\nyear_members = [2004]\n" +
                             runnable(basin, basin.riverobs());
    Model m;
    Error error;
    m.from_toml(basin.model(text), true, error);
    EXPECT_FALSE(error) << error->message;
    return m;
}

// Index 9 is the tenth daily value of the first rainfall series. A reference is returned so that
// tests can poison it and restore it.
float& rainfall_of_day_10(Model& m) { return (*mod_input_collection::series(m.inputs.rainfall)->data)[9]; }

TEST(run_outputs, forecast_echoes_the_calibration_settings_given_even_its_own) {
    Basin basin;
    const Model m = loaded(basin);
    Forecast_simulation f;
    Error error;
    m.run_forecast(f, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
    // The simulation's own settings are changed after the run, and the other record gets values
    // again distinct, so the file shows which record was written.
    f.optimization_settings.transformation = "log";
    f.optimization_settings.method = "strahler";
    f.optimization_settings.river_objective_function = "kge_2012";
    Optimization_settings other = m.optimization_settings;
    other.transformation = "square root";
    other.method = "independent";
    other.river_objective_function = "kge";

    const struct {
        const char* name;
        const Optimization_settings& given;
    } cases[] = {{"another record", other}, {"its own", f.optimization_settings}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is taken before writing, so a write that altered the settings given would fail
        // the comparison.
        const Optimization_settings expected = c.given;
        const std::string out = basin.dir.file(c.name);
        mod_run_outputs::write_outputs(f, out, c.given, m.forecast_settings, std::nullopt, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(f.optimization_settings.transformation, "log");  // only read

        Model reloaded;
        // The reloaded settings must equal the record given, while f's own settings stay as set
        // above.
        reloaded.from_toml(out + "/parameters.toml", true, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(reloaded.optimization_settings.transformation, expected.transformation);
        EXPECT_EQ(reloaded.optimization_settings.method, expected.method);
        EXPECT_EQ(reloaded.optimization_settings.river_objective_function, expected.river_objective_function);
        Forecast_simulation again;
        // The written file must load and run again as a forecast.
        reloaded.run_forecast(again, std::nullopt, error);
        EXPECT_FALSE(error) << error->message;
    }
}

TEST(run_outputs, a_run_that_stopped_part_way_is_not_written_until_a_run_finishes) {
    using Run = std::function<void(const Model&, Simulation&, Error&)>;
    const struct {
        const char* name;
        Simulation_kind kind;
        Run run;
    } cases[] = {
        {"set-up", Simulation_kind::plain,
         [](const Model& m, Simulation& s, Error& e) { m.create_simulation(s, std::nullopt, e); }},
        {"plain run", Simulation_kind::plain,
         [](const Model& m, Simulation& s, Error& e) { m.run_simulation(s, std::nullopt, e); }},
        {"calibration", Simulation_kind::calibration,
         [](const Model& m, Simulation& s, Error& e) { m.run_optimization(s, std::nullopt, e); }},
        {"forecast", Simulation_kind::forecast,
         [](const Model& m, Simulation& s, Error& e) { m.run_forecast(s, std::nullopt, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Basin basin;
        Model m = loaded(basin, c.kind == Simulation_kind::forecast);
        const float rain = rainfall_of_day_10(m);
        // A NaN in one input makes each entry point fail with the same message.
        rainfall_of_day_10(m) = std::numeric_limits<float>::quiet_NaN();
        // The object matches the run's kind, so write_outputs sees the same dynamic type the run
        // filled.
        std::unique_ptr<Simulation> held;
        if (c.kind == Simulation_kind::plain)
            held = std::make_unique<Simulation>();
        else if (c.kind == Simulation_kind::calibration)
            held = std::make_unique<Opti_simulation>();
        else
            held = std::make_unique<Forecast_simulation>();
        Simulation& sim = *held;
        Error error;
        c.run(m, sim, error);
        ASSERT_TRUE(error);
        const std::string failure = error->message;
        EXPECT_EQ(failure, "Non-finite value in the rainfall series for watershed 1 on 2004-03-10 00:00:00");

        const std::string out = basin.dir.file("out");
        // The write is refused with the run's own failure message and creates no directory.
        mod_run_outputs::write_outputs(sim, out, m.optimization_settings, m.forecast_settings, std::nullopt, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, failure);
        EXPECT_FALSE(std::filesystem::exists(out));

        // Stepping on from what it left does not finish it.
        sim.run_range(1, 5, true, error);
        mod_run_outputs::write_outputs(sim, out, m.optimization_settings, m.forecast_settings, std::nullopt, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, failure);
        EXPECT_FALSE(std::filesystem::exists(out));

        // The same run of the mended model on the same record does; a set-up once a step
        // has run from it.
        rainfall_of_day_10(m) = rain;
        // The same run on the same simulation object, now with the restored rainfall, makes it
        // writable.
        c.run(m, sim, error);
        ASSERT_FALSE(error) << error->message;
        // A set-up alone has no results, so the write is refused. A run over all steps makes the
        // following write succeed.
        if (std::string_view(c.name) == "set-up") {
            mod_run_outputs::write_outputs(sim, out, m.optimization_settings, m.forecast_settings, std::nullopt,
                                           error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, "The simulation has not run: it has no results to write.");
            EXPECT_FALSE(std::filesystem::exists(out));
            error.reset();
            sim.run_range(1, sim.n_steps, false, error);
            ASSERT_FALSE(error) << error->message;
        }
        mod_run_outputs::write_outputs(sim, out, m.optimization_settings, m.forecast_settings, std::nullopt, error);
        EXPECT_FALSE(error) << error->message;
        // A successful write leaves a parameters file in the output directory.
        EXPECT_TRUE(std::filesystem::exists(out + "/parameters.toml"));
    }
}

}  // namespace
