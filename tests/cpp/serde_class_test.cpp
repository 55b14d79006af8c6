/*
 * Tests the Serde_record base through a one-key record. check_table walks a TOML file and rejects
 * any key missing from the keyword table, but lets integer-like section keys through and prints a
 * warning for a deprecated key. read_integer_key decides which strings count as integers.
 * load_from_file and load_from_unit parse a document and pass its root table, plus a context
 * naming the file, to the subclass's load_from_toml. dump_to_unit and dump_to_file serialize
 * whatever dump_to_toml fills. The key table must be initialised before use, as make_record does.
 */
#include "records/serde_class.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "test_util.hpp"

namespace {

// A record of one key: enough to see what the base hands to its extension.
class Name_record : public Serde_record {
public:
    // Starts at a value no test document holds, so a load that changes nothing is visible.
    std::string name = "unset";
    // When set, dump_to_toml fails before writing anything, so the test can check that the stream
    // is left unchanged.
    bool fail_dump = false;
    // Keeps the file name the base put in the context, so the test can check the trailing blank
    // was stripped.
    std::string seen_file;

    void load_from_toml(Toml_table& table, const Toml_context& context, Error& error) override {
        seen_file = context.filename;
        int origin = 0;
        // origin and status are passed on so error_message can quote the offending value, as in
        // "Invalid value 12 of name".
        const int status = mod_toml_tree::get_value(table, keywords.name, name, origin);
        mod_keywords::error_message(keywords.name, "string value", status, origin, context, error);
    }

    void dump_to_toml(Toml_table& table, Error& error) const override {
        if (fail_dump) {
            set_error(error, "cannot dump");
            return;
        }
        mod_toml_tree::set_value(table, keywords.name, name);
    }
};

Name_record make_record() {
    Name_record record;
    // The tests rely on keywords.name holding "name" once the table is filled.
    record.keywords.init_keywords();
    return record;
}

// The exact text expected on standard output each time the deprecated key is met.
const std::string warning =
    " Warning: 'minimum_riverflow' is depecrated keyword. Use 'exchange_riverflow' instead.\n";

TEST(serde_class, check_table_matches_every_key) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: the check passes
        std::string out;    // standard output
    };
    // Each row writes one document. Integer keys pass with a sign, leading zeros, quotes, leading
    // blanks, or a trailing blank, comma or slash. '1.5', '1_000', '3a' and 2147483648 fail. A
    // known key may have trailing blanks but no leading one. The error names the first unknown key
    // in file order, the inner key of an unknown table comes before the table itself, and keys
    // inside arrays are never checked.
    const Case cases[] = {
        {"no keys at all", "", "", ""},
        {"numbered sections", "[watershed.all]\n[watershed.3]\n[watershed.3.groundwater.1]\n", "", ""},
        {"signed, zero-padded and quoted numbers",
         "[watershed]\n-2 = {}\n007 = {}\n\"+7\" = {}\n\" 12\" = {}\n\"-2147483648\" = {}\n", "", ""},
        {"integer then blank, comma or slash", "[watershed]\n\"1 x\" = {}\n\"2,\" = {}\n\"3/y\" = {}\n",
         "", ""},
        {"known key with trailing blanks", "\"area  \" = 1\n", "", ""},
        {"known keys wherever they stand", "budget = true\n[files]\nmaxit = 3\n[watershed.2.river.3]\n", "", ""},
        {"keys inside arrays of tables are not matched", "[[watershed]]\nfoo = 1\n", "", ""},
        {"keys inside arrays are not matched", "name = [{ foo = 1 }]\n", "", ""},
        {"decimal point", "[watershed]\n\"1.5\" = {}\n", "Unknown key 1.5", ""},
        {"underscore", "[watershed]\n1_000 = {}\n", "Unknown key 1_000", ""},
        {"letter after digits", "[watershed]\n3a = {}\n", "Unknown key 3a", ""},
        {"eleven digits", "[watershed]\n12345678901 = {}\n", "Unknown key 12345678901", ""},
        {"just beyond 32 bits", "[watershed]\n2147483648 = {}\n", "Unknown key 2147483648", ""},
        {"sign alone", "[watershed]\n\"-\" = {}\n", "Unknown key -", ""},
        {"empty quoted key", "\"\" = 1\n", "Unknown key ", ""},
        {"blank key", "\" \" = 1\n", "Unknown key  ", ""},
        {"leading blank before a known key", "\" area\" = 1\n", "Unknown key  area", ""},
        {"inner key of an unknown table first", "[foo]\nbar = 1\n", "Unknown key bar", ""},
        {"unknown table itself", "[foo]\nname = 1\n", "Unknown key foo", ""},
        {"inline table walked", "name = { foo = 1 }\n", "Unknown key foo", ""},
        {"dotted key walked", "files.foo = 1\n", "Unknown key foo", ""},
        {"file order, not name order", "zzz = 1\n[watershed.all]\nyyy = 2\n", "Unknown key zzz", ""},
        {"file order of tables", "[watershed.all]\nyyy = 2\n[aaa]\n", "Unknown key yyy", ""},
        {"deprecated key warns each time",
         "minimum_riverflow = 1\n[watershed.all.river]\nminimum_riverflow = 2\n", "", warning + warning},
        {"warnings before the error only",
         "minimum_riverflow = 1\nbad = 2\n[watershed.all.river]\nminimum_riverflow = 2\n",
         "Unknown key bad", warning},
    };
    test_util::Temp_dir dir;
    const Name_record record = make_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("model.toml", c.text);
        // The error starts out stale, so the test can see that a passing check clears it.
        Error error = toml_error{-1, "stale"};
        // Warnings go to standard output, which is captured here to compare with the expected
        // text.
        testing::internal::CaptureStdout();
        record.check_table(path, error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        if (c.error.empty()) {
            EXPECT_FALSE(error) << error->message;
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status, -1);
            EXPECT_EQ(error->message, c.error);
        }
    }
}

TEST(serde_class, check_table_reports_parse_failures) {
    test_util::Temp_dir dir;
    const Name_record record = make_record();
    Error error;
    const std::string bad = dir.write("bad.toml", "name = \n");
    record.check_table(bad, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, -1);
    EXPECT_EQ(error->message.rfind("Invalid TOML in \"" + bad + "\" line 1, column ", 0), 0u) << error->message;
    EXPECT_NE(error->message.find("Error while parsing key-value pair"), std::string::npos) << error->message;

    const std::string missing = dir.file("missing.toml");
    // The path is never written, so check_table reports it as not found.
    record.check_table(missing, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "\"" + missing + "\" filepath not found.");
}

TEST(serde_class, read_integer_key) {
    struct Case {
        const char* key;
        bool ok;
        int value;
    };
    // Blanks may lead or trail, and a comma, slash or blank may end the number. Leading zeros do
    // not count toward the width, so 14 characters ending in 42 pass while 11 significant digits
    // fail. A tab, letters, an underscore, a decimal point or any value beyond the 32-bit range is
    // refused.
    const Case cases[] = {
        {"1", true, 1},           {"007", true, 7},     {"-2", true, -2},
        {"+7", true, 7},          {"  12", true, 12},   {"12  ", true, 12},
        {"3,4", true, 3},         {"5/", true, 5},      {"6 x", true, 6},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
        {"00000000000042", true, 42},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"", false, 0},
        {"   ", false, 0},        {"+", false, 0},      {"1.5", false, 0},
        {"1_000", false, 0},      {"3a", false, 0},     {"a3", false, 0},
        {"\t3", false, 0},        {"all", false, 0},    {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        int value = 0;
        EXPECT_EQ(mod_serde_class::read_integer_key(c.key, value), c.ok);
        // value is compared only on success. What a failed read leaves in it is not checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(serde_class, load_hands_the_root_and_context_to_the_reader) {
    test_util::Temp_dir dir;
    Name_record record = make_record();
    Toml_context context;
    Error error = toml_error{-1, "stale"};
    const std::string path = dir.write("model.toml", "name = \"basin\"\n");
    // The trailing blank on the path is dropped before opening, so both the reader and the context
    // see the bare path.
    record.load_from_file(path + " ", context, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(record.name, "basin");
    EXPECT_EQ(record.seen_file, path);
    EXPECT_EQ(context.filename, path);

    // a reader's diagnostic quotes the value through the same context
    const std::string wrong = dir.write("wrong.toml", "name = 12\n");
    record.load_from_file(wrong, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid value 12 of name: expected a string value.");

    // a parse failure leaves the record as it was
    record.name = "kept";
    // The repeated key makes the document invalid TOML. The reader is never handed a table, so
    // name keeps its value.
    record.load_from_file(dir.write("bad.toml", "name = \"x\"\nname = \"y\"\n"), context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(record.name, "kept");

    std::istringstream unit("first line\nname = \"from stream\"\n");
    std::string skipped;
    std::getline(unit, skipped);
    // Reading starts at the stream's current position. The line already consumed is not TOML and
    // would fail if it were parsed.
    record.load_from_unit(unit, context, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(record.name, "from stream");
}

TEST(serde_class, dumps_write_documents_back_to_back) {
    Name_record a = make_record();
    a.name = "first";
    Name_record b = make_record();
    b.name = "second";
    std::ostringstream unit;
    Error error;
    a.dump_to_unit(unit, error);
    EXPECT_FALSE(error);
    // Each dump appends a complete document after what the stream already holds.
    b.dump_to_unit(unit, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(unit.str(), "name = \"first\"\nname = \"second\"\n");

    // a failing writer writes nothing
    b.fail_dump = true;
    b.dump_to_unit(unit, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "cannot dump");
    EXPECT_EQ(unit.str(), "name = \"first\"\nname = \"second\"\n");

    test_util::Temp_dir dir;
    // The file starts longer than the dump, so the comparison shows dump_to_file replaces the old
    // content entirely.
    const std::string path = dir.write("out.toml", "old content that is longer\n");
    a.dump_to_file(path, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(test_util::read_file(path), "name = \"first\"\n");
    // write then read gives back what was written
    Name_record back = make_record();
    Toml_context context;
    back.load_from_file(path, context, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(back.name, "first");

    const std::string unwritable = dir.file("no/such/dir/out.toml");
    // The parent directories do not exist, so opening fails, and the message carries the system's
    // error text.
    a.dump_to_file(unwritable, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in opening \"" + unwritable + "\": No such file or directory.");
}

TEST(serde_class, records_copy_their_key_table) {
    Name_record a = make_record();
    Name_record b = a;
    // Renaming the copy's key leaves the original untouched, so each record holds its own key
    // table.
    b.keywords.name = "other";
    EXPECT_EQ(a.keywords.name, "name");
}

}  // namespace
