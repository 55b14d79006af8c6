/*
 * Exercises the TOML tree module end to end: parsing text, files and streams into a Toml_table
 * whose Toml_context maps each value's origin number to a line and column, typed reads that return
 * a toml_stat code and leave the target alone on failure, and diagnostics built from an origin.
 * The writing half builds tables with set_value, child_table, child_array and set_array, and their
 * layout flags (implicit, is_inline, header_depth) steer how to_toml_string lays them out. Several
 * tests close the loop by parsing emitted text back and comparing values, bits or whole trees.
 */
#include "records/toml_tree.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <sstream>

#include "test_util.hpp"

namespace {

// Every parse names the text model.toml, which the diagnostics test expects in its locations; a
// parse error fails the test, but the partly filled root is still returned.
Toml_table parse(const std::string& text, Toml_context& context) {
    Toml_table root;
    Error error;
    mod_toml_tree::parse_string(text, "model.toml", root, context, error);
    EXPECT_FALSE(error) << (error ? error->message : "");
    return root;
}

// For tests that need no positions; the context is dropped on return.
Toml_table parse(const std::string& text) {
    Toml_context context;
    return parse(text, context);
}

// Keys come back in the table's stored order, which the tests below treat as the order of
// definition.
std::vector<std::string> keys_of(const Toml_table& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table.entries) keys.push_back(entry.key);
    return keys;
}

// On a missing key or a non-table value it records a failure and returns a static empty table, so
// chained lookups keep running instead of dereferencing null.
const Toml_table& sub(const Toml_table& table, const std::string& key) {
    const Toml_value* node = table.find(key);
    static const Toml_table empty;
    if (node == nullptr || node->as_table() == nullptr) {
        ADD_FAILURE() << "no table " << key;
        return empty;
    }
    return *node->as_table();
}

TEST(toml_tree, keys_come_in_order_of_definition) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> path;  // tables from the root
        std::vector<std::string> keys;
    };
    // For "[c]\n[a.b]\n[b]\n[a]\n" the root order is c, a, b: table a takes its place when [a.b]
    // first names it, not at its own later header.
    const Case cases[] = {
        {"values in file order", "z = 1\nb = 2\na = 3\n", {}, {"z", "b", "a"}},
        {"sub-table before its parent header", "[a.b]\nc = 1\n[a]\nd = 2\n", {"a"}, {"b", "d"}},
        {"implicit table placed at its first mention", "[c]\n[a.b]\n[b]\n[a]\n", {}, {"c", "a", "b"}},
        {"dotted keys", "z = 1\nx.y = 1\nb = 2\nx.a = 3\n", {}, {"z", "x", "b"}},
        {"inside a dotted table", "z = 1\nx.y = 1\nb = 2\nx.a = 3\n", {"x"}, {"y", "a"}},
        {"inline table", "t = { b = 1, a = 2, c.d = 3 }\n", {"t"}, {"b", "a", "c"}},
        {"numbered sections", "[w.3]\n[w.all]\n[w.10]\n[w.2]\n", {"w"}, {"3", "all", "10", "2"}},
        {"reopened by dotted headers", "[a.z]\n[b]\n[a.y]\n", {"a"}, {"z", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Toml_table root = parse(c.text);
        const Toml_table* table = &root;
        // Walks the path from the root; an empty path checks the root's own keys.
        for (const auto& key : c.path) table = &sub(*table, key);
        EXPECT_EQ(keys_of(*table), c.keys);
    }
}

TEST(toml_tree, typed_reads_give_status_and_value) {
    // Keys near the 32-bit and float limits sit beside values of every other kind, so each typed
    // read meets both fitting and unfitting values.
    const Toml_table root = parse(
        "i = 5\nimax = 2147483647\nimin = -2147483648\nibig = 2147483648\n"
        "ismall = -2147483649\nf = 0.1\nfint = 100\nf24 = 16777216\nf24p1 = 16777217\n"
        "fbig = 1e300\nfmax = 3.4028235e38\nfover = 3.4028236e38\nfinf = -inf\nb = true\ns = 'text'\nt = { a = 1 }\narr = [1]\n"
        "d = 2001-02-03\n");
    struct Int_case {
        const char* key;
        int status;
        int value;
    };
    // ibig is 2^31 and ismall is -2^31 - 1, each one step outside int, so they fail conversion,
    // while a real such as f is a type mismatch rather than a truncation.
    const Int_case ints[] = {
        {"i", toml_stat::success, 5},
        {"imax", toml_stat::success, 2147483647},
        {"imin", toml_stat::success, -2147483647 - 1},
        {"ibig", toml_stat::conversion_error, -7},
        {"ismall", toml_stat::conversion_error, -7},
        {"f", toml_stat::type_mismatch, -7},
        {"s", toml_stat::type_mismatch, -7},
        {"t", toml_stat::type_mismatch, -7},
        {"arr", toml_stat::type_mismatch, -7},
        {"absent", toml_stat::missing, -7},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        // -7 is a sentinel, and every failing case expects it back unchanged.
        int value = -7, origin = -1;
        EXPECT_EQ(mod_toml_tree::get_value(root, c.key, value, origin), c.status);
        EXPECT_EQ(value, c.value);  // left alone on failure
    }
    struct Float_case {
        const char* key;
        int status;
        float value;
    };
    // 16777216 is 2^24 and fits a float exactly, while 16777217 does not, so only the latter
    // fails; 1e300 and the value just above the largest float fail too, but -inf and the integer
    // 2^31 convert.
    const Float_case floats[] = {
        {"f", toml_stat::success, 0.1f},
        {"fint", toml_stat::success, 100.0f},
        {"f24", toml_stat::success, 16777216.0f},
        {"f24p1", toml_stat::conversion_error, -7.0f},
        {"fbig", toml_stat::conversion_error, -7.0f},
        {"fmax", toml_stat::success, 3.4028235e38f},  // the written text of the largest float
        {"fover", toml_stat::conversion_error, -7.0f},
        {"finf", toml_stat::success, -INFINITY},
        {"ibig", toml_stat::success, 2147483648.0f},
        {"b", toml_stat::type_mismatch, -7.0f},
        {"d", toml_stat::type_mismatch, -7.0f},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.key);
        float value = -7.0f;
        int origin = -1;
        EXPECT_EQ(mod_toml_tree::get_value(root, c.key, value, origin), c.status);
        EXPECT_EQ(value, c.value);
    }
    bool flag = false;
    std::string text;
    Toml_datetime date;
    int origin = 0;
    EXPECT_EQ(mod_toml_tree::get_value(root, "b", flag, origin), toml_stat::success);
    EXPECT_TRUE(flag);
    // An integer does not read as a boolean, and a string does not read as a datetime.
    EXPECT_EQ(mod_toml_tree::get_value(root, "i", flag, origin), toml_stat::type_mismatch);
    EXPECT_EQ(mod_toml_tree::get_value(root, "s", text, origin), toml_stat::success);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(mod_toml_tree::get_value(root, "s", date, origin), toml_stat::type_mismatch);
    EXPECT_EQ(mod_toml_tree::get_value(root, "d", date, origin), toml_stat::success);
    EXPECT_EQ(date, (Toml_datetime{Toml_date{2001, 2, 3}, std::nullopt, std::nullopt}));
}

TEST(toml_tree, reads_report_the_origin_of_the_value) {
    Toml_context context;
    Toml_table root = parse("a = 1\n[t]\nb   = 'x'\nlist = [1, 2.5]\n", context);
    const Toml_table& t = sub(root, "t");
    // Maps an origin to its line and column, giving (0, 0) when the context knows no position for
    // it.
    auto where = [&](int origin) {
        const Toml_position* p = context.position(origin);
        return p == nullptr ? std::pair{0, 0} : std::pair{p->line, p->column};
    };
    std::string s;
    int origin = 0;
    EXPECT_EQ(mod_toml_tree::get_value(t, "b", s, origin), toml_stat::success);
    // In "b   = 'x'" the value starts at column 7, so the origin points at the value, not at the
    // key.
    EXPECT_EQ(where(origin), std::pair(3, 7));
    // a missing key points at its table, the header line
    EXPECT_EQ(mod_toml_tree::get_value(t, "absent", s, origin), toml_stat::missing);
    EXPECT_EQ(where(origin), std::pair(2, 1));
    // with a fallback a missing key reads as the fallback
    s = "old";
    // The fallback overload reports success for an absent key and writes the fallback, but reads a
    // present key as usual.
    EXPECT_EQ(mod_toml_tree::get_value(t, "absent", s, "new", origin), toml_stat::success);
    EXPECT_EQ(s, "new");
    EXPECT_EQ(mod_toml_tree::get_value(t, "b", s, "new", origin), toml_stat::success);
    EXPECT_EQ(s, "x");

    const Toml_array* list = nullptr;
    EXPECT_EQ(mod_toml_tree::get_array(t, "list", list, origin), toml_stat::success);
    ASSERT_NE(list, nullptr);
    // The array's origin is its opening bracket, at column 8 of "list = [1, 2.5]".
    EXPECT_EQ(where(origin), std::pair(4, 8));
    int i = 0;
    EXPECT_EQ(mod_toml_tree::get_value(*list, 0, i, origin), toml_stat::success);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(mod_toml_tree::get_value(*list, 1, i, origin), toml_stat::type_mismatch);
    // A failing element read points at that element, here 2.5 at column 12.
    EXPECT_EQ(where(origin), std::pair(4, 12));
    EXPECT_EQ(mod_toml_tree::get_value(*list, 2, i, origin), toml_stat::missing);
    // An index past the end reads as missing and points back at the array itself.
    EXPECT_EQ(where(origin), std::pair(4, 8));

    const Toml_table* child = nullptr;
    EXPECT_EQ(mod_toml_tree::get_table(root, "t", child, origin), toml_stat::success);
    EXPECT_EQ(child, &t);
    EXPECT_EQ(mod_toml_tree::get_table(root, "a", child, origin), toml_stat::type_mismatch);
    // A failing table read sets the pointer to null and points at the offending value, column 5 of
    // "a = 1".
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(where(origin), std::pair(1, 5));
    EXPECT_EQ(mod_toml_tree::get_table(root, "zz", child, origin), toml_stat::missing);
    EXPECT_EQ(mod_toml_tree::get_array(root, "t", list, origin), toml_stat::type_mismatch);
}

TEST(toml_tree, dates_and_times_keep_their_parts) {
    // Covers each datetime form: a date alone, a time alone, a local date-time and two offset
    // date-times, the last written with a space and a Z.
    const Toml_table root = parse(
        "d = 2001-02-03\nt = 12:30:15.7891\nl = 2001-02-03T04:05:06.250\n"
        "o = 2001-02-03T04:05:06+02:00\nz = 2001-02-03 04:05:06Z\n");
    struct Case {
        const char* key;
        Toml_datetime expected;
    };
    // The fraction is kept in nanoseconds, the last time field is not the written digit count
    // (.7891 gives 6 and .250 gives 3), and the offset is in minutes: +02:00 is 120, Z is 0 and
    // none is nullopt.
    const Case cases[] = {
        {"d", {Toml_date{2001, 2, 3}, std::nullopt, std::nullopt}},
        {"t", {std::nullopt, Toml_time{12, 30, 15, 789100000, 6}, std::nullopt}},
        {"l", {Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 250000000, 3}, std::nullopt}},
        {"o", {Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 0, 0}, 120}},
        {"z", {Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 0, 0}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Toml_datetime value;
        int origin = 0;
        EXPECT_EQ(mod_toml_tree::get_value(root, c.key, value, origin), toml_stat::success);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(toml_tree, diagnostics_name_the_key_path_and_the_value_as_written) {
    Toml_context context;
    // The text mixes a tab before a key, accented UTF-8, a quoted key, an inline table, a mixed
    // array and a 70-character string, and each of them is later named in a message.
    const Toml_table root = parse(
        "name = 3\n[outputs]\n\tbudget = \"yes\"\ndate = 'été'\n"
        "[watershed.3.transfer]\nrunsee = { value = nan, lower = 1 }\n"
        "[watershed.\"a b\"]\nx = [1, \"two\"]\nlong = \"" + std::string(70, 'x') + "\"\n"
        "[forecast.scope]\ndays = -1\n",
        context);
    // Gives -1 for an absent key.
    const auto origin_of = [](const Toml_value* node) { return node == nullptr ? -1 : node->origin; };
    const Toml_table& outputs = sub(root, "outputs");
    const Toml_table& transfer = sub(sub(sub(root, "watershed"), "3"), "transfer");
    const Toml_table& runsee = sub(transfer, "runsee");
    const Toml_table& odd = sub(sub(root, "watershed"), "a b");
    const Toml_array& x = *odd.find("x")->as_array();
    // invalid_value quotes the value as written and the full key path from the root, with a or an
    // before the expected text except before integer values; it drops the quote for the
    // 70-character string and the headed table, and it uses the key argument when the origin is 0
    // or past the file.
    const struct {
        const char* name;
        int origin;
        const char* expected;
        std::string message;
    } cases[] = {
        {"top-level integer", origin_of(root.find("name")), "string value",
         "Invalid value 3 of name: expected a string value."},
        {"string after a tab", origin_of(outputs.find("budget")), "boolean value",
         "Invalid value \"yes\" of outputs.budget: expected a boolean value."},
        {"literal string with accents", origin_of(outputs.find("date")), "datetime value",
         "Invalid value 'été' of outputs.date: expected a datetime value."},
        {"inline table value", origin_of(runsee.find("value")), "finite real value",
         "Invalid value nan of watershed.3.transfer.runsee.value: expected a finite real value."},
        {"inline table", runsee.origin, "table",
         "Invalid value { value = nan, lower = 1 } of watershed.3.transfer.runsee: expected a table."},
        {"quoted key, array element", x.items[1].origin, "integer values",
         "Invalid value \"two\" of watershed.\"a b\".x: expected integer values."},
        {"array, article of the head", x.origin, "array of 2 real values",
         "Invalid value [1, \"two\"] of watershed.\"a b\".x: expected an array of 2 real values."},
        {"too long to quote", origin_of(odd.find("long")), "integer value",
         "Invalid value of watershed.\"a b\".long: expected an integer value."},
        {"table with a header", sub(root, "forecast").find("scope")->origin, "time span of 0 or more",
         "Invalid value of forecast.scope: expected a time span of 0 or more."},
        {"no position: the key alone", 0, "table", "Invalid value of key: expected a table."},
        {"origin past the file", 9999, "table", "Invalid value of key: expected a table."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_toml_tree::invalid_value("key", c.expected, c.origin, context), c.message);
    }
    EXPECT_EQ(mod_toml_tree::location(origin_of(outputs.find("date")), context), "\"model.toml\" line 4, column 8");
    EXPECT_EQ(mod_toml_tree::location(0, context), "\"model.toml\"");
}

TEST(toml_tree, parse_failures_become_the_error_record) {
    // The scratch directory is removed with bad.toml and good.toml when the test ends.
    test_util::Temp_dir dir;
    struct Case {
        const char* name;
        std::string text;
        std::string where;  // line and column
        std::string what;   // the parser's words after them
    };
    // Each message must begin with the quoted path and the line, while the column is left open and
    // only the parser's words are looked for anywhere after it.
    const Case cases[] = {
        {"value missing", "a = 1\nb = \n", "line 2, column ", ": Error while parsing key-value pair: "},
        {"duplicate key", "a = 1\na = 2\n", "line 2, column ", ": Error while parsing key-value pair: "},
        {"integer beyond 64 bits", "a = 9223372036854775808\n", "line 1, column ", ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("bad.toml", c.text);
        Toml_table root;
        Toml_context context;
        Error error;
        mod_toml_tree::parse_file(path, root, context, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        // one line that points into the file
        EXPECT_EQ(error->message.rfind("Invalid TOML in \"" + path + "\" " + c.where, 0), 0u) << error->message;
        EXPECT_NE(error->message.find(c.what), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find('\n'), std::string::npos) << error->message;
        EXPECT_EQ(root.size(), 0u);
    }
    Toml_table root;
    Toml_context context;
    Error error;
    const std::string missing = dir.file("missing.toml");
    // Trailing blanks on the path are dropped before the lookup, and the message quotes the
    // trimmed path.
    mod_toml_tree::parse_file(missing + "  ", root, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, -1);
    EXPECT_EQ(error->message, "\"" + missing + "\" filepath not found.");

    // a good file parses from its path, trailing blanks ignored
    const std::string good = dir.write("good.toml", "a = 1\n");
    error.reset();
    mod_toml_tree::parse_file(good + " ", root, context, error);
    EXPECT_FALSE(error);
    // context.filename keeps the trimmed path, which later locations quote.
    EXPECT_EQ(context.filename, good);
    EXPECT_EQ(keys_of(root), std::vector<std::string>{"a"});
}

TEST(toml_tree, streams_parse_from_their_position) {
    std::istringstream in("skipped line\nname = 'x'\n");
    std::string first;
    std::getline(in, first);
    Toml_table root;
    Toml_context context;
    Error error;
    mod_toml_tree::parse_stream(in, "unit", root, context, error);
    ASSERT_FALSE(error);
    std::string name;
    int origin = 0;
    EXPECT_EQ(mod_toml_tree::get_value(root, "name", name, origin), toml_stat::success);
    EXPECT_EQ(name, "x");
    EXPECT_EQ(context.position(origin)->line, 1);
}

TEST(toml_tree, writes_replace_in_place_and_keep_insertion_order) {
    Toml_table root;
    mod_toml_tree::set_value(root, "b", 1);
    mod_toml_tree::set_value(root, "a", "text");
    mod_toml_tree::set_value(root, "b", true);  // replaced, keeps its place
    EXPECT_EQ(keys_of(root), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(root.find("b")->kind(), Toml_kind::boolean);
    EXPECT_EQ(root.find("a")->kind(), Toml_kind::string);

    // a child table replaces a value of another kind; an existing one is kept
    Toml_table& t = mod_toml_tree::child_table(root, "a");
    // child_table replaced the string at a with an empty table; calling it again returns that same
    // table, so x is still there.
    mod_toml_tree::set_value(t, "x", 1.5f);
    EXPECT_EQ(&mod_toml_tree::child_table(root, "a"), &t);
    EXPECT_EQ(t.size(), 1u);

    Toml_array& arr = mod_toml_tree::child_array(root, "arr");
    // Index 0 on an empty array and index 1 on a one-item array append, index 3 past the end of a
    // two-item array reads as missing, and an existing index is replaced, so the size ends at 2.
    EXPECT_EQ(mod_toml_tree::set_value(arr, 0, 1), toml_stat::success);
    EXPECT_EQ(mod_toml_tree::set_value(arr, 1, 2), toml_stat::success);
    EXPECT_EQ(mod_toml_tree::set_value(arr, 3, 4), toml_stat::missing);
    EXPECT_EQ(mod_toml_tree::set_value(arr, 0, 7), toml_stat::success);
    EXPECT_EQ(arr.size(), 2u);
    const std::vector<int> three{1, 2, 3};
    // set_array replaces the whole array, growing it here from two items to three and below
    // shrinking it from three to one.
    mod_toml_tree::set_array(root, "arr", std::span<const int>(three));
    // Values come first and table a follows a blank line under its own header, even though a was
    // inserted before arr.
    EXPECT_EQ(mod_toml_tree::to_toml_string(root),
              "b = true\narr = [1, 2, 3]\n\n[a]\nx = 1.5\n");
    const std::vector<int> one{9};
    mod_toml_tree::set_array(root, "arr", std::span<const int>(one));
    // The item count is read through the variant data, not only from the emitted text.
    EXPECT_EQ(std::get<Toml_array>(root.find("arr")->data).size(), 1u);
}

TEST(toml_tree, float_text_is_shortest_and_reads_back) {
    struct Case {
        float value;
        const char* text;
    };
    // Output is the shortest text that reads back: whole values keep .0, large and small ones use
    // an exponent with a sign and at least two digits, and infinities and NaN are spelled inf,
    // -inf and nan.
    const Case cases[] = {
        {0.1f, "0.1"},           {1.0f, "1.0"},   {-0.0f, "-0.0"},        {150.0f, "150.0"},
        {1e20f, "1e+20"},        {0.05f, "0.05"}, {1e-45f, "1e-45"},      {3.4028235e38f, "3.4028235e+38"},
        {16777216.0f, "16777216.0"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"},
        {1.0e7f, "1e+07"},  {1.5e-7f, "1.5e-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mod_toml_tree::format_float(c.value), c.text);
    }
    // format_double writes at double precision, so the float 0.1 widened to double shows all its
    // digits.
    EXPECT_EQ(mod_toml_tree::format_double(0.1), "0.1");
    EXPECT_EQ(mod_toml_tree::format_double(double{0.1f}), "0.10000000149011612");

    // every float written reads back to the same bits through the parser
    std::mt19937 random(12345);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isnan(f)) values.push_back(f);
    }
    Toml_table root;
    mod_toml_tree::set_array(root, "v", std::span<const float>(values));
    const Toml_table back = parse(mod_toml_tree::to_toml_string(root));
    const Toml_array* array = nullptr;
    int origin = 0;
    ASSERT_EQ(mod_toml_tree::get_array(back, "v", array, origin), toml_stat::success);
    ASSERT_EQ(array->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        float f = 0.0f;
        ASSERT_EQ(mod_toml_tree::get_value(*array, i, f, origin), toml_stat::success);
        // Bits are compared rather than values, so 0.0 and -0.0 count as different.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(values[i]))
            << mod_toml_tree::format_float(values[i]);
    }
}

TEST(toml_tree, keys_and_strings_are_quoted_as_toml_needs) {
    struct Case {
        const char* name;
        std::string input;
        std::string key;
        std::string string;
    };
    // format_key leaves a key bare only when, as with all_2-x or 12, it needs no quotes, while
    // format_string always quotes; both escape quotes, backslashes and control bytes, keep UTF-8
    // and blanks as they are, and must parse back to the input.
    const Case cases[] = {
        {"bare", "all_2-x", "all_2-x", "\"all_2-x\""},
        {"number", "12", "12", "\"12\""},
        {"empty", "", "\"\"", "\"\""},
        {"blank and dot", "a b.c", "\"a b.c\"", "\"a b.c\""},
        {"quote and backslash", "a\"\\", "\"a\\\"\\\\\"", "\"a\\\"\\\\\""},
        {"controls", "\t\n\r\b\f\x01\x7f", "\"\\t\\n\\r\\b\\f\\u0001\\u007F\"",
         "\"\\t\\n\\r\\b\\f\\u0001\\u007F\""},
        {"utf-8 kept", "été", "\"été\"", "\"été\""},
        {"trailing blanks kept", "area  ", "\"area  \"", "\"area  \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_toml_tree::format_key(c.input), c.key);
        EXPECT_EQ(mod_toml_tree::format_string(c.input), c.string);
        // and both read back
        const Toml_table back = parse(c.key + " = " + c.string + "\n");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.entries[0].key, c.input);
        EXPECT_EQ(std::get<std::string>(back.entries[0].value.data), c.input);
    }
}

TEST(toml_tree, datetime_text) {
    struct Case {
        Toml_datetime value;
        const char* text;
    };
    // fraction_digits sets how many digits are printed, so 0 with 3 digits gives .000 and 9 digits
    // gives 789100000; an offset of -90 minutes prints -01:30, 0 prints Z, and years are padded to
    // four digits.
    const Case cases[] = {
        {{Toml_date{2001, 2, 3}, std::nullopt, std::nullopt}, "2001-02-03"},
        {{std::nullopt, Toml_time{12, 30, 15, 0, 0}, std::nullopt}, "12:30:15"},
        {{Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 0, 3}, std::nullopt}, "2001-02-03T04:05:06.000"},
        {{Toml_date{1, 1, 1}, Toml_time{0, 0, 0, 789000000, 3}, std::nullopt}, "0001-01-01T00:00:00.789"},
        {{Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 789100000, 9}, -90}, "2001-02-03T04:05:06.789100000-01:30"},
        {{Toml_date{2001, 2, 3}, Toml_time{4, 5, 6, 0, 0}, 0}, "2001-02-03T04:05:06Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mod_toml_tree::format_datetime(c.value), c.text);
        // Each printed text is parsed back, so the format must also be valid TOML input.
        const Toml_table back = parse(std::string("v = ") + c.text + "\n");
        Toml_datetime read;
        int origin = 0;
        ASSERT_EQ(mod_toml_tree::get_value(back, "v", read, origin), toml_stat::success);
        // the parser keeps the fraction, not how many digits it had
        Toml_datetime expected = c.value;
        // Only the digit count is taken from the read value, and the fraction itself must still
        // match.
        if (expected.time && read.time) expected.time->fraction_digits = read.time->fraction_digits;
        EXPECT_EQ(read, expected);
    }
}

// A model-file-like tree with every table form.
Toml_table sample_tree() {
    // Implicit tables get no header of their own, so their values become dotted keys under the
    // nearest headed table, is_inline tables become inline tables, and a non-inline child such as
    // groundwater.1 still gets its own header.
    Toml_table root;
    mod_toml_tree::set_value(root, "name", "basin");
    Toml_datetime date{Toml_date{2001, 1, 1}, Toml_time{0, 0, 0, 0, 3}, std::nullopt};
    mod_toml_tree::set_value(root, "starting_date", date);
    Toml_table& files = mod_toml_tree::child_table(root, "files");
    mod_toml_tree::set_value(files, "pet", "pet.txt");
    Toml_table& influence = mod_toml_tree::child_table(files, "groundwaterinfluence");
    influence.implicit = true;
    influence.header_depth = 1;
    mod_toml_tree::set_value(influence, "1", "a.txt");
    mod_toml_tree::set_value(influence, "2", "b.txt");
    mod_toml_tree::set_value(files, "states", "");
    Toml_table& input = mod_toml_tree::child_table(root, "input_format");
    mod_toml_tree::set_value(input, "meteo_files", false);
    Toml_table& step = mod_toml_tree::child_table(input, "time_step");
    step.is_inline = true;
    mod_toml_tree::set_value(step, "days", 1);
    mod_toml_tree::set_value(step, "hours", 6);
    Toml_table& forecast = mod_toml_tree::child_table(root, "forecast");
    const std::vector<int> quantiles{10, 50, 90};
    mod_toml_tree::set_array(forecast, "quantiles", std::span<const int>(quantiles));
    // An array that is created but never filled is still written, as [].
    mod_toml_tree::child_array(forecast, "year_members");

    // watershed is implicit with only tables inside, so it gets no header and its children appear
    // as [watershed.all] and [watershed.12].
    Toml_table& watershed = mod_toml_tree::child_table(root, "watershed");
    watershed.implicit = true;
    Toml_table& all = mod_toml_tree::child_table(watershed, "all");
    mod_toml_tree::set_value(all, "name", "Basin");
    Toml_table& river = mod_toml_tree::child_table(all, "river");
    river.implicit = true;
    mod_toml_tree::set_value(river, "weight", 1.0f);
    Toml_table& area = mod_toml_tree::child_table(river, "area");
    area.implicit = true;
    area.is_inline = true;
    mod_toml_tree::set_value(area, "value", 12.5f);
    mod_toml_tree::set_value(area, "opti", false);
    Toml_table& transfer = mod_toml_tree::child_table(all, "transfer");
    Toml_table& runsee = mod_toml_tree::child_table(transfer, "runsee");
    runsee.is_inline = true;
    mod_toml_tree::set_value(runsee, "value", 100.0f);
    mod_toml_tree::set_value(runsee, "lower", 1.0f);
    mod_toml_tree::set_value(runsee, "upper", 9999.0f);
    Toml_table& overflow = mod_toml_tree::child_table(transfer, "overflow");
    overflow.implicit = true;
    mod_toml_tree::set_value(overflow, "loss", "no");
    // values written as dotted keys, a numbered sub-table with its own header
    Toml_table& groundwater = mod_toml_tree::child_table(all, "groundwater");
    groundwater.implicit = true;
    mod_toml_tree::set_value(groundwater, "weight", 0.5f);
    // This numbered table is neither implicit nor inline, so it gets a header of its own even
    // though its parent is written as dotted keys.
    Toml_table& first = mod_toml_tree::child_table(groundwater, "1");
    Toml_table& exchanges = mod_toml_tree::child_table(first, "exchanges");
    exchanges.is_inline = true;
    mod_toml_tree::set_value(exchanges, "value", -0.5f);
    Toml_table& section = mod_toml_tree::child_table(watershed, "12");
    mod_toml_tree::set_value(section, "name", "North");
    const std::vector<float> weights{0.25f, 0.75f};
    Toml_table& meteo = mod_toml_tree::child_table(section, "meteo");
    meteo.implicit = true;
    mod_toml_tree::set_array(meteo, "weights", std::span<const float>(weights));
    return root;
}

// Expected text for sample_tree: root values come first, then each headed table in insertion order
// with a blank line before each header; groundwater.weight sits under [watershed.all] ahead of
// [watershed.all.transfer] because values precede sub-tables.
const char* const sample_text =
    "name = \"basin\"\n"
    "starting_date = 2001-01-01T00:00:00.000\n"
    "\n"
    "[files]\n"
    "pet = \"pet.txt\"\n"
    "groundwaterinfluence.1 = \"a.txt\"\n"
    "groundwaterinfluence.2 = \"b.txt\"\n"
    "states = \"\"\n"
    "\n"
    "[input_format]\n"
    "meteo_files = false\n"
    "time_step = { days = 1, hours = 6 }\n"
    "\n"
    "[forecast]\n"
    "quantiles = [10, 50, 90]\n"
    "year_members = []\n"
    "\n"
    "[watershed.all]\n"
    "name = \"Basin\"\n"
    "river.weight = 1.0\n"
    "river.area = { value = 12.5, opti = false }\n"
    "groundwater.weight = 0.5\n"
    "\n"
    "[watershed.all.transfer]\n"
    "runsee = { value = 100.0, lower = 1.0, upper = 9999.0 }\n"
    "overflow.loss = \"no\"\n"
    "\n"
    "[watershed.all.groundwater.1]\n"
    "exchanges = { value = -0.5 }\n"
    "\n"
    "[watershed.12]\n"
    "name = \"North\"\n"
    "meteo.weights = [0.25, 0.75]\n";

TEST(toml_tree, emitter_output_is_exact) {
    EXPECT_EQ(mod_toml_tree::to_toml_string(sample_tree()), sample_text);

    struct Case {
        const char* name;
        Toml_table tree;
        std::string text;
    };
    std::vector<Case> cases;
    {
        Toml_table root;  // an empty implicit table leaves no trace, an empty one a header
        mod_toml_tree::child_table(root, "gone").implicit = true;
        mod_toml_tree::child_table(root, "kept");
        cases.push_back({"empty tables", root, "[kept]\n"});
    }
    {
        Toml_table root;  // values come before sub-tables whatever the insertion order
        mod_toml_tree::set_value(mod_toml_tree::child_table(root, "t"), "x", 1);
        mod_toml_tree::set_value(root, "v", 2);
        cases.push_back({"values first", root, "v = 2\n\n[t]\nx = 1\n"});
    }
    {
        Toml_table root;  // a header depth caps every table below it
        Toml_table& a = mod_toml_tree::child_table(root, "a");
        a.header_depth = 2;
        Toml_table& b = mod_toml_tree::child_table(a, "b");
        Toml_table& c = mod_toml_tree::child_table(b, "c");
        mod_toml_tree::set_value(c, "x", 1);
        mod_toml_tree::set_value(mod_toml_tree::child_table(c, "d"), "y", 2);
        // With header_depth 2 on a, a and a.b get headers, but c, one level deeper, and its child
        // d become dotted keys under [a.b].
        cases.push_back({"header depth", root, "[a]\n\n[a.b]\nc.x = 1\nc.d.y = 2\n"});
    }
    {
        Toml_table root;  // arrays of tables and nested inline tables stay on one line
        Toml_array& arr = mod_toml_tree::child_array(root, "arr");
        // Tables inside an array are written inline without is_inline, an empty one prints as {},
        // and the array may mix them with a real made by make_value.
        Toml_value item{Toml_table{}, 0, false};
        mod_toml_tree::set_value(*item.as_table(), "k", 1);
        mod_toml_tree::set_value(mod_toml_tree::child_table(*item.as_table(), "s"), "q", "w");
        arr.items.push_back(item);
        arr.items.push_back(Toml_value{Toml_table{}, 0, false});
        arr.items.push_back(mod_toml_tree::make_value(2.5));
        cases.push_back({"inline forms", root, "arr = [{ k = 1, s = { q = \"w\" } }, {}, 2.5]\n"});
    }
    {
        Toml_table root;  // an implicit table under an implicit table: one dotted path
        Toml_table& a = mod_toml_tree::child_table(root, "a b");
        a.implicit = true;
        Toml_table& c = mod_toml_tree::child_table(a, "c");
        c.implicit = true;
        mod_toml_tree::set_value(c, "x", 1);
        mod_toml_tree::set_value(mod_toml_tree::child_table(c, "h"), "y", 2);
        // Quoting applies to each part of the path, so the key a b is quoted both in the dotted
        // key and in the header of the non-implicit h.
        cases.push_back({"dotted quoted path", root, "\"a b\".c.x = 1\n\n[\"a b\".c.h]\ny = 2\n"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_toml_tree::to_toml_string(c.tree), c.text);
    }
}

// Same keys, kinds and values, whatever the order and the writer's flags.
void expect_same(const Toml_value& a, const Toml_value& b, const std::string& where) {
    // ASSERT ends only this call, not the test, so the caller goes on with its remaining entries.
    ASSERT_EQ(a.kind(), b.kind()) << where;
    switch (a.kind()) {
        case Toml_kind::table: {
            const auto& ta = *a.as_table();
            const auto& tb = *b.as_table();
            ASSERT_EQ(ta.size(), tb.size()) << where;
            // Entries are matched by key, so an emitted order that differs from insertion order
            // does not fail.
            for (const auto& entry : ta.entries) {
                const Toml_value* other = tb.find(entry.key);
                ASSERT_NE(other, nullptr) << where << "." << entry.key;
                expect_same(entry.value, *other, where + "." + entry.key);
            }
            break;
        }
        case Toml_kind::array: {
            const auto& xa = a.as_array()->items;
            const auto& xb = b.as_array()->items;
            ASSERT_EQ(xa.size(), xb.size()) << where;
            for (std::size_t i = 0; i < xa.size(); ++i)
                expect_same(xa[i], xb[i], where + "[" + std::to_string(i) + "]");
            break;
        }
        // Reals are compared after narrowing to float, the precision the sample's values were set
        // with.
        case Toml_kind::real:
            EXPECT_EQ(static_cast<float>(std::get<double>(a.data)),
                      static_cast<float>(std::get<double>(b.data)))
                << where;
            break;
        case Toml_kind::datetime: {
            // the parser does not keep how many fraction digits were written
            auto da = std::get<Toml_datetime>(a.data);
            auto db = std::get<Toml_datetime>(b.data);
            if (da.time) da.time->fraction_digits = 0;
            if (db.time) db.time->fraction_digits = 0;
            EXPECT_EQ(da, db) << where;
            break;
        }
        case Toml_kind::boolean: EXPECT_EQ(std::get<bool>(a.data), std::get<bool>(b.data)) << where; break;
        case Toml_kind::integer:
            EXPECT_EQ(std::get<std::int64_t>(a.data), std::get<std::int64_t>(b.data)) << where;
            break;
        case Toml_kind::string:
            EXPECT_EQ(std::get<std::string>(a.data), std::get<std::string>(b.data)) << where;
            break;
        // Kinds already match, and none has no data to compare.
        case Toml_kind::none: break;
    }
}

TEST(toml_tree, emit_then_parse_gives_the_same_tree) {
    const Toml_table tree = sample_tree();
    const std::string text = mod_toml_tree::to_toml_string(tree);
    const Toml_table back = parse(text);
    // Both roots are wrapped in a Toml_value so the table case of the recursion compares them.
    expect_same(Toml_value{tree, 0, false}, Toml_value{back, 0, false}, "root");
}

TEST(toml_tree, a_failing_stream_is_reported) {
    std::ostringstream out;
    // The bad bit makes every write fail, and emit must report that as an error with status -1.
    out.setstate(std::ios::badbit);
    Error error;
    mod_toml_tree::emit(sample_tree(), out, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, -1);
}

}  // namespace
