// Point-to-point line: segment and per-instance lists, without OpenGL
// (nothing here reaches the GPU before initialize).
#include <gtest/gtest.h>

#include <stdexcept>

#include "primitives/lumoOverlayGeometry.h"
#include "primitives/lumoPrimitiveLineP2P.h"

using PointList = lumoPrimitiveLineP2P::PointList;

// The expected values fit texCoord = xy * 0.5 + 0.5 without clamping, and a normal that is the
// cross product of the two positions taken as vectors from the origin. For (-1, -1, 0) and (2, 3,
// 0) that gives texture coordinates (0, 0) and (1.5, 2), and the normal's z is -1 * 3 - (-1 * 2) =
// -1.
TEST(LineP2PGeometry, SegmentFromTheFirstTwoPoints)
{
    struct Case
    {
        PointList points;
        glm::vec2 tex0, tex1;
        glm::vec3 normal;
    };
    // The second row has a third point that must not reach the segment. The last row has a zero
    // cross product, where a plain normalise would divide by zero; the normal has to come out as
    // exactly zero.
    const Case cases[] = {
        {{{0, 0, -1}, {1, 0, -1}}, {0.5f, 0.5f}, {1.0f, 0.5f}, {0, -1, 0}},
        {{{1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {1.0f, 0.5f}, {0.5f, 1.0f}, {0, 0, 1}},
        {{{-1, -1, 0}, {2, 3, 0}}, {0.0f, 0.0f}, {1.5f, 2.0f}, {0, 0, -1}},
        {{{0, 0, 0}, {0, 0, 0}}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const lumoOverlayGeometry g = lumoLineP2PGeometry(c.points);
        // Fatal checks on the sizes come first, because the lines below index both vertices.
        ASSERT_EQ(g.vertices.size(), 2u);
        ASSERT_EQ(g.indices, (std::vector<uint16_t>{0, 1}));
        EXPECT_EQ(g.vertices[0].position, c.points[0]);
        EXPECT_EQ(g.vertices[1].position, c.points[1]);
        EXPECT_EQ(g.vertices[0].texCoord, c.tex0);
        EXPECT_EQ(g.vertices[1].texCoord, c.tex1);
        // One normal serves both ends. The comparison is exact, so a NaN in the degenerate row
        // would fail, as NaN is unequal to itself.
        EXPECT_EQ(g.vertices[0].normal, c.normal);
        EXPECT_EQ(g.vertices[1].normal, c.normal);
    }
}

// Too few points are reported by exception, unlike a bad instance index, which only prints a
// message. The second half checks that each refused call leaves the segment, the instance count
// and the stored lists as they were.
TEST(LineP2PGeometry, FewerThanTwoPointsThrowAndKeepTheSegment)
{
    EXPECT_THROW(lumoLineP2PGeometry({}), std::out_of_range);
    EXPECT_THROW(lumoLineP2PGeometry({{1, 2, 3}}), std::out_of_range);

    lumoPrimitiveLineP2P line;
    // This gives a known state to compare with: two instances and a segment ending at (1, 0, 0).
    line.addLineP2PsDefaultForAll(2, {{0, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    EXPECT_THROW(line.makeLineP2P({{3, 3, 3}}), std::out_of_range);
    EXPECT_THROW(line.addInstance({{3, 3, 3}}, {0, 1, 0, 1}), std::out_of_range);
    // The count of 5 must not be applied either: the points have to be checked before any instance
    // is replaced, or the count below would not still be 2.
    EXPECT_THROW(line.addLineP2PsDefaultForAll(5, {}, {0, 1, 0, 1}), std::out_of_range);
    EXPECT_THROW(line.setPoints(0, {{3, 3, 3}}), std::out_of_range);
    EXPECT_EQ(line.getNumInstances(), 2);
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(1, 0, 0));
    // setPoints(0) was refused, so the list of instance 0 must not have been overwritten with the
    // single point before the throw.
    EXPECT_EQ(line.getPoints(0), (PointList{{0, 0, 0}, {1, 0, 0}}));
}

// The text on stdout is part of the tested behaviour. It appears when addLineP2PsDefaultForAll
// first builds the segment, not on a later replacement and not through the variant that takes two
// end points.
TEST(LineP2PGeometry, FirstReplaceAllAnnouncesTheSegmentOnce)
{
    lumoPrimitiveLineP2P line;
    testing::internal::CaptureStdout();
    line.addLineP2PsDefaultForAll(1, {{0, 0, -1}, {1, 0, -1}}, {1, 0, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "entra addLineP2PsDefaultForAll - makeLineP2P(points)\n");

    testing::internal::CaptureStdout();
    line.addLineP2PsDefaultForAll(3, {{0, 0, 0}, {0, 2, 0}}, {0, 1, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The call replaces the instances instead of adding to them: 1 followed by 3 gives 3, not 4.
    // The segment is rebuilt too, only silently.
    EXPECT_EQ(line.getNumInstances(), 3);
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(0, 2, 0));

    // A fresh object is needed here. On the first one the silence could simply come from its
    // earlier announcement.
    lumoPrimitiveLineP2P between;
    testing::internal::CaptureStdout();
    between.addLineP2PsBetweenDefaultForAll(1, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(between.getVertices()[1].position, glm::vec3(1, 1, 1));
}

// Each instance keeps its own point list, but there is a single drawn segment, and whichever
// setter ran last decides it. The lists of two instances can therefore differ while both are drawn
// with the same geometry.
TEST(LineP2PGeometry, PointSettersKeepPerInstanceListsAndRebuildTheSegment)
{
    lumoPrimitiveLineP2P line;
    const PointList original{{0, 0, 0}, {1, 0, 0}};
    line.addLineP2PsDefaultForAll(2, original, {1, 0, 0, 1});

    line.setPoints(1, {{0, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(line.getPoints(0), original);
    EXPECT_EQ(line.getPoints(1), (PointList{{0, 0, 0}, {0, 1, 0}}));
    // Instance 1 was changed, yet the shared segment follows it, although instance 0 still stores
    // the original points.
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(0, 1, 0));

    line.setLineP2PBetween(0, {2, 0, 0}, {3, 0, 0});
    EXPECT_EQ(line.getPoints(0), (PointList{{2, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(line.getVertices()[0].position, glm::vec3(2, 0, 0));

    line.setPointsForAll({{4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
    // The lists keep all three points while the segment takes the first two, so its end is (5, 0,
    // 0) and not (6, 0, 0).
    EXPECT_EQ(line.getPoints(0).size(), 3u);
    EXPECT_EQ(line.getPoints(1).size(), 3u);
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(5, 0, 0));

    line.setLineP2PBetweenForAll({7, 0, 0}, {8, 0, 0});
    EXPECT_EQ(line.getPoints(1), (PointList{{7, 0, 0}, {8, 0, 0}}));
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(8, 0, 0));

    line.addInstanceBetween({0, 0, 1}, {0, 0, 2}, {0, 0, 1, 1});
    EXPECT_EQ(line.getNumInstances(), 3);
    // The new instance goes to the end, at index 2, and its points become the segment as well.
    EXPECT_EQ(line.getPoints(2), (PointList{{0, 0, 1}, {0, 0, 2}}));
    EXPECT_EQ(line.getVertices()[0].position, glm::vec3(0, 0, 1));
}

TEST(LineP2PGeometry, BadIndicesAreRefused)
{
    lumoPrimitiveLineP2P line;
    line.addLineP2PsDefaultForAll(1, {{0, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    struct Call
    {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so the line is passed in
        // as an argument.
        void (*call)(lumoPrimitiveLineP2P&);
    };
    // With one instance only index 0 is valid. The rows cover negative indices, the first index
    // past the end (1) and one far beyond it (7).
    const Call calls[] = {
        {"setTranslation(-1)", [](lumoPrimitiveLineP2P& l) { l.setTranslation(-1, {0, 0, 0}); }},
        {"setColor(1)", [](lumoPrimitiveLineP2P& l) { l.setColor(1, {0, 1, 0, 1}); }},
        {"setPoints(1)", [](lumoPrimitiveLineP2P& l) { l.setPoints(1, {{9, 9, 9}, {9, 9, 8}}); }},
        {"setLineP2PBetween(-5)", [](lumoPrimitiveLineP2P& l) { l.setLineP2PBetween(-5, {9, 9, 9}, {1, 1, 1}); }},
        {"setGlobalRotation(7)", [](lumoPrimitiveLineP2P& l) { l.setGlobalRotation(7, {0, 0, 1}); }},
    };
    for (const Call& c : calls) {
        testing::internal::CaptureStderr();
        c.call(line);
        // The capture is restarted for each call and compared whole, so a call must print the
        // message exactly once.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Index out of range.\n") << c.name;
    }
    // An accepted setPoints(1) would have moved the segment's end to (9, 9, 8), and
    // setLineP2PBetween(-5) to (1, 1, 1). The old end shows that the index is checked before the
    // rebuild.
    EXPECT_EQ(line.getPoints(0), (PointList{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(1, 0, 0));
}

// The segment doesn't depend on there being instances: both the replace-all call and
// setPointsForAll build it when there is no list to store the points in.
TEST(LineP2PGeometry, ZeroInstancesStillBuildTheSegment)
{
    lumoPrimitiveLineP2P line;
    line.addLineP2PsDefaultForAll(0, {{0, 0, 0}, {1, 2, 3}}, {1, 0, 0, 1});
    EXPECT_EQ(line.getNumInstances(), 0);
    ASSERT_EQ(line.getVertices().size(), 2u);
    EXPECT_EQ(line.getVertices()[1].position, glm::vec3(1, 2, 3));
    line.setPointsForAll({{5, 0, 0}, {6, 0, 0}});
    EXPECT_EQ(line.getVertices()[0].position, glm::vec3(5, 0, 0));
}
