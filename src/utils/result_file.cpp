#include "result_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io.hpp"

namespace mod_result_file {

namespace {

constexpr std::size_t flush_size = std::size_t{1} << 20;  // [bytes]
// Long enough to tell the file apart, short enough for any file-name limit.
constexpr std::size_t kept_name = 100;  // [bytes]
constexpr std::string_view marker = ".talvix-";
constexpr std::string_view suffix = ".tmp";

std::atomic<unsigned> temporaries{0};

// Past a file-size limit the kernel sends SIGXFSZ, whose default action ends the process
// before the write can report "File too large". The signal is held back in this thread
// for the writes and discarded afterwards, leaving the process's signal handling as it was.
class Size_signal_held {
public:
    Size_signal_held() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~Size_signal_held() {
        if (!sigismember(&before_, SIGXFSZ)) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGXFSZ)) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGXFSZ);
                const timespec now{0, 0};
                sigtimedwait(&set, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    Size_signal_held(const Size_signal_held&) = delete;
    Size_signal_held& operator=(const Size_signal_held&) = delete;

private:
    sigset_t before_;
};

// Writes all of `text`; the errno of the failure, or 0.
int write_all(int fd, std::string_view text) {
    const Size_signal_held held;
    while (!text.empty()) {
        const ssize_t done = ::write(fd, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether a process of that id still exists (one of another user counts).
bool running(long pid) {
    if (pid == static_cast<long>(::getpid())) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void remove_in(const std::filesystem::path& directory, bool descend) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_error;
        const fs::file_status status = it->symlink_status(status_error);
        if (status_error) continue;
        if (descend && fs::is_directory(status)) {
            remove_in(it->path(), false);
            continue;
        }
        long pid = 0;
        if (!fs::is_regular_file(status) || !is_temporary_name(it->path().filename().native(), pid))
            continue;
        if (running(pid)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace

bool is_temporary_name(std::string_view name, long& pid) {
    // ".<name>.talvix-<pid>-<count>.tmp"
    if (name.size() < 1 + marker.size() + 3 + suffix.size() || name.front() != '.' ||
        !name.ends_with(suffix))
        return false;
    name.remove_suffix(suffix.size());
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos) return false;
    const std::string_view numbers = name.substr(at + marker.size());
    const auto dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view process = numbers.substr(0, dash);
    if (!all_digits(process) || !all_digits(numbers.substr(dash + 1)) || process.size() > 9) return false;
    long value = 0;
    for (const char c : process) value = value * 10 + (c - '0');
    if (value <= 0 || value > INT_MAX) return false;
    pid = value;
    return true;
}

Result_file::~Result_file() { drop(); }

void Result_file::drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void Result_file::fail(int errnum, Error& error) {
    drop();
    set_error(error, mod_io::open_failure(path_, errnum));
}

void Result_file::open(std::string path, Error& error) {
    drop();
    path_ = std::move(path);
    target_ = path_;
    text_.clear();

    struct stat existing {};
    const bool exists = ::stat(path_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        fail(EISDIR, error);
        return;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) fail(errno, error);
        return;
    }
    // A file its owner made read-only stays protected, as when it was written in place.
    if (exists && ::access(path_.c_str(), W_OK) != 0) {
        fail(errno, error);
        return;
    }
    // A link keeps leading where it led: the file it names is the one replaced.
    struct stat own {};
    if (exists && ::lstat(path_.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        std::error_code ec;
        const auto real = std::filesystem::canonical(path_, ec);
        if (!ec) target_ = real.string();
    }

    const auto slash = target_.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string{} : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name.size() > kept_name) name.resize(kept_name);
    const std::string stem = directory + "." + name + std::string(marker) + std::to_string(::getpid()) + "-";
    int reason = EEXIST;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string candidate = stem + std::to_string(temporaries++) + std::string(suffix);
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = std::move(candidate);
        } else {
            reason = errno;
            if (reason != EEXIST) break;  // a leftover of an earlier process of this id
        }
    }
    if (fd_ < 0) {
        fail(reason, error);
        return;
    }
    if (exists) ::fchmod(fd_, existing.st_mode & 07777);  // the new file keeps the old one's permissions
}

void Result_file::write_out(Error& error) {
    if (fd_ < 0) {
        fail(EBADF, error);
        return;
    }
    const int reason = write_all(fd_, text_);
    text_.clear();
    if (reason != 0) fail(reason, error);
}

void Result_file::flush(Error& error) {
    if (text_.size() >= flush_size) write_out(error);
}

void Result_file::close(Error& error) {
    write_out(error);
    if (error) return;
    // No fsync: a run stopped at any point leaves the old file or the new one, which is
    // what readers rely on; an fsync per file would cost much over hundreds of budget files.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno, error);
        return;
    }
    if (temporary_.empty()) return;  // written in place
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno, error);
        return;
    }
    temporary_.clear();
}

void write_whole(std::string_view path, std::string_view text, Error& error) {
    Result_file file;
    file.open(mod_io::trim_path(path), error);
    if (error) return;
    file.text().assign(text);
    file.close(error);
}

void remove_leftovers(std::string_view directory) {
    remove_in(std::filesystem::path(mod_io::trim_path(directory)), true);
}

}  // namespace mod_result_file
