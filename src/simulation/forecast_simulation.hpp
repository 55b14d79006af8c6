// An ensemble forecast: the model run up to an emission date, then once per member year
// of meteorology over the forecast horizon (and once without rain when asked), reduced to
// quantiles when asked and corrected by the error observed at the emission.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/forecast_halflife.hpp"
#include "forecast/forecast_output_collection.hpp"
#include "parameters/forecast_settings.hpp"
#include "simulation/opti_simulation.hpp"

// Steps are numbered from 1 as in Simulation. The emission step is
// forecast_settings.iemission (e) and the horizon its scope_steps (S) following steps:
// every forecast series has S + 1 rows, row 0 being step e. Half-life tables hold one
// row per watershed (tree order) and two columns, column-major: the river half-lives at
// [0, n), the groundwater ones at [n, 2 n). Half-lives count time steps.
struct Forecast_simulation : Opti_simulation {
    Forecast_output_collection forecast_outputs;
    Forecast_settings forecast_settings;  // as given, completed against the input dates
    // Member years in run order; with norain the first year is repeated in front and that
    // first entry is the member without rain.
    std::optional<std::vector<int>> members;

    Simulation_kind kind() const override { return Simulation_kind::forecast; }
    void reset() override { *this = Forecast_simulation{}; }
    std::unique_ptr<Simulation> clone() const override {
        return std::make_unique<Forecast_simulation>(*this);
    }

    // Set-up from the caller's records, which are only read: the settings completed
    // against the rainfall dates, the emission checked against the simulation start, the
    // correction half-lives checked, the member list, the inputs extended by the horizon
    // with the pumping placed from pumping_date, then the simulation over the extended
    // inputs. Stops at the first error.
    void init_forecast(const Forecast_settings& settings, const Simulation_settings& simulation,
                       const Input_collection& inputs, const States_collection& states, const Tree& tree,
                       const Output_settings& outputs, Error& error);

    // With norain, the first member year is repeated in front (the member without rain).
    void set_norain();

    // Every series of the collection (meteorology still in the columns of its files) is
    // followed by scope_steps rows dated one time step apart after the last rainfall date:
    // zeros, or the missing value in the observation series. A series that already runs
    // past that date keeps its own rows there.
    void resize_input_collection(Input_collection& collection, Error& error) const;

    // The pumping of `source` (a series as read, dates increasing) from pumping_date over
    // the scope written into the rows of `target` after the emission step, at most
    // scope_steps of them. Days the source does not give hold 0. Nothing without source
    // values or with pumping_date unset.
    void prepare_pumping(const Input& source, Input& target, int time_step, Error& error) const;

    // The states at the end of the step before the emission: the run from istart to
    // e - 1 when the emission comes later; the spun-up initial states when the emission
    // is istart. They are the simulation's final states too.
    void get_emission_states(States_collection& states, Error& error);

    // One run per member from the emission states over steps e to e + S, each with the
    // meteorology of its own year's window laid over the horizon (the member without rain:
    // no rainfall and no snow or temperature); the members, or their quantiles, go to
    // forecast_outputs. The inputs are as before when it returns, on every path.
    void emit_ensemble_forecast(const States_collection& states, Error& error);

    // result <- the member without rain (with norain) followed by one series per quantile
    // of the year members of `members_out`.
    void set_quantiles(const Forecast_output_collection& members_out, Forecast_output_collection& result) const;

    // Quantile series from member series of equal shapes, by the settings' quantile table
    // (mod_member_quantiles::process_quantiles).
    void process_quantiles(std::span<const Output> member_series, std::span<Output> quantile_series) const;

    // With the correction "halflife", the river flow and the water table of every series
    // corrected by their error at the emission, fading with each watershed's half-life
    // (mod_forecast_halflife::correct_forecast). A kind without observations is left as it is.
    void output_correction(Error& error);

    // Corrects every series by its own error at the emission against `observations`,
    // with one half-life per watershed (0: no correction; mod_forecast_halflife::correct_series).
    void output_correction_halflife(std::span<Output> series, const Input& observations,
                                    std::span<const float> halflives) const;

    // Fits the half-lives of every watershed and kind by hindcast over a two-pass grid
    // (mod_forecast_halflife::fit over this record's hindcasts); `halflives` (2 n) receives
    // them, 0.05 where no hindcast could be scored.
    void main_optim(std::span<float> halflives, Error& error);

    // One hindcast from the start of the simulation to the emission with the candidate
    // half-lives (2 n, used for the watersheds that ask for a fit): per watershed and
    // kind, the root of the mean over the emission steps of each window's mean squared
    // error (NaN where none could be scored).
    void estimate_halflife_error(std::span<const float> candidates, std::span<float> errors, Error& error);

    // Column titles of the member files, 15 characters each: "No_rain" first with
    // norain, then each value right-aligned.
    void set_header(std::span<const int> values, std::vector<std::string>& titles) const;

    // The titles of the member files' columns (set_header of the quantiles or of the
    // member years, as the settings ask).
    std::vector<std::string> member_titles() const;

    // Into the directory: riverflow.csv and watertable.csv of steps 1 to e, then the
    // member files. Every file is attempted; the first failure is reported.
    void write_forecast_sim(std::string_view directory, Error& error) const;

    // Creates "<directory>/forecast" and writes the forecast files there, then, with the
    // toml switch, parameters.toml into the directory: the forecast's own records with the
    // given calibration settings (only read; they may be this record's own). The first
    // failure is reported.
    void write_forecast_simulation_outputs(std::string_view directory,
                                           const Optimization_settings& calibration_settings,
                                           Error& error) const;

private:
    // One sweep of hindcasts scoring every candidate table (2 n each) with
    // mod_forecast_halflife::Hindcast_scores: errors[c] receives the errors of
    // candidates[c]. The windows do not depend on the half-lives, so one sweep serves any
    // number of candidates.
    void hindcast_errors(std::span<const std::vector<float>> candidates, std::vector<std::vector<float>>& errors,
                         Error& error);
};

namespace mod_forecast_simulation {

// The record as a forecast record, or null for another kind.
inline Forecast_simulation* as_forecast(Simulation& simulation) {
    return mod_simulation::is_forecast(simulation) ? static_cast<Forecast_simulation*>(&simulation)
                                                   : nullptr;
}
inline const Forecast_simulation* as_forecast(const Simulation& simulation) {
    return mod_simulation::is_forecast(simulation)
               ? static_cast<const Forecast_simulation*>(&simulation)
               : nullptr;
}

// The decay and the grids of the half-life fit, under the forecast's names too.
using mod_forecast_halflife::decay_factor;
using mod_forecast_halflife::first_grid;
using mod_forecast_halflife::second_grid;

}  // namespace mod_forecast_simulation
