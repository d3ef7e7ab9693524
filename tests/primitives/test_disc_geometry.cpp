// Disc geometry, built without OpenGL.
#include <gtest/gtest.h>

#include <cmath>

#include "primitives/lumoOverlayGeometry.h"

namespace
{
// Compares axis by axis, so a failure names the component that is off; the default 1e-6 leaves
// room for float rounding.
void expectVec3(const glm::vec3& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
}

TEST(DiscGeometry, CountsAndLayout)
{
    // 21845 is the largest count that fits 16-bit indices: 3 * 21845 = 65535 vertices, with 65534
    // as the last index.
    const uint16_t cases[] = {1, 3, 12, 64, 21845};
    for (uint16_t n : cases) {
        SCOPED_TRACE(n);
        const lumoOverlayGeometry g = lumoDiscGeometry(n);
        ASSERT_EQ(g.vertices.size(), 3u * n);
        ASSERT_EQ(g.indices.size(), 3u * n);
        // Segments share no vertices, so the index list just counts up: 3s is the centre, 3s + 1
        // and 3s + 2 the rim points.
        for (size_t i = 0; i < g.indices.size(); ++i)
            ASSERT_EQ(g.indices[i], i);
        for (size_t s = 0; s < n; ++s) {
            const lumoPrimitiveVertex& centre = g.vertices[3 * s];
            EXPECT_EQ(centre.position, glm::vec3(0.0f));
            EXPECT_EQ(centre.texCoord, glm::vec2(0.5f, 0.5f));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(g.vertices[3 * s + k].normal, glm::vec3(0, 0, 1));
            // Segment s starts where segment s - 1 ended.
            if (s > 0) {
                // For s = 1 this compares vertex 4 with vertex 2. The match is exact, since a
                // rounding difference would open a gap in the rim.
                EXPECT_EQ(g.vertices[3 * s + 1].position, g.vertices[3 * s - 1].position);
            }
        }
        // The last segment closes exactly on rim point 0.
        EXPECT_EQ(g.vertices.back().position, glm::vec3(0, 1, 0));
    }
}

TEST(DiscGeometry, MarkerDiscValues)
{
    const lumoOverlayGeometry g = lumoDiscGeometry(12);
    expectVec3(g.vertices[0].position, 0, 0, 0);
    expectVec3(g.vertices[1].position, 0, 1, 0);
    // Twelve segments step by 30 degrees, clockwise from the top: (sin 30, cos 30) = (0.5, 0.866).
    expectVec3(g.vertices[2].position, 0.5f, 0.8660254f, 0);
    // Positions in -1..1 map to 0..1, here (0.5 + 1) / 2 = 0.75.
    EXPECT_NEAR(g.vertices[2].texCoord.x, 0.75f, 1e-6f);
    EXPECT_NEAR(g.vertices[2].texCoord.y, (0.8660254f + 1.0f) / 2.0f, 1e-6f);
    expectVec3(g.vertices[35].position, 0, 1, 0);
    EXPECT_EQ(g.vertices[35].texCoord, glm::vec2(0.5f, 1.0f));
    for (const lumoPrimitiveVertex& v : g.vertices)
        EXPECT_NEAR(glm::length(v.position), v.position == glm::vec3(0.0f) ? 0.0f : 1.0f, 1e-6f);
}

TEST(DiscGeometry, ThreeSegmentsCoverAnEquilateralTriangle)
{
    const lumoOverlayGeometry g = lumoDiscGeometry(3);
    ASSERT_EQ(g.vertices.size(), 9u);
    // The sine of 120 degrees, the step between three rim points; the cosine is -0.5.
    const float s = std::sqrt(3.0f) / 2.0f;
    expectVec3(g.vertices[1].position, 0, 1, 0);
    expectVec3(g.vertices[2].position, s, -0.5f, 0);
    expectVec3(g.vertices[5].position, -s, -0.5f, 0);
    expectVec3(g.vertices[8].position, 0, 1, 0);
    // Each triangle is clockwise seen from +z: its winding normal points to -z.
    for (int t = 0; t < 3; ++t) {
        const glm::vec3 n = glm::cross(g.vertices[3 * t + 1].position - g.vertices[3 * t].position,
                                       g.vertices[3 * t + 2].position - g.vertices[3 * t].position);
        // For t = 0, (0, 1, 0) x (s, -0.5, 0) has z = -s, although the stored normals point to +z.
        EXPECT_LT(n.z, 0.0f);
    }
}

TEST(DiscGeometry, NoSegmentsOrTooManyGiveNothing)
{
    // 21846 segments would need 65538 vertices, too many for 16-bit indices.
    for (uint16_t n : {uint16_t(0), uint16_t(21846), uint16_t(65535)}) {
        const lumoOverlayGeometry g = lumoDiscGeometry(n);
        EXPECT_TRUE(g.vertices.empty()) << n;
        EXPECT_TRUE(g.indices.empty()) << n;
    }
}
