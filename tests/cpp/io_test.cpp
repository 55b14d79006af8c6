/*
 * Tests the file helpers in mod_io: count_lines and count_columns after skipping header lines,
 * open_file, and create_directory. Each case writes its file into a Temp_dir. Failures must leave
 * the output count untouched and report status -1 with an exact message. A missing path is
 * reported as not found, while a name that exists but cannot be opened is reported with the
 * system's reason.
 */
#include "utils/io.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.hpp"

namespace {

// skip is the number of leading lines passed over before counting.
struct Count_case {
    const char* name;
    std::string text;
    int skip;
    int lines;
    int columns;
};

// Lines after the skipped ones are counted, including empty lines and an unterminated last line;
// columns come from the first counted line only, split on blanks and tabs and not on commas.
TEST(io, counts_lines_and_columns) {
    const Count_case cases[] = {
        {"header and three lines", "h\n1 2\n3 4\n5 6\n", 1, 3, 2},
        {"empty fourth line", "h\n1 2\n3 4\n5 6\n\n", 1, 4, 2},
        {"last line without its end", "h\n1 2\n3 4", 1, 2, 2},
        {"only the skipped lines", "h\n", 1, 0, 0},
        {"tabs and runs of blanks", "  1.5\t2.0    3  \n", 0, 1, 3},
        {"commas are ordinary characters", "1,2,3\n", 0, 1, 1},
        {"commas and a blank", "a,b c\n", 0, 1, 2},
        {"empty first line", "\n1 2\n", 0, 2, 0},
        {"windows line ends", "1 2\r\n3 4\r\n", 0, 2, 2},
    };
    test_util::Temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("f.txt", c.text);
        Error error;
        // Starting at -1 proves that both counts are written on success.
        int lines = -1, columns = -1;
        mod_io::count_lines(path, lines, c.skip, error);
        ASSERT_FALSE(error);
        mod_io::count_columns(path, columns, c.skip, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(io, open_failures_leave_counts_untouched) {
    test_util::Temp_dir dir;
    const std::string short_file = dir.write("short.txt", "h\n");
    const std::string missing = dir.file("missing.txt");
    const std::string dangling = dir.file("dangling.txt");
    // A link to the missing file and a link to itself both exist as names but lead to no file.
    std::filesystem::create_symlink(missing, dangling);
    const std::string loop = dir.file("loop.txt");
    std::filesystem::create_symlink(loop, loop);
    struct Case {
        const char* name;
        std::string path;
        int skip;
        std::string message;
    } const cases[] = {
        {"missing file", missing, 0, "\"" + missing + "\" filepath not found."},
        {"fewer lines than skipped", short_file, 2, "Error in reading \"" + short_file + "\"."},
        {"trailing blanks are not part of the path", missing + "   ", 0,
         "\"" + missing + "\" filepath not found."},
        {"below a plain file", short_file + "/x", 0, "\"" + short_file + "/x\" filepath not found."},
        // a name that is there but leads nowhere says why
        {"dangling link", dangling, 0, "Error in opening \"" + dangling + "\": No such file or directory."},
        {"loop of links", loop, 0, "Error in opening \"" + loop + "\": Too many levels of symbolic links."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // The count must still be 42 after each failed call.
        int count = 42;
        mod_io::count_lines(c.path, count, c.skip, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(count, 42);
        // The Error is cleared so the count_columns check sees only its own error.
        error.reset();
        mod_io::count_columns(c.path, count, c.skip, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(count, 42);
    }
}

TEST(io, open_file_positions_after_skipped_lines) {
    test_util::Temp_dir dir;
    const std::string path = dir.write("f.txt", "one\ntwo\nthree\n");
    std::ifstream file;
    Error error;
    // Trailing blanks are trimmed and two lines skipped, so the next read gives the third line.
    mod_io::open_file(path + "  ", file, 2, error);
    ASSERT_FALSE(error);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "three");
}

TEST(io, create_directory) {
    test_util::Temp_dir dir;
    Error error;
    const std::string fresh = dir.file("out");
    // A trailing blank is trimmed from the directory name.
    mod_io::create_directory(fresh + " ", error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    mod_io::create_directory(fresh, error);  // existing directory: nothing to do
    EXPECT_FALSE(error);

    const std::string plain = dir.write("plain", "x");
    // A plain file in the way fails with the system's reason and keeps its content.
    mod_io::create_directory(plain, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Cannot create " + plain + " directory: Not a directory");
    EXPECT_EQ(test_util::read_file(plain), "x");

    error.reset();
    const std::string orphan = dir.file("no/such");
    // A missing parent is not created, so this fails.
    mod_io::create_directory(orphan, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Cannot create " + orphan + " directory: No such file or directory");
}

}  // namespace
