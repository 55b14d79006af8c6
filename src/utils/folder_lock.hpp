// A run's hold on its result folder: one run at a time writes into a folder, and a second
// one waits until the first has written all its files.
#pragma once

#include <string_view>

namespace mod_folder_lock {

// An exclusive advisory lock (flock) on the directory itself, taken on construction,
// waiting as long as another process holds it, and released on destruction. Leftover
// temporary files of stopped runs are removed once it is held. Where the folder cannot
// be opened or locked (missing, or a file system without locks), the run goes on
// unlocked and the writers report what is wrong with the folder.
// Take it once per run, around all its writes: two locks of one process on one folder
// exclude each other like those of two processes.
class Folder_lock {
public:
    explicit Folder_lock(std::string_view directory);
    ~Folder_lock();
    Folder_lock(const Folder_lock&) = delete;
    Folder_lock& operator=(const Folder_lock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace mod_folder_lock
