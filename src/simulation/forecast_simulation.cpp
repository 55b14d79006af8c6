#include "simulation/forecast_simulation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "forecast/member_quantiles.hpp"
#include "io/toml_utils.hpp"
#include "utils/fixed_format.hpp"
#include "utils/io.hpp"
#include "utils/text.hpp"

namespace {

constexpr float ln2 = 0.6931472f;
constexpr float first_halflife = 0.05f;  // the fit's initial, fallback and smallest value

std::size_t size(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

std::vector<std::int64_t> counts_of(const Input& series) {
    std::vector<std::int64_t> counts;
    if (!series.dates) return counts;
    counts.reserve(series.dates->size());
    for (const My_date& d : *series.dates) counts.push_back(d.sec_date);
    return counts;
}

// a + b, or nullopt when the sum leaves the 64-bit counts.
std::optional<std::int64_t> add_seconds(std::int64_t a, std::int64_t b) {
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
    ~Horizon_inputs() { restore(); }

    // The series loses its values for one member (it then counts as absent).
    void release(Input* series) {
        for (Kept& k : kept_) {
            if (k.series != series || k.released) continue;
            k.released = std::move(series->data);
            series->data.reset();
        }
    }

    void restore() {
        for (Kept& k : kept_) {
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
        std::vector<float> rows;  // rows_ per column, column-major
        std::optional<std::vector<float>> released;
    };
    int first_;
    int rows_;
    std::vector<Kept> kept_;
};

// `value` when `keep`, else +0 (and x - +0 is x exactly, so an uncorrected value is x
// itself). A mask rather than a branch: with trapping floating point the compiler turns
// no float select into vector code.
inline float kept_if(float value, bool keep) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(keep);
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) & mask);
}

const Input* observations_of(const Input& series) { return series.data ? &series : nullptr; }

// Corrects each series by its error at the emission (row 0) against the observation of
// step `emission`, fading by the factor of each column's half-life over the following rows.
void correct_series(std::span<Output> series, const Input& observations, int emission, std::span<const float> halflives) {
    if (!observations.data || emission < 1 || emission > observations.ntime) return;
    const int n_columns = std::min(observations.nvar, static_cast<int>(halflives.size()));
    std::vector<float> factor(size(n_columns));
    for (int j = 0; j < n_columns; ++j)
        factor[size(j)] = mod_forecast_simulation::decay_factor(halflives[size(j)]);
    std::vector<float> err(size(n_columns));
    std::vector<float> running(size(n_columns));
    for (Output& s : series) {
        const int columns = std::min(n_columns, s.nvar);
        if (columns <= 0 || s.ntime <= 0 || !s.holds(s.ntime, columns)) continue;
        for (int j = 0; j < columns; ++j) {
            const float observed = observations.column(j)[size(emission - 1)];
            err[size(j)] = observed != observations.nodata ? s.cell(0, j) - observed : 0.0f;
            running[size(j)] = factor[size(j)];
        }
        for (int j = 0; j < columns; ++j)
            if (halflives[size(j)] != 0.0f) s.cell(0, j) = s.cell(0, j) - err[size(j)];
        for (int row = 1; row < s.ntime; ++row) {
            for (int j = 0; j < columns; ++j) s.cell(row, j) = s.cell(row, j) - err[size(j)] * running[size(j)];
            bool all_zero = true;
            for (int j = 0; j < columns; ++j) {
                running[size(j)] = running[size(j)] * factor[size(j)];
                all_zero = all_zero && running[size(j)] == 0.0f;
            }
            // Later rows would only lose 0.
            if (all_zero) break;
        }
    }
}

}  // namespace

namespace mod_forecast_simulation {

bool is_halflife(const std::optional<std::string>& correction) {
    return correction && mod_text::trim_right(*correction) == "halflife";
}

float decay_factor(float h) { return h != 0.0f ? std::exp(-(ln2 / h)) : 0.0f; }

std::vector<float> first_grid(int scope_steps, float& step) {
    float lower = 0.25f;
    const float upper = 4.0f * static_cast<float>(scope_steps);
    step = (upper - lower) / 22.0f;
    lower = lower - step;
    std::vector<float> grid(21);
    for (int k = 1; k <= 21; ++k) grid[size(k - 1)] = lower + static_cast<float>(k) * step;
    return grid;
}

std::vector<float> second_grid(float result, float step) {
    float lower = result - step;
    const float upper = result + step;
    if (lower < first_halflife) lower = first_halflife;
    const float inner = (upper - lower) * 0.0625f;
    std::vector<float> grid(15);
    for (int k = 1; k <= 15; ++k) grid[size(k - 1)] = lower + static_cast<float>(k) * inner;
    return grid;
}

void check_halflives(const Tree& tree, const Input_collection& inputs, const std::optional<std::string>& correction,
                     bool skip_fitted, Error& error) {
    if (!tree.watersheds || !is_halflife(correction)) return;
    for (const Watershed& w : *tree.watersheds) {
        for (const auto& [kind, parameter, observations] :
             {std::tuple{"river", &w.forecast.river, &inputs.riverobs},
              std::tuple{"groundwater", &w.forecast.groundwater, &inputs.groundwaterobs}}) {
            if (observations_of(*observations) == nullptr) continue;
            if ((skip_fitted && parameter->halflife_estimation) || parameter->halflife >= 0.0f) continue;
            set_error(error, "Invalid value " + mod_text::float_text(parameter->halflife) + " of forecast." +
                                 kind + ".halflife for watershed " + std::to_string(w.id) +
                                 ": expected a half-life of 0 or more.");
            return;
        }
    }
}

}  // namespace mod_forecast_simulation

using mod_forecast_simulation::is_halflife;

void Forecast_simulation::init_forecast(const Forecast_settings& settings, const Simulation_settings& simulation,
                                        const Input_collection& source, const States_collection& states,
                                        const Tree& source_tree, const Output_settings& switches, Error& error) {
    forecast_settings = Forecast_settings(settings);
    if (!forecast_settings.check_choices(error)) return;
    Simulation_settings working_settings = simulation;
    Input_collection working;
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
    if (forecast_settings.emission_date.sec_date < working_settings.starting_date.sec_date) {
        set_error(error, "Emission date older than simulation starting date");
        return;
    }
    // the fit, which Model::run_forecast runs next, replaces the half-lives it estimates
    mod_forecast_simulation::check_halflives(source_tree, source, forecast_settings.correction, true, error);
    if (error) return;

    members = forecast_settings.year_members;
    set_norain();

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
    members->insert(members->begin(), members->front());
}

void Forecast_simulation::resize_input_collection(Input_collection& collection, Error& error) const {
    collection.adjust_observation_size(error);
    if (error) return;
    const int rows = forecast_settings.scope_steps;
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
    for (auto [from, to] : {std::pair{&collection.rainfall, &extension.rainfall},
                            std::pair{&collection.pet, &extension.pet},
                            std::pair{&collection.snow, &extension.snow},
                            std::pair{&collection.temperature, &extension.temperature}}) {
        const Input* s = mod_input_collection::series(*from);
        if (s == nullptr || !s->data) continue;
        to->emplace(std::in_place_type<Input>, extension_of(*s, 0.0f));
    }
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
        for (std::size_t k = 0; k < collection.groundwaterinfluence->size(); ++k) {
            const Input& s = (*collection.groundwaterinfluence)[k];
            if (s.data) (*extension.groundwaterinfluence)[k] = extension_of(s, 0.0f);
        }
    }

    Input_collection joined = collection.add(extension, error);
    if (error) return;
    collection.copy(joined);
}

void Forecast_simulation::prepare_pumping(const Input& source, Input& target, int time_step, Error& error) const {
    if (!source.data || source.data->empty() || source.ntime <= 0) return;
    const My_date& pumping_date = forecast_settings.pumping_date;
    if (pumping_date.is_unset()) return;
    if (!mod_input::is_sized(source) || !mod_input::is_sized(target) || time_step <= 0) {
        set_error(error, "Pumping data not available for forecast.");
        return;
    }
    const std::vector<My_date>& dates = *source.dates;
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        if (dates[i + 1].sec_date > dates[i].sec_date) continue;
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
        if (sec < first || (sec - first) % step != 0 || (sec - first) / step > last_row) return std::nullopt;
        return (sec - first) / step;
    };
    const std::optional<std::int64_t> end_sec = add_seconds(pumping_date.sec_date, forecast_settings.scope.sec_timedelta);
    const std::optional<std::int64_t> i1 = grid_row(pumping_date.sec_date);
    const std::optional<std::int64_t> end_row = end_sec ? grid_row(*end_sec) : std::nullopt;
    if (!i1 || !end_row || *end_row == 0) {
        set_error(error, "Pumping data not available for forecast.");
        return;
    }
    const std::int64_t i2 = *end_row - 1;

    // Written only over the horizon rows of the target.
    const int emission = forecast_settings.iemission;
    std::int64_t count = i2 - *i1 + 1;
    count = std::min<std::int64_t>(count, forecast_settings.scope_steps);
    count = std::min<std::int64_t>(count, std::int64_t{target.ntime} - emission);
    if (count <= 0 || emission < 1) return;

    const int columns = std::min(source.nvar, target.nvar);
    for (std::int64_t r = 0; r < count; ++r) {
        const std::int64_t sec = first + (*i1 + r) * step;
        const auto it = std::lower_bound(dates.begin(), dates.end(), sec,
                                         [](const My_date& d, std::int64_t s) { return d.sec_date < s; });
        const bool given = it != dates.end() && it->sec_date == sec;
        const auto source_row = static_cast<std::size_t>(it - dates.begin());
        const auto target_row = static_cast<std::size_t>(emission + r);
        for (int j = 0; j < columns; ++j)
            target.column(j)[target_row] = given ? source.column(j)[source_row] : 0.0f;
    }
}

void Forecast_simulation::get_emission_states(States_collection& states, Error& error) {
    states = States_collection{};
    states.allocate_states(tree.nwatershed, tree.sizes, output_settings.budget_riverflow);
    const int emission = forecast_settings.iemission;
    const int start = simulation_settings.istart;
    if (start >= emission) return;
    super_run(start, emission - 1, error);
    if (error) return;
    set_final_states(error);
    if (error) return;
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
        const int s = mod_dates::find_step(counts, member_date);
        const int e = window_end ? mod_dates::find_step(counts, *window_end) : 0;
        const int count = s > 0 && e > s ? std::min(e - s, scope) : 0;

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

        set_states(states, emission - 1, std::nullopt, error);
        if (error) return;
        run_strahler(emission, emission + scope, error);
        if (error) return;

        for (auto [from, to] : {std::pair{&outputs.riverflow, &(*results.riverflow)[size(k)]},
                                std::pair{&outputs.watertable, &(*results.watertable)[size(k)]}}) {
            for (int j = 0; j < n; ++j) {
                const float* column = from->column(j).data() + (emission - 1);
                std::copy(column, column + scope + 1, to->column(j).data());
            }
        }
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
    const int first = fs.norain ? 1 : 0;
    std::vector<Datetime> calendar;
    if (fs.dates)
        for (const My_date& d : *fs.dates) calendar.push_back(d.date);
    Forecast_output_collection q;
    q.init_forecast_output_collection(fs.scope_steps + 1, tree.nwatershed, n_quantiles + first, calendar);

    const auto reduce = [&](const std::optional<std::vector<Output>>& from, std::vector<Output>& to) {
        if (!from) return;
        const std::span<const Output> all(*from);
        if (fs.norain && !all.empty()) to.front() = all.front();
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
    if (!is_halflife(forecast_settings.correction)) return;
    mod_forecast_simulation::check_halflives(tree, inputs, forecast_settings.correction, false, error);
    if (error || !tree.watersheds) return;
    std::vector<float> halflives;
    halflives.reserve(tree.watersheds->size());
    if (inputs.riverobs.data && forecast_outputs.riverflow) {
        for (const Watershed& w : *tree.watersheds) halflives.push_back(w.forecast.river.halflife);
        output_correction_halflife(*forecast_outputs.riverflow, inputs.riverobs, halflives);
    }
    halflives.clear();
    if (inputs.groundwaterobs.data && forecast_outputs.watertable) {
        for (const Watershed& w : *tree.watersheds) halflives.push_back(w.forecast.groundwater.halflife);
        output_correction_halflife(*forecast_outputs.watertable, inputs.groundwaterobs, halflives);
    }
}

void Forecast_simulation::output_correction_halflife(std::span<Output> series, const Input& observations,
                                                     std::span<const float> halflives) const {
    correct_series(series, observations, forecast_settings.iemission, halflives);
}

void Forecast_simulation::hindcast_errors(std::span<const std::vector<float>> candidates,
                                          std::vector<std::vector<float>>& errors, Error& error) {
    const int n = tree.nwatershed;
    const int scope = forecast_settings.scope_steps;
    const int last_emission = forecast_settings.iemission;
    const int first_emission = simulation_settings.istart;
    const std::size_t n_candidates = candidates.size();
    errors.assign(n_candidates, std::vector<float>(2 * size(n), 0.0f));
    for (const std::vector<float>& table : candidates) {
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
    mod_forecast_simulation::check_halflives(tree, inputs, forecast_settings.correction, true, error);
    if (error) return;

    // Per kind with observations: the half-life of every candidate at every column (the
    // candidate where the watershed asks for a fit, its own value elsewhere), its factor,
    // and the row after which the correction of a candidate's series stops (its every
    // running factor 0), so the scores are those of correcting each series in turn.
    const bool corrected = is_halflife(forecast_settings.correction);
    struct Kind {
        const Input* observations;
        const Output* simulated;
        std::size_t offset;  // of the kind in a table
        int columns;
        std::vector<float> factor;   // [column * n_candidates + candidate]
        std::vector<int> nonzero;    // the same, 1 for a half-life other than 0, else 0
        std::vector<int> stop;       // per candidate: the last corrected row
    };
    std::vector<Kind> kinds;
    for (const auto& [observed, simulated, offset] :
         {std::tuple{observations_of(inputs.riverobs), &outputs.riverflow, std::size_t{0}},
          std::tuple{observations_of(inputs.groundwaterobs), &outputs.watertable, size(n)}}) {
        if (observed == nullptr) continue;
        Kind kind{observed, simulated, offset, std::min(observed->nvar, n), {}, {}, {}};
        kind.factor.assign(size(kind.columns) * n_candidates, 0.0f);
        kind.nonzero.assign(size(kind.columns) * n_candidates, 0);
        kind.stop.assign(n_candidates, 0);
        for (std::size_t c = 0; c < n_candidates && corrected; ++c) {
            int stop = 0;
            for (int j = 0; j < kind.columns; ++j) {
                const Watershed& w = (*tree.watersheds)[size(j)];
                const Forecast_parameter& p = offset == 0 ? w.forecast.river : w.forecast.groundwater;
                const float h = p.halflife_estimation ? candidates[c][offset + size(j)] : p.halflife;
                if (!(h >= 0.0f)) {
                    set_error(error, "Half-life candidates must be 0 or more.");
                    return;
                }
                const float f = mod_forecast_simulation::decay_factor(h);
                kind.factor[size(j) * n_candidates + c] = f;
                kind.nonzero[size(j) * n_candidates + c] = h != 0.0f ? 1 : 0;
                int underflow = scope;
                float running = f;
                for (int s = 1; s <= scope; ++s) {
                    running = running * f;
                    if (running == 0.0f) {
                        underflow = s;
                        break;
                    }
                }
                stop = std::max(stop, underflow);
            }
            kind.stop[c] = stop;
        }
        kinds.push_back(std::move(kind));
    }

    std::vector<int> contributions(2 * size(n), 0);
    std::vector<float> running(n_candidates);
    std::vector<float> sums(n_candidates);
    const auto score = [&](int emission) {
        for (const Kind& kind : kinds) {
            const Input& o = *kind.observations;
            const float missing = o.nodata;
            // Rows 0 .. scope - 1 of the window: the emission step and the next scope - 1.
            const int rows = std::min(scope, o.ntime - (emission - 1));
            for (int j = 0; j < kind.columns; ++j) {
                const float* observed = o.column(j).data() + (emission - 1);
                const float* simulated = kind.simulated->column(j).data() + (emission - 1);
                int scored = 0;
                for (int t = 0; t < rows; ++t) scored += observed[t] != missing ? 1 : 0;
                if (scored == 0) continue;
                const float err = observed[0] != missing ? simulated[0] - observed[0] : 0.0f;
                const float* factor = kind.factor.data() + size(j) * n_candidates;
                const int* nonzero = kind.nonzero.data() + size(j) * n_candidates;
                const int* stop = kind.stop.data();
                float* r = running.data();
                float* sum = sums.data();
                for (std::size_t c = 0; c < n_candidates; ++c) {
                    r[c] = factor[c];
                    sum[c] = 0.0f;
                }
                if (rows > 0 && observed[0] != missing) {
                    for (std::size_t c = 0; c < n_candidates; ++c) {
                        const float removed = kept_if(err, nonzero[c] != 0);
                        const float d = (simulated[0] - removed) - observed[0];
                        sum[c] = sum[c] + d * d;
                    }
                }
                for (int t = 1; t < rows; ++t) {
                    if (observed[t] != missing) {
                        const float x = simulated[t];
                        const float y = observed[t];
                        for (std::size_t c = 0; c < n_candidates; ++c) {
                            const float removed = kept_if(err * r[c], t <= stop[c]);
                            const float d = (x - removed) - y;
                            sum[c] = sum[c] + d * d;
                        }
                    }
                    for (std::size_t c = 0; c < n_candidates; ++c) r[c] = r[c] * factor[c];
                }
                const std::size_t cell = kind.offset + size(j);
                for (std::size_t c = 0; c < n_candidates; ++c)
                    errors[c][cell] = errors[c][cell] + sums[c] / static_cast<float>(scored);
                ++contributions[cell];
            }
        }
    };

    outputs.init_to_zeros();
    local_run = mod_simulation::local_run_standard;
    States_collection states;
    apply_spinup(init_states, states, error);
    if (error) return;
    set_states(states, first_emission - 1, std::nullopt, error);
    if (error) return;
    for (int emission = first_emission; emission <= last_emission; ++emission) {
        get_states(states, emission, error);
        if (error) return;
        run_strahler(emission, emission + scope, error);
        if (error) return;
        score(emission);
        // Back to the continuous run, one step further.
        set_states(states, emission, std::nullopt, error);
        if (error) return;
        run_strahler(emission, emission, error);
        if (error) return;
    }
    for (std::vector<float>& table : errors)
        for (std::size_t cell = 0; cell < table.size(); ++cell)
            table[cell] = std::sqrt(table[cell] / static_cast<float>(contributions[cell]));
}

void Forecast_simulation::estimate_halflife_error(std::span<const float> candidates, std::span<float> errors,
                                                  Error& error) {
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
    std::vector<float> result(cells, first_halflife);
    std::vector<float> best(cells, 1e10f);
    // Candidates are kept in the order they are tried: a later one replaces the result
    // only when strictly better, and NaN never does.
    const auto keep_best = [&](const std::vector<std::vector<float>>& tables,
                               const std::vector<std::vector<float>>& errors) {
        for (std::size_t c = 0; c < tables.size(); ++c)
            for (std::size_t i = 0; i < cells; ++i)
                if (errors[c][i] < best[i]) {
                    best[i] = errors[c][i];
                    result[i] = tables[c][i];
                }
    };

    float step = 0.0f;
    const std::vector<float> first = mod_forecast_simulation::first_grid(forecast_settings.scope_steps, step);
    std::vector<std::vector<float>> tables;
    for (const float candidate : first) tables.emplace_back(cells, candidate);
    std::vector<std::vector<float>> errors;
    hindcast_errors(tables, errors, error);
    if (error) return;
    keep_best(tables, errors);

    tables.assign(15, std::vector<float>(cells));
    for (std::size_t i = 0; i < cells; ++i) {
        const std::vector<float> second = mod_forecast_simulation::second_grid(result[i], step);
        for (std::size_t k = 0; k < second.size(); ++k) tables[k][i] = second[k];
    }
    hindcast_errors(tables, errors, error);
    if (error) return;
    keep_best(tables, errors);

    std::copy(result.begin(), result.end(), halflives.begin());
}

void Forecast_simulation::set_header(std::span<const int> values, std::vector<std::string>& titles) const {
    titles.clear();
    if (forecast_settings.norain) titles.emplace_back("No_rain        ");
    for (const int v : values) {
        std::string title;
        mod_fixed_format::append_int(title, v, mod_fixed_format::I15);
        titles.push_back(std::move(title));
    }
}

std::vector<std::string> Forecast_simulation::member_titles() const {
    const Forecast_settings& fs = forecast_settings;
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

void Forecast_simulation::write_forecast_simulation_outputs(std::string_view directory, Error& error) const {
    error.reset();
    const std::string d = mod_io::trim_path(directory);
    const std::string forecast_directory = d + "/forecast";
    mod_io::create_directory(forecast_directory, error);
    if (error) return;
    write_forecast_sim(forecast_directory, error);
    if (!output_settings.toml) return;
    Error toml_error;
    mod_toml_utils::to_toml(d + "/parameters.toml", inputs.files, inputs.input_format, output_settings,
                            simulation_settings, optimization_settings, forecast_settings, tree, toml_error);
    if (toml_error && !error) error = std::move(toml_error);
}
