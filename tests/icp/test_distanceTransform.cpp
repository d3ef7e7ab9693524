/*
 * Checks the distance transform against distances worked out independently, by brute force over
 * the cells or by hand for single lookups. Points go in as three coordinate arrays, and cellOf
 * repeats the mapping from coordinate to cell so that a test can tell which cells hold a feature.
 * Grid size and expand factor are set before build, and distance answers only after a build that
 * ran to its end. The remaining tests cover rebuilding one object, stopping a build from a
 * callback and refusing unusable input.
 */
#include <gtest/gtest.h>

#include "icp/lumoDistanceTransform3D.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Keeps one array per axis because build takes three coordinate pointers and a count. The arrays
// stay equally long as long as points enter through add, and count relies on that by reading x
// alone.
struct Points {
    std::vector<double> x, y, z;
    void add(double a, double b, double c)
    {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
    }
    int count() const { return int(x.size()); }
};

// Rounds to the nearest cell by adding 0.5 and truncating. Only the upper end is clamped: on a
// grid of 8, a value that rounds to 8 gives cell 7. A coordinate well below the minimum would give
// a negative index, so callers pass coordinates inside the box.
int cellOf(double c, double minimum, const lumoDistanceTransform3D &dt)
{
    return std::min(int((c - minimum) * dt.scale() + 0.5), dt.gridSize() - 1);
}

// Every cell against the brute-force distance to the nearest feature cell.
void expectExact(const Points &p, int size, double expand)
{
    lumoDistanceTransform3D dt;
    dt.setGridSize(size);
    dt.setExpandFactor(expand);
    dt.build(p.x.data(), p.y.data(), p.z.data(), p.count());
    std::vector<std::array<int, 3>> features;
    for (int i = 0; i < p.count(); ++i)
        features.push_back({ cellOf(p.x[size_t(i)], dt.xMin(), dt), cellOf(p.y[size_t(i)], dt.yMin(), dt),
                             cellOf(p.z[size_t(i)], dt.zMin(), dt) });
    int wrong = 0;
    for (int k = 0; k < size; ++k)
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i) {
                // Larger than any distance in the grid, so the first feature always replaces it.
                double best = 1e300;
                for (const auto &f : features)
                    best = std::min(best, std::sqrt(double((i - f[0]) * (i - f[0]) + (j - f[1]) * (j - f[1]) +
                                                           (k - f[2]) * (k - f[2]))));
                // The root is narrowed to float before the division by the scale, so expected
                // carries float rounding, which the tolerance below has to absorb.
                const float expected = float(float(best) / dt.scale());
                // The tolerance is absolute near zero and relative for large distances. The
                // increment stands after the &&, so it runs for failing cells only: the first four
                // are printed, and the check after the loops still sees the full number.
                if (std::fabs(dt.grid().at(i, j, k).dist - expected) > 1e-6f * (1 + expected) && ++wrong < 5)
                    ADD_FAILURE() << "cell " << i << " " << j << " " << k << ": " << dt.grid().at(i, j, k).dist
                                  << " instead of " << expected;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(DistanceTransform, CellsHoldTheEuclideanDistanceToTheNearestFeature)
{
    {
        SCOPED_TRACE("two points");
        Points p;
        p.add(0, 0, 0);
        p.add(1, 0.5, -0.25);
        expectExact(p, 9, 1.5);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : { 3, 12, 40 }) {
        SCOPED_TRACE(testing::Message() << n << " random points");
        Points p;
        // The draws are arguments of one call, so the compiler chooses which of them becomes x, y
        // or z. The comparison holds for any assignment, but the points may differ between
        // compilers.
        for (int i = 0; i < n; ++i)
            p.add(u(rng), u(rng), 0.5 * u(rng));
        expectExact(p, 17, 1.3);
    }
}

TEST(DistanceTransform, LookupsInsideAndBeyondTheGrid)
{
    Points p;
    p.add(0, 0, 0);
    p.add(1, 1, 1);
    lumoDistanceTransform3D dt;
    dt.setGridSize(10);
    dt.setExpandFactor(2.0);
    dt.build(p.x.data(), p.y.data(), p.z.data(), p.count());
    const double cell = 1 / dt.scale();
    EXPECT_EQ(dt.distance(0, 0, 0), 0.0f);
    EXPECT_EQ(dt.distance(1, 1, 1), 0.0f);

    // Centre of the cell at index i along x (rows y and z through the origin's cell).
    auto x = [&](double i) { return dt.xMin() + i * cell; };
    // The row through the origin's cell, since the lookups below vary x and keep y and z at 0.
    const int j = cellOf(0, dt.yMin(), dt), k = cellOf(0, dt.zMin(), dt);
    const float border = dt.grid().at(9, j, k).dist;
    struct Case {
        const char *name;
        // Position along x in cells, where whole numbers are cell centres. The two negative cases
        // subtract 0.5 to cancel the 0.5 added in rounding: -0.9 becomes -0.4 and truncates to
        // cell 0, while -1.7 becomes -1.2 and truncates to -1, one cell out. Index 12 lies three
        // cells past the last index, 9, so three cell widths are added to the border cell's
        // distance.
        double index;
        float expected;
    } cases[] = {
        { "three cells past the last", 12, float(3 / dt.scale() + border) },
        { "index -0.4 is inside", -0.4 - 0.5, dt.grid().at(0, j, k).dist },
        { "index -1.2 is one cell out", -1.2 - 0.5, float(1 / dt.scale() + dt.grid().at(0, j, k).dist) },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(dt.distance(x(c.index), 0, 0), c.expected, 1e-6f) << c.name;

    // No coordinate is out of reach of a defined answer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN result would fail as well, because comparing NaN with 0 is false.
    for (double v : { nan, 1e300, -1e300, std::numeric_limits<double>::infinity() })
        EXPECT_GE(dt.distance(v, 0, v), 0.0f) << v;
}

TEST(DistanceTransform, FarFacePointsAndRebuilds)
{
    Points p;
    p.add(-1, -0.5, 0);
    p.add(1, 0.5, 0.25);
    lumoDistanceTransform3D dt;
    dt.setGridSize(8);
    dt.setExpandFactor(1.0);
    dt.build(p.x.data(), p.y.data(), p.z.data(), p.count());
    // The far point rounds to the grid size along x and lands in the last cell.
    // A lookup there is still one cell beyond the grid.
    EXPECT_FLOAT_EQ(dt.distance(1, 0.5, 0.25), float(1 / dt.scale()));
    // Read directly from the grid, the far point's cell holds 0, which shows that the feature was
    // clamped into cell 7 and not dropped.
    EXPECT_EQ(dt.grid().at(7, cellOf(0.5, dt.yMin(), dt), cellOf(0.25, dt.zMin(), dt)).dist, 0.0f);

    // Builds again on the same object with a smaller grid. The expand factor stays at 1.0, and
    // nothing of the 8-cell grid may survive.
    dt.setGridSize(5);
    dt.build(p.x.data(), p.y.data(), p.z.data(), p.count());
    EXPECT_EQ(dt.grid().width(), 5);
    EXPECT_EQ(dt.grid().depth(), 5);
    EXPECT_EQ(dt.distance(-1, -0.5, 0), 0.0f);
}

TEST(DistanceTransform, AStopRequestEndsTheBuildUnbuilt)
{
    // A few features (filled per feature) and many (the sweeps).
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    Points few, many;
    for (int i = 0; i < 4; ++i)
        few.add(u(rng), u(rng), u(rng));
    for (int i = 0; i < 200; ++i)
        many.add(u(rng), u(rng), u(rng));
    const int size = 64;
    for (const Points *p : { &few, &many }) {
        SCOPED_TRACE(p->count());
        for (int stopAfter : { 0, 1, 5, 40 }) {
            SCOPED_TRACE(stopAfter);
            // Atomic because the build may call the request from several threads. The counter only
            // grows, so once the answer is yes it stays yes. With stopAfter 0 the very first ask
            // stops the build.
            std::atomic<int> asked{ 0 };
            lumoDistanceTransform3D dt;
            dt.setGridSize(size);
            dt.setExpandFactor(1.5);
            dt.setStopRequest([&] { return asked++ >= stopAfter; });
            dt.build(p->x.data(), p->y.data(), p->z.data(), p->count());
            EXPECT_FALSE(dt.isBuilt());
            EXPECT_THROW(dt.distance(0, 0, 0), std::logic_error);
            // Asked about once per plane of x and thread: it stopped where it was.
            EXPECT_LE(asked.load(), stopAfter + 1 + 8);
            // Without the request the same object builds in full.
            dt.setStopRequest(nullptr);
            dt.build(p->x.data(), p->y.data(), p->z.data(), p->count());
            EXPECT_TRUE(dt.isBuilt());
            EXPECT_EQ(dt.distance(p->x[0], p->y[0], p->z[0]), 0.0f);
        }
    }
}

// Each case spoils one argument and keeps the others usable, so the exception can be put down to
// that argument. Coincident points have no extent on any axis, which leaves nothing to derive a
// scale from.
TEST(DistanceTransform, RefusesMeaninglessGrids)
{
    Points two, same;
    two.add(0, 0, 0);
    two.add(1, 1, 1);
    same.add(0.5, 0.5, 0.5);
    same.add(0.5, 0.5, 0.5);
    struct Case {
        const char *name;
        const Points *points;
        int count, size;
        double expand;
    } cases[] = {
        { "no points", &two, 0, 10, 2 },         { "grid size 0", &two, 2, 0, 2 },
        { "negative grid size", &two, 2, -3, 2 }, { "expand factor 0", &two, 2, 10, 0 },
        { "coincident points", &same, 2, 10, 2 },
    };
    for (const Case &c : cases) {
        lumoDistanceTransform3D dt;
        dt.setGridSize(c.size);
        dt.setExpandFactor(c.expand);
        EXPECT_THROW(dt.build(c.points->x.data(), c.points->y.data(), c.points->z.data(), c.count),
                     std::invalid_argument)
            << c.name;
    }
    lumoDistanceTransform3D unbuilt;
    EXPECT_THROW(unbuilt.distance(0, 0, 0), std::logic_error);
    lumoDistanceGrid grid;
    EXPECT_THROW(grid.allocate(2, -1, 2), std::invalid_argument);
}

} // namespace
