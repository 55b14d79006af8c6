#include "io.hpp"

#include <cerrno>
#include <clocale>
#include <system_error>

#include <sys/stat.h>

#include "text.hpp"

namespace mod_io {

std::string trim_path(std::string_view path) {
    return std::string(mod_text::trim_right(path));
}

std::string open_failure(std::string_view path, int errnum) {
    return "Error in opening \"" + std::string(path) +
           "\": " + std::system_category().message(errnum) + ".";
}

void open_file(std::string_view path, std::ifstream& file, int skip, Error& error) {
    const std::string name = trim_path(path);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) {  // through links
        const int reason = errno;
        // Only a name with nothing behind it is missing; one that is there but cannot be
        // followed (a dangling link, a loop of links, a folder without search permission)
        // says why.
        struct stat entry {};
        if ((reason == ENOENT || reason == ENOTDIR) && ::lstat(name.c_str(), &entry) != 0)
            set_error(error, "\"" + name + "\" filepath not found.");
        else
            set_error(error, open_failure(name, reason));
        return;
    }
    // A directory fails at the first read, and a device or a pipe may never end or
    // block: only the contents of a plain file are read.
    if (S_ISDIR(status.st_mode)) {
        set_error(error, "\"" + name + "\" is a directory.");
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        set_error(error, "\"" + name + "\" is not a regular file.");
        return;
    }
    file.close();
    file.clear();
    errno = 0;
    file.open(name, std::ios::in | std::ios::binary);
    const int reason = errno;  // before anything else can replace it
    if (!file.is_open()) {
        set_error(error, open_failure(name, reason));
        return;
    }
    std::string line;
    for (int i = 0; i < skip; ++i) {
        if (!std::getline(file, line)) {
            file.close();
            set_error(error, "Error in reading \"" + name + "\".");
            return;
        }
    }
}

void count_lines(std::string_view path, int& count, int skip, Error& error) {
    error.reset();
    std::ifstream file;
    open_file(path, file, skip, error);
    if (error) return;
    int n = 0;
    char buffer[1 << 16];
    char last = '\n';
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        const auto got = file.gcount();
        for (std::streamsize i = 0; i < got; ++i)
            if (buffer[i] == '\n') ++n;
        last = buffer[got - 1];
    }
    if (last != '\n') ++n;  // a last line without its line end
    count = n;
}

void count_columns(std::string_view path, int& count, int skip, Error& error) {
    error.reset();
    std::ifstream file;
    open_file(path, file, skip, error);
    if (error) return;
    std::string line;
    std::getline(file, line);
    int n = 0;
    bool in_field = false;
    for (const char c : line) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (!blank && !in_field) ++n;
        in_field = !blank;
    }
    count = n;
}

void create_directory(std::string_view path, Error& error) {
    c_setlocale();
    const std::string name = trim_path(path);
    struct stat status {};
    int reason = 0;
    if (::stat(name.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return;
        reason = ENOTDIR;  // a plain file in the way would make every result file fail inside it
    } else if (errno != ENOENT) {
        reason = errno;
    } else if (::mkdir(name.c_str(), 0770) == 0) {
        return;
    } else {
        reason = errno;
        // Another run may have made it meanwhile; a dangling link stays "File exists".
        if (reason == EEXIST && ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
    }
    set_error(error, "Cannot create " + name + " directory: " + std::system_category().message(reason));
}

}  // namespace mod_io

void c_setlocale() { std::setlocale(LC_NUMERIC, "C"); }
