/*
 * Runs single steps on one record at a time, through C entry points that receive each record as
 * the address of a slot holding its pointer and return without effect when a required argument is
 * null. Store entries set the record's half-life divisors from dt where they take one, then run
 * one step, writing results through the output pointers. Tree entries go through wrapper_steps:
 * set_connection checks a whole candidate tree before touching the real one, and
 * steps_to_update_size gives the row count that sizes tree_get_steps_to_update's buffer. Date
 * setting goes through one module-wide set of saved fields shared by every call and every record.
 */
#include "wrapper_steps_ftopy.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "parameters/edijatno_reservoir.hpp"
#include "parameters/groundwater_reservoir.hpp"
#include "parameters/pumping_reservoir.hpp"
#include "parameters/snow_reservoir.hpp"
#include "parameters/thornthwaite_reservoir.hpp"
#include "parameters/transfer_reservoir.hpp"
#include "utils/dates.hpp"

namespace {

// Dereferences the slot; a null slot address gives null, and a null record in the slot also comes
// back as null.
template <class R>
R* record_at(void* const* ptr) {
    return ptr != nullptr ? static_cast<R*>(*ptr) : nullptr;
}

// Fold over &&: true only when every pointer is non-null.
template <class... T>
bool given(const T*... args) {
    return ((args != nullptr) && ...);
}

// The fields the next datetime_set_datetime starts from.
struct Saved_fields {
    std::int32_t year = 1;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
};
// One instance for the whole module, not one per record: a field given to any record's setter
// carries over to later calls on other records.
Saved_fields saved;

// A null value leaves the saved field as it was.
void keep(std::int32_t& field, const std::int32_t* value) {
    if (value != nullptr) field = *value;
}

}  // namespace

namespace wrapper_steps {

// On refusal, error is set and neither ids, links, indices nor derived orders change.
void set_connection(Tree& tree, int rows, int columns, std::span<const std::int32_t> data, Error& error) {
    // n is nwatershed bounded by the vector's size, so a count of 5 over a vector of 4 gives 4;
    // with no vector it is 0 and only a 3 by 0 table passes.
    const int n = tree.watersheds ? std::clamp(tree.nwatershed, 0, static_cast<int>(tree.watersheds->size())) : 0;
    if (rows != 3 || columns < 0 || columns > n) {
        set_error(error, "A connection table has 3 rows and at most " + std::to_string(n) + " columns, not " +
                             std::to_string(rows) + " by " + std::to_string(columns));
        return;
    }
    // Column-major, three values per column: 2 columns need at least 6 values.
    if (data.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {
        set_error(error, "The connection table holds too few values");
        return;
    }
    // The ids and links the tree would have, checked before anything changes.
    Tree candidate;
    candidate.nwatershed = n;
    candidate.watersheds.emplace(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        Watershed& w = (*candidate.watersheds)[static_cast<std::size_t>(j)];
        const Watershed& current = (*tree.watersheds)[static_cast<std::size_t>(j)];
        w.id = current.id;
        w.downstream_id = current.downstream_id;
        // Watersheds past the table keep their current id and link in the candidate, so the checks
        // below still cover the whole tree.
        if (j >= columns) continue;
        // Column j starts at value 3j: the second column (j = 1) reads positions 3, 4 and 5.
        const std::size_t column = static_cast<std::size_t>(j) * 3;
        // Positions count from 1, so column j must name j + 1; this matches what
        // tree_get_connection writes.
        if (data[column] != j + 1) {
            set_error(error, "Column " + std::to_string(j + 1) + " of the connection table gives position " +
                                 std::to_string(data[column]));
            return;
        }
        w.id = data[column + 1];
        w.downstream_id = data[column + 2];
    }
    // A downstream id of 0 passes without lookup; any other must be an id somewhere in the
    // candidate.
    std::unordered_set<int> ids;
    for (const Watershed& w : *candidate.watersheds) ids.insert(w.id);
    for (const Watershed& w : *candidate.watersheds) {
        if (w.downstream_id != 0 && !ids.contains(w.downstream_id)) {
            set_error(error, "Watershed id " + std::to_string(w.id) + " flows into the unknown id " +
                                 std::to_string(w.downstream_id));
            return;
        }
    }
    // Runs on the candidate, so a cycle is refused before anything is copied back.
    candidate.check_topology("the connection table", error);
    if (error) return;
    // Only the table's columns are written back; each also gets its index set to its column.
    for (int j = 0; j < columns; ++j) {
        Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(j)];
        const Watershed& c = (*candidate.watersheds)[static_cast<std::size_t>(j)];
        w.index = j;
        w.id = c.id;
        w.downstream_id = c.downstream_id;
    }
    // The orders and default meteorology are derived again from the links just written.
    tree.set_strahler_order();
    tree.set_default_meteo();
}

// Errors stay in a local Error and are reported only as a 0 count.
int steps_to_update_size(Tree& tree, int id) {
    Error error;
    tree.check_topology("the tree", error);
    if (error) return 0;
    int n = 0;
    tree.get_step_to_update_size(id, n, error, true);
    return error ? 0 : n;
}

}  // namespace wrapper_steps

extern "C" {

// The divisors are rebuilt from dt on every call, so the same record may be stepped with different
// dt; the overflow's half-life uses the other flag value.
void transfer_reservoir_transfer(void* const* ptr, const float* inflow, const std::int32_t* dt, float* runoff,
                                 float* seepage, float* overflow) noexcept {
    auto* store = record_at<Transfer_reservoir>(ptr);
    if (store == nullptr || !given(inflow, dt, runoff, seepage, overflow)) return;
    store->halflife.init_halflife(*dt, false);
    store->overflow.halflife.init_halflife(*dt, true);
    store->transf(*inflow, *runoff, *seepage, *overflow);
}

// drain gives one outflow that is then split into baseflow and drainage; ext_drain must come after
// get_baseflow since it reads the baseflow just written. The level is computed but not returned.
void groundwater_reservoir_transfer(void* const* ptr, const float* inflow, const std::int32_t* dt, float* baseflow,
                                    float* drainage, float* overflow, float* exchanges,
                                    float* unmet_pumping) noexcept {
    auto* store = record_at<Groundwater_reservoir>(ptr);
    if (store == nullptr || !given(inflow, dt, baseflow, drainage, overflow, exchanges, unmet_pumping)) return;
    store->halflife.init_gw_halflife(*dt, false);
    store->overflow.halflife.init_halflife(*dt, false);
    float outflow = 0.0f;
    float level = 0.0f;
    store->drain(*inflow, outflow, *overflow, level, *unmet_pumping);
    store->get_baseflow(outflow, *baseflow);
    store->get_drainage(outflow, *drainage);
    store->ext_drain(*baseflow, *exchanges);
}

// init_snow runs with this call's dt before each step.
void snow_reservoir_production(void* const* ptr, const float* rainfall, const float* pet, const float* snow,
                               const float* temperature, const std::int32_t* dt, float* melt_soil, float* melt,
                               float* runoff, float* aet, float* unsatisfied_pet) noexcept {
    auto* store = record_at<Snow_reservoir>(ptr);
    if (store == nullptr ||
        !given(rainfall, pet, snow, temperature, dt, melt_soil, melt, runoff, aet, unsatisfied_pet))
        return;
    store->init_snow(*dt);
    store->production(*rainfall, *pet, *snow, *temperature, *melt_soil, *melt, *runoff, *aet, *unsatisfied_pet);
}

// No dt here: this step has no half-life to set up.
void thornthwaite_reservoir_production(void* const* ptr, const float* rainfall, const float* pet,
                                       float* effective_rainfall, float* aet, float* unsatisfied_pet) noexcept {
    auto* store = record_at<Thornthwaite_reservoir>(ptr);
    if (store == nullptr || !given(rainfall, pet, effective_rainfall, aet, unsatisfied_pet)) return;
    store->production_thornthwaite(*rainfall, *pet, *effective_rainfall, *aet, *unsatisfied_pet);
}

void edijatno_reservoir_production(void* const* ptr, const float* rainfall, const float* pet,
                                   float* effective_rainfall, float* aet, float* unsatisfied_pet) noexcept {
    auto* store = record_at<Edijatno_reservoir>(ptr);
    if (store == nullptr || !given(rainfall, pet, effective_rainfall, aet, unsatisfied_pet)) return;
    store->production_edijatno(*rainfall, *pet, *effective_rainfall, *aet, *unsatisfied_pet);
}

// The !(x >= 1) test also catches NaN. A divisor of 0 is used as 1 during pumping_budget and is 0
// again afterwards.
void pumping_reservoir_budget(void* const* ptr, const float* inflow, float* flow_out) noexcept {
    auto* store = record_at<Pumping_reservoir>(ptr);
    if (store == nullptr || !given(inflow, flow_out)) return;
    // Only for this step: the record keeps the divisors it holds.
    const float rise = store->halflife_rise.coef;
    const float fall = store->halflife_fall.coef;
    if (!(rise >= 1.0f)) store->halflife_rise.coef = 1.0f;
    if (!(fall >= 1.0f)) store->halflife_fall.coef = 1.0f;
    store->pumping_budget(*inflow, *flow_out);
    store->halflife_rise.coef = rise;
    store->halflife_fall.coef = fall;
}

// Rows past the third and columns past the vector's size stay as they are. With shape (4, 2), the
// second column goes to out[4..6]. The position written is index + 1, the form set_connection
// expects back.
void tree_get_connection(void* const* ptr, const std::int32_t* shape, std::int32_t* out) noexcept {
    const auto* tree = record_at<Tree>(ptr);
    if (tree == nullptr || shape == nullptr || out == nullptr || !tree->watersheds || shape[0] < 3) return;
    const auto rows = static_cast<std::size_t>(shape[0]);
    const int columns = std::min(shape[1], static_cast<int>(tree->watersheds->size()));
    for (int j = 0; j < columns; ++j) {
        const Watershed& w = (*tree->watersheds)[static_cast<std::size_t>(j)];
        std::int32_t* column = out + static_cast<std::size_t>(j) * rows;
        column[0] = w.index + 1;
        column[1] = w.id;
        column[2] = w.downstream_id;
    }
}

// The status is 1 before any check, so every early return reads as a refusal.
void tree_set_connection(void* const* ptr, const std::int32_t* shape, const std::int32_t* data,
                         std::int32_t* status) noexcept {
    auto* tree = record_at<Tree>(ptr);
    if (status != nullptr) *status = 1;
    if (tree == nullptr || shape == nullptr) return;
    // A zero or negative dimension gives an empty span; set_connection then refuses any shape
    // other than 3 by 0.
    const std::size_t count = shape[0] > 0 && shape[1] > 0
                                  ? static_cast<std::size_t>(shape[0]) * static_cast<std::size_t>(shape[1])
                                  : 0;
    // Null data is accepted only for an empty table.
    if (count > 0 && data == nullptr) return;
    Error error;
    wrapper_steps::set_connection(*tree, shape[0], shape[1], std::span<const std::int32_t>(data, count), error);
    if (status != nullptr && !error) *status = 0;
}

// The shape is (0, 5) before any check, so a null tree or id still leaves a readable shape of zero
// rows.
void tree_get_steps_to_update_size(void* const* ptr, const std::int32_t* id, std::int32_t* shape) noexcept {
    auto* tree = record_at<Tree>(ptr);
    if (shape == nullptr) return;
    shape[0] = 0;
    shape[1] = 5;
    if (tree == nullptr || id == nullptr) return;
    shape[0] = wrapper_steps::steps_to_update_size(*tree, *id);
}

// The tree's table is column-major with n rows; the caller's uses shape[0] as its stride. With n =
// 3 and shape (5, 5), the third column goes to out[10..12] and out[13..14] keep their values; with
// shape[0] = 2 only two rows per column are copied.
void tree_get_steps_to_update(void* const* ptr, const std::int32_t* id, const std::int32_t* shape,
                              float* out) noexcept {
    const auto* tree = record_at<Tree>(ptr);
    if (tree == nullptr || id == nullptr || shape == nullptr || out == nullptr || shape[0] < 1 || shape[1] < 5)
        return;
    int n = 0;
    std::vector<float> table;
    Error error;
    tree->get_step_to_update(*id, n, table, error, true);
    // An error or empty table leaves out unwritten.
    if (error || n < 1) return;
    // Column by column; never more rows than the caller's shape holds.
    const auto rows = static_cast<std::size_t>(n);
    const auto buffer_rows = static_cast<std::size_t>(shape[0]);
    const std::size_t copied = std::min(rows, buffer_rows);
    for (std::size_t col = 0; col < 5; ++col)
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(col * rows), copied, out + col * buffer_rows);
}

// Each null output is skipped on its own; the others are still written.
void datetime_get_datetime(void* const* ptr, std::int32_t* year, std::int32_t* month, std::int32_t* day,
                           std::int32_t* hour, std::int32_t* minute, std::int32_t* second,
                           std::int32_t* millisecond) noexcept {
    const auto* date = record_at<Datetime>(ptr);
    if (date == nullptr) return;
    const std::pair<std::int32_t*, int> fields[] = {{year, date->year},     {month, date->month},
                                                    {day, date->day},       {hour, date->hour},
                                                    {minute, date->minute}, {second, date->second},
                                                    {millisecond, date->millisecond}};
    for (const auto& [out, value] : fields)
        if (out != nullptr) *out = value;
}

// A null record returns before the saved fields change. Giving only a year, then on another call
// only a month, leaves the record with both, day 1 and a time of zero.
void datetime_set_datetime(void* const* ptr, const std::int32_t* year, const std::int32_t* month,
                           const std::int32_t* day, const std::int32_t* hour, const std::int32_t* minute,
                           const std::int32_t* second, const std::int32_t* millisecond) noexcept {
    auto* date = record_at<Datetime>(ptr);
    if (date == nullptr) return;
    keep(saved.year, year);
    keep(saved.month, month);
    keep(saved.day, day);
    keep(saved.hour, hour);
    keep(saved.minute, minute);
    keep(saved.second, second);
    keep(saved.millisecond, millisecond);
    *date = Datetime{saved.year, saved.month, saved.day, saved.hour, saved.minute, saved.second, saved.millisecond};
}

}  // extern "C"
