// The numbers the Python module gives the series of an output collection: fixed, whatever
// order the collection writes them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "wrapper_fixture.hpp"
#include "wrapper_ftopy.hpp"

namespace {

using wrapper_fixture::Owned;
using O = Output_collection;
using wrapper_ftopy::code_number;
using enum wrapper_ftopy::Type_code;

// The handle's own type code and the code of the element it is asked for; the wrapper calls take
// both through pointers.
constexpr std::int32_t collection = code_number(COutputCollection);
constexpr std::int32_t output = code_number(COutput);

TEST(wrapper_output_ids, each_output_id_names_its_series) {
    // Position k in this table is the series the wrapper must hand out for id k, so the ids are
    // pinned to this order.
    Output O::* const by_id[] = {
        &O::riverflow,     &O::watertable,     &O::rainfall,      &O::snow,          &O::pet,
        &O::upet,          &O::aet,            &O::total_runoff,  &O::h_snow,        &O::r_snow,
        &O::h_thorn,       &O::h_prog,         &O::soil_runoff,   &O::soil_overflow, &O::soil_seepage,
        &O::h_soil,        &O::local_flow,     &O::gw_unmet_pump, &O::rivbud_deficit, &O::rivbud_runoff,
        &O::rivbud_runoff_overflow, &O::rivbud_exchange, &O::rivbud_pump};
    Owned h(collection);
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(std::size(by_id)); ++id) {
        SCOPED_TRACE(id);
        void* found = nullptr;
        // Asks the collection for its output element number id; found receives that member's
        // address inside the collection.
        wrapper_get_derived_type(&h.ptr, &h.code, &found, &output, &id);
        // Addresses are compared, so the wrapper must point into the collection itself.
        EXPECT_EQ(found, &(h.as<O>().*by_id[id]));
    }
}

TEST(wrapper_output_ids, each_list_id_names_its_reservoir_series) {
    // Series held as optional vectors of outputs, one per reservoir; here too the table position
    // is the id.
    std::optional<std::vector<Output>> O::* const by_id[] = {
        &O::gw_baseflow,     &O::gw_drainage,        &O::gw_exchanges,      &O::gw_overflow,
        &O::gw_h,            &O::rivbud_baseflow,    &O::rivbud_gw_overflow, &O::rivbud_gw_exchanges};
    Owned h(collection);
    // Every array of a different length, so that a wrong id shows in the count too.
    for (std::size_t k = 0; k < std::size(by_id); ++k) (h.as<O>().*by_id[k]).emplace(k + 1);
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(std::size(by_id)); ++id) {
        SCOPED_TRACE(id);
        const std::vector<Output>& expected = *(h.as<O>().*by_id[id]);
        std::int32_t n = -1;
        wrapper_get_vector_size_derived_type(&h.ptr, &h.code, &n, &output, &id);
        // found holds exactly expected.size() slots, so the pointer call runs only once the
        // reported size agrees.
        ASSERT_EQ(n, static_cast<std::int32_t>(expected.size()));
        std::vector<void*> found(expected.size(), nullptr);
        // Writes one pointer per element into found, n giving how many; each must be that
        // element's address in the collection's own vector.
        wrapper_get_vector_derived_type(&h.ptr, &h.code, &n, found.data(), &output, &id);
        for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(found[k], &expected[k]);
    }
}

}  // namespace
