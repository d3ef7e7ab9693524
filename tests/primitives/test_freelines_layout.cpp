// Free lines: the shared vertex and index lists, without OpenGL (before
// initialize nothing is uploaded).
#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveFreeLines.h"
#include "primitives/lumoPrimitiveFreeLinesClosed.h"

namespace
{
// Builds n points (tag, 0, 0), (tag, 1, 0) and so on: x tells the line and y the place within it,
// so a misplaced vertex can be traced back.
std::vector<glm::vec3> points(int n, float tag)
{
    std::vector<glm::vec3> p;
    for (int i = 0; i < n; ++i)
        p.push_back({tag, float(i), 0.0f});
    return p;
}

// The three lengths differ (3, 2 and 4), so the counts left after a removal show which line went.
template <typename Lines>
void addThree(Lines& lines)
{
    lines.addFreeLine(points(3, 1), {1, 0, 0, 1});
    lines.addFreeLine(points(2, 2), {0, 1, 0, 1});
    lines.addFreeLine(points(4, 3), {0, 0, 1, 1});
}

// The index list expected of a set with n vertices: 0 to n - 1, without gaps or restarts between
// lines.
std::vector<uint16_t> iota(int n)
{
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint16_t(i));
    return v;
}

// The x of every vertex names its line (1, 2 or 3).
std::vector<int> lineTags(const std::vector<lumoPrimitiveVertex>& vertices)
{
    std::vector<int> tags;
    for (const lumoPrimitiveVertex& v : vertices)
        tags.push_back(int(v.position.x));
    return tags;
}
}

TEST(FreeLinesLayout, LinesFollowEachOther)
{
    lumoPrimitiveFreeLines lines;
    addThree(lines);
    EXPECT_EQ(lines.getNumberOfFreeLines(), 3);
    EXPECT_EQ(lines.getLineVertexCounts(), (QList<int>{3, 2, 4}));
    EXPECT_EQ(lines.getIndices(), iota(9));
    EXPECT_EQ(lineTags(lines.getVertices()), (std::vector<int>{1, 1, 1, 2, 2, 3, 3, 3, 3}));
    // sumCounts(i) adds up the counts of the lines before i, which is where line i starts in the
    // shared list: 0, 3, then 3 + 2 = 5. A negative argument sums nothing and gives 0.
    EXPECT_EQ(lines.sumCounts(0), 0);
    EXPECT_EQ(lines.sumCounts(1), 3);
    EXPECT_EQ(lines.sumCounts(2), 5);
    EXPECT_EQ(lines.sumCounts(-3), 0);

    // Vertex 4 is the second point of the second line (start 3, plus 1). Its texture coordinate
    // comes from its position (2, 1) as ((2 + 1) / 2, (1 + 1) / 2) = (1.5, 1), so it is not
    // clamped to 0..1.
    const lumoPrimitiveVertex& v = lines.getVertices()[4];
    EXPECT_EQ(v.position, glm::vec3(2, 1, 0));
    EXPECT_EQ(v.texCoord, glm::vec2(1.5f, 1.0f));
    EXPECT_EQ(v.normal, glm::vec3(1, 1, 1));
}

TEST(FreeLinesLayout, RemovalClosesTheGap)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*remove)(lumoPrimitiveFreeLines&);
        QList<int> counts;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"remove 1", [](lumoPrimitiveFreeLines& l) { l.removeFreeLine(1); }, {3, 4}, {1, 1, 1, 3, 3, 3, 3}},
        {"remove 0", [](lumoPrimitiveFreeLines& l) { l.removeFreeLine(0); }, {2, 4}, {2, 2, 3, 3, 3, 3}},
        {"remove 2", [](lumoPrimitiveFreeLines& l) { l.removeFreeLine(2); }, {3, 2}, {1, 1, 1, 2, 2}},
        {"remove last", [](lumoPrimitiveFreeLines& l) { l.removeLastFreeLine(); }, {3, 2}, {1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumoPrimitiveFreeLines lines;
        addThree(lines);
        c.remove(lines);
        EXPECT_EQ(lines.getNumberOfFreeLines(), 2);
        EXPECT_EQ(lines.getLineVertexCounts(), c.counts);
        EXPECT_EQ(lineTags(lines.getVertices()), c.tags);
        EXPECT_EQ(lines.getIndices(), iota(int(c.tags.size())));
    }
}

TEST(FreeLinesLayout, RefusedRemovals)
{
    lumoPrimitiveFreeLines lines;
    testing::internal::CaptureStderr();
    lines.removeLastFreeLine();
    lines.removeFreeLine(0);
    // On an empty set the two calls print different messages, in call order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "N\xC3\xA3o existem linhas para remover.\nIndex out of range.\n");

    addThree(lines);
    testing::internal::CaptureStderr();
    lines.removeFreeLine(-1);
    // With three lines the count itself, 3, is the first index past the end, so this checks the
    // upper limit as -1 checks the lower one.
    lines.removeFreeLine(lines.getNumberOfFreeLines());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Index out of range.\nIndex out of range.\n");
    EXPECT_EQ(lines.getNumberOfFreeLines(), 3);
    EXPECT_EQ(lines.getVertices().size(), 9u);
}

TEST(FreeLinesLayout, EmptyAndOnePointLinesCountAsLines)
{
    lumoPrimitiveFreeLines lines;
    // A line without points still takes a line number, with a count of 0, so later line numbers
    // stay in step with the calls that added them.
    lines.addFreeLine({}, {1, 0, 0, 1});
    lines.addFreeLine(points(1, 5), {1, 0, 0, 1});
    EXPECT_EQ(lines.getNumberOfFreeLines(), 2);
    EXPECT_EQ(lines.getLineVertexCounts(), (QList<int>{0, 1}));
    EXPECT_EQ(lines.getVertices().size(), 1u);
    // Removing the empty line takes away no vertex, but the one-point line moves from number 1 to
    // number 0, which the next removal relies on.
    lines.removeFreeLine(0);
    EXPECT_EQ(lines.getLineVertexCounts(), (QList<int>{1}));
    lines.removeFreeLine(0);
    EXPECT_EQ(lines.getNumberOfFreeLines(), 0);
    EXPECT_TRUE(lines.getVertices().empty());
    EXPECT_TRUE(lines.getIndices().empty());
}

TEST(FreeLinesLayout, VertexTotalBeyondSixteenBitsIsRefused)
{
    lumoPrimitiveFreeLines lines;
    // 65000 + 536 = 65536 vertices is one too many, while 65000 + 535 = 65535 is the largest total
    // accepted. Both sides of the limit are tried on the same set.
    lines.addFreeLine(std::vector<glm::vec3>(65000, glm::vec3(0.0f)), {1, 0, 0, 1});
    testing::internal::CaptureStderr();
    lines.addFreeLine(std::vector<glm::vec3>(536, glm::vec3(1.0f)), {0, 1, 0, 1});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Too many vertices"), std::string::npos);
    // A refused line is left out whole: neither the line count nor the vertex list grows, so the
    // next addition starts from 65000 again.
    EXPECT_EQ(lines.getNumberOfFreeLines(), 1);
    EXPECT_EQ(lines.getVertices().size(), 65000u);

    lines.addFreeLine(std::vector<glm::vec3>(535, glm::vec3(1.0f)), {0, 1, 0, 1});
    EXPECT_EQ(lines.getNumberOfFreeLines(), 2);
    EXPECT_EQ(lines.getIndices().size(), 65535u);
    EXPECT_EQ(lines.getIndices().back(), 65534);
}

TEST(ClosedFreeLinesLayout, SameLayoutAndTwoLinesOfOutput)
{
    lumoPrimitiveFreeLinesClosed lines;
    // Only the first addition is captured, so the exact output is checked for one line of three
    // points.
    testing::internal::CaptureStdout();
    lines.addFreeLine(points(3, 1), {1, 0, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "makeFreeLineClosed\nv.size(): 3\n");
    lines.addFreeLine(points(2, 2), {0, 1, 0, 1});
    lines.addFreeLine(points(4, 3), {0, 0, 1, 1});

    lines.removeFreeLine(1);
    EXPECT_EQ(lines.getLineVertexCounts(), (QList<int>{3, 4}));
    EXPECT_EQ(lineTags(lines.getVertices()), (std::vector<int>{1, 1, 1, 3, 3, 3, 3}));
    EXPECT_EQ(lines.getIndices(), iota(7));

    testing::internal::CaptureStderr();
    lines.removeLastFreeLine();
    lines.removeLastFreeLine();
    // Two lines are left, so only the third removal finds nothing and prints the single message
    // expected below.
    lines.removeLastFreeLine();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "N\xC3\xA3o existem linhas para remover.\n");
}
