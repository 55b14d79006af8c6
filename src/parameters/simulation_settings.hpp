// The simulated period of a run with its spin-up, resolved against the input dates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parameters/spinup_settings.hpp"
#include "utils/dates.hpp"
#include "utils/text.hpp"

struct Simulation_settings {
    std::optional<std::string> name;  // results go to "outputs-" + name
    My_date starting_date;            // unset: the first input date
    int istart = 0;                   // step of starting_date (from 1; 0 = none)
    My_date ending_date;              // unset: the last input date
    int iend = 0;                     // step of ending_date (from 1; 0 = none)
    Spinup_settings spinup;

    // The name makes the directory "outputs-" + name in the working directory, which a path
    // separator would move elsewhere, and stands in messages, where a control character
    // would hide or end the line. Checked where a name comes in: at load and from Python.
    static bool is_valid_name(std::string_view name) {
        return name.find_first_of("/\\") == std::string_view::npos && !mod_text::has_control(name);
    }
    // What is_valid_name refuses, as the messages refusing a name say it.
    static constexpr std::string_view name_refused = "a control character or path separator";

    // Resolves the period and then the spin-up to steps among `dates` (the seconds
    // counts of the input dates, in order); unset dates are filled from the inputs.
    void config_simulation_settings(std::span<const std::int64_t> dates, Error& error);

    // Stores the values; the steps are left as they are.
    void init_simulation_settings(std::string_view name, const My_date& starting_date,
                                  const My_date& ending_date, const Spinup_settings& spinup);
};
