#include "wrapper_ftopy.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "states/states_def.hpp"
#include "utils/text.hpp"

namespace wrapper_ftopy {

namespace {

// What a new record of some kinds needs beyond its defaults.
template <class Record>
void prepare(Record&, int) {}

void prepare(Ptr_sim& container, int code) {
    if (code == 1)
        container.simulation = std::make_unique<Opti_simulation>();
    else if (code == 2)
        container.simulation = std::make_unique<Forecast_simulation>();
    else
        container.simulation = std::make_unique<Simulation>();
}

void prepare(Forecast_settings& settings, int) { settings.forecast = false; }

void prepare(States_composite& composite, int) { composite.init_default(); }

struct Kind_ops {
    void* (*allocate)() = nullptr;
    void (*release)(void*) noexcept = nullptr;
};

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

template <class... K>
constexpr std::array<Kind_ops, n_codes> make_kind_ops(Kind_list<K...>) {
    static_assert(sizeof...(K) == n_codes, "one kind per type code");
    static_assert(((K::code >= 0 && K::code < n_codes) && ...), "type codes run from 0 to 43");
    std::array<Kind_ops, n_codes> table{};
    ((table[static_cast<std::size_t>(K::code)] = ops_of_kind<K>()), ...);
    return table;
}

template <class... K>
constexpr bool codes_distinct(Kind_list<K...>) {
    std::array<bool, n_codes> seen{};
    for (const int code : {K::code...}) {
        if (seen[static_cast<std::size_t>(code)]) return false;
        seen[static_cast<std::size_t>(code)] = true;
    }
    return true;
}
static_assert(codes_distinct(Kinds{}), "each type code names one kind");

constexpr std::array<Kind_ops, n_codes> kind_ops = make_kind_ops(Kinds{});

const Kind_ops* ops(int code) {
    if (code < 0 || code >= n_codes) return nullptr;
    const Kind_ops& k = kind_ops[static_cast<std::size_t>(code)];
    return k.allocate ? &k : nullptr;
}

}  // namespace

void* wrapper_allocate_pointer(int code) {
    const Kind_ops* k = ops(code);
    return k ? k->allocate() : nullptr;
}

void release_pointer(int code, void* record) noexcept {
    const Kind_ops* k = ops(code);
    if (k && record) k->release(record);
}

void set_input(std::optional<Meteo_input>& slot, const Input& source) {
    // Copied first: the source may be the very series the slot holds.
    Input copy;
    copy.copy(source);
    slot.emplace(std::in_place_type<Input>, std::move(copy));
}

}  // namespace wrapper_ftopy

namespace mod_utils_strings {

void copy_string_ftoc(std::string_view text, char* target) {
    const std::string_view kept = mod_text::trim_right(text);
    std::copy(kept.begin(), kept.end(), target);
    target[kept.size()] = '\0';
}

std::string copy_string_ctof(const char* source, std::size_t source_length, std::size_t length) {
    std::string text(length, ' ');
    const std::size_t n = std::min(source_length, length);
    for (std::size_t k = 0; k < n && source[k] != '\0'; ++k) text[k] = source[k];
    return text;
}

std::string_view cut_utf8(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text;
    std::size_t end = width;
    // Back over continuation bytes to the start of the sequence that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace mod_utils_strings

namespace {

using wrapper_ftopy::record_t;

template <class M>
struct Member_traits;
template <class C, class T>
struct Member_traits<T C::*> {
    using owner = C;
    using type = T;
};

// A member pointer may serve the records of a code whose record holds that member.
template <int Code, auto Member>
constexpr void check_member() {
    static_assert(std::is_base_of_v<typename Member_traits<decltype(Member)>::owner, record_t<Code>>,
                  "the member belongs to the record of the code");
}

constexpr int any_id_first = INT_MIN;
constexpr int any_id_last = INT_MAX;

// Every table below lists (code, ids) rows; a row serves ids first_id to last_id of the
// records of its code, and its functions receive the id among them.

template <class T>
struct Scalar_row {
    int code;
    int first_id;
    int last_id;
    void (*get)(const void* record, int id, T& value);
    void (*set)(void* record, int id, T value);  // null: read only
};

template <int Code, int Id, auto Member>
constexpr auto member() {
    check_member<Code, Member>();
    using R = record_t<Code>;
    using T = typename Member_traits<decltype(Member)>::type;
    return Scalar_row<T>{Code, Id, Id,
                         [](const void* r, int, T& v) { v = static_cast<const R*>(r)->*Member; },
                         [](void* r, int, T v) { static_cast<R*>(r)->*Member = v; }};
}

// The step count of the simulation a container holds; read only.
template <int Code>
constexpr Scalar_row<int> simulation_steps() {
    return {Code, 0, 0,
            [](const void* r, int, int& v) {
                const Ptr_sim& container = *static_cast<const Ptr_sim*>(r);
                if (container.simulation) v = container.simulation->n_steps;
            },
            nullptr};
}

// A time span as its whole seconds; a new count makes a span of that many seconds.
template <int Code, auto Member>
constexpr Scalar_row<int> seconds() {
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, 0, 0, [](const void* r, int, int& v) { v = (static_cast<const R*>(r)->*Member).sec_timedelta; },
            [](void* r, int, int v) { (static_cast<R*>(r)->*Member).init_from_sec_timedelta(v); }};
}

// The named scalar states of a composite, ids 0 to 8; a composite with no part holding
// the name leaves the value as it was.
constexpr Scalar_row<float> state_scalars() {
    constexpr int last = static_cast<int>(mod_states_def::scalar_names.size()) - 1;
    return {25, 0, last,
            [](const void* r, int id, float& v) {
                static_cast<const States_composite*>(r)->get_scalar_real(
                    mod_states_def::scalar_names[static_cast<std::size_t>(id)], v);
            },
            [](void* r, int id, float v) {
                static_cast<States_composite*>(r)->set_scalar_real(
                    mod_states_def::scalar_names[static_cast<std::size_t>(id)], v);
            }};
}

constexpr auto float_rows = std::to_array<Scalar_row<float>>({
    member<3, 0, &Parameter::value>(),
    member<3, 1, &Parameter::lower>(),
    member<3, 2, &Parameter::upper>(),
    member<7, 0, &Forecast_parameter::halflife>(),
    member<14, 0, &Groundwater_reservoir::level>(),
    member<17, 0, &River::corrected_area>(),
    member<17, 1, &River::total_area>(),
    member<17, 2, &River::weight>(),
    member<18, 0, &Snow_reservoir::stock>(),
    member<18, 1, &Snow_reservoir::liquid_ratio>(),
    state_scalars(),
    member<28, 0, &Thornthwaite_reservoir::level>(),
    member<29, 0, &Edijatno_reservoir::level>(),
    member<30, 0, &Transfer_reservoir::level>(),
    member<31, 0, &Groundwater::weight>(),
    member<35, 0, &Input::nodata>(),
});

constexpr auto int_rows = std::to_array<Scalar_row<int>>({
    simulation_steps<0>(),
    simulation_steps<1>(),
    simulation_steps<2>(),
    member<3, 0, &Parameter::sameas>(),
    member<15, 0, &Spinup_settings::cycles>(),
    seconds<19, &Forecast_settings::scope>(),
    seconds<20, &Input_format::time_step>(),
    member<22, 0, &Optimization_settings::maxit>(),
    member<31, 0, &Groundwater::observed_reservoir>(),
    member<32, 0, &Watershed::id>(),
    member<32, 1, &Watershed::strahler_order>(),
    member<33, 0, &toml_error::status>(),
});

constexpr auto bool_rows = std::to_array<Scalar_row<bool>>({
    member<3, 0, &Parameter::opti>(),
    member<7, 0, &Forecast_parameter::halflife_estimation>(),
    member<9, 0, &Output_settings::budget>(),
    member<9, 1, &Output_settings::metrics>(),
    member<9, 2, &Output_settings::parameters>(),
    member<9, 3, &Output_settings::states>(),
    member<9, 4, &Output_settings::toml>(),
    member<9, 5, &Output_settings::budget_riverflow>(),
    member<12, 0, &Storage::regression>(),
    member<19, 0, &Forecast_settings::quantiles_output>(),
    member<19, 1, &Forecast_settings::norain>(),
    member<20, 0, &Input_format::meteo_files>(),
    member<22, 0, &Optimization_settings::verbose>(),
    member<29, 0, &Edijatno_reservoir::pet_decrease>(),
    member<31, 0, &Groundwater::direct_reservoir_pumping>(),
    member<32, 0, &Watershed::is_confluence>(),
    member<32, 1, &Watershed::unit_time_step>(),
});

struct String_row {
    int code;
    int first_id;
    int last_id;
    std::string_view (*get)(const void* record, int id);  // "" for an absent text
    void (*set)(void* record, int id, std::string text);
    int width = 0;  // > 0: a text of that fixed number of bytes
};

std::string_view text_of(const std::string& text) { return text; }
std::string_view text_of(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view{};
}

// Texts of variable length, ids first_id on in the order of the members.
template <int Code, int First_id, auto... Members>
constexpr String_row texts() {
    (check_member<Code, Members>(), ...);
    using R = record_t<Code>;
    constexpr int n = static_cast<int>(sizeof...(Members));
    return {Code, First_id, First_id + n - 1,
            [](const void* r, int id) {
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
template <int Code, int Id, auto Member, int Width>
constexpr String_row fixed_text() {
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
template <int Code, auto Member>
constexpr String_row any_id_text() {
    check_member<Code, Member>();
    using R = record_t<Code>;
    return {Code, any_id_first, any_id_last,
            [](const void* r, int) { return text_of(static_cast<const R*>(r)->*Member); },
            [](void* r, int, std::string text) { static_cast<R*>(r)->*Member = std::move(text); }};
}

constexpr auto string_rows = std::to_array<String_row>({
    texts<6, 0, &Files::rainfall, &Files::pet, &Files::snow, &Files::temperature, &Files::tree, &Files::riverobs,
          &Files::riverpumping, &Files::groundwaterobs, &Files::groundwaterpumping, &Files::states>(),
    fixed_text<10, 0, &Overflow::loss, 20>(),
    texts<19, 0, &Forecast_settings::correction>(),
    texts<21, 0, &Simulation_settings::name>(),
    texts<22, 0, &Optimization_settings::transformation, &Optimization_settings::river_objective_function,
          &Optimization_settings::method>(),
    texts<32, 0, &Watershed::name>(),
    texts<33, 0, &toml_error::message>(),
    any_id_text<42, &Array_string::string>(),
});

template <class T>
struct Vector_row {
    int code;
    int first_id;
    int last_id;
    int (*size)(const void* record, int id);
    void (*get)(const void* record, int id, std::span<T> values);  // the front, as much as both hold
    void (*set)(void* record, int id, std::span<const T> values);
};

int length(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

template <class T>
int length_of(const std::optional<std::vector<T>>& array) {
    return array ? length(array->size()) : 0;
}

int shifted(int value, int by) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) + by, INT_MIN, INT_MAX));
}

// An optional array, replaced whole by a present array of exactly the given values. An
// int32 array may be shifted on its way out (and back on its way in): positions held from
// 0 that Python numbers from 1.
template <int Code, int Id, auto Member, int Shift = 0>
constexpr auto array_member() {
    check_member<Code, Member>();
    using R = record_t<Code>;
    using T = typename Member_traits<decltype(Member)>::type::value_type::value_type;
    static_assert(Shift == 0 || std::is_same_v<T, int>);
    return Vector_row<T>{
        Code, Id, Id, [](const void* r, int) { return length_of(static_cast<const R*>(r)->*Member); },
        [](const void* r, int, std::span<T> values) {
            const auto& array = static_cast<const R*>(r)->*Member;
            if (!array) return;
            const std::size_t n = std::min(values.size(), array->size());
            for (std::size_t k = 0; k < n; ++k) {
                if constexpr (Shift != 0)
                    values[k] = shifted((*array)[k], Shift);
                else
                    values[k] = (*array)[k];
            }
        },
        [](void* r, int, std::span<const T> values) {
            std::vector<T> array(values.begin(), values.end());
            if constexpr (Shift != 0)
                for (T& v : array) v = shifted(v, -Shift);
            static_cast<R*>(r)->*Member = std::move(array);
        }};
}

// Observation limits: a [low, high] pair, so the size query answers 2 whatever is held and
// the copy out gives at most the two values of the pair. Limits of another length are
// stored as given; the engine treats them as no limit.
template <int Code, auto Member>
constexpr Vector_row<float> limits_pair() {
    Vector_row<float> row = array_member<Code, 0, Member>();
    row.size = [](const void*, int) { return 2; };
    return row;
}

// The named vector states of a composite, ids 0 to 4.
constexpr Vector_row<float> state_vectors() {
    constexpr auto& names = mod_states_composite::vector_names;
    return {25, 0, static_cast<int>(names.size()) - 1,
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

constexpr auto float_vector_rows = std::to_array<Vector_row<float>>({
    array_member<16, 0, &Meteo::weights>(),
    limits_pair<17, &River::obslim>(),
    state_vectors(),
    limits_pair<31, &Groundwater::obslim>(),
});

constexpr auto int_vector_rows = std::to_array<Vector_row<int>>({
    array_member<16, 0, &Meteo::columns, 1>(),
    array_member<19, 0, &Forecast_settings::year_members>(),
    array_member<19, 1, &Forecast_settings::quantiles>(),
    array_member<22, 0, &Optimization_settings::selected_watersheds>(),
});

struct Data_row {
    int code;
    int first_id;
    int last_id;
    Abstract_input_output* (*series)(void* record);
};

template <int Code>
constexpr Data_row series_data() {
    static_assert(std::is_base_of_v<Abstract_input_output, record_t<Code>>);
    return {Code, 0, 0, [](void* r) -> Abstract_input_output* { return static_cast<record_t<Code>*>(r); }};
}

constexpr auto data_rows = std::to_array<Data_row>({
    series_data<35>(),
    series_data<36>(),
});

// The row serving (code, id) and the record, or nulls: a null handle, a null argument and
// an unserved pair are all left alone.
template <class Row, std::size_t N>
std::pair<const Row*, void*> served(const std::array<Row, N>& rows, void* const* ptr, const std::int32_t* code,
                                    const std::int32_t* id) {
    if (ptr == nullptr || *ptr == nullptr || code == nullptr || id == nullptr) return {nullptr, nullptr};
    for (const Row& row : rows)
        if (row.code == *code && row.first_id <= *id && *id <= row.last_id) return {&row, *ptr};
    return {nullptr, nullptr};
}

template <class T, std::size_t N>
void get_scalar(const std::array<Scalar_row<T>, N>& rows, void* const* ptr, const std::int32_t* code, T* value,
                const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    if (row && value) row->get(record, *id, *value);
}

template <class T, std::size_t N>
void set_scalar(const std::array<Scalar_row<T>, N>& rows, void* const* ptr, const std::int32_t* code, const T* value,
                const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    if (row && row->set && value) row->set(record, *id, *value);
}

template <class T, std::size_t N>
void get_vector_size(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                     std::int32_t* n, const std::int32_t* id) {
    if (n == nullptr) return;
    *n = 0;
    const auto [row, record] = served(rows, ptr, code, id);
    if (row) *n = std::max(row->size(record, *id), 0);
}

template <class T, std::size_t N>
void get_vector(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                const std::int32_t* n, T* values, const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    if (!row || n == nullptr || *n <= 0 || values == nullptr) return;
    row->get(record, *id, std::span<T>(values, static_cast<std::size_t>(*n)));
}

template <class T, std::size_t N>
void set_vector(const std::array<Vector_row<T>, N>& rows, void* const* ptr, const std::int32_t* code,
                const std::int32_t* n, const T* values, const std::int32_t* id) {
    const auto [row, record] = served(rows, ptr, code, id);
    if (!row || n == nullptr) return;
    const auto count = static_cast<std::size_t>(std::max(*n, 0));
    if (count > 0 && values == nullptr) return;
    row->set(record, *id, std::span<const T>(values, count));
}

// The extents (rows, columns) of the values of a series: those of the array itself, which
// stay when a dates setter changes the step count ntime alone.
std::pair<std::size_t, std::size_t> extents(const Abstract_input_output& series) {
    if (!series.data || series.nvar <= 0) return {0, 0};
    const auto columns = static_cast<std::size_t>(series.nvar);
    return {series.data->size() / columns, columns};
}

}  // namespace

extern "C" {

void wrapper_alloc(void** out, const std::int32_t* code) noexcept {
    if (out == nullptr || code == nullptr) return;
    if (void* record = wrapper_ftopy::wrapper_allocate_pointer(*code)) *out = record;
}

void wrapper_dealloc(void** ptr, const std::int32_t* code) noexcept {
    if (ptr == nullptr || code == nullptr) return;
    wrapper_ftopy::release_pointer(*code, *ptr);
}

void wrapper_get_float(void* const* ptr, const std::int32_t* code, float* value, const std::int32_t* id) noexcept {
    get_scalar(float_rows, ptr, code, value, id);
}

void wrapper_set_float(void* const* ptr, const std::int32_t* code, const float* value,
                       const std::int32_t* id) noexcept {
    set_scalar(float_rows, ptr, code, value, id);
}

void wrapper_get_int(void* const* ptr, const std::int32_t* code, std::int32_t* value,
                     const std::int32_t* id) noexcept {
    get_scalar(int_rows, ptr, code, value, id);
}

void wrapper_set_int(void* const* ptr, const std::int32_t* code, const std::int32_t* value,
                     const std::int32_t* id) noexcept {
    set_scalar(int_rows, ptr, code, value, id);
}

void wrapper_get_bool(void* const* ptr, const std::int32_t* code, std::uint8_t* value,
                      const std::int32_t* id) noexcept {
    if (value == nullptr) return;
    bool b = (*value & 1u) != 0;
    get_scalar(bool_rows, ptr, code, &b, id);
    *value = b ? 1 : 0;
}

void wrapper_set_bool(void* const* ptr, const std::int32_t* code, const std::uint8_t* value,
                      const std::int32_t* id) noexcept {
    if (value == nullptr) return;
    const bool b = (*value & 1u) != 0;
    set_scalar(bool_rows, ptr, code, &b, id);
}

void wrapper_get_string_size(void* const* ptr, const std::int32_t* code, std::int32_t* size,
                             const std::int32_t* id) noexcept {
    const auto [row, record] = served(string_rows, ptr, code, id);
    if (!row || size == nullptr) return;
    *size = row->width > 0 ? row->width : length(row->get(record, *id).size());
}

void wrapper_get_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, char* buffer,
                        const std::int32_t* id) noexcept {
    const auto [row, record] = served(string_rows, ptr, code, id);
    if (!row || size == nullptr || buffer == nullptr) return;
    // Never more than the caller's size, whatever the text holds now.
    const std::string_view text = row->get(record, *id);
    const auto room = static_cast<std::size_t>(std::max(*size, 0));
    mod_utils_strings::copy_string_ftoc(text.substr(0, std::min(text.size(), room)), buffer);
}

void wrapper_set_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, const char* data,
                        const std::int32_t* id) noexcept {
    const auto [row, record] = served(string_rows, ptr, code, id);
    if (!row || size == nullptr) return;
    const auto n = static_cast<std::size_t>(std::max(*size, 0));
    if (n > 0 && data == nullptr) return;
    row->set(record, *id, mod_utils_strings::copy_string_ctof(data, n, n));
}

void wrapper_get_vector_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                   const std::int32_t* id) noexcept {
    get_vector_size(float_vector_rows, ptr, code, n, id);
}

void wrapper_get_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n, float* values,
                              const std::int32_t* id) noexcept {
    get_vector(float_vector_rows, ptr, code, n, values, id);
}

void wrapper_set_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                              const float* values, const std::int32_t* id) noexcept {
    set_vector(float_vector_rows, ptr, code, n, values, id);
}

void wrapper_get_vector_size_int(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                 const std::int32_t* id) noexcept {
    get_vector_size(int_vector_rows, ptr, code, n, id);
}

void wrapper_get_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                            std::int32_t* values, const std::int32_t* id) noexcept {
    get_vector(int_vector_rows, ptr, code, n, values, id);
}

void wrapper_set_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                            const std::int32_t* values, const std::int32_t* id) noexcept {
    set_vector(int_vector_rows, ptr, code, n, values, id);
}

void wrapper_get_array_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* shape,
                                  const std::int32_t* id) noexcept {
    if (shape == nullptr) return;
    shape[0] = 0;
    shape[1] = 0;
    const auto [row, record] = served(data_rows, ptr, code, id);
    if (!row) return;
    const auto [rows, columns] = extents(*row->series(record));
    shape[0] = length(rows);
    shape[1] = length(columns);
}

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
    const std::size_t count = columns > 0 ? rows * static_cast<std::size_t>(columns) : 0;
    if (count > 0 && values == nullptr) return;
    Abstract_input_output& series = *row->series(record);
    series.data.reset();
    if (columns <= 0) return;
    series.data.emplace(values, values + count);
    series.ntime = static_cast<int>(rows);
    series.nvar = columns;
}

}  // extern "C"
