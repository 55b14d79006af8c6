// Turns an allocation failure inside one call into the error record, at the entry points
// of the command and of the Python module: a run asking for more memory than the machine
// gives ends with an error message, never with an abort.
#pragma once

#include <new>
#include <stdexcept>

#include "utils/toml_error.hpp"

namespace mod_allocation_guard {

inline constexpr const char* out_of_memory = "Not enough memory to load or run the model";

// Runs call(); a std::bad_alloc (std::bad_array_new_length included) or a
// std::length_error thrown from it sets `error` to out_of_memory. What the call had
// built is released by then, so the message itself can still be made.
template <class Call>
void guarded(Error& error, Call&& call) {
    try {
        call();
    } catch (const std::bad_alloc&) {
        set_error(error, out_of_memory);
    } catch (const std::length_error&) {
        set_error(error, out_of_memory);
    }
}

}  // namespace mod_allocation_guard
