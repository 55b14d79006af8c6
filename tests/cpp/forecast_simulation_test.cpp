// The ensemble forecast: set-up over the extended inputs, pumping over the horizon,
// members, quantiles, the half-life correction, its fit by hindcast and the result files.
#include "simulation/forecast_simulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "simulation_fixture.hpp"
#include "test_util.hpp"

namespace {

using namespace simulation_fixture;

// Drives the ensemble forecast over a basin of three watersheds with three years of synthetic
// daily weather and river and groundwater observations. Forecast_setup holds a Run_setup and
// Forecast_settings. Its forecast() allocates states once and calls init_forecast, and
// run_forecast() then takes the emission states, emits every member and applies the correction, in
// that order. Most tests call a single stage directly on a bare Forecast_simulation and check
// hand-traced numbers. plain_hindcast recomputes the half-life fit's scores one emission step at a
// time, so the fit's results can be compared bit for bit.
constexpr int day = 86400;
// 365 * 3, with no leap day in these years. Input, output and extended row counts below are all
// derived from it.
constexpr int n_days = 1095;  // 2001-01-01 to 2003-12-31
// Used to check that a NaN half-life is rejected and that NaN members sort after every number in
// the quantiles.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The sec_date of the result is what the tests compare against first_day plus whole days.
My_date date_of(const Datetime& d) {
    My_date out;
    out.init_from_date(d);
    return out;
}

// An unset emission date means the last input date, and an unset pumping date means no pumping, as
// the tests below show.
My_date unset() {
    My_date d;
    d.init_from_sec_date(My_date::unset);
    return d;
}

// One-based step of a date, with first_day as step 1. For example, 2003-03-10 is 730 + 68 = 798
// days after 2001-01-01, so it is step 799. Subtracting 1 gives its zero-based row.
int step_of(const Datetime& d) { return static_cast<int>((date_of(d).sec_date - first_day) / day) + 1; }

// A cosine with a 365-step period: 1 at the first step of each year and about -1 half a year
// later. It drives the seasonal PET and temperature.
float season(int i) { return std::cos(6.2831853f * static_cast<float>(i % 365) / 365.0f); }

// Daily series of n_days rows from 2001-01-01, value(step from 0, column).
template <class F>
Input series(int columns, F value) {
    // One vector per column, each n_days long. value(i, j) fills step i of column j.
    std::vector<std::vector<float>> values(static_cast<std::size_t>(columns), std::vector<float>(n_days));
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < n_days; ++i) values[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = value(i, j);
    return daily(values);
}

// Three watersheds (1 and 2 into 3) with snow, two groundwater stores and fractional lags,
// over three years of weather, with river and groundwater observations.
Run_setup basin() {
    // A spread-out rain pattern: a linear mix of step and column taken modulo 97. Residues below
    // 35 rain (x % 13) * 1.5, that is 0 to 18; the others are dry. Every column and year therefore
    // gets different weather, which the member tests rely on.
    Input rain = series(3, [](int i, int j) {
        const int x = (i * 7919 + j * 104729) % 97;
        return x < 35 ? static_cast<float>(x % 13) * 1.5f : 0.0f;
    });
    // PET runs from 0.3 at the start of each year up to 2.7 near mid-year.
    Input pet = series(3, [](int i, int) { return 1.5f - 1.2f * season(i); });
    // Each pair is a watershed and the one it drains into: 1 and 2 into 3, and 3 into 0.
    Run_setup s(tree_of({{1, 3}, {2, 3}, {3, 0}}), inputs_of(3, std::move(rain), std::move(pet)));
    // Temperature runs from -6 at the start of the year to 18 near mid-year, plus one degree per
    // column, so snow falls and melts within each year.
    s.inputs.temperature = Meteo_input{series(3, [](int i, int j) { return 6.0f - 12.0f * season(i) + static_cast<float>(j); })};
    // At row 798 (step 799, the default emission), column 0 gives (798 + 0) % 5 = 3, so it is
    // missing, while column 2 gives 0, so it is observed. The correction test depends on this.
    s.inputs.riverobs = series(3, [](int i, int j) {
        if (j == 1) return -2.0f;  // watershed 2 has no usable observation
        return (i + j) % 5 == 3 ? -2.0f : 1.0f + static_cast<float>((i * 31 + j) % 17) * 0.25f;
    });
    // The same sentinel as the missing values above. Rows added past the inputs are filled with
    // it.
    s.inputs.riverobs.nodata = -2.0f;
    // Every fourth step is missing (9999). The other steps lie between 10 and 11.
    s.inputs.groundwaterobs = series(3, [](int i, int j) {
        return i % 4 == 0 ? 9999.0f : 10.0f + 0.1f * static_cast<float>((i + 3 * j) % 11);
    });
    s.inputs.groundwaterobs.nodata = 9999.0f;
    // All three watersheds share the same parameters except area: 10, 15 and 20.
    for (int i = 0; i < 3; ++i) {
        Watershed& w = s.watershed(i);
        w.unit_time_step = true;
        w.river.area.value = 10.0f + 5.0f * static_cast<float>(i);
        w.river.concentration_time.param.value = 1.5f;
        w.river.propagation_time.param.value = 0.75f;
        w.snow.degree_day.coefficient.value = 3.0f;
        w.snow.retention_capacity.value = 10.0f;
        w.thornthwaite.capacity.value = 40.0f;
        w.progressive.capacity.value = 150.0f;
        w.transfer.runsee.value = 80.0f;
        w.transfer.overflow.threshold.value = 20.0f;
        w.transfer.overflow.halflife.param.value = 2.0f;
        // Two groundwater reservoirs per watershed, each given the same half-lives below.
        w.groundwater.reservoirs.emplace(2);
        for (Groundwater_reservoir& r : *w.groundwater.reservoirs) {
            r.halflife.halflife_drainage.value = 6.0f;
            r.halflife.halflife_baseflow.value = 4.0f;
        }
        w.groundwater.storage.coefficient.value = 0.05f;
        w.groundwater.base_level.value = 8.0f;
    }
    return s;
}

// The default forecast: emission on 2003-03-10, a 10-day scope, year members 2001 to 2003, no
// correction, quantiles 10/50/90 and no pumping date. Tests change fields before calling
// forecast(), and it is copied as a whole to compare two runs.
struct Forecast_setup {
    Run_setup run = basin();
    Forecast_settings settings;

    Forecast_setup() {
        settings.forecast = true;
        settings.emission_date = date_of({2003, 3, 10});
        settings.pumping_date = unset();
        settings.scope.init_from_sec_timedelta(10 * day);
        settings.year_members = std::vector<int>{2001, 2002, 2003};
        settings.correction = "no";
        settings.quantiles = std::vector<int>{10, 50, 90};
    }

    // States are allocated only on the first call, from a copy of the tree sized with its river
    // delays. run.tree itself keeps its fields, and later calls reuse the same states. f is
    // returned even when error is set.
    Forecast_simulation forecast(Error& error) {
        if (!run.states.states) {
            Tree sized = run.tree;
            sized.init_river_delay_time();
            sized.set_max_array_sizes();
            run.states.allocate_states(run.tree.nwatershed, sized.sizes, run.output_settings.budget_riverflow);
        }
        Forecast_simulation f;
        // init_forecast reads the run's records but leaves them as they were;
        // inputs_extended_by_the_horizon checks that for the rainfall and the settings.
        f.init_forecast(settings, run.settings, run.inputs, run.states, run.tree, run.output_settings, error);
        return f;
    }

    // For set-ups expected to succeed: any error fails the test but the record is still returned.
    Forecast_simulation forecast() {
        Error error;
        Forecast_simulation f = forecast(error);
        EXPECT_FALSE(error) << error->message;
        return f;
    }

    // The whole forecast as the model runs it, without the fit.
    Forecast_simulation run_forecast() {
        // The emission states must be taken before the members run, because emit_ensemble_forecast
        // loads them before each member. The correction comes last because it works on the
        // members' outputs.
        Forecast_simulation f = forecast();
        Error error;
        States_collection states;
        f.get_emission_states(states, error);
        EXPECT_FALSE(error) << error->message;
        f.emit_ensemble_forecast(states, error);
        EXPECT_FALSE(error) << error->message;
        f.output_correction(error);
        EXPECT_FALSE(error) << error->message;
        return f;
    }
};

// The simulation keeps its rainfall as a Meteo_input, and series() reaches the Input inside it.
const Input& rainfall_of(const Simulation& s) { return *mod_input_collection::series(s.inputs.rainfall); }

// Compares floats by bit pattern, so NaN scores equal NaN scores, which EXPECT_EQ on float vectors
// would reject because NaN != NaN.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (const float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

TEST(forecast_setup, inputs_extended_by_the_horizon) {
    Forecast_setup setup;
    setup.settings.norain = true;
    const Forecast_simulation f = setup.forecast();
    const Input& rain = rainfall_of(f);
    // The inputs gain one row per step of the 10-day scope: 1095 + 10 = 1105.
    ASSERT_EQ(f.n_steps, n_days + 10);
    EXPECT_EQ(rain.ntime, n_days + 10);
    // The emission date becomes a one-based step, 799 here.
    EXPECT_EQ(f.forecast_settings.iemission, step_of({2003, 3, 10}));
    EXPECT_EQ(f.forecast_settings.scope_steps, 10);
    // With norain, an extra member is put in front of the year members and labelled with the first
    // year, 2001.
    EXPECT_EQ(f.members, (std::vector<int>{2001, 2001, 2002, 2003}));
    // Date of the last input row, row n_days - 1.
    const std::int64_t last = first_day + std::int64_t{day} * (n_days - 1);
    for (int k = 1; k <= 10; ++k) {
        // Row n_days - 1 + k is the k-th added row: dated k days after the last input, with no
        // rain and with the nodata value of each observation series.
        const auto row = static_cast<std::size_t>(n_days - 1 + k);
        EXPECT_EQ((*rain.dates)[row].sec_date, last + std::int64_t{day} * k);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(rain.column(j)[row], 0.0f);
            EXPECT_EQ(f.inputs.riverobs.column(j)[row], -2.0f);
            EXPECT_EQ(f.inputs.groundwaterobs.column(j)[row], 9999.0f);
        }
    }
    // The set-up only read the caller's records.
    EXPECT_EQ(mod_input_collection::series(setup.run.inputs.rainfall)->ntime, n_days);
    EXPECT_EQ(setup.settings.iemission, 0);

    // Without norain, the members are just the requested years.
    Forecast_setup plain;
    plain.settings.norain = false;
    EXPECT_EQ(plain.forecast().members, (std::vector<int>{2001, 2002, 2003}));
}

// Resizing adds scope_steps rows after the last rainfall date: 4 + 3 = 7 rows per series, with the
// column counts kept.
TEST(forecast_setup, resize_keeps_columns_and_later_rows) {
    Forecast_simulation f;
    f.forecast_settings.scope_steps = 3;
    Input_collection c = inputs_of(2, constant(4, 3, 1.0f), constant(4, 1, 2.0f));
    // This series has two rows past the rainfall. They are kept, and only the seventh row is
    // added.
    c.riverobs = constant(6, 2, 5.0f);  // two rows past the last rainfall date
    c.riverobs.nodata = -2.0f;
    c.riverpumping = constant(4, 2, 7.0f);
    c.deltat = day;
    Error error;
    f.resize_input_collection(c, error);
    ASSERT_FALSE(error) << error->message;
    const Input& rain = *mod_input_collection::series(c.rainfall);
    const Input& pet = *mod_input_collection::series(c.pet);
    EXPECT_EQ(rain.ntime, 7);
    EXPECT_EQ(rain.nvar, 3);
    EXPECT_EQ(pet.ntime, 7);
    EXPECT_EQ(pet.nvar, 1);
    // PET has one column, so its flat data is the 4 old values followed by 3 zeros.
    EXPECT_EQ(*pet.data, (std::vector<float>{2, 2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(c.riverobs.ntime, 7);
    // Six kept rows of 5, then one added row at the series' nodata value of -2.
    EXPECT_EQ(std::vector<float>(c.riverobs.column(1).begin(), c.riverobs.column(1).end()),
              (std::vector<float>{5, 5, 5, 5, 5, 5, -2}));
    // Added pumping rows hold 0, not a nodata value.
    EXPECT_EQ(std::vector<float>(c.riverpumping.column(0).begin(), c.riverpumping.column(0).end()),
              (std::vector<float>{7, 7, 7, 7, 0, 0, 0}));
    // A series that was absent stays absent.
    EXPECT_FALSE(mod_input_collection::present(c.snow));
    EXPECT_EQ((*c.riverobs.dates)[6].sec_date, first_day + 6 * day);
}

TEST(forecast_setup, errors) {
    struct Case {
        const char* name;
        void (*change)(Forecast_setup&);
        std::string message;
    };
    // Each case changes one thing in the default set-up and expects one message. In the
    // member-window case, ten days from 2003-12-30 run past the last input date, 2003-12-31.
    const Case cases[] = {
        {"emission before the simulation start",
         [](Forecast_setup& s) { s.run.settings.starting_date = date_of({2003, 3, 11}); },
         "Emission date older than simulation starting date"},
        {"no rainfall row",
         [](Forecast_setup& s) {
             // Unset, the emission is taken from the last input date, and the rainfall below has
             // no rows at all.
             s.settings.emission_date = unset();
             s.run.inputs.rainfall = Meteo_input{Input{}};
             mod_input_collection::series(s.run.inputs.rainfall)->allocate_from_integer(0, 3);
         },
         "Rainfall required."},
        {"negative river half-life",
         [](Forecast_setup& s) {
             // The negative value is reported only because the half-life correction is selected.
             s.settings.correction = "halflife";
             s.run.watershed(2).forecast.river.halflife = -1.0f;
         },
         "Invalid value -1 of forecast.river.halflife for watershed 3: expected a half-life of 0 or more."},
        {"half-life not a number",
         [](Forecast_setup& s) {
             // Trailing spaces after the method name still select the half-life correction.
             s.settings.correction = "halflife  ";
             // NaN fails the "0 or more" check and is printed as nan.
             s.run.watershed(1).forecast.groundwater.halflife = nan;
         },
         "Invalid value nan of forecast.groundwater.halflife for watershed 2: expected a half-life of 0 or more."},
        {"negative half-life beside a fitted one",
         [](Forecast_setup& s) {
             s.settings.correction = "halflife";
             // The river half-life is fitted, so its -1 is not checked. The groundwater one is
             // fixed and is reported.
             s.run.watershed(0).forecast.river = {.halflife = -1.0f, .halflife_estimation = true};
             s.run.watershed(0).forecast.groundwater.halflife = -0.5f;
         },
         "Invalid value -0.5 of forecast.groundwater.halflife for watershed 1: expected a half-life of 0 or more."},
        {"member window past the inputs",
         [](Forecast_setup& s) { s.settings.emission_date = date_of({2003, 12, 30}); },
         "Forecast scope outside of the forecast ensemble members."},
        {"pumping date not on the pumping dates",
         [](Forecast_setup& s) {
             // A pumping series over the input dates, which begin after 2000-06-01.
             s.run.inputs.riverpumping = constant(n_days, 3, 1.0f);
             s.settings.pumping_date = date_of({2000, 6, 1});
         },
         "Pumping data not available for forecast."},
    };
    // Each case gets a fresh set-up, so no change carries over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_setup setup;
        c.change(setup);
        Error error;
        setup.forecast(error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }

    // A negative half-life that the correction does not use is no error: without the
    // half-life correction, when the half-life is fitted, or for a kind without observations.
    const struct {
        const char* name;
        void (*change)(Forecast_setup&);
    } unused_cases[] = {
        {"no correction",
         [](Forecast_setup& s) {
             s.settings.correction = "no";
             s.run.watershed(1).forecast.groundwater.halflife = -2.0f;
         }},
        {"fitted",
         [](Forecast_setup& s) { s.run.watershed(2).forecast.river = {.halflife = -1.0f, .halflife_estimation = true}; }},
        {"no groundwater observations",
         [](Forecast_setup& s) {
             // With no groundwater observations, the groundwater half-lives are not checked.
             s.run.inputs.groundwaterobs = Input{};
             s.run.watershed(1).forecast.groundwater.halflife = -2.0f;
         }},
    };
    for (const auto& c : unused_cases) {
        SCOPED_TRACE(c.name);
        Forecast_setup unused;
        unused.settings.correction = "halflife";
        c.change(unused);
        Error error;
        unused.forecast(error);
        EXPECT_FALSE(error) << error->message;
    }

    // An emission on the simulation's first step is accepted.
    Forecast_setup first;
    // Starting date and emission date are the same day.
    first.run.settings.starting_date = date_of({2003, 3, 10});
    Error error;
    const Forecast_simulation f = first.forecast(error);
    ASSERT_FALSE(error) << error->message;
    // The emission step then equals the simulation's first step.
    EXPECT_EQ(f.simulation_settings.istart, f.forecast_settings.iemission);
}

// A forecast record standing at emission step 5 with a horizon of 3 daily steps, and a
// pumping target of 10 rows from first_day.
struct Pumping_case {
    // The horizon covers steps 6 to 8, which are zero-based target rows 5 to 7.
    Forecast_simulation f;
    // Ten rows of -1, so any row prepare_pumping writes shows up.
    Input target = constant(10, 1, -1.0f);
    Pumping_case() {
        f.forecast_settings.iemission = 5;
        f.forecast_settings.scope_steps = 3;
        f.forecast_settings.scope.init_from_sec_timedelta(3 * day);
    }
    std::vector<float> rows() const { return *target.data; }
};

// One-column series with each row dated a given number of days after first_day.
Input dated(const std::vector<std::pair<int, float>>& days_and_values) {
    Input s;
    s.allocate_from_integer(static_cast<int>(days_and_values.size()), 1);
    for (std::size_t i = 0; i < days_and_values.size(); ++i) {
        (*s.dates)[i].init_from_sec_date(first_day + std::int64_t{day} * days_and_values[i].first);
        (*s.data)[i] = days_and_values[i].second;
    }
    return s;
}

TEST(forecast_setup, pumping_over_the_horizon) {
    // Target rows 5 to 7 take the pumping values for the pumping day and the two days after it.
    const float u = -1.0f;  // rows the pumping leaves alone
    struct Case {
        const char* name;
        Input source;
        int pumping_day;  // from first_day
        std::vector<float> expected;
    };
    // Daily case: days 1, 2 and 3 give 2, then 0 because day 2 is missing, then 4. Monthly case:
    // days 30, 31 and 32 give 0, 2 and 0. In the last case the pumping days lie beyond the ten
    // target rows; only the source dates matter.
    const Case cases[] = {
        {"daily, a missing day holds 0", dated({{0, 1}, {1, 2}, {3, 4}, {4, 5}}), 1, {u, u, u, u, u, 2, 0, 4, u, u}},
        {"monthly values on their own days",
         dated({{0, 1}, {31, 2}, {59, 3}}), 30, {u, u, u, u, u, 0, 2, 0, u, u}},
        {"a file past the meteorology supplies the horizon",
         dated({{0, 1}, {40, 6}, {41, 7}, {42, 8}, {43, 9}}), 40, {u, u, u, u, u, 6, 7, 8, u, u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pumping_case p;
        // The pumping date sets which source day fills the first horizon row.
        p.f.forecast_settings.pumping_date.init_from_sec_date(first_day + std::int64_t{day} * c.pumping_day);
        Error error;
        p.f.prepare_pumping(c.source, p.target, day, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(p.rows(), c.expected);
    }

    // Writes stop at the end of the target.
    Pumping_case end;
    // With the emission at step 10, only target row 9 exists; it takes day 0's value, 1, and
    // nothing is written past the end.
    end.f.forecast_settings.iemission = 9;
    end.f.forecast_settings.pumping_date.init_from_sec_date(first_day);
    Error error;
    end.f.prepare_pumping(dated({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), end.target, day, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(end.rows(), (std::vector<float>{u, u, u, u, u, u, u, u, u, 1}));

    // Unset date or no source: nothing happens.
    Pumping_case none;
    // The error carried over from the previous call must still read false.
    none.f.forecast_settings.pumping_date = unset();
    none.f.prepare_pumping(dated({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), none.target, day, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(none.rows(), std::vector<float>(10, u));
}

// Every failure leaves the target as it was.
TEST(forecast_setup, pumping_errors) {
    struct Case {
        const char* name;
        Input source;
        int pumping_day;
        int scope_s;
        std::string message;
    };
    // Rows are counted from 1. In the first case the third date goes back from day 2 to day 1, and
    // in the second case row 2 repeats day 0. The horizon end is the pumping date plus the scope:
    // day 2 + 3 = day 5, which is past the last date, day 4. It must be a whole number of steps
    // after the pumping date, and later than the first source date.
    const Case cases[] = {
        {"dates that do not increase", dated({{0, 1}, {2, 2}, {1, 3}, {5, 4}}), 0, 3 * day,
         "Pumping dates must increase from row to row (row 3 of the pumping series)."},
        {"a repeated date", dated({{0, 1}, {0, 2}, {5, 4}}), 0, 3 * day,
         "Pumping dates must increase from row to row (row 2 of the pumping series)."},
        {"pumping date before the file", dated({{2, 1}, {9, 2}}), 1, 3 * day, "Pumping data not available for forecast."},
        {"horizon end after the file", dated({{0, 1}, {4, 2}}), 2, 3 * day, "Pumping data not available for forecast."},
        {"scope not a whole number of steps", dated({{0, 1}, {9, 2}}), 1, 3 * day + 1,
         "Pumping data not available for forecast."},
        {"horizon end on the first date", dated({{0, 1}, {9, 2}}), 0, 0, "Pumping data not available for forecast."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pumping_case p;
        // Scope is set in seconds, so 3 * day + 1 is one second off a whole number of steps.
        p.f.forecast_settings.scope.init_from_sec_timedelta(c.scope_s);
        p.f.forecast_settings.pumping_date.init_from_sec_date(first_day + std::int64_t{day} * c.pumping_day);
        Error error;
        p.f.prepare_pumping(c.source, p.target, day, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(p.rows(), std::vector<float>(10, -1.0f));
    }
}

// member_emission returns the member's emission date in seconds.
TEST(forecast_members, member_dates_on_29_february) {
    Forecast_settings fs;
    fs.emission_date = date_of({2004, 2, 29});
    fs.emission_year = 2004;
    fs.emission_month = 2;
    fs.emission_day = 29;
    // 2003 has no 29 February, so the member's emission falls on the 28th.
    EXPECT_EQ(fs.member_emission(2003), date_of({2003, 2, 28}).sec_date);
    // A leap member year keeps the 29th.
    EXPECT_EQ(fs.member_emission(2000), date_of({2000, 2, 29}).sec_date);
    fs.emission_day = 28;
    EXPECT_EQ(fs.member_emission(2003), date_of({2003, 2, 28}).sec_date);
}

// Values of member k at row r and column w of the river flow.
float river(const Forecast_simulation& f, int k, int r, int w) {
    // k is the member, r the row (0 is the emission date) and w the watershed column.
    return (*f.forecast_outputs.riverflow)[static_cast<std::size_t>(k)].cell(r, w);
}

TEST(forecast_members, start_from_the_emission_states) {
    Forecast_setup setup;
    setup.settings.norain = true;
    // Members: the no-rain member, then 2001, 2002 and 2003.
    const Forecast_simulation f = setup.run_forecast();
    ASSERT_TRUE(f.forecast_outputs.riverflow);
    ASSERT_EQ(f.forecast_outputs.riverflow->size(), 4u);
    // Eleven dates: the emission plus the 10 horizon days.
    ASSERT_EQ(f.forecast_outputs.dates->size(), 11u);
    EXPECT_EQ(f.forecast_outputs.dates->front(), (Datetime{2003, 3, 10}));
    const int e = f.forecast_settings.iemission;

    // The year members: the same row 0 (same states, same weather at the emission step),
    // then their own weather.
    for (int w = 0; w < 3; ++w) {
        // Row 0 is the emission step, run from the same states on the same recorded weather, so
        // every year member starts with the same value.
        EXPECT_GT(river(f, 1, 0, w), 0.0f);
        EXPECT_EQ(river(f, 2, 0, w), river(f, 1, 0, w));
        EXPECT_EQ(river(f, 3, 0, w), river(f, 1, 0, w));
        EXPECT_EQ((*f.forecast_outputs.watertable)[3].cell(0, w), (*f.forecast_outputs.watertable)[1].cell(0, w));
    }
    bool differ = false;
    for (int r = 1; r <= 10; ++r) differ = differ || river(f, 1, r, 2) != river(f, 2, r, 2);
    EXPECT_TRUE(differ);

    // The member of the emission year is the plain run over the horizon.
    Simulation plain = setup.run.simulation();
    Error error;
    plain.super_run(error);
    ASSERT_FALSE(error);
    for (int r = 0; r <= 10; ++r)
        for (int w = 0; w < 3; ++w) {
            // Member row r is step e + r, which is zero-based output row e - 1 + r.
            EXPECT_EQ(river(f, 3, r, w), plain.outputs.riverflow.cell(e - 1 + r, w));
            EXPECT_EQ((*f.forecast_outputs.watertable)[3].cell(r, w), plain.outputs.watertable.cell(e - 1 + r, w));
        }
    // The simulation's series up to the step before the emission are the plain run's.
    for (int t = 1; t < e; ++t) EXPECT_EQ(at(f.outputs.riverflow, t, 2), at(plain.outputs.riverflow, t, 2));
}

TEST(forecast_members, no_rain_member_and_inputs_restored) {
    Forecast_setup setup;
    setup.settings.norain = true;
    Forecast_simulation f = setup.forecast();
    // A copy of the extended inputs, taken before any member runs.
    const Input_collection before = f.inputs;
    Error error;
    States_collection states;
    f.get_emission_states(states, error);
    ASSERT_FALSE(error);
    f.emit_ensemble_forecast(states, error);
    ASSERT_FALSE(error);
    // Every member ran on the same inputs, and they are as they were.
    EXPECT_EQ(*mod_input_collection::series(f.inputs.rainfall)->data, *mod_input_collection::series(before.rainfall)->data);
    EXPECT_EQ(*mod_input_collection::series(f.inputs.pet)->data, *mod_input_collection::series(before.pet)->data);
    EXPECT_EQ(*mod_input_collection::series(f.inputs.temperature)->data,
              *mod_input_collection::series(before.temperature)->data);
    // The last member's run is in the outputs: without rain and snow, the first member's
    // rainfall output is 0 over the horizon, a year member's is not.
    const int e = f.forecast_settings.iemission;
    float rain_last = 0.0f;
    for (int t = e + 1; t <= e + 10; ++t) rain_last += at(f.outputs.rainfall, t, 0);
    EXPECT_GT(rain_last, 0.0f);

    // The member without rain, run alone, sees no rain and no snow input.
    Forecast_setup alone;
    alone.settings.norain = true;
    alone.settings.year_members = std::vector<int>{2001};
    Forecast_simulation g = alone.forecast();
    // With norain, the first entry is the no-rain member, so this runs that member only.
    g.members = std::vector<int>{2001};  // only the member without rain
    g.get_emission_states(states, error);
    g.emit_ensemble_forecast(states, error);
    ASSERT_FALSE(error);
    for (int t = e + 1; t <= e + 10; ++t)
        for (int w = 0; w < 3; ++w) {
            EXPECT_EQ(at(g.outputs.rainfall, t, w), 0.0f);
            EXPECT_EQ(at(g.outputs.snow, t, w), 0.0f);
        }
    // Only rain and snow are blanked for the no-rain member; temperature stays.
    EXPECT_TRUE(mod_input_collection::present(g.inputs.temperature));
}

TEST(forecast_members, every_member_starts_from_the_emission_states) {
    // Emission on the first step: the states are all zero, and still loaded before every
    // member, so two members of the same year give the same series.
    Forecast_setup setup;
    // Emission on the first step, where the saved states are all zero.
    setup.run.settings.starting_date = date_of({2001, 7, 1});
    setup.settings.emission_date = date_of({2001, 7, 1});
    setup.settings.year_members = std::vector<int>{2002, 2002};
    Forecast_simulation f = setup.forecast();
    Error error;
    // Levels left in the stores would be used by a member that did not load the states.
    for (Watershed& w : *f.tree.watersheds) w.transfer.level = 50.0f;
    States_collection states;
    f.get_emission_states(states, error);
    ASSERT_FALSE(error);
    f.emit_ensemble_forecast(states, error);
    ASSERT_FALSE(error);
    for (int r = 0; r <= 10; ++r)
        for (int w = 0; w < 3; ++w) {
            // Both members are 2002, so their outputs match only if each one starts from the same
            // loaded states.
            EXPECT_EQ(river(f, 0, r, w), river(f, 1, r, w));
            EXPECT_EQ((*f.forecast_outputs.watertable)[0].cell(r, w), (*f.forecast_outputs.watertable)[1].cell(r, w));
        }
}

TEST(forecast_members, member_date_not_an_input_date_copies_nothing) {
    // A member year before the inputs: no window, the horizon keeps the recorded rows.
    Forecast_setup setup;
    setup.settings.year_members = std::vector<int>{2002};
    Forecast_simulation f = setup.forecast();
    // 1990 lies before the inputs, so no window is copied and its horizon keeps the rows already
    // there, the 2003 weather. That matches member 2003.
    f.members = std::vector<int>{1990, 2003};
    Error error;
    States_collection states;
    f.get_emission_states(states, error);
    f.emit_ensemble_forecast(states, error);
    ASSERT_FALSE(error);
    for (int r = 0; r <= 10; ++r) EXPECT_EQ(river(f, 0, r, 2), river(f, 1, r, 2));
}

TEST(forecast_members, emission_at_the_last_input_date_fills_the_extension) {
    Forecast_setup setup;
    // With no emission date, the emission is the last input step, 1095.
    setup.settings.emission_date = unset();  // the last input date
    setup.settings.year_members = std::vector<int>{2001, 2002};
    Forecast_simulation f = setup.run_forecast();
    const int e = f.forecast_settings.iemission;
    // The whole horizon then lies in the added rows.
    ASSERT_EQ(e, n_days);
    // The last member ran on its own window, 2003-01-01 to 2003-01-10, over the horizon.
    const Input& rain = rainfall_of(f);
    float total = 0.0f;
    for (int k = 1; k <= 10; ++k)
        for (int w = 0; w < 3; ++w) {
            // The 2002 member's emission is 2002-12-31, so its horizon takes the recorded rain of
            // 2003-01-01 to 2003-01-10.
            const float recorded = rain.column(w)[static_cast<std::size_t>(step_of({2003, 1, k}) - 1)];
            EXPECT_EQ(at(f.outputs.rainfall, e + k, w), recorded);
            // After the run, the added rows are back to 0.
            EXPECT_EQ(rain.column(w)[static_cast<std::size_t>(e + k - 1)], 0.0f);  // restored
            total += recorded;
        }
    EXPECT_GT(total, 0.0f);
}

TEST(forecast_quantiles_of_members, hand_checked_values) {
    struct Case {
        const char* name;
        std::vector<float> members;
        std::vector<int> quantiles;
        std::vector<float> expected;
    };
    // Quantiles interpolate between sorted members: the median of 1, 2, 3, 4 is 2.5. With a NaN
    // among them, the sorted order is 1, 2, 3, NaN, so 0 gives 1 and 50 gives 2.5. Results come
    // back in request order.
    const Case cases[] = {
        {"median of four", {4, 1, 3, 2}, {50}, {2.5f}},
        {"extremes", {4, 1, 3, 2}, {0, 100}, {1, 4}},
        {"order of the request", {4, 1, 3, 2}, {100, 0}, {4, 1}},
        {"NaN sorts last", {nan, 1, 3, 2}, {0, 50}, {1, 2.5f}},
        {"one member", {7}, {10, 90}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_simulation f;
        Error error;
        // The quantile table is built from the requested percentiles and the member count.
        f.forecast_settings.forecast_quantiles.init_forecast_quantiles(c.quantiles, static_cast<int>(c.members.size()),
                                                                      error);
        ASSERT_FALSE(error);
        std::vector<Output> members(c.members.size());
        for (std::size_t k = 0; k < members.size(); ++k) {
            members[k].initialize_output(2, 1);
            members[k].cell(1, 0) = c.members[k];
        }
        std::vector<Output> q(c.quantiles.size());
        for (Output& o : q) o.initialize_output(2, 1);
        // Quantiles are taken cell by cell across the members.
        f.process_quantiles(members, q);
        for (std::size_t k = 0; k < q.size(); ++k) {
            // No member sets row 0, and the quantile row 0 is expected to be 0.
            EXPECT_EQ(q[k].cell(0, 0), 0.0f);
            EXPECT_EQ(q[k].cell(1, 0), c.expected[k]);
        }
    }
}

TEST(forecast_quantiles_of_members, extremes_are_the_member_minimum_and_maximum) {
    Forecast_setup members;
    members.settings.norain = true;
    members.settings.year_members = std::vector<int>{2001, 2002, 2003};
    const Forecast_simulation m = members.run_forecast();
    // A copy of the same set-up, so the raw members and the quantiles come from identical runs.
    Forecast_setup quantiles = members;
    quantiles.settings.quantiles_output = true;
    // Requested in a non-sorted order to check that each quantile keeps its slot.
    quantiles.settings.quantiles = std::vector<int>{100, 0, 50};
    const Forecast_simulation q = quantiles.run_forecast();
    // The no-rain member first, then one output per requested quantile: 1 + 3 = 4.
    ASSERT_EQ(q.forecast_outputs.riverflow->size(), 4u);
    for (int r = 0; r <= 10; ++r)
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE("row " + std::to_string(r) + ", watershed " + std::to_string(w));
            const std::vector<float> years{river(m, 1, r, w), river(m, 2, r, w), river(m, 3, r, w)};
            std::vector<float> sorted = years;
            std::sort(sorted.begin(), sorted.end());
            // The no-rain member is kept as it is and not folded into the quantiles.
            EXPECT_EQ(river(q, 0, r, w), river(m, 0, r, w));  // the member without rain, as it is
            EXPECT_EQ(river(q, 1, r, w), sorted[2]);
            EXPECT_EQ(river(q, 2, r, w), sorted[0]);
            EXPECT_EQ(river(q, 3, r, w), sorted[1]);
        }
}

// One series of four rows 10, 9, 8, 7 corrected against an observation at step 3.
TEST(forecast_correction, hand_checked_values) {
    struct Case {
        const char* name;
        float halflife;
        float observed;
        std::vector<float> expected;
    };
    // Emission step 3 reads the observation at zero-based index 2, and the 4 rows are the emission
    // row plus the 3 horizon steps. For a half-life of 1 step the error 10 - 8 = 2 is removed in
    // full at row 0 and halved each step after: 9 - 1 = 8, 8 - 0.5 = 7.5, 7 - 0.25 = 6.75. A
    // half-life of 0 or a missing observation leaves the rows unchanged. A huge half-life shifts
    // every row by the full error, +2.
    const Case cases[] = {
        {"half-life of one step", 1.0f, 8.0f, {8, 8, 7.5f, 6.75f}},
        {"half-life 0", 0.0f, 8.0f, {10, 9, 8, 7}},
        {"observation missing", 1.0f, -2.0f, {10, 9, 8, 7}},
        {"a large half-life", 1e30f, 12.0f, {12, 11, 10, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_simulation f;
        f.forecast_settings.iemission = 3;
        f.forecast_settings.scope_steps = 3;
        Input observed = daily({{0, 0, c.observed, 0}});
        observed.nodata = -2.0f;
        std::vector<Output> s(1);
        s[0].initialize_output(4, 1);
        *s[0].data = {10, 9, 8, 7};
        // One half-life per column of the series.
        f.output_correction_halflife(s, observed, std::vector<float>{c.halflife});
        EXPECT_EQ(*s[0].data, c.expected);
    }
}

TEST(forecast_correction, by_kind_and_method) {
    Forecast_setup setup;
    // With no groundwater observations, the water table is not corrected.
    setup.run.inputs.groundwaterobs = Input{};  // the water table is left as it is
    for (int i = 0; i < 3; ++i) {
        setup.run.watershed(i).forecast.river.halflife = 2.0f;
        setup.run.watershed(i).forecast.groundwater.halflife = 2.0f;
    }
    const Forecast_simulation raw = setup.run_forecast();
    // Same set-up, only the correction method changes, so raw and corrected differ by the
    // correction alone.
    setup.settings.correction = "halflife  ";
    const Forecast_simulation corrected = setup.run_forecast();
    const int e = raw.forecast_settings.iemission;
    // Watershed 3 is observed at the emission; watershed 1 is not, watershed 2 never is.
    const float observed = corrected.inputs.riverobs.column(2)[static_cast<std::size_t>(e - 1)];
    ASSERT_NE(observed, -2.0f);
    ASSERT_EQ(corrected.inputs.riverobs.column(0)[static_cast<std::size_t>(e - 1)], -2.0f);
    // Per-step decay factor for a half-life of 2 steps. Row r removes err * f^r.
    const float f = mod_forecast_simulation::decay_factor(2.0f);
    for (int k = 0; k < 3; ++k) {
        // The emission row is pulled onto the observation.
        EXPECT_EQ(river(corrected, k, 0, 2), observed);
        EXPECT_NE(river(corrected, k, 0, 2), river(raw, k, 0, 2));
        const float err = river(raw, k, 0, 2) - observed;
        EXPECT_EQ(river(corrected, k, 2, 2), river(raw, k, 2, 2) - err * (f * f));
        for (int r = 0; r <= 10; ++r) {
            // Watershed 1 is missing its observation at the emission and watershed 2 has none, so
            // both stay raw.
            EXPECT_EQ(river(corrected, k, r, 0), river(raw, k, r, 0));
            EXPECT_EQ(river(corrected, k, r, 1), river(raw, k, r, 1));
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ((*corrected.forecast_outputs.watertable)[static_cast<std::size_t>(k)].cell(r, w),
                          (*raw.forecast_outputs.watertable)[static_cast<std::size_t>(k)].cell(r, w));
        }
    }
}

TEST(forecast_fit, grids) {
    float step = 0.0f;
    const std::vector<float> first = mod_forecast_simulation::first_grid(10, step);
    // (4 * 10 - 0.25) / 22 = 39.75 / 22, about 1.8068.
    EXPECT_EQ(step, 1.80681813f);
    ASSERT_EQ(first.size(), 21u);
    // 21 points: 0.25, then 0.25 + k * step up to 0.25 + 20 * step, about 36.386.
    EXPECT_EQ(first.front(), 0.25f);
    EXPECT_NEAR(first.back(), 36.3864f, 1e-4f);
    // Around a best value of 0.25: the lower bound is max(0.25 - 1.8068, 0.05) = 0.05, the spacing
    // is (0.25 + 1.8068 - 0.05) / 16, about 0.1254, and 15 points run from 0.05 + 0.1254 = 0.1754
    // to 0.05 + 15 * 0.1254, about 1.9314.
    const std::vector<float> second = mod_forecast_simulation::second_grid(0.25f, step);
    ASSERT_EQ(second.size(), 15u);
    EXPECT_NEAR(second.front(), 0.175426f, 1e-6f);
    EXPECT_NEAR(second.back(), 1.93139f, 1e-5f);
}

// The hindcast error of one candidate table, computed the plain way: a one-member
// forecast per emission step, corrected as a forecast is, then scored.
std::vector<float> plain_hindcast(Forecast_simulation& f, const std::vector<float>& candidates) {
    // Scores are laid out as river for watersheds 0..n-1, then groundwater at n..2n-1, the same
    // layout as the candidate table.
    const int n = f.tree.nwatershed;
    const int scope = f.forecast_settings.scope_steps;
    const int last = f.forecast_settings.iemission;
    // Each entry sums one mean squared error per emission step that has at least one observation,
    // and counts them.
    std::vector<float> errors(static_cast<std::size_t>(2 * n), 0.0f);
    std::vector<int> counts(static_cast<std::size_t>(2 * n), 0);
    Error error;
    // Every emission step from the simulation start to the fit's own emission is forecast,
    // starting from the spun-up states.
    f.outputs.init_to_zeros();
    f.local_run = mod_simulation::local_run_standard;
    States_collection states;
    f.apply_spinup(f.init_states, states, error);
    f.set_states(states, f.simulation_settings.istart - 1, std::nullopt, error);
    for (int e = f.simulation_settings.istart; e <= last; ++e) {
        // States are saved before the horizon run and restored after it, so each hindcast starts
        // from the plain run at step e.
        f.get_states(states, e, error);
        f.run_strahler(e, e + scope, error);
        Forecast_output_collection one;
        // A one-member collection of scope + 1 rows, filled with rows e - 1 to e - 1 + scope of
        // the plain outputs.
        one.init_forecast_output_collection(scope + 1, n, 1, {});
        for (int r = 0; r <= scope; ++r)
            for (int j = 0; j < n; ++j) {
                (*one.riverflow)[0].cell(r, j) = f.outputs.riverflow.cell(e - 1 + r, j);
                (*one.watertable)[0].cell(r, j) = f.outputs.watertable.cell(e - 1 + r, j);
            }
        std::vector<float> river_h;
        std::vector<float> ground_h;
        for (int j = 0; j < n; ++j) {
            const Forecast_correction& c = (*f.tree.watersheds)[static_cast<std::size_t>(j)].forecast;
            // A fitted half-life takes the candidate, and a fixed one keeps its set value.
            river_h.push_back(c.river.halflife_estimation ? candidates[static_cast<std::size_t>(j)] : c.river.halflife);
            ground_h.push_back(c.groundwater.halflife_estimation ? candidates[static_cast<std::size_t>(n + j)]
                                                                 : c.groundwater.halflife);
        }
        // The correction reads the emission step from the settings, so it is moved to e for this
        // step and put back afterwards.
        const int kept = f.forecast_settings.iemission;
        f.forecast_settings.iemission = e;
        f.output_correction_halflife(*one.riverflow, f.inputs.riverobs, river_h);
        f.output_correction_halflife(*one.watertable, f.inputs.groundwaterobs, ground_h);
        f.forecast_settings.iemission = kept;
        for (int kind = 0; kind < 2; ++kind) {
            const Input& o = kind == 0 ? f.inputs.riverobs : f.inputs.groundwaterobs;
            const Output& r = kind == 0 ? (*one.riverflow)[0] : (*one.watertable)[0];
            for (int j = 0; j < n; ++j) {
                float sum = 0.0f;
                int scored = 0;
                // Scores rows 0 to scope - 1 (steps e to e + scope - 1) against the observations
                // at the same steps, skipping nodata.
                for (int t = 1; t <= scope; ++t) {
                    const float obs = o.column(j)[static_cast<std::size_t>(e + t - 2)];
                    if (obs == o.nodata) continue;
                    const float d = r.cell(t - 1, j) - obs;
                    sum = sum + d * d;
                    ++scored;
                }
                // A watershed with no observation in this window adds nothing and is not counted.
                if (scored == 0) continue;
                const auto cell = static_cast<std::size_t>(kind * n + j);
                errors[cell] = errors[cell] + sum / static_cast<float>(scored);
                ++counts[cell];
            }
        }
        // Restore the step-e states and run step e alone, so the next emission starts one step
        // later.
        f.set_states(states, e, std::nullopt, error);
        f.run_strahler(e, e, error);
    }
    EXPECT_FALSE(error);
    // A never-scored entry is 0 / 0, which is NaN, like the river entry of watershed 2.
    for (std::size_t i = 0; i < errors.size(); ++i) errors[i] = std::sqrt(errors[i] / static_cast<float>(counts[i]));
    return errors;
}

// Hindcasts run from 2002-11-01 up to the 2003-03-10 emission. River half-lives are fitted for all
// three watersheds and groundwater for watershed 2; watershed 3's groundwater is fixed at 3.
Forecast_setup fit_setup() {
    Forecast_setup setup;
    setup.settings.correction = "halflife";
    setup.run.settings.starting_date = date_of({2002, 11, 1});
    setup.run.settings.spinup.cycles = 1;
    setup.run.watershed(0).forecast.river.halflife_estimation = true;
    setup.run.watershed(2).forecast.river.halflife_estimation = true;
    setup.run.watershed(1).forecast.groundwater.halflife_estimation = true;
    setup.run.watershed(1).forecast.river.halflife_estimation = true;
    // A fixed, non-fitted value that plain_hindcast uses as set.
    setup.run.watershed(2).forecast.groundwater.halflife = 3.0f;
    return setup;
}

TEST(forecast_fit, scores_equal_the_plain_hindcast) {
    Forecast_setup setup = fit_setup();
    Forecast_simulation f = setup.forecast();
    // A uniform table, then one with a different value in each slot, including 0.
    for (const std::vector<float>& candidates :
         {std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, std::vector<float>{0.05f, 3.0f, 30.0f, 1.0f, 0.3f, 0.0f}}) {
        Error error;
        std::vector<float> errors(6);
        f.estimate_halflife_error(candidates, errors, error);
        ASSERT_FALSE(error) << error->message;
        const std::vector<float> expected = plain_hindcast(f, candidates);
        // The fit must reproduce the plain hindcast exactly, NaN slots included.
        EXPECT_EQ(bits(errors), bits(expected));
        EXPECT_TRUE(std::isnan(errors[1]));  // watershed 2 is never observed
        EXPECT_FALSE(std::isnan(errors[0]));
        EXPECT_FALSE(std::isnan(errors[4]));
    }
}

TEST(forecast_fit, equals_the_candidates_run_one_after_the_other) {
    Forecast_setup setup = fit_setup();
    Forecast_simulation f = setup.forecast();
    Error error;
    std::vector<float> fitted(6);
    // The fit writes one half-life per slot of the candidate layout.
    f.main_optim(fitted, error);
    ASSERT_FALSE(error) << error->message;

    // The grid of the fit, one candidate table after the other.
    std::vector<float> result(6, 0.05f);
    std::vector<float> best(6, 1e10f);
    const auto keep = [&](const std::vector<float>& table) {
        const std::vector<float> e = plain_hindcast(f, table);
        // Each slot keeps its own best independently. With strict <, the first of equal scores
        // wins.
        for (std::size_t i = 0; i < 6; ++i)
            if (e[i] < best[i]) {
                best[i] = e[i];
                result[i] = table[i];
            }
    };
    // The same step first_grid gives for 10.
    const float step = (4.0f * 10.0f - 0.25f) / 22.0f;
    for (int k = 1; k <= 21; ++k) keep(std::vector<float>(6, 0.25f - step + static_cast<float>(k) * step));
    std::vector<float> lower(6);
    std::vector<float> inner(6);
    for (std::size_t i = 0; i < 6; ++i) {
        // A second grid of 15 points around each slot's own best, with the lower bound clamped at
        // 0.05.
        lower[i] = std::max(result[i] - step, 0.05f);
        inner[i] = (result[i] + step - lower[i]) * 0.0625f;
    }
    for (int k = 1; k <= 15; ++k) {
        std::vector<float> table(6);
        for (std::size_t i = 0; i < 6; ++i) table[i] = lower[i] + static_cast<float>(k) * inner[i];
        keep(table);
    }
    // Both passes together must give the fit's result bit for bit.
    EXPECT_EQ(bits(fitted), bits(result));
    EXPECT_EQ(fitted[1], 0.05f);  // never observed
    EXPECT_NE(fitted[0], 0.05f);
}

TEST(forecast_fit, nothing_to_score) {
    Forecast_setup setup = fit_setup();
    // A zero scope scores no step, so every score is NaN.
    setup.settings.scope.init_from_sec_timedelta(0);
    Forecast_simulation f = setup.forecast();
    Error error;
    std::vector<float> fitted(6);
    f.main_optim(fitted, error);
    ASSERT_FALSE(error) << error->message;
    // Without any score, every slot keeps its starting 0.05.
    EXPECT_EQ(fitted, std::vector<float>(6, 0.05f));
    // The settings are untouched by the hindcasts.
    EXPECT_EQ(f.forecast_settings.iemission, step_of({2003, 3, 10}));
}

TEST(forecast_files, header) {
    Forecast_simulation f;
    std::vector<std::string> titles;
    f.set_header(std::vector<int>{2001, 2002}, titles);
    // Each title is right-aligned in 15 characters.
    EXPECT_EQ(titles, (std::vector<std::string>{"           2001", "           2002"}));
    // With norain, a left-aligned No_rain title comes before the given ones.
    f.forecast_settings.norain = true;
    f.set_header(std::vector<int>{10, 90}, titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"No_rain        ", "             10", "             90"}));
}

TEST(forecast_files, directory_series_and_members) {
    Forecast_setup setup;
    setup.settings.norain = true;
    // With toml off, no parameters file is written beside the forecast directory.
    setup.run.output_settings.toml = false;
    const Forecast_simulation f = setup.run_forecast();
    test_util::Temp_dir dir;
    Error error;
    // The trailing spaces on the path still lead to dir/forecast, and the second pass writes into
    // the existing directory without an error.
    for (int pass = 0; pass < 2; ++pass) {  // a second run reuses the directory
        f.write_forecast_simulation_outputs(dir.path().string() + "  ", f.optimization_settings, error);
        ASSERT_FALSE(error) << error->message;
    }
    const auto forecast = dir.path() / "forecast";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(forecast)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"riverflow.csv", "riverflow_watershed_1.csv", "riverflow_watershed_2.csv",
                                               "riverflow_watershed_3.csv", "watertable.csv", "watertable_watershed_1.csv",
                                               "watertable_watershed_2.csv", "watertable_watershed_3.csv"}));
    // The root holds only the forecast directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no parameters.toml

    // The series end at the emission, the members start there.
    const std::string series = test_util::read_file((forecast / "riverflow.csv").string());
    const int e = f.forecast_settings.iemission;
    // The series file has a header line plus one line per step up to the emission: e + 1 lines.
    EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), e + 1);
    EXPECT_NE(series.find("\n2003-03-10 00:00:00;"), std::string::npos);
    EXPECT_EQ(series.find("2003-03-11"), std::string::npos);
    const std::string member = test_util::read_file((forecast / "riverflow_watershed_3.csv").string());
    // Each member file has a header plus the 11 forecast rows, starting at the emission date.
    EXPECT_EQ(std::count(member.begin(), member.end(), '\n'), 10 + 2);
    EXPECT_EQ(member.substr(0, member.find('\n')),
              "               Date;No_rain        ;           2001;           2002;           2003");
    EXPECT_EQ(member.substr(member.find('\n') + 1, 20), "2003-03-10 00:00:00;");
}

TEST(forecast_files, failures) {
    Forecast_setup setup;
    setup.run.output_settings.toml = true;
    const Forecast_simulation f = setup.run_forecast();
    test_util::Temp_dir dir;
    Error error;
    // The forecast directory cannot be made: nothing is written.
    dir.write("forecast", "a file in the way\n");
    // The write stops before anything else, parameters.toml included.
    f.write_forecast_simulation_outputs(dir.path().string(), f.optimization_settings, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Cannot create " + dir.file("forecast") + " directory: Not a directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "parameters.toml"));

    // One member file cannot be written: it is reported, every other file is written.
    test_util::Temp_dir other;
    // A directory in place of one member file makes that single open fail.
    std::filesystem::create_directories(other.path() / "forecast" / "riverflow_watershed_2.csv");
    f.write_forecast_simulation_outputs(other.path().string(), f.optimization_settings, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + (other.path() / "forecast" / "riverflow_watershed_2.csv").string() + "\": Is a directory.");
    // The other files, and parameters.toml below, are still written, and only the failed file is
    // reported.
    for (const char* name : {"riverflow.csv", "watertable.csv", "riverflow_watershed_1.csv", "riverflow_watershed_3.csv",
                             "watertable_watershed_2.csv"})
        EXPECT_TRUE(std::filesystem::is_regular_file(other.path() / "forecast" / name)) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(other.path() / "parameters.toml"));
}

}  // namespace
