/*
 * Checks that Folder_lock makes runs on one folder take turns. A lock built in a forked child does
 * not return until the parent's lock is destroyed. Taking the lock removes a hidden temporary file
 * named after a process that has ended, while finished files stay. A folder that does not exist
 * gives an unheld lock and is not created.
 */
#include "utils/folder_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "test_util.hpp"

namespace {

namespace fs = std::filesystem;
using mod_folder_lock::Folder_lock;

TEST(folder_lock, a_second_run_waits_for_the_first) {
    test_util::Temp_dir dir;
    const std::string folder = dir.file("outputs-x");
    fs::create_directory(folder);
    std::optional<Folder_lock> first(std::in_place, folder);
    ASSERT_TRUE(first->held());

    const pid_t child = ::fork();
    // The child blocks in the constructor, then records that it got through and exits with 2 if
    // its lock is not held.
    if (child == 0) {
        // The child shares the first lock's descriptor, as a forked process would.
        const Folder_lock second(folder);
        std::ofstream(dir.file("second_wrote")) << "x";
        ::_exit(second.held() ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    // However slow the child, it cannot write while the first lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // WNOHANG returning 0 shows the child is still running after 300 ms.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    EXPECT_FALSE(fs::exists(dir.file("second_wrote")));

    // Destroying the first lock lets the child go on, and waitpid then blocks until it exits.
    first.reset();
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(dir.file("second_wrote")));
}

TEST(folder_lock, the_holder_clears_leftovers) {
    test_util::Temp_dir dir;
    const pid_t ended = ::fork();
    // The child exits at once, so its id names a process known to have ended.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string leftover = ".riverflow.csv.talvix-" + std::to_string(ended) + "-3.tmp";
    dir.write(leftover, "cut");
    dir.write("riverflow.csv", "whole");
    const Folder_lock lock(dir.path().string());
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(fs::exists(dir.path() / leftover));
    EXPECT_TRUE(fs::exists(dir.path() / "riverflow.csv"));
}

TEST(folder_lock, a_missing_folder_is_left_to_the_writers) {
    test_util::Temp_dir dir;
    const Folder_lock lock(dir.file("missing"));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

}  // namespace
