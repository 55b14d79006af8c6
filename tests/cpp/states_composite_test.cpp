#include "states/states_composite.hpp"
#include "states/states_def.hpp"
#include "states/states_infl.hpp"
#include "states/states_rivbud.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Values = std::vector<float>;

Tree_sizes sizes_of(int n_gw, int lag_l, int lag_o, int n_infl) {
    Tree_sizes s;
    s.init_tree_sizes(n_gw, lag_l, lag_o, n_infl);
    return s;
}

// 1, 2, 3, ... n
Values ramp(int n, float start = 1.0f) {
    Values v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), start);
    return v;
}

States_def make_def(const Tree_sizes& s) {
    States_def def;
    def.allocate_def(s.max_concentration_lag, s.max_propagation_lag, s.max_reservoirs);
    return def;
}

States_infl make_infl(const Tree_sizes& s) {
    States_infl infl;
    infl.allocate_infl(s.n_influences);
    return infl;
}

States_rivbud make_rivbud(const Tree_sizes& s) {
    States_rivbud rivbud;
    rivbud.allocate_rivbud(s.max_concentration_lag, s.max_propagation_lag, s.max_reservoirs);
    return rivbud;
}

// A composite built the way the states collection builds it.
States_composite make_composite(const Tree_sizes& s, bool infl, bool rivbud) {
    States_composite c;
    c.init_slots(1 + (infl ? 1 : 0) + (rivbud ? 1 : 0));
    c.add_compound(make_def(s));
    if (infl) c.add_compound(make_infl(s));
    if (rivbud) c.add_compound(make_rivbud(s));
    return c;
}

const Names def_scalars = {"h_thornthwaite", "h_progressive", "h_transfer", "h_snow", "r_snow",
                           "h_pump_riv",     "h_pump_gw",     "gm_pump_riv", "gm_pump_gw"};

Names concat(std::initializer_list<Names> lists) {
    Names all;
    for (const Names& l : lists) all.insert(all.end(), l.begin(), l.end());
    return all;
}

TEST(states_parts, row_sizes_and_column_names) {
    struct Case {
        const char* name;
        const States_component& part;
        Tree_sizes sizes;
        Names expected;
    };
    const States_def def;
    const States_infl infl;
    const States_rivbud rivbud;
    const Case cases[] = {
        {"standard states, two reservoirs", def, sizes_of(2, 3, 2, 0),
         concat({def_scalars,
                 {"h_groundwater.1", "h_groundwater.2", "q_local.1", "q_local.2", "q_local.3",
                  "q_outlet.1", "q_outlet.2"}})},
        {"standard states, no reservoir", def, sizes_of(0, 2, 2, 0),
         concat({def_scalars, {"q_local.1", "q_local.2", "q_outlet.1", "q_outlet.2"}})},
        {"three influences", infl, sizes_of(1, 2, 2, 3),
         {"h_infl_gw.1", "h_infl_gw.2", "h_infl_gw.3", "gm_infl_gw.1", "gm_infl_gw.2",
          "gm_infl_gw.3"}},
        {"no influence", infl, sizes_of(1, 2, 2, 0), {}},
        {"river budget, one reservoir", rivbud, sizes_of(1, 2, 2, 0),
         {"q_runoff_local.1", "q_runoff_local.2", "q_runoff_outlet.1", "q_runoff_outlet.2",
          "q_runoff_overflow_local.1", "q_runoff_overflow_local.2",
          "q_runoff_overflow_outlet.1", "q_runoff_overflow_outlet.2",
          "q_gw_baseflow_local.1.1", "q_gw_baseflow_local.1.2", "q_gw_baseflow_outlet.1.1",
          "q_gw_baseflow_outlet.1.2", "q_gw_exchange_local.1.1", "q_gw_exchange_local.1.2",
          "q_gw_exchange_outlet.1.1", "q_gw_exchange_outlet.1.2", "q_gw_overflow_local.1.1",
          "q_gw_overflow_local.1.2", "q_gw_overflow_outlet.1.1", "q_gw_overflow_outlet.1.2"}},
        {"river budget, no reservoir, uneven lags", rivbud, sizes_of(0, 3, 2, 0),
         {"q_runoff_local.1", "q_runoff_local.2", "q_runoff_local.3", "q_runoff_outlet.1",
          "q_runoff_outlet.2", "q_runoff_overflow_local.1", "q_runoff_overflow_local.2",
          "q_runoff_overflow_local.3", "q_runoff_overflow_outlet.1",
          "q_runoff_overflow_outlet.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.part.get_array_size(c.sizes), static_cast<int>(c.expected.size()));
        EXPECT_EQ(c.part.get_header(c.sizes), c.expected);
        EXPECT_EQ(c.part.get_array(c.sizes).size(), c.expected.size());
    }

    // Reservoir 2 of a budget row follows all of reservoir 1; element 10 has no padding.
    const Names names = rivbud.get_header(sizes_of(2, 10, 2, 0));
    ASSERT_EQ(names.size(), 12u * 8u);
    EXPECT_EQ(names[2 * 12 + 9], "q_gw_baseflow_local.1.10");
    EXPECT_EQ(names[5 * 12], "q_gw_baseflow_local.2.1");
    EXPECT_EQ(names.back(), "q_gw_overflow_outlet.2.2");
}

TEST(states_parts, rows_round_trip_and_pad_short_arrays) {
    const Tree_sizes sizes = sizes_of(2, 3, 2, 2);
    States_composite source = make_composite(sizes, true, true);
    const int n = source.get_array_size(sizes);
    ASSERT_EQ(n, 16 + 4 + 5 * 8);
    source.set_array(sizes, ramp(n));
    EXPECT_EQ(source.get_array(sizes), ramp(n));

    // The same row on another composite of the same parts reproduces every value.
    States_composite target = make_composite(sizes, true, true);
    target.set_array(sizes, source.get_array(sizes));
    EXPECT_EQ(target.get_array(sizes), ramp(n));

    float edijatno = 0.0f;
    target.get_scalar_real("h_edijatno", edijatno);
    EXPECT_EQ(edijatno, 2.0f);  // the column "h_progressive"
    State_flows flows;
    flows.allocate_state_flows(2, 2);
    target.get_state_flows("q_gw_exchange", flows, 1);  // reservoir 2
    // budget values start at 21: runoff 21-25, overflow 26-30, reservoir 1 31-45, then
    // reservoir 2 baseflow 46-50 and exchange 51-55
    EXPECT_EQ(flows.q_local, (Values{52, 53}));  // the most recent two of (51, 52, 53)
    EXPECT_EQ(flows.q_outlet, (Values{54, 55}));

    // A watershed with one reservoir in a tree of two writes 0 for the one it lacks; a
    // window longer than its block gives its most recent flows and keeps the row aligned.
    States_def def = make_def(sizes);
    def.set_vector_real("h_groundwater", Values{4.0f});
    def.set_vector_real("q_outlet", Values{1.0f, 2.0f, 3.0f});
    const Values row = def.get_array(sizes);
    EXPECT_EQ(Values(row.begin() + 9, row.end()), (Values{4, 0, 0, 0, 0, 2, 3}));

    // Reading back keeps the arrays' lengths; a short row leaves the rest as it was.
    def.set_array(sizes, ramp(11, 10.0f));
    EXPECT_EQ(def.h_groundwater, Values{19.0f});
    EXPECT_EQ(def.q.q_local, (Values{0, 0, 0}));
    EXPECT_EQ(def.q.q_outlet, (Values{1, 2, 3}));
    EXPECT_EQ(def.h_thornthwaite, 10.0f);

    // A composite given a row too short for its later parts changes only what it got.
    States_composite partial = make_composite(sizes, true, false);
    partial.set_to_zero();
    partial.set_array(sizes, ramp(17));
    Values expected = ramp(16);
    expected.insert(expected.end(), {17, 0, 0, 0});
    EXPECT_EQ(partial.get_array(sizes), expected);
}

TEST(states_parts, names_are_exact) {
    States_composite c;
    c.init_default();
    c.set_scalar_real("h_snow", 5.0f);
    c.set_scalar_real("h_edijatno  ", 3.0f);  // trailing blanks are ignored
    c.set_scalar_real(" h_transfer", 9.0f);   // leading ones are not
    c.set_scalar_real("H_TRANSFER", 9.0f);
    c.set_scalar_real("h_progressive", 9.0f);  // a column name, not a state name

    struct Case {
        const char* name;
        float expected;
    } const cases[] = {
        {"h_snow", 5.0f},      {"h_edijatno", 3.0f},  {"h_transfer", 0.0f},
        {"h_progressive", -1.0f}, {"q_runoff", -1.0f}, {"h_groundwater", -1.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        float value = -1.0f;
        c.get_scalar_real(k.name, value);
        EXPECT_EQ(value, k.expected);
    }

    // Vector sizes: absent until set; flow-window names are not vectors.
    EXPECT_EQ(c.get_vector_size("h_groundwater"), 0);
    c.set_vector_real("h_groundwater", Values{1, 2});
    c.set_vector_real("h_infl_gw", Values{7, 8, 9});
    EXPECT_EQ(c.get_vector_size("h_groundwater"), 2);
    EXPECT_EQ(c.get_vector_size("h_infl_gw"), 3);
    EXPECT_EQ(c.get_vector_size("gm_infl_gw"), 0);
    EXPECT_EQ(c.get_vector_size("q_runoff"), 0);
    EXPECT_EQ(c.get_vector_size("q"), 0);
    States_rivbud rivbud = make_rivbud(sizes_of(2, 2, 2, 0));
    EXPECT_EQ(rivbud.get_vector_size("q_gw_baseflow"), 0);
    EXPECT_EQ(rivbud.get_vector_size("q_runoff"), 0);

    // A get copies the front of the vector, no more than both hold.
    Values out(3, -1.0f);
    c.get_vector_real("h_groundwater", out);
    EXPECT_EQ(out, (Values{1, 2, -1}));
    out.assign(2, -1.0f);
    c.get_vector_real("h_infl_gw", out);
    EXPECT_EQ(out, (Values{7, 8}));
    c.get_vector_real("unknown", out);
    EXPECT_EQ(out, (Values{7, 8}));
}

TEST(states_parts, setting_vectors) {
    struct Case {
        const char* name;
        const char* state;
        Values before;
        Values values;
        Values expected;
    } const cases[] = {
        {"one flow gives the window (0, v)", "q_local", {1, 2, 3}, {7.5f}, {0, 7.5f}},
        {"several flows are copied", "q_outlet", {1, 2, 3, 4, 5}, {6, 7}, {6, 7}},
        {"no flow leaves the window", "q_local", {1, 2, 3}, {}, {1, 2, 3}},
        {"groundwater takes the new length", "h_groundwater", {1, 2}, {4, 5, 6}, {4, 5, 6}},
        {"groundwater may become empty", "h_groundwater", {1, 2}, {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        States_def def;
        def.q.q_local = k.before;
        def.q.q_outlet = k.before;
        def.h_groundwater = k.before;
        def.set_vector_real(k.state, k.values);
        Values out(static_cast<std::size_t>(def.get_vector_size(k.state)), -1.0f);
        def.get_vector_real(k.state, out);
        EXPECT_EQ(out, k.expected);
    }

    // A vector may be replaced from a view of itself.
    States_def def;
    def.h_groundwater = Values{1, 2, 3};
    def.set_vector_real("h_groundwater", *def.h_groundwater);
    EXPECT_EQ(def.h_groundwater, (Values{1, 2, 3}));
}

TEST(states_parts, windows_align_at_their_most_recent_end) {
    States_composite c = make_composite(sizes_of(2, 3, 2, 0), false, true);
    c.set_to_zero();

    // A longer source window gives its most recent flows; a shorter one leaves the oldest.
    c.set_state_flows("q", State_flows{Values{1, 2, 3, 4, 5}, Values{6}}, 0);
    State_flows out{Values(4, -1.0f), Values(2, -1.0f)};
    c.get_state_flows("q", out, 7);  // the index means nothing for "q"
    EXPECT_EQ(out.q_local, (Values{-1, 3, 4, 5}));
    EXPECT_EQ(out.q_outlet, (Values{0, 6}));

    // A budget name reaches only its own windows of its own reservoir.
    c.set_state_flows("q_gw_overflow", State_flows{Values{1, 1, 1}, Values{2, 2}}, 1);
    c.set_state_flows("q_gw_overflow", State_flows{Values{9, 9, 9}, Values{9, 9}}, 2);  // none
    c.set_state_flows("q_gw_overflow", State_flows{Values{9, 9, 9}, Values{9, 9}}, -1);
    for (const char* name : {"q_gw_baseflow", "q_gw_exchange", "q_gw_overflow"}) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(i));
            const bool set = std::string(name) == "q_gw_overflow" && i == 1;
            State_flows got{Values(3, -1.0f), Values(2, -1.0f)};
            c.get_state_flows(name, got, i);
            EXPECT_EQ(got.q_local, set ? Values(3, 1.0f) : Values(3, 0.0f));
            EXPECT_EQ(got.q_outlet, set ? Values(2, 2.0f) : Values(2, 0.0f));
        }
    }
    // An unknown name or reservoir leaves the out argument as it came.
    State_flows untouched{Values{5}, Values{5}};
    c.get_state_flows("q_gw_overflow", untouched, 2);
    c.get_state_flows("q_budget", untouched, 0);
    EXPECT_EQ(untouched.q_local, Values{5});
    EXPECT_EQ(untouched.q_outlet, Values{5});
}

TEST(states_parts, set_from_copies_what_both_sides_hold) {
    const Tree_sizes sizes = sizes_of(3, 2, 2, 2);
    States_composite target = make_composite(sizes, true, true);
    target.set_array(sizes, ramp(target.get_array_size(sizes), 100.0f));
    const Values before = target.get_array(sizes);

    // Source without influence nor budget parts, two reservoirs and longer windows.
    const Tree_sizes small = sizes_of(2, 3, 1, 0);
    States_composite source = make_composite(small, false, false);
    source.set_array(small, ramp(source.get_array_size(small)));

    target.set_from(source);
    const Values after = target.get_array(sizes);
    Values expected = before;
    for (int k = 0; k < 9; ++k) expected[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
    expected[9] = 10.0f;   // reservoir 1
    expected[10] = 11.0f;  // reservoir 2; reservoir 3 keeps its level
    expected[12] = 13.0f;  // local window: most recent two of (12, 13, 14)
    expected[13] = 14.0f;
    expected[15] = 15.0f;  // outlet window: the only outlet flow, at the most recent end
    EXPECT_EQ(after, expected);  // influence and budget parts kept their values

    // Parts pair up by kind whatever their slots; a part only copies its own kind.
    States_composite reordered;
    reordered.init_slots(2);
    States_infl infl = make_infl(sizes);
    infl.set_vector_real("h_infl_gw", Values{-1, -2});
    infl.set_vector_real("gm_infl_gw", Values{-3});
    reordered.add_compound(infl);
    reordered.add_compound(make_def(sizes));
    target.set_from(reordered);
    const Values last = target.get_array(sizes);
    EXPECT_EQ(last[0], 0.0f);  // from the States_def in slot 1
    const std::size_t infl_start = 9 + 3 + 2 + 2;
    EXPECT_EQ(Values(last.begin() + infl_start, last.begin() + infl_start + 4),
              (Values{-1, -2, -3, after[infl_start + 3]}));

    // Anything but a composite copies nothing into a composite; parts ignore other kinds.
    States_composite copy = target;
    copy.set_from(make_def(sizes));
    EXPECT_EQ(copy.get_array(sizes), target.get_array(sizes));
    States_def def = make_def(sizes);
    def.set_from(infl);
    def.set_from(copy);
    EXPECT_EQ(def.get_array(sizes), Values(16, 0.0f));

    // Budget windows of the reservoirs both hold.
    States_rivbud rb_target = make_rivbud(sizes_of(2, 2, 2, 0));
    States_rivbud rb_source = make_rivbud(sizes_of(1, 2, 2, 0));
    rb_source.set_array(sizes_of(1, 2, 2, 0), ramp(20));
    rb_target.set_from(rb_source);
    const Values rb = rb_target.get_array(sizes_of(2, 2, 2, 0));
    EXPECT_EQ(Values(rb.begin(), rb.begin() + 20), ramp(20));
    EXPECT_EQ(Values(rb.begin() + 20, rb.end()), Values(12, 0.0f));
}

TEST(states_parts, composite_order_and_links) {
    const Tree_sizes sizes = sizes_of(1, 2, 2, 1);
    States_composite c = make_composite(sizes, true, true);
    EXPECT_EQ(c.n_parts, 3);
    EXPECT_EQ(c.first, 0);
    EXPECT_EQ(c.last, 2);
    ASSERT_TRUE(c.parts);
    EXPECT_EQ((*c.parts)[1].prev, 0);
    EXPECT_EQ((*c.parts)[1].next, 2);
    EXPECT_EQ((*c.parts)[0].prev, -1);
    EXPECT_EQ((*c.parts)[2].next, -1);
    EXPECT_NE(dynamic_cast<const States_rivbud*>((*c.parts)[2].part.get()), nullptr);

    const Names header = c.get_header(sizes);
    const Names expected =
        concat({make_def(sizes).get_header(sizes), make_infl(sizes).get_header(sizes),
                make_rivbud(sizes).get_header(sizes)});
    EXPECT_EQ(header, expected);
    EXPECT_EQ(header[14], "h_infl_gw.1");
    EXPECT_EQ(header[16], "q_runoff_local.1");

    // Values follow the same order: a part's values land under its own names.
    c.set_scalar_real("gm_pump_gw", 8.0f);
    c.set_vector_real("gm_infl_gw", Values{6.0f});
    c.set_state_flows("q_runoff", State_flows{Values{0, 1}, Values{2, 3}}, 0);
    const Values row = c.get_array(sizes);
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(row[8], 8.0f);
    EXPECT_EQ(row[15], 6.0f);
    EXPECT_EQ(Values(row.begin() + 16, row.begin() + 20), (Values{0, 1, 2, 3}));

    // A composite without parts answers nothing.
    const States_composite empty;
    EXPECT_EQ(empty.get_array_size(sizes), 0);
    EXPECT_TRUE(empty.get_array(sizes).empty());
    EXPECT_TRUE(empty.get_header(sizes).empty());
    float value = 4.0f;
    empty.get_scalar_real("h_snow", value);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(empty.get_vector_size("h_groundwater"), 0);
}

TEST(states_parts, copies_are_deep_and_slots_never_overflow) {
    const Tree_sizes sizes = sizes_of(1, 2, 2, 1);
    States_composite original = make_composite(sizes, true, false);
    original.set_scalar_real("h_snow", 1.0f);
    States_composite copy = original;
    copy.set_scalar_real("h_snow", 2.0f);
    copy.set_vector_real("h_infl_gw", Values{3.0f});
    float snow = 0.0f;
    original.get_scalar_real("h_snow", snow);
    EXPECT_EQ(snow, 1.0f);
    Values infl(1);
    original.get_vector_real("h_infl_gw", infl);
    EXPECT_EQ(infl, Values{0.0f});
    ASSERT_TRUE(copy.parts);
    EXPECT_NE(dynamic_cast<const States_infl*>((*copy.parts)[1].part.get()), nullptr);

    // The caller keeps its own part: add_compound stores a copy.
    States_def def = make_def(sizes);
    States_composite c;
    c.init_slots(1);
    c.add_compound(def);
    def.h_snow = 5.0f;
    c.get_scalar_real("h_snow", snow);
    EXPECT_EQ(snow, 0.0f);

    // A part beyond the sized slots gets a slot of its own.
    c.add_compound(make_infl(sizes));
    EXPECT_EQ(c.n_parts, 2);
    EXPECT_EQ(c.parts->size(), 2u);
    EXPECT_EQ(c.get_array_size(sizes), 14 + 2);

    // Re-initialising starts the counters again.
    c.init_default();
    EXPECT_EQ(c.n_parts, 2);
    EXPECT_EQ(c.first, 0);
    EXPECT_EQ(c.last, 1);
    EXPECT_EQ(c.parts->size(), 2u);
    c.init_default();
    EXPECT_EQ(c.n_parts, 2);
    // Parts of init_default hold no arrays: their blocks are zeros.
    EXPECT_EQ(c.get_array(sizes), Values(16, 0.0f));
    c.set_array(sizes, ramp(16));  // nothing to fill but the scalars
    Values scalars_only = ramp(9);
    scalars_only.resize(16, 0.0f);
    EXPECT_EQ(c.get_array(sizes), scalars_only);
}

}  // namespace
