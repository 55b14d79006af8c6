/*
 * Gathers the meteorological series (rainfall, PET, snow, temperature, each held as one of the
 * configured series kinds) and the observation series (river and groundwater observations,
 * pumpings, groundwater influences) of one run. init_input_collection stores the format, paths and
 * watershed count; load_inputs then reads every non-blank path and checks that rainfall and PET
 * exist, that the other meteo series share the rainfall dates, and that observations have one
 * column per watershed. set_deltat derives the model step from the rainfall dates, and adjust_size
 * and adjust_observation_size need it: they lay each observation on the rainfall dates, extended
 * by that step. apply_meteo_weights turns meteo columns into watershed columns, and add joins two
 * collections end to end.
 */
#include "input_collection.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "utils/io.hpp"

namespace {

// Becomes the nodata of riverobs after reading; any NaN or infinity read into that series is
// replaced by it.
constexpr float river_missing = -2.0f;
// Same role as river_missing, for groundwaterobs.
constexpr float groundwater_missing = 9999.0f;

// An absent path, or one that trims to nothing, means the series is not read.
bool is_blank(const std::optional<std::string>& path) {
    return !path || mod_io::trim_path(*path).empty();
}

// Negative counts give 0, so they cannot wrap into huge unsigned sizes.
std::size_t size(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// The rainfall with at least one row, which every alignment starts from.
const Input* rainfall_rows(const std::optional<Meteo_input>& rainfall, Error& error) {
    const Input* rain = mod_input_collection::series(rainfall);
    if (rain == nullptr || !rain->data) {
        set_error(error, "Rainfall required.");
        return nullptr;
    }
    // A row is needed because the alignment reads the last rainfall date with back().
    if (rain->ntime <= 0 || !mod_input::is_sized(*rain)) {
        set_error(error, "Rainfall required: the rainfall series holds no row.");
        return nullptr;
    }
    return rain;
}

// A step in the largest whole unit, then in seconds: "2 days (172800 s)".
std::string step_text(std::int64_t seconds) {
    struct Unit {
        std::int64_t seconds;
        const char* name;
    };
    static constexpr Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    const Unit* unit = units;
    while (seconds % unit->seconds != 0) ++unit;
    // The loop ends at the first unit that divides the step, at the latest seconds. Example: 5400
    // is not a whole number of days or hours but is of minutes, giving "90 minutes (5400 s)".
    const std::int64_t count = seconds / unit->seconds;
    return std::to_string(count) + " " + unit->name + (count == 1 ? "" : "s") + " (" + std::to_string(seconds) +
           " s)";
}

// Sizes and reads one series by the operations of its kind (Input or Multiple_inputs),
// in one pass over each file.
template <class Series>
void read_series(const Input_format& format, Series& s, std::string_view path, Error& error) {
    // The starting date and step only serve files without dates. The error is cleared before
    // loading because load_file stops whenever it finds error set after a step.
    s.init_input(format.starting_date, format.time_step.sec_timedelta);
    error.reset();
    s.load_file(path, error);
}

// Both series joinable: present (when required), sized, with the same columns.
bool joinable(const char* name, const Input* a, const Input* b, Error& error) {
    // Only presence and column counts are tested here; Input::add and add_obs test that values and
    // dates match the sizes.
    if (a == nullptr || b == nullptr || !a->data || !b->data) {
        set_error(error, std::string("Cannot join the collections: ") + name + " missing.");
        return false;
    }
    if (a->nvar != b->nvar) {
        set_error(error, std::string("Cannot join the collections: ") + name + " of " +
                             std::to_string(a->nvar) + " and " + std::to_string(b->nvar) + " columns.");
        return false;
    }
    return true;
}

}  // namespace

namespace mod_input_collection {

// The Input part of whichever alternative the component holds; nullptr when the component holds
// none.
Input* series(std::optional<Meteo_input>& component) {
    if (!component) return nullptr;
    return std::visit([](Input& s) -> Input* { return &s; }, *component);
}

const Input* series(const std::optional<Meteo_input>& component) {
    if (!component) return nullptr;
    return std::visit([](const Input& s) -> const Input* { return &s; }, *component);
}

// A component with a series but no values counts as absent; check_meteo_size and
// adjust_observation_size drop empty values this way.
bool present(const std::optional<Meteo_input>& component) {
    const Input* s = series(component);
    return s != nullptr && s->data.has_value();
}

bool present(const Input& s) { return s.data.has_value(); }

// values holds rows × ncol floats and result rows × nw floats, both column-major. Watershed j
// gets, at each step, the weighted mean of its listed columns: with columns {0, 2}, weights {1, 3}
// and values 2 and 6 at one step, the result is (2·1 + 6·3) / 4 = 5.
void apply_weights(std::span<const float> values, int rows, int ncol, const Tree& tree,
                   std::span<float> result, Error& error) {
    const int nw = tree.nwatershed;
    const std::size_t n_rows = size(rows);
    // All sizes are checked before any indexing, so the pointer arithmetic below stays inside both
    // spans.
    if (rows < 0 || ncol < 0 || nw < 0 || values.size() < n_rows * size(ncol) ||
        result.size() < n_rows * size(nw) || !tree.watersheds || tree.watersheds->size() < size(nw)) {
        set_error(error, "Meteorological weighting: the series or the tree do not match their sizes.");
        return;
    }
    // Every watershed is tested before anything is stored.
    std::vector<float> weight_sums(size(nw));
    for (int j = 0; j < nw; ++j) {
        const Meteo& meteo = (*tree.watersheds)[static_cast<std::size_t>(j)].meteo;
        const std::string position = std::to_string(j + 1);
        const auto& c = meteo.columns;
        // Columns must be listed, be no more than ncol in number, and each lie in [0, ncol); an
        // empty list passes here but fails the weight sum below.
        if (!c || c->size() > size(ncol) ||
            (!c->empty() && (*std::min_element(c->begin(), c->end()) < 0 ||
                             *std::max_element(c->begin(), c->end()) >= ncol))) {
            set_error(error, "Error in meteo.columns for watershed " + position);
            return;
        }
        const auto& w = meteo.weights;
        if (!w || w->size() != c->size()) {
            set_error(error, "Error in meteo.weights for watershed " + position);
            return;
        }
        // An empty list or weights summing to 0 would give every step a NaN forcing.
        float sum = 0.0f;
        for (const float x : *w) sum += x;
        if (sum == 0.0f || !std::isfinite(sum)) {
            set_error(error, "Error in meteo.weights for watershed " + position +
                                 ": the weights must sum to a finite number other than 0.");
            return;
        }
        weight_sums[static_cast<std::size_t>(j)] = sum;
    }
    for (int j = 0; j < nw; ++j) {
        const Meteo& meteo = (*tree.watersheds)[static_cast<std::size_t>(j)].meteo;
        float* out = result.data() + static_cast<std::size_t>(j) * n_rows;
        // Zeroing first matters because a caller may pass the same result buffer for several
        // series.
        std::fill(out, out + n_rows, 0.0f);
        // Column by column, so each step's sum is taken in list order.
        for (std::size_t k = 0; k < meteo.columns->size(); ++k) {
            const float* in = values.data() + size((*meteo.columns)[k]) * n_rows;
            const float weight = (*meteo.weights)[k];
            for (std::size_t i = 0; i < n_rows; ++i) out[i] += in[i] * weight;
        }
        const float sum = weight_sums[static_cast<std::size_t>(j)];
        for (std::size_t i = 0; i < n_rows; ++i) out[i] = out[i] / sum;
    }
}

// The joined series is o1 then o2, where o1 has been aligned on the first rainfall, with rows past
// its last date. Those extra rows cover the first steps of o2, so o2 starts after them. Example:
// 10 rainfall rows, o1 of 12 and o2 of 5 give 15 rows: o1's 12, then o2 from its third row.
void add_obs(const Input& o1, const Input& o2, const Input& rainfall, Input& result, Error& error) {
    if (!mod_input::is_sized(o1) || !mod_input::is_sized(o2) || !rainfall.dates) {
        set_error(error, "Cannot join a series whose values or dates do not match its size.");
        return;
    }
    if (o1.nvar != o2.nvar) {
        set_error(error, "Cannot join series of " + std::to_string(o1.nvar) + " and " +
                             std::to_string(o2.nvar) + " columns.");
        return;
    }
    const std::size_t l1 = size(o1.ntime);
    const std::size_t l2 = size(o2.ntime);
    const std::size_t lr = rainfall.dates->size();
    // Without l1 ≥ lr, from_first − lr would wrap below zero.
    if (l1 < lr) {
        set_error(error, "Cannot join a series shorter than the rainfall: align it first.");
        return;
    }
    Input joined;
    joined.allocate_from_integer(static_cast<int>(lr + l2), o1.nvar);
    joined.nodata = o1.nodata;
    const std::size_t rows = lr + l2;
    // When o1 reaches past the end of o2, it fills every row and nothing of o2 is taken.
    const std::size_t from_first = std::min(l1, rows);
    for (int j = 0; j < o1.nvar; ++j) {
        const auto a = o1.column(j);
        const auto b = o2.column(j);
        const auto out = joined.column(j);
        std::copy_n(a.begin(), from_first, out.begin());
        // Rows of o2 whose steps the first series already covers are skipped.
        std::copy(b.begin() + static_cast<std::ptrdiff_t>(from_first - lr), b.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(from_first));
    }
    std::copy_n(o1.dates->begin(), from_first, joined.dates->begin());
    std::copy(o2.dates->begin() + static_cast<std::ptrdiff_t>(from_first - lr), o2.dates->end(),
              joined.dates->begin() + static_cast<std::ptrdiff_t>(from_first));
    // result is only replaced once the whole join has succeeded; on any error it is left as it
    // was.
    result.copy(joined);
}

}  // namespace mod_input_collection

using mod_input_collection::present;

// Any meteo series already held is replaced by an empty one of the configured kind.
void Input_collection::init_input_collection(const Input_format& format, const Files& paths,
                                             int n_watersheds) {
    input_format = format;
    files = paths;
    nwatershed = n_watersheds;
    allocate_all_meteo_inputs();
}

void Input_collection::allocate_all_meteo_inputs() {
    allocate_meteo_input(rainfall);
    allocate_meteo_input(pet);
    allocate_meteo_input(snow);
    allocate_meteo_input(temperature);
}

void Input_collection::allocate_meteo_input(std::optional<Meteo_input>& component) const {
    // The configured kind follows input_format.meteo_files: Multiple_inputs when it is set, Input
    // otherwise.
    if (input_format.meteo_files) component.emplace(std::in_place_type<Multiple_inputs>);
    else component.emplace(std::in_place_type<Input>);
}

// Each check assumes the reads before it succeeded, so the first error ends the sequence. The step
// and the alignment of observations are left to set_deltat and adjust_observation_size.
void Input_collection::load_inputs(Error& error) {
    error.reset();
    read_meteo_from_files(error);
    if (error) return;
    read_observation_from_files(error);
    if (error) return;
    check_required_field(error);
    if (error) return;
    check_meteo_size(error);
    if (error) return;
    check_watershed_size(error);
}

void Input_collection::read_data_from_files(Error& error) {
    // Fresh components, so a series from an earlier read does not survive a path that is now
    // blank. Nothing is checked afterwards.
    allocate_all_meteo_inputs();
    read_meteo_from_files(error);
    if (error) return;
    read_observation_from_files(error);
}

void Input_collection::read_input_from_file(std::optional<Meteo_input>& component, std::string_view path,
                                            Error& error) {
    // A component that holds no series gets one of the configured kind.
    if (!component) allocate_meteo_input(component);
    // The generic lambda calls the load and sizing operations of the alternative actually held.
    std::visit([&](auto& s) { read_series(input_format, s, path, error); }, *component);
}

void Input_collection::read_input_from_file(Input& s, std::string_view path, Error& error) const {
    read_series(input_format, s, path, error);
}

void Input_collection::read_meteo_from_files(Error& error) {
    const std::pair<const std::optional<std::string>*, std::optional<Meteo_input>*> meteo[] = {
        {&files.rainfall, &rainfall}, {&files.pet, &pet}, {&files.snow, &snow}, {&files.temperature, &temperature}};
    for (const auto& [path, component] : meteo) {
        // A blank path leaves its component as allocated, which present then reports as absent.
        if (is_blank(*path)) continue;
        read_input_from_file(*component, **path, error);
        if (error) return;
    }
}

void Input_collection::read_observation_from_files(Error& error) {
    const struct {
        const std::optional<std::string>& path;
        Input& series;
        std::optional<float> missing;
    } observations[] = {
        {files.riverobs, riverobs, river_missing},
        {files.riverpumping, riverpumping, std::nullopt},
        {files.groundwaterobs, groundwaterobs, groundwater_missing},
        {files.groundwaterpumping, groundwaterpumping, std::nullopt},
    };
    for (const auto& o : observations) {
        if (is_blank(o.path)) continue;
        read_input_from_file(o.series, *o.path, error);
        if (error) return;
        // Pumping series keep whatever missing value and values their files give.
        if (!o.missing || !o.series.data) continue;
        o.series.nodata = *o.missing;
        // A NaN or an infinity (as a data frame writes a gap) is no observation: kept,
        // it would make every score of its column NaN.
        for (float& v : *o.series.data)
            if (!std::isfinite(v)) v = o.series.nodata;
    }
    if (!files.groundwaterinfluence) return;
    const auto& paths = *files.groundwaterinfluence;
    // One empty series per listed path, so index k always matches path k even when a path is
    // blank.
    groundwaterinfluence.emplace(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (is_blank(paths[k].string)) continue;
        read_input_from_file((*groundwaterinfluence)[k], *paths[k].string, error);
        if (error) return;
    }
}

void Input_collection::check_required_field(Error& error) const {
    // Rainfall is tested first, so a run missing both is reported as missing rainfall.
    if (!present(rainfall)) {
        set_error(error, "Rainfall required.");
        return;
    }
    if (!present(pet)) {
        set_error(error, "PET required.");
        return;
    }
    // Every alignment starts from the last rainfall date.
    if (mod_input_collection::series(rainfall)->ntime <= 0)
        set_error(error, "Rainfall required: the rainfall series holds no row.");
}

void Input_collection::check_size(const Input& s, Error& error) const {
    const Input* rain = mod_input_collection::series(rainfall);
    // A series without dates counts as having 0 rows, so two dateless series compare as equal.
    const std::size_t n = rain != nullptr && rain->dates ? rain->dates->size() : 0;
    const std::size_t m = s.dates ? s.dates->size() : 0;
    bool same = n == m;
    // Dates must match row by row to the second: same count and same seconds at every index.
    for (std::size_t i = 0; same && i < n; ++i) same = (*rain->dates)[i].sec_date == (*s.dates)[i].sec_date;
    if (!same) set_error(error, "Inconsistent dates between meteorological inputs.");
}

void Input_collection::check_meteo_size(Error& error) {
    if (present(pet)) {
        error.reset();
        check_size(*mod_input_collection::series(pet), error);
        if (error) return;
    }
    for (auto* component : {&snow, &temperature}) {
        if (!present(*component)) continue;
        Input& s = *mod_input_collection::series(*component);
        error.reset();
        // Snow or temperature read with no value is dropped rather than compared, and from then on
        // reads as absent.
        if (s.data->empty()) {
            s.data.reset();
            continue;
        }
        check_size(s, error);
        if (error) return;
    }
}

void Input_collection::check_watershed_size(Error& error) const {
    const std::pair<const Input*, const char*> checked[] = {
        {&riverobs, "riverobs file"},
        {&groundwaterobs, "groundwaterobs file"},
        {&riverpumping, "riverpumping file"},
        {&groundwaterpumping, "groundwaterpumping file"},
    };
    const auto fails = [&](const Input& s, const char* word) {
        // Absent series are skipped; a present one must have exactly one column per watershed.
        if (!present(s) || s.nvar == nwatershed) return false;
        set_error(error, std::string("Tree watershed numbers different from column numbers in the ") + word);
        return true;
    };
    for (const auto& [s, word] : checked)
        if (fails(*s, word)) return;
    if (!groundwaterinfluence) return;
    for (const Input& s : *groundwaterinfluence)
        if (fails(s, "groundwaterinfluence file")) return;
}

// deltat comes from the rainfall dates. With fewer than two rows it is one day, with a warning. A
// step given in the format is taken as is, and constant gaps must equal it. Otherwise the last gap
// is used, and every gap must equal it. Example: dates 0, 3600, 7200 with no given step give 3600;
// a given step of 86400 is refused as "1 day (86400 s)" against "1 hour (3600 s)".
void Input_collection::set_deltat(Error& error) {
    const Input* rain = mod_input_collection::series(rainfall);
    if (rain == nullptr || !rain->data || !rain->dates) {
        set_error(error, "Rainfall required.");
        return;
    }
    const std::vector<My_date>& dates = *rain->dates;
    if (rain->ntime < 2 || dates.size() < 2) {
        deltat = 86400;
        std::cout << "Warning: single date in the data, time step set"
                  << " to one day (default value). Be sure your data are in mm/day." << std::endl;
        return;
    }
    // The last gap is the reference; any other gap that differs marks the dates as variable.
    const std::int64_t last = dates[dates.size() - 1].sec_date - dates[dates.size() - 2].sec_date;
    bool variable = false;
    for (std::size_t i = 0; i + 1 < dates.size(); ++i)
        if (dates[i + 1].sec_date - dates[i].sec_date != last) variable = true;
    const int given = input_format.time_step.sec_timedelta;
    if (given != 0) {
        deltat = given;
        if (given < 0) {
            set_error(error, "The time step of the input format must be positive.");
        } else if (!variable && last != given) {
            // Dates made from the time step always agree with it: these were read from the
            // file, and every step would run as a step of the other length.
            const std::string where = is_blank(files.rainfall)
                                          ? std::string("the rainfall dates")
                                          : "the dates in \"" + mod_io::trim_path(*files.rainfall) + "\"";
            if (last <= 0)
                set_error(error, "Rainfall dates must increase from row to row.");
            else
                set_error(error, "The time step of the input format, " + step_text(given) +
                                     ", contradicts the step of " + where + ", " + step_text(last) + ".");
        }
        return;
    }
    // deltat is an int, so the gap is range-checked before narrowing.
    if (last > std::numeric_limits<int>::max() || last < std::numeric_limits<int>::min()) {
        set_error(error, "The gap between rainfall dates does not fit a 32-bit count of seconds.");
        return;
    }
    deltat = static_cast<int>(last);
    if (variable) set_error(error, "Variable timesteps not allowed.");
    else if (deltat <= 0) set_error(error, "Rainfall dates must increase from row to row.");
}

// result gets the rainfall rows, plus enough steps of deltat to reach the last observation date,
// all nodata except rows whose date equals an observation date exactly. Observation rows at dates
// that match no row are dropped. set_deltat must have run first.
void Input_collection::adjust_size(const Input& obs, Input& result, Error& error) const {
    result = Input{};
    const Input* rain = rainfall_rows(rainfall, error);
    if (error) return;
    if (deltat <= 0) {
        set_error(error, "The model time step is not set.");
        return;
    }
    if (!mod_input::is_sized(obs)) {
        set_error(error, "Cannot align a series whose values or dates do not match its size.");
        return;
    }
    const std::vector<My_date>& rain_dates = *rain->dates;
    const std::int64_t last_rain = rain_dates.back().sec_date;
    int n = rain->ntime;
    if (obs.ntime > 0 && obs.dates->back().sec_date > last_rain) {
        // Steps past the last rainfall date, in single precision as the stored files expect.
        const float q = static_cast<float>(obs.dates->back().sec_date - last_rain) / static_cast<float>(deltat);
        const float extra = std::ceil(q);
        // Keeps n + extra within int before it is converted and added.
        if (!(extra <= static_cast<float>(std::numeric_limits<int>::max() - n))) {
            set_error(error, "Observation dates reach too far past the last rainfall date.");
            return;
        }
        n += static_cast<int>(extra);
    }
    result.allocate_from_integer(n, obs.nvar);
    result.nodata = obs.nodata;
    // Rows that no observation matches read as missing.
    std::fill(result.data->begin(), result.data->end(), obs.nodata);
    std::vector<My_date>& dates = *result.dates;
    std::copy(rain_dates.begin(), rain_dates.end(), dates.begin());
    // Dates past the rainfall continue the last rainfall date by deltat per row.
    for (std::size_t i = rain_dates.size(); i < dates.size(); ++i)
        dates[i].init_from_sec_date(dates[i - 1].sec_date + deltat);

    // Observation rows by date, the first one first among equal dates.
    std::vector<std::pair<std::int64_t, int>> by_date(size(obs.ntime));
    for (int k = 0; k < obs.ntime; ++k) by_date[size(k)] = {(*obs.dates)[size(k)].sec_date, k};
    // Sorting pairs places equal dates in row order, and searching with −1 lands on the first of
    // them.
    std::sort(by_date.begin(), by_date.end());
    const std::size_t n_obs = size(obs.ntime);
    const std::size_t n_rows = size(n);
    for (std::size_t r = 0; r < n_rows; ++r) {
        const std::int64_t sec = dates[r].sec_date;
        const auto it = std::lower_bound(by_date.begin(), by_date.end(), std::pair{sec, -1});
        if (it == by_date.end() || it->first != sec) continue;
        const auto k = size(it->second);
        for (std::size_t j = 0; j < size(obs.nvar); ++j) (*result.data)[j * n_rows + r] = (*obs.data)[j * n_obs + k];
    }
}

void Input_collection::adjust_observation_size(Error& error) {
    const std::pair<Input*, bool> series[] = {
        {&riverobs, false}, {&riverpumping, true}, {&groundwaterobs, false}, {&groundwaterpumping, true}};
    // Each present series is replaced by its aligned form; series with empty values are dropped
    // instead of aligned.
    const auto adjust = [&](Input& s, bool zero_missing) {
        if (!present(s)) return;
        if (s.data->empty()) {
            s.data.reset();
            return;
        }
        Input aligned;
        adjust_size(s, aligned, error);
        if (error) return;
        // A pumping or an influence that is not given takes nothing.
        if (zero_missing)
            for (float& v : *aligned.data)
                if (v == aligned.nodata) v = 0.0f;
        s.copy(aligned);
    };
    for (const auto& [s, zero_missing] : series) {
        adjust(*s, zero_missing);
        if (error) return;
    }
    if (!groundwaterinfluence) return;
    for (Input& s : *groundwaterinfluence) {
        adjust(s, true);
        if (error) return;
    }
}

// Every present meteo series becomes nwatershed columns with the rainfall dates. Rainfall comes
// first, and series handled before a failure stay replaced. The same weighted buffer serves each
// series; apply_weights zeroes each column before summing.
void Input_collection::apply_meteo_weights(const Tree& tree, Error& error) {
    const Input* rain = mod_input_collection::series(rainfall);
    if (rain == nullptr || !rain->data) {
        set_error(error, "Rainfall required.");
        return;
    }
    Input weighted;
    weighted.allocate_from_integer(rain->ntime, tree.nwatershed);
    if (rain->dates) std::copy_n(rain->dates->begin(), std::min(rain->dates->size(), weighted.dates->size()),
                                 weighted.dates->begin());
    const int rain_rows = rain->ntime;
    for (auto* component : {&rainfall, &pet, &temperature, &snow}) {
        if (!present(*component)) continue;
        Input& s = *mod_input_collection::series(*component);
        error.reset();
        // The weighted series has the rainfall's rows: a series of other rows has other dates.
        if (s.ntime != rain_rows) {
            set_error(error, "Inconsistent dates between meteorological inputs.");
            return;
        }
        mod_input_collection::apply_weights(*s.data, s.ntime, s.nvar, tree, *weighted.data, error);
        if (error) return;
        // copy replaces only the Input part of the held series.
        s.copy(weighted);
    }
}

// The collection takes everything from source, except that it keeps its own error when source
// holds none.
void Input_collection::copy(const Input_collection& source) {
    if (&source == this) return;
    Error kept = std::move(error);
    *this = source;
    if (!source.error) error = std::move(kept);
}

// k takes this collection's watershed count, step, files and format, then the join of each series.
// Rainfall and PET must be present and joinable on both sides, while snow and temperature are
// joined only when both hold them. Observations are joined against this collection's rainfall
// rows. On error the partly built k is returned.
Input_collection Input_collection::add(const Input_collection& b, Error& error) const {
    Input_collection k;
    k.nwatershed = nwatershed;
    k.deltat = deltat;
    k.files = files;
    k.input_format = input_format;

    // Used only by the observation joins, which come after rainfall was joined; that join fails
    // when either rainfall is missing, so rain is not null there.
    const Input* rain = mod_input_collection::series(rainfall);
    // An optional series is joined when both hold one, and is otherwise left empty.
    const struct {
        const std::optional<Meteo_input>& a;
        const std::optional<Meteo_input>& b;
        std::optional<Meteo_input>& k;
        const char* name;
        bool required;
    } meteo[] = {{rainfall, b.rainfall, k.rainfall, "rainfall", true},
                 {pet, b.pet, k.pet, "PET", true},
                 {snow, b.snow, k.snow, "snow", false},
                 {temperature, b.temperature, k.temperature, "temperature", false}};
    for (const auto& m : meteo) {
        if (!m.required) {
            // An optional series always leaves k with an empty Input, joined or not.
            m.k.emplace(std::in_place_type<Input>);
            if (!present(m.a) || !present(m.b)) continue;
        }
        const Input* x = mod_input_collection::series(m.a);
        const Input* y = mod_input_collection::series(m.b);
        if (!joinable(m.name, x, y, error)) return k;
        Input joined = x->add(*y, error);
        if (error) return k;
        m.k.emplace(std::in_place_type<Input>, std::move(joined));
    }

    const struct {
        const Input& a;
        const Input& b;
        Input& k;
        const char* name;
    } observations[] = {
        {riverobs, b.riverobs, k.riverobs, "riverobs"},
        {groundwaterobs, b.groundwaterobs, k.groundwaterobs, "groundwaterobs"},
        {riverpumping, b.riverpumping, k.riverpumping, "riverpumping"},
        {groundwaterpumping, b.groundwaterpumping, k.groundwaterpumping, "groundwaterpumping"},
    };
    for (const auto& o : observations) {
        if (!present(o.a) || !present(o.b)) continue;
        if (!joinable(o.name, &o.a, &o.b, error)) return k;
        mod_input_collection::add_obs(o.a, o.b, *rain, o.k, error);
        if (error) return k;
    }

    if (groundwaterinfluence && b.groundwaterinfluence) {
        // Influences are joined pairwise up to the shorter list; pairs where either side is absent
        // stay empty.
        const std::size_t m = std::min(groundwaterinfluence->size(), b.groundwaterinfluence->size());
        k.groundwaterinfluence.emplace(m);
        for (std::size_t i = 0; i < m; ++i) {
            const Input& x = (*groundwaterinfluence)[i];
            const Input& y = (*b.groundwaterinfluence)[i];
            if (!present(x) || !present(y)) continue;
            const std::string name = "groundwaterinfluence " + std::to_string(i + 1);
            if (!joinable(name.c_str(), &x, &y, error)) return k;
            mod_input_collection::add_obs(x, y, *rain, (*k.groundwaterinfluence)[i], error);
            if (error) return k;
        }
    }
    return k;
}
