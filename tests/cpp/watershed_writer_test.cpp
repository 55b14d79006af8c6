// The written [watershed] part of trees whose watersheds differ in every way the writer
// distinguishes, against golden files: the text must stay byte for byte the same
// whatever the writer does to be fast.
#include "records/watershed_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "parameters/watershed_parameters.hpp"
#include "test_util.hpp"

namespace {

namespace wp = mod_watershed_parameters;

// How the watersheds of one tree are made.
struct Shape {
    // Watershed ids in tree order, which may be scattered, negative or repeated. Their count sets
    // the number of watersheds n, and reservoirs and influences are indexed with the same
    // positions, so each needs at least n entries.
    std::vector<int> ids;
    // Each count becomes the size of that watershed's reservoir list, and the largest count sets
    // how many rounds of reservoir parameters are drawn.
    std::vector<int> reservoirs;  // groundwater reservoirs of each watershed
    std::vector<int> influences;  // influence stores of each watershed; -1: no list
    // Seeds the mt19937, so a case draws the same values on every run and its golden file keeps
    // matching.
    std::uint32_t seed = 1;
    // Limits spread to modes 0 and 2.
    bool ties_only = false;  // every field either agrees or splits evenly between two values
};

// Spreads values over the watersheds: per field, one of shared by all, a majority with one
// or two exceptions, an even split between two values, or a value drawn per watershed.
class Spreader {
public:
    // A single generator serves every field, so what a field gets depends on all the draws made
    // before it. Reordering or adding a spread call shifts every later field and the written text.
    Spreader(std::size_t n, std::uint32_t seed, bool ties_only) : n_(n), random_(seed), ties_only_(ties_only) {}

    // For each watershed, an index into a pool of `size` values.
    std::vector<std::size_t> spread(std::size_t size) {
        // Mode 0, and also mode 4, keeps this: every watershed takes the one pool index drawn
        // here.
        std::vector<std::size_t> out(n_, draw(size));
        // With ties_only, 0 or 1 becomes mode 0 or 2. Otherwise the mode is one of five; for
        // example, random_() giving 7 yields 7 % 5 = 2, an even split.
        const std::uint32_t mode = ties_only_ ? random_() % 2 * 2 : random_() % 5;
        if (mode == 1) {
            // One or two random watersheds get a fresh index. The same watershed can be hit twice,
            // and the fresh index can equal the shared one.
            const std::uint32_t exceptions = 1 + random_() % 2;
            for (std::uint32_t e = 0; e < exceptions; ++e) out[draw(n_)] = draw(size);
        } else if (mode == 2) {
            // The offset 1 + draw(size - 1) lies in 1..size-1, so other differs from out[0]
            // whenever size > 1. For example, size 8, out[0] = 5 and a draw of 3 give (5 + 1 + 3)
            // % 8 = 1. For size 1 it wraps back to index 0.
            const std::size_t other = (out[0] + 1 + draw(size - 1)) % size;
            // Odd positions take the other value. With even n the split is exactly half and half;
            // with odd n the first value keeps one more watershed.
            for (std::size_t i = 1; i < n_; i += 2) out[i] = other;
        } else if (mode == 3) {
            // Each watershed draws its own index independently.
            for (auto& k : out) k = draw(size);
        }
        return out;
    }

    // Maps the indices from spread back to pool entries, so the order of a pool decides which
    // value an index means.
    template <class T>
    std::vector<T> values(const std::vector<T>& pool) {
        std::vector<T> out;
        for (const std::size_t k : spread(pool.size())) out.push_back(pool[k]);
        return out;
    }

private:
    std::size_t n_;
    std::mt19937 random_;
    bool ties_only_;

    // A pool of zero or one value always yields index 0, so no modulo by zero happens.
    std::size_t draw(std::size_t size) { return size <= 1 ? 0 : random_() % size; }
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
// Covers both signed zeros, a tiny value, the largest finite float, NaN and infinity.
const std::vector<float> reals{0.0f, -0.0f, 1.5f, 2.0f, 1e-30f, nan, 3.4028235e38f, inf};
const std::vector<bool> flags{false, true};
const std::vector<int> integers{0, 1, 2, -3};
// Holds a blank-padded "no   " beside "no".
const std::vector<std::string> losses{"no", "loss", "groundwater", "no   "};

// Every component of the parameter, in each watershed that `at` gives it in.
template <class At>
void spread_parameter(Spreader& s, std::size_t n, At at) {
    // All six pools are drawn before the loop, even when at gives nullptr for every watershed.
    // This keeps the random stream advancing the same way whatever the shape.
    const auto value = s.values(reals);
    const auto lower = s.values(reals);
    const auto upper = s.values(reals);
    const auto opti = s.values(flags);
    const auto sameas = s.values(integers);
    // With two of the three entries true, has_bounds comes out true more often in the drawn modes.
    const auto has_bounds = s.values(std::vector<bool>{true, true, false});
    // A nullptr from at skips that watershed but not its draws.
    for (std::size_t i = 0; i < n; ++i)
        if (Parameter* p = at(i)) *p = {value[i], lower[i], upper[i], opti[i], sameas[i], has_bounds[i]};
}

// Draws one value per watershed and passes it, with its watershed, to the setter.
template <class T, class Set>
void spread_field(Spreader& s, std::vector<Watershed>& ws, const std::vector<T>& pool, Set set) {
    const auto v = s.values(pool);
    for (std::size_t i = 0; i < ws.size(); ++i) set(ws[i], v[i]);
}

// Builds a Watershed_record with n watersheds whose ids and store counts come from shape. Every
// other field comes from one Spreader, in the fixed order below.
Watershed_record varied_record(const Shape& shape) {
    const std::size_t n = shape.ids.size();
    std::vector<Watershed> ws(n);
    for (std::size_t i = 0; i < n; ++i) {
        ws[i].id = shape.ids[i];
        // index is the position in the vector, independent of id, so repeated ids still get
        // distinct indices.
        ws[i].index = static_cast<int>(i);
        ws[i].groundwater.reservoirs.emplace(static_cast<std::size_t>(shape.reservoirs[i]));
        // A negative count skips init_influences. The influence loop below checks
        // influence.groundwater before indexing it.
        if (shape.influences[i] >= 0) ws[i].influence.init_influences(shape.influences[i]);
    }
    Spreader s(n, shape.seed, shape.ties_only);
    using W = Watershed&;
    using Reals = std::optional<std::vector<float>>;
    using Ints = std::optional<std::vector<int>>;

    // Includes an absent name, names differing only by trailing blanks, and a non-ASCII name.
    spread_field(s, ws, std::vector<std::optional<std::string>>{std::nullopt, "North", "North  ", "South", "Basin", "Basin 2", "Rivière"},
                 [](W w, const auto& v) { w.name = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.is_confluence = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.unit_time_step = v; });
    // Separates an absent list from an empty one, and tells apart two orders of the same columns.
    spread_field(s, ws, std::vector<Ints>{std::nullopt, std::vector<int>{}, std::vector{0}, std::vector{0, 1}, std::vector{1, 0}},
                 [](W w, const Ints& v) { w.meteo.columns = v; });
    spread_field(s, ws, std::vector<Reals>{std::nullopt, std::vector{1.0f}, std::vector{0.5f, 0.5f}, std::vector{nan}},
                 [](W w, const Reals& v) { w.meteo.weights = v; });
    spread_field(s, ws, reals, [](W w, float v) { w.forecast.river.halflife = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.forecast.river.halflife_estimation = v; });
    spread_field(s, ws, reals, [](W w, float v) { w.forecast.groundwater.halflife = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.forecast.groundwater.halflife_estimation = v; });
    spread_field(s, ws, reals, [](W w, float v) { w.river.weight = v; });
    const std::vector<Reals> obslims{std::nullopt, std::vector{0.0f, 10.0f}, std::vector{0.0f, 11.0f}};
    spread_field(s, ws, obslims, [](W w, const Reals& v) { w.river.obslim = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.progressive.pet_decrease = v; });
    spread_field(s, ws, losses, [](W w, const std::string& v) { w.transfer.overflow.loss = v; });
    spread_field(s, ws, reals, [](W w, float v) { w.groundwater.weight = v; });
    spread_field(s, ws, obslims, [](W w, const Reals& v) { w.groundwater.obslim = v; });
    spread_field(s, ws, integers, [](W w, int v) { w.groundwater.observed_reservoir = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.groundwater.direct_reservoir_pumping = v; });
    spread_field(s, ws, flags, [](W w, bool v) { w.groundwater.storage.regression = v; });
    // One spread_parameter per fixed_table entry, in table order.
    for (const auto& e : wp::fixed_table)
        spread_parameter(s, n, [&](std::size_t i) { return &wp::parameter(ws[i], e.which); });

    // Returns the largest count, starting from 0, so an influence count of -1 adds no round.
    const auto largest = [](const std::vector<int>& counts) {
        int m = 0;
        for (const int c : counts) m = std::max(m, c);
        return static_cast<std::size_t>(m);
    };
    // Round k sets the k-th reservoir of every watershed that has one. In the mixed case, counts
    // {3,1,2,3,3,2,1} give 3 rounds, and round 2 writes only positions 0, 3 and 4.
    for (std::size_t k = 0; k < largest(shape.reservoirs); ++k) {
        const auto store = [&](std::size_t i) -> Groundwater_reservoir* {
            auto& list = *ws[i].groundwater.reservoirs;
            return k < list.size() ? &list[k] : nullptr;
        };
        for (const auto& e : wp::reservoir_table)
            spread_parameter(s, n, [&](std::size_t i) { return store(i) ? &wp::parameter(*store(i), e.which) : nullptr; });
        // One loss draw per round, made even for watersheds without a k-th reservoir.
        const auto loss = s.values(losses);
        for (std::size_t i = 0; i < n; ++i)
            if (store(i)) store(i)->overflow.loss = loss[i];
    }
    // In the mixed case, influences {2,3,-1,2,0,2,3} give 3 rounds. The watershed with -1 always
    // yields nullptr.
    for (std::size_t k = 0; k < largest(shape.influences); ++k) {
        const auto store = [&](std::size_t i) -> Pumping_reservoir* {
            if (!ws[i].influence.groundwater) return nullptr;
            auto& list = *ws[i].influence.groundwater;
            return k < list.size() ? &list[k] : nullptr;
        };
        for (const auto& e : wp::lag_table)
            spread_parameter(s, n, [&](std::size_t i) { return store(i) ? &wp::parameter(*store(i), e.which) : nullptr; });
    }

    Watershed_record record;
    record.keywords.init_keywords();
    // Set beside the moved vector so the count matches the list length.
    record.tree.nwatershed = static_cast<int>(n);
    record.tree.watersheds = std::move(ws);
    return record;
}

// Writes into a fresh table. An error fails the test through EXPECT_FALSE, but the text is still
// returned, so the golden comparison still runs.
std::string dump(const Watershed_record& record) {
    Toml_table root;
    Error error;
    record.dump_to_toml(root, error);
    EXPECT_FALSE(error);
    return mod_toml_tree::to_toml_string(root);
}

TEST(watershed_writer, varied_trees_are_written_as_before) {
    struct Case {
        const char* golden;
        Shape shape;
    };
    const Case cases[] = {
        // majorities with exceptions, scattered ids, reservoirs and influences that not
        // every watershed holds
        {"written_mixed.toml", {{12, 7, 30, -5, 300, 8, 9}, {3, 1, 2, 3, 3, 2, 1}, {2, 3, -1, 2, 0, 2, 3}, 11}},
        // counts tied between two values: the smaller one is the majority
        {"written_ties.toml", {{1, 2, 3, 4}, {2, 2, 2, 2}, {1, 1, 1, 1}, 5, true}},
        {"written_one.toml", {{5}, {2}, {2}, 7}},
        // a repeated id writes both watersheds into one section
        {"written_repeated_id.toml", {{4, 9, 4}, {1, 2, 1}, {-1, -1, -1}, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // read_file of the golden file must equal the written text byte for byte; SCOPED_TRACE
        // names the golden file in any failure.
        const std::string written = dump(varied_record(c.shape));
        EXPECT_EQ(written, test_util::read_file(test_util::data_path(c.golden)));
    }
}

}  // namespace
