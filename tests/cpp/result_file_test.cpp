/*
 * Tests for the result-file writer. Text builds up in a buffer and goes to a hidden temporary file
 * beside the target, and that file takes over the target's name only on close, so a reader sees
 * either the whole old content or the whole new content. The tests check several things: that a
 * writer never closed leaves no trace, and that open failures come back as an Error carrying the
 * system's reason. They also cover file modes, symbolic links and a file size limit, the
 * recognition of temporary names, and the sweep of files left behind by ended processes.
 */
#include "utils/result_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.hpp"

namespace {

namespace fs = std::filesystem;
using mod_result_file::Result_file;

// Sorted so that comparisons with expected vectors do not depend on directory iteration order;
// only file names are kept, not full paths.
std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no longer exists: a child that has ended and been reaped.
pid_t ended_process() {
    // The child exits at once and waitpid reaps it, so the returned id names no live process
    // unless the system hands it out again.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Gives the pattern the writer's temporary names follow: "riverflow.csv", pid 1234 and count 0
// give ".riverflow.csv.talvix-1234-0.tmp", the first name accepted in temporary_names.
std::string temporary_name(const std::string& of, long pid, int count = 0) {
    return "." + of + ".talvix-" + std::to_string(pid) + "-" + std::to_string(count) + ".tmp";
}

TEST(result_file, the_old_file_stays_until_the_new_one_is_complete) {
    test_util::Temp_dir dir;
    const std::string path = dir.write("riverflow.csv", "old content, longer than the new one\n");
    ::chmod(path.c_str(), 0640);

    Error error;
    Result_file file;
    file.open(path, error);
    ASSERT_FALSE(error) << error->message;
    // Each row is 100 bytes with its newline, so 30000 rows make 3,000,000 bytes; flushing after
    // every row lets the writer send buffers out as they fill.
    const std::string row(99, 'x');
    std::string expected;
    for (int i = 0; i < 30000; ++i) {  // 3 MB: several buffers go out before the end
        file.text() += row + "\n";
        expected += row + "\n";
        file.flush(error);
        ASSERT_FALSE(error) << error->message;
    }
    // Written so far, yet the name still gives the old file.
    EXPECT_EQ(test_util::read_file(path), "old content, longer than the new one\n");
    // Two entries: the untouched target and the temporary file being filled.
    EXPECT_EQ(listing(dir.path()).size(), 2u);

    file.close(error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(test_util::read_file(path), expected);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"riverflow.csv"});
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The replacement keeps the 0640 mode set on the old file rather than taking a fresh file's
    // default mode.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(result_file, an_unfinished_file_is_dropped) {
    test_util::Temp_dir dir;
    const std::string path = dir.write("parameters.toml", "name = \"old\"\n");
    {
        Error error;
        Result_file file;
        file.open(path, error);
        ASSERT_FALSE(error);
        // 2 << 20 is 2 MiB, enough for the flush to put data into a temporary file that
        // destruction without close must then remove.
        file.text().assign(std::size_t{2} << 20, 'y');
        file.flush(error);
        ASSERT_FALSE(error);
    }  // never closed: the writer stopped on an error elsewhere
    EXPECT_EQ(test_util::read_file(path), "name = \"old\"\n");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"parameters.toml"});

    // A new file that was never finished leaves no name behind either.
    {
        Error error;
        Result_file file;
        // The error is not checked here: the case only needs destruction to remove whatever open
        // created.
        file.open(dir.file("new.csv"), error);
        file.text() = "partial";
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"parameters.toml"});
}

TEST(result_file, write_errors_give_their_reason) {
    test_util::Temp_dir dir;
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing directory", dir.file("none/riverflow.csv"), "No such file or directory"},
        {"a directory in the way", dir.path().string(), "Is a directory"},
        {"a file in place of the directory", dir.write("plain", "x") + "/riverflow.csv", "Not a directory"},
        {"a full disk", "/dev/full", "No space left on device"},
    };
    // Every case must fail with status -1 and a message in the form "Error in opening \"path\":
    // reason.", where reason is the system's text for the error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        mod_result_file::write_whole(c.path, "some text\n", error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, -1);
        EXPECT_EQ(error->message, "Error in opening \"" + c.path + "\": " + c.reason + ".");
    }
    // Only the file made by the third case remains, so no failed write leaves a temporary file in
    // the directory.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"plain"});
}

TEST(result_file, a_read_only_file_is_not_replaced) {
    // Root bypasses file permission checks, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    test_util::Temp_dir dir;
    const std::string path = dir.write("kept.csv", "kept\n");
    ::chmod(path.c_str(), 0444);
    Error error;
    mod_result_file::write_whole(path, "new\n", error);
    ASSERT_TRUE(error);
    // The directory stays writable; only the file's own mode forbids the write, and its old
    // content must survive.
    EXPECT_EQ(error->message, "Error in opening \"" + path + "\": Permission denied.");
    EXPECT_EQ(test_util::read_file(path), "kept\n");
}

// The limit of `ulimit -f`: the process survives the signal it brings, the write reports
// it, and the old file stays whole.
TEST(result_file, a_file_size_limit_is_an_error_not_the_end_of_the_process) {
    test_util::Temp_dir dir;
    const std::string path = dir.write("final_states.csv", "old states\n");
    // The old limit is saved so it can be restored right after the write, before any assertion can
    // return early and leave later tests limited.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // 4096 bytes is below the 10000 written, so the write crosses the limit; left to its default
    // action, SIGXFSZ would end the process.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Error error;
    mod_result_file::write_whole(path, std::string(10000, 'z'), error);
    ::setrlimit(RLIMIT_FSIZE, &before);

    ASSERT_TRUE(error);
    // Crossing the limit surfaces as EFBIG, whose system text is "File too large".
    EXPECT_EQ(error->message, "Error in opening \"" + path + "\": File too large.");
    EXPECT_EQ(test_util::read_file(path), "old states\n");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"final_states.csv"});
    // The signal is neither left pending nor left blocked.
    sigset_t pending;
    // Both checks apply to the calling thread: the writer must not leave SIGXFSZ pending or
    // blocked behind it.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGXFSZ));
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGXFSZ));
}

TEST(result_file, a_link_keeps_leading_to_the_file_it_named) {
    test_util::Temp_dir dir;
    fs::create_directory(dir.path() / "elsewhere");
    const std::string target = dir.write("elsewhere/riverflow.csv", "old\n");
    // The name in the test directory is a link to the file under elsewhere.
    fs::create_symlink(target, dir.path() / "riverflow.csv");
    Error error;
    mod_result_file::write_whole(dir.file("riverflow.csv"), "new\n", error);
    ASSERT_FALSE(error) << error->message;
    // The link survives as a link, the new content reaches the file it names, and nothing else
    // appears beside that file.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "riverflow.csv"));
    EXPECT_EQ(test_util::read_file(target), "new\n");
    EXPECT_EQ(listing(dir.path() / "elsewhere"), std::vector<std::string>{"riverflow.csv"});
}

TEST(result_file, temporary_names) {
    const struct {
        std::string name;
        bool ours;
        long pid;
    } cases[] = {
        {".riverflow.csv.talvix-1234-0.tmp", true, 1234},
        {".a.talvix-b.talvix-77-12.tmp", true, 77},
        {"..talvix-5-5.tmp", true, 5},
        {"riverflow.csv.talvix-1234-0.tmp", false, 0},  // not hidden
        {".riverflow.csv.talvix-1234.tmp", false, 0},
        {".riverflow.csv.talvix-12a4-0.tmp", false, 0},
        {".riverflow.csv.talvix-0-0.tmp", false, 0},
        {".riverflow.csv.talvix-99999999999-0.tmp", false, 0},
        {".riverflow.csv.talvix-1234-0.tmp~", false, 0},
        {".riverflow.csv.tmp", false, 0},
    };
    // Taken together, the cases require several things. The name must start with a dot and end
    // exactly in ".tmp". It must hold a decimal pid that is neither 0 nor as large as 99999999999,
    // followed by a count. The last ".talvix-" is the one that counts, and an empty base name is
    // allowed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long pid = 0;
        EXPECT_EQ(mod_result_file::is_temporary_name(c.name, pid), c.ours);
        // The pid is compared only when the name is accepted; its value after a rejection is left
        // unchecked.
        if (c.ours) {
            EXPECT_EQ(pid, c.pid);
        }
    }
}

TEST(result_file, leftovers_of_ended_processes_are_removed) {
    test_util::Temp_dir dir;
    const long ended = ended_process();
    const std::string gone = temporary_name("riverflow.csv", ended);
    const std::string mine = temporary_name("watertable.csv", ::getpid());
    // Pid 1 is taken to be a running process, so its temporary file must stay.
    const std::string init = temporary_name("metrics.csv", 1);  // a running process
    fs::create_directories(dir.path() / "budget" / "deeper");
    for (const std::string& name : {gone, mine, init, std::string("riverflow.csv"), std::string(".talvix-x.tmp")})
        dir.write(name, "x");
    dir.write("budget/" + gone, "x");
    dir.write("budget/watershed_1.csv", "x");
    // The sweep reaches one level of subdirectories: the copy in budget is removed, the one in
    // budget/deeper stays.
    dir.write("budget/deeper/" + gone, "x");  // only one level down
    // A directory and a symbolic link bearing an ended process's temporary names are kept; only
    // the regular files are removed.
    fs::create_directory(dir.path() / temporary_name("a_directory", ended));
    fs::create_symlink(dir.file("riverflow.csv"), dir.path() / temporary_name("a_link", ended));

    // The two trailing spaces must be ignored for the sweep to reach the directory at all.
    mod_result_file::remove_leftovers(dir.path().string() + "  ");

    // What survives: this process's own file, pid 1's file, the plain result, a name without a
    // pid, the subdirectory, and the directory and link.
    std::vector<std::string> expected = {mine, init, "riverflow.csv", ".talvix-x.tmp", "budget",
                                         temporary_name("a_directory", ended), temporary_name("a_link", ended)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dir.path()), expected);
    EXPECT_EQ(listing(dir.path() / "budget"), (std::vector<std::string>{"deeper", "watershed_1.csv"}));
    EXPECT_EQ(listing(dir.path() / "budget" / "deeper"), std::vector<std::string>{gone});
}

}  // namespace
