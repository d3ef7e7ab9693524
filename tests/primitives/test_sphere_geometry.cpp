// Sphere geometry, built without OpenGL.
#include <gtest/gtest.h>

#include <cmath>

#include "primitives/lumoOverlayGeometry.h"

namespace
{
// Compares component by component with an absolute tolerance, so a failure names the axis that is
// off. The default of 1e-6 leaves room for float rounding near the unit sphere's coordinates.
void expectVec3(const glm::vec3& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The cross product of two edges is twice the triangle's area, so a length near zero means that
// corners coincide or lie on one line. t counts triangles, not indices: triangle 2 reads indices
// 6, 7 and 8.
bool degenerate(const lumoOverlayGeometry& g, size_t t)
{
    const glm::vec3& a = g.vertices[g.indices[3 * t]].position;
    const glm::vec3& b = g.vertices[g.indices[3 * t + 1]].position;
    const glm::vec3& c = g.vertices[g.indices[3 * t + 2]].position;
    return glm::length(glm::cross(b - a, c - a)) < 1e-9f;
}
}

TEST(SphereGeometry, CountsFollowStacksAndSlices)
{
    struct Case
    {
        uint16_t stacks, slices;
        size_t vertices, indices;
    };
    // A stacks x slices grid has stacks * slices vertices and 6 * (stacks - 1) * (slices - 1)
    // indices. 12 x 12 gives 144 and 6 * 11 * 11 = 726; 3 x 5 and 5 x 3 both give 15 and 48.
    const Case cases[] = {
        {12, 12, 144, 726}, {2, 2, 4, 6}, {3, 5, 15, 48}, {5, 3, 15, 48}, {2, 100, 200, 594},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stacks << " x " << c.slices);
        const lumoOverlayGeometry g = lumoSphereGeometry(c.stacks, c.slices);
        EXPECT_EQ(g.vertices.size(), c.vertices);
        EXPECT_EQ(g.indices.size(), c.indices);
        for (uint16_t i : g.indices)
            EXPECT_LT(i, g.vertices.size());
    }
}

TEST(SphereGeometry, MarkerSphereValues)
{
    const lumoOverlayGeometry g = lumoSphereGeometry(12, 12);
    // Fatal on purpose: the fixed subscripts below, up to 143, would read past the end of a
    // shorter vector.
    ASSERT_EQ(g.vertices.size(), 144u);

    const lumoPrimitiveVertex& first = g.vertices[0];
    expectVec3(first.position, 0, -1, 0);
    EXPECT_EQ(first.texCoord, glm::vec2(0, 0));
    expectVec3(first.normal, 0, -1, 0);

    // Ring 11, slice 11 is vertex 11 * 12 + 11 = 143, at the north pole with both texture
    // coordinates at 1.
    const lumoPrimitiveVertex& last = g.vertices[143];
    expectVec3(last.position, 0, 1, 0);
    EXPECT_FLOAT_EQ(last.texCoord.x, 1.0f);
    EXPECT_FLOAT_EQ(last.texCoord.y, 1.0f);

    // The first cell joins slices 0 and 1 of ring 0 (vertices 0, 1) to those of ring 1 (vertices
    // 12, 13), as triangles 0-12-13 and 13-1-0.
    const uint16_t head[6] = {0, 12, 13, 13, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.indices[i], head[i]) << i;

    // Every vertex lies on the unit sphere and its normal equals its position.
    for (const lumoPrimitiveVertex& v : g.vertices) {
        EXPECT_NEAR(glm::length(v.position), 1.0f, 1e-6f);
        EXPECT_EQ(v.normal, v.position);
    }
    // The last slice repeats the first (u = 1) on every ring.
    for (int j = 0; j < 12; ++j) {
        // Twelve slices make eleven steps of 2 pi / 11, so slice 11 has turned a full circle and
        // differs from slice 0 by rounding alone.
        expectVec3(g.vertices[j * 12 + 11].position, g.vertices[j * 12].position.x,
                   g.vertices[j * 12].position.y, g.vertices[j * 12].position.z, 1e-6f);
        EXPECT_FLOAT_EQ(g.vertices[j * 12 + 11].texCoord.x, 1.0f);
    }
    // Ring 6 of 12 lies just above the equator: y = sin(6 pi / 11 - pi / 2).
    EXPECT_NEAR(g.vertices[6 * 12].position.y, std::sin(6.0 * M_PI / 11.0 - M_PI / 2.0), 1e-6);
    // Vertex 75 is slice 3 of ring 6: the angle is 3 * 2 pi / 11 and the ring's radius is cos(6 pi
    // / 11 - pi / 2) = sin(6 pi / 11).
    EXPECT_NEAR(g.vertices[6 * 12 + 3].position.x,
                std::cos(3.0 * 2.0 * M_PI / 11.0) * std::sin(6.0 * M_PI / 11.0), 1e-6);
}

TEST(SphereGeometry, PolesGiveElevenDegenerateTrianglesEach)
{
    const lumoOverlayGeometry g = lumoSphereGeometry(12, 12);
    ASSERT_EQ(g.indices.size(), 726u);
    size_t count = 0;
    // 726 / 3 = 242 triangles. A pole ring collapses to one point, so each of the 11 cells
    // touching it has one triangle with two corners there: 2 * 11 = 22.
    for (size_t t = 0; t < 242; ++t)
        count += degenerate(g, t) ? 1 : 0;
    EXPECT_EQ(count, 22u);
}

TEST(SphereGeometry, TrianglesFaceOutwards)
{
    const lumoOverlayGeometry g = lumoSphereGeometry(8, 9);
    for (size_t t = 0; t < g.indices.size() / 3; ++t) {
        // A triangle without area has a zero normal, whose dot product could not pass the strict
        // test below.
        if (degenerate(g, t))
            continue;
        const glm::vec3& a = g.vertices[g.indices[3 * t]].position;
        const glm::vec3& b = g.vertices[g.indices[3 * t + 1]].position;
        const glm::vec3& c = g.vertices[g.indices[3 * t + 2]].position;
        // The winding a, b, c sets the normal's direction. The sphere is centred on the origin, so
        // the triangle's centroid points outwards and a positive dot product means the normal does
        // too.
        const glm::vec3 n = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(n, (a + b + c) / 3.0f), 0.0f) << "triangle " << t;
    }
}

TEST(SphereGeometry, SmallestSphere)
{
    const lumoOverlayGeometry g = lumoSphereGeometry(2, 2);
    ASSERT_EQ(g.indices.size(), 6u);
    const uint16_t expected[6] = {0, 2, 3, 3, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.indices[i], expected[i]);
}

TEST(SphereGeometry, CountsThatCannotBeBuiltGiveNothing)
{
    // Counts below 2 leave no cell. The others need more than 65535 indices, even where the
    // vertices would fit: 2 x 13108 has 26216 vertices but 6 * 13107 = 78642 indices.
    const uint16_t cases[][2] = {{0, 12}, {1, 12}, {12, 0}, {12, 1}, {256, 256}, {2, 13108}, {11000, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " x " << c[1]);
        EXPECT_FALSE(lumoSphereCountsFit(c[0], c[1]));
        const lumoOverlayGeometry g = lumoSphereGeometry(c[0], c[1]);
        EXPECT_TRUE(g.vertices.empty());
        EXPECT_TRUE(g.indices.empty());
    }
    // The largest index count that still fits: 6 x 1 x 10922 = 65532.
    EXPECT_TRUE(lumoSphereCountsFit(2, 10923));
    EXPECT_EQ(lumoSphereGeometry(2, 10923).indices.size(), 65532u);
}
