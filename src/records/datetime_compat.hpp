// Dates of the model file: conversion between TOML date-time values and the calendar
// date-time of the system, and their reads and writes under a key of a table, at a
// position of an array and in a key-value pair. Every date written is a local
// date-time with milliseconds; an offset read is dropped, never applied.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "records/toml_tree.hpp"
#include "utils/dates.hpp"

namespace datetime_compat {

// Absent parts read as 0001-01-01 and 00:00:00; the fraction is truncated to whole
// milliseconds; the offset becomes 0.
Datetime convert_from_datetime(const Toml_datetime& value);

// A local date-time with its milliseconds (clamped to 0..999) and no offset.
Toml_datetime convert_to_datetime(const Datetime& date);

// Reads the date under `key`. `value` starts at 0001-01-01T00:00:00.000. A missing key
// gives success without a fallback (value unchanged, origin the table's); with one, the
// key is added to `table` holding the fallback, which is read back. A table, an array or
// a value that is no date or time gives type_mismatch; a key without a value and no
// fallback gives missing.
int get_child_value_date(Toml_table& table, std::string_view key, Datetime& value,
                         const std::optional<Datetime>& fallback, int& origin);

// Writes `value` under `key`, added when missing, replacing a value of any kind; a key
// holding a table or an array gives type_mismatch and nothing is written.
int set_child_value_date(Toml_table& table, std::string_view key, const Datetime& value,
                         int* origin = nullptr);

// Element `index` (from 0): past the end or not a plain value gives missing and the
// default calendar value.
int get_elem_value_date(const Toml_array& array, std::size_t index, Datetime& value,
                        int& origin);

// Element `index` (from 0) is replaced; index == size appends; any other index gives
// missing and writes nothing.
int set_elem_value_date(Toml_array& array, std::size_t index, const Datetime& value,
                        int* origin = nullptr);

// The read step alone on a key-value pair.
int get_value_date(const Toml_value& pair, Datetime& value, int& origin);

// The write step alone: the pair holds the date, whatever it held before.
int set_value_date(Toml_value& pair, const Datetime& value, int* origin = nullptr);

}  // namespace datetime_compat
