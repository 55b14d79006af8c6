// The Python module `vostrel`.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "mod_main.hpp"

namespace nb = nanobind;

// Allocation failures: `_main` goes through mod_main::main_entry, which catches them. Each
// further entry point wraps its one core call in mod_allocation_guard::guarded with the
// error record the Python side reads (utils/allocation_guard.hpp), so that a file asking
// for more memory than there is fails like any other error instead of raising MemoryError
// from the middle of a core operation.

NB_MODULE(vostrel, m) {
    m.doc() = "Conceptual hydrological model of a tree of watersheds.";
    m.def(
        "_main", [](const std::string& s) { mod_main::main_entry(s); }, nb::arg("s") = "",
        "Runs a model file as the command talvix does; prints the usage text for an empty "
        "text, \"-h\" or \"--help\".");
}
