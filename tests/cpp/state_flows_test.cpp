/*
 * Tests the containers used to save and restore model states. State_flows holds optional local and
 * outlet flow windows, States_header builds column names of bounded length at a cursor, and
 * States_record writes and reads a flat row of floats at a cursor. Header and record follow the
 * same pattern: allocate sets the length, init sets the cursor, and each append or return moves
 * the cursor on. Past the end, writes are dropped, so an identical sequence of calls keeps names
 * and values aligned.
 */
#include "states/states_flow.hpp"
#include "states/states_header.hpp"
#include "states/states_record.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Window = std::optional<std::vector<float>>;

// Windows are aligned at their ends. A longer source copies its last target-length values, a
// shorter source overwrites only the tail of the target, and an empty or absent target stays as it
// is.
TEST(state_flows, windows_align_at_their_most_recent_end) {
    struct Case {
        const char* name;
        Window target;
        Window source;
        Window expected;
    } const cases[] = {
        {"longer source gives its most recent flows", std::vector<float>{0, 0, 0},
         std::vector<float>{1, 2, 3, 4, 5}, std::vector<float>{3, 4, 5}},
        {"shorter source keeps the oldest target flows", std::vector<float>{1, 2, 3, 4},
         std::vector<float>{7, 8}, std::vector<float>{1, 2, 7, 8}},
        {"same lengths", std::vector<float>{1, 2}, std::vector<float>{3, 4}, std::vector<float>{3, 4}},
        {"empty source", std::vector<float>{1, 2}, std::vector<float>{}, std::vector<float>{1, 2}},
        {"empty target", std::vector<float>{}, std::vector<float>{1, 2}, std::vector<float>{}},
        {"absent source", std::vector<float>{1, 2}, std::nullopt, std::vector<float>{1, 2}},
        {"absent target stays absent", std::nullopt, std::vector<float>{1, 2}, std::nullopt},
    };
    // Target and source are rebuilt for each case, and the source is checked afterwards to confirm
    // it was only read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Local and outlet windows follow the same rule independently.
        State_flows target{c.target, std::vector<float>{9, 9, 9}};
        const State_flows source{c.source, std::vector<float>{5, 6}};
        target.equal_state_flows(source);
        EXPECT_EQ(target.q_local, c.expected);
        // The outlet window of 9, 9, 9 takes the source's 5, 6 into its last two places.
        EXPECT_EQ(target.q_outlet, (std::vector<float>{9, 5, 6}));
        EXPECT_EQ(source.q_local, c.source);
    }
}

// allocate_state_flows replaces both windows with zero-filled arrays of the given lengths, even
// when a window was absent before.
TEST(state_flows, allocating_and_setting_windows) {
    State_flows flows{std::vector<float>{1, 2}, std::nullopt};
    flows.allocate_state_flows(3, 0);
    EXPECT_EQ(flows.q_local, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(flows.q_outlet, std::vector<float>{});  // present, empty
    // A negative length gives a present, empty window rather than an absent one.
    flows.allocate_state_flows(-1, 2);
    EXPECT_EQ(flows.q_local, std::vector<float>{});
    EXPECT_EQ(flows.q_outlet, (std::vector<float>{0, 0}));

    struct Case {
        const char* name;
        Window window;
        std::vector<float> values;
        Window expected;
    } const cases[] = {
        {"one value gives a window of two", std::vector<float>{1, 2, 3}, {4}, std::vector<float>{0, 4}},
        {"one value into an absent window", std::nullopt, {7.5f}, std::vector<float>{0, 7.5f}},
        {"several values are copied", std::vector<float>{9}, {1, 2, 3}, std::vector<float>{1, 2, 3}},
        {"the window takes the new length", std::vector<float>{1, 2, 3, 4, 5}, {6, 7}, std::vector<float>{6, 7}},
        {"no value leaves the window", std::vector<float>{1, 2, 3}, {}, std::vector<float>{1, 2, 3}},
        {"no value leaves an absent window absent", std::nullopt, {}, std::nullopt},
    };
    // A single value becomes a two-element window with a leading 0. Several values replace the
    // window and its length, and an empty list changes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window = c.window;
        mod_state_flows::set_state_flows(window, c.values);
        EXPECT_EQ(window, c.expected);
    }
}

// Names not written stay empty. init_header with an index moves the cursor there, so indices 2 to
// 8 remain blank, and append_1d_header writes stem plus 1 to n.
TEST(state_flows, header_names) {
    States_header header;
    header.allocate_states_header(16);
    header.init_header();
    header.append_val("h_thornthwaite");
    header.append_val("h_progressive   ");  // trailing blanks are not part of a name
    // The cursor jumps from 2 to 9 here, skipping seven blank names.
    header.init_header(9);
    header.append_1d_header("q_local.", 3);
    EXPECT_EQ(header.position, 12);
    header.append_1d_header("q_outlet.", 0);
    header.append_1d_header("q_outlet.", -2);
    EXPECT_EQ(header.position, 12);
    // This writes stem, "2.", then the element number for k = 1 and 2, moving the cursor from 12
    // to 14, so index 14 stays blank.
    header.append_1dbis_header("q_gw_exchange_local.", 2, 2);
    header.init_header(15);
    header.append_1d_header("h_groundwater.", 1);
    ASSERT_TRUE(header.names);
    const std::vector<std::string> expected = {
        "h_thornthwaite", "h_progressive", "", "", "", "", "", "", "", "q_local.1", "q_local.2", "q_local.3",
        "q_gw_exchange_local.2.1", "q_gw_exchange_local.2.2", "", "h_groundwater.1"};
    EXPECT_EQ(*header.names, expected);

    // Element numbers have no leading blanks or zeros: the tenth is "stem10".
    header.allocate_states_header(10);
    header.init_header();
    header.append_1d_header("q_local.", 10);
    EXPECT_EQ(header.names->back(), "q_local.10");

    // Writing past the last name only moves the cursor.
    header.append_val("lost");
    EXPECT_EQ(header.position, 11);
    EXPECT_EQ(header.names->size(), 10u);
}

// Names are cut at mod_states_header::name_length, which is 100 characters here. The 98-character
// stem plus "10" fits exactly.
TEST(state_flows, names_are_cut_at_100_characters) {
    const std::string stem98(97, 'x');
    const std::string stem = stem98 + ".";  // 98 characters
    States_header header;
    header.allocate_states_header(12);
    header.init_header();
    header.append_val(std::string(100, 'a'));
    header.append_val(std::string(101, 'b'));
    header.append_1d_header(stem, 10);
    ASSERT_TRUE(header.names);
    const auto& names = *header.names;
    EXPECT_EQ(names[0], std::string(100, 'a'));
    EXPECT_EQ(names[1], std::string(100, 'b'));
    EXPECT_EQ(names[2], stem + "1");
    EXPECT_EQ(names[11], stem + "10");
    header.init_header();
    // stem + "1." already fills all 100 characters, so the element number is dropped.
    header.append_1dbis_header(stem, 1, 2);  // stem + "1." + k is 101 characters: k is cut
    EXPECT_EQ(names[0], stem + "1.");
    EXPECT_EQ(names[0].size(), mod_states_header::name_length);
}

// Values are written as floats, so append_int stores -3 as -3.0.
TEST(state_flows, record_cursor) {
    States_record record;
    record.allocate_states_record(8);
    record.init_states_record();
    record.append_real(1.5f);
    record.append_int(-3);
    const std::vector<float> two = {7, 8};
    // 7 and 8 land at 2 and 3, index 4 stays 0, and the cursor moves the full block of 3 to 5.
    record.append_1d(two, 3);  // a short array fills the front of its block
    EXPECT_EQ(record.position, 5);
    const std::vector<float> four = {1, 2, 3, 4};
    record.append_1d(four, 2);  // a long array stays inside its block
    record.increment_n(1);
    EXPECT_EQ(record.position, 8);
    ASSERT_TRUE(record.values);
    // increment_n skipped index 7, leaving it at 0.
    EXPECT_EQ(*record.values, (std::vector<float>{1.5f, -3, 7, 8, 0, 1, 2, 0}));
    record.append_1d(four, 4);  // past the end: nothing written
    record.append_real(5.0f);
    // The cursor still moves 4 + 1 past the end, from 8 to 13.
    EXPECT_EQ(record.position, 13);
    EXPECT_EQ(record.values->size(), 8u);

    // Reading back in the same order.
    record.init_states_record(std::vector<float>{2.7f, -2.7f, 4, 5, 6, 10, 11});
    EXPECT_EQ(record.position, 0);
    int i = 0, j = 0;
    // Conversion truncates toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
    record.return_int(i);
    record.return_int(j);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(j, -2);
    std::vector<float> window = {0, 0};
    record.return_1d(window, 3);  // the array keeps its length
    EXPECT_EQ(window, (std::vector<float>{4, 5}));
    EXPECT_EQ(record.position, 5);
    std::vector<float> longer = {-1, -1, -1, -1};
    // Reading starts at 5, where only 10 and 11 remain in the seven-value row.
    record.return_1d(longer, 3);  // only what the row still holds
    EXPECT_EQ(longer, (std::vector<float>{10, 11, -1, -1}));
    float x = 42.0f;
    record.return_real(x);  // past the end: x stays
    EXPECT_EQ(x, 42.0f);

    // A start and a reset to zero keep the length.
    record.init_states_record(2);
    // The cursor is set to 2 and the seven values are zeroed in place.
    EXPECT_EQ(record.position, 2);
    EXPECT_EQ(*record.values, std::vector<float>(7, 0.0f));

    // Values beyond the int range or NaN never convert outside it.
    record.init_states_record(std::vector<float>{1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN()});
    int big = 0, small = 0, none = 5;
    record.return_int(big);
    record.return_int(small);
    record.return_int(none);
    // The conversion saturates: 1e20 gives the int maximum, -1e20 the minimum, and NaN gives 0.
    EXPECT_EQ(big, std::numeric_limits<int>::max());
    EXPECT_EQ(small, std::numeric_limits<int>::min());
    EXPECT_EQ(none, 0);

    // No row at all: everything is skipped, the cursor moves.
    States_record empty;
    empty.append_real(1.0f);
    empty.append_1d(two, 2);
    empty.init_states_record();
    // With no row ever allocated, init_states_record leaves values absent but resets the cursor.
    EXPECT_FALSE(empty.values);
    EXPECT_EQ(empty.position, 0);
    empty.allocate_states_record(-4);
    // A negative length gives a present, empty row.
    EXPECT_EQ(empty.values, std::vector<float>{});
}

// Both State_flows and States_record copy their arrays, so writing through a copy leaves the
// original unchanged.
TEST(state_flows, copies_are_deep) {
    State_flows a{std::vector<float>{1, 2}, std::vector<float>{3}};
    State_flows b = a;
    (*b.q_local)[0] = 9;
    EXPECT_EQ((*a.q_local)[0], 1.0f);
    States_record r;
    r.allocate_states_record(2);
    States_record s = r;
    s.append_real(5);
    EXPECT_EQ((*r.values)[0], 0.0f);
}

}  // namespace
