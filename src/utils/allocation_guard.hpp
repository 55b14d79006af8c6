// Turns an allocation failure inside one call into the error record, at the entry points
// of the command and of the Python module: a run asking for more memory than the machine
// gives ends with an error message, never with an abort. Any other exception that a
// library lets out of the call ends the same way, under its own message.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "utils/toml_error.hpp"

namespace mod_allocation_guard {

inline constexpr const char* out_of_memory = "Not enough memory to load or run the model";

// Runs call(); a std::bad_alloc (std::bad_array_new_length included) or a
// std::length_error thrown from it sets `error` to out_of_memory, any other exception to
// "Unexpected failure: " and its text. What the call had built is released by then, so
// the message itself can still be made.
template <class Call>
void guarded(Error& error, Call&& call) {
    try {
        call();
    } catch (const std::bad_alloc&) {
        set_error(error, out_of_memory);
    } catch (const std::length_error&) {
        set_error(error, out_of_memory);
    } catch (const std::exception& e) {
        set_error(error, std::string("Unexpected failure: ") + e.what());
    } catch (...) {
        set_error(error, "Unexpected failure");
    }
}

}  // namespace mod_allocation_guard
