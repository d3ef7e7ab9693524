/*
 * Checks the line that shows a marker's projection, by drawing it into a 100 x 100 target and
 * probing pixels. The fixture initializes the projection without a shader program, and its draw
 * also records the GL switches right after rendering. The tests then cover visibility, replacing
 * the segment, a bad index and hiding by nearer depth. Coordinates run from -1 to 1 over the
 * target, so pixel = (value + 1) * 50.
 */
#include "QMarker/ui/lumoMarkerProjection.h"

#include "tests/support/lumoTestDraw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool yellowPixel(const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] < 60; }

class MarkerProjectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        // Without a program handed over the lines build their own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        projection.initialize();
        // The two streams are joined, so the message may arrive on either.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("Load default shader file."), std::string::npos) << out;
    }
    std::vector<std::uint8_t> draw()
    {
        lumoTest::RenderTarget target(100, 100);
        EXPECT_TRUE(target.isComplete());
        clearTarget();
        projection.render();
        // Read straight after render, before anything else can touch the switches.
        state = readState();
        return target.read();
    }
    lumoMarkerProjection projection;
    StateFlags state{};
};

TEST_F(MarkerProjectionTest, ShowsOneYellowSegmentOnlyWhileVisible)
{
    EXPECT_FALSE(projection.isVisible());
    EXPECT_EQ(projection.getNumberOfLines(), 0);

    // Visible with no segment: nothing drawn, state left off.
    projection.setVisible(true);
    // Culling is off by default; turning it on first makes the check below show that render
    // switches it off even with nothing to draw.
    glEnable(GL_CULL_FACE);
    std::vector<std::uint8_t> pixels = draw();
    EXPECT_EQ(countPixels(pixels, 100, 100, 0, 0, 99, 99, litPixel), 0);
    EXPECT_FALSE(state.blend);
    EXPECT_FALSE(state.depth);
    EXPECT_FALSE(state.cull);

    // y = 0.01 lands at 50.5, the middle of pixel row 50. At 0 the line would lie on the border
    // between rows 49 and 50 and could fall on either.
    projection.addLine(glm::vec3(-0.5f, 0.01f, 0.0f), glm::vec3(0.5f, 0.01f, 0.0f));
    EXPECT_EQ(projection.getNumberOfLines(), 1);
    pixels = draw();
    EXPECT_TRUE(yellowPixel(lumoTest::pixelAt(pixels, 100, 30, 50)));
    EXPECT_TRUE(yellowPixel(lumoTest::pixelAt(pixels, 100, 70, 50)));
    // The ends lie at pixels 25 and 75; the box leaves one pixel of room around them.
    EXPECT_EQ(countPixels(pixels, 100, 100, 24, 49, 76, 51, litPixel, true), 0);

    // A new projection replaces the segment, as the marker dialog does.
    projection.removeLine(0);
    projection.addLine(glm::vec3(0.01f, -0.5f, 0.0f), glm::vec3(0.01f, 0.5f, 0.0f));
    EXPECT_EQ(projection.getNumberOfLines(), 1);
    pixels = draw();
    // This pixel belonged to the old horizontal segment and must be dark again.
    EXPECT_FALSE(yellowPixel(lumoTest::pixelAt(pixels, 100, 30, 50)));
    EXPECT_TRUE(yellowPixel(lumoTest::pixelAt(pixels, 100, 50, 30)));

    // Hidden: the segment stays, nothing is drawn; shown again it returns.
    projection.setVisible(false);
    pixels = draw();
    EXPECT_EQ(countPixels(pixels, 100, 100, 0, 0, 99, 99, litPixel), 0);
    EXPECT_EQ(projection.getNumberOfLines(), 1);
    projection.setVisible(true);
    pixels = draw();
    EXPECT_TRUE(yellowPixel(lumoTest::pixelAt(pixels, 100, 50, 70)));
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST_F(MarkerProjectionTest, BadIndexIsReported)
{
    projection.addLine(glm::vec3(0.0f), glm::vec3(1.0f));
    testing::internal::CaptureStderr();
    // One line exists, so index 3 must be reported and leave the count at 1.
    projection.removeLine(3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Index out of range."), std::string::npos);
    EXPECT_EQ(projection.getNumberOfLines(), 1);
}

TEST_F(MarkerProjectionTest, SegmentsAreDepthTestedAgainstTheScene)
{
    projection.setVisible(true);
    // z = 0.5 becomes depth 0.75, which is not less than the 0.1 in the buffer, so every fragment
    // fails.
    projection.addLine(glm::vec3(-0.5f, 0.01f, 0.5f), glm::vec3(0.5f, 0.01f, 0.5f));
    // The fixture's draw would clear depth to 1.0, so this test keeps its own target.
    lumoTest::RenderTarget target(100, 100);
    clearTarget();
    // Something nearer than the segment already fills the depth buffer.
    glClearDepth(0.1);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Restores the usual clear depth, which would otherwise last into later clears.
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    projection.render();
    const std::vector<std::uint8_t> pixels = target.read();
    EXPECT_EQ(countPixels(pixels, 100, 100, 0, 0, 99, 99, litPixel), 0);
}

} // namespace
