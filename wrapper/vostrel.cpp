// The Python module `vostrel`.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "mod_main.hpp"

namespace nb = nanobind;

NB_MODULE(vostrel, m) {
    m.doc() = "Conceptual hydrological model of a tree of watersheds.";
    m.def(
        "_main", [](const std::string& s) { mod_main::main_entry(s); }, nb::arg("s") = "",
        "Runs a model file as the command talvix does; prints the usage text for an empty "
        "text, \"-h\" or \"--help\".");
}
