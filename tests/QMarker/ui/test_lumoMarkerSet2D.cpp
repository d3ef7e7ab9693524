/*
 * Checks the marker set of a slice view: first the static arithmetic that places markers and sizes
 * their discs, then the drawn result. A marker is a sphere, and the slice plane cuts it in a
 * circle whose radius is handed to setSize, which scales disc and label together. The fixture
 * gives the set a shader program before initializing it, and draws into a 200 x 200 target where
 * pixel = (value + 1) * 100.
 */
#include "QMarker/ui/lumoMarkerSet2D.h"

#include "QMarker/ui/QTextRenderer.h"
#include "primitives/lumoPrimitiveDisc.h"
#include "tests/support/lumoTestDraw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const glm::vec4 kGreen(0.0f, 1.0f, 0.0f, 1.0f);

bool greenPixel(const std::uint8_t* p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; }

TEST(lumoMarkerSet2DAxes, PositionsInEachViewForBothVoxelOrders)
{
    const glm::vec3 p(0.1f, 0.2f, 0.3f);
    struct Case
    {
        int orientation, order;
        glm::vec3 expected;
    } cases[] = {
        {0, 0, glm::vec3(0.1f, -0.2f, 0.3f)},  {0, 1, glm::vec3(-0.1f, -0.2f, 0.3f)},
        {1, 0, glm::vec3(0.2f, 0.3f, 0.1f)},   {1, 1, glm::vec3(-0.2f, 0.3f, 0.1f)},
        {2, 0, glm::vec3(0.1f, 0.3f, 0.2f)},   {2, 1, glm::vec3(-0.1f, 0.3f, 0.2f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " order " + std::to_string(c.order));
        // Orientation 0 negates y, 1 gives (y, z, x) and 2 gives (x, z, y). Voxel order 1 then
        // flips the sign of the first component only.
        EXPECT_EQ(lumoMarkerSet2D::toViewAxes(p, c.orientation, c.order), c.expected);
    }
}

TEST(lumoMarkerSet2DSizes, DiscSizeFollowsTheDistanceToTheSlicePlane)
{
    // Slices through the centre of a cube-shaped volume: the slice point is
    // the origin.
    const glm::vec3 slice = lumoMarkerSet2D::slicePoint(0.5f, 0.5f, 0.5f, glm::vec3(1.0f));
    EXPECT_EQ(slice, glm::vec3(0.0f));
    struct Case
    {
        glm::vec3 position;
        int orientation;
        float size;
    } cases[] = {
        {glm::vec3(0.03f, 0.5f, 0.5f), 1, 0.04f},   {glm::vec3(-0.03f, 0.5f, 0.5f), 1, 0.04f},
        {glm::vec3(0.5f, 0.03f, 0.5f), 2, 0.04f},   {glm::vec3(0.5f, 0.5f, -0.03f), 0, 0.04f},
        {glm::vec3(0.0f, 0.7f, -0.2f), 1, 0.05f},   {glm::vec3(0.05f, 0.0f, 0.0f), 1, 0.0f},
        {glm::vec3(0.0f, -0.06f, 0.0f), 2, 0.0f},   {glm::vec3(0.0f, 0.0f, 0.2f), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        // With radius 0.05 and distance 0.03 the circle has radius sqrt(0.0025 - 0.0009) = 0.04.
        // Only the axis across the slice counts: x for orientation 1, y for 2, z for 0. At a
        // distance of 0.05 or more the result is 0, not the root of a negative number.
        EXPECT_NEAR(lumoMarkerSet2D::sliceSectionSize(c.position, 0.05f, slice, c.orientation), c.size, 1e-6f);
    }
}

TEST(lumoMarkerSet2DSizes, SlicePointAndPlanesFromFractions)
{
    const glm::vec3 scale(1.0f, 0.5f, 0.25f);
    const glm::vec3 point = lumoMarkerSet2D::slicePoint(0.75f, 0.25f, 1.0f, scale);
    // Each fraction runs from -1 to 1 times the scale: (2 * 0.75 - 1) * 1 = 0.5, (2 * 0.25 - 1) *
    // 0.5 = -0.25 and (2 * 1 - 1) * 0.25 = 0.25.
    EXPECT_FLOAT_EQ(point.x, 0.5f);
    EXPECT_FLOAT_EQ(point.y, -0.25f);
    EXPECT_FLOAT_EQ(point.z, 0.25f);
    EXPECT_EQ(lumoMarkerSet2D::slicePlane(point, 1), glm::vec4(1.0f, 0.0f, 0.0f, 0.5f));
    // The coronal plane lies at minus the point's y.
    EXPECT_EQ(lumoMarkerSet2D::slicePlane(point, 2), glm::vec4(0.0f, 1.0f, 0.0f, 0.25f));
    EXPECT_EQ(lumoMarkerSet2D::slicePlane(point, 0), glm::vec4(0.0f, 0.0f, 1.0f, 0.25f));
    // The plane is at y = 0.25, so the distance is 0.03. Measured from the point's own y of -0.25
    // it would be 0.53 and the size 0.
    EXPECT_NEAR(lumoMarkerSet2D::sliceSectionSize(glm::vec3(0.0f, 0.28f, 0.0f), 0.05f, point, 2), 0.04f, 1e-6f);
}

class MarkerSet2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        program = makeOverlayProgram();
        set.reset(new lumoMarkerSet2D());
        testing::internal::CaptureStdout();
        // The program has to be set before initialize and stays owned by the fixture.
        set->setShaderProgram(program);
        set->initialize();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("loading shader\n"), std::string::npos);
    }
    void TearDown() override
    {
        // The set uses the program, so it goes first. TearDown also runs after a failed SetUp,
        // when program may still be null.
        set.reset();
        if (program)
            destroyProgram(program);
    }
    // The label is scaled evenly, so the first diagonal element stands for its size.
    float labelScale(int i) const { return set->getLabelRenderer()->getScale(i)[0][0]; }

    std::vector<std::uint8_t> draw()
    {
        lumoTest::RenderTarget target(200, 200);
        EXPECT_TRUE(target.isComplete());
        clearTarget();
        set->render();
        state = readState();
        return target.read();
    }

    lumoShaderProgram* program = nullptr;
    std::unique_ptr<lumoMarkerSet2D> set;
    StateFlags state{};
};

TEST_F(MarkerSet2DTest, SetSizeScalesDiscAndLabelTogether)
{
    set->addMarker(lumoMarker{"P1", glm::vec3(0.0f), kGreen});
    set->addMarker(lumoMarker{"P2", glm::vec3(0.1f), kGreen});
    EXPECT_EQ(set->getNumberOfMarkers(), 2);
    EXPECT_EQ(set->getShape()->getNumInstances(), 2);
    // A new marker starts at size 0.05, before any setSize call.
    EXPECT_FLOAT_EQ(labelScale(0), 0.05f);
    set->setSize(0, 0.04f);
    EXPECT_FLOAT_EQ(labelScale(0), 0.04f);
    EXPECT_FLOAT_EQ(labelScale(1), 0.05f);

    testing::internal::CaptureStderr();
    set->setSize(7, 0.01f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Index out of range."), std::string::npos);
    // The refused index must not fall back to the last marker.
    EXPECT_FLOAT_EQ(labelScale(1), 0.05f);
}

TEST_F(MarkerSet2DTest, DiscSizedToTheSliceDrawsWithItsLabel)
{
    set->setVisible(true);
    set->setFontSize(0.2f);
    set->addMarker(lumoMarker{"##", glm::vec3(-0.5f, 0.5f, 0.0f), kGreen});
    // The empty label leaves only the disc to be seen at this marker.
    set->addMarker(lumoMarker{"", glm::vec3(0.5f, -0.5f, 0.0f), kGreen});
    // The second marker's sphere cuts the slice in a circle of 0.2: 20 px.
    set->setSize(1, 0.2f);
    std::vector<std::uint8_t> pixels = draw();
    // Label "##" at (-0.5, 0.5): 2 cells of 0.2, x 30 .. 70, y 130 .. 170.
    EXPECT_GT(countPixels(pixels, 200, 200, 30, 130, 70, 170, whitePixel), 60);
    EXPECT_EQ(countPixels(pixels, 200, 200, 27, 127, 73, 173, whitePixel, true), 0);
    // Disc of radius 20 px around (150, 50).
    EXPECT_TRUE(greenPixel(lumoTest::pixelAt(pixels, 200, 150, 50)));
    // Probes 16 pixels from the centre lie inside the radius of 20, those at 23 outside, clear of
    // the uneven edge.
    EXPECT_TRUE(greenPixel(lumoTest::pixelAt(pixels, 200, 150, 66)));
    EXPECT_TRUE(greenPixel(lumoTest::pixelAt(pixels, 200, 134, 50)));
    EXPECT_FALSE(greenPixel(lumoTest::pixelAt(pixels, 200, 150, 73)));
    EXPECT_FALSE(greenPixel(lumoTest::pixelAt(pixels, 200, 173, 50)));
    EXPECT_FALSE(state.blend);
    EXPECT_FALSE(state.depth);
    EXPECT_FALSE(state.cull);

    // Size 0 hides disc and label alike.
    set->setSize(0, 0.0f);
    set->setSize(1, 0.0f);
    pixels = draw();
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, litPixel), 0);

    // A marker hidden in the table is drawn with alpha 0.
    set->setSize(1, 0.2f);
    // Marker 0 still has size 0 and marker 1 is back at 0.2, so an empty picture can only come
    // from this call.
    set->setEnableView(1, false);
    pixels = draw();
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, litPixel), 0);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

} // namespace
