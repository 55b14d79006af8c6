// Most frequent value of a list: how the all section of the model file picks, field by
// field, the value that most watersheds share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "parameters/parameter.hpp"

namespace mod_maxcount {

// The value with the largest count; among equally frequent values the smallest wins.
// An empty list gives the value-initialised result (0, "", a default Parameter).
// Reals compare exactly; a NaN equals nothing and sorts after every number.
float real_maxcount(std::span<const float> values);
int int_maxcount(std::span<const int> values);
std::int64_t int_8_maxcount(std::span<const std::int64_t> values);
// Texts compare as if blank-padded to a common length, byte by byte; the result has no
// trailing blanks.
std::string char_maxcount(std::span<const std::string> values);

// True when at least half of the values are true; an empty list gives true.
bool bool_maxcount(const std::vector<bool>& values);

// Each of value, lower, upper and sameas is the most frequent one, opti the majority;
// has_bounds is that of the first element.
Parameter par_maxcount(std::span<const Parameter> values);

}  // namespace mod_maxcount
