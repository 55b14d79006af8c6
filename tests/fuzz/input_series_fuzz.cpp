// Fuzz target of the input series reader: any file gives a series or an error, never a
// crash, and the one-pass and two-pass reads agree.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "fuzz_util.hpp"
#include "io/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_util::write_input("series.txt", data, size);

    Input once;
    once.init_input(My_date{}, 86400);
    Error error;
    once.load_file(path, error);

    Input twice;
    twice.init_input(My_date{}, 86400);
    Error second;
    twice.allocate_from_file(path, second);
    if (!second) twice.read_one_file(path, second);

    if (error.has_value() != second.has_value()) fuzz_util::fail("load_file and the two-pass read disagree");
    if (error) {
        if (error->message != second->message) fuzz_util::fail("the two reads fail differently");
        return 0;
    }
    if (!mod_input::is_sized(once)) fuzz_util::fail("a series read without error does not match its size");
    // Bit for bit: a "nan" in the file reads as a NaN in both.
    const auto same_bits = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    if (once.ntime != twice.ntime || once.nvar != twice.nvar || *once.dates != *twice.dates ||
        !std::equal(once.data->begin(), once.data->end(), twice.data->begin(), twice.data->end(), same_bits))
        fuzz_util::fail("load_file and the two-pass read give different series");
    return 0;
}
