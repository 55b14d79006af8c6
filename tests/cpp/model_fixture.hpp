// Helpers of the model tests: a small basin in a scratch directory and model files
// naming its series.
#pragma once

#include <string>

#include "test_util.hpp"

namespace model_fixture {

// A basin in a scratch directory: 20 days of one-column rainfall and PET, and a tree of
// three watersheds (1 and 2 flow into 3).
struct Basin {
    test_util::Temp_dir dir;

    Basin() {
        std::string rain = "date rainfall\n";
        std::string pet = "date pet\n";
        for (int d = 1; d <= 20; ++d) {
            std::string day = std::to_string(d);
            if (day.size() < 2) day.insert(0, 1, '0');
            day += "/03/2004 ";
            rain += day + std::to_string(d % 4 == 0 ? 12.5 : 0.5) + "\n";
            pet += day + "1.5\n";
        }
        dir.write("rainfall.txt", rain);
        dir.write("pet.txt", pet);
        dir.write("tree3.txt", "id downstream\n1 3\n2 3\n3 0\n");
    }

    // [files] with the rainfall and PET of the basin, then the given lines.
    std::string files(const std::string& extra = "") const {
        return "[files]\nrainfall = \"" + dir.file("rainfall.txt") + "\"\npet = \"" +
               dir.file("pet.txt") + "\"\n" + extra;
    }
    std::string tree3() const { return "tree = \"" + dir.file("tree3.txt") + "\"\n"; }

    // River observations of every day for the three watersheds, written into the basin;
    // the line of [files] that names them.
    std::string riverobs() const {
        std::string obs = "date q1 q2 q3\n";
        for (int d = 1; d <= 20; ++d) {
            std::string day = std::to_string(d);
            if (day.size() < 2) day.insert(0, 1, '0');
            obs += day + "/03/2004 " + std::to_string(0.1 * d) + " " + std::to_string(0.2 * d) + " " +
                   std::to_string(0.5 + 0.01 * d) + "\n";
        }
        return "riverobs = \"" + dir.write("riverobs.txt", obs) + "\"\n";
    }

    std::string model(const std::string& text, const std::string& name = "model.toml") const {
        return dir.write(name, text);
    }
};

// The basin's tree with every watershed on the one meteorological column.
inline std::string runnable(const Basin& basin, const std::string& extra = "") {
    return basin.files(basin.tree3() + extra) + "[watershed.all.meteo]\ncolumns = [1]\n";
}

}  // namespace model_fixture
