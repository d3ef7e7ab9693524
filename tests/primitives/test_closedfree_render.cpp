// Closed free lines drawn under a real context: every line is a loop.
#include <gtest/gtest.h>

#include <memory>

#include "overlayShapeTestUtil.h"
#include "primitives/lumoPrimitiveFreeLinesClosed.h"

using namespace overlayTest;

namespace
{
// Draws closed free lines into an offscreen target and reads pixels back to see that the last
// point is joined to the first. The test runs once with the program the lines load themselves and
// once with an adopted one, and also pins the console text, the last texture unit and the effect
// of removing a line.
const int kSize = 65;

// The program is bound before the units and matrices are set and released after the draw. Errors
// are drained on each call, so a GL error is reported for the draw that raised it.
std::vector<std::uint8_t> draw(lumoTest::RenderTarget& target, lumoPrimitiveFreeLinesClosed& lines)
{
    target.bind();
    clearForOverlay();
    EXPECT_TRUE(lines.bindProgram());
    lines.setFirstTextureUnit(0);
    lines.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
    lines.render();
    lines.releaseProgram();
    glDisable(GL_BLEND);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    return target.read();
}
}

TEST(ClosedFreeLinesRender, LinesAreClosedLoops)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    // With an odd size the centre of pixel 32 lies exactly at coordinate 0, where the triangle has
    // two of its edges.
    lumoTest::RenderTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());

    struct Case
    {
        const char* name;
        bool adopt;
    };
    const Case cases[] = {{"default program", false}, {"adopted free-lines program", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumoShaderProgram* program =
            c.adopt ? makeProgram(":/primitive_freelines_vert", ":/primitive_freelines_frag") : nullptr;
        {
            // The inner block ends the life of the lines before the program they adopted is
            // destroyed.
            lumoPrimitiveFreeLinesClosed lines;
            if (program) {
                ASSERT_TRUE(lines.setShaderProgram(program));
            }
            testing::internal::CaptureStderr();
            lines.initialize();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), program ? "" : "Load default shader file.\n");

            testing::internal::CaptureStdout();
            lines.addFreeLine({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {1, 0, 0, 1});
            lines.addFreeLine({{-0.6f, -0.5f, 0}, {-0.2f, -0.5f, 0}}, {0, 1, 0, 1});
            // A single point gives a loop without length, so no blue pixel is expected.
            lines.addFreeLine({{-0.8f, 0.8f, 0}}, {0, 0, 1, 1});
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "makeFreeLineClosed\nv.size(): 3\nmakeFreeLineClosed\nv.size(): 2\n"
                      "makeFreeLineClosed\nv.size(): 1\n");

            auto px = draw(target, lines);
            EXPECT_EQ(colorAt(px, kSize, kSize, 0.25f, 0), kRed);
            EXPECT_EQ(colorAt(px, kSize, kSize, 0.25f, 0.25f), kRed);
            EXPECT_EQ(colorAt(px, kSize, kSize, 0, 0.25f), kRed); // the closing edge
            EXPECT_EQ(colorAt(px, kSize, kSize, -0.4f, -0.5f), kGreen);
            EXPECT_EQ(countRgb(px, kBlue), 0);
            EXPECT_EQ(lines.getLastTextureUnit(), 3);

            lines.setTranslation(2, {0.1f, 0, 0});
            // Removal leaves two lines, so the next translation uses index 1. The triangle at
            // index 0 must stay where it was.
            lines.removeFreeLine(1);
            lines.setTranslation(1, {0.5f, 0, 0});
            px = draw(target, lines);
            EXPECT_EQ(countRgb(px, kGreen), 0);
            EXPECT_EQ(colorAt(px, kSize, kSize, 0, 0.25f), kRed);
        }
        destroyProgram(program);
    }
}
