/*
 * Checks Forecast_settings, which turns an emission date, a scope and the meteorological dates
 * into a forecast. init finds the emission date among the inputs, taking the last date when it is
 * left at 31 December 9999. It then builds member years when none are given, or checks the given
 * ones, before laying out forecast dates from the emission date at each time step. Quantile ranks
 * over the member count come last. Each failure sets status -1 and leaves the forecast dates
 * unset.
 */
#include "parameters/forecast_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The number of seconds in a day, which is the daily time step used throughout.
constexpr int day = 86400;

My_date date_of(const Datetime& d) {
    My_date out;
    out.init_from_date(d);
    return out;
}

// 31 December 9999 marks an emission date that is not set.
My_date unset_date() { return date_of(Datetime{9999, 12, 31}); }

// Daily dates from `first` to `last`, both included.
std::vector<My_date> daily(const Datetime& first, const Datetime& last) {
    std::vector<My_date> dates;
    const std::int64_t end = date_of(last).sec_date;
    // The loop steps by whole days of seconds, and both ends are included.
    for (std::int64_t sec = date_of(first).sec_date; sec <= end; sec += day) {
        dates.emplace_back();
        dates.back().init_from_sec_date(sec);
    }
    return dates;
}

std::vector<int> years(int first, int last) {
    std::vector<int> out;
    for (int y = first; y <= last; ++y) out.push_back(y);
    return out;
}

// The scope is given in seconds; leaving members out lets init build them.
Forecast_settings settings(const My_date& emission, int scope_s,
                           std::optional<std::vector<int>> members = std::nullopt) {
    Forecast_settings f;
    f.emission_date = emission;
    f.scope.init_from_sec_timedelta(scope_s);
    f.year_members = std::move(members);
    return f;
}

// Daily inputs from 2000 through 2010.
const std::vector<My_date> decade = daily({2000, 1, 1}, {2010, 12, 31});

TEST(forecast_settings, default_emission_is_the_last_date) {
    Forecast_settings f = settings(unset_date(), 10 * day);
    Error error;
    f.init(decade, day, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(f.emission_date, decade.back());
    // iemission counts from 1, so the last date gives the vector's size.
    EXPECT_EQ(f.iemission, static_cast<int>(decade.size()));
    EXPECT_EQ(f.year_members, years(2000, 2009));  // 2010's horizon ends in 2011
    // Ten days at a daily step give 10 steps and 11 dates, the first of which is the emission
    // date.
    EXPECT_EQ(f.scope_steps, 10);
    ASSERT_TRUE(f.dates);
    ASSERT_EQ(f.dates->size(), 11u);
    EXPECT_EQ(f.dates->front().date, (Datetime{2010, 12, 31}));
    EXPECT_EQ(f.dates->back().date, (Datetime{2011, 1, 10}));
    for (std::size_t i = 1; i < f.dates->size(); ++i)
        EXPECT_EQ((*f.dates)[i].sec_date - (*f.dates)[i - 1].sec_date, day);
    EXPECT_EQ(f.emission_year, 2010);
    EXPECT_EQ(f.emission_month, 12);
    EXPECT_EQ(f.emission_day, 31);
    EXPECT_EQ(f.emission_hour, 0);
    EXPECT_FALSE(f.forecast_quantiles.weights);  // no quantiles asked
}

TEST(forecast_settings, member_years) {
    const std::vector<My_date> from_march = daily({2000, 3, 1}, {2010, 12, 31});
    std::vector<My_date> gap = daily({2000, 1, 1}, {2002, 12, 31});
    for (const My_date& d : daily({2004, 1, 1}, {2005, 12, 31})) gap.push_back(d);
    const std::vector<My_date> decade_and_a_day = daily({2000, 1, 1}, {2011, 1, 1});
    // In "a zero scope", 2010's horizon is its emission day, so 2010 stays. The gap leaves 2003
    // without dates. With inputs ending 1 January 2011, a 90-day scope from 1 November runs to
    // late January, so 2010 is left out, and 2011 has no 1 November at all.
    struct Case {
        const char* name;
        const std::vector<My_date>* dates;
        Datetime emission;
        int scope_s;
        std::vector<int> expected;
    } const cases[] = {
        {"emission year included when its horizon fits", &decade, {2010, 6, 15}, 30 * day,
         years(2000, 2010)},
        {"last year left out when its horizon ends too late", &decade, {2010, 12, 25}, 10 * day,
         years(2000, 2009)},
        {"first year left out when it starts before the inputs", &from_march, {2010, 2, 15},
         10 * day, years(2001, 2010)},
        {"a year without dates is no member", &gap, {2005, 6, 1}, day,
         {2000, 2001, 2002, 2004, 2005}},
        {"a zero scope", &decade, {2010, 12, 31}, 0, years(2000, 2010)},
        {"a year before a last year of one day left out", &decade_and_a_day, {2010, 11, 1}, 90 * day,
         years(2000, 2009)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_settings f = settings(date_of(c.emission), c.scope_s);
        Error error;
        f.init(*c.dates, day, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(f.year_members, c.expected);
    }
}

TEST(forecast_settings, given_member_years) {
    const std::vector<My_date> from_march = daily({2000, 3, 1}, {2010, 12, 31});
    // In "horizon after the last date", the 2010 member runs 10 days from 25 December 2010 into
    // 2011, past the inputs.
    struct Case {
        const char* name;
        const std::vector<My_date>* dates;
        Datetime emission;
        std::vector<int> members;
        const char* message;  // nullptr: accepted
    } const cases[] = {
        {"inside the inputs", &decade, {2010, 6, 15}, {2003, 2005}, nullptr},
        {"emission before the first date", &from_march, {2010, 2, 15}, {2000, 2001},
         "Forecast scope outside of the forecast ensemble members."},
        {"horizon after the last date", &decade, {2005, 12, 25}, {2001, 2010},
         "Forecast scope outside of the forecast ensemble members."},
        {"wholly outside the inputs", &decade, {2005, 6, 1}, {1995},
         "Forecast scope outside of the forecast ensemble members."},
        {"empty list", &decade, {2005, 6, 1}, {}, "No year members defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_settings f = settings(date_of(c.emission), 10 * day, c.members);
        Error error;
        f.init(*c.dates, day, error);
        // Given years are kept as they are, whether or not they pass the check.
        EXPECT_EQ(f.year_members, c.members);  // never rebuilt
        if (c.message) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, -1);
            EXPECT_EQ(error->message, c.message);
            EXPECT_FALSE(f.dates);  // stopped before the forecast dates
        } else {
            ASSERT_FALSE(error) << error->message;
            EXPECT_TRUE(f.dates);
        }
    }
}

TEST(forecast_settings, leap_day_emission_falls_on_28_february_of_common_years) {
    // A member built on 1 March would pass the first case and fail the second.
    struct Case {
        const char* name;
        Datetime first;
        Datetime last;
        int member;
        bool passes;
    } const cases[] = {
        {"2001 on 28 February, inputs from 1 March", {2001, 3, 1}, {2001, 12, 31}, 2001, false},
        {"2001 on 28 February, inputs to 5 March", {2000, 1, 1}, {2001, 3, 5}, 2001, true},
        {"2004 on 29 February, inputs from 29 February", {2004, 2, 29}, {2004, 12, 31}, 2004,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The emission is on 29 February 2000 with a 5-day scope, so the 2001 member runs from 28
        // February to 5 March. Inputs starting 1 March therefore fail, and inputs ending 5 March
        // pass, with the horizon's last day included.
        Forecast_settings f = settings(date_of({2000, 2, 29}), 5 * day, std::vector<int>{c.member});
        std::vector<std::int64_t> counts;
        for (const My_date& d : daily(c.first, c.last)) counts.push_back(d.sec_date);
        Error error;
        f.set_iemission(counts, error);  // fills the emission fields; the step is irrelevant
        // Any error from finding the emission date is dropped; only check_scope's result is
        // tested.
        error.reset();
        f.check_scope(counts, error);
        EXPECT_EQ(!error, c.passes);
    }
}

TEST(forecast_settings, no_dates_build_an_empty_member_list) {
    Forecast_settings f = settings(date_of({2010, 6, 15}), day);
    Error error;
    // With no dates the member list is still set, to an empty list, alongside the error.
    f.set_year_members(std::vector<My_date>{}, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "No year members defined.");
    EXPECT_EQ(f.year_members, std::vector<int>{});  // present and empty
}

TEST(forecast_settings, forecast_dates_follow_the_time_step) {
    // The step count is the scope divided by the step, rounded down: 36 hours over a day gives 1,
    // and 3599 seconds over an hour gives 0. The dates then number steps + 1.
    struct Case {
        const char* name;
        int scope_s;
        int dt;
        int steps;
    } const cases[] = {
        {"36 hours at a daily step", 36 * 3600, day, 1},
        {"a zero scope", 0, day, 0},
        {"hourly step", 2 * day, 3600, 48},
        {"scope shorter than a step", 3599, 3600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_settings f = settings(date_of({2010, 6, 15}), c.scope_s);
        Error error;
        f.set_dates(c.dt, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(f.scope_steps, c.steps);
        ASSERT_TRUE(f.dates);
        ASSERT_EQ(f.dates->size(), static_cast<std::size_t>(c.steps) + 1);
        // Each forecast date is the emission date plus i whole steps.
        for (int i = 0; i <= c.steps; ++i)
            EXPECT_EQ((*f.dates)[static_cast<std::size_t>(i)].sec_date,
                      f.emission_date.sec_date + std::int64_t{i} * c.dt);
    }
}

TEST(forecast_settings, errors) {
    const std::vector<My_date> none;
    // An unset emission with no dates gets its own message. A set emission that is not found among
    // the dates always gets the same message, whether it falls at noon between two days, before
    // the inputs or among no dates at all.
    struct Case {
        const char* name;
        const std::vector<My_date>* dates;
        My_date emission;
        int scope_s;
        int dt;
        const char* message;
    } const cases[] = {
        {"emission between two dates", &decade, date_of({2010, 6, 15, 12}), day, day,
         "Emission date not available in meteorological dates"},
        {"emission before the inputs", &decade, date_of({1999, 6, 15}), day, day,
         "Emission date not available in meteorological dates"},
        {"set emission and no dates", &none, date_of({2010, 6, 15}), day, day,
         "Emission date not available in meteorological dates"},
        {"unset emission and no dates", &none, unset_date(), day, day,
         "No meteorological dates to take the emission date from"},
        {"time step of zero", &decade, unset_date(), day, 0,
         "Forecast time step of 0 seconds: it must be longer than 0 seconds."},
        {"negative time step", &decade, unset_date(), day, -60,
         "Forecast time step of -60 seconds: it must be longer than 0 seconds."},
        {"negative scope", &decade, unset_date(), -day, day,
         "Forecast scope of -86400 seconds: it must not be negative."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forecast_settings f = settings(c.emission, c.scope_s);
        Error error;
        f.init(*c.dates, c.dt, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        EXPECT_FALSE(f.dates);
    }
}

TEST(forecast_settings, emission_fields_are_set_even_when_the_date_is_missing) {
    Forecast_settings f = settings(date_of({2010, 6, 15, 12, 30, 15, 250}), day);
    Error error;
    std::vector<std::int64_t> counts;
    for (const My_date& d : decade) counts.push_back(d.sec_date);
    f.set_iemission(counts, error);
    ASSERT_TRUE(error);
    // A missing emission date leaves iemission at 0, yet every calendar field, down to
    // milliseconds, still comes from the emission date.
    EXPECT_EQ(f.iemission, 0);
    EXPECT_EQ(f.emission_year, 2010);
    EXPECT_EQ(f.emission_month, 6);
    EXPECT_EQ(f.emission_day, 15);
    EXPECT_EQ(f.emission_hour, 12);
    EXPECT_EQ(f.emission_minute, 30);
    EXPECT_EQ(f.emission_second, 15);
    EXPECT_EQ(f.emission_millisecond, 250);
}

TEST(forecast_settings, quantiles_over_the_member_years) {
    Forecast_settings f = settings(date_of({2010, 6, 15}), 10 * day);
    f.quantiles_output = true;
    f.quantiles = std::vector<int>{10, 50, 90};
    Error error;
    f.init(decade, day, error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(f.year_members->size(), 11u);  // 2000 to 2010
    // Eleven members place 10, 50 and 90 % at positions 2, 6 and 10, with upper ranks 3, 7 and 11.
    EXPECT_EQ(*f.forecast_quantiles.ranks, (std::vector<int>{2, 6, 10, 3, 7, 11}));

    f.quantiles = std::vector<int>{50, 150};
    // A quantile out of range fails init itself, with the quantile check's message.
    f.init(decade, day, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Forecast quantile 150 outside of 0 to 100.");
}

TEST(forecast_settings, copy_is_deep) {
    Forecast_settings a = settings(date_of({2010, 6, 15}), day, std::vector<int>{2001});
    Error error;
    a.init(decade, day, error);
    ASSERT_FALSE(error);
    Forecast_settings b = a;
    ASSERT_TRUE(b.year_members && b.dates);
    b.year_members->push_back(2002);
    b.dates->clear();
    EXPECT_EQ(a.year_members->size(), 1u);
    // One daily step gives two dates, and a's vectors keep their sizes after b's are changed.
    EXPECT_EQ(a.dates->size(), 2u);
}

}  // namespace
