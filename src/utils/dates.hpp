// Dates and time spans: a calendar value kept together with its count of seconds.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "toml_error.hpp"

// A calendar date-time as given: fields are kept as they stand, never normalised (a
// month 0 or a 29 February of a common year is held as is). The offset is carried but
// never applied: every date of the system is a local date-time.
struct Datetime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    double tz_hours = 0.0;  // time-zone offset [h]

    bool operator==(const Datetime&) const = default;
};

// A time span as given, not normalised (86400 s stays 86400 s, not one day).
struct Timedelta {
    int days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;

    bool operator==(const Timedelta&) const = default;

    // Total whole seconds, truncated toward zero; exact for every field value.
    std::int64_t total_seconds() const;
};

namespace mod_dates {

// Whole seconds from 1970-01-01 00:00:00 to the date-time, truncated toward zero
// (dates before 1970 give negative counts). Fields outside their usual range carry
// over (month 13 is January of the next year, day 0 the last day of the month before);
// the offset is ignored. Exact for every field value.
std::int64_t seconds_since_epoch(const Datetime& date);

// The calendar date-time `sec` seconds after 1970-01-01 00:00:00, milliseconds and
// offset 0. Exact wherever the year fits an int; beyond, the year saturates.
Datetime datetime_from_seconds(std::int64_t sec);

bool is_leap_year(int year);

// Step (from 1) of the first of `counts` equal to `sec`; 0 when none is. Dates are
// matched by their counts, never by their calendar values.
int find_step(std::span<const std::int64_t> counts, std::int64_t sec);

}  // namespace mod_dates

// A date: its calendar value and its count of seconds since 1970-01-01 00:00:00.
// Dates are compared, searched and stepped by the count.
struct My_date {
    // The count of an unset date; it comes only from the calendar value 9999-12-31.
    static constexpr std::int64_t unset = std::numeric_limits<std::int64_t>::max();

    Datetime date;              // default 0001-01-01 00:00:00.000
    std::int64_t sec_date = 0;  // a default date counts as 1970-01-01 and is not unset

    bool operator==(const My_date&) const = default;

    bool is_unset() const { return sec_date == unset; }

    // The count and the calendar value it denotes. The unset count gives 9999-12-31.
    void init_from_sec_date(std::int64_t sec);

    // The calendar value as given and its count; 9999-12-31 00:00:00.000 (the instant,
    // offset ignored) gives the unset count.
    void init_from_date(const Datetime& date);
};

namespace mod_dates {

// Step (from 1) of a set date among `counts` (the seconds counts of the input dates, in
// order); false with `not_found` as the error when it is not among them.
bool find_date_step(const My_date& date, std::span<const std::int64_t> counts, int& step,
                    std::string_view not_found, Error& error);

// As find_date_step for a set date; an unset one becomes the first of `counts` at step
// 1, or fails with `no_counts` when there is none.
bool resolve_first_step(My_date& date, std::span<const std::int64_t> counts, int& step,
                        std::string_view not_found, std::string_view no_counts, Error& error);

}  // namespace mod_dates

// A time span with its total in whole seconds, which must fit 32 bits.
struct My_timedelta {
    Timedelta timedelta;
    int sec_timedelta = 0;

    bool operator==(const My_timedelta&) const = default;

    // A span of `sec` seconds, held as seconds only.
    void init_from_sec_timedelta(int sec);

    // The span as given and its total seconds (truncated toward zero). A total that
    // does not fit 32 bits is an error and leaves the record unchanged.
    void init_from_timedelta(const Timedelta& span, Error& error);
};
