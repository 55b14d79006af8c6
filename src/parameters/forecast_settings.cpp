/*
 * Derives a forecast's emission step, member years, horizon dates and quantile tables from the
 * meteorological dates and the settings read from the model file. init sets the order: step and
 * scope checks, a default emission date, the emission calendar fields and step, the member years,
 * a window check on every member, the forecast dates, then the quantiles. Dates are compared as
 * counts of seconds (sec_date), and sums of counts go through add_seconds. A member year's window
 * is its emission time in that year plus the scope, and it must lie between the first and last
 * input counts.
 */
#include "forecast_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// a + span, saturating at the limits of a count so that no sum wraps around.
std::int64_t add_seconds(std::int64_t a, std::int64_t span) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Example: a = max - 10 and span = 20: a exceeds max - span, so the result saturates at max
    // instead of wrapping.
    if (span > 0 && a > max - span) return max;
    // Mirror case: a negative span that would pass below min gives min.
    if (span < 0 && a < min - span) return min;
    return a + span;
}

bool check_step_and_scope(int dt, const My_timedelta& scope, Error& error) {
    if (dt <= 0) {
        set_error(error, "Forecast time step of " + std::to_string(dt) +
                             " seconds: it must be longer than 0 seconds.");
        return false;
    }
    if (scope.sec_timedelta < 0) {
        set_error(error, "Forecast scope of " + std::to_string(scope.sec_timedelta) +
                             " seconds: it must not be negative.");
        return false;
    }
    return true;
}

std::vector<std::int64_t> counts_of(std::span<const My_date> dates) {
    std::vector<std::int64_t> counts(dates.size());
    std::transform(dates.begin(), dates.end(), counts.begin(),
                   [](const My_date& d) { return d.sec_date; });
    return counts;
}

}  // namespace

std::int64_t Forecast_settings::member_emission(int year) const {
    int day = emission_day;
    // Only 29 February is adjusted; every other day is passed to init_from_date as given.
    if (emission_month == 2 && day == 29 && !mod_dates::is_leap_year(year)) day = 28;
    My_date d;
    d.init_from_date(Datetime{year, emission_month, day, emission_hour, emission_minute,
                              emission_second, emission_millisecond});
    return d.sec_date;
}

void Forecast_settings::check_scope(std::span<const std::int64_t> counts, Error& error) {
    if (!year_members) return;
    for (const int year : *year_members) {
        // Stops at the first failing member with one message; empty counts fail every member.
        const std::int64_t a = member_emission(year);
        // A member needs the inputs over its whole window, or it would be fed weather
        // from outside its own dates.
        if (counts.empty() || a < counts.front() ||
            add_seconds(a, scope.sec_timedelta) > counts.back()) {
            set_error(error, "Forecast scope outside of the forecast ensemble members.");
            return;
        }
    }
}

void Forecast_settings::init(std::span<const My_date> met_dates, int dt, Error& error) {
    if (!check_step_and_scope(dt, scope, error)) return;
    // Only an unset emission date takes the last input date; a given one must still match an input
    // date in set_iemission.
    if (emission_date.is_unset()) {
        if (met_dates.empty()) {
            set_error(error, "No meteorological dates to take the emission date from");
            return;
        }
        emission_date.init_from_sec_date(met_dates.back().sec_date);
    }
    // Built once, then shared by set_iemission and check_scope.
    const std::vector<std::int64_t> counts = counts_of(met_dates);

    // Cleared so that the following `if (error)` tests see only what these steps set.
    error.reset();
    set_iemission(counts, error);
    if (error) return;
    set_year_members(met_dates, error);
    if (error) return;
    error.reset();
    check_scope(counts, error);
    if (error) return;
    set_dates(dt, error);
    if (error) return;
    if (quantiles_output) {
        // year_members is present here: set_year_members fills an absent list and errors on an
        // empty one, so n >= 1.
        const int n = static_cast<int>(year_members->size());
        forecast_quantiles.init_forecast_quantiles(quantiles, n, error);
    }
}

void Forecast_settings::set_dates(int dt, Error& error) {
    if (!check_step_and_scope(dt, scope, error)) return;
    // Example: a scope of 86400 s with dt = 3600 s gives 24 steps and 25 dates; the test below
    // rejects a quotient too large for an int before the cast.
    const float steps = std::floor(static_cast<float>(scope.sec_timedelta) / static_cast<float>(dt));
    if (steps >= 2147483648.0f) {
        set_error(error, "Forecast scope too long for its time step.");
        return;
    }
    scope_steps = static_cast<int>(steps);

    // A scope shorter than dt gives 0 steps and a single date, the emission itself.
    std::vector<My_date> new_dates(static_cast<std::size_t>(scope_steps) + 1);
    new_dates[0].init_from_sec_date(emission_date.sec_date);
    for (std::size_t i = 1; i < new_dates.size(); ++i)
        new_dates[i].init_from_sec_date(add_seconds(new_dates[i - 1].sec_date, dt));
    dates = std::move(new_dates);
}

void Forecast_settings::set_year_members(std::span<const My_date> met_dates, Error& error) {
    if (!year_members) {
        std::vector<int> years;
        years.reserve(met_dates.size());
        // One year per date, so duplicates are removed after sorting.
        for (const My_date& d : met_dates) years.push_back(d.date.year);
        std::sort(years.begin(), years.end());
        years.erase(std::unique(years.begin(), years.end()), years.end());

        std::vector<int> members;
        if (!years.empty()) {
            const std::vector<std::int64_t> counts = counts_of(met_dates);
            const auto is_date = [&counts](std::int64_t c) {
                return std::find(counts.begin(), counts.end(), c) != counts.end();
            };
            const int y0 = years.front();
            const int y1 = years.back();

            // The last year is a member only when its emission and the end of its
            // horizon are both input dates; the day is kept as is (29 February of a
            // common year falls on 1 March).
            My_date candidate;
            candidate.init_from_date(Datetime{y1, emission_month, emission_day, emission_hour,
                                              emission_minute, emission_second,
                                              emission_millisecond});
            const std::int64_t c = candidate.sec_date;
            // The last year needs exact input dates at both ends, not merely a window inside the
            // range.
            const bool last_is_member = is_date(c) && is_date(add_seconds(c, scope.sec_timedelta));
            // Example: inputs ending on 30 June with emission on 1 July: the candidate is no input
            // date, so the loop stops before the last year.
            const std::int64_t last_year = last_is_member ? y1 : std::int64_t{y1} - 1;

            // The first year is a member only when its whole window lies within the
            // inputs, as the scope check asks of every member.
            const std::int64_t a = member_emission(y0);
            const bool first_is_member = a >= counts.front() &&
                                         add_seconds(a, scope.sec_timedelta) <= counts.back();

            // Any other year whose window is not inside the inputs is left out as well
            // (the last year may hold a single date), as the scope check would refuse it.
            const auto inside = [&](int y) {
                const std::int64_t start = member_emission(y);
                return start >= counts.front() && add_seconds(start, scope.sec_timedelta) <= counts.back();
            };
            for (const int y : years) {
                if (y > last_year) break;
                if (y == y0 && !first_is_member) continue;
                if (!inside(y)) continue;
                members.push_back(y);
            }
        }
        // A built list may still be empty; the check below catches it.
        year_members = std::move(members);
    }
    // A given empty list is refused as well.
    if (year_members->empty()) set_error(error, "No year members defined.");
}

void Forecast_settings::set_iemission(std::span<const std::int64_t> counts, Error& error) {
    const Datetime& d = emission_date.date;
    emission_millisecond = d.millisecond;
    emission_second = d.second;
    emission_minute = d.minute;
    emission_hour = d.hour;
    emission_day = d.day;
    emission_month = d.month;
    emission_year = d.year;
    // The calendar fields above are written even when no step matches; a 0 here means no match.
    iemission = mod_dates::find_step(counts, emission_date.sec_date);
    if (iemission == 0) set_error(error, "Emission date not available in meteorological dates");
}
