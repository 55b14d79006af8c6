// The command `talvix [OPTION] ... [FILE]`: runs one model file; exit status 0 on success.
#include <cstdio>
#include <string_view>
#include <vector>

#include "mod_main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            mod_main::print_help();
            return 0;
        }
        if (arg.size() > 1 && arg.front() == '-') {
            std::printf(" Unknown option %s\n", argv[i]);
            mod_main::print_help();
            return 1;
        }
        files.push_back(arg);
    }
    if (files.size() > 1) {
        std::printf(" Only one model file can be run at a time.\n");
        return 1;
    }
    // main_entry turns every failure of the run into its message; what could still
    // escape (the message itself failing to be made) must not abort the command either.
    try {
        return mod_main::main_entry(files.empty() ? std::string_view{} : files.front()) ? 0 : 1;
    } catch (...) {
        std::fputs(" Unexpected failure\n", stdout);
        return 1;
    }
}
