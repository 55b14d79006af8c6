// Spin-up of a run: cycles over a warm-up period, resolved against the input dates.
#pragma once

#include <cstdint>
#include <span>

#include "utils/dates.hpp"

struct Spinup_settings {
    int cycles = 0;         // repetitions of the warm-up period; 0 or less: none
    My_date starting_date;  // unset: the first input date
    My_date ending_date;    // unset: the input date just before the simulation start
    int istart = 0;         // step of starting_date among the input dates (from 1; 0 = none)
    int iend = 0;           // step of ending_date among the input dates (from 1; 0 = none)

    // Resolves the spin-up dates to steps among `dates` (the seconds counts of the input
    // dates, in order); `simulation_start` is the simulation's first step (from 1).
    // Nothing happens with cycles <= 0. With an unset ending date and a simulation that
    // starts at the first input date, the spin-up is switched off (cycles = 0).
    void init_spinup_settings(int simulation_start, std::span<const std::int64_t> dates,
                              Error& error);
};
