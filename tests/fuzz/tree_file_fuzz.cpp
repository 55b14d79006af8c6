// Fuzz target of the tree file reader: any file gives a tree or an error, never a crash;
// a tree that reads has every watershed in its computation order.
#include <cstdint>

#include "fuzz_util.hpp"
#include "parameters/tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_util::write_input("tree.txt", data, size);

    Tree tree;
    Error error;
    tree.config_tree_from_file(path, error);
    if (error) return 0;
    int counted = -1;
    mod_tree::get_nwatershed_from_file(path, counted, error);
    if (error || counted != tree.nwatershed) fuzz_util::fail("the count differs from the tree read");

    tree.set_strahler_order();
    tree.set_nconfl();
    tree.set_default_meteo();
    tree.set_default_obslim();
    // Repeated ids and cycles were refused: the order places every watershed.
    if (!tree.windices || static_cast<int>(tree.windices->size()) != tree.nwatershed)
        fuzz_util::fail("a tree that reads leaves watersheds out of its computation order");
    tree.init_river_delay_time();
    tree.check_lags(error);
    if (error) fuzz_util::fail("default delays refused");
    tree.set_max_array_sizes();
    int rows = 0;
    if (tree.nwatershed > 0) tree.get_step_to_update_size(tree.watersheds->front().id, rows, error);
    return 0;
}
