// Helpers of the fuzz targets: one input's bytes written where a reader of files opens
// it, in a scratch directory of the process removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz_util {

class Scratch_dir {
public:
    Scratch_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvix-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Scratch_dir(const Scratch_dir&) = delete;
    Scratch_dir& operator=(const Scratch_dir&) = delete;

    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The path of `name` in the scratch directory, made on first use.
inline std::string scratch_file(std::string_view name) {
    static const Scratch_dir dir;
    return dir.file(name);
}

// Writes the bytes as the file `name` of the scratch directory; returns its path.
inline std::string write_input(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_file(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();
    return path;
}

// A property of the reader that does not hold: a finding, as a crash would be.
[[noreturn]] inline void fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace fuzz_util
