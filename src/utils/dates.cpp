/*
 * Converts between calendar datetimes and signed counts of seconds since 1970-01-01, and finds
 * dates among a list of step counts. Years outside the date library's range are folded by whole
 * 400-year eras of 146097 days and added back afterward. My_date keeps a calendar value and its
 * second count in step, mapping the unset count to unset_calendar and back. My_timedelta keeps a
 * span with its total seconds and refuses totals beyond a 32-bit int.
 */
#include "dates.hpp"

#include <algorithm>
#include <string>

#include <date/date.h>

namespace {

constexpr std::int64_t seconds_per_day = 86400;
constexpr std::int64_t days_per_era = 146097;  // 400 Gregorian years

// Rounds toward negative infinity: floor_div(-1, 12) is -1, where -1 / 12 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// Whole seconds plus a millisecond part, truncated toward zero without forming the
// total in milliseconds (which could overflow for extreme years).
std::int64_t add_milliseconds(std::int64_t sec, int ms) {
    // For 10 s and -1500 ms, t is 9 and rest is -500, so the result is 8. This is 8.5 s truncated
    // toward zero.
    const std::int64_t t = sec + ms / 1000;
    const int rest = ms % 1000;  // same sign as ms
    if (t > 0 && rest < 0) return t - 1;
    if (t < 0 && rest > 0) return t + 1;
    return t;
}

// Days from 1970-01-01 to the first day of `month` of `year`; the month may lie
// outside 1..12. The calendar repeats every 400 years, so the year is brought into
// the date library's range first.
std::int64_t days_to_month_start(std::int64_t year, std::int64_t month) {
    const std::int64_t m0 = month - 1;
    // Month 14 of 2020 gives m0 13 and carry 1, so month 2 of 2021. Month 0 gives carry -1, so
    // month 12 of the year before.
    const std::int64_t carry = floor_div(m0, 12);
    year += carry;
    const auto m = static_cast<unsigned>(m0 - carry * 12 + 1);
    const std::int64_t eras = floor_div(year, 400);
    // y lands in 0..399, which the date library handles, and each era folded out adds 146097 days
    // back.
    const auto y = static_cast<int>(year - eras * 400);
    const date::sys_days first{date::year{y} / date::month{m} / date::day{1}};
    return first.time_since_epoch().count() + eras * days_per_era;
}

}  // namespace

std::int64_t Timedelta::total_seconds() const {
    const std::int64_t sec = std::int64_t{days} * seconds_per_day + std::int64_t{hours} * 3600 +
                             std::int64_t{minutes} * 60 + seconds;
    return add_milliseconds(sec, milliseconds);
}

namespace mod_dates {

std::int64_t seconds_since_epoch(const Datetime& d) {
    const std::int64_t days = days_to_month_start(d.year, d.month) + (std::int64_t{d.day} - 1);
    const std::int64_t sec = days * seconds_per_day + std::int64_t{d.hour} * 3600 +
                             std::int64_t{d.minute} * 60 + d.second;
    return add_milliseconds(sec, d.millisecond);
}

Datetime datetime_from_seconds(std::int64_t sec) {
    const std::int64_t days = floor_div(sec, seconds_per_day);
    // The remainder is shifted into 0..86399, so a count of -1 is day -1 at 23:59:59.
    std::int64_t in_day = sec % seconds_per_day;
    if (in_day < 0) in_day += seconds_per_day;
    const std::int64_t eras = floor_div(days, days_per_era);
    // The day offset lies in 0..146096, within one era of the epoch, so it fits an int and gives
    // years 1970 to 2369.
    const date::sys_days day{date::days{static_cast<int>(days - eras * days_per_era)}};
    const date::year_month_day ymd{day};

    constexpr std::int64_t int_max = std::numeric_limits<int>::max();
    constexpr std::int64_t int_min = std::numeric_limits<int>::min();
    // The folded eras are added back with the year clamped to the int range, so the year never
    // overflows.
    std::int64_t year = std::int64_t{static_cast<int>(ymd.year())};
    // An era count this large only comes from counts no real date has.
    if (eras > (int_max - year) / 400) year = int_max;
    else if (eras < (int_min - year) / 400) year = int_min;
    else year += eras * 400;

    Datetime d;
    d.year = static_cast<int>(year);
    d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    d.hour = static_cast<int>(in_day / 3600);
    d.minute = static_cast<int>(in_day % 3600 / 60);
    d.second = static_cast<int>(in_day % 60);
    return d;
}

bool is_leap_year(int year) {
    // Gregorian rule: 1900 is not a leap year, and 2000 and 2024 are.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int find_step(std::span<const std::int64_t> counts, std::int64_t sec) {
    const auto it = std::find(counts.begin(), counts.end(), sec);
    // Steps are 1-based and 0 means sec is not in counts. With duplicate counts, the first match
    // wins.
    return it == counts.end() ? 0 : static_cast<int>(it - counts.begin()) + 1;
}

}  // namespace mod_dates

namespace {

const Datetime unset_calendar{9999, 12, 31};

}  // namespace

void My_date::init_from_sec_date(std::int64_t sec) {
    sec_date = sec;
    // The unset count maps to the fixed unset calendar value, not to the calendar date of that
    // count.
    date = sec == unset ? unset_calendar : mod_dates::datetime_from_seconds(sec);
}

void My_date::init_from_date(const Datetime& value) {
    date = value;
    // The unset calendar value is matched as an instant, down to the millisecond.
    Datetime whole = value;
    // Milliseconds are left out of the difference and added back in the test below, so a value
    // that is off the unset instant only by its milliseconds is not taken as unset.
    whole.millisecond = 0;
    const std::int64_t diff =
        mod_dates::seconds_since_epoch(whole) - mod_dates::seconds_since_epoch(unset_calendar);
    // The window bounds diff before it is multiplied by 1000, so the product cannot overflow. Only
    // exact equality matches, such as diff 0 with 0 ms, or diff -1 with 1000 ms.
    const bool is_unset_calendar =
        diff >= -3'000'000 && diff <= 3'000'000 && diff * 1000 + value.millisecond == 0;
    sec_date = is_unset_calendar ? unset : mod_dates::seconds_since_epoch(value);
}

namespace mod_dates {

bool find_date_step(const My_date& date, std::span<const std::int64_t> counts, int& step,
                    std::string_view not_found, Error& error) {
    // step is 0 on failure, as find_step reports it.
    step = find_step(counts, date.sec_date);
    if (step != 0) return true;
    set_error(error, std::string(not_found));
    return false;
}

bool resolve_first_step(My_date& date, std::span<const std::int64_t> counts, int& step,
                        std::string_view not_found, std::string_view no_counts, Error& error) {
    // A set date must be found in counts. An unset date takes the first count.
    if (!date.is_unset()) return find_date_step(date, counts, step, not_found, error);
    if (counts.empty()) {
        set_error(error, std::string(no_counts));
        return false;
    }
    step = 1;
    // The date becomes the first count, so later lookups see a set date at step 1.
    date.init_from_sec_date(counts.front());
    return true;
}

}  // namespace mod_dates

void My_timedelta::init_from_sec_timedelta(int sec) {
    // The span is reset so no earlier days or hours remain, and sec goes into its seconds field
    // alone.
    timedelta = Timedelta{};
    timedelta.seconds = sec;
    sec_timedelta = sec;
}

void My_timedelta::init_from_timedelta(const Timedelta& span, Error& error) {
    const std::int64_t total = span.total_seconds();
    // Checked before the cast. A span of 25,000 days is 2,160,000,000 seconds, above INT_MAX, so
    // it is refused and both fields keep their earlier values.
    if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max()) {
        set_error(error, "Time span of " + std::to_string(total) +
                             " seconds does not fit in a 32-bit count of seconds.");
        return;
    }
    timedelta = span;
    sec_timedelta = static_cast<int>(total);
}
