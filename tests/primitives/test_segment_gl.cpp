// The instanced two-point segment under a real context.

#include <memory>

#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveSegment.h"
#include "tests/primitives/test_staging_support.h"

using primTest::colourNear;
using primTest::rgbaAt;

namespace {

// Draws the two-point segment into a 64-pixel target and checks its points, its texture units and
// the moment its geometry is uploaded. The segment does not set a point size itself, so the
// fixture sets 3 pixels before each test and the checks count on that width. Each call of draw
// clears the target first, so pictures taken within one test do not mix.
class SegmentGL : public primTest::PrimitiveTest
{
protected:
    void SetUp() override
    {
        PrimitiveTest::SetUp();
        glDisable(GL_PROGRAM_POINT_SIZE);
        glPointSize(3.0f);  // the segment never sets a point size
    }
    void TearDown() override
    {
        // Point size is context state and would carry over into later tests; 1 is the GL default.
        glPointSize(1.0f);
        PrimitiveTest::TearDown();
    }
    std::vector<std::uint8_t> draw(lumoPrimitiveSegment& segment, int firstUnit = 0)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(segment.bindProgram());
        segment.setFirstTextureUnit(firstUnit);
        segment.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
        segment.render();
        segment.releaseProgram();
        return m_target->read();
    }
};

const glm::vec4 kGreen(0, 1, 0, 1);
const glm::vec4 kBlack(0, 0, 0, 0);

} // namespace

TEST_F(SegmentGL, EachInstanceIsTwoPointsSizedThenTranslated)
{
    lumoPrimitiveSegment segment;
    ASSERT_TRUE(segment.setShaderProgram(program->get()));
    segment.addSegmentsDefaultForAll(1, 0.515625f, kGreen);
    // The points end up at y = 0.515625 - 1 = -0.484375, where a 3-pixel point covers rows 15 to
    // 17. A 9-pixel point would cover rows 12 to 20 and colour the sample on row 19.
    segment.setTranslation(0, glm::vec3(0, -1, 0));
    segment.initialize();
    segment.setEnablePointSize(true);
    segment.setPointSize(9.0f);  // stored, not applied
    const std::vector<std::uint8_t> pixels = draw(segment);
    // (-0.5, -0.5) and (0.5, -0.5) in the view: pixels 15 and 48 on row 15.
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 15, 15), kGreen));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 48, 15), kGreen));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 15), kBlack));  // points only, no line
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 15, 19), kBlack));  // 3-pixel points, not 9
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
}

TEST_F(SegmentGL, UnitsRunColoursMatricesImageThenDepths)
{
    lumoPrimitiveSegment segment;
    ASSERT_TRUE(segment.setShaderProgram(program->get()));
    segment.addSegmentsDefaultForAll(1, 1.0f, kGreen);
    segment.initialize();
    draw(segment, 3);
    // The value is one past the highest sampler unit, 7, which is also the unit left active. The
    // quad reports its highest sampler unit itself, so the two results cannot be used in the same
    // way.
    EXPECT_EQ(segment.getLastTextureUnit(), 8);
    EXPECT_EQ(program->uniformInt("colorTexture"), 3);
    EXPECT_EQ(program->uniformInt("modelViewMatrixTexture"), 4);
    EXPECT_EQ(program->uniformInt("TextureImage"), 5);
    EXPECT_EQ(program->uniformInt("DepthTex"), 6);
    EXPECT_EQ(program->uniformInt("DepthTexBack"), 7);
    EXPECT_EQ(program->uniformInt("StateTexImage"), 0);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0 + 7);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(SegmentGL, InitialisedFirstTheGeometryWaitsForAnUpdate)
{
    lumoPrimitiveSegment segment;
    ASSERT_TRUE(segment.setShaderProgram(program->get()));
    segment.initialize();
    segment.addSegmentsDefaultForAll(2, 1.0f, kGreen);
    // The instances were added after initialize, so the two vertices are in the list but not in
    // the buffer. The update uploads 2 * 32 = 64 bytes.
    EXPECT_EQ(primTest::bufferSize(segment.getGeometryBuffers().vbo()), 0);
    std::vector<std::uint8_t> pixels = draw(segment);
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 63, 63), kBlack));
    segment.updateGeometryBuffers();
    EXPECT_EQ(primTest::bufferSize(segment.getGeometryBuffers().vbo()), 64);
    segment.setSize(1, 0.5f);
    pixels = draw(segment);
    // The position 0.5 falls on the border between pixels 47 and 48, and the 3-pixel point covers
    // both.
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 47, 47), kGreen));  // (0.5, 0.5) of instance 1
}
