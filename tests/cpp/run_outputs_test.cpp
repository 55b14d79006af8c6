#include "simulation/run_outputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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
    std::string obs = "date q1 q2 q3\n";
    for (int d = 1; d <= 20; ++d) {
        std::string day = std::to_string(d);
        if (day.size() < 2) day.insert(0, 1, '0');
        obs += day + "/03/2004 " + std::to_string(0.1 * d) + " " + std::to_string(0.2 * d) + " 0.5\n";
    }
    basin.dir.write("riverobs.txt", obs);
    const std::string text = "[forecast]\nforecast = " + std::string(forecast ? "true" : "false") +
                             "\nemission_date = 2004-03-15\nscope = { days = 3 }\nyear_members = [2004]\n" +
                             runnable(basin, "riverobs = \"" + basin.dir.file("riverobs.txt") + "\"\n");
    Model m;
    Error error;
    m.from_toml(basin.model(text), true, error);
    EXPECT_FALSE(error) << error->message;
    return m;
}

TEST(run_outputs, forecast_echoes_the_calibration_settings_given_even_its_own) {
    Basin basin;
    const Model m = loaded(basin);
    Forecast_simulation f;
    Error error;
    m.run_forecast(f, std::nullopt, error);
    ASSERT_FALSE(error) << error->message;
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
        const Optimization_settings expected = c.given;
        const std::string out = basin.dir.file(c.name);
        mod_run_outputs::write_outputs(f, out, c.given, m.forecast_settings, std::nullopt, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(f.optimization_settings.transformation, "log");  // only read

        Model reloaded;
        reloaded.from_toml(out + "/parameters.toml", true, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(reloaded.optimization_settings.transformation, expected.transformation);
        EXPECT_EQ(reloaded.optimization_settings.method, expected.method);
        EXPECT_EQ(reloaded.optimization_settings.river_objective_function, expected.river_objective_function);
        Forecast_simulation again;
        reloaded.run_forecast(again, std::nullopt, error);
        EXPECT_FALSE(error) << error->message;
    }
}

}  // namespace
