/*
 * Tests the scalar, text, vector and array entry points of the wrapper and the allocation they
 * rest on. Each test makes records through Owned, reaches a member by the record's code and a
 * field id, and compares what the flat call reads or writes with the typed record. Texts cross as
 * a count and a buffer; vectors and two-dimensional arrays pass counts or a shape beside their
 * buffer. The tests cover null handles and arguments, record defaults, deep copies of simulation
 * containers, blank handling of texts, the refusal of unknown overflow losses, and one-based
 * column numbers.
 */
#include "wrapper_fixture.hpp"
#include "wrapper_ftopy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "states/states_def.hpp"
#include "states/states_infl.hpp"
#include "utils/text.hpp"

namespace {

using wrapper_fixture::Owned;

// Queries the length, then reads into n + 1 bytes filled with 'x'. That leaves room for the
// terminator the wrapper writes at index n. c_str() cuts the result at the first NUL.
std::string get_string(Owned& h, std::int32_t id) {
    std::int32_t n = 0;
    wrapper_get_string_size(&h.ptr, &h.code, &n, &id);
    std::string buffer(static_cast<std::size_t>(n) + 1, 'x');
    wrapper_get_string(&h.ptr, &h.code, &n, buffer.data(), &id);
    return buffer.c_str();
}

// Passes the view's size with no terminator, so embedded NULs reach the wrapper.
void set_string(Owned& h, std::int32_t id, std::string_view text) {
    const auto n = static_cast<std::int32_t>(text.size());
    wrapper_set_string(&h.ptr, &h.code, &n, text.data(), &id);
}

std::int32_t string_size(Owned& h, std::int32_t id) {
    // The start value of -7 shows whether the call wrote a size at all.
    std::int32_t n = -7;
    wrapper_get_string_size(&h.ptr, &h.code, &n, &id);
    return n;
}

TEST(wrapper_ftopy, every_code_with_a_record_kind_allocates_and_the_others_leave_the_pointer) {
    int sentinel = 0;
    for (std::int32_t code : {-1, 0, 1, 2, 3, 13, 22, 23, 24, 25, 33, 41, 42, 43, 44, 1000}) {
        SCOPED_TRACE(code);
        void* ptr = &sentinel;
        wrapper_alloc(&ptr, &code);
        // Mirrors which codes are expected to allocate: 0..43 apart from 23 and 24. For example,
        // 22 allocates, while 23, 44 and -1 leave ptr at the sentinel.
        const bool has_kind = code >= 0 && code <= 43 && code != 23 && code != 24;
        if (has_kind) {
            EXPECT_NE(ptr, &sentinel);
            EXPECT_NE(ptr, nullptr);
            wrapper_dealloc(&ptr, &code);
        } else {
            EXPECT_EQ(ptr, &sentinel);
            wrapper_dealloc(&ptr, &code);  // nothing to release: must not touch the sentinel
        }
    }
}

TEST(wrapper_ftopy, new_records_hold_the_defaults_of_their_kind) {
    Owned error(33);
    EXPECT_EQ(error.as<toml_error>().status, -1);
    EXPECT_TRUE(error.as<toml_error>().message.empty());

    Owned forecast(19);
    EXPECT_FALSE(forecast.as<Forecast_settings>().forecast);

    Owned states(25);
    const States_composite& c = states.as<States_composite>();
    ASSERT_EQ(c.n_parts, 2);
    const std::vector<States_node>& slots = *c.parts;
    // The composite's parts form a chain of slots linked by next indices: c.first leads to the
    // first part, whose next leads to the second, and -1 ends the chain.
    const States_node& first = slots.at(static_cast<std::size_t>(c.first));
    const States_node& second = slots.at(static_cast<std::size_t>(first.next));
    EXPECT_NE(dynamic_cast<const States_def*>(first.part.get()), nullptr);
    EXPECT_NE(dynamic_cast<const States_infl*>(second.part.get()), nullptr);
    EXPECT_EQ(second.next, -1);
    EXPECT_EQ(c.get_vector_size("h_groundwater"), 0);
    EXPECT_EQ(c.get_vector_size("h_infl_gw"), 0);

    Owned input(35);
    EXPECT_EQ(input.as<Input>().nodata, 1e20f);
    EXPECT_FALSE(input.as<Input>().data);
}

TEST(wrapper_ftopy, simulation_containers_hold_the_kind_of_their_code_and_copy_it_deeply) {
    const struct {
        std::int32_t code;
        Simulation_kind kind;
    } cases[] = {{0, Simulation_kind::plain}, {1, Simulation_kind::calibration}, {2, Simulation_kind::forecast}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Owned h(c.code);
        Ptr_sim& container = h.as<Ptr_sim>();
        ASSERT_TRUE(container.simulation);
        EXPECT_EQ(container.simulation->kind(), c.kind);

        container.simulation->n_steps = 12;
        // The copy owns a distinct simulation of the same kind. Changing its n_steps to 3 leaves
        // the original at 12.
        Ptr_sim copy = container;
        ASSERT_TRUE(copy.simulation);
        EXPECT_NE(copy.simulation.get(), container.simulation.get());
        EXPECT_EQ(copy.simulation->kind(), c.kind);
        copy.simulation->n_steps = 3;
        EXPECT_EQ(container.simulation->n_steps, 12);

        std::int32_t steps = -1;
        const std::int32_t id = 0;
        // Id 0 reads n_steps; the set below is ignored.
        wrapper_get_int(&h.ptr, &h.code, &steps, &id);
        EXPECT_EQ(steps, 12);
        const std::int32_t other = 99;
        wrapper_set_int(&h.ptr, &h.code, &other, &id);  // read only
        EXPECT_EQ(container.simulation->n_steps, 12);
    }
    const Ptr_sim empty;
    // Copying an empty container gives an empty one.
    const Ptr_sim copy = empty;
    EXPECT_FALSE(copy.simulation);
}

TEST(wrapper_ftopy, a_null_handle_or_argument_reads_and_writes_nothing) {
    void* null_record = nullptr;
    const std::int32_t id = 0;
    for (std::int32_t code : {0, 3, 6, 16, 17, 25, 35, 36, 42}) {
        SCOPED_TRACE(code);
        // Both a null handle pointer and a handle to a null record are tried for every code.
        for (void* const* ptr : {static_cast<void* const*>(nullptr), static_cast<void* const*>(&null_record)}) {
            float f = 4.0f;
            std::int32_t i = 4;
            std::uint8_t b = 1;
            wrapper_get_float(ptr, &code, &f, &id);
            wrapper_set_float(ptr, &code, &f, &id);
            wrapper_get_int(ptr, &code, &i, &id);
            wrapper_set_int(ptr, &code, &i, &id);
            wrapper_get_bool(ptr, &code, &b, &id);
            wrapper_set_bool(ptr, &code, &b, &id);
            EXPECT_EQ(f, 4.0f);
            EXPECT_EQ(i, 4);
            EXPECT_EQ(b, 1);
            std::int32_t n = 5;
            char text[8] = "abcdefg";
            // The string size query leaves n alone here, unlike the vector and array size queries
            // below, which write zeros.
            wrapper_get_string_size(ptr, &code, &n, &id);
            EXPECT_EQ(n, 5);
            wrapper_get_string(ptr, &code, &n, text, &id);
            wrapper_set_string(ptr, &code, &n, text, &id);
            EXPECT_EQ(std::string(text), "abcdefg");
            float values[2] = {1.0f, 2.0f};
            std::int32_t ints[2] = {1, 2};
            wrapper_get_vector_size_float(ptr, &code, &n, &id);
            EXPECT_EQ(n, 0);
            // Reset because the size query set n to 0.
            n = 2;
            wrapper_get_vector_float(ptr, &code, &n, values, &id);
            wrapper_set_vector_float(ptr, &code, &n, values, &id);
            wrapper_get_vector_int(ptr, &code, &n, ints, &id);
            wrapper_set_vector_int(ptr, &code, &n, ints, &id);
            EXPECT_EQ(values[1], 2.0f);
            EXPECT_EQ(ints[1], 2);
            std::int32_t shape[2] = {3, 3};
            wrapper_get_array_size_float(ptr, &code, shape, &id);
            EXPECT_EQ(shape[0], 0);
            EXPECT_EQ(shape[1], 0);
            // Reset to 1 by 1 after the size query zeroed both extents.
            shape[0] = shape[1] = 1;
            wrapper_get_array_float(ptr, &code, shape, values, &id);
            wrapper_set_array_float(ptr, &code, shape, values, &id);
            EXPECT_EQ(values[0], 1.0f);
        }
    }
    // A served pair with a null value, count or buffer changes nothing either.
    Owned parameter(3);
    parameter.as<Parameter>().value = 2.0f;
    // A served code and id, but a null value pointer or a null id; the value must stay 2.0.
    wrapper_set_float(&parameter.ptr, &parameter.code, nullptr, &id);
    wrapper_get_float(&parameter.ptr, &parameter.code, nullptr, &id);
    wrapper_get_float(&parameter.ptr, &parameter.code, nullptr, nullptr);
    EXPECT_EQ(parameter.as<Parameter>().value, 2.0f);
    Owned input(35);
    const std::int32_t shape[2] = {2, 2};
    // A null buffer with a 2 by 2 shape leaves the data absent.
    wrapper_set_array_float(&input.ptr, &input.code, shape, nullptr, &id);
    EXPECT_FALSE(input.as<Input>().data);
}

// Ids of one record that read alike from outside (same defaults) told apart by the member
// each one reaches.
TEST(wrapper_ftopy, each_field_id_reaches_the_member_it_names) {
    const struct {
        std::int32_t code;
        std::int32_t id;
        void (*mark)(void* record);  // sets the member to 42 (or true, or "42")
    } floats[] = {
        {3, 0, [](void* r) { static_cast<Parameter*>(r)->value = 42; }},
        {3, 1, [](void* r) { static_cast<Parameter*>(r)->lower = 42; }},
        {3, 2, [](void* r) { static_cast<Parameter*>(r)->upper = 42; }},
        {17, 0, [](void* r) { static_cast<River*>(r)->corrected_area = 42; }},
        {17, 1, [](void* r) { static_cast<River*>(r)->total_area = 42; }},
        {17, 2, [](void* r) { static_cast<River*>(r)->weight = 42; }},
        {18, 0, [](void* r) { static_cast<Snow_reservoir*>(r)->stock = 42; }},
        {18, 1, [](void* r) { static_cast<Snow_reservoir*>(r)->liquid_ratio = 42; }},
        {25, 1, [](void* r) { static_cast<States_composite*>(r)->set_scalar_real("h_edijatno", 42); }},
        {25, 8, [](void* r) { static_cast<States_composite*>(r)->set_scalar_real("gm_pump_gw", 42); }},
    },
      ints[] = {
          {32, 0, [](void* r) { static_cast<Watershed*>(r)->id = 42; }},
          {32, 1, [](void* r) { static_cast<Watershed*>(r)->strahler_order = 42; }},
          {19, 0, [](void* r) { static_cast<Forecast_settings*>(r)->scope.init_from_sec_timedelta(42); }},
          {20, 0, [](void* r) { static_cast<Input_format*>(r)->time_step.init_from_sec_timedelta(42); }},
      },
      bools[] = {
          {9, 0, [](void* r) { static_cast<Output_settings*>(r)->budget = true; }},
          {9, 5, [](void* r) { static_cast<Output_settings*>(r)->budget_riverflow = true; }},
          {19, 0, [](void* r) { static_cast<Forecast_settings*>(r)->quantiles_output = true; }},
          {19, 1, [](void* r) { static_cast<Forecast_settings*>(r)->norain = true; }},
          {32, 0, [](void* r) { static_cast<Watershed*>(r)->is_confluence = true; }},
          {32, 1, [](void* r) { static_cast<Watershed*>(r)->unit_time_step = true; }},
      },
      texts[] = {
          {6, 0, [](void* r) { static_cast<Files*>(r)->rainfall = "42"; }},
          {6, 1, [](void* r) { static_cast<Files*>(r)->pet = "42"; }},
          {6, 2, [](void* r) { static_cast<Files*>(r)->snow = "42"; }},
          {6, 3, [](void* r) { static_cast<Files*>(r)->temperature = "42"; }},
          {6, 4, [](void* r) { static_cast<Files*>(r)->tree = "42"; }},
          {6, 5, [](void* r) { static_cast<Files*>(r)->riverobs = "42"; }},
          {6, 6, [](void* r) { static_cast<Files*>(r)->riverpumping = "42"; }},
          {6, 7, [](void* r) { static_cast<Files*>(r)->groundwaterobs = "42"; }},
          {6, 8, [](void* r) { static_cast<Files*>(r)->groundwaterpumping = "42"; }},
          {6, 9, [](void* r) { static_cast<Files*>(r)->states = "42"; }},
          {22, 0, [](void* r) { static_cast<Optimization_settings*>(r)->transformation = "42"; }},
          {22, 1, [](void* r) { static_cast<Optimization_settings*>(r)->river_objective_function = "42"; }},
          {22, 2, [](void* r) { static_cast<Optimization_settings*>(r)->method = "42"; }},
      };
    for (const auto& c : floats) {
        SCOPED_TRACE(testing::Message() << "float " << c.code << " " << c.id);
        Owned h(c.code);
        // Each case marks a fresh record, so values from earlier cases cannot leak. Reading 42
        // back proves the id reaches exactly that member.
        c.mark(h.ptr);
        float v = 0;
        wrapper_get_float(&h.ptr, &h.code, &v, &c.id);
        EXPECT_EQ(v, 42.0f);
    }
    for (const auto& c : ints) {
        SCOPED_TRACE(testing::Message() << "int " << c.code << " " << c.id);
        Owned h(c.code);
        c.mark(h.ptr);
        std::int32_t v = 0;
        wrapper_get_int(&h.ptr, &h.code, &v, &c.id);
        EXPECT_EQ(v, 42);
    }
    for (const auto& c : bools) {
        SCOPED_TRACE(testing::Message() << "bool " << c.code << " " << c.id);
        Owned h(c.code);
        c.mark(h.ptr);
        std::uint8_t v = 0;
        wrapper_get_bool(&h.ptr, &h.code, &v, &c.id);
        EXPECT_EQ(v, 1);
    }
    for (const auto& c : texts) {
        SCOPED_TRACE(testing::Message() << "text " << c.code << " " << c.id);
        Owned h(c.code);
        c.mark(h.ptr);
        EXPECT_EQ(get_string(h, c.id), "42");
    }
}

TEST(wrapper_ftopy, texts_are_blank_filled_cut_at_a_nul_and_read_back_without_trailing_blanks) {
    Owned settings(21);
    EXPECT_EQ(string_size(settings, 0), 0);  // never set
    // The stored name keeps its trailing blanks and reports size 5, while a read trims them to
    // "abc".
    set_string(settings, 0, "abc  ");
    EXPECT_EQ(*settings.as<Simulation_settings>().name, "abc  ");
    EXPECT_EQ(string_size(settings, 0), 5);
    EXPECT_EQ(get_string(settings, 0), "abc");

    // The NUL at byte 2 ends the text, and the rest of the five bytes become blanks: "ab" plus
    // three.
    set_string(settings, 0, std::string_view("ab\0cd", 5));
    EXPECT_EQ(*settings.as<Simulation_settings>().name, "ab   ");
    EXPECT_EQ(get_string(settings, 0), "ab");

    // A buffer smaller than the text gets no more than the caller's size.
    set_string(settings, 0, "abcdef");
    char small[4] = {'x', 'x', 'x', 'x'};
    const std::int32_t three = 3;
    const std::int32_t id = 0;
    // Three bytes and a terminator reach small, overwriting its fourth 'x' with NUL, so it reads
    // "abc".
    wrapper_get_string(&settings.ptr, &settings.code, &three, small, &id);
    EXPECT_EQ(std::string(small), "abc");
}

TEST(wrapper_ftopy, the_overflow_loss_takes_its_three_texts_cut_to_twenty_bytes) {
    Owned overflow(10);
    // The size query reports the fixed width of 20, not the trimmed length of "no".
    EXPECT_EQ(string_size(overflow, 0), 20);
    EXPECT_EQ(get_string(overflow, 0), "no");
    const struct {
        std::string given;
        std::string stored;  // empty: refused, the text before stays
    } cases[] = {
        {"groundwater" + std::string(15, ' '), "groundwater"},
        {"lo", ""},
        {"abcdefghijklmnopqrstuvwxy", ""},
        {"no" + std::string(18, ' ') + "x", ""},  // its first 20 bytes would read "no"
        {std::string("loss\0lost", 9), "loss"},   // a NUL ends the text
    };
    // Tracks the expected loss: the default "no", updated only by accepted cases.
    std::string before = "no";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto n = static_cast<std::int32_t>(c.given.size());
        const std::int32_t id = 0;
        Error refusal;
        // The overload with an Error argument reports a refusal there; a refused text leaves the
        // loss as it was.
        wrapper_set_string(&overflow.ptr, &overflow.code, &n, c.given.data(), &id, &refusal);
        if (!c.stored.empty()) before = c.stored;
        EXPECT_EQ(overflow.as<Overflow>().loss, before);
        EXPECT_EQ(get_string(overflow, 0), before);
        EXPECT_EQ(static_cast<bool>(refusal), c.stored.empty());
        if (refusal) {
            // The message quotes the full given text, not a cut one.
            EXPECT_EQ(refusal->message, "Unknown overflow.loss " + mod_text::quoted(c.given) +
                                            ": expected \"no\", \"loss\" or \"groundwater\".");
        }
    }
    // The last accepted loss, "loss", selects Overflow_route::loss.
    EXPECT_EQ(overflow.as<Overflow>().route(), Overflow_route::loss);
}

TEST(wrapper_ftopy, meteorological_columns_are_numbered_from_one_outside) {
    Owned meteo(16);
    const std::int32_t id = 0;
    const std::int32_t columns[] = {1, 3};
    const std::int32_t n = 2;
    // Columns given as 1 and 3 are stored as 0 and 2; reading adds the one back.
    wrapper_set_vector_int(&meteo.ptr, &meteo.code, &n, columns, &id);
    EXPECT_EQ(*meteo.as<Meteo>().columns, (std::vector<int>{0, 2}));
    std::int32_t out[2] = {};
    wrapper_get_vector_int(&meteo.ptr, &meteo.code, &n, out, &id);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);

    const std::int32_t none = 0;
    // A count of zero with a null buffer leaves the columns present and empty.
    wrapper_set_vector_int(&meteo.ptr, &meteo.code, &none, nullptr, &id);
    ASSERT_TRUE(meteo.as<Meteo>().columns);  // present and empty, not absent
    EXPECT_TRUE(meteo.as<Meteo>().columns->empty());
}

TEST(wrapper_ftopy, two_dimensional_data_sets_the_counts_keeps_the_dates_and_copies_column_major) {
    for (std::int32_t code : {35, 36}) {
        SCOPED_TRACE(code);
        Owned h(code);
        Abstract_input_output& series =
            code == 35 ? static_cast<Abstract_input_output&>(h.as<Input>()) : h.as<Output>();
        series.dates.emplace(2);
        series.dates->at(1).init_from_sec_date(86400);
        const std::int32_t id = 0;
        const std::int32_t shape[2] = {3, 2};
        const float values[] = {1, 2, 3, 4, 5, 6};
        // The shape {3,2} gives ntime 3 and nvar 2. Values are copied in order as columns: 1,2,3
        // then 4,5,6. The two dates are neither resized nor reset.
        wrapper_set_array_float(&h.ptr, &h.code, shape, values, &id);
        EXPECT_EQ(series.ntime, 3);
        EXPECT_EQ(series.nvar, 2);
        EXPECT_EQ(*series.data, (std::vector<float>{1, 2, 3, 4, 5, 6}));
        ASSERT_EQ(series.dates->size(), 2u);
        EXPECT_EQ(series.dates->at(1).sec_date, 86400);

        // A caller's shape smaller than the data gets the front rows of each column.
        const std::int32_t part[2] = {2, 2};
        float out[4] = {};
        // A 2 by 2 shape takes the first two rows of each column: 1,2 from the first and 4,5 from
        // the second.
        wrapper_get_array_float(&h.ptr, &h.code, part, out, &id);
        EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 4, 5}));

        // The extents are those of the values, whatever the step count says.
        series.ntime = 2;
        std::int32_t extents[2] = {};
        // The extents follow the values, so they stay 3 by 2 after ntime is set to 2.
        wrapper_get_array_size_float(&h.ptr, &h.code, extents, &id);
        EXPECT_EQ(extents[0], 3);
        EXPECT_EQ(extents[1], 2);

        const std::int32_t no_columns[2] = {4, 0};
        // Zero columns drop the data, while ntime and nvar keep their values.
        wrapper_set_array_float(&h.ptr, &h.code, no_columns, values, &id);
        EXPECT_FALSE(series.data);
        EXPECT_EQ(series.ntime, 2);  // the counts keep their values
        EXPECT_EQ(series.nvar, 2);
    }
}

TEST(wrapper_ftopy, a_replaced_meteorological_series_is_a_plain_copy_of_the_source) {
    Input source;
    source.allocate_from_integer(2, 1);
    (*source.data)[1] = 7.0f;
    source.dates->at(1).init_from_sec_date(3600);
    source.nodata = -9.0f;
    source.time_step = 3600;
    source.starting_date.init_from_sec_date(60);

    std::optional<Meteo_input> slot;
    // The slot starts holding Multiple_inputs; set_input replaces it with an Input copying data,
    // dates, counts, nodata, time step and starting date.
    slot.emplace(std::in_place_type<Multiple_inputs>);
    wrapper_ftopy::set_input(slot, source);
    ASSERT_TRUE(std::holds_alternative<Input>(*slot));
    const Input& held = std::get<Input>(*slot);
    EXPECT_EQ(*held.data, *source.data);
    EXPECT_EQ(held.dates->at(1).sec_date, 3600);
    EXPECT_EQ(held.ntime, 2);
    EXPECT_EQ(held.nodata, -9.0f);
    EXPECT_EQ(held.time_step, 3600);
    EXPECT_EQ(held.starting_date.sec_date, 60);

    // The slot's own series as the source.
    wrapper_ftopy::set_input(slot, std::get<Input>(*slot));
    EXPECT_EQ(std::get<Input>(*slot).data->at(1), 7.0f);
}

}  // namespace
