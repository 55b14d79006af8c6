#include "simulation_settings.hpp"

void Simulation_settings::config_simulation_settings(std::span<const std::int64_t> dates,
                                                     Error& error) {
    if (!starting_date.is_unset()) {
        istart = mod_dates::find_step(dates, starting_date.sec_date);
        if (istart == 0) {
            set_error(error, "Simulation starting date not in input dates");
            return;
        }
    } else {
        if (dates.empty()) {
            set_error(error, "No input dates to take the simulation starting date from");
            return;
        }
        istart = 1;
        starting_date.init_from_sec_date(dates.front());
    }

    if (!ending_date.is_unset()) {
        iend = mod_dates::find_step(dates, ending_date.sec_date);
        if (iend == 0) {
            set_error(error, "Simulation ending date not in input dates");
            return;
        }
    } else {
        // Not empty here: a set starting date was found among them.
        iend = static_cast<int>(dates.size());
        ending_date.init_from_sec_date(dates.back());
    }

    if (iend < istart) {
        set_error(error, "Simulation ending date older than starting date");
        return;
    }

    error.reset();
    spinup.init_spinup_settings(istart, dates, error);
}

void Simulation_settings::init_simulation_settings(std::string_view new_name,
                                                   const My_date& new_starting_date,
                                                   const My_date& new_ending_date,
                                                   const Spinup_settings& new_spinup) {
    name = std::string(new_name);
    starting_date = new_starting_date;
    ending_date = new_ending_date;
    spinup = new_spinup;
}
