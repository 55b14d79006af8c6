/*
 * Resolves the simulated period to steps, counted from 1, among the input dates, and fills an
 * unset end from the inputs. It then resolves the spin-up against the simulation's first step.
 * init_simulation_settings only stores new dates, so config_simulation_settings has to run again
 * before istart and iend match them.
 */
#include "simulation_settings.hpp"

void Simulation_settings::config_simulation_settings(std::span<const std::int64_t> dates,
                                                     Error& error) {
    if (!mod_dates::resolve_first_step(starting_date, dates, istart,
                                       "Simulation starting date not in input dates",
                                       "No input dates to take the simulation starting date from",
                                       error))
        return;

    if (!ending_date.is_unset()) {
        if (!mod_dates::find_date_step(ending_date, dates, iend,
                                       "Simulation ending date not in input dates", error))
            return;
    } else {
        // Not empty here: a set starting date was found among them.
        iend = static_cast<int>(dates.size());
        // With steps counted from 1, the size is the last step, and the ending date is filled to
        // match it.
        ending_date.init_from_sec_date(dates.back());
    }

    // Equal steps pass: a period of one step.
    if (iend < istart) {
        set_error(error, "Simulation ending date older than starting date");
        return;
    }

    // Clears the error before the spin-up runs, because the spin-up can return early without
    // setting it, for example with zero or fewer cycles.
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
