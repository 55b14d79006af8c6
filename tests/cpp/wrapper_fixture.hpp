// Helpers of the tests of the Python module's C-callable layer.
#pragma once

#include <cstdint>

#include "wrapper_ftopy.hpp"

namespace wrapper_fixture {

// A record made and released through the flat entry points, as an owning handle does.
struct Owned {
    std::int32_t code;
    void* ptr = nullptr;
    explicit Owned(std::int32_t c) : code(c) { wrapper_alloc(&ptr, &code); }
    ~Owned() { wrapper_dealloc(&ptr, &code); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    template <class R>
    R& as() {
        return *static_cast<R*>(ptr);
    }
    Simulation& sim() { return *as<Ptr_sim>().simulation; }
};

}  // namespace wrapper_fixture
