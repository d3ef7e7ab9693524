/*
 * Checks three geometry helpers: whether two points lie on the same side of a line, which point of
 * a triangle is closest to a given point, and which triangles of a list are nearest to it. The
 * closest point is tested twice, first against short results worked out by hand and then against
 * dense sampling of slanted and obtuse triangles. The nearest search answers with positions in the
 * list, so its triangles are placed to give no hit, a tie and a single winner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "primitives/lumoGeometry.h"

namespace
{
ObjTriangle triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    ObjTriangle t;
    t.positions[0] = a;
    t.positions[1] = b;
    t.positions[2] = c;
    return t;
}

// Closest point by dense sampling of the triangle.
float sampledDistance(const ObjTriangle& t, const glm::vec3& p)
{
    // Each sample lies on the triangle, so apart from rounding the result is never below the true
    // distance, only slightly above it.
    float best = std::numeric_limits<float>::max();
    const int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        // i + j <= steps keeps s + u at most 1, which is the triangle; without it the samples
        // would fill the whole parallelogram.
        for (int j = 0; i + j <= steps; ++j) {
            const float s = float(i) / steps;
            const float u = float(j) / steps;
            const glm::vec3 q = t.positions[0] + s * (t.positions[1] - t.positions[0]) + u * (t.positions[2] - t.positions[0]);
            best = std::min(best, glm::distance(q, p));
        }
    }
    return best;
}
}

TEST(Geometry, IsSameSide)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SideCase
    {
        glm::vec3 p1, p2, a, b;
        bool expected;
    };
    // A point on the line counts as being on the same side as any other, while NaN must give
    // false, as comparisons with NaN do.
    const SideCase cases[] = {
        {{0, 1, 0}, {5, 2, 0}, {0, 0, 0}, {1, 0, 0}, true},     // both above the x axis
        {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, false},   // opposite sides
        {{3, 0, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, true},    // p1 on the line
        {{0, 0, 1}, {0, 0, 2}, {0, 0, 0}, {1, 0, 0}, true},     // same side in the xz plane
        {{nan, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, false},  // not a number
    };
    for (const SideCase& c : cases)
        EXPECT_EQ(isSameSide(c.p1, c.p2, c.a, c.b), c.expected);
}

TEST(Geometry, ClosestPointOnTriangleListedResults)
{
    const ObjTriangle t = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    struct PointCase
    {
        glm::vec3 p, expected;
    };
    // Covers the inside, all three corners and all three sides; (1, 1, 0), for example, falls on
    // the middle of the slanted side.
    const PointCase cases[] = {
        {{0.25f, 0.25f, 5}, {0.25f, 0.25f, 0}},
        {{2, -1, 0}, {1, 0, 0}},
        {{-1, -1, 0}, {0, 0, 0}},
        {{0.5f, -1, 0}, {0.5f, 0, 0}},
        {{-1, 0.5f, 0}, {0, 0.5f, 0}},
        {{1, 1, 0}, {0.5f, 0.5f, 0}},
        {{-1, 3, 0}, {0, 1, 0}},
    };
    for (const PointCase& c : cases) {
        const glm::vec3 r = closestPointOnTriangle(t, c.p);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
    }
}

// Every region of the parametric method, on triangles that are not right-angled.
TEST(Geometry, ClosestPointMatchesSampling)
{
    const ObjTriangle triangles[] = {
        triangle({0, 0, 0}, {3, 0, 0}, {2.5f, 1, 0}),
        triangle({-1, 0.5f, 2}, {1, -1, 0}, {0.3f, 2, -1}),
        triangle({0, 0, 0}, {1, 0, 0}, {-2, 0.5f, 0}),
    };
    // A fixed seed, so that the query points do not depend on the clock.
    uint32_t state = 7u;
    auto random = [&state]() {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly; dividing gives 0..1 without 1,
        // then the result is spread over -4..4, well around the triangles.
        return float(state >> 8) / float(1u << 24) * 8.0f - 4.0f;
    };
    for (const ObjTriangle& t : triangles) {
        for (int k = 0; k < 60; ++k) {
            const glm::vec3 p(random(), random(), random());
            // Sides are at most about 3.6 long, so samples lie under 0.01 apart along them and
            // 0.02 is enough tolerance.
            const glm::vec3 c = closestPointOnTriangle(t, p);
            // c lies on the triangle (its distance to the plane and to the sampled surface is tiny)...
            EXPECT_NEAR(sampledDistance(t, c), 0.0f, 0.02f);
            // ...and is no farther from p than any sampled point.
            EXPECT_LE(glm::distance(c, p), sampledDistance(t, p) + 1e-4f);
        }
    }
}

TEST(Geometry, FindNearestTriangles)
{
    const glm::vec3 p(0.56f, 0.03f, 0.73f);
    const std::vector<ObjTriangle> none;
    EXPECT_TRUE(findNearestTriangles(none, p).empty());

    // The corner (0.5, 0, 0.7) is about 0.073 from p and (0.6, 0, 0.8) about 0.086. Triangles 1
    // and 2 share the nearer corner, in different positions, and both are reported in list order.
    const std::vector<ObjTriangle> shared = {
        triangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5}),
        triangle({0.5f, 0, 0.7f}, {3, 3, 3}, {4, 4, 4}),
        triangle({9, 9, 9}, {0.5f, 0, 0.7f}, {8, 8, 8}),
        triangle({0.6f, 0, 0.8f}, {2, 2, 2}, {3, 2, 2}),
    };
    EXPECT_EQ(findNearestTriangles(shared, p), (std::vector<int>{1, 2}));

    const std::vector<ObjTriangle> single = {
        triangle({1, 1, 1}, {2, 1, 1}, {1, 2, 1}),
        triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
    };
    EXPECT_EQ(findNearestTriangles(single, p), (std::vector<int>{1}));
}
