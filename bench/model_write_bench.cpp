// Cost of writing a model back as a model file (parameters.toml) for large synthetic
// trees, and of reading its watershed part back, so that both stay linear in the
// number of watersheds. Usage: model_write_bench [runs [n ...]] (default 3 runs of
// 1000 and 10000 watersheds); the best run of each size is reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/toml_utils.hpp"
#include "records/toml_tree.hpp"
#include "records/watershed_record.hpp"
#include "synthetic_basin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool write_model(const Tree& tree, const std::string& path, Error& error) {
    Simulation_settings settings;
    settings.name = "synthetic";
    mod_toml_utils::to_toml(path, Files{}, Input_format{}, Output_settings{}, settings,
                            Optimization_settings{}, Forecast_settings{}, tree, error);
    return !error;
}

// Parses the file, then reads its watershed part into a tree of the same ids.
bool read_model(int n, const std::string& path, double& parse_s, double& load_s, Error& error) {
    Watershed_record record;
    record.keywords.init_keywords();
    record.tree = synthetic_basin::synthetic_tree(n);
    Toml_table root;
    Toml_context context;
    auto start = Clock::now();
    mod_toml_tree::parse_file(path, root, context, error);
    parse_s = seconds_since(start);
    start = Clock::now();
    if (!error) record.load_from_toml(root, context, error);
    load_s = seconds_since(start);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000};
    // a name of its own, so that runs side by side do not share the file
    const auto path = (std::filesystem::temp_directory_path() /
                       ("talvix-model-write-bench-" + std::to_string(std::random_device{}()) + ".toml"))
                          .string();

    for (const int n : sizes) {
        const Tree tree = synthetic_basin::synthetic_tree(n);
        double best_write = 1e30;
        double best_parse = 1e30;
        double best_load = 1e30;
        Error error;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            if (!write_model(tree, path, error)) break;
            best_write = std::min(best_write, seconds_since(start));
            double parse_s = 0.0;
            double load_s = 0.0;
            if (!read_model(n, path, parse_s, load_s, error)) break;
            best_parse = std::min(best_parse, parse_s);
            best_load = std::min(best_load, load_s);
        }
        if (error) {
            std::printf("%s\n", error->message.c_str());
            return 1;
        }
        std::printf("model file: %d watersheds, %.1f MB: written in %.3f s; read back: parsed in %.3f s, "
                    "watershed part loaded in %.3f s (best of %d)\n",
                    n, static_cast<double>(std::filesystem::file_size(path)) / 1e6, best_write, best_parse,
                    best_load, runs);
    }
    std::filesystem::remove(path);
    return 0;
}
