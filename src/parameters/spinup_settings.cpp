#include "spinup_settings.hpp"

void Spinup_settings::init_spinup_settings(int simulation_start,
                                           std::span<const std::int64_t> dates, Error& error) {
    if (cycles <= 0) return;

    if (!mod_dates::resolve_first_step(starting_date, dates, istart,
                                       "Spinup starting date not included in simulation dates",
                                       "No input dates to take the spinup starting date from",
                                       error))
        return;

    if (!ending_date.is_unset()) {
        if (!mod_dates::find_date_step(ending_date, dates, iend,
                                       "Spinup ending date not included in simulation dates",
                                       error))
            return;
    } else {
        // The default end is the date before the simulation start, so that start must
        // be a step of the inputs.
        if (simulation_start < 1 || static_cast<std::size_t>(simulation_start) > dates.size()) {
            set_error(error, "Simulation starting date not in input dates");
            return;
        }
        iend = simulation_start - 1;
        if (iend == 0) {
            // Nothing lies before the simulation start: the run has no spin-up.
            cycles = 0;
            return;
        }
        ending_date.init_from_sec_date(dates[static_cast<std::size_t>(iend - 1)]);
    }

    if (iend < istart) set_error(error, "Spinup ending date older than spinup starting date");
}
