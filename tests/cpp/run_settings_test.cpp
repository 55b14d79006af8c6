/*
 * Checks how Simulation_settings turns its period and spin-up dates into step indices over input
 * dates given as seconds, and which error each inconsistent setting gives. Dates come from daily
 * counts so that each step maps to exactly one date, and a step of 0 gives a date that falls
 * between two inputs. The other tests cover calendar fields on filled dates, a default date that
 * counts as a real date, spin-up resolution on its own, init_simulation_settings copying values
 * without touching step indices, and the defaults of the setting records.
 */
#include "parameters/files.hpp"
#include "parameters/input_format.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/simulation_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Seconds in a day. daily() and step_date() step by this amount, so step k is at jan_2000 + (k -
// 1) * day.
constexpr std::int64_t day = 86400;
constexpr std::int64_t jan_2000 = 946684800;  // 2000-01-01 00:00:00

// Counts of n daily dates from 2000-01-01.
std::vector<std::int64_t> daily(int n) {
    std::vector<std::int64_t> counts;
    // day is int64, so i is widened before the multiply and the product cannot overflow an int.
    for (int i = 0; i < n; ++i) counts.push_back(jan_2000 + i * day);
    return counts;
}

// The date the tables use for "unset": 9999-12-31. The "both dates unset" row shows resolution
// fills it from the input dates.
My_date unset_date() {
    My_date d;
    d.init_from_date(Datetime{9999, 12, 31});
    return d;
}

// The date of input step `step` (from 1) of daily(); 0 gives a date between two steps.
My_date step_date(int step) {
    My_date d;
    // Step 0 gives noon of the first day, half a day past input 1, so it matches no input date.
    // Step 3 gives jan_2000 + 2 * day.
    d.init_from_sec_date(step == 0 ? jan_2000 + day / 2 : jan_2000 + (step - 1) * day);
    return d;
}

// One table row: n_dates daily inputs, the steps of the period and spin-up bounds, and the cycle
// count, followed by the expected message, indices and cycles after resolution.
struct Period_case {
    const char* name;
    int n_dates;
    int start;  // step of the starting date; -1 unset, 0 a date between steps
    int end;
    int cycles;
    int spin_start;
    int spin_end;
    // expected
    const char* message;  // nullptr: success
    int istart;
    int iend;
    int spin_istart;
    int spin_iend;
    int spin_cycles;
};

// Negative steps become the unset date. Every other step goes through step_date, so 0 still gives
// an off-grid date.
My_date date_for(int step) { return step < 0 ? unset_date() : step_date(step); }

TEST(run_settings, resolves_period_and_spinup) {
    // Each row is resolved on a fresh record. For example, 'spinup before the period' (start 100,
    // 3 cycles) expects spin-up steps 1 to 99, the steps just before the period. 'spinup off when
    // the period starts first' expects cycles 3 to drop to 0, because no step precedes step 1.
    const Period_case cases[] = {
        {"both dates unset", 365, -1, -1, 0, -1, -1, nullptr, 1, 365, 0, 0, 0},
        {"start at the 10th date", 365, 10, -1, 0, -1, -1, nullptr, 10, 365, 0, 0, 0},
        {"one-step run", 365, 20, 20, 0, -1, -1, nullptr, 20, 20, 0, 0, 0},
        {"end before start", 365, 20, 10, 0, -1, -1,
         "Simulation ending date older than starting date", 20, 10, 0, 0, 0},
        {"start between two dates", 365, 0, -1, 0, -1, -1,
         "Simulation starting date not in input dates", 0, 0, 0, 0, 0},
        {"end between two dates", 365, -1, 0, 0, -1, -1,
         "Simulation ending date not in input dates", 1, 0, 0, 0, 0},
        {"set start and no input dates", 0, 5, -1, 0, -1, -1,
         "Simulation starting date not in input dates", 0, 0, 0, 0, 0},
        {"unset start and no input dates", 0, -1, -1, 0, -1, -1,
         "No input dates to take the simulation starting date from", 0, 0, 0, 0, 0},
        {"no cycles: spinup dates ignored", 365, 100, -1, 0, 0, 0, nullptr, 100, 365, 0, 0, 0},
        {"spinup before the period", 365, 100, -1, 3, -1, -1, nullptr, 100, 365, 1, 99, 3},
        {"spinup off when the period starts first", 365, -1, -1, 3, -1, -1, nullptr, 1, 365, 1,
         0, 0},
        {"spinup start after its default end", 365, 20, -1, 2, 50, -1,
         "Spinup ending date older than spinup starting date", 20, 365, 50, 19, 2},
        {"spinup inside the period", 365, 20, -1, 2, 50, 60, nullptr, 20, 365, 50, 60, 2},
        {"spinup start between two dates", 365, 20, -1, 2, 0, -1,
         "Spinup starting date not included in simulation dates", 20, 365, 0, 0, 2},
        {"spinup end between two dates", 365, 20, -1, 2, -1, 0,
         "Spinup ending date not included in simulation dates", 20, 365, 1, 0, 2},
        {"spinup end before its start", 365, 20, -1, 2, 8, 4,
         "Spinup ending date older than spinup starting date", 20, 365, 8, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation_settings s;
        s.starting_date = date_for(c.start);
        s.ending_date = date_for(c.end);
        s.spinup.cycles = c.cycles;
        s.spinup.starting_date = date_for(c.spin_start);
        s.spinup.ending_date = date_for(c.spin_end);
        const std::vector<std::int64_t> dates = daily(c.n_dates);
        Error error;
        // Failure is reported only through error, so the branch below separates the success rows
        // from the failure rows.
        s.config_simulation_settings(dates, error);
        if (c.message) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, -1);
            EXPECT_EQ(error->message, c.message);
        } else {
            ASSERT_FALSE(error) << error->message;
        }
        // Indices are compared on failure too, so the table also fixes what is left at the point
        // of failure. In 'end before start', for example, istart 20 and iend 10 both stay.
        EXPECT_EQ(s.istart, c.istart);
        EXPECT_EQ(s.iend, c.iend);
        EXPECT_EQ(s.spinup.istart, c.spin_istart);
        EXPECT_EQ(s.spinup.iend, c.spin_iend);
        EXPECT_EQ(s.spinup.cycles, c.spin_cycles);
        // Resolved dates are the input dates at their steps.
        if (!c.message) {
            // On success each stored date is rewritten to the input date at its resolved step, so
            // an unset end becomes the date of step 365.
            EXPECT_EQ(s.starting_date, step_date(c.istart));
            EXPECT_EQ(s.ending_date, step_date(c.iend));
            // Spin-up dates are checked only while cycles remain. The 'no cycles' row passes
            // between-step spin-up dates and still succeeds.
            if (c.spin_cycles > 0) {
                EXPECT_EQ(s.spinup.starting_date, step_date(c.spin_istart));
                EXPECT_EQ(s.spinup.ending_date, step_date(c.spin_iend));
            }
        }
    }
}

TEST(run_settings, filled_dates_carry_their_calendar_value) {
    Simulation_settings s;
    s.starting_date = unset_date();
    s.ending_date = unset_date();
    Error error;
    // 366 daily dates from 2000-01-01 end on 2000-12-31 because 2000 is a leap year. The calendar
    // fields must be filled, not only the seconds.
    s.config_simulation_settings(daily(366), error);
    ASSERT_FALSE(error);
    EXPECT_EQ(s.starting_date.date, (Datetime{2000, 1, 1}));
    EXPECT_EQ(s.ending_date.date, (Datetime{2000, 12, 31}));
}

TEST(run_settings, a_default_date_is_a_date_not_unset) {
    // The default date counts as 1970-01-01, which these inputs do not hold.
    Simulation_settings s;
    Error error;
    // No date is assigned, so the default My_date is the starting date. Resolution then fails
    // instead of falling back to input 1.
    s.config_simulation_settings(daily(10), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Simulation starting date not in input dates");
}

TEST(run_settings, spinup_on_its_own) {
    struct Case {
        const char* name;
        int simulation_start;
        int n_dates;
        const char* message;
    } const cases[] = {
        {"no input dates", 1, 0, "No input dates to take the spinup starting date from"},
        {"simulation start beyond the inputs", 12, 10, "Simulation starting date not in input dates"},
        {"simulation start before the inputs", 0, 10, "Simulation starting date not in input dates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spinup_settings spinup;
        spinup.cycles = 1;
        spinup.starting_date = unset_date();
        spinup.ending_date = unset_date();
        Error error;
        // Steps 12 and 0 lie outside the 10 inputs, and with no inputs there is no date to fill
        // the unset spin-up start.
        spinup.init_spinup_settings(c.simulation_start, daily(c.n_dates), error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(run_settings, init_keeps_steps_and_copies_values) {
    Simulation_settings s;
    s.istart = 4;
    s.iend = 9;
    Spinup_settings spinup;
    spinup.cycles = 2;
    // The name, dates and spin-up are copied in, but istart and iend are left as they were, so
    // they stay 4 and 9.
    s.init_simulation_settings("basin", step_date(1), step_date(3), spinup);
    EXPECT_EQ(s.name, std::optional<std::string>("basin"));
    EXPECT_EQ(s.starting_date, step_date(1));
    EXPECT_EQ(s.ending_date, step_date(3));
    EXPECT_EQ(s.spinup.cycles, 2);
    EXPECT_EQ(s.istart, 4);
    EXPECT_EQ(s.iend, 9);
    // An empty name is stored as an empty string, not as an absent one.
    s.init_simulation_settings("", step_date(1), step_date(3), spinup);
    EXPECT_EQ(s.name, std::optional<std::string>(""));
}

TEST(run_settings, records_keep_absent_apart_from_empty) {
    Files files;
    EXPECT_FALSE(files.rainfall);
    EXPECT_FALSE(files.groundwaterinfluence);
    files.groundwaterinfluence.emplace();
    // Copying Files copies the optional list. Pushing into the copy leaves the original empty, and
    // an emplaced empty list stays distinct from an absent one.
    Files copy = files;
    ASSERT_TRUE(copy.groundwaterinfluence);
    EXPECT_TRUE(copy.groundwaterinfluence->empty());
    copy.groundwaterinfluence->push_back(Array_string{"infl.txt"});
    EXPECT_TRUE(files.groundwaterinfluence->empty());

    Optimization_settings opti;
    EXPECT_FALSE(opti.selected_watersheds);
    EXPECT_FALSE(opti.transformation);

    const Output_settings out;
    EXPECT_FALSE(out.budget || out.budget_riverflow);
    EXPECT_TRUE(out.metrics && out.parameters && out.toml && out.states);

    const Input_format format;
    EXPECT_FALSE(format.meteo_files);
    EXPECT_EQ(format.time_step.sec_timedelta, 0);
    // The input format's default starting date is a real date, not the unset one, as in the
    // default-date test above.
    EXPECT_FALSE(format.starting_date.is_unset());
}

}  // namespace
