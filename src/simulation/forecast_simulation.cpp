/*
 * Sets up and runs ensemble forecasts on top of a plain simulation. init_forecast copies the
 * inputs and resolves dates from the rainfall, then extends every series over the forecast horizon
 * and lays pumping across it before init_simulation. get_emission_states runs up to the step
 * before emission and keeps those states. emit_ensemble_forecast restarts from them once per
 * member, shifting that member year's meteorological rows onto the horizon and collecting river
 * flow and water table, with Horizon_inputs putting the original rows back. hindcast_errors reruns
 * a forecast from every emission step to score half-life candidates for the fit, and the write
 * functions save the series and member files.
 */
#include "simulation/forecast_simulation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "forecast/forecast_halflife.hpp"
#include "forecast/member_quantiles.hpp"
#include "io/toml_utils.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/text.hpp"

namespace {

// A negative count is treated as zero.
std::size_t size(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// The rainfall dates as seconds, for mod_dates::find_step; empty when the series has no dates.
std::vector<std::int64_t> counts_of(const Input& series) {
    std::vector<std::int64_t> counts;
    if (!series.dates) return counts;
    counts.reserve(series.dates->size());
    for (const My_date& d : *series.dates) counts.push_back(d.sec_date);
    return counts;
}

// a + b, or nullopt when the sum leaves the 64-bit counts.
std::optional<std::int64_t> add_seconds(std::int64_t a, std::int64_t b) {
    // Checked before adding, so the sum never overflows; e.g. a at the maximum minus 5 and b = 10
    // give nullopt.
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b))
        return std::nullopt;
    return a + b;
}

// Rows from..from + count - 1 of every column moved to rows to..to + count - 1 (0-based),
// the whole window read before it is written, so overlapping windows are moved whole.
void move_rows(Input& series, int from, int to, int count) {
    if (count <= 0 || from == to) return;
    for (int j = 0; j < series.nvar; ++j) {
        float* column = series.column(j).data();
        // Moving up copies forward and moving down copies backward, so no row is overwritten
        // before it is read; e.g. rows 5..8 to 3..6 write row 5 only after reading it.
        if (from > to)
            std::copy(column + from, column + from + count, column + to);
        else
            std::copy_backward(column + from, column + from + count, column + to + count);
    }
}

// The meteorological rows of the horizon as they were before the members, put back after
// each member and whenever the ensemble ends, so every member starts from the same inputs
// and no copy of the whole series is made. Snow and temperature released for the member
// without rain come back too.
class Horizon_inputs {
public:
    // Copies the rows first_row to first_row + rows - 1 of each present meteorological series,
    // column by column.
    Horizon_inputs(Input_collection& inputs, int first_row, int rows)
        : first_(first_row), rows_(rows) {
        for (auto* component : {&inputs.rainfall, &inputs.pet, &inputs.snow, &inputs.temperature}) {
            Input* s = mod_input_collection::series(*component);
            if (s == nullptr || !s->data) continue;
            Kept kept{s, {}, std::nullopt};
            kept.rows.resize(size(rows_) * size(s->nvar));
            for (int j = 0; j < s->nvar; ++j) {
                const float* column = s->column(j).data() + first_;
                std::copy(column, column + rows_, kept.rows.begin() + static_cast<std::ptrdiff_t>(size(j) * size(rows_)));
            }
            kept_.push_back(std::move(kept));
        }
    }
    Horizon_inputs(const Horizon_inputs&) = delete;
    Horizon_inputs& operator=(const Horizon_inputs&) = delete;
    // Restoring on destruction also puts the inputs back when emit_ensemble_forecast returns early
    // on an error.
    ~Horizon_inputs() { restore(); }

    // The series loses its values for one member (it then counts as absent).
    void release(Input* series) {
        for (Kept& k : kept_) {
            if (k.series != series || k.released) continue;
            // Only a kept series not already released loses its data, so a second release cannot
            // overwrite the saved values.
            k.released = std::move(series->data);
            series->data.reset();
        }
    }

    void restore() {
        for (Kept& k : kept_) {
            // The released data is returned first, so the row copy below has storage to write
            // into.
            if (k.released) {
                k.series->data = std::move(k.released);
                k.released.reset();
            }
            for (int j = 0; j < k.series->nvar; ++j) {
                const auto from = k.rows.begin() + static_cast<std::ptrdiff_t>(size(j) * size(rows_));
                std::copy(from, from + rows_, k.series->column(j).data() + first_);
            }
        }
    }

private:
    struct Kept {
        Input* series;
        // e.g. 7 rows and 3 columns are 21 floats, column j starting at 7 * j.
        std::vector<float> rows;  // rows_ per column, column-major
        // The data moved out by release, held until restore.
        std::optional<std::vector<float>> released;
    };
    int first_;
    int rows_;
    std::vector<Kept> kept_;
};

}  // namespace

using mod_forecast_halflife::is_halflife;

void Forecast_simulation::init_forecast(const Forecast_settings& settings, const Simulation_settings& simulation,
                                        const Input_collection& source, const States_collection& states,
                                        const Tree& source_tree, const Output_settings& switches, Error& error) {
    forecast_settings = Forecast_settings(settings);
    // Settings are copied before their choices are checked, so a rejected forecast still replaces
    // them.
    if (!forecast_settings.check_choices(error)) return;
    Simulation_settings working_settings = simulation;
    Input_collection working;
    // All further work is on a copy, so the caller's inputs stay as they are.
    working.copy(source);

    // Dates are resolved from the rainfall: without rows there is nothing to resolve.
    const Input* rain = mod_input_collection::series(working.rainfall);
    if (rain == nullptr || !rain->data || rain->ntime <= 0 || !mod_input::is_sized(*rain)) {
        set_error(error, "Rainfall required.");
        return;
    }
    working.set_deltat(error);
    if (error) return;
    forecast_settings.init(*rain->dates, working.deltat, error);
    if (error) return;
    working_settings.config_simulation_settings(counts_of(*rain), error);
    if (error) return;
    // An emission before the simulation start leaves no run to take emission states from.
    if (forecast_settings.emission_date.sec_date < working_settings.starting_date.sec_date) {
        set_error(error, "Emission date older than simulation starting date");
        return;
    }
    // the fit, which Model::run_forecast runs next, replaces the half-lives it estimates
    mod_forecast_halflife::check_halflives(source_tree, source, forecast_settings.correction, true, error);
    if (error) return;

    members = forecast_settings.year_members;
    // Members come from the year list, with the first year repeated ahead of them for the no-rain
    // run.
    set_norain();

    // Order matters: the horizon rows must exist before prepare_pumping writes over them, and
    // init_simulation takes the extended inputs.
    resize_input_collection(working, error);
    if (error) return;
    prepare_pumping(source.groundwaterpumping, working.groundwaterpumping, working.deltat, error);
    if (error) return;
    prepare_pumping(source.riverpumping, working.riverpumping, working.deltat, error);
    if (error) return;

    init_simulation(working_settings, working, states, source_tree, switches, error);
}

void Forecast_simulation::set_norain() {
    if (!forecast_settings.norain || !members || members->empty()) return;
    // The extra leading member is the slot emit_ensemble_forecast runs without rain, so member
    // counts and titles stay matched.
    members->insert(members->begin(), members->front());
}

void Forecast_simulation::resize_input_collection(Input_collection& collection, Error& error) const {
    collection.adjust_observation_size(error);
    if (error) return;
    const int rows = forecast_settings.scope_steps;
    // Without a horizon only the observation sizes are adjusted.
    if (rows <= 0) return;
    const Input* rain = mod_input_collection::series(collection.rainfall);
    if (rain == nullptr || !rain->data || rain->ntime <= 0 || !mod_input::is_sized(*rain)) {
        set_error(error, "Rainfall required.");
        return;
    }
    if (collection.deltat <= 0) {
        set_error(error, "The model time step is not set.");
        return;
    }

    std::vector<My_date> dates(size(rows));
    const std::int64_t last = rain->dates->back().sec_date;
    // The horizon dates continue one time step apart after the last rainfall date; e.g. last 1000
    // with a step of 86400 and 3 rows give 87400, 173800 and 260200.
    for (int k = 0; k < rows; ++k) {
        const auto sec = add_seconds(last, std::int64_t{collection.deltat} * (k + 1));
        if (!sec) {
            set_error(error, "Forecast horizon reaches past the last representable date.");
            return;
        }
        dates[size(k)].init_from_sec_date(*sec);
    }
    // `rows` rows of `fill` in the columns of the series they follow.
    const auto extension_of = [&](const Input& s, float fill) {
        Input x;
        x.allocate_from_integer(rows, s.nvar);
        std::fill(x.data->begin(), x.data->end(), fill);
        *x.dates = dates;
        x.nodata = s.nodata;
        return x;
    };

    Input_collection extension;
    extension.nwatershed = collection.nwatershed;
    extension.files = collection.files;
    extension.input_format = collection.input_format;
    extension.deltat = collection.deltat;
    // The meteorological series are extended with zeros; members later move their own rows over
    // them.
    for (auto [from, to] : {std::pair{&collection.rainfall, &extension.rainfall},
                            std::pair{&collection.pet, &extension.pet},
                            std::pair{&collection.snow, &extension.snow},
                            std::pair{&collection.temperature, &extension.temperature}}) {
        const Input* s = mod_input_collection::series(*from);
        if (s == nullptr || !s->data) continue;
        to->emplace(std::in_place_type<Input>, extension_of(*s, 0.0f));
    }
    // Observations are filled with their nodata so the horizon counts as unobserved; pumping with
    // zeros, which prepare_pumping may overwrite.
    for (auto [from, to, fill_missing] :
         {std::tuple{&collection.riverobs, &extension.riverobs, true},
          std::tuple{&collection.groundwaterobs, &extension.groundwaterobs, true},
          std::tuple{&collection.riverpumping, &extension.riverpumping, false},
          std::tuple{&collection.groundwaterpumping, &extension.groundwaterpumping, false}}) {
        if (!from->data) continue;
        *to = extension_of(*from, fill_missing ? from->nodata : 0.0f);
    }
    if (collection.groundwaterinfluence) {
        extension.groundwaterinfluence.emplace(collection.groundwaterinfluence->size());
        // Each groundwater influence entry is extended on its own; entries without data stay
        // empty.
        for (std::size_t k = 0; k < collection.groundwaterinfluence->size(); ++k) {
            const Input& s = (*collection.groundwaterinfluence)[k];
            if (s.data) (*extension.groundwaterinfluence)[k] = extension_of(s, 0.0f);
        }
    }

    // The collection is replaced only when the join succeeds.
    Input_collection joined = collection.add(extension, error);
    if (error) return;
    collection.copy(joined);
}

void Forecast_simulation::prepare_pumping(const Input& source, Input& target, int time_step, Error& error) const {
    if (!source.data || source.data->empty() || source.ntime <= 0) return;
    const My_date& pumping_date = forecast_settings.pumping_date;
    // Without a pumping date the horizon pumping stays zero.
    if (pumping_date.is_unset()) return;
    if (!mod_input::is_sized(source) || !mod_input::is_sized(target) || time_step <= 0) {
        set_error(error, "Pumping data not available for forecast.");
        return;
    }
    const std::vector<My_date>& dates = *source.dates;
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        if (dates[i + 1].sec_date > dates[i].sec_date) continue;
        // i + 2 is the 1-based row of the later of the two dates.
        set_error(error, "Pumping dates must increase from row to row (row " + std::to_string(i + 2) +
                             " of the pumping series).");
        return;
    }

    // The source laid on a regular grid of the time step from its first date: row r of
    // the grid is dated first + r * step; a grid date the source does not give holds 0.
    const std::int64_t first = dates.front().sec_date;
    const std::int64_t step = time_step;
    const std::int64_t last_row = (dates.back().sec_date - first) / step;
    const auto grid_row = [&](std::int64_t sec) -> std::optional<std::int64_t> {
        // Only dates on the grid within the source's span have a row; e.g. first 0 and step 3600
        // put 7200 on row 2 and give 7300 no row.
        if (sec < first || (sec - first) % step != 0 || (sec - first) / step > last_row) return std::nullopt;
        return (sec - first) / step;
    };
    const std::optional<std::int64_t> end_sec = add_seconds(pumping_date.sec_date, forecast_settings.scope.sec_timedelta);
    const std::optional<std::int64_t> i1 = grid_row(pumping_date.sec_date);
    const std::optional<std::int64_t> end_row = end_sec ? grid_row(*end_sec) : std::nullopt;
    // An end on grid row 0 would leave no row before it to take.
    if (!i1 || !end_row || *end_row == 0) {
        set_error(error, "Pumping data not available for forecast.");
        return;
    }
    // The window stops one row before the end date, so it covers from the pumping date up to but
    // not including that date plus the scope.
    const std::int64_t i2 = *end_row - 1;

    // Written only over the horizon rows of the target.
    const int emission = forecast_settings.iemission;
    std::int64_t count = i2 - *i1 + 1;
    count = std::min<std::int64_t>(count, forecast_settings.scope_steps);
    // Limited to the horizon length and to the target rows after emission.
    count = std::min<std::int64_t>(count, std::int64_t{target.ntime} - emission);
    if (count <= 0 || emission < 1) return;

    const int columns = std::min(source.nvar, target.nvar);
    for (std::int64_t r = 0; r < count; ++r) {
        const std::int64_t sec = first + (*i1 + r) * step;
        // lower_bound finds a source row with exactly this date; a grid date the source skips
        // gives 0.
        const auto it = std::lower_bound(dates.begin(), dates.end(), sec,
                                         [](const My_date& d, std::int64_t s) { return d.sec_date < s; });
        const bool given = it != dates.end() && it->sec_date == sec;
        const auto source_row = static_cast<std::size_t>(it - dates.begin());
        // Target rows from index emission, i.e. the steps after the emission step.
        const auto target_row = static_cast<std::size_t>(emission + r);
        for (int j = 0; j < columns; ++j)
            target.column(j)[target_row] = given ? source.column(j)[source_row] : 0.0f;
    }
}

void Forecast_simulation::get_emission_states(States_collection& states, Error& error) {
    // The states are rebuilt empty with the tree's sizes before being filled.
    states = States_collection{};
    states.allocate_states(tree.nwatershed, tree.sizes, river_budget());
    const int emission = forecast_settings.iemission;
    const int start = simulation_settings.istart;
    // An emission on the first simulated step runs no step before it: the members start
    // from the states a plain run places there, after the spin-up.
    if (start >= emission)
        start_run(emission, emission - 1, error);
    else
        super_run(start, emission - 1, error);
    if (error) return;
    set_final_states(error);
    if (error) return;
    // The states are taken at emission - 1, the step the members start from.
    get_states(states, emission - 1, error);
}

void Forecast_simulation::emit_ensemble_forecast(const States_collection& states, Error& error) {
    const Forecast_settings& fs = forecast_settings;
    const int emission = fs.iemission;
    const int scope = fs.scope_steps;
    if (!members || members->empty() || !fs.dates) {
        set_error(error, "No forecast members: set the forecast up first.");
        return;
    }
    // Every member writes rows emission to emission + scope - 1, which must lie within the
    // simulation's steps.
    if (emission < 1 || scope < 0 || emission + scope > n_steps) {
        set_error(error, "Forecast horizon outside of the simulation steps: set the forecast up again.");
        return;
    }
    check_shapes(error);
    if (error) return;

    Input* rainfall = mod_input_collection::series(inputs.rainfall);
    Input* pet = mod_input_collection::series(inputs.pet);
    Input* snow = mod_input_collection::series(inputs.snow);
    Input* temperature = mod_input_collection::series(inputs.temperature);
    const std::vector<std::int64_t> counts = counts_of(*rainfall);

    const int n = tree.nwatershed;
    const int n_members = static_cast<int>(members->size());
    std::vector<Datetime> calendar;
    calendar.reserve(fs.dates->size());
    for (const My_date& d : *fs.dates) calendar.push_back(d.date);
    Forecast_output_collection results;
    // scope + 1 rows per member: the step before emission, then the horizon.
    results.init_forecast_output_collection(scope + 1, n, n_members, calendar);

    // Rows emission + 1 .. emission + scope (0-based from `emission`) hold the horizon.
    Horizon_inputs horizon(inputs, emission, scope);
    local_run = mod_simulation::local_run_standard;
    for (int k = 0; k < n_members; ++k) {
        const int year = (*members)[size(k)];
        // The member's window: the rows after its date up to its date + scope, both input
        // dates; a date that is not one gives no window.
        const std::int64_t member_date = fs.member_emission(year);
        const std::optional<std::int64_t> window_end = add_seconds(member_date, fs.scope.sec_timedelta);
        // s and e are the input steps of the member date and of that date plus the scope.
        const int s = mod_dates::find_step(counts, member_date);
        const int e = window_end ? mod_dates::find_step(counts, *window_end) : 0;
        // Both dates must be found and in order, otherwise count is 0 and the horizon keeps its
        // extension rows; e.g. s = 400, e = 410 and scope 7 give 7 rows.
        const int count = s > 0 && e > s ? std::min(e - s, scope) : 0;

        // With no-rain, member 0 has zero rainfall over the horizon and runs without snow and
        // temperature.
        if (k == 0 && fs.norain) {
            for (int j = 0; j < rainfall->nvar; ++j) {
                float* column = rainfall->column(j).data();
                std::fill(column + emission, column + emission + scope, 0.0f);
            }
            horizon.release(snow);
            horizon.release(temperature);
        } else {
            move_rows(*rainfall, s, emission, count);
        }
        for (Input* series : {pet, snow, temperature})
            if (series != nullptr && series->data) move_rows(*series, s, emission, count);

        // Every member restarts from the same emission states.
        set_states(states, emission - 1, std::nullopt, error);
        if (error) return;
        run_strahler(emission, emission + scope, error);
        if (error) return;

        for (auto [from, to] : {std::pair{&outputs.riverflow, &(*results.riverflow)[size(k)]},
                                std::pair{&outputs.watertable, &(*results.watertable)[size(k)]}}) {
            for (int j = 0; j < n; ++j) {
                // From output row emission - 1, the step before emission, through the horizon.
                const float* column = from->column(j).data() + (emission - 1);
                std::copy(column, column + scope + 1, to->column(j).data());
            }
        }
        // Restored before the next member, so it does not start from this member's shifted rows.
        horizon.restore();
    }

    if (fs.quantiles_output)
        set_quantiles(results, forecast_outputs);
    else
        forecast_outputs = std::move(results);
}

void Forecast_simulation::set_quantiles(const Forecast_output_collection& members_out,
                                        Forecast_output_collection& result) const {
    const Forecast_settings& fs = forecast_settings;
    const int n_quantiles = fs.quantiles ? static_cast<int>(fs.quantiles->size()) : 0;
    // Slot 0 holds the no-rain member when there is one; quantiles follow it.
    const int first = fs.norain ? 1 : 0;
    std::vector<Datetime> calendar;
    if (fs.dates)
        for (const My_date& d : *fs.dates) calendar.push_back(d.date);
    Forecast_output_collection q;
    q.init_forecast_output_collection(fs.scope_steps + 1, tree.nwatershed, n_quantiles + first, calendar);

    const auto reduce = [&](const std::optional<std::vector<Output>>& from, std::vector<Output>& to) {
        if (!from) return;
        const std::span<const Output> all(*from);
        // The no-rain member is copied as it is; it takes no part in the quantiles.
        if (fs.norain && !all.empty()) to.front() = all.front();
        // Quantiles are taken over the year members only.
        const std::span<const Output> years = all.subspan(std::min(all.size(), size(first)));
        process_quantiles(years, std::span<Output>(to).subspan(size(first)));
    };
    reduce(members_out.riverflow, *q.riverflow);
    reduce(members_out.watertable, *q.watertable);
    result = std::move(q);
}

void Forecast_simulation::process_quantiles(std::span<const Output> member_series,
                                            std::span<Output> quantile_series) const {
    mod_member_quantiles::process_quantiles(forecast_settings.forecast_quantiles, member_series, quantile_series);
}

void Forecast_simulation::output_correction(Error& error) {
    mod_forecast_halflife::correct_forecast(forecast_outputs, tree, inputs, forecast_settings.correction,
                                            forecast_settings.iemission, error);
}

void Forecast_simulation::output_correction_halflife(std::span<Output> series, const Input& observations,
                                                     std::span<const float> halflives) const {
    mod_forecast_halflife::correct_series(series, observations, forecast_settings.iemission, halflives);
}

void Forecast_simulation::hindcast_errors(std::span<const std::vector<float>> candidates,
                                          std::vector<std::vector<float>>& errors, Error& error) {
    const int n = tree.nwatershed;
    const int scope = forecast_settings.scope_steps;
    const int last_emission = forecast_settings.iemission;
    const int first_emission = simulation_settings.istart;
    for (const std::vector<float>& table : candidates) {
        // Each candidate table needs 2n values, one river and one groundwater half-life per
        // watershed.
        if (table.size() != 2 * size(n)) {
            set_error(error, "Half-life candidates need one river and one groundwater value per watershed.");
            return;
        }
    }
    if (scope < 0 || last_emission + scope > n_steps) {
        set_error(error, "Forecast horizon outside of the simulation steps: set the forecast up again.");
        return;
    }
    check_shapes(error);
    if (error) return;
    // the candidates stand in for the half-lives being fitted
    mod_forecast_halflife::check_halflives(tree, inputs, forecast_settings.correction, true, error);
    if (error) return;
    mod_forecast_halflife::Hindcast_scores scores;
    scores.init(candidates, tree, inputs, outputs, scope, is_halflife(forecast_settings.correction), error);
    if (error) return;

    // The outputs are zeroed before the hindcasts write over them.
    outputs.init_to_zeros();
    local_run = mod_simulation::local_run_standard;
    States_collection states;
    apply_spinup(init_states, states, error);
    if (error) return;
    set_states(states, first_emission - 1, std::nullopt, error);
    if (error) return;
    for (int emission = first_emission; emission <= last_emission; ++emission) {
        // The states at this emission are saved before the horizon run moves the model forward.
        get_states(states, emission, error);
        if (error) return;
        run_strahler(emission, emission + scope, error);
        if (error) return;
        scores.score(emission);
        // Back to the continuous run, one step further.
        set_states(states, emission, std::nullopt, error);
        if (error) return;
        run_strahler(emission, emission, error);
        if (error) return;
    }
    scores.errors(errors);
}

void Forecast_simulation::estimate_halflife_error(std::span<const float> candidates, std::span<float> errors,
                                                  Error& error) {
    // A single candidate table, scored through hindcast_errors.
    const std::vector<std::vector<float>> tables{std::vector<float>(candidates.begin(), candidates.end())};
    std::vector<std::vector<float>> out;
    hindcast_errors(tables, out, error);
    if (error) return;
    if (errors.size() < out.front().size()) {
        set_error(error, "Half-life errors need one river and one groundwater value per watershed.");
        return;
    }
    std::copy(out.front().begin(), out.front().end(), errors.begin());
}

void Forecast_simulation::main_optim(std::span<float> halflives, Error& error) {
    const std::size_t cells = 2 * size(tree.nwatershed);
    if (halflives.size() < cells) {
        set_error(error, "Half-life table needs one river and one groundwater value per watershed.");
        return;
    }
    // Only the first 2n cells are handed to the fit, which scores its candidates by calling
    // hindcast_errors through the lambda.
    mod_forecast_halflife::fit(
        forecast_settings.scope_steps, halflives.first(cells),
        [this](std::span<const std::vector<float>> candidates, std::vector<std::vector<float>>& errors,
               Error& e) { hindcast_errors(candidates, errors, e); },
        error);
}

void Forecast_simulation::set_header(std::span<const int> values, std::vector<std::string>& titles) const {
    titles.clear();
    // Padded to 15 characters like the I15 titles that follow it.
    if (forecast_settings.norain) titles.emplace_back("No_rain        ");
    for (const int v : values) {
        std::string title;
        mod_fixed_format::append_int(title, v, mod_fixed_format::I15);
        titles.push_back(std::move(title));
    }
}

std::vector<std::string> Forecast_simulation::member_titles() const {
    const Forecast_settings& fs = forecast_settings;
    // Quantile values title quantile outputs, years title members; the no-rain title keeps their
    // count equal to the series.
    const std::optional<std::vector<int>>& values = fs.quantiles_output ? fs.quantiles : fs.year_members;
    std::vector<std::string> titles;
    set_header(values ? std::span<const int>(*values) : std::span<const int>{}, titles);
    return titles;
}

void Forecast_simulation::write_forecast_sim(std::string_view directory, Error& error) const {
    const std::string d = mod_io::trim_path(directory);
    const int emission = forecast_settings.iemission;
    // Every file is attempted; the first failure is the one reported.
    const auto keep = [&](Error& e) {
        if (e && !error) error = std::move(e);
        e.reset();
    };
    Error e;
    // The plain series are written only up to the emission step.
    outputs.write_riverflow(d + "/riverflow.csv", tree, 1, emission, e);
    keep(e);
    outputs.write_watertable(d + "/watertable.csv", tree, 1, emission, e);
    keep(e);

    const std::vector<std::string> titles = member_titles();
    forecast_outputs.write_riverflow_members(d, tree, titles, e);
    keep(e);
    forecast_outputs.write_watertable_members(d, tree, titles, e);
    keep(e);
}

void Forecast_simulation::write_forecast_simulation_outputs(std::string_view directory,
                                                            const Optimization_settings& calibration_settings,
                                                            Error& error) const {
    // The error is cleared first, so only failures of this call are reported.
    error.reset();
    const std::string d = mod_io::trim_path(directory);
    const std::string forecast_directory = d + "/forecast";
    mod_io::create_directory(forecast_directory, error);
    if (error) return;
    write_forecast_sim(forecast_directory, error);
    // parameters.toml goes into the given directory, not the forecast one, and only when the toml
    // switch is set.
    if (!output_settings.toml) return;
    Error toml_error;
    mod_toml_utils::to_toml(d + "/parameters.toml", inputs.files, inputs.input_format, output_settings,
                            simulation_settings, calibration_settings, forecast_settings, tree, toml_error);
    // A toml failure is reported only when no forecast file has failed.
    if (toml_error && !error) error = std::move(toml_error);
}
