/*
 * Checks that guarded turns anything a call throws into an error record with status -1. bad_alloc
 * and length_error give the out_of_memory message, other standard exceptions give "Unexpected
 * failure: " followed by their text, and anything else gives the bare prefix.
 */
#include "utils/allocation_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Whatever a call throws becomes the error record: nothing escapes an entry point.
TEST(allocation_guard, every_exception_becomes_the_error) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;  // empty: no error
    } const cases[] = {
        {"no exception", [] {}, ""},
        {"allocation failure", [] { throw std::bad_alloc(); }, mod_allocation_guard::out_of_memory},
        {"length error", [] { throw std::length_error("vector"); }, mod_allocation_guard::out_of_memory},
        {"other standard exception", [] { throw std::runtime_error("read failed"); },
         "Unexpected failure: read failed"},
        {"not a standard exception", [] { throw 42; }, "Unexpected failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // A fresh Error per case, so an earlier case's record cannot pass for this one.
        mod_allocation_guard::guarded(error, c.call);
        if (c.message.empty()) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, -1);
            EXPECT_EQ(error->message, c.message);
        }
    }
}

}  // namespace
