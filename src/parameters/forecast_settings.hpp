// Settings of an ensemble forecast and what is derived from them and the input dates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/forecast_quantiles.hpp"
#include "utils/choices.hpp"
#include "utils/dates.hpp"

struct Forecast_settings {
    // Settings, as the model file gives them.
    bool forecast = false;   // the command run makes a forecast
    My_date emission_date;   // unset: the last meteorological date
    My_date pumping_date;    // pumping over the horizon is taken from this date on
    My_timedelta scope;      // forecast horizon
    std::optional<std::vector<int>> year_members;  // absent: built from the input dates
    std::optional<std::string> correction;         // "no" or "halflife"
    bool quantiles_output = false;                 // quantiles instead of members
    std::optional<std::vector<int>> quantiles;     // percentages, 0 to 100
    bool norain = false;                           // add a member without rain

    // The texts `correction` accepts.
    static constexpr std::array<std::string_view, 2> corrections{"no", "halflife"};

    // Derived by `init`, overwritten by every call.
    int iemission = 0;    // step of emission_date among the meteorological dates (from 1; 0 = none)
    int scope_steps = 0;  // time steps after the emission date
    Forecast_quantiles forecast_quantiles;
    std::optional<std::vector<My_date>> dates;  // scope_steps + 1 dates from the emission on
    int emission_millisecond = 0;
    int emission_second = 0;
    int emission_minute = 0;
    int emission_hour = 0;
    int emission_day = 0;
    int emission_month = 0;
    int emission_year = 0;

    // Refuses a correction that names none of them, as a forecast set up from Python may hold.
    bool check_choices(Error& error) const {
        return mod_choices::check("correction", correction, corrections, error);
    }

    // Every member's window (emission day in that year, plus the scope) must lie within
    // the counts of the meteorological dates.
    void check_scope(std::span<const std::int64_t> counts, Error& error);

    // Derives everything from the meteorological dates (increasing) and the time step
    // dt [s]: emission step, member years, scope check, forecast dates and, with
    // quantiles_output, the quantile ranks over the member years. Stops at the first error.
    void init(std::span<const My_date> dates, int dt, Error& error);

    // scope_steps = floor(scope / dt) in single precision, and the forecast dates.
    void set_dates(int dt, Error& error);

    // Keeps given member years, even an empty list; builds an absent one from the years
    // of the dates. An empty list in the end is an error.
    void set_year_members(std::span<const My_date> dates, Error& error);

    // The emission calendar fields, then the emission step among the counts.
    void set_iemission(std::span<const std::int64_t> counts, Error& error);

    // Count of the emission day and time in `year` (a member's date); 29 February
    // becomes 28 in a common year.
    std::int64_t member_emission(int year) const;
};
