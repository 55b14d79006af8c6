// The C-callable layer under the Python module: the type codes naming the record kinds
// behind the handles, their allocation and release, and the field accessors that read and
// write one component of a record by (type code, field id). Free of Python, so any
// language with a C ABI can call it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "forecast/forecast_output_collection.hpp"
#include "io/input.hpp"
#include "io/input_collection.hpp"
#include "io/output.hpp"
#include "io/output_collection.hpp"
#include "model.hpp"
#include "parameters/correction.hpp"
#include "parameters/degree_day.hpp"
#include "parameters/files.hpp"
#include "parameters/forecast_correction.hpp"
#include "parameters/forecast_parameter.hpp"
#include "parameters/forecast_settings.hpp"
#include "parameters/groundwater.hpp"
#include "parameters/groundwater_reservoir.hpp"
#include "parameters/influence.hpp"
#include "parameters/input_format.hpp"
#include "parameters/meteo.hpp"
#include "parameters/optimization_settings.hpp"
#include "parameters/output_settings.hpp"
#include "parameters/overflow.hpp"
#include "parameters/parameter.hpp"
#include "parameters/pumping.hpp"
#include "parameters/pumping_reservoir.hpp"
#include "parameters/river.hpp"
#include "parameters/simulation_settings.hpp"
#include "parameters/snow_correction.hpp"
#include "parameters/snow_reservoir.hpp"
#include "parameters/spinup_settings.hpp"
#include "parameters/storage.hpp"
#include "parameters/tree.hpp"
#include "parameters/watershed.hpp"
#include "simulation/forecast_simulation.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation/simulation.hpp"
#include "states/states_collection.hpp"
#include "states/states_composite.hpp"
#include "utils/dates.hpp"
#include "utils/toml_error.hpp"

// The record behind the simulation handles (codes 0, 1 and 2): one simulation of any of
// the three kinds, whose kind is fixed when it is made. A copy is a deep copy of the same
// kind; release goes through the simulation's own kind.
struct Ptr_sim {
    std::unique_ptr<Simulation> simulation;  // absent in a default container

    Ptr_sim() = default;
    Ptr_sim(const Ptr_sim& other) : simulation(other.simulation ? other.simulation->clone() : nullptr) {}
    Ptr_sim(Ptr_sim&&) noexcept = default;
    Ptr_sim& operator=(const Ptr_sim& other) {
        if (this != &other) simulation = other.simulation ? other.simulation->clone() : nullptr;
        return *this;
    }
    Ptr_sim& operator=(Ptr_sim&&) noexcept = default;
    ~Ptr_sim() = default;
};

namespace wrapper_ftopy {

// Type codes run from 0 to max_code; 23, 24 and every code outside name no record.
inline constexpr int n_codes = 44;

// The record of codes 23 and 24: none, so their handles hold nothing.
struct No_record {};

// A class name carried by a row of the table of kinds.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

inline constexpr int no_base = -1;  // the class derives from AbstractObject alone

// One row of the table of kinds: the type code, the record behind a handle of that code,
// the Python class, the code of its base class, and whether Python may construct it.
template <int Code, class Record, Name Class_name, int Base = no_base, bool Constructor = true>
struct Kind {
    static constexpr int code = Code;
    using record = Record;
    static constexpr const char* class_name = Class_name.text;
    static constexpr int base = Base;
    static constexpr bool constructor = Constructor;
};

template <class... K>
struct Kind_list {};

// Every kind, in the order in which the module registers its classes (a base before the
// classes deriving from it).
using Kinds = Kind_list<
    Kind<3, Parameter, "CParameter">,
    Kind<4, Correction, "CCorrection">,
    Kind<5, Degree_day, "CDegreeDay">,
    Kind<6, Files, "CFiles">,
    Kind<7, Forecast_parameter, "CForecastParameter">,
    Kind<8, Forecast_correction, "CForecastCorrection">,
    Kind<9, Output_settings, "COutputSettings">,
    Kind<10, Overflow, "COverflow">,
    Kind<11, Snow_correction, "CSnowCorrection">,
    Kind<12, Storage, "CStorage">,
    Kind<13, Datetime, "CDatetime_f">,
    Kind<14, Groundwater_reservoir, "CGroundwaterReservoir">,
    Kind<15, Spinup_settings, "CSpinupSettings">,
    Kind<16, Meteo, "CMeteo">,
    Kind<17, River, "CRiver">,
    Kind<18, Snow_reservoir, "CSnowReservoir">,
    Kind<19, Forecast_settings, "CForecastSettings">,
    Kind<20, Input_format, "CInputFormat">,
    Kind<21, Simulation_settings, "CSimulationSettings">,
    Kind<22, Optimization_settings, "COptimizationSettings">,
    Kind<23, No_record, "CMetricsWatertable">,
    Kind<24, No_record, "CMetricsRiverflow">,
    Kind<25, States_composite, "CStates">,
    Kind<26, Pumping_reservoir, "CPumpingReservoir">,
    Kind<27, Pumping, "CPumping">,
    Kind<28, Thornthwaite_reservoir, "CThornthwaiteReservoir">,
    Kind<29, Edijatno_reservoir, "CProgressiveReservoir">,
    Kind<30, Transfer_reservoir, "CTransferReservoir">,
    Kind<31, Groundwater, "CGroundwater">,
    Kind<32, Watershed, "CWatershed">,
    Kind<33, toml_error, "CTomlError">,
    Kind<34, Tree, "CTree">,
    Kind<35, Input, "CInput">,
    Kind<36, Output, "COutput">,
    Kind<37, States_collection, "CStatesCollection">,
    Kind<38, Input_collection, "CInputCollection">,
    Kind<39, Forecast_output_collection, "CForecastOutputCollection">,
    Kind<40, Output_collection, "COutputCollection">,
    Kind<41, Model, "CModel">,
    Kind<0, Ptr_sim, "CSimulation">,
    Kind<1, Ptr_sim, "COptiSimulation", 0, false>,
    Kind<2, Ptr_sim, "CForecastSimulation", 1, false>,
    Kind<42, Array_string, "CArrayString">,
    Kind<43, Influence, "CInfluence">>;

namespace detail {

template <int Code, class... K>
struct Find;
template <int Code, class K, class... Rest>
struct Find<Code, K, Rest...>
    : std::conditional_t<K::code == Code, std::type_identity<K>, Find<Code, Rest...>> {};
template <int Code>
struct Find<Code> {};  // no kind of that code: naming its type fails to compile

template <int Code, class List>
struct Find_in;
template <int Code, class... K>
struct Find_in<Code, Kind_list<K...>> : Find<Code, K...> {};

}  // namespace detail

template <int Code>
using kind_t = typename detail::Find_in<Code, Kinds>::type;

template <int Code>
using record_t = typename kind_t<Code>::record;

// The record of a code as the accessors see it: null for a code without a record kind.
// Every record is created with its kind's defaults, then, where the kind asks for it: a
// simulation of the code's kind in a Ptr_sim, the forecast switch off in forecast
// settings, and the two empty parts of the Python states handle in a States_composite.
void* wrapper_allocate_pointer(int code);

// Releases a record made by wrapper_allocate_pointer for the same code, with everything
// it owns; nothing for a null record or a code without a record kind.
void release_pointer(int code, void* record) noexcept;

// Replaces one meteorological series of an input collection by a plain Input equal to
// source, whatever kind of series the slot held (a list of files included).
void set_input(std::optional<Meteo_input>& slot, const Input& source);

}  // namespace wrapper_ftopy

namespace mod_utils_strings {

// The text without its trailing blanks, then a NUL, into target (at least
// len_trim(text) + 1 bytes).
void copy_string_ftoc(std::string_view text, char* target);

// A text of `length` blanks, over which the bytes of source (of source_length bytes) are
// copied up to a NUL byte or the shorter of the two lengths.
std::string copy_string_ctof(const char* source, std::size_t source_length, std::size_t length);

// The first `width` bytes at most, cut so that no UTF-8 sequence is split.
std::string_view cut_utf8(std::string_view text, std::size_t width);

}  // namespace mod_utils_strings

// Flat entry points: each takes the address of a handle's record pointer and of its type
// code, then its own values, counts and buffers, and last the address of the field id. A
// pair (code, id) that the accessor does not serve, a null handle or a null argument
// reads and writes nothing, so an output keeps the value the caller put there.
extern "C" {

// *out receives a new default record of the code's kind; it keeps its value for a code
// without a record kind.
void wrapper_alloc(void** out, const std::int32_t* code) noexcept;
// Releases the record that wrapper_alloc stored for the same code; *ptr is not reset.
void wrapper_dealloc(void** ptr, const std::int32_t* code) noexcept;

void wrapper_get_float(void* const* ptr, const std::int32_t* code, float* value, const std::int32_t* id) noexcept;
void wrapper_set_float(void* const* ptr, const std::int32_t* code, const float* value, const std::int32_t* id) noexcept;
void wrapper_get_int(void* const* ptr, const std::int32_t* code, std::int32_t* value, const std::int32_t* id) noexcept;
void wrapper_set_int(void* const* ptr, const std::int32_t* code, const std::int32_t* value, const std::int32_t* id) noexcept;
// One byte, 0 or 1; the setter takes the lowest bit of the byte.
void wrapper_get_bool(void* const* ptr, const std::int32_t* code, std::uint8_t* value, const std::int32_t* id) noexcept;
void wrapper_set_bool(void* const* ptr, const std::int32_t* code, const std::uint8_t* value, const std::int32_t* id) noexcept;

// The stored length of a text in bytes, trailing blanks included (a fixed-length text
// reports its width).
void wrapper_get_string_size(void* const* ptr, const std::int32_t* code, std::int32_t* size, const std::int32_t* id) noexcept;
// buffer holds size + 1 bytes and receives the text without trailing blanks, then a NUL.
void wrapper_get_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, char* buffer,
                        const std::int32_t* id) noexcept;
// The text becomes `size` bytes: data up to a NUL or size bytes, then blanks. A text the
// field cannot hold (a watershed name with ';' or a line break) changes nothing and,
// when `refusal` is given, leaves the reason there (it is cleared otherwise).
void wrapper_set_string(void* const* ptr, const std::int32_t* code, const std::int32_t* size, const char* data,
                        const std::int32_t* id, Error* refusal = nullptr) noexcept;

void wrapper_get_vector_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* n, const std::int32_t* id) noexcept;
void wrapper_get_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n, float* values,
                              const std::int32_t* id) noexcept;
void wrapper_set_vector_float(void* const* ptr, const std::int32_t* code, const std::int32_t* n, const float* values,
                              const std::int32_t* id) noexcept;
void wrapper_get_vector_size_int(void* const* ptr, const std::int32_t* code, std::int32_t* n, const std::int32_t* id) noexcept;
void wrapper_get_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n, std::int32_t* values,
                            const std::int32_t* id) noexcept;
void wrapper_set_vector_int(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                            const std::int32_t* values, const std::int32_t* id) noexcept;

// Two-dimensional data: shape is (rows, columns); buffers are column-major (rows fastest).
void wrapper_get_array_size_float(void* const* ptr, const std::int32_t* code, std::int32_t* shape,
                                  const std::int32_t* id) noexcept;
void wrapper_get_array_float(void* const* ptr, const std::int32_t* code, const std::int32_t* shape, float* values,
                             const std::int32_t* id) noexcept;
void wrapper_set_array_float(void* const* ptr, const std::int32_t* code, const std::int32_t* shape,
                             const float* values, const std::int32_t* id) noexcept;

// Record components (element code, field id): *result receives the address of the
// component, which some containers create on demand (error records, meteorological
// series); a date component gives the address of its calendar value. The setter copies
// the record at *source (of the element's kind; a Datetime for a date) into the component,
// which keeps its address; a date with a count of seconds gets its count recomputed.
void wrapper_get_derived_type(void* const* ptr, const std::int32_t* code, void** result, const std::int32_t* element,
                              const std::int32_t* id) noexcept;
void wrapper_set_derived_type(void* const* ptr, const std::int32_t* code, void* const* source,
                              const std::int32_t* element, const std::int32_t* id) noexcept;

// Lists of records (element code, field id): the element count, the addresses of the
// first *n elements, and the replacement of the whole list by copies of the *n records at
// records[0..n). A null record among them changes nothing. The new elements are made
// while the old ones still exist, so the list may be given views of its own elements.
void wrapper_get_vector_size_derived_type(void* const* ptr, const std::int32_t* code, std::int32_t* n,
                                          const std::int32_t* element, const std::int32_t* id) noexcept;
void wrapper_get_vector_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* n, void** out,
                                     const std::int32_t* element, const std::int32_t* id) noexcept;
void wrapper_set_vector_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* n,
                                     void* const* records, const std::int32_t* element,
                                     const std::int32_t* id) noexcept;
// One element of a list: *out receives the address of element *index (from 0); it keeps
// its value for an index outside the list.
void wrapper_get_element_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* index,
                                      void** out, const std::int32_t* element, const std::int32_t* id) noexcept;
// Sets one date of a list of dates in place from the Datetime at *source (a date with a
// count of seconds gets its count recomputed); nothing for lists of other records.
void wrapper_set_element_derived_type(void* const* ptr, const std::int32_t* code, const std::int32_t* index,
                                      void* const* source, const std::int32_t* element,
                                      const std::int32_t* id) noexcept;

}  // extern "C"
