/*
 * Gives the C-callable layer its record access: each record kind is allocated and released by its
 * type code, and each field, component or list is reached by a (type code, id) pair, or by (type
 * code, element code, id) for components and lists. Constexpr tables of rows list what is served;
 * served and served_element pick the first row that matches the codes and whose id range holds the
 * id, and each entry point then calls that row's functions. A null handle, a null argument or an
 * unserved pair leaves everything unchanged, and setters copy their source before assigning, since
 * it may lie inside the target.
 */
#include "wrapper_ftopy.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "io/result_series.hpp"
#include "states/states_def.hpp"
#include "utils/allocation_guard.hpp"
#include "utils/text.hpp"
#include "utils_strings.hpp"

namespace wrapper_ftopy {

namespace {

// What a new record of some kinds needs beyond its defaults.
template <class Record>
void prepare(Record&, Type_code) {}

// The container's simulation kind follows the code it was allocated under: optimisation and
// forecast codes get their own kinds, and every other code gets a plain Simulation.
void prepare(Ptr_sim& container, Type_code code) {
    if (code == COptiSimulation)
        container.simulation = std::make_unique<Opti_simulation>();
    else if (code == CForecastSimulation)
        container.simulation = std::make_unique<Forecast_simulation>();
    else
        container.simulation = std::make_unique<Simulation>();
}

// A new forecast settings record starts with forecast set to false.
void prepare(Forecast_settings& settings, Type_code) { settings.forecast = false; }

// A new states composite gets its default parts before any accessor sees it.
void prepare(States_composite& composite, Type_code) { composite.init_default(); }

// The allocate and release pair of one type code; both stay null for kinds without a record, which
// ops() then treats as unknown.
struct Kind_ops {
    void* (*allocate)() = nullptr;
    void (*release)(void*) noexcept = nullptr;
};

// allocate makes a default record, prepares it for its code and gives up ownership to the caller;
// release deletes it as that kind's record type, so a record must be released under the same code
// it was allocated with.
template <class K>
constexpr Kind_ops ops_of_kind() {
    using R = typename K::record;
    if constexpr (std::is_same_v<R, No_record>) {
        return {};
    } else {
        return {[]() -> void* {
                    auto record = std::make_unique<R>();
                    prepare(*record, K::code);
                    return record.release();
                },
                [](void* record) noexcept { delete static_cast<R*>(record); }};
    }
}

// Indexes each kind's pair by its code number; the two static asserts make a missing, extra or
// out-of-range kind a build error.
template <class... K>
constexpr std::array<Kind_ops, n_codes> make_kind_ops(Kind_list<K...>) {
    static_assert(sizeof...(K) == n_codes, "one kind per type code");
    static_assert(((code_number(K::code) >= 0 && code_number(K::code) < n_codes) && ...),
                  "type codes run from 0 to 43");
    std::array<Kind_ops, n_codes> table{};
    ((table[static_cast<std::size_t>(K::code)] = ops_of_kind<K>()), ...);
    return table;
}

// Together with the count check in make_kind_ops, this makes every code in range name exactly one
// kind.
template <class... K>
constexpr bool codes_distinct(Kind_list<K...>) {
    std::array<bool, n_codes> seen{};
    for (const int code : {code_number(K::code)...}) {
        if (seen[static_cast<std::size_t>(code)]) return false;
        seen[static_cast<std::size_t>(code)] = true;
    }
    return true;
}
static_assert(codes_distinct(Kinds{}), "each type code names one kind");

constexpr std::array<Kind_ops, n_codes> kind_ops = make_kind_ops(Kinds{});

// Null for a code out of range and for a code whose kind has no record.
const Kind_ops* ops(int code) {
    if (code < 0 || code >= n_codes) return nullptr;
    const Kind_ops& k = kind_ops[static_cast<std::size_t>(code)];
    return k.allocate ? &k : nullptr;
}

}  // namespace

// Returns null for an unknown code, so the caller keeps its own pointer.
void* wrapper_allocate_pointer(int code) {
    const Kind_ops* k = ops(code);
    return k ? k->allocate() : nullptr;
}

// Does nothing for a null record or an unknown code.
void release_pointer(int code, void* record) noexcept {
    const Kind_ops* k = ops(code);
    if (k && record) k->release(record);
}

void set_input(std::optional<Meteo_input>& slot, const Input& source) {
    // Copied first: the source may be the very series the slot holds.
    Input copy;
    copy.copy(source);
    // Emplacing the Input alternative replaces whatever kind of series the slot held before.
    slot.emplace(std::in_place_type<Input>, std::move(copy));
}

}  // namespace wrapper_ftopy

namespace {

using wrapper_ftopy::record_t;
using wrapper_ftopy::Type_code;
using enum Type_code;

// Splits a member pointer type into the class that owns the member and the member's type.
template <class M>
struct Member_traits;
template <class C, class T>
struct Member_traits<T C::*> {
    using owner = C;
    using type = T;
};

// A member pointer may serve the records of a code whose record holds that member.
template <Type_code Code, auto Member>
constexpr void check_member() {
    // Uses is_base_of, so a member declared in a base of the record also passes.
    static_assert(std::is_base_of_v<typename Member_traits<decltype(Member)>::owner, record_t<Code>>,
                  "the member belongs to the record of the code");
}

// An id range from any_id_first to any_id_last holds every int, so such a row ignores the id.
constexpr int any_id_first = INT_MIN;
constexpr int any_id_last = INT_MAX;

// Every table below lists (code, ids) rows; a row serves ids first_id to last_id of the
// records of its code, and its functions receive the id among them.

template <class T>
struct Scalar_row {
    // The record's type code; the row serves only handles of this code.
    Type_code code;
    // First id served, inclusive; served passes only ids in [first_id, last_id], so functions that
    // index by id stay in range.
    int first_id;
    int last_id;
    // Writes the value, or may leave it as the caller set it.
    void (*get)(const void* record, int id, T& value);
    void (*set)(void* record, int id, T value);  // null: read only
};

// One id, a getter and a setter on a single member; both ignore the id, which served has already
// matched.
template <Type_code Code, int Id, auto Member>
constexpr auto member() {
    check_member<Code, Member>();
    using R = record_t<Code>;
    using T = typename Member_traits<decltype(Member)>::type;
    return Scalar_row<T>{Code, Id, Id,
                         [](const void* r, int, T& v) { v = static_cast<const R*>(r)->*Member; },
                         [](void* r, int, T v) { static_cast<R*>(r)->*Member = v; }};
}

// The step count of the simulation a container holds; read only.
template <Type_code Code>
constexpr Scalar_row<int> simulation_steps() {
    // With no simulation in the container, the value is left as the caller gave it.
    return {Code, 0, 0,
            [](const void* r, int, int& v) {
                const Ptr_sim& container = *static_cast<const Ptr_sim*>(r);
                if (container.simulation) v = container.simulation->n_steps;
            },
            nullptr};
}

// A time span as its whole seconds; a new count makes a span of that many seconds.
template <Type_code Code, auto Member>
constexpr Scalar_row<int> seconds() {
    // Reads sec_timedelta; writing goes through init_from_sec_timedelta, so the span stays
    // consistent with its count.
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, 0, 0, [](const void* r, int, int& v) { v = (static_cast<const R*>(r)->*Member).sec_timedelta; },
            [](void* r, int, int v) { (static_cast<R*>(r)->*Member).init_from_sec_timedelta(v); }};
}

// The named scalar states of a composite, ids 0 to 8; a composite with no part holding
// the name leaves the value as it was.
constexpr Scalar_row<float> state_scalars() {
    // The last id is derived from the name table, so each id from 0 indexes scalar_names.
    constexpr int last = static_cast<int>(mod_states_def::scalar_names.size()) - 1;
    return {CStates, 0, last,
            [](const void* r, int id, float& v) {
                static_cast<const States_composite*>(r)->get_scalar_real(
                    mod_states_def::scalar_names[static_cast<std::size_t>(id)], v);
            },
            [](void* r, int id, float v) {
                static_cast<States_composite*>(r)->set_scalar_real(
                    mod_states_def::scalar_names[static_cast<std::size_t>(id)], v);
            }};
}

// served takes the first row matching code and id, so a second row for the same pair would never
// be reached. Ids are per table: id 0 of a parameter is its value here but its sameas in int_rows
// and its opti flag in bool_rows.
constexpr auto float_rows = std::to_array<Scalar_row<float>>({
    member<CParameter, 0, &Parameter::value>(),
    member<CParameter, 1, &Parameter::lower>(),
    member<CParameter, 2, &Parameter::upper>(),
    member<CForecastParameter, 0, &Forecast_parameter::halflife>(),
    member<CGroundwaterReservoir, 0, &Groundwater_reservoir::level>(),
    member<CRiver, 0, &River::corrected_area>(),
    member<CRiver, 1, &River::total_area>(),
    member<CRiver, 2, &River::weight>(),
    member<CSnowReservoir, 0, &Snow_reservoir::stock>(),
    member<CSnowReservoir, 1, &Snow_reservoir::liquid_ratio>(),
    state_scalars(),
    member<CThornthwaiteReservoir, 0, &Thornthwaite_reservoir::level>(),
    member<CProgressiveReservoir, 0, &Edijatno_reservoir::level>(),
    member<CTransferReservoir, 0, &Transfer_reservoir::level>(),
    member<CGroundwater, 0, &Groundwater::weight>(),
    member<CInput, 0, &Input::nodata>(),
});

// The three simulation containers share one read-only step-count row shape; a set on any of them
// is ignored.
constexpr auto int_rows = std::to_array<Scalar_row<int>>({
    simulation_steps<CSimulation>(),
    simulation_steps<COptiSimulation>(),
    simulation_steps<CForecastSimulation>(),
    member<CParameter, 0, &Parameter::sameas>(),
    member<CSpinupSettings, 0, &Spinup_settings::cycles>(),
    seconds<CForecastSettings, &Forecast_settings::scope>(),
    seconds<CInputFormat, &Input_format::time_step>(),
    member<COptimizationSettings, 0, &Optimization_settings::maxit>(),
    member<CGroundwater, 0, &Groundwater::observed_reservoir>(),
    member<CWatershed, 0, &Watershed::id>(),
    member<CWatershed, 1, &Watershed::strahler_order>(),
    member<CTomlError, 0, &toml_error::status>(),
});

// Boolean fields; the C entry points exchange them as bytes and read only the low bit.
constexpr auto bool_rows = std::to_array<Scalar_row<bool>>({
    member<CParameter, 0, &Parameter::opti>(),
    member<CForecastParameter, 0, &Forecast_parameter::halflife_estimation>(),
    member<COutputSettings, 0, &Output_settings::budget>(),
    member<COutputSettings, 1, &Output_settings::metrics>(),
    member<COutputSettings, 2, &Output_settings::parameters>(),
    member<COutputSettings, 3, &Output_settings::states>(),
    member<COutputSettings, 4, &Output_settings::toml>(),
    member<COutputSettings, 5, &Output_settings::budget_riverflow>(),
    member<CStorage, 0, &Storage::regression>(),
    member<CForecastSettings, 0, &Forecast_settings::quantiles_output>(),
    member<CForecastSettings, 1, &Forecast_settings::norain>(),
    member<CInputFormat, 0, &Input_format::meteo_files>(),
    member<COptimizationSettings, 0, &Optimization_settings::verbose>(),
    member<CProgressiveReservoir, 0, &Edijatno_reservoir::pet_decrease>(),
    member<CGroundwater, 0, &Groundwater::direct_reservoir_pumping>(),
    member<CWatershed, 0, &Watershed::is_confluence>(),
    member<CWatershed, 1, &Watershed::unit_time_step>(),
});

// One table entry for text fields, matched by code and id like the scalar rows.
struct String_row {
    Type_code code;
    int first_id;
    int last_id;
    // The view points into the record, so it must be used before the record next changes.
    std::string_view (*get)(const void* record, int id);  // "" for an absent text
    void (*set)(void* record, int id, std::string text);
    // When positive, the size query reports this width instead of the held length.
    int width = 0;  // > 0: a text of that fixed number of bytes
    // Whether the field can hold a text; when not, the reason goes to `why`. Null: any.
    bool (*accept)(std::string_view text, Error& why) = nullptr;
};

// The row with its texts checked by `accept`.
constexpr String_row checked(String_row row, bool (*accept)(std::string_view, Error&)) {
    row.accept = accept;
    return row;
}

// Turns a validity test into an accept result, setting the error to the reason only on refusal.
bool accepted(bool valid, std::string_view why, Error& error) {
    if (!valid) set_error(error, std::string(why));
    return valid;
}

std::string_view text_of(const std::string& text) { return text; }
// An absent optional text reads as an empty view.
std::string_view text_of(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view{};
}

// Texts of variable length, ids first_id on in the order of the members.
template <Type_code Code, int First_id, auto... Members>
constexpr String_row texts() {
    (check_member<Code, Members>(), ...);
    using R = record_t<Code>;
    // The ids run in member order: for the files record, ten members give ids 0 to 9, so id 4
    // reaches tree.
    constexpr int n = static_cast<int>(sizeof...(Members));
    return {Code, First_id, First_id + n - 1,
            [](const void* r, int id) {
                // Indexed by id - First_id, always in range because served checks the id first.
                constexpr std::array members{Members...};
                return text_of(static_cast<const R*>(r)->*members[static_cast<std::size_t>(id - First_id)]);
            },
            [](void* r, int id, std::string text) {
                constexpr std::array members{Members...};
                static_cast<R*>(r)->*members[static_cast<std::size_t>(id - First_id)] = std::move(text);
            }};
}

// A text of Width bytes: a longer one is cut, on a UTF-8 boundary so that it reads back
// as text. Held without trailing blanks, as the model-file reader holds it.
template <Type_code Code, int Id, auto Member, int Width>
constexpr String_row fixed_text() {
    // For example, with a width of 20, a 22-byte text is cut to 20 bytes or fewer, then its
    // trailing blanks are dropped.
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, Id, Id, [](const void* r, int) { return text_of(static_cast<const R*>(r)->*Member); },
            [](void* r, int, std::string text) {
                const std::string_view cut = mod_utils_strings::cut_utf8(text, Width);
                static_cast<R*>(r)->*Member = std::string(mod_text::trim_right(cut));
            },
            Width};
}

// The one text of a record, whatever the id.
template <Type_code Code, auto Member>
constexpr String_row any_id_text() {
    // The same member for every id, since any_id_first and any_id_last cover all ints.
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, any_id_first, any_id_last,
            [](const void* r, int) { return text_of(static_cast<const R*>(r)->*Member); },
            [](void* r, int, std::string text) { static_cast<R*>(r)->*Member = std::move(text); }};
}

// The rows here do not overlap, since each pairs a different code with its id range.
constexpr auto string_rows = std::to_array<String_row>({
    texts<CFiles, 0, &Files::rainfall, &Files::pet, &Files::snow, &Files::temperature, &Files::tree, &Files::riverobs,
          &Files::riverpumping, &Files::groundwaterobs, &Files::groundwaterpumping, &Files::states>(),
    // Any other text would run as "no".
    checked(fixed_text<COverflow, 0, &Overflow::loss, 20>(),
            [](std::string_view text, Error& why) { return Overflow::check_loss("overflow.loss", text, why); }),
    texts<CForecastSettings, 0, &Forecast_settings::correction>(),
    checked(texts<CSimulationSettings, 0, &Simulation_settings::name>(),
            [](std::string_view text, Error& why) {
                // Refuses a name that is_valid_name rejects and reports the reason with
                // name_refused in its text.
                return accepted(Simulation_settings::is_valid_name(text),
                                "a simulation name must not hold " + std::string(Simulation_settings::name_refused) +
                                    ": it names the directory of the results",
                                why);
            }),
    texts<COptimizationSettings, 0, &Optimization_settings::transformation,
          &Optimization_settings::river_objective_function, &Optimization_settings::method>(),
    checked(texts<CWatershed, 0, &Watershed::name>(),
            [](std::string_view text, Error& why) {
                // Watershed names are checked the same way, with mod_watershed's own rules.
                return accepted(mod_watershed::is_valid_name(text),
                                "a watershed name must not hold " + std::string(mod_watershed::name_refused) +
                                    ": it is a field of the result files",
                                why);
            }),
    texts<CTomlError, 0, &toml_error::message>(),
    any_id_text<CArrayString, &Array_string::string>(),
});

// Matched like the scalar rows; size answers how many values get and set handle.
template <class T>
struct Vector_row {
    Type_code code;
    int first_id;
    int last_id;
    int (*size)(const void* record, int id);
    // Copies at most as many values as the buffer and the held array both hold, into the front of
    // the buffer.
    void (*get)(const void* record, int id, std::span<T> values);  // the front, as much as both hold
    void (*set)(void* record, int id, std::span<const T> values);
};

// Sizes larger than INT_MAX are reported as INT_MAX.
int length(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

template <class T>
int length_of(const std::optional<std::vector<T>>& array) {
    return array ? length(array->size()) : 0;
}

// Adds in long long and clamps, so for example INT_MAX shifted by 1 stays INT_MAX instead of
// overflowing.
int shifted(int value, int by) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) + by, INT_MIN, INT_MAX));
}

// An optional array, replaced whole by a present array of exactly the given values. An
// int32 array may be shifted on its way out (and back on its way in): positions held from
// 0 that Python numbers from 1.
template <Type_code Code, int Id, auto Member, int Shift = 0>
constexpr auto array_member() {
    // T is the element type of the vector inside the optional.
    check_member<Code, Member>();
    using R = record_t<Code>;
    using T = typename Member_traits<decltype(Member)>::type::value_type::value_type;
    // Only int arrays may be shifted.
    static_assert(Shift == 0 || std::is_same_v<T, int>);
    return Vector_row<T>{
        Code, Id, Id, [](const void* r, int) { return length_of(static_cast<const R*>(r)->*Member); },
        [](const void* r, int, std::span<T> values) {
            const auto& array = static_cast<const R*>(r)->*Member;
            // An absent array leaves the caller's buffer as it was.
            if (!array) return;
            const std::size_t n = std::min(values.size(), array->size());
            for (std::size_t k = 0; k < n; ++k) {
                // For example, Meteo::columns holding 0 reaches the caller as 1 with Shift 1.
                if constexpr (Shift != 0)
                    values[k] = shifted((*array)[k], Shift);
                else
                    values[k] = (*array)[k];
            }
        },
        [](void* r, int, std::span<const T> values) {
            // Always stores a present array, even for zero values; shifted values, such as 1 with
            // Shift 1, are stored as 0.
            std::vector<T> array(values.begin(), values.end());
            if constexpr (Shift != 0)
                for (T& v : array) v = shifted(v, -Shift);
            static_cast<R*>(r)->*Member = std::move(array);
        }};
}

// Observation limits: a [low, high] pair, so the size query answers 2 whatever is held and
// the copy out gives at most the two values of the pair. Limits of another length are
// stored as given; the engine treats them as no limit.
template <Type_code Code, auto Member>
constexpr Vector_row<float> limits_pair() {
    Vector_row<float> row = array_member<Code, 0, Member>();
    // Only the size is replaced: getting and setting keep array_member's behaviour, so with one
    // value held, the second buffer slot keeps what the caller put there.
    row.size = [](const void*, int) { return 2; };
    return row;
}

// The named vector states of a composite, ids 0 to 4.
constexpr Vector_row<float> state_vectors() {
    // The ids index vector_names, so the last id is derived from its size.
    constexpr auto& names = mod_states_composite::vector_names;
    return {CStates, 0, static_cast<int>(names.size()) - 1,
            [](const void* r, int id) {
                return static_cast<const States_composite*>(r)->get_vector_size(names[static_cast<std::size_t>(id)]);
            },
            [](const void* r, int id, std::span<float> values) {
                static_cast<const States_composite*>(r)->get_vector_real(names[static_cast<std::size_t>(id)], values);
            },
            [](void* r, int id, std::span<const float> values) {
                static_cast<States_composite*>(r)->set_vector_real(names[static_cast<std::size_t>(id)], values);
            }};
}

// Each code appears with one id range, so first-match lookup is unambiguous.
constexpr auto float_vector_rows = std::to_array<Vector_row<float>>({
    array_member<CMeteo, 0, &Meteo::weights>(),
    limits_pair<CRiver, &River::obslim>(),
    state_vectors(),
    limits_pair<CGroundwater, &Groundwater::obslim>(),
});

// Only Meteo::columns is shifted; the other int arrays pass unchanged.
constexpr auto int_vector_rows = std::to_array<Vector_row<int>>({
    array_member<CMeteo, 0, &Meteo::columns, 1>(),
    array_member<CForecastSettings, 0, &Forecast_settings::year_members>(),
    array_member<CForecastSettings, 1, &Forecast_settings::quantiles>(),
    array_member<COptimizationSettings, 0, &Optimization_settings::selected_watersheds>(),
});

// A row giving a series record as its Abstract_input_output base, for the 2D data entry points.
struct Data_row {
    Type_code code;
    int first_id;
    int last_id;
    Abstract_input_output* (*series)(void* record);
};

template <Type_code Code>
constexpr Data_row series_data() {
    // The record must derive from Abstract_input_output for the upcast to hold.
    static_assert(std::is_base_of_v<Abstract_input_output, record_t<Code>>);
    return {Code, 0, 0, [](void* r) -> Abstract_input_output* { return static_cast<record_t<Code>*>(r); }};
}

constexpr auto data_rows = std::to_array<Data_row>({
    series_data<CInput>(),
    series_data<COutput>(),
});

// The row serving (code, id) and the record, or nulls: a null handle, a null argument and
// an unserved pair are all left alone.
template <class Row, std::size_t N>
std::pair<const Row*, void*> served(const std::array<Row, N>& rows, void* const* ptr, const std::int32_t* code,
                                    const std::int32_t* id) {
    // Any null pointer, or a null record, gives no row, so every entry point built on this does
    // nothing.
    if (ptr == nullptr || *ptr == nullptr || code == nullptr || id == nullptr) return {nullptr, nullptr};
    for (const Row& row : rows)
        if (row.code == Type_code{*code} && row.first_id <= *id && *id <= row.last_id) return {&row, *ptr};
    return {nullptr, nullptr};
}

template <class T, std::size_t N>
void get_scalar(const std::array<Scalar_row<T>, N>& rows, void* const* ptr, const std::int32_t* code, T* value,
                const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    // A null value pointer skips the read.
    if (row && value) row->get(record, *id, *value);
}

template <class T, std::size_t N>
void set_scalar(const std::array<Scalar_row<T>, N>& rows, void* const* ptr, const std::int32_t* code, const T* value,
                const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    // A read-only row (null set) ignores the write.
    if (row && row->set && value) row->set(record, *id, *value);
}

template <class T, std::size_t N>
void get_vector_size(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                     std::int32_t* n, const std::int32_t* id) {
    // The count is zeroed first, so an unserved pair reports 0; a negative size from a row is
    // clamped to 0.
    if (n == nullptr) return;
    *n = 0;
    const auto [row, record] = served(rows, ptr, code, id);
    if (row) *n = std::max(row->size(record, *id), 0);
}

template <class T, std::size_t N>
void get_vector(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                const std::int32_t* n, T* values, const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    // A count of 0 or less copies nothing.
    if (!row || n == nullptr || *n <= 0 || values == nullptr) return;
    row->get(record, *id, std::span<T>(values, static_cast<std::size_t>(*n)));
}

template <class T, std::size_t N>
void set_vector(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                const std::int32_t* n, const T* values, const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    if (!row || n == nullptr) return;
    // A negative count counts as 0, so the row stores an empty array.
    const auto count = static_cast<std::size_t>(std::max(*n, 0));
    // Null values are allowed only for an empty set.
    if (count > 0 && values == nullptr) return;
    row->set(record, *id, std::span<const T>(values, count));
}

// The extents (rows, columns) of the values of a series: those of the array itself, which
// stay when a dates setter changes the step count ntime alone.
std::pair<std::size_t, std::size_t> extents(const Abstract_input_output& series) {
    // No data or no columns gives (0, 0).
    if (!series.data || series.nvar <= 0) return {0, 0};
    const auto columns = static_cast<std::size_t>(series.nvar);
    // Rows come from the data's size, not from ntime: for example, 12 values over nvar 3 give 4
    // rows and 3 columns.
    return {series.data->size() / columns, columns};
}


// Record components: each row serves one (code, element code) pair over its ids; get
// gives the address of the component (null when the record holds none), set copies a
// record of the element's kind into it (null: read only).
struct Derived_row {
    // The container's code.
    Type_code code;
    // The component's kind, matched against the caller's element code.
    Type_code element;
    int first_id;
    int last_id;
    // Returns the component's address, which stays valid while the container keeps it.
    void* (*get)(void* record, int id);
    void (*set)(void* record, int id, const void* source);
};

// The member reached from r through a chain of member pointers.
template <auto First, auto... Rest, class R>
auto& reach(R& r) {
    // Follows one member per step: reach<&Overflow::halflife, &Halflife::param>(o) gives
    // o.halflife.param.
    auto& x = r.*First;
    if constexpr (sizeof...(Rest) == 0)
        return x;
    else
        return reach<Rest...>(x);
}

// Copied first and assigned after: the source may lie inside the target. The target keeps
// its address.
template <class T>
void replace(T& target, const T& source) {
    // Copy before assignment, so the source may be part of the target without being overwritten
    // mid-copy.
    T copy = source;
    target = std::move(copy);
}

// Every parameter keeps its place's bounds flag, so that the model file writes it as it
// reads it back.
void replace(Parameter& target, const Parameter& source) { mod_parameter::assign(target, source); }

// One component of one id, reached through a member chain; its setter replaces the value in place,
// so existing views keep pointing at it.
template <Type_code Code, Type_code Element, int First_id, auto... Members>
constexpr Derived_row component() {
    using R = record_t<Code>;
    using T = record_t<Element>;
    // Makes a chain ending at a member of another kind a build error.
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(reach<Members...>(std::declval<R&>()))>, T>,
                  "the component is a record of the element's kind");
    return {Code, Element, First_id, First_id,
            [](void* r, int) -> void* { return &reach<Members...>(*static_cast<R*>(r)); },
            [](void* r, int, const void* s) { replace(reach<Members...>(*static_cast<R*>(r)), *static_cast<const T*>(s)); }};
}

// A date with its count of seconds: the view stands for the calendar value, and setting it
// recomputes the count.
template <Type_code Code, int Id, auto Member>
constexpr Derived_row date() {
    // get gives the calendar part (.date), and set goes through init_from_date, so the count of
    // seconds follows the new date.
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, CDatetime_f, Id, Id, [](void* r, int) -> void* { return &(static_cast<R*>(r)->*Member).date; },
            [](void* r, int, const void* s) {
                (static_cast<R*>(r)->*Member).init_from_date(*static_cast<const Datetime*>(s));
            }};
}

// An error record, made (status 0, no message) when absent so that a view has a record to
// stand for; read only.
template <Type_code Code, int Id, auto Member>
constexpr Derived_row error_record(int first_id = Id, int last_id = Id) {
    // first_id and last_id default to Id; the model row widens them to every id.
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, CTomlError, first_id, last_id,
            [](void* r, int) -> void* {
                Error& error = static_cast<R*>(r)->*Member;
                // An absent error is made with status 0 and no message, so get never returns null.
                if (!error) error.emplace(toml_error{0, {}});
                return &*error;
            },
            nullptr};
}

// A component served whatever the id.
constexpr Derived_row any_id(Derived_row row) {
    // Widens the row to every id without touching its functions.
    row.first_id = any_id_first;
    row.last_id = any_id_last;
    return row;
}

// Drops the setter, so wrapper_set_derived_type ignores writes to this component.
constexpr Derived_row read_only(Derived_row row) {
    row.set = nullptr;
    return row;
}

// The four meteorological series of an input collection: made empty when absent; a series
// set becomes a plain Input whatever kind the slot held.
constexpr std::array meteo_members{&Input_collection::rainfall, &Input_collection::pet,
                                   &Input_collection::temperature, &Input_collection::snow};

// Ids 0 to 3 follow meteo_members: 0 rainfall, 1 pet, 2 temperature, 3 snow.
constexpr Derived_row meteo_series() {
    constexpr auto& members = meteo_members;
    return {CInputCollection, CInput, 0, 3,
            [](void* r, int id) -> void* {
                auto& slot = static_cast<Input_collection*>(r)->*members[static_cast<std::size_t>(id)];
                // An empty slot gets an empty Input, so a view always has a series to stand for.
                if (!slot) slot.emplace(std::in_place_type<Input>);
                return mod_input_collection::series(slot);
            },
            [](void* r, int id, const void* s) {
                // Goes through set_input, which copies first, so the source may be the slot's own
                // series.
                wrapper_ftopy::set_input(static_cast<Input_collection*>(r)->*members[static_cast<std::size_t>(id)],
                                         *static_cast<const Input*>(s));
            }};
}

// The inputs of a model: a copy (missing snow and temperature series are first made in
// the given collection), sized to the tree, then checked into Model::error; the copy stays
// whatever the checks find.
void set_model_inputs(void* r, int, const void* s) {
    // The given collection is changed as well: a missing snow or temperature series is emplaced in
    // it before the copy.
    Model& model = *static_cast<Model*>(r);
    auto& given = *static_cast<Input_collection*>(const_cast<void*>(s));
    if (!given.snow) given.snow.emplace(std::in_place_type<Input>);
    if (!given.temperature) given.temperature.emplace(std::in_place_type<Input>);
    Input_collection copy;
    copy.copy(given);
    // The model's error record is kept when the new inputs carry none.
    Error kept = std::move(model.inputs.error);
    model.inputs = std::move(copy);
    if (!model.inputs.error) model.inputs.error = std::move(kept);
    // The checks compare the inputs against the tree, so the watershed count comes from the
    // model's tree.
    model.inputs.nwatershed = model.tree.nwatershed;
    // Cleared first, so errors left from earlier inputs do not remain; the checks run in order and
    // the first failure stops the rest.
    model.error.reset();
    model.inputs.check_watershed_size(model.error);
    if (model.error) return;
    model.inputs.check_required_field(model.error);
    if (model.error) return;
    model.inputs.check_meteo_size(model.error);
}

// A component of the simulation a container holds, when that simulation is of kind S.
template <Type_code Code, Type_code Element, class S, auto Member>
constexpr Derived_row simulation_part() {
    // The row serves any id and has no setter, so each part is read only.
    return any_id({Code, Element, 0, 0,
                   [](void* r, int) -> void* {
                       Simulation* simulation = static_cast<Ptr_sim*>(r)->simulation.get();
                       // dynamic_cast gives null when the simulation is of another kind, such as
                       // an optimisation part on a plain simulation, and then no component is
                       // given.
                       auto* held = dynamic_cast<S*>(simulation);
                       if (held == nullptr) return nullptr;
                       if constexpr (Element == CTomlError) {
                           Error& error = held->*Member;
                           // As with error_record, an absent error is made so the component always
                           // exists.
                           if (!error) error.emplace(toml_error{0, {}});
                           return &*error;
                       } else {
                           if constexpr (Element == COutputCollection || Element == CTree) {
                               // The final states a run left pending are read here, and
                               // the stores or the tree's shape may change here: they are
                               // taken first. Only the tree and the flow histories bear
                               // on them, and both stand as the run left them: every
                               // change of the tree comes through here, and a run that
                               // is refused or fails changes neither. So only a lack of
                               // memory stops the take; then no component is given
                               // rather than one over states that are not the run's
                               // (simulation_take_final_states says why).
                               Error untaken;
                               // guarded turns a lack of memory during the take into an error in
                               // untaken instead of an exception.
                               mod_allocation_guard::guarded(untaken, [&] { held->take_final_states(untaken); });
                               if (untaken) return nullptr;
                           }
                           return &(held->*Member);
                       }
                   },
                   nullptr});
}

template <Type_code Code>
constexpr auto simulation_parts() {
    // The same nine part rows for each container code, so the three containers expose the same
    // part ids.
    return std::to_array<Derived_row>({
        simulation_part<Code, CSimulationSettings, Simulation, &Simulation::simulation_settings>(),
        simulation_part<Code, CInputCollection, Simulation, &Simulation::inputs>(),
        simulation_part<Code, COutputCollection, Simulation, &Simulation::outputs>(),
        simulation_part<Code, CTree, Simulation, &Simulation::tree>(),
        simulation_part<Code, COutputSettings, Simulation, &Simulation::output_settings>(),
        simulation_part<Code, CTomlError, Simulation, &Simulation::error>(),
        simulation_part<Code, COptimizationSettings, Opti_simulation, &Opti_simulation::optimization_settings>(),
        simulation_part<Code, CForecastSettings, Forecast_simulation, &Forecast_simulation::forecast_settings>(),
        simulation_part<Code, CForecastOutputCollection, Forecast_simulation, &Forecast_simulation::forecast_outputs>(),
    });
}

// The series of a collection by their ids in the table of result series: the single
// ones (output ids) or the per-reservoir arrays (output list ids); read only.
using O = Output_collection;
template <bool PerReservoir>
constexpr auto members_by_id() {
    using Member = std::conditional_t<PerReservoir, Reservoir_series O::*, Output O::*>;
    constexpr std::size_t n =
        PerReservoir ? mod_result_series::per_reservoir_count() : mod_result_series::single_count();
    std::array<Member, n> members{};
    for (const Result_series& row : mod_result_series::all) {
        // Keeps only the rows of the requested shape: single series or per-reservoir arrays.
        if ((row.per_reservoir != nullptr) != PerReservoir) continue;
        // An id outside the shape's count or given twice stops the build here.
        const auto id = static_cast<std::size_t>(row.id);
        if (row.id < 0 || id >= n || members[id] != nullptr) throw "result series ids must number each shape from 0";
        if constexpr (PerReservoir)
            members[id] = row.per_reservoir;
        else
            members[id] = row.single;
    }
    return members;
}

// Built at compile time from the table of result series, each id pointing at its member.
constexpr auto output_members = members_by_id<false>();

constexpr Derived_row output_series() {
    constexpr auto& members = output_members;
    // Ids 0 to n - 1 follow the result-series table, each giving that Output member; the row is
    // read only.
    return {COutputCollection, COutput, 0, static_cast<int>(members.size()) - 1,
            [](void* r, int id) -> void* { return &(static_cast<O*>(r)->*members[static_cast<std::size_t>(id)]); },
            nullptr};
}

// Concatenates the row arrays at compile time, each part copied after the previous one at offset
// k.
template <std::size_t... N>
constexpr auto join(const std::array<Derived_row, N>&... parts) {
    std::array<Derived_row, (N + ...)> all{};
    std::size_t k = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(k)), k += N), ...);
    return all;
}

// First match wins, so the order matters only where rows overlap. For example, (CWatershed,
// CRiver, 0) gives the watershed's river. The model's input row keeps the plain getter but sets
// through set_model_inputs.
constexpr auto derived_rows = join(
    std::to_array<Derived_row>({
        component<CCorrection, CParameter, 0, &Correction::area>(),
        component<CCorrection, CParameter, 1, &Correction::pet>(),
        component<CCorrection, CParameter, 2, &Correction::rainfall>(),
        component<CDegreeDay, CParameter, 0, &Degree_day::temperature>(),
        component<CDegreeDay, CParameter, 1, &Degree_day::coefficient>(),
        component<CForecastCorrection, CForecastParameter, 0, &Forecast_correction::river>(),
        component<CForecastCorrection, CForecastParameter, 1, &Forecast_correction::groundwater>(),
        component<COverflow, CParameter, 0, &Overflow::threshold>(),
        component<COverflow, CParameter, 1, &Overflow::halflife, &Halflife::param>(),
        component<CSnowCorrection, CParameter, 0, &Snow_correction::rainfall>(),
        component<CSnowCorrection, CParameter, 1, &Snow_correction::pet>(),
        component<CSnowCorrection, CParameter, 2, &Snow_correction::temperature>(),
        component<CStorage, CParameter, 0, &Storage::coefficient>(),
        component<CGroundwaterReservoir, CParameter, 0, &Groundwater_reservoir::halflife,
                  &Gw_halflife::halflife_baseflow>(),
        component<CGroundwaterReservoir, CParameter, 1, &Groundwater_reservoir::halflife,
                  &Gw_halflife::halflife_drainage>(),
        component<CGroundwaterReservoir, CParameter, 2, &Groundwater_reservoir::exchanges>(),
        component<CGroundwaterReservoir, COverflow, 0, &Groundwater_reservoir::overflow>(),
        date<CSpinupSettings, 0, &Spinup_settings::starting_date>(),
        date<CSpinupSettings, 1, &Spinup_settings::ending_date>(),
        component<CRiver, CParameter, 0, &River::area>(),
        component<CRiver, CParameter, 1, &River::exchange_riverflow>(),
        component<CRiver, CParameter, 2, &River::concentration_time, &Delay_flow::param>(),
        component<CRiver, CParameter, 3, &River::propagation_time, &Delay_flow::param>(),
        component<CSnowReservoir, CParameter, 0, &Snow_reservoir::retention_capacity>(),
        component<CSnowReservoir, CParameter, 1, &Snow_reservoir::melting>(),
        component<CSnowReservoir, CDegreeDay, 0, &Snow_reservoir::degree_day>(),
        component<CSnowReservoir, CSnowCorrection, 0, &Snow_reservoir::correction>(),
        date<CForecastSettings, 0, &Forecast_settings::emission_date>(),
        date<CForecastSettings, 1, &Forecast_settings::pumping_date>(),
        date<CInputFormat, 0, &Input_format::starting_date>(),
        date<CSimulationSettings, 0, &Simulation_settings::starting_date>(),
        date<CSimulationSettings, 1, &Simulation_settings::ending_date>(),
        component<CSimulationSettings, CSpinupSettings, 0, &Simulation_settings::spinup>(),
        date<COptimizationSettings, 0, &Optimization_settings::starting_date>(),
        date<COptimizationSettings, 1, &Optimization_settings::ending_date>(),
        component<CPumpingReservoir, CParameter, 0, &Pumping_reservoir::halflife_rise, &Halflife::param>(),
        component<CPumpingReservoir, CParameter, 1, &Pumping_reservoir::halflife_fall, &Halflife::param>(),
        component<CPumpingReservoir, CParameter, 2, &Pumping_reservoir::coefficient>(),
        component<CPumping, CPumpingReservoir, 0, &Pumping::groundwater>(),
        component<CPumping, CPumpingReservoir, 1, &Pumping::river>(),
        component<CThornthwaiteReservoir, CParameter, 0, &Thornthwaite_reservoir::capacity>(),
        component<CProgressiveReservoir, CParameter, 0, &Edijatno_reservoir::capacity>(),
        component<CTransferReservoir, CParameter, 0, &Transfer_reservoir::runsee>(),
        component<CTransferReservoir, CParameter, 1, &Transfer_reservoir::halflife, &Halflife::param>(),
        component<CTransferReservoir, COverflow, 0, &Transfer_reservoir::overflow>(),
        component<CGroundwater, CParameter, 0, &Groundwater::base_level>(),
        component<CGroundwater, CStorage, 0, &Groundwater::storage>(),
        component<CWatershed, CMeteo, 0, &Watershed::meteo>(),
        component<CWatershed, CForecastCorrection, 0, &Watershed::forecast>(),
        component<CWatershed, CRiver, 0, &Watershed::river>(),
        component<CWatershed, CGroundwater, 0, &Watershed::groundwater>(),
        component<CWatershed, CCorrection, 0, &Watershed::correction>(),
        component<CWatershed, CThornthwaiteReservoir, 0, &Watershed::thornthwaite>(),
        component<CWatershed, CProgressiveReservoir, 0, &Watershed::progressive>(),
        component<CWatershed, CTransferReservoir, 0, &Watershed::transfer>(),
        component<CWatershed, CSnowReservoir, 0, &Watershed::snow>(),
        component<CWatershed, CPumping, 0, &Watershed::pumping>(),
        component<CWatershed, CInfluence, 0, &Watershed::influence>(),
        meteo_series(),
        component<CInputCollection, CInput, 4, &Input_collection::riverobs>(),
        component<CInputCollection, CInput, 5, &Input_collection::groundwaterobs>(),
        component<CInputCollection, CInput, 6, &Input_collection::riverpumping>(),
        component<CInputCollection, CInput, 7, &Input_collection::groundwaterpumping>(),
        component<CInputCollection, CInputFormat, 0, &Input_collection::input_format>(),
        component<CInputCollection, CFiles, 0, &Input_collection::files>(),
        error_record<CStatesCollection, 0, &States_collection::error>(),
        error_record<CInputCollection, 0, &Input_collection::error>(),
        output_series(),
        read_only(component<COutputCollection, CStatesCollection, 0, &Output_collection::final_states>()),
        any_id(component<CModel, CTree, 0, &Model::tree>()),
        any_id({CModel, CInputCollection, 0, 0, component<CModel, CInputCollection, 0, &Model::inputs>().get,
                set_model_inputs}),
        any_id(component<CModel, CStatesCollection, 0, &Model::init_states>()),
        any_id(component<CModel, CSimulationSettings, 0, &Model::simulation_settings>()),
        any_id(component<CModel, CForecastSettings, 0, &Model::forecast_settings>()),
        any_id(component<CModel, COptimizationSettings, 0, &Model::optimization_settings>()),
        any_id(component<CModel, COutputSettings, 0, &Model::output_settings>()),
        error_record<CModel, 0, &Model::error>(any_id_first, any_id_last),
    }),
    simulation_parts<CSimulation>(), simulation_parts<COptiSimulation>(), simulation_parts<CForecastSimulation>());

// Like served, but the element code must match too.
template <class Row, std::size_t N>
std::pair<const Row*, void*> served_element(const std::array<Row, N>& rows, void* const* ptr,
                                            const std::int32_t* code, const std::int32_t* element,
                                            const std::int32_t* id) {
    if (ptr == nullptr || *ptr == nullptr || code == nullptr || element == nullptr || id == nullptr)
        return {nullptr, nullptr};
    for (const Row& row : rows)
        if (row.code == Type_code{*code} && row.element == Type_code{*element} && row.first_id <= *id &&
            *id <= row.last_id)
            return {&row, *ptr};
    return {nullptr, nullptr};
}

// Lists of records: each row serves one (code, element code) pair over its ids.
struct List_row {
    // The container's code.
    Type_code code;
    // The element kind, matched against the caller's element code.
    Type_code element;
    int first_id;
    int last_id;
    int (*size)(const void* record, int id);
    // No bounds check here; the entry points check k against size before calling it.
    void* (*at)(void* record, int id, int k);  // element k (from 0), k < size
    // Replaces the list by copies of the given records; null: read only.
    void (*replace)(void* record, int id, std::span<const void* const> sources);
    // Sets element k in place from a given record; null: not served.
    void (*set_at)(void* record, int id, int k, const void* source) = nullptr;
};

template <class T>
std::vector<T> copies(std::span<const void* const> sources) {
    // Each source is copied as a record of kind T, in the given order.
    std::vector<T> copied;
    copied.reserve(sources.size());
    for (const void* s : sources) copied.push_back(*static_cast<const T*>(s));
    return copied;
}

// A list held in an optional array; Absent_when_empty: an empty list leaves it absent.
// Replaced by copies made while the old elements still exist.
template <Type_code Code, Type_code Element, int Id, auto Member, bool Absent_when_empty>
constexpr List_row list() {
    // T is the element type inside the optional vector, and it must be the element kind's record.
    check_member<Code, Member>();
    using R = record_t<Code>;
    using T = typename Member_traits<decltype(Member)>::type::value_type::value_type;
    static_assert(std::is_same_v<T, record_t<Element>>, "the elements are records of the element's kind");
    return {Code, Element, Id, Id, [](const void* r, int) { return length_of(static_cast<const R*>(r)->*Member); },
            [](void* r, int, int k) -> void* {
                // Assumes the array is present, which size > 0 ensures.
                return &(*(static_cast<R*>(r)->*Member))[static_cast<std::size_t>(k)];
            },
            [](void* r, int, std::span<const void* const> sources) {
                // The copies are made before the assignment, so sources pointing into the old list
                // stay valid while they are read.
                std::vector<T> copied = copies<T>(sources);
                auto& target = static_cast<R*>(r)->*Member;
                // For example, with Absent_when_empty, setting zero records resets the optional
                // instead of storing an empty list.
                if (copied.empty() && Absent_when_empty)
                    target.reset();
                else
                    target = std::move(copied);
            }};
}

// The dates of a series: calendar values of dates with counts. Each new date gets its
// count; the series takes the new number of rows, its values keeping their shape.
constexpr List_row series_dates() {
    // The dates list of an input series, under id 0.
    return {CInput, CDatetime_f, 0, 0,
            [](const void* r, int) { return length_of(static_cast<const Input*>(r)->dates); },
            [](void* r, int, int k) -> void* {
                // A view stands for the calendar part of each date.
                return &(*static_cast<Input*>(r)->dates)[static_cast<std::size_t>(k)].date;
            },
            [](void* r, int, std::span<const void* const> sources) {
                // Each new date gets its count from init_from_date.
                std::vector<My_date> dates(sources.size());
                for (std::size_t k = 0; k < sources.size(); ++k)
                    dates[k].init_from_date(*static_cast<const Datetime*>(sources[k]));
                auto& series = *static_cast<Input*>(r);
                series.dates = std::move(dates);
                // Only ntime changes; the values stay as they were, and extents still reports
                // their own shape.
                series.ntime = static_cast<int>(sources.size());
            },
            [](void* r, int, int k, const void* source) {
                (*static_cast<Input*>(r)->dates)[static_cast<std::size_t>(k)].init_from_date(
                    *static_cast<const Datetime*>(source));
            }};
}

// Plain calendar values of a collection's rows; a date seen through a view is set in place
// even where the list itself is read only.
template <Type_code Code, auto Member, bool Replaceable>
constexpr List_row plain_dates() {
    // Built from list(), with the empty list kept present.
    List_row row = list<Code, CDatetime_f, 0, Member, false>();
    // A read-only list keeps its per-element setter.
    if (!Replaceable) row.replace = nullptr;
    // Assigns the calendar value directly; these dates carry no count to recompute.
    row.set_at = [](void* r, int, int k, const void* source) {
        (*(static_cast<record_t<Code>*>(r)->*Member))[static_cast<std::size_t>(k)] = *static_cast<const Datetime*>(source);
    };
    return row;
}

// The per-reservoir outputs of a collection, read only.
constexpr auto reservoir_output_members = members_by_id<true>();

// One id per per-reservoir series, each giving its array of outputs; read only.
constexpr List_row reservoir_outputs() {
    constexpr auto& members = reservoir_output_members;
    return {COutputCollection, COutput, 0, static_cast<int>(members.size()) - 1,
            [](const void* r, int id) { return length_of(static_cast<const O*>(r)->*members[static_cast<std::size_t>(id)]); },
            [](void* r, int id, int k) -> void* {
                return &(*(static_cast<O*>(r)->*members[static_cast<std::size_t>(id)]))[static_cast<std::size_t>(k)];
            },
            nullptr};
}

// The watersheds of a tree: copies numbered 1 to n by position, every one an outlet until
// the connection table wires them; the tree's orders, lists, sizes and delays follow.
void replace_watersheds(void* r, int, std::span<const void* const> sources) {
    // For example, three records become ids 1, 2 and 3 with indices 0, 1 and 2, all with
    // downstream_id 0.
    std::vector<Watershed> copied = copies<Watershed>(sources);
    for (std::size_t k = 0; k < copied.size(); ++k) {
        copied[k].id = static_cast<int>(k) + 1;
        copied[k].index = static_cast<int>(k);
        copied[k].downstream_id = 0;
    }
    Tree& tree = *static_cast<Tree*>(r);
    tree.watersheds = std::move(copied);
    // The count is set before the derived updates, which run in this order.
    tree.nwatershed = static_cast<int>(sources.size());
    tree.init_river_delay_time();
    tree.set_max_array_sizes();
    tree.set_strahler_order();
    tree.set_nconfl();
}

// The influence series of an input collection, each copied as a series.
void replace_influences(void* r, int, std::span<const void* const> sources) {
    // Each series is copied through Input::copy rather than by assignment.
    std::vector<Input> copied(sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k) copied[k].copy(*static_cast<const Input*>(sources[k]));
    auto& target = static_cast<Input_collection*>(r)->groundwaterinfluence;
    // An empty set makes the list absent.
    if (copied.empty())
        target.reset();
    else
        target = std::move(copied);
}

// Each (code, element, id) appears once, so first-match lookup is unambiguous.
constexpr auto list_rows = std::to_array<List_row>({
    list<CFiles, CArrayString, 0, &Files::groundwaterinfluence, true>(),
    list<CGroundwater, CGroundwaterReservoir, 0, &Groundwater::reservoirs, false>(),
    [] {
        // The tree's watershed list replaces its elements through replace_watersheds, so the
        // tree's derived data follows.
        List_row row = list<CTree, CWatershed, 0, &Tree::watersheds, false>();
        row.replace = replace_watersheds;
        return row;
    }(),
    series_dates(),
    list<CStatesCollection, CStates, 0, &States_collection::states, false>(),
    [] {
        // Influence series are copied as series through replace_influences.
        List_row row = list<CInputCollection, CInput, 0, &Input_collection::groundwaterinfluence, true>();
        row.replace = replace_influences;
        return row;
    }(),
    list<CForecastOutputCollection, COutput, 0, &Forecast_output_collection::riverflow, false>(),
    list<CForecastOutputCollection, COutput, 1, &Forecast_output_collection::watertable, false>(),
    plain_dates<CForecastOutputCollection, &Forecast_output_collection::dates, true>(),
    plain_dates<COutputCollection, &Output_collection::dates, false>(),
    reservoir_outputs(),
    list<CInfluence, CPumpingReservoir, 0, &Influence::groundwater, true>(),
});
}  // namespace

extern "C" {

// *out is written only when a record was made, so an unknown code leaves it as it was.
void wrapper_alloc(void** out, const std::int32_t* code) noexcept {
    if (out == nullptr || code == nullptr) return;
    if (void* record = wrapper_ftopy::wrapper_allocate_pointer(*code)) *out = record;
}

// Releases the record *ptr under code; a null record or an unknown code does nothing.
void wrapper_dealloc(void** ptr, const std::int32_t* code) noexcept {
    if (ptr == nullptr || code == nullptr) return;
    wrapper_ftopy::release_pointer(*code, *ptr);
}

// Reads the float field of (code, id) into *value; an unserved pair leaves it as it was.
void wrapper_get_float(void* const* ptr, const std::int32_t* code, float* value, const std::int32_t* id) noexcept {
    get_scalar(float_rows, ptr, code, value, id);
}

void wrapper_set_float(void* const* ptr, const std::int32_t* code, const float* value,
                       const std::int32_t* id) noexcept {
    // Writes the float field of (code, id); read-only rows and unserved pairs ignore it.
    set_scalar(float_rows, ptr, code, value, id);
}

void wrapper_get_int(void* const* ptr, const std::int32_t* code, std::int32_t* value,
                     const std::int32_t* id) noexcept {
    // Reads the int field of (code, id) into *value; an unserved pair leaves it as it was.
    get_scalar(int_rows, ptr, code, value, id);
}

void wrapper_set_int(void* const* ptr, const std::int32_t* code, const std::int32_t* value,
                     const std::int32_t* id) noexcept {
    // Writes the int field of (code, id); read-only rows, such as step counts, ignore it.
    set_scalar(int_rows, ptr, code, value, id);
}

void wrapper_get_bool(void* const* ptr, const std::int32_t* code, std::uint8_t* value,
                      const std::int32_t* id) noexcept {
    if (value == nullptr) return;
    // Seeded from the caller's byte, so an unserved read returns the caller's low bit, normalised:
    // 3 comes back as 1.
    bool b = (*value & 1u) != 0;
    get_scalar(bool_rows, ptr, code, &b, id);
    *value = b ? 1 : 0;
}

void wrapper_set_bool(void* const* ptr, const std::int32_t* code, const std::uint8_t* value,
                      const std::int32_t* id) noexcept {
    if (value == nullptr) return;
    // Only the low bit counts: 2 is false and 3 is true.
    const bool b = (*value & 1u) != 0;
    set_scalar(bool_rows, ptr, code, &b, id);
}

void wrapper_get_string_size(void* const* ptr, const std::int32_t* code, std::int32_t* size,
                             const std::int32_t* id) noexcept {
    const auto [row, record] = served(string_rows, ptr, code, id);
    // The size is written only for a served pair; the caller's value otherwise stays.
    if (!row || size == nullptr) return;
    *size = row->width > 0 ? row->width : length(row->get(record, *id).size());
}

void wrapper_get_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, char* buffer,
                        const std::int32_t* id) noexcept {
    const auto [row, record] = served(string_rows, ptr, code, id);
    if (!row || size == nullptr || buffer == nullptr) return;
    // Never more than the caller's size, whatever the text holds now.
    const std::string_view text = row->get(record, *id);
    // A negative size counts as 0, which writes only the terminating NUL.
    const auto room = static_cast<std::size_t>(std::max(*size, 0));
    // The text is trimmed of trailing blanks before it is terminated, so at most size bytes plus a
    // NUL reach the buffer.
    mod_utils_strings::copy_string_ftoc(text.substr(0, std::min(text.size(), room)), buffer);
}

void wrapper_set_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, const char* data,
                        const std::int32_t* id, Error* refusal) noexcept {
    // Stays empty unless the allocation guard catches a failure or the row's check refuses the
    // text.
    Error refused;
    // Any allocation failure inside becomes an error in refused instead of escaping the noexcept
    // entry point.
    mod_allocation_guard::guarded(refused, [&] {
        const auto [row, record] = served(string_rows, ptr, code, id);
        if (!row || size == nullptr) return;
        // A negative size counts as 0, giving an empty text.
        const auto n = static_cast<std::size_t>(std::max(*size, 0));
        if (n > 0 && data == nullptr) return;
        // The text is padded with blanks to n bytes and stops at a NUL: "ab\0cd" with n 5 becomes
        // "ab" plus three blanks.
        std::string text = mod_utils_strings::copy_string_ctof(data, n, n);
        // A refused text leaves the field as it was and keeps the reason in refused.
        if (row->accept != nullptr && !row->accept(text, refused)) return;
        row->set(record, *id, std::move(text));
    });
    // The outcome is handed over only when the caller asks for it.
    if (refusal != nullptr) *refusal = std::move(refused);
}

void wrapper_get_vector_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                   const std::int32_t* id) noexcept {
    // Reports the length of the float array of (code, id), or 0 when unserved.
    get_vector_size(float_vector_rows, ptr, code, n, id);
}

void wrapper_get_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n, float* values,
                              const std::int32_t* id) noexcept {
    // Copies into the caller's n values at most what the array holds.
    get_vector(float_vector_rows, ptr, code, n, values, id);
}

void wrapper_set_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                              const float* values, const std::int32_t* id) noexcept {
    // Replaces the float array of (code, id) with n values.
    set_vector(float_vector_rows, ptr, code, n, values, id);
}

void wrapper_get_vector_size_int(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                 const std::int32_t* id) noexcept {
    // Reports the length of the int array of (code, id), or 0 when unserved.
    get_vector_size(int_vector_rows, ptr, code, n, id);
}

void wrapper_get_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                            std::int32_t* values, const std::int32_t* id) noexcept {
    // Copies into the caller's n values, shifted where the row shifts them.
    get_vector(int_vector_rows, ptr, code, n, values, id);
}

void wrapper_set_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                            const std::int32_t* values, const std::int32_t* id) noexcept {
    // Replaces the int array of (code, id), shifted back where the row shifts them.
    set_vector(int_vector_rows, ptr, code, n, values, id);
}

void wrapper_get_array_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* shape,
                                  const std::int32_t* id) noexcept {
    if (shape == nullptr) return;
    // Zeroed first, so an unserved pair reports a 0 x 0 array.
    shape[0] = 0;
    shape[1] = 0;
    const auto [row, record] = served(data_rows, ptr, code, id);
    if (!row) return;
    const auto [rows, columns] = extents(*row->series(record));
    shape[0] = length(rows);
    shape[1] = length(columns);
}

// Copies a series' values into a caller buffer of the given shape; a shape with a zero or negative
// extent copies nothing.
void wrapper_get_array_float(void* const* ptr, const std::int32_t* code, const std::int32_t* shape, float* values,
                             const std::int32_t* id) noexcept {
    const auto [row, record] = served(data_rows, ptr, code, id);
    if (!row || shape == nullptr || values == nullptr || shape[0] < 1 || shape[1] < 1) return;
    const Abstract_input_output& series = *row->series(record);
    const auto [rows, columns] = extents(series);
    // The buffer has the given shape; only what the data holds is copied into it.
    const auto buffer_rows = static_cast<std::size_t>(shape[0]);
    const std::size_t n_rows = std::min(buffer_rows, rows);
    const std::size_t n_columns = std::min(static_cast<std::size_t>(shape[1]), columns);
    // Both sides are column-major, with the data's column stride rows and the buffer's stride
    // shape[0]: data of 4 x 3 into a 2 x 5 buffer fills the first 2 rows of 3 columns.
    for (std::size_t j = 0; j < n_columns; ++j) {
        const float* from = series.data->data() + j * rows;
        std::copy(from, from + n_rows, values + j * buffer_rows);
    }
}

void wrapper_set_array_float(void* const* ptr, const std::int32_t* code, const std::int32_t* shape,
                             const float* values, const std::int32_t* id) noexcept {
    const auto [row, record] = served(data_rows, ptr, code, id);
    if (!row || shape == nullptr) return;
    const auto rows = static_cast<std::size_t>(std::max(shape[0], 0));
    const std::int32_t columns = shape[1];
    // A negative row count counts as 0; with no columns, nothing is read.
    const std::size_t count = columns > 0 ? rows * static_cast<std::size_t>(columns) : 0;
    if (count > 0 && values == nullptr) return;
    Abstract_input_output& series = *row->series(record);
    // The old data is dropped before anything is stored.
    series.data.reset();
    // Zero or negative columns leave the series without data, with ntime and nvar unchanged.
    if (columns <= 0) return;
    series.data.emplace(values, values + count);
    // ntime and nvar follow the given shape, so extents and ntime agree after this call.
    series.ntime = static_cast<int>(rows);
    series.nvar = columns;
}

void wrapper_get_derived_type(void* const* ptr, const std::int32_t* code, void** result, const std::int32_t* element,
                              const std::int32_t* id) noexcept {
    // Looks up the component row of (code, element, id).
    const auto [row, record] = served_element(derived_rows, ptr, code, element, id);
    if (!row || result == nullptr) return;
    // A row may find no component, such as a part of another simulation kind; *result then stays
    // as it was.
    if (void* found = row->get(record, *id)) *result = found;
}

void wrapper_set_derived_type(void* const* ptr, const std::int32_t* code, void* const* source,
                              const std::int32_t* element, const std::int32_t* id) noexcept {
    const auto [row, record] = served_element(derived_rows, ptr, code, element, id);
    // Read-only rows and null sources ignore the write.
    if (!row || !row->set || source == nullptr || *source == nullptr) return;
    row->set(record, *id, *source);
}

void wrapper_get_vector_size_derived_type(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                          const std::int32_t* element, const std::int32_t* id) noexcept {
    // Reports 0 when the pair is unserved.
    if (n == nullptr) return;
    *n = 0;
    const auto [row, record] = served_element(list_rows, ptr, code, element, id);
    // A negative size is reported as 0.
    if (row) *n = std::max(row->size(record, *id), 0);
}

void wrapper_get_vector_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* n, void** out,
                                     const std::int32_t* element, const std::int32_t* id) noexcept {
    const auto [row, record] = served_element(list_rows, ptr, code, element, id);
    if (!row || n == nullptr || out == nullptr) return;
    // Never beyond the list, whatever count the caller holds.
    const int count = std::min(*n, row->size(record, *id));
    for (int k = 0; k < count; ++k) out[k] = row->at(record, *id, k);
}

void wrapper_set_vector_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                                     void* const* records, const std::int32_t* element,
                                     const std::int32_t* id) noexcept {
    const auto [row, record] = served_element(list_rows, ptr, code, element, id);
    // Read-only lists ignore the write.
    if (!row || !row->replace || n == nullptr) return;
    const auto count = static_cast<std::size_t>(std::max(*n, 0));
    if (count > 0 && records == nullptr) return;
    const std::span<const void* const> given(records, count);
    // A single null entry rejects the whole set, so the list is never half-replaced.
    if (std::find(given.begin(), given.end(), nullptr) != given.end()) return;
    row->replace(record, *id, given);
}

void wrapper_get_element_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* index,
                                      void** out, const std::int32_t* element, const std::int32_t* id) noexcept {
    const auto [row, record] = served_element(list_rows, ptr, code, element, id);
    if (!row || index == nullptr || out == nullptr) return;
    // An index outside [0, size) leaves *out as it was.
    if (*index < 0 || *index >= row->size(record, *id)) return;
    *out = row->at(record, *id, *index);
}

void wrapper_set_element_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* index,
                                      void* const* source, const std::int32_t* element,
                                      const std::int32_t* id) noexcept {
    const auto [row, record] = served_element(list_rows, ptr, code, element, id);
    // Lists without a per-element setter ignore the write.
    if (!row || !row->set_at || index == nullptr || source == nullptr || *source == nullptr) return;
    // An index outside [0, size) is ignored.
    if (*index < 0 || *index >= row->size(record, *id)) return;
    row->set_at(record, *id, *index, *source);
}

}  // extern "C"
