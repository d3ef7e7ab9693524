// Geometry of the instanced shapes, built without any OpenGL context.

#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveCylinder.h"
#include "primitives/lumoPrimitiveGeometry.h"
#include "primitives/lumoPrimitiveQuad.h"
#include "primitives/lumoPrimitiveQuadQVector.h"
#include "primitives/lumoPrimitiveRectangle.h"
#include "primitives/lumoPrimitiveSegment.h"

namespace {

// Checks the vertex and index tables and the instance matrices that quads, rectangles, segments
// and cylinders build on the CPU. Tables are compared row by row with the expected position,
// texture coordinate and normal, while matrices are checked by sending a corner of the unit shape
// through composeInstance and looking at where it lands. No shape is initialised here, so the
// lists must fill without GL buffers. The three four-cornered shapes are held to a single expected
// table.
struct VertexRow
{
    glm::vec3 position;
    glm::vec2 texCoord;
    glm::vec3 normal;
};

void expectVertex(const lumoPrimitiveVertex& v, const VertexRow& row, float eps = 1e-5f)
{
    EXPECT_NEAR(v.position.x, row.position.x, eps);
    EXPECT_NEAR(v.position.y, row.position.y, eps);
    EXPECT_NEAR(v.position.z, row.position.z, eps);
    EXPECT_NEAR(v.texCoord.x, row.texCoord.x, eps);
    EXPECT_NEAR(v.texCoord.y, row.texCoord.y, eps);
    EXPECT_NEAR(v.normal.x, row.normal.x, eps);
    EXPECT_NEAR(v.normal.y, row.normal.y, eps);
    EXPECT_NEAR(v.normal.z, row.normal.z, eps);
}

// The quad's normal comes from the fast inverse square root: 0.9983, not 1.
const VertexRow kQuadRows[4] = {
    {{1, 1, 0}, {1, 1}, {0, 0, -0.9983f}},
    {{-1, 1, 0}, {0, 1}, {0, 0, -0.9983f}},
    {{-1, -1, 0}, {0, 0}, {0, 0, -0.9983f}},
    {{1, -1, 0}, {1, 0}, {0, 0, -0.9983f}},
};

// Both containers are template parameters because one quad keeps its lists in Qt containers. Only
// size() and indexing are needed, so the same check serves all three shapes.
template <class Vertices, class Indices>
void expectQuadTable(const Vertices& vertices, const Indices& indices)
{
    // The sizes are asserted before the loop because indexing a shorter container would run past
    // its end. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(int(vertices.size()), 4);
    ASSERT_EQ(int(indices.size()), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The expected normal is rounded to four decimals, so it can be off by up to 5e-5. The
        // default tolerance of 1e-5 could reject a correct value, while 2e-4 still tells 0.9983
        // from 1.
        expectVertex(vertices[i], kQuadRows[i], 2e-4f);
        EXPECT_EQ(indices[i], i);
    }
}

} // namespace

// The corners run counter-clockwise seen from +z, starting at (1, 1), and the indices are simply 0
// to 3. A change of order in one class breaks the match with the others.
TEST(PrimitivesQuadGeometry, QuadRectangleAndQVectorQuadShareTheSquareTable)
{
    lumoPrimitiveQuad quad;
    quad.makeQuad();
    expectQuadTable(quad.getVertices(), quad.getIndices());
    ASSERT_EQ(quad.getCorners().size(), 4u);
    EXPECT_EQ(quad.getCorners()[0], glm::vec3(1, 1, 0));
    EXPECT_EQ(quad.getCorners()[3], glm::vec3(1, -1, 0));

    lumoPrimitiveRectangle rectangle;
    rectangle.makeRectangle();
    expectQuadTable(rectangle.getVertices(), rectangle.getIndices());

    lumoPrimitiveQuadQVector qvector;
    qvector.makeQuad();
    expectQuadTable(qvector.getVertices(), qvector.getIndices());
}

TEST(PrimitivesQuadGeometry, SecondAddKeepsTheGeometryAndReplacesInstances)
{
    lumoPrimitiveQuadQVector quad;
    quad.addQuadsDefaultForAll(2, 1.0f, glm::vec4(1, 0, 0, 1));
    quad.setTranslation(1, glm::vec3(5, 0, 0));
    // The second call replaces the two red instances instead of adding to them, so the count is 3,
    // not 5. Had the translation of instance 1 survived, its corner would land at x = 5.5 instead
    // of 0.5.
    quad.addQuadsDefaultForAll(3, 0.5f, glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(quad.getNumInstances(), 3);
    EXPECT_EQ(int(quad.getCorners().size()), 4);  // filled once
    expectQuadTable(quad.getVertices(), quad.getIndices());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quad.getColor(i), glm::vec4(0, 1, 0, 1));
        const glm::vec4 corner = quad.composeInstance(i) * glm::vec4(1, 1, 0, 1);
        EXPECT_NEAR(corner.x, 0.5f, 1e-6f);  // the old translation is gone
        EXPECT_NEAR(corner.y, 0.5f, 1e-6f);
    }
    // addInstance appends where addQuadsDefaultForAll replaces: the count goes from 3 to 4 and
    // instance 2 keeps its green.
    quad.addInstance(1.0f, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(quad.getNumInstances(), 4);
    EXPECT_EQ(quad.getColor(3), glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(quad.getColor(2), glm::vec4(0, 1, 0, 1));
}

TEST(PrimitivesQuadGeometry, SegmentIsTwoPointsWithAnUnnormalisedNormal)
{
    lumoPrimitiveSegment segment;
    segment.makeSegment();
    // These are the quad's two upper corners, from left to right. The normal keeps its length of
    // 2, and the default tolerance would reject a normalised one.
    const VertexRow rows[2] = {{{-1, 1, 0}, {0, 1}, {0, 0, -2}}, {{1, 1, 0}, {1, 1}, {0, 0, -2}}};
    ASSERT_EQ(int(segment.getVertices().size()), 2);
    ASSERT_EQ(int(segment.getIndices().size()), 2);
    for (int i = 0; i < 2; ++i) {
        expectVertex(segment.getVertices()[i], rows[i]);
        EXPECT_EQ(segment.getIndices()[i], i);
    }
}

TEST(PrimitivesQuadGeometry, CylinderOf24SlicesMatchesItsTable)
{
    std::array<int, 3> ranges{};
    const lumoPrimitiveGeometry g = lumoMakeCylinderGeometry(24, ranges);
    // The side has two vertices per slice, 2 * 24 = 48, and each cap has a centre plus 24 rim
    // points, 25. Together that is 48 + 25 + 25 = 98, and ranges holds the three run lengths in
    // that order.
    ASSERT_EQ(g.vertices.size(), 98u);
    ASSERT_EQ(g.indices.size(), 98u);
    EXPECT_EQ(ranges, (std::array<int, 3>{48, 25, 25}));
    for (size_t k = 0; k < g.indices.size(); ++k)
        EXPECT_EQ(size_t(g.indices[k]), k);

    // The rows sit at the seams between the runs: the side fills 0 to 47, the bottom cap starts
    // with its centre at 48 and the top cap with its centre at 73.
    const struct
    {
        int index;
        VertexRow row;
    } table[] = {
        {0, {{0, 0.5f, 1}, {0, 0}, {0, 0, 1}}},
        {1, {{0, -0.5f, 1}, {0, 1}, {0, 0, 1}}},
        {46, {{0, 0.5f, 1}, {1, 0}, {0, 0, 1}}},     // closing column at angle 0, u = 1
        {47, {{0, -0.5f, 1}, {1, 1}, {0, 0, 1}}},
        {48, {{0, -0.5f, 0}, {0.5f, 0.5f}, {0, -1, 0}}},
        {49, {{0, -0.5f, 1}, {0.5f, 1}, {0, -1, 0}}},
        {73, {{0, 0.5f, 0}, {0.5f, 0.5f}, {0, 1, 0}}},
        {74, {{0, 0.5f, 1}, {0.5f, 0}, {0, 1, 0}}},
    };
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.index);
        expectVertex(g.vertices[size_t(entry.index)], entry.row);
    }

    // Slice 6 of 24 lies at 6 * 2pi / 23; the bottom rim is mirrored in x.
    const float a = 6.0f * 6.2831855f / 23.0f;
    // Side vertices come in top and bottom pairs, so the top of slice 6 is vertex 2 * 6 = 12. The
    // divisor is 23, one less than the slice count, because the last column must return to angle 0
    // with u = 1.
    expectVertex(g.vertices[12], {{std::sin(a), 0.5f, std::cos(a)}, {6.0f / 23.0f, 0}, {std::sin(a), 0, std::cos(a)}});
    // 48 skips the side and 1 skips the cap centre, so this is rim point 6 of the bottom cap.
    expectVertex(g.vertices[48 + 1 + 6], {{-std::sin(a), -0.5f, std::cos(a)},
                                          {(std::sin(a) + 1) / 2, (std::cos(a) + 1) / 2},
                                          {0, -1, 0}});
    expectVertex(g.vertices[73 + 1 + 6], {{std::sin(a), 0.5f, std::cos(a)},
                                          {(std::sin(a) + 1) / 2, (1 - std::cos(a)) / 2},
                                          {0, 1, 0}});
}

TEST(PrimitivesQuadGeometry, CylinderSliceCountsAtTheEdges)
{
    std::array<int, 3> ranges{};
    // No slices: only the two cap centres.
    lumoPrimitiveGeometry g = lumoMakeCylinderGeometry(0, ranges);
    EXPECT_EQ(g.vertices.size(), 2u);
    EXPECT_EQ(ranges, (std::array<int, 3>{0, 1, 1}));
    // One slice: finite texture coordinates instead of 0 / 0.
    g = lumoMakeCylinderGeometry(1, ranges);
    // The total is 4 * slices + 2, so one slice gives 6. Dividing by slices - 1 would mean
    // dividing by zero here.
    ASSERT_EQ(g.vertices.size(), 6u);
    for (const lumoPrimitiveVertex& v : g.vertices) {
        EXPECT_TRUE(std::isfinite(v.texCoord.x) && std::isfinite(v.texCoord.y));
        EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.z));
    }
    // Counts must fit 16 bits: 16383 slices is the most.
    g = lumoMakeCylinderGeometry(20000, ranges);
    // 4 * 16383 + 2 = 65534 still fits an unsigned 16-bit count, while one more slice would need
    // 65538. The request for 20000 is therefore cut down, and the last index is 65533.
    EXPECT_EQ(g.vertices.size(), 4u * 16383u + 2u);
    EXPECT_EQ(g.indices.back(), 4 * 16383 + 1);
}

TEST(PrimitivesQuadGeometry, CylinderSetUpBeforeInitialiseFillsListsOnly)
{
    lumoPrimitiveCylinder cylinder;
    cylinder.addInstance(0.5f, 2.0f, 24, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(cylinder.getNumInstances(), 1u);
    EXPECT_EQ(cylinder.getVertices().size(), 98u);
    EXPECT_FALSE(cylinder.getGeometryBuffers().exists());
    // Radius (r, 1, r) then height (1, h, 1).
    const glm::vec4 p = cylinder.composeInstance(0) * glm::vec4(1, 0.5f, 1, 1);
    EXPECT_NEAR(p.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.5f, 1e-6f);

    // A later call with another slice count keeps the first geometry.
    cylinder.addCylindersDefaultForAll(6, 0.01f, 0.06f, 8, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(cylinder.getVertices().size(), 98u);
    // The call replaces the single earlier instance, so 6 remain and not 7.
    EXPECT_EQ(cylinder.getNumInstances(), 6u);
    // An arm of radius 0.01 and height 0.06 spans [-0.01, 0.01] x [-0.03, 0.03].
    const glm::vec4 top = cylinder.composeInstance(5) * glm::vec4(0, 0.5f, 1, 1);
    EXPECT_NEAR(top.y, 0.03f, 1e-7f);
    EXPECT_NEAR(top.z, 0.01f, 1e-7f);
}

TEST(PrimitivesQuadGeometry, RectangleCursorBarsAndWidthHeight)
{
    lumoPrimitiveRectangle rectangle;
    rectangle.addRectanglesDefaultForAll(4, 0.05f, 0.01f, glm::vec4(1, 0, 0, 1));
    rectangle.setTranslation(0, glm::vec3(-0.09f, 0, 0));
    rectangle.setTranslation(1, glm::vec3(0.09f, 0, 0));
    rectangle.setTranslation(2, glm::vec3(0, 0.09f, 0));
    rectangle.setRotation(2, glm::vec3(0, 0, 90));
    rectangle.setTranslation(3, glm::vec3(0, -0.09f, 0));
    rectangle.setRotation(3, glm::vec3(0, 0, 90));

    const glm::vec4 a = rectangle.composeInstance(1) * glm::vec4(-1, -1, 0, 1);
    const glm::vec4 b = rectangle.composeInstance(1) * glm::vec4(1, 1, 0, 1);
    // The unit rectangle spans -1 to 1, so the width and height arguments act as half extents: bar
    // 1 runs from 0.09 - 0.05 = 0.04 to 0.09 + 0.05 = 0.14.
    EXPECT_NEAR(a.x, 0.04f, 1e-6f);
    EXPECT_NEAR(b.x, 0.14f, 1e-6f);
    EXPECT_NEAR(a.y, -0.01f, 1e-6f);
    EXPECT_NEAR(b.y, 0.01f, 1e-6f);
    const glm::vec4 mirror = rectangle.composeInstance(0) * glm::vec4(1, 1, 0, 1);
    EXPECT_NEAR(mirror.x, -0.04f, 1e-6f);
    // Bar 2 runs along y after its 90 degree turn.
    const glm::vec4 c = rectangle.composeInstance(2) * glm::vec4(1, 1, 0, 1);
    // Absolute values keep the check independent of the direction of the turn: a corner may land
    // at either end of the bar.
    EXPECT_NEAR(std::fabs(c.y - 0.09f), 0.05f, 1e-6f);
    EXPECT_NEAR(std::fabs(c.x), 0.01f, 1e-6f);

    rectangle.setTranslation(0, glm::vec3(0));
    // Width and height replace the earlier 0.05 and 0.01 and do not multiply them, and setting the
    // height leaves the width at 2.
    rectangle.setWidth(0, 2.0f);
    rectangle.setHeight(0, 3.0f);
    const glm::vec4 corner = rectangle.composeInstance(0) * glm::vec4(1, 1, 0, 1);
    EXPECT_NEAR(corner.x, 2.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 3.0f, 1e-6f);
}
