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

// The record behind the simulation handles (CSimulation, COptiSimulation and
// CForecastSimulation): one simulation of any of the three kinds, whose kind is fixed when
// it is made. A copy is a deep copy of the same kind; release goes through the
// simulation's own kind.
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

// The type code of each handle class, named as the class is in Python. The numbers are
// fixed: Python callers and the flat entry points hold them.
enum class Type_code : std::int32_t {
    CSimulation = 0,
    COptiSimulation = 1,
    CForecastSimulation = 2,
    CParameter = 3,
    CCorrection = 4,
    CDegreeDay = 5,
    CFiles = 6,
    CForecastParameter = 7,
    CForecastCorrection = 8,
    COutputSettings = 9,
    COverflow = 10,
    CSnowCorrection = 11,
    CStorage = 12,
    CDatetime_f = 13,
    CGroundwaterReservoir = 14,
    CSpinupSettings = 15,
    CMeteo = 16,
    CRiver = 17,
    CSnowReservoir = 18,
    CForecastSettings = 19,
    CInputFormat = 20,
    CSimulationSettings = 21,
    COptimizationSettings = 22,
    CMetricsWatertable = 23,
    CMetricsRiverflow = 24,
    CStates = 25,
    CPumpingReservoir = 26,
    CPumping = 27,
    CThornthwaiteReservoir = 28,
    CProgressiveReservoir = 29,
    CTransferReservoir = 30,
    CGroundwater = 31,
    CWatershed = 32,
    CTomlError = 33,
    CTree = 34,
    CInput = 35,
    COutput = 36,
    CStatesCollection = 37,
    CInputCollection = 38,
    CForecastOutputCollection = 39,
    COutputCollection = 40,
    CModel = 41,
    CArrayString = 42,
    CInfluence = 43,
};

// The number a code travels as.
constexpr std::int32_t code_number(Type_code code) { return static_cast<std::int32_t>(code); }

// Type codes run from 0 to n_codes - 1; CMetricsWatertable, CMetricsRiverflow and every
// code outside name no record.
inline constexpr int n_codes = 44;

// The record of CMetricsWatertable and CMetricsRiverflow: none, so their handles hold
// nothing.
struct No_record {};

// A class name carried by a row of the table of kinds.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// The base of a class that derives from AbstractObject alone: a value no class has.
inline constexpr Type_code no_base = static_cast<Type_code>(-1);

// One row of the table of kinds: the type code, the record behind a handle of that code,
// the Python class, the code of its base class, and whether Python may construct it.
template <Type_code Code, class Record, Name Class_name, Type_code Base = no_base, bool Constructor = true>
struct Kind {
    static constexpr Type_code code = Code;
    using record = Record;
    static constexpr const char* class_name = Class_name.text;
    static constexpr Type_code base = Base;
    static constexpr bool constructor = Constructor;
};

template <class... K>
struct Kind_list {};

// The table of kinds and the accessor tables name the codes without their enum.
using enum Type_code;

// Every kind, in the order in which the module registers its classes (a base before the
// classes deriving from it).
using Kinds = Kind_list<
    Kind<CParameter, Parameter, "CParameter">,
    Kind<CCorrection, Correction, "CCorrection">,
    Kind<CDegreeDay, Degree_day, "CDegreeDay">,
    Kind<CFiles, Files, "CFiles">,
    Kind<CForecastParameter, Forecast_parameter, "CForecastParameter">,
    Kind<CForecastCorrection, Forecast_correction, "CForecastCorrection">,
    Kind<COutputSettings, Output_settings, "COutputSettings">,
    Kind<COverflow, Overflow, "COverflow">,
    Kind<CSnowCorrection, Snow_correction, "CSnowCorrection">,
    Kind<CStorage, Storage, "CStorage">,
    Kind<CDatetime_f, Datetime, "CDatetime_f">,
    Kind<CGroundwaterReservoir, Groundwater_reservoir, "CGroundwaterReservoir">,
    Kind<CSpinupSettings, Spinup_settings, "CSpinupSettings">,
    Kind<CMeteo, Meteo, "CMeteo">,
    Kind<CRiver, River, "CRiver">,
    Kind<CSnowReservoir, Snow_reservoir, "CSnowReservoir">,
    Kind<CForecastSettings, Forecast_settings, "CForecastSettings">,
    Kind<CInputFormat, Input_format, "CInputFormat">,
    Kind<CSimulationSettings, Simulation_settings, "CSimulationSettings">,
    Kind<COptimizationSettings, Optimization_settings, "COptimizationSettings">,
    Kind<CMetricsWatertable, No_record, "CMetricsWatertable">,
    Kind<CMetricsRiverflow, No_record, "CMetricsRiverflow">,
    Kind<CStates, States_composite, "CStates">,
    Kind<CPumpingReservoir, Pumping_reservoir, "CPumpingReservoir">,
    Kind<CPumping, Pumping, "CPumping">,
    Kind<CThornthwaiteReservoir, Thornthwaite_reservoir, "CThornthwaiteReservoir">,
    Kind<CProgressiveReservoir, Edijatno_reservoir, "CProgressiveReservoir">,
    Kind<CTransferReservoir, Transfer_reservoir, "CTransferReservoir">,
    Kind<CGroundwater, Groundwater, "CGroundwater">,
    Kind<CWatershed, Watershed, "CWatershed">,
    Kind<CTomlError, toml_error, "CTomlError">,
    Kind<CTree, Tree, "CTree">,
    Kind<CInput, Input, "CInput">,
    Kind<COutput, Output, "COutput">,
    Kind<CStatesCollection, States_collection, "CStatesCollection">,
    Kind<CInputCollection, Input_collection, "CInputCollection">,
    Kind<CForecastOutputCollection, Forecast_output_collection, "CForecastOutputCollection">,
    Kind<COutputCollection, Output_collection, "COutputCollection">,
    Kind<CModel, Model, "CModel">,
    Kind<CSimulation, Ptr_sim, "CSimulation">,
    Kind<COptiSimulation, Ptr_sim, "COptiSimulation", CSimulation, false>,
    Kind<CForecastSimulation, Ptr_sim, "CForecastSimulation", COptiSimulation, false>,
    Kind<CArrayString, Array_string, "CArrayString">,
    Kind<CInfluence, Influence, "CInfluence">>;

namespace detail {

template <Type_code Code, class... K>
struct Find;
template <Type_code Code, class K, class... Rest>
struct Find<Code, K, Rest...>
    : std::conditional_t<K::code == Code, std::type_identity<K>, Find<Code, Rest...>> {};
template <Type_code Code>
struct Find<Code> {};  // no kind of that code: naming its type fails to compile

template <Type_code Code, class List>
struct Find_in;
template <Type_code Code, class... K>
struct Find_in<Code, Kind_list<K...>> : Find<Code, K...> {};

}  // namespace detail

template <Type_code Code>
using kind_t = typename detail::Find_in<Code, Kinds>::type;

template <Type_code Code>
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
// field cannot hold (a name with a control character, a watershed name with ';', an
// overflow loss other than "no", "loss" or "groundwater") changes nothing and, when
// `refusal` is given, leaves the reason there (it is cleared otherwise).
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
