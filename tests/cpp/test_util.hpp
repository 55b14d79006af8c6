// Helpers shared by the C++ tests: a scratch directory and small file writers.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace test_util {

// A fresh directory removed with everything in it when the test ends.
class Temp_dir {
public:
    Temp_dir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("talvix-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~Temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes `text` as is into `name` and returns its full path.
    std::string write(const std::string& name, const std::string& text) const {
        const auto full = path_ / name;
        std::ofstream out(full, std::ios::binary);
        out << text;
        return full.string();
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string data_path(const std::string& name) {
    return std::string(TALVIX_TEST_DATA) + "/" + name;
}

}  // namespace test_util
