/*
 * Checks the watershed tree built from plain-text files. mod_tree::get_nwatershed_from_file counts
 * the entries. Tree::config_tree_from_file fills one Watershed per entry with its id, index and
 * downstream id. Tree::set_strahler_order then derives downstream indices, upstream lists, leaf
 * flags, Strahler orders and the windices sequence, so those exist only after it has run and are
 * checked again after links change. Error cases pin the exact messages and check that a failed
 * read leaves the earlier tree in place, and hand-built trees with cycles or repeated ids check
 * that later walks still end.
 */
#include "parameters/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// Ids in storage order, which the cases expect to match the file's line order.
std::vector<int> ids(const Tree& tree) {
    std::vector<int> v;
    for (const Watershed& w : *tree.watersheds) v.push_back(w.id);
    return v;
}

// Gathers one member per watershed in storage order. The element type is whatever the accessor
// returns, so upstream lists come back as std::vector<std::vector<int>> and compare directly with
// the case rows.
template <typename F>
auto collect(const Tree& tree, F field) {
    std::vector<decltype(field(tree.watersheds->front()))> v;
    for (const Watershed& w : *tree.watersheds) v.push_back(field(w));
    return v;
}

TEST(tree, topology_of_tree_files) {
    using V = std::vector<int>;
    // One row per data file, listed per watershed in file order: id, downstream id, downstream
    // index (-1 for an outlet or an unknown id), upstream indices and Strahler order, then the
    // whole windices sequence.
    struct Case {
        const char* file;
        V ids, downstream_ids, downstream_index;
        std::vector<V> upstream;
        V orders, windices;
    };
    // In tree_four, ids 20 and 30 flow into 10 and 40 flows into 20, so index 0 has upstream {1,
    // 2} and index 1 has {3}. Ids 30 and 40 are order-1 leaves, 20 keeps order 1 with its single
    // branch, and 10 joins two order-1 branches to reach order 2. Windices {2, 3, 1, 0} lists the
    // leaves first and puts each watershed after all of its upstream ones, which holds in every
    // row here.
    const Case cases[] = {
        {"tree_four.txt", {10, 20, 30, 40}, {0, 10, 10, 20}, {-1, 0, 0, 1},
         {{1, 2}, {3}, {}, {}}, {2, 1, 1, 1}, {2, 3, 1, 0}},
        {"tree_confluence.txt", {1, 2, 3}, {3, 3, 0}, {2, 2, -1},
         {{}, {}, {0, 1}}, {1, 1, 2}, {0, 1, 2}},
        {"tree_chain.txt", {1, 2, 3}, {2, 3, 0}, {1, 2, -1},
         {{}, {0}, {1}}, {1, 1, 1}, {0, 1, 2}},
        {"tree_chain_reversed.txt", {3, 2, 1}, {0, 3, 2}, {-1, 0, 1},
         {{1}, {2}, {}}, {1, 1, 1}, {2, 1, 0}},
        {"tree_single.txt", {7}, {0}, {-1}, {{}}, {1}, {0}},
        {"tree_header_only.txt", {}, {}, {}, {}, {}, {}},
        // three upstream of orders 1, 1, 2 give 2; two of order 2 give 3
        {"tree_orders.txt", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 1, 2, 2, 2, 6, 6, 3, 3},
         {-1, 0, 0, 1, 1, 1, 5, 5, 2, 2},
         {{1, 2}, {3, 4, 5}, {8, 9}, {}, {}, {6, 7}, {}, {}, {}, {}},
         {3, 2, 2, 1, 1, 2, 1, 1, 1, 1}, {3, 4, 6, 7, 8, 9, 2, 5, 1, 0}},
        {"tree_blank_lines.txt", {1, 2, 3}, {3, 3, 0}, {2, 2, -1},
         {{}, {}, {0, 1}}, {1, 1, 2}, {0, 1, 2}},
        // commas, tabs, values after the second, windows line ends, a line longer than 100
        // characters, no line end at the end, and an unknown downstream id (an outlet)
        {"tree_separators.txt", {1, 2, 3, 5, 6}, {3, 3, 0, 99, 5}, {2, 2, -1, -1, 3},
         {{}, {}, {0, 1}, {4}, {}}, {1, 1, 2, 1, 1}, {0, 1, 4, 3, 2}},
    };
    // Each file goes through the counter, the reader and the ordering in turn, and the count must
    // agree with both the case and Tree::nwatershed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = test_util::data_path(c.file);
        Error error;
        int count = -1;
        mod_tree::get_nwatershed_from_file(path, count, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(count, static_cast<int>(c.ids.size()));

        Tree tree;
        tree.config_tree_from_file(path, error);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(tree.nwatershed, count);
        ASSERT_TRUE(tree.watersheds.has_value());
        ASSERT_EQ(tree.watersheds->size(), c.ids.size());
        EXPECT_EQ(ids(tree), c.ids);
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.downstream_id; }),
                  c.downstream_ids);
        // Indices are the positions 0..n-1 in file order, built here rather than listed per case.
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.index; }),
                  [&] {
                      V v(c.ids.size());
                      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i);
                      return v;
                  }());

        // Downstream indices, upstream lists, leaf flags, orders and windices are only checked
        // after this call.
        tree.set_strahler_order();
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.downstream_index; }),
                  c.downstream_index);
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return *w.upstream_indices; }),
                  c.upstream);
        // is_leaf must equal an empty upstream list for every watershed, so no separate column is
        // listed.
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.is_leaf; }),
                  collect(tree, [](const Watershed& w) { return w.upstream_indices->empty(); }));
        EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.strahler_order; }), c.orders);
        ASSERT_TRUE(tree.windices.has_value());
        EXPECT_EQ(*tree.windices, c.windices);
    }
}

// Orders preset to 9 must not leak into the result. The expected orders equal those of the
// tree_orders row above, so each call computes them from scratch.
TEST(tree, strahler_order_ignores_previous_orders) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path("tree_orders.txt"), error);
    ASSERT_FALSE(error);
    for (Watershed& w : *tree.watersheds) w.strahler_order = 9;
    tree.set_strahler_order();
    EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.strahler_order; }),
              (std::vector<int>{3, 2, 2, 1, 1, 2, 1, 1, 1, 1}));
}

// In tree_confluence, 1 and 2 flow into 3; pointing id 2 at id 1 makes the chain 2, 1, 3. A second
// set_strahler_order rebuilds links from downstream_id: index 0 gains upstream {1}, every order
// becomes 1 and windices becomes {1, 0, 2}.
TEST(tree, links_changed_after_ordering) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path("tree_confluence.txt"), error);
    ASSERT_FALSE(error);
    tree.set_strahler_order();
    ASSERT_TRUE((*tree.watersheds)[0].is_leaf);
    (*tree.watersheds)[1].downstream_id = 1;  // 2 now flows into 1
    tree.set_strahler_order();
    EXPECT_FALSE((*tree.watersheds)[0].is_leaf);
    EXPECT_EQ(*(*tree.watersheds)[0].upstream_indices, (std::vector<int>{1}));
    EXPECT_EQ(collect(tree, [](const Watershed& w) { return w.strahler_order; }),
              (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(*tree.windices, (std::vector<int>{1, 0, 2}));
}

// set_nconfl recounts the is_confluence flags rather than adding to the old value. A preset 7
// becomes 0 while no flag is set, then 2 after two flags are set.
TEST(tree, confluence_count) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path("tree_four.txt"), error);
    ASSERT_FALSE(error);
    tree.nconfl = 7;
    tree.set_nconfl();
    EXPECT_EQ(tree.nconfl, 0);
    (*tree.watersheds)[0].is_confluence = true;
    (*tree.watersheds)[1].is_confluence = true;
    tree.set_nconfl();
    EXPECT_EQ(tree.nconfl, 2);
}

// config_default_tree drops the four watersheds read before, including the changed area. It leaves
// one watershed with id 1, index 0, downstream id 0 (an outlet) and river area 1, which orders as
// a single leaf.
TEST(tree, default_tree_replaces_watersheds) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path("tree_four.txt"), error);
    ASSERT_FALSE(error);
    (*tree.watersheds)[0].river.area.value = 55;
    tree.config_default_tree();
    EXPECT_EQ(tree.nwatershed, 1);
    ASSERT_EQ(tree.watersheds->size(), 1u);
    const Watershed& w = tree.watersheds->front();
    EXPECT_EQ(w.id, 1);
    EXPECT_EQ(w.index, 0);
    EXPECT_EQ(w.downstream_id, 0);
    EXPECT_EQ(w.river.area.value, 1);
    tree.set_strahler_order();
    EXPECT_TRUE(w.is_leaf);
    EXPECT_EQ(*tree.windices, (std::vector<int>{0}));
}

// Each failure starts from a default tree marked with id 99 and an error preset to a stale value.
// The test proves the error is overwritten with status -1 and the exact message, and that the tree
// stays as it was. A path given with trailing blanks is reported without them, and line numbers
// are padded with blanks.
TEST(tree, file_errors) {
    test_util::Temp_dir dir;
    const std::string missing = dir.file("missing.txt");
    auto data = [](const char* name) { return test_util::data_path(name); };
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", missing, "\"" + missing + "\" filepath not found."},
        {"no header line", data("tree_empty.txt"),
         "Error in reading \"" + data("tree_empty.txt") + "\"."},
        {"not an integer", data("tree_bad_line.txt"),
         " Error in reading \"" + data("tree_bad_line.txt") + "\" line           3"},
        {"path with trailing blanks", data("tree_bad_line.txt") + "  ",
         " Error in reading \"" + data("tree_bad_line.txt") + "\" line           3"},
        {"one value after a blank line", data("tree_one_value.txt"),
         " Error in reading \"" + data("tree_one_value.txt") + "\" line           4"},
        {"second value beyond 100 characters", data("tree_cut_line.txt"),
         " Error in reading \"" + data("tree_cut_line.txt") + "\" line           3"},
        {"cycle", data("tree_cycle.txt"),
         "Watershed id 1 lies downstream of itself in \"" + data("tree_cycle.txt") + "\""},
        {"flowing into itself", data("tree_self_loop.txt"),
         "Watershed id 5 lies downstream of itself in \"" + data("tree_self_loop.txt") + "\""},
        {"repeated id", data("tree_duplicate.txt"),
         "Duplicate watershed id 20 in \"" + data("tree_duplicate.txt") + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.config_default_tree();
        tree.watersheds->front().id = 99;
        Error error = toml_error{-1, "stale"};
        tree.config_tree_from_file(c.path, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        // Any failure keeps the tree, a line that does not read or a cycle too.
        EXPECT_EQ(tree.nwatershed, 1);
        ASSERT_EQ(tree.watersheds->size(), 1u);
        EXPECT_EQ(tree.watersheds->front().id, 99);
    }
}

// A counting failure gives the same message as the reader and leaves the count at its preset 42.
TEST(tree, count_errors_match_reader) {
    const std::string empty = test_util::data_path("tree_empty.txt");
    Error error;
    int count = 42;
    mod_tree::get_nwatershed_from_file(empty, count, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in reading \"" + empty + "\".");
    EXPECT_EQ(count, 42);
}

// With nwatershed preset to 5 and three entries present, reading stops with an end-of-file error.
// Unlike the read errors above, this message keeps the path's trailing blank, and the watersheds
// read so far remain stored.
TEST(tree, end_of_file_before_all_lines) {
    const std::string path = test_util::data_path("tree_confluence.txt") + " ";
    Tree tree;
    tree.nwatershed = 5;  // more than the file holds
    Error error;
    tree.read_tree_from_file(path, error);
    ASSERT_TRUE(error);
    // the path as given, trailing blank included
    EXPECT_EQ(error->message, " End of file \"" + path + "\" encountered");
    ASSERT_TRUE(tree.watersheds.has_value());
    ASSERT_GE(tree.watersheds->size(), 3u);
    EXPECT_EQ((*tree.watersheds)[2].id, 3);  // lines read so far stay stored
}

// Links set by hand can still hold a cycle or a repeated id: every walk must end.
TEST(tree, faulty_links_end_every_walk) {
    struct Case {
        const char* name;
        std::vector<int> ids, downstream_ids;
        std::vector<int> placed;  // positions that can be computed
        std::string message;
    };
    // In the first case 1, 2 and 3 loop and 4 feeds the loop, so only ids 4, 5 and 6 (indices 3,
    // 4, 5) get a place: 4 and 6 are leaves and 5 is the outlet 6 flows into. In the second, the
    // two entries with id 5 leave only id 7 (index 2) placed.
    const Case cases[] = {
        {"cycle with a branch in and a separate basin", {1, 2, 3, 4, 5, 6}, {2, 3, 1, 1, 0, 5},
         {3, 4, 5}, "Watershed id 1 lies downstream of itself in \"links\""},
        {"repeated id flowing into its twin", {5, 5, 7}, {0, 5, 0}, {2},
         "Duplicate watershed id 5 in \"links\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.nwatershed = static_cast<int>(c.ids.size());
        tree.watersheds.emplace(c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            (*tree.watersheds)[i].id = c.ids[i];
            (*tree.watersheds)[i].index = static_cast<int>(i);
            (*tree.watersheds)[i].downstream_id = c.downstream_ids[i];
        }
        Error error;
        tree.check_topology("links", error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);

        // Ordering must still end on these links, and windices must hold exactly the positions
        // listed in placed.
        tree.set_strahler_order();
        std::vector<int> order = *tree.windices;
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, c.placed);

        // With delay times and areas set, the step count for every id, looped and repeated ones
        // included, must come back without error and lie between 1 and the number of watersheds.
        tree.init_river_delay_time();
        tree.set_area();
        for (const int id : c.ids) {
            error.reset();
            int n = -1;
            tree.get_step_to_update_size(id, n, error);
            EXPECT_FALSE(error);
            EXPECT_GE(n, 1);
            EXPECT_LE(n, static_cast<int>(c.ids.size()));
        }
    }
}

// tree_orders has no cycle or repeated id, and a tree with no watersheds at all also passes
// without setting the error.
TEST(tree, valid_links_pass_the_check) {
    Tree tree;
    Error error;
    tree.config_tree_from_file(test_util::data_path("tree_orders.txt"), error);
    ASSERT_FALSE(error);
    tree.check_topology("links", error);
    EXPECT_FALSE(error);
    Tree empty;
    empty.check_topology("links", error);
    EXPECT_FALSE(error);
}

}  // namespace
