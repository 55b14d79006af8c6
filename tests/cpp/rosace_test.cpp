#include "utils/rosace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "parameters/parameter.hpp"

namespace {

using mod_rosace::Rotation_work;
using mod_rosace::rotate;
using mod_rosace::search;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float tol = 1e-6f;

using Function = std::function<float(const std::vector<float>&)>;

Parameter bounded(float value, float lower, float upper) {
    Parameter p;
    p.value = value;
    p.lower = lower;
    p.upper = upper;
    p.opti = true;
    return p;
}

// Stands for the model run: records every evaluation, gives its starting point at
// iteration 0 and otherwise reads back the candidate clamped into its bounds.
struct Recorder {
    std::vector<Parameter> start;
    Function f;
    std::vector<int> iterations;
    std::vector<std::vector<float>> received;   // values of x as passed
    std::vector<std::vector<float>> read_back;  // values of x_out as returned
    std::vector<float> objective_values;

    Recorder(std::vector<Parameter> s, Function fn) : start(std::move(s)), f(std::move(fn)) {}

    void run(int maxit, std::optional<int> fixed = std::nullopt) {
        search(static_cast<int>(start.size()), maxit, tol, fixed,
               [this](std::span<const Parameter> x, int iteration, float& value, std::span<Parameter> x_out) {
                   iterations.push_back(iteration);
                   std::vector<float> in, out;
                   for (std::size_t j = 0; j < x.size(); ++j) {
                       in.push_back(x[j].value);
                       x_out[j] = iteration == 0 ? start[j] : x[j];
                       x_out[j].value = std::min(std::max(x_out[j].value, x_out[j].lower), x_out[j].upper);
                       out.push_back(x_out[j].value);
                   }
                   received.push_back(in);
                   read_back.push_back(out);
                   value = f(out);
                   objective_values.push_back(value);
               });
    }

    // Values of the trial points, evaluation 1 on.
    std::vector<float> trials(std::size_t j) const {
        std::vector<float> v;
        for (std::size_t e = 1; e < received.size(); ++e) v.push_back(received[e][j]);
        return v;
    }
};

void expect_values(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << "evaluation " << i + 1;
}

float bowl(const std::vector<float>& x) {
    // Correlated quadratic with its minimum 0 at (1, -2, 0.5, 3) (as many as given).
    const float centre[] = {1.0f, -2.0f, 0.5f, 3.0f};
    float f = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float d = x[i] - centre[i];
        f += float(i + 1) * d * d;
        if (i > 0) f += 0.8f * d * (x[i - 1] - centre[i - 1]);
    }
    return f;
}

float rosenbrock(const std::vector<float>& x) {
    float f = 0.0f;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const float a = x[i + 1] - x[i] * x[i];
        const float b = 1.0f - x[i];
        f += 100.0f * a * a + b * b;
    }
    return f;
}

TEST(rosace, evaluation_count) {
    const std::vector<Parameter> three = {bounded(0, -5, 5), bounded(0, -5, 5), bounded(0, -5, 5)};
    struct Case {
        const char* name;
        std::vector<Parameter> start;
        int maxit;
        std::size_t evaluations;
    } const cases[] = {
        {"no parameter: nothing evaluated", {}, 10, 0},
        {"maxit 0: the start only", three, 0, 1},
        {"negative maxit: the start only", three, -4, 1},
        {"maxit 1", three, 1, 2},
        {"maxit 60", three, 60, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r(c.start, bowl);
        r.run(c.maxit);
        ASSERT_EQ(r.iterations.size(), c.evaluations);
        for (std::size_t e = 0; e < r.iterations.size(); ++e) EXPECT_EQ(r.iterations[e], static_cast<int>(e));
    }
}

TEST(rosace, first_trial_moves_the_first_parameter_clamped) {
    struct Case {
        const char* name;
        float first;
        float expected;
    } const cases[] = {
        {"inside the bounds", 0.5f, 0.6f},
        {"clamped to the upper bound", 0.95f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r({bounded(c.first, 0, 1), bounded(0.5f, 0, 1)}, bowl);
        r.run(1);
        ASSERT_EQ(r.received.size(), 2u);
        EXPECT_NEAR(r.received[1][0], c.expected, 1e-6f);
        EXPECT_EQ(r.received[1][1], 0.5f);
    }
}

TEST(rosace, one_parameter_steps) {
    const Function parabola = [](const std::vector<float>& x) { return (x[0] - 1.0f) * (x[0] - 1.0f); };
    struct Case {
        const char* name;
        Function f;
        Parameter start;
        int maxit;
        std::vector<float> trials;
    } const cases[] = {
        // Success triples the step; the failure at 4 goes back to 1.3 and tries -1.35.
        {"(x - 1)^2 from 0", parabola, bounded(0, -10, 10), 5, {0.1f, 0.4f, 1.3f, 4.0f, -0.05f}},
        // At the upper bound the clamped trial stays put: a success without displacement,
        // so the step turns to -0.1; the failure at 0.9 halves it back towards the bound.
        {"at the upper bound", [](const std::vector<float>& x) { return -x[0]; }, bounded(1, 0, 1), 5,
         {1.0f, 0.9f, 1.0f, 0.9f, 1.0f}},
        // An objective that is not a number fails: back to 0, step -0.05.
        {"nan objective fails",
         [parabola](const std::vector<float>& x) { return x[0] > 0.075f ? nan : parabola(x); }, bounded(0, -10, 10),
         4, {0.1f, -0.05f, 0.025f, 0.1f}},
        // A start without a finite objective leaves nothing to compare a trial with: the
        // search ends there.
        {"nan start", [parabola](const std::vector<float>& x) { return x[0] == 0.0f ? nan : parabola(x); },
         bounded(0, -10, 10), 2, {}},
        {"infinite start",
         [parabola](const std::vector<float>& x) {
             return x[0] == 0.0f ? std::numeric_limits<float>::infinity() : parabola(x);
         },
         bounded(0, -10, 10), 2, {}},
        // A change below tol^2 away from the bounds: the point and the step length stay.
        {"flat objective", [](const std::vector<float>&) { return 2.0f; }, bounded(0.5f, 0, 1), 3,
         {0.6f, 0.6f, 0.6f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r({c.start}, c.f);
        r.run(c.maxit);
        expect_values(r.trials(0), c.trials);
    }
}

TEST(rosace, two_stages_without_move_end_the_search) {
    // Every parameter on its upper bound with the minimum beyond: each direction succeeds
    // without displacement, then fails inside. No move is accumulated, so the stage
    // restarts from the axes once and then the search stops: 1 + 2 x (3 + 3) evaluations.
    const std::vector<Parameter> start(3, bounded(1, 0, 1));
    Recorder r(start, [](const std::vector<float>& x) { return -(x[0] + x[1] + x[2]); });
    r.run(100);
    ASSERT_EQ(r.received.size(), 13u);
    for (int stage = 0; stage < 2; ++stage)
        for (std::size_t i = 0; i < 3; ++i) {
            std::vector<float> blocked(3, 1.0f), inside(3, 1.0f);
            inside[i] = 0.9f;
            const std::size_t first = 1 + static_cast<std::size_t>(stage) * 6 + i;
            EXPECT_EQ(r.received[first], blocked) << first;
            const std::vector<float>& trial = r.received[first + 3];
            for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(trial[j], inside[j], 1e-6f) << first + 3;
        }
}

// Every trial lies on an axis through a point evaluated before it (the directions are
// the axes) when each differs from some earlier evaluated point in one value at most.
bool trials_follow_the_axes(const Recorder& r) {
    std::vector<std::vector<float>> seen;
    for (std::size_t e = 0; e < r.received.size(); ++e) {
        std::vector<float> point = r.received[e];
        if (e == 0) {
            point.clear();
            for (const Parameter& p : r.start) point.push_back(p.value);
        } else {
            const bool on_axis = std::any_of(seen.begin(), seen.end(), [&](const std::vector<float>& s) {
                int differ = 0;
                for (std::size_t j = 0; j < s.size(); ++j) differ += s[j] != point[j];
                return differ <= 1;
            });
            if (!on_axis) return false;
        }
        seen.push_back(point);
    }
    return true;
}

TEST(rosace, directions_stay_the_axes_with_two_parameters_or_when_fixed) {
    // A narrow valley along the diagonal: a rotating search leaves the axes at once.
    const Function valley = [](const std::vector<float>& x) {
        const float a = x[0] - x[1];
        const float b = x[0] + x[1] - 2.0f;
        float f = 100.0f * a * a + b * b;
        for (std::size_t i = 2; i < x.size(); ++i) f += (x[i] - 0.5f) * (x[i] - 0.5f);
        return f;
    };
    const Parameter p = bounded(-2, -5, 5);
    {
        SCOPED_TRACE("two parameters");
        Recorder r({p, p}, valley);
        r.run(300);
        EXPECT_TRUE(trials_follow_the_axes(r));
    }
    {
        SCOPED_TRACE("three parameters, fixed directions");
        Recorder r({p, p, p}, valley);
        r.run(300, 1);
        EXPECT_TRUE(trials_follow_the_axes(r));
    }
    {
        SCOPED_TRACE("three parameters, fixed directions 0 means rotating");
        Recorder r({p, p, p}, valley);
        r.run(300, 0);
        EXPECT_FALSE(trials_follow_the_axes(r));
    }
}

// Columns of an n x n column-major matrix are orthonormal and finite.
void expect_orthonormal(const std::vector<float>& d, int n) {
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            float dot = 0.0f;
            for (int r = 0; r < n; ++r) dot += d[std::size_t(r + a * n)] * d[std::size_t(r + b * n)];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f) << "columns " << a << ", " << b;
        }
}

TEST(rosace, rotation_towards_the_progress) {
    const float h = 1.0f / std::sqrt(2.0f);
    const std::vector<float> axes = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<float> directions;
        std::vector<float> moves;
        std::vector<float> expected;
    } const cases[] = {
        {"moves along the first axis give the axes back", axes, {2, 0, 0}, axes},
        {"no move at all", axes, {0, 0, 0}, axes},
        {"progress at most 1e-7 in squares: first axis", axes, {0, 2e-4f, 0}, axes},
        {"diagonal progress", axes, {1, 1, 0}, {h, h, 0, -h, h, 0, 0, 0, 1}},
        // The first parameter held on its bound all stage: the later residuals vanish and
        // the next axes with a part outside the directions built fill in.
        {"first parameter held", axes, {0, 1, 0}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {"first parameter held, two moving", axes, {0, 1, 1}, {0, h, h, 0, h, -h, 1, 0, 0}},
        {"turned directions", {h, h, 0, -h, h, 0, 0, 0, 1}, {3, 0, 0}, {h, h, 0, -h, h, 0, 0, 0, 1}},
    };
    Rotation_work work;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> d = c.directions;
        rotate(c.moves, d, work);
        for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-6f) << i;
        expect_orthonormal(d, 3);
    }
}

TEST(rosace, rotation_stays_orthonormal_for_any_moves) {
    // Every pattern of zero and non-zero moves in four dimensions, from turned directions.
    const std::vector<float> start = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, -0.5f,
                                      0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f};
    Rotation_work work;
    for (int pattern = 0; pattern < 16; ++pattern) {
        SCOPED_TRACE(pattern);
        std::vector<float> moves(4, 0.0f);
        for (int i = 0; i < 4; ++i)
            if (pattern & (1 << i)) moves[std::size_t(i)] = 0.3f * float(i + 1);
        std::vector<float> d = start;
        rotate(moves, d, work);
        expect_orthonormal(d, 4);
    }
}

TEST(rosace, parameter_held_on_its_bound_keeps_candidates_defined) {
    // The first parameter's minimum lies beyond its upper bound, so it never moves while
    // the other two do; the rotated directions must stay usable.
    Recorder r({bounded(1, 0, 1), bounded(0, -5, 5), bounded(0, -5, 5)}, [](const std::vector<float>& x) {
        return (x[0] - 3.0f) * (x[0] - 3.0f) + (x[1] - 2.0f) * (x[1] - 2.0f) + (x[2] + 1.0f) * (x[2] + 1.0f) +
               0.5f * (x[1] - 2.0f) * (x[2] + 1.0f);
    });
    r.run(400);
    for (std::size_t e = 1; e < r.received.size(); ++e)
        for (std::size_t j = 0; j < 3; ++j) {
            const float v = r.received[e][j];
            ASSERT_TRUE(std::isfinite(v)) << "evaluation " << e;
            ASSERT_GE(v, r.start[j].lower);
            ASSERT_LE(v, r.start[j].upper);
        }
    const auto best = std::min_element(r.objective_values.begin(), r.objective_values.end());
    EXPECT_NEAR(*best, 4.0f, 1e-3f);
}

TEST(rosace, converges_on_smooth_functions) {
    struct Case {
        const char* name;
        Function f;
        std::vector<Parameter> start;
        int maxit;
        std::vector<float> minimum;
        float precision;
    } const cases[] = {
        {"correlated bowl in four dimensions", bowl,
         {bounded(0, -10, 10), bounded(0, -10, 10), bounded(0, -10, 10), bounded(0, -10, 10)}, 2000,
         {1, -2, 0.5f, 3}, 1e-2f},
        {"Rosenbrock in three dimensions", rosenbrock, {bounded(-1.2f, -5, 5), bounded(1, -5, 5), bounded(1, -5, 5)},
         5000, {1, 1, 1}, 5e-2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r(c.start, c.f);
        r.run(c.maxit);
        const auto best = std::min_element(r.objective_values.begin(), r.objective_values.end());
        EXPECT_LT(*best, 1e-3f);
        const std::vector<float>& x = r.read_back[std::size_t(best - r.objective_values.begin())];
        for (std::size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.minimum[j], c.precision) << j;
    }
}

}  // namespace
