#include "folder_lock.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "io.hpp"
#include "result_file.hpp"

namespace mod_folder_lock {

Folder_lock::Folder_lock(std::string_view directory) {
    const std::string name = mod_io::trim_path(directory);
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int done = 0;
    do {
        done = ::flock(fd, LOCK_EX);
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    mod_result_file::remove_leftovers(name);
}

Folder_lock::~Folder_lock() {
    if (fd_ < 0) return;
    // Unlocked explicitly: a child forked meanwhile shares the descriptor, and closing
    // ours alone would keep the folder locked for as long as that child lives.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace mod_folder_lock
