// How series files are read: list files, and the dates of files without a date column.
#pragma once

#include "utils/dates.hpp"

struct Input_format {
    bool meteo_files = false;  // each meteorological path names a list file of series files
    My_date starting_date;     // first row of a file without dates; unset: 1900-01-01
    My_timedelta time_step;    // 0 s: derived from the input dates
};
