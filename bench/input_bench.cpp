// Reading speed of an input series file: a 30-year daily series of 100 columns, dated
// and undated, read in the collection's one pass and in the two steps sizing, reading.
#include "io/input.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time on the steady clock, in seconds as a double.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A header "date c1 ... cN", then n_steps rows of an optional dd/mm/yyyy date and N values with
// three decimals; the fixed seed gives the dated and undated files the same values.
std::string series_text(int n_steps, int n_columns, bool dated) {
    std::mt19937 random(1);
    std::lognormal_distribution<float> rain(0.0f, 1.5f);
    const auto first_day = std::chrono::sys_days{std::chrono::year{1990} / 1 / 1};
    std::string text = "date";
    for (int j = 0; j < n_columns; ++j) text += " c" + std::to_string(j + 1);
    text += "\n";
    char buffer[32];
    for (int t = 0; t < n_steps; ++t) {
        if (dated) {
            const std::chrono::year_month_day d{first_day + std::chrono::days{t}};
            // The date is printed day first, then month and four-digit year.
            std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", static_cast<unsigned>(d.day()),
                          static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
            text += buffer;
        }
        for (int j = 0; j < n_columns; ++j) {
            std::snprintf(buffer, sizeof buffer, " %.3f", static_cast<double>(rain(random)));
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 30 years of days
    constexpr int n_columns = 100;
    const auto dir = std::filesystem::temp_directory_path() / "talvix-input-bench";
    std::filesystem::create_directories(dir);

    for (const bool dated : {true, false}) {
        const std::string text = series_text(n_steps, n_columns, dated);
        // Each variant gets its own file in the temporary directory.
        const std::string path = (dir / (dated ? "dated.txt" : "undated.txt")).string();
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));

        // Both readers get the same start, 1990-01-01, and a step of 86400 s.
        My_date start;
        start.init_from_date(Datetime{1990, 1, 1});
        Error error;
        auto t0 = Clock::now();
        Input once;
        once.init_input(start, 86400);
        // One pass: `load_file` sizes and reads in a single call.
        once.load_file(path, error);
        const double one_pass = seconds_since(t0);

        t0 = Clock::now();
        Input twice;
        twice.init_input(start, 86400);
        // Two steps: sizing from the file, then reading it; the read is skipped if sizing reported
        // an error.
        twice.allocate_from_file(path, error);
        if (!error) twice.read_one_file(path, error);
        // Both timings include constructing and initialising their Input object.
        const double two_steps = seconds_since(t0);
        // The shared Error is checked only after both readers have run.
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return 1;
        }
        // The reported dimensions come from the one-pass reader.
        std::printf("%s: %d x %d values, %.1f MB: one pass %.3f s, sizing then reading %.3f s\n",
                    dated ? "dated" : "undated", once.ntime, once.nvar, static_cast<double>(text.size()) / 1e6,
                    one_pass, two_steps);
    }
    // Removes the directory with both series files in it.
    std::filesystem::remove_all(dir);
    return 0;
}
