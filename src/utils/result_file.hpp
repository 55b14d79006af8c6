// A result file replaced whole: its text goes to a temporary file beside it, renamed over
// the file's name only once complete, so a reader sees the old file or the new one.
#pragma once

#include <string>
#include <string_view>

#include "toml_error.hpp"

namespace mod_result_file {

// Every writer of a result file goes through this. A failure sets
// "Error in opening "<path>": <reason>." and leaves any earlier file of that name as it was.
class Result_file {
public:
    Result_file() = default;
    // A file not closed successfully is dropped: its temporary file goes, the name keeps
    // what it had.
    ~Result_file();
    Result_file(const Result_file&) = delete;
    Result_file& operator=(const Result_file&) = delete;

    // Starts replacing the file at `path`, used as given. A path naming a device or a
    // pipe is written directly, since such a name cannot be replaced.
    void open(std::string path, Error& error);
    // Lines are appended here; flush() hands them to the file.
    std::string& text() { return text_; }
    // Writes the buffered text once it is large, to bound the memory of big files.
    void flush(Error& error);
    // Writes what is left and puts the complete file in place of the old one.
    void close(Error& error);

private:
    void write_out(Error& error);
    void fail(int errnum, Error& error);
    void drop();

    std::string path_;       // as the caller named it, for messages
    std::string target_;     // the name replaced: the path, or the file a link leads to
    std::string temporary_;  // empty when writing in place
    std::string text_;
    int fd_ = -1;
};

// Writes `text` as the whole content of the file at `path` (trailing blanks removed).
void write_whole(std::string_view path, std::string_view text, Error& error);

// Removes, from `directory` and its subdirectories one level down, the temporary files
// that processes no longer running left there. Only names of our own pattern whose
// process is gone are touched, so a writer still at work keeps its file.
void remove_leftovers(std::string_view directory);

// Whether `name` (no directory part) is a temporary file name of this pattern; `pid`
// receives the process that made it.
bool is_temporary_name(std::string_view name, long& pid);

}  // namespace mod_result_file
