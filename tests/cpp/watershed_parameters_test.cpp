/*
 * Checks the parameter tables: fixed_table for a watershed's own parameters, reservoir_table per
 * groundwater reservoir and lag_table per groundwater influence. Each entry holds a key path of
 * Keywords members, an optional column name and a selector that wp::parameter turns into a
 * reference to one Parameter. The tests check that entries reach distinct members inside their
 * owner and that key paths and columns do not repeat. They also check that writing a tree through
 * Watershed_record and loading it back restores every parameter the tables reach.
 */
#include "parameters/watershed_parameters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/watershed_record.hpp"

namespace {

namespace wp = mod_watershed_parameters;

// Keywords hold their key strings only after init_keywords, so every path here is spelled through
// this.
Keywords keywords() {
    Keywords kw;
    kw.init_keywords();
    return kw;
}

// The key path as the file writes it, below `prefix`.
std::string dotted(const wp::Key_path& path, const Keywords& kw, std::string prefix = "") {
    // Each key is a pointer to a string member of Keywords, appended with a dot after prefix; an
    // empty prefix adds no leading dot.
    for (const wp::Key key : path.keys()) prefix += (prefix.empty() ? "" : ".") + kw.*key;
    return prefix;
}

// Every parameter of a watershed with its dotted key path, through the table.
void for_each_parameter(Watershed& w, const std::function<void(const std::string&, Parameter&)>& f) {
    // Walks the fixed table, then each reservoir under groundwater.1, groundwater.2 and so on,
    // then each influence under influence.groundwater.k. Both reservoirs and influence.groundwater
    // must be present, since they are dereferenced. Two walks over equally sized watersheds visit
    // parameters in the same order, which the round-trip test relies on.
    const Keywords kw = keywords();
    for (const auto& e : wp::fixed_table) f(dotted(e.path, kw), wp::parameter(w, e.which));
    for (std::size_t k = 0; k < w.groundwater.reservoirs->size(); ++k)
        for (const auto& e : wp::reservoir_table)
            f(dotted(e.path, kw, "groundwater." + std::to_string(k + 1)),
              wp::parameter(w.groundwater.reservoirs->at(k), e.which));
    for (std::size_t k = 0; k < w.influence.groundwater->size(); ++k)
        for (const auto& e : wp::lag_table)
            f(dotted(e.path, kw, "influence.groundwater." + std::to_string(k + 1)),
              wp::parameter(w.influence.groundwater->at(k), e.which));
}

// For each entry the returned Parameter must lie wholly inside the owner's bytes, the const
// overload must return the same address, and no two entries may share a member.
template <class Owner, class Table>
void expect_distinct_members(Owner& owner, const Table& table) {
    const auto* begin = reinterpret_cast<const char*>(&owner);
    std::set<const Parameter*> seen;
    for (const auto& e : table) {
        SCOPED_TRACE(static_cast<int>(e.which));
        Parameter& p = wp::parameter(owner, e.which);
        const auto* at = reinterpret_cast<const char*>(&p);
        EXPECT_TRUE(at >= begin && at + sizeof(Parameter) <= begin + sizeof(Owner));
        EXPECT_EQ(&wp::parameter(std::as_const(owner), e.which), &p);
        EXPECT_TRUE(seen.insert(&p).second);
    }
}

TEST(watershed_parameters, every_entry_reaches_its_own_member) {
    Watershed w;
    expect_distinct_members(w, wp::fixed_table);
    Groundwater_reservoir r;
    expect_distinct_members(r, wp::reservoir_table);
    Pumping_reservoir s;
    expect_distinct_members(s, wp::lag_table);
}

TEST(watershed_parameters, key_paths_and_columns_are_distinct) {
    const Keywords kw = keywords();
    // Within one table each path must be non-empty and unique, and a non-empty column must be new.
    // For fixed_table the set starts with ID and Name, so no entry may reuse them.
    const auto check = [&](const auto& table, std::set<std::string> columns) {
        std::set<std::string> paths;
        for (const auto& e : table) {
            const std::string path = dotted(e.path, kw);
            SCOPED_TRACE(path);
            EXPECT_FALSE(e.path.keys().empty());
            EXPECT_TRUE(paths.insert(path).second);
            if (!e.column.empty()) {
                EXPECT_TRUE(columns.insert(std::string(e.column)).second);
            }
        }
    };
    check(wp::fixed_table, {"ID", "Name"});
    check(wp::reservoir_table, {});
    check(wp::lag_table, {});
    // only the river's area and exchange are not in the parameters file
    for (const auto& e : wp::fixed_table)
        EXPECT_EQ(e.column.empty(),
                  e.which == wp::Fixed::river_area || e.which == wp::Fixed::exchange_riverflow)
            << dotted(e.path, kw);
}

// Written out and loaded back, every parameter comes back: one watershed (all under "all")
// and two whose parameters all differ (all in their own sections).
TEST(watershed_parameters, load_write_load_keeps_every_parameter) {
    // With one watershed every value is shared and lands under all. With two, the running counter
    // gives the second watershed values the first never has, so everything goes to their own
    // sections.
    for (const int n : {1, 2}) {
        SCOPED_TRACE(std::to_string(n) + " watersheds");
        // Both records start from this tree: ids i + 1, indices i and two influences each. Only
        // the first record gets groundwater reservoirs, so loading must create the two reservoirs
        // the file names.
        const auto make_tree = [n] {
            Tree tree;
            tree.nwatershed = n;
            tree.watersheds.emplace(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                Watershed& w = tree.watersheds->at(static_cast<std::size_t>(i));
                w.id = i + 1;
                w.index = i;
                w.influence.init_influences(2);
            }
            return tree;
        };
        Watershed_record first;
        first.keywords.init_keywords();
        first.tree = make_tree();
        int next = 1;
        for (Watershed& w : *first.tree.watersheds) {
            w.groundwater.reservoirs.emplace(2);
            for_each_parameter(w, [&](const std::string&, Parameter& p) {
                const auto v = static_cast<float>(next);
                // For next = 3 the parameter becomes value 3, lower 3.25, upper 3.5, opti true
                // (odd) and sameas 3, while has_bounds keeps the member's own setting.
                p = Parameter{v, v + 0.25f, v + 0.5f, next % 2 == 1, next, p.has_bounds};
                ++next;
            });
        }

        Toml_table root;
        Error error;
        first.dump_to_toml(root, error);
        ASSERT_FALSE(error);
        const std::string text = mod_toml_tree::to_toml_string(root);
        Watershed_record second;
        second.keywords.init_keywords();
        second.tree = make_tree();
        Toml_table parsed;
        Toml_context context;
        mod_toml_tree::parse_string(text, "parameters.toml", parsed, context, error);
        ASSERT_FALSE(error) << error->message;
        second.load_from_toml(parsed, context, error);
        ASSERT_FALSE(error) << error->message << "\n" << text;

        // Parameters are matched by walk position: both watersheds have two reservoirs and two
        // influences, so the j-th parameter of each walk is the same member.
        for (int i = 0; i < n; ++i) {
            Watershed& w = second.tree.watersheds->at(static_cast<std::size_t>(i));
            ASSERT_EQ(w.groundwater.reservoirs->size(), 2u);
            std::vector<Parameter> expected;
            for_each_parameter(first.tree.watersheds->at(static_cast<std::size_t>(i)),
                               [&](const std::string&, Parameter& p) { expected.push_back(p); });
            std::size_t j = 0;
            for_each_parameter(w, [&](const std::string& path, Parameter& p) {
                SCOPED_TRACE(std::to_string(w.id) + " " + path);
                const Parameter& e = expected.at(j++);
                EXPECT_EQ(p.value, e.value);
                EXPECT_EQ(p.opti, e.opti);
                EXPECT_EQ(p.has_bounds, e.has_bounds);
                if (!e.has_bounds) return;  // the file holds no bounds for these
                EXPECT_EQ(p.lower, e.lower);
                EXPECT_EQ(p.upper, e.upper);
                EXPECT_EQ(p.sameas, e.sameas);
            });
            // Every parameter of the first walk must have been matched.
            EXPECT_EQ(j, expected.size());
        }
    }
}

}  // namespace
