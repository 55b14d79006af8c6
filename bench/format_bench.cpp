// Throughput of the result-file formatter: a 30-year daily series of 100 watersheds
// written as a series file (F15.5) and as budget-like rows (F19.5, some missing values).
#include "utils/fixed_format.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using namespace mod_fixed_format;
using Clock = std::chrono::steady_clock;

// Elapsed wall time on the steady clock, in seconds as a double.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int n_steps = 10958;  // 30 years of days
    constexpr int n_watersheds = 100;
    // Column-major layout: watershed w's 10958 days are contiguous, at index w * n_steps + t.
    std::vector<float> values(static_cast<std::size_t>(n_steps) * n_watersheds);
    std::mt19937 random(1);
    std::lognormal_distribution<float> flow(0.0f, 2.0f);
    for (auto& v : values) v = flow(random);
    // Every 17th value (indices 0, 17, 34, ...) is replaced by 1e20.
    for (std::size_t i = 0; i < values.size(); i += 17) values[i] = 1e20f;

    const auto start_day = std::chrono::sys_days{std::chrono::year{1990} / 1 / 1};
    const auto path = std::filesystem::temp_directory_path() / "talvix-format-bench.csv";

    for (const Fixed_field field : {F15_5, F19_5}) {
        const auto start = Clock::now();
        std::string text;
        // Reserves (n_steps + 1) lines of 20 + 100 * (width + 1) bytes, so for F15.5 10959 * 1620,
        // about 17.8 MB.
        text.reserve(static_cast<std::size_t>(n_steps + 1) * (20 + n_watersheds * (field.width + 1)));
        Line line(text);
        line.text("Date", A19);
        // The header row holds "Date" in A19, then the watershed numbers 1 to 100 in I15.
        for (int w = 0; w < n_watersheds; ++w) line.integer(w + 1, I15);
        line.end();
        for (int t = 0; t < n_steps; ++t) {
            line.datetime(std::chrono::sys_seconds{start_day + std::chrono::days{t}});
            for (int w = 0; w < n_watersheds; ++w)
                line.fixed(values[static_cast<std::size_t>(w) * n_steps + static_cast<std::size_t>(t)], field);
            line.end();
        }
        // Both times run from the same `start`, so `written` includes the formatting.
        const double formatted = seconds_since(start);
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        const double written = seconds_since(start);
        std::printf("F%d.%d: %d x %d values, %.1f MB: formatted in %.3f s, written in %.3f s\n", field.width,
                    field.decimals, n_steps, n_watersheds, static_cast<double>(text.size()) / 1e6, formatted,
                    written);
    }
    // The temporary file is overwritten by each field format and removed only after both.
    std::filesystem::remove(path);
    return 0;
}
