// Fuzz target of the states file reader: any file gives states or an error, never a
// crash; states that read can be written again.
#include <cstdint>
#include <numeric>
#include <vector>

#include "fuzz_util.hpp"
#include "states/states_collection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_util::write_input("states.csv", data, size);

    States_collection states;
    Error error;
    states.from_file(path, error);
    if (error) {
        if (states.states) fuzz_util::fail("a failed read left states");
        return 0;
    }
    if (!states.states) fuzz_util::fail("a read without error left no states");

    std::vector<int> ids(states.states->size());
    std::iota(ids.begin(), ids.end(), 1);
    states.to_file(fuzz_util::scratch_file("written.csv"), ids, error);
    if (error) fuzz_util::fail(error->message.c_str());
    return 0;
}
