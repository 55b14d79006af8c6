#include "spinup_settings.hpp"

void Spinup_settings::init_spinup_settings(int simulation_start,
                                           std::span<const std::int64_t> dates, Error& error) {
    if (cycles <= 0) return;

    if (!starting_date.is_unset()) {
        istart = mod_dates::find_step(dates, starting_date.sec_date);
        if (istart == 0) {
            set_error(error, "Spinup starting date not included in simulation dates");
            return;
        }
    } else {
        if (dates.empty()) {
            set_error(error, "No input dates to take the spinup starting date from");
            return;
        }
        istart = 1;
        starting_date.init_from_sec_date(dates.front());
    }

    if (!ending_date.is_unset()) {
        iend = mod_dates::find_step(dates, ending_date.sec_date);
        if (iend == 0) {
            set_error(error, "Spinup ending date not included in simulation dates");
            return;
        }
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
