#include "renderer/tools/lumoMeasureLine.h"

#include "tests/support/lumoTestDraw.h"

#include <gtest/gtest.h>

namespace {

TEST(lumoMeasureLinePoints, AddPointAppendsTheCursorAndOnePointRestarts)
{
    lumoMeasureLine line;
    // Before initialize the list holds the two start points.
    ASSERT_EQ(line.getPoints().size(), 2u);
    EXPECT_EQ(line.getPoints()[0], glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(line.getPoints()[1], glm::vec3(1.0f, 0.0f, -1.0f));
    EXPECT_FALSE(line.getEnable());

    const glm::vec3 c1(0.1f, 0.2f, 0.3f), c2(-0.4f, 0.5f, 0.0f), ignored(9.0f);
    struct Step
    {
        glm::vec3 cursor;
        std::vector<glm::vec3> list;
        std::vector<glm::vec3> expected;
    } steps[] = {
        // One point: the line starts again from the cursor, not from the list.
        {c1, {ignored}, {c1}},
        // Two points: the cursor is appended.
        {c2, {ignored, ignored}, {c1, c2}},
        // An empty list appends too.
        {c1, {}, {c1, c2, c1}},
        {c2, {ignored}, {c2}},
    };
    for (const Step& s : steps) {
        line.setCursorPosition(s.cursor);
        line.addPoint(s.list);
        EXPECT_EQ(line.getPoints(), s.expected);
    }
}

TEST(lumoMeasureLinePoints, SegmentFollowsTheCursorWithOnePoint)
{
    lumoMeasureLine line;
    glm::vec3 a, b;
    EXPECT_TRUE(line.currentSegment(a, b)); // the two start points
    line.setCursorPosition(glm::vec3(0.5f));
    line.addPoint({glm::vec3(0.0f)});
    line.setCursorPosition(glm::vec3(-0.5f));
    ASSERT_TRUE(line.currentSegment(a, b));
    EXPECT_EQ(a, glm::vec3(0.5f));
    EXPECT_EQ(b, glm::vec3(-0.5f));
    line.addPoint({glm::vec3(0.0f), glm::vec3(0.0f)});
    line.setCursorPosition(glm::vec3(0.9f));
    ASSERT_TRUE(line.currentSegment(a, b));
    EXPECT_EQ(b, glm::vec3(-0.5f)); // both ends fixed now
    line.addPoint({});
    EXPECT_FALSE(line.currentSegment(a, b)); // three points keep the last segment
}

TEST(lumoMeasureLineDraw, DrawsTheSegmentInRedOnlyWhenEnabled)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTest::RenderTarget target(100, 100);
    ASSERT_TRUE(target.isComplete());
    lumoShaderProgram* program = makeOverlayProgram();
    {
        lumoMeasureLine line;
        line.setShaderProgram(program);
        line.initialize();
        EXPECT_TRUE(line.getPoints().empty());

        // First point at the left, the free end follows the cursor.
        line.setCursorPosition(glm::vec3(-0.5f, 0.01f, 0.0f));
        line.addPoint({glm::vec3(0.0f)});
        line.setCursorPosition(glm::vec3(0.5f, 0.01f, 0.0f));

        clearTarget();
        line.draw();
        std::vector<std::uint8_t> pixels = target.read();
        EXPECT_TRUE(isBlack(pixels, 100, 50, 50)) << "drawn while disabled";

        line.setEnable(true);
        target.bind();
        clearTarget();
        line.draw();
        pixels = target.read();
        EXPECT_TRUE(isRed(pixels, 100, 30, 50));
        EXPECT_TRUE(isRed(pixels, 100, 70, 50));
        EXPECT_TRUE(isBlack(pixels, 100, 15, 50));
        EXPECT_TRUE(isBlack(pixels, 100, 85, 50));
        EXPECT_TRUE(isBlack(pixels, 100, 50, 60));
        const StateFlags state = readState();
        EXPECT_FALSE(state.blend);
        EXPECT_FALSE(state.depth);
        EXPECT_FALSE(state.cull);

        // The cursor moves: the free end goes with it (now up the middle).
        line.setCursorPosition(glm::vec3(-0.5f, 0.81f, 0.0f));
        line.addPoint({glm::vec3(0.0f)});
        line.setCursorPosition(glm::vec3(0.5f, 0.81f, 0.0f));
        target.bind();
        clearTarget();
        line.draw();
        pixels = target.read();
        EXPECT_TRUE(isBlack(pixels, 100, 30, 50));
        EXPECT_TRUE(isRed(pixels, 100, 30, 90));
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }
    destroyProgram(program);
}

} // namespace
