#include "records/maxcount.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string_view>

#include "utils/text.hpp"

namespace {

// Sorts a copy, then takes the longest run of equal neighbours; the sort only needs to
// put equal values side by side and the smallest first, so ties go to the smallest.
template <class T, class Less, class Equal>
T most_frequent(std::span<const T> values, Less less, Equal equal) {
    if (values.empty()) return T{};
    std::vector<T> work(values.begin(), values.end());
    std::stable_sort(work.begin(), work.end(), less);
    std::size_t best = 0;
    std::size_t best_count = 0;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= work.size(); ++i) {
        if (i < work.size() && equal(work[i - 1], work[i])) continue;
        if (i - start > best_count) {
            best = start;
            best_count = i - start;
        }
        start = i;
    }
    return work[best];
}

// A strict weak order on floats: numbers ascending, every NaN after them.
bool real_less(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Byte order of the two texts blank-padded to the same length.
int compare_padded(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

template <class T, class Field>
std::vector<T> component(std::span<const Parameter> values, Field field) {
    std::vector<T> out;
    out.reserve(values.size());
    for (const Parameter& p : values) out.push_back(p.*field);
    return out;
}

}  // namespace

namespace mod_maxcount {

float real_maxcount(std::span<const float> values) {
    return most_frequent(values, real_less, [](float a, float b) { return a == b; });
}

int int_maxcount(std::span<const int> values) {
    return most_frequent(values, std::less<int>{}, std::equal_to<int>{});
}

std::int64_t int_8_maxcount(std::span<const std::int64_t> values) {
    return most_frequent(values, std::less<std::int64_t>{}, std::equal_to<std::int64_t>{});
}

std::string char_maxcount(std::span<const std::string> values) {
    const std::string best = most_frequent(
        values, [](const std::string& a, const std::string& b) { return compare_padded(a, b) < 0; },
        [](const std::string& a, const std::string& b) { return compare_padded(a, b) == 0; });
    return std::string(mod_text::trim_right(best));
}

bool bool_maxcount(const std::vector<bool>& values) {
    const auto t = std::count(values.begin(), values.end(), true);
    return static_cast<float>(t) >= 0.5f * static_cast<float>(values.size());
}

Parameter par_maxcount(std::span<const Parameter> values) {
    Parameter out;
    if (values.empty()) return out;
    out.value = real_maxcount(component<float>(values, &Parameter::value));
    out.lower = real_maxcount(component<float>(values, &Parameter::lower));
    out.upper = real_maxcount(component<float>(values, &Parameter::upper));
    out.opti = bool_maxcount(component<bool>(values, &Parameter::opti));
    out.sameas = int_maxcount(component<int>(values, &Parameter::sameas));
    out.has_bounds = values.front().has_bounds;
    return out;
}

}  // namespace mod_maxcount
