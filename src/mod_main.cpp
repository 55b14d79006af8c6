#include "mod_main.hpp"

#include <cstdio>
#include <string>

namespace mod_main {

void print_help() {
    std::fputs(
        "NAME\n"
        "       talvix - hydrological modeling software\n"
        "\n"
        "SYNOPSYS\n"
        "       talvix [OPTION] ... [FILE]\n"
        "\n"
        "DESCRIPTION\n"
        "       Run the model corresponding to FILE. Invoked without argument print this help.\n"
        "\n"
        "       -h, --help\n"
        "              print usage information and exit\n"
        "\n",
        stdout);
    std::fflush(stdout);
}

bool main_entry(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    const std::string_view trimmed = end == std::string_view::npos ? std::string_view{}
                                                                   : text.substr(0, end + 1);
    if (trimmed.empty() || trimmed == "-h" || trimmed == "--help") {
        print_help();
        return true;
    }
    Error error;
    // A path is used whole: a NUL inside it would silently name another file.
    if (trimmed.find('\0') != std::string_view::npos)
        set_error(error, "The model file path contains a NUL character.");
    else
        run_main(trimmed, error);
    if (!error) return true;
    std::fputs((" " + error->message + "\n").c_str(), stdout);
    std::fflush(stdout);
    return false;
}

}  // namespace mod_main
