// What every reader of an outside file accepts: regular files only, a bounded model
// file, observations whose NaN and infinities are gaps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ios>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

#include "io/input.hpp"
#include "io/input_collection.hpp"
#include "io/multiple_inputs.hpp"
#include "parameters/tree.hpp"
#include "records/toml_tree.hpp"
#include "states/states_collection.hpp"
#include "test_util.hpp"
#include "utils/io.hpp"

namespace {

// Each of 7 readers is tried on each of 4 non-regular paths, 28 cases, and each must fail with
// exactly the expected message.
TEST(readers, take_only_regular_files) {
    test_util::Temp_dir dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    const std::string folder_link = dir.file("folder_link");
    std::filesystem::create_directory_symlink(folder, folder_link);
    const std::string pipe = dir.file("pipe");
    // With no writer, opening this pipe for reading would block, so these cases can only finish if
    // the readers check the file type before reading.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Path_case {
        const char* name;
        std::string path;
        std::string message;
    } const paths[] = {
        {"directory", folder, "\"" + folder + "\" is a directory."},
        {"link to a directory", folder_link, "\"" + folder_link + "\" is a directory."},
        {"named pipe", pipe, "\"" + pipe + "\" is not a regular file."},
        {"device", "/dev/zero", "\"/dev/zero\" is not a regular file."},
    };
    struct Reader {
        const char* name;
        std::function<void(const std::string&, Error&)> read;
    } const readers[] = {
        {"line count", [](const std::string& p, Error& e) { int n = 0; mod_io::count_lines(p, n, 1, e); }},
        {"tree file", [](const std::string& p, Error& e) { Tree().config_tree_from_file(p, e); }},
        {"states file", [](const std::string& p, Error& e) { States_collection().from_file(p, e); }},
        {"series file", [](const std::string& p, Error& e) { Input().load_file(p, e); }},
        {"list of meteo files", [](const std::string& p, Error& e) { Multiple_inputs().load_file(p, e); }},
        {"file listed as meteo file",
         [&dir](const std::string& p, Error& e) { Multiple_inputs().load_file(dir.write("list.txt", p + "\n"), e); }},
        {"model file",
         [](const std::string& p, Error& e) {
             Toml_table root;
             Toml_context context;
             mod_toml_tree::parse_file(p, root, context, e);
         }},
    };
    for (const auto& reader : readers) {
        for (const auto& c : paths) {
            SCOPED_TRACE(std::string(reader.name) + ", " + c.name);
            Error error;
            reader.read(c.path, error);
            // `ASSERT_TRUE` stops this test at the first reader that accepts the path, before its
            // message is read.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, c.message);
        }
    }

    // A link to a regular file is that file.
    const std::string target = dir.write("tree.txt", "id downstream\n1 0\n2 1\n");
    const std::string link = dir.file("tree_link.txt");
    std::filesystem::create_symlink(target, link);
    Tree tree;
    Error error;
    tree.config_tree_from_file(link, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(tree.nwatershed, 2);
}

TEST(readers, model_file_size_is_bounded) {
    test_util::Temp_dir dir;
    const std::string big = dir.write("big.toml", "name = \"big\"\n");
    // Sparse: the size is what is refused, before anything is read.
    std::filesystem::resize_file(big, (std::uintmax_t{256} << 20) + 1);
    Toml_table root;
    Toml_context context;
    Error error;
    mod_toml_tree::parse_file(big, root, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "\"" + big + "\" holds 268435457 bytes, more than the 268435456 bytes (256 MiB) "
                              "a model file may hold.");
    // A refused file leaves `root` empty.
    EXPECT_TRUE(root.entries.empty());

    const std::string small = dir.write("small.toml", "name = \"small\"\n");
    // The same `root` and `context` are reused after resetting the error, so one entry also shows
    // that the refused file left nothing behind.
    error.reset();
    mod_toml_tree::parse_file(small, root, context, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(root.entries.size(), 1u);
}

// A read that fails below the stream (EIO from a file of /proc, a disk error) is the
// reader's error, not an exception of the stream buffer.
TEST(readers, failing_read_of_a_model_stream) {
    struct Failing_buffer : std::streambuf {
        // Every read fails at its first refill of the buffer, by throwing from `underflow`.
        int_type underflow() override { throw std::ios_base::failure("Input/output error"); }
    } buffer;
    std::istream in(&buffer);
    Toml_table root;
    Toml_context context;
    Error error;
    // The name passed here is the one quoted in the message.
    mod_toml_tree::parse_stream(in, "unit", root, context, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Error in reading \"unit\".");
}

TEST(readers, non_finite_observations_are_gaps) {
    test_util::Temp_dir dir;
    // A header line, then five values: four non-finite in differing spellings, then 1.5.
    const std::string values = "h\nnan\ninf\n-inf\nNaN\n1.5\n";
    Files files;
    files.rainfall = dir.write("rainfall.txt", values);
    files.riverobs = dir.write("riverobs.txt", values);
    files.groundwaterobs = dir.write("groundwaterobs.txt", values);
    files.riverpumping = dir.write("riverpumping.txt", values);
    Input_format format;
    format.time_step.init_from_sec_timedelta(86400);
    Input_collection c;
    c.init_input_collection(format, files, 1);
    Error error;
    c.read_data_from_files(error);
    ASSERT_FALSE(error) << error->message;

    // The two observation series mark gaps differently: river observations use −2, groundwater
    // observations use 9999. The value 1.5 is kept in both.
    EXPECT_EQ(*c.riverobs.data, (std::vector<float>{-2.0f, -2.0f, -2.0f, -2.0f, 1.5f}));
    EXPECT_EQ(*c.groundwaterobs.data, (std::vector<float>{9999.0f, 9999.0f, 9999.0f, 9999.0f, 1.5f}));
    // Only observations: other series keep what the file says.
    for (const Input* s : {mod_input_collection::series(c.rainfall), &c.riverpumping}) {
        const std::vector<float>& v = *s->data;
        ASSERT_EQ(v.size(), 5u);
        EXPECT_TRUE(std::isnan(v[0]));
        EXPECT_EQ(v[1], std::numeric_limits<float>::infinity());
        EXPECT_EQ(v[2], -std::numeric_limits<float>::infinity());
    }
}

}  // namespace
