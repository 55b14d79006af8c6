/*
 * Checks States_collection end to end: writing watershed states to a text file of 19-character
 * cells separated by one blank, reading such files back, the tolerated layouts and the error
 * messages, allocation, deep copies, column-major tables and the size check against a tree. The
 * helpers build a two-watershed collection that matches the states_two_watersheds.csv data file.
 * Writing that collection must reproduce the file byte for byte, and reading the file must
 * reproduce its values. Rows are compared through get_array, which flattens a watershed into the
 * header's column order.
 */
#include "states/states_collection.hpp"
#include "states/states_def.hpp"
#include "states/states_infl.hpp"
#include "states/states_rivbud.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

using Values = std::vector<float>;

// Arguments are the reservoir count, the local and outlet window lengths and the influence count;
// sizes_of(1, 2, 2, 0) gives rows of 9 scalars, 1 groundwater level and two windows of 2, so 14
// values.
Tree_sizes sizes_of(int n_gw, int lag_l, int lag_o, int n_infl) {
    Tree_sizes s;
    s.init_tree_sizes(n_gw, lag_l, lag_o, n_infl);
    return s;
}

// Values that F19.5 writes exactly: k / 8 for k = start, start + 1, ...
Values eighths(std::size_t n, int start) {
    // Eighths have at most three decimals and are exact as floats, so they survive five-decimal
    // text and exact comparison; eighths(3, -20) gives -2.5, -2.375, -2.25.
    Values v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = static_cast<float>(start + static_cast<int>(k)) / 8.0f;
    return v;
}

// Gives the flat row of watershed i in header column order; the collection must be allocated and
// must hold watershed i.
Values row_of(const States_collection& c, std::size_t i, const Tree_sizes& sizes) {
    return (*c.states)[i].get_array(sizes);
}

// Splits on '\n' only, so a CRLF line keeps its '\r'; a last line without its end is still
// returned.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A header cell: the name right-aligned in 19 characters.
std::string cell(const std::string& name) { return std::string(19 - name.size(), ' ') + name; }

// Every line, the last one too, gets its '\n', as the writer ends its lines.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// The exact text that example() must write.
std::string example_text() {
    return test_util::read_file(test_util::data_path("states_two_watersheds.csv"));
}

// The two watersheds (ids 5 and 7) of the states_two_watersheds.csv fixture: one
// reservoir, windows of 2, no influence, no river budget.
States_collection example() {
    States_collection c;
    // Two watersheds with one reservoir, windows of 2 and no budget part, so each row holds 14
    // values in one part.
    c.allocate_states(2, sizes_of(1, 2, 2, 0), false);
    // Each row follows the header order: nine scalars, h_groundwater, then the q_local and
    // q_outlet pairs; 12345678 is still exact as a float because it is below 2^24.
    const Values rows[2] = {
        {1.5f, -0.25f, 10, 0, 0.125f, 2, 3, 4, 5, 123.5f, 0.0625f, 7.75f, 1000.25f, 2.5f},
        {0.5f, 20, -3.75f, 12345678, 1, 0, 0, 0.03125f, 0, -1.5f, 0, 0.5f, 0, 999.875f}};
    for (std::size_t i = 0; i < 2; ++i) {
        States_composite& w = (*c.states)[i];
        // The first nine values are set by name, in the order of mod_states_def::scalar_names,
        // which is also the order of the first nine columns.
        for (std::size_t k = 0; k < 9; ++k)
            w.set_scalar_real(mod_states_def::scalar_names[k], rows[i][k]);
        w.set_vector_real("h_groundwater", Values{rows[i][9]});
        // The first window is the local one and the second the outlet one.
        w.set_state_flows("q", State_flows{Values{rows[i][10], rows[i][11]},
                                           Values{rows[i][12], rows[i][13]}}, 0);
    }
    return c;
}

TEST(states_collection, writes_the_states_file_layout) {
    const test_util::Temp_dir dir;
    const std::string path = dir.file("states.csv");
    Error error;
    const std::vector<int> ids = {5, 7};
    example().to_file(path + "   ", ids, error);  // trailing blanks are not part of the path
    ASSERT_FALSE(error) << error->message;
    const std::string text = test_util::read_file(path);
    EXPECT_EQ(text, example_text());
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 3u);
    // The cell "ID" is right-aligned in 19 characters, followed by one blank, then 5 blanks and
    // h_thornthwaite (14 characters): 17 + 2 + 1 + 5 + 14 = 39.
    EXPECT_EQ(lines[0].substr(0, 39),
              std::string(17, ' ') + "ID " + std::string(5, ' ') + "h_thornthwaite");
    EXPECT_EQ(lines[0].size(), 15u * 20u - 1u);  // 15 cells, no blank after the last
    // Cell k starts at 20 * k; cell 1 is h_thornthwaite of the first watershed, where 1.5 becomes
    // "1.50000" after 12 blanks.
    EXPECT_EQ(lines[1].substr(20, 19), std::string(12, ' ') + "1.50000");
    EXPECT_EQ(lines[1].substr(40, 19), std::string(11, ' ') + "-0.25000");

    // An empty collection writes the header "ID" alone.
    States_collection empty;
    // With no ids and no watersheds, only the header line is written.
    empty.to_file(path, {}, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(path), std::string(17, ' ') + "ID\n");

    // A value too wide for its field is written as asterisks, never as a number.
    States_collection wide = example();
    (*wide.states)[0].set_scalar_real("h_snow", 1e20f);
    wide.to_file(path, ids, error);
    ASSERT_FALSE(error);
    // h_snow is the fourth scalar, so its cell starts at 20 * 4 = 80; 1e20 with five decimals
    // needs more than 19 characters.
    EXPECT_EQ(lines_of(test_util::read_file(path))[1].substr(80, 19), std::string(19, '*'));
}

TEST(states_collection, reads_the_states_file) {
    States_collection c;
    Error error;
    c.from_file(test_util::data_path("states_two_watersheds.csv"), error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(c.states);
    ASSERT_EQ(c.states->size(), 2u);
    // The sizes example() was built with, so that both collections flatten their rows alike.
    const Tree_sizes sizes = sizes_of(1, 2, 2, 0);
    const States_collection expected = example();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row_of(c, i, sizes), row_of(expected, i, sizes));
        EXPECT_EQ((*c.states)[i].n_parts, 1);  // no influence, no budget columns
    }
    // get_max_size gives the largest length of a named vector or window over all watersheds, and 0
    // for a state that is absent or unknown.
    EXPECT_EQ(c.get_max_size("h_groundwater"), 1);
    EXPECT_EQ(c.get_max_size("q_local"), 2);
    EXPECT_EQ(c.get_max_size("q_outlet"), 2);
    EXPECT_EQ(c.get_max_size("h_infl_gw"), 0);
    EXPECT_EQ(c.get_max_size("no_such_state"), 0);
    float edijatno = 0.0f;
    (*c.states)[0].get_scalar_real("h_edijatno", edijatno);  // the column "h_progressive"
    EXPECT_EQ(edijatno, -0.25f);

    // Tolerated around that layout: trailing blank lines, CRLF line ends, commas, a last
    // line without its end.
    const auto lines = lines_of(example_text());
    // The header and the first row end in CRLF, the second row uses commas for blanks, and empty
    // or whitespace-only lines follow it.
    std::string loose = lines[0] + "\r\n" + lines[1] + "\r\n";
    std::string row = lines[2];
    std::replace(row.begin(), row.end(), ' ', ',');
    loose += row + "\n\n   \n";
    const test_util::Temp_dir dir;
    States_collection again;
    again.from_file(dir.write("loose.csv", loose), error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(again.states->size(), 2u);
    EXPECT_EQ(row_of(again, 1, sizes), row_of(expected, 1, sizes));
    // The file stops right after the first row's last character.
    again.from_file(dir.write("no_end.csv", lines[0] + "\n" + lines[1]), error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(row_of(again, 0, sizes), row_of(expected, 0, sizes));

    // A header without rows gives a collection with no watershed.
    again.from_file(dir.write("header.csv", lines[0] + "\n"), error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(again.states);
    EXPECT_TRUE(again.states->empty());
}

TEST(states_collection, write_then_read_gives_back_every_part) {
    // Influences, river budget, and a watershed with fewer reservoirs than the largest.
    const Tree_sizes sizes = sizes_of(2, 3, 2, 2);
    States_collection c;
    c.allocate_states(3, sizes, true);
    const int g = (*c.states)[0].get_array_size(sizes);
    // Per row, 9 scalars, 2 levels and windows of 3 and 2 give 16 values; 2 h_infl_gw and 2
    // gm_infl_gw give 4; the budget has runoff and overflow windows (5 each) and baseflow,
    // exchange and overflow windows for each of 2 reservoirs (5 each), so 40.
    ASSERT_EQ(g, 16 + 4 + 5 * 8);
    // Each watershed starts its ramp 100 eighths further on, so the rows differ; watershed 2 then
    // drops to one reservoir, fewer than the tree's two.
    for (std::size_t i = 0; i < 3; ++i)
        (*c.states)[i].set_array(
            sizes, eighths(static_cast<std::size_t>(g), -20 + 100 * static_cast<int>(i)));
    (*c.states)[2].set_vector_real("h_groundwater", Values{9.0f});

    const test_util::Temp_dir dir;
    const std::string path = dir.file("states.csv");
    Error error;
    const std::vector<int> ids = {30, 10, 20};
    c.to_file(path, ids, error);
    ASSERT_FALSE(error);
    const std::string written = test_util::read_file(path);
    const auto header = lines_of(written)[0];
    // One cell for ID, then g cells.
    ASSERT_EQ(header.size(), static_cast<std::size_t>(g + 1) * 20u - 1u);
    // Names longer than a cell keep their first 19 characters.
    EXPECT_EQ(header.substr(20 * (1 + 16 + 4 + 5), 19), "q_runoff_overflow_l");
    EXPECT_EQ(header.substr(20 * (1 + 16), 19), "        h_infl_gw.1");

    States_collection read;
    read.from_file(path, error);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(read.states->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*read.states)[i].n_parts, 3);
        // Watershed 2 still compares equal because get_array pads its missing reservoir with 0,
        // and the file carries that same 0.
        EXPECT_EQ(row_of(read, i, sizes), row_of(c, i, sizes));
    }
    // The watershed with one reservoir wrote 0 for the second.
    EXPECT_EQ(row_of(read, 2, sizes)[10], 0.0f);
    // Reading sizes h_groundwater from the file's columns, not from the length that was written.
    EXPECT_EQ((*read.states)[2].get_vector_size("h_groundwater"), 2);

    // Writing what was read gives the same file again.
    read.to_file(path, ids, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(test_util::read_file(path), written);

    // Rows are matched by position, not by id: row 1 (id 30) fills watershed 1.
    EXPECT_EQ(row_of(read, 0, sizes)[0], -20.0f / 8.0f);
}

TEST(states_collection, reader_errors) {
    const test_util::Temp_dir dir;
    const auto lines = lines_of(example_text());
    // A file made of the header, the first watershed's row and the given third line.
    auto with_row = [&](std::string row) { return join({lines[0], lines[1], std::move(row)}); };
    // Row 3 with its fifth field (h_snow, 19 characters from column 80) replaced.
    auto with_field = [&](const std::string& text) {
        // Keeps the first 80 characters (ID and four cells with their blanks), inserts the new
        // 19-character cell, then resumes at the blank after h_snow's cell.
        return with_row(lines[2].substr(0, 80) + cell(text) + lines[2].substr(99));
    };
    const std::string field = lines[2].substr(80, 19);  // h_snow of watershed 2
    std::string renamed = lines[0];
    // Cell 11 is q_local.1; after the rename the header still has 15 cells, but the reader reports
    // that its names call for 14.
    renamed.replace(20 * 11, 19, std::string(12, ' ') + "foo.bar");  // q_local.1

    struct Case {
        const char* name;
        std::optional<std::string> text;  // absent: no file
        std::string expected;              // "@" stands for the path
    } const cases[] = {
        {"missing file", std::nullopt, "\"@\" filepath not found."},
        {"empty file", "", "Error in reading \"@\"."},
        {"blank header", "\n", "Error in reading \"@\" line 1: no column names."},
        {"influence columns differ",
         cell("ID") + " " + cell("h_infl_gw.1") + " " + cell("h_infl_gw.2") + " " +
             cell("gm_infl_gw.1") + "\n",
         "gm_infl_gw and h_infl_gw field sizes not equal in @"},
        {"a column the names do not account for", join({renamed, lines[1]}),
         "Error in reading \"@\" line 1: 15 columns where the names call for 14."},
        {"short row", with_row(lines[2].substr(0, 20 * 14 - 1)),
         "Error in reading \"@\" line 3: 15 values expected, 14 found."},
        {"long row", with_row(lines[2] + "  1.0"),
         "Error in reading \"@\" line 3: 15 values expected, 16 found."},
        {"blank line between rows", join({lines[0], "", lines[1]}),
         "Error in reading \"@\" line 2: 15 values expected, 0 found."},
        {"non-numeric field", with_field("12345678.0x0"),
         "Error in reading \"@\" line 3, field 5: \"12345678.0x0\" is not a number."},
        {"asterisks", with_field(std::string(19, '*')),
         "Error in reading \"@\" line 3, field 5: a value too wide for its field."},
        {"number out of range", with_field("1e999"),
         "Error in reading \"@\" line 3, field 5: \"1e999\" is not a number."},
    };
    // Guards the offsets that with_field uses: characters 80 to 98 of the third line are h_snow of
    // the second watershed.
    ASSERT_EQ(field, "     12345678.00000");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.text ? dir.write("states.csv", *c.text) : dir.file("none.csv");
        std::string expected = c.expected;
        // Only the first '@' is replaced, and each expected message holds one.
        expected.replace(expected.find('@'), 1, path);
        // A failed read leaves the collection as it was.
        States_collection states = example();
        Error error;
        states.from_file(path, error);
        ASSERT_TRUE(error);
        // Every reader error in these cases carries status -1.
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, expected);
        ASSERT_TRUE(states.states);
        EXPECT_EQ(states.states->size(), 2u);
        const Tree_sizes sizes = sizes_of(1, 2, 2, 0);
        EXPECT_EQ(row_of(states, 1, sizes), row_of(example(), 1, sizes));
    }

    // The collection's own error record may receive the error, and is cleared on success.
    States_collection states;
    // The collection's own error member serves as the output argument.
    states.from_file(dir.file("none.csv"), states.error);
    ASSERT_TRUE(states.error);
    states.from_file(test_util::data_path("states_two_watersheds.csv"), states.error);
    EXPECT_FALSE(states.error);
}

TEST(states_collection, writer_errors) {
    const test_util::Temp_dir dir;
    const std::vector<int> ids = {5, 7};
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> ids;
        std::string expected;
    } const cases[] = {
        {"path is a directory", dir.path().string(), ids,
         "Error in opening \"" + dir.path().string() + "\": Is a directory."},
        {"directory missing", dir.file("no/states.csv"), ids,
         "Error in opening \"" + dir.file("no/states.csv") + "\": No such file or directory."},
        {"more ids than watersheds", dir.file("states.csv"), {5, 7, 9},
         "Cannot write \"" + dir.file("states.csv") + "\": 3 ids for the states of 2 watersheds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        example().to_file(c.path, c.ids, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.expected);
    }
    // No failing case left states.csv behind, including the case with three ids.
    EXPECT_FALSE(std::filesystem::exists(dir.file("states.csv")));

    // Fewer ids than watersheds write the first rows only.
    Error error;
    // One id writes the header and the first watershed's row only.
    example().to_file(dir.file("states.csv"), std::vector<int>{5}, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(lines_of(test_util::read_file(dir.file("states.csv"))).size(), 2u);
}

TEST(states_collection, allocation_and_copies) {
    struct Case {
        const char* name;
        int n;
        Tree_sizes sizes;
        bool budget;
        // The standard part is always present; one more part is added when there are influences
        // and one more for the budget.
        int parts;
        // For "with both": 9 scalars, no level and windows of 2 + 3 give 14; the influence gives
        // 2; the budget's runoff and overflow windows of 2 + 3 give 10.
        int row;
    } const cases[] = {
        {"standard states only", 2, sizes_of(1, 2, 2, 0), false, 1, 14},
        {"with influences", 3, sizes_of(2, 3, 2, 2), false, 2, 16 + 4},
        {"with the river budget", 1, sizes_of(1, 2, 2, 0), true, 2, 14 + 20},
        {"with both", 1, sizes_of(0, 2, 3, 1), true, 3, 14 + 2 + 10},
        {"no watershed", 0, sizes_of(1, 2, 2, 0), true, 0, 0},
        {"negative count", -1, sizes_of(1, 2, 2, 0), true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        States_collection states;
        states.allocate_states(c.n, c.sizes, c.budget);
        ASSERT_TRUE(states.states);
        // A negative count allocates no watershed, yet states is still non-null.
        ASSERT_EQ(states.states->size(), static_cast<std::size_t>(std::max(c.n, 0)));
        for (std::size_t i = 0; i < states.states->size(); ++i) {
            EXPECT_EQ((*states.states)[i].n_parts, c.parts);
            EXPECT_EQ(row_of(states, i, c.sizes), Values(static_cast<std::size_t>(c.row), 0.0f));
        }
        // The q_local window length is max_concentration_lag, set by the second argument of
        // sizes_of.
        EXPECT_EQ(states.get_max_size("q_local"), c.n > 0 ? c.sizes.max_concentration_lag : 0);
    }

    // From a collection without influences into one with them: the influence stores keep
    // their values; a shorter source leaves the other watersheds as they are.
    const Tree_sizes sizes = sizes_of(1, 2, 2, 1);
    // With one influence, each row holds the 14 standard values plus 2.
    States_collection target;
    target.allocate_states(3, sizes, false);
    // Before the copy, each target row is 100/8 through 115/8.
    for (std::size_t i = 0; i < 3; ++i) (*target.states)[i].set_array(sizes, eighths(16, 100));
    States_collection source = example();
    target.set_from_another_states(source);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Values expected = row_of(source, i, sizes_of(1, 2, 2, 0));
        expected.insert(expected.end(), {114.0f / 8.0f, 115.0f / 8.0f});
        EXPECT_EQ(row_of(target, i, sizes), expected);
    }
    // Target watershed 2 has no counterpart in the two-watershed source.
    EXPECT_EQ(row_of(target, 2, sizes), eighths(16, 100));

    // Copies are deep.
    States_collection copy = target;
    (*copy.states)[0].set_scalar_real("h_snow", -1.0f);
    float snow = 0.0f;
    (*target.states)[0].get_scalar_real("h_snow", snow);
    EXPECT_EQ(snow, 0.0f);

    target.set_default_states();
    // Defaults zero every value but keep the row at 16 values.
    EXPECT_EQ(row_of(target, 1, sizes), Values(16, 0.0f));
}

TEST(states_collection, tables_of_rows_are_column_major) {
    const Tree_sizes sizes = sizes_of(1, 2, 2, 0);
    const States_collection source = example();
    // Three rows for two watersheds: the third row is left alone.
    Values table(3 * 14, -1.0f);
    // The leading dimension is 3 rows, so value j of watershed i sits at j * 3 + i.
    source.get_array(sizes, table, 3);
    for (std::size_t j = 0; j < 14; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(table[j * 3 + 0], row_of(source, 0, sizes)[j]);
        EXPECT_EQ(table[j * 3 + 1], row_of(source, 1, sizes)[j]);
        EXPECT_EQ(table[j * 3 + 2], -1.0f);
    }
    States_collection target;
    target.allocate_states(2, sizes, false);
    target.from_array(sizes, table, 3);
    EXPECT_EQ(row_of(target, 0, sizes), row_of(source, 0, sizes));
    EXPECT_EQ(row_of(target, 1, sizes), row_of(source, 1, sizes));

    // A table of fewer columns fills only the front of each row.
    target.set_default_states();
    // Two rows make two columns: watershed 0 takes 1 and 3, watershed 1 takes 2 and 4, and values
    // 2 to 13 stay 0.
    target.from_array(sizes, Values{1, 2, 3, 4}, 2);
    Values expected(14, 0.0f);
    expected[0] = 1;
    expected[1] = 3;
    EXPECT_EQ(row_of(target, 0, sizes), expected);
}

TEST(states_collection, states_read_from_a_file_must_fit_the_tree) {
    States_collection states;
    Error error;
    const std::string path = test_util::data_path("states_two_watersheds.csv");
    states.from_file(path, error);
    ASSERT_FALSE(error);
    // Every mismatch message starts with this prefix.
    const std::string file = "The states file \"" + path + "\"";
    struct Case {
        const char* name;
        int nwatershed;
        Tree_sizes sizes;
        std::string expected;  // empty: accepted
    } const cases[] = {
        {"same sizes", 2, sizes_of(1, 2, 2, 0), ""},
        {"other window lengths", 2, sizes_of(1, 4, 3, 0), ""},
        {"fewer rows than watersheds", 3, sizes_of(1, 2, 2, 0),
         file + " has 2 rows, the tree 3 watersheds."},
        {"more rows than watersheds", 1, sizes_of(1, 2, 2, 0),
         file + " has 2 rows, the tree 1 watersheds."},
        {"fewer reservoirs", 2, sizes_of(2, 2, 2, 0),
         file + " has 1 h_groundwater columns, the tree needs 2."},
        {"missing influences", 2, sizes_of(1, 2, 2, 1),
         file + " has 0 h_infl_gw columns, the tree needs 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error check;
        // check_sizes compares the file's row count with nwatershed and its column counts with the
        // tree, accepting other window lengths; check stays empty when the sizes are accepted.
        states.check_sizes(c.nwatershed, c.sizes, path, check);
        EXPECT_EQ(check ? check->message : "", c.expected);
    }
}

}  // namespace
