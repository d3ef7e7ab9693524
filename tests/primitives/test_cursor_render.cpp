// The 3D and 2D view cursors drawn under a real context.
#include <gtest/gtest.h>

#include <memory>

#include "overlayShapeTestUtil.h"
#include "primitives/lumoCursor2D.h"
#include "primitives/lumoCursor3D.h"

using namespace overlayTest;

namespace
{
const int kSize = 129;

class CursorRender : public lumoTest::DrawTest<kSize>
{
protected:
    // Clears, switches blending, depth test and culling on, and draws.
    template <typename Cursor>
    std::vector<std::uint8_t> draw(Cursor& cursor, const glm::vec3& position)
    {
        m_target->bind();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        cursor.render(position);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        return m_target->read();
    }

    Rgba at(const std::vector<std::uint8_t>& px, float x, float y) const { return colorAt(px, kSize, kSize, x, y); }
};

// The arms are tiny in model space: the tests view them ten times larger.
const glm::mat4 kZoom3D = glm::scale(glm::mat4(1.0f), glm::vec3(10.0f));
const glm::mat4 kZoom2D = glm::scale(glm::mat4(1.0f), glm::vec3(4.0f));
const float kPixel = 2.0f / kSize;
}

TEST_F(CursorRender, Cursor3DArmsAroundThePoint)
{
    lumoCursor3D cursor;
    ASSERT_TRUE(cursor.setShaderProgram(m_program));
    cursor.initialize();
    cursor.setModelViewMatrix(kZoom3D);
    EXPECT_EQ(cursor.getModelViewMatrix(), kZoom3D);

    // Disabled: nothing drawn and the caller's state untouched.
    auto px = draw(cursor, {0, 0, 0});
    EXPECT_EQ(countRgb(px, kRed), 0);
    StateFlags s = readState();
    EXPECT_TRUE(s.blend && s.depth && s.cull);

    cursor.setEnabled(true);
    cursor.setUseLastMeasure(true); // changes nothing drawn
    px = draw(cursor, {0, 0, 0});
    s = readState();
    EXPECT_FALSE(s.blend || s.depth || s.cull);

    // x arms from 0.02 to 0.08 (x 10) on both sides, 0.02 thick.
    EXPECT_EQ(at(px, 0.5f, 0), kRed);
    EXPECT_EQ(at(px, -0.5f, 0), kRed);
    EXPECT_EQ(at(px, 0, 0.5f), kRed);
    EXPECT_EQ(at(px, 0, -0.5f), kRed);
    EXPECT_EQ(at(px, 0.15f, 0), kBlack); // the open centre beside the z arms
    EXPECT_EQ(at(px, 0.9f, 0), kBlack);
    EXPECT_EQ(at(px, 0.5f, 0.15f), kBlack);
    EXPECT_EQ(at(px, 0.5f, 0.5f), kBlack);
    const Box red = boxOf(px, kSize, kSize, kRed);
    EXPECT_NEAR(red.xmin, -0.8f, 2 * kPixel);
    EXPECT_NEAR(red.xmax, 0.8f, 2 * kPixel);
    EXPECT_NEAR(red.ymin, -0.8f, 2 * kPixel);
    EXPECT_NEAR(red.ymax, 0.8f, 2 * kPixel);

    // Seen from the side (a quarter turn about y) the z arms lie along x.
    cursor.setModelViewMatrix(kZoom3D * glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
    px = draw(cursor, {0, 0, 0});
    EXPECT_EQ(at(px, 0.5f, 0), kRed);
    EXPECT_EQ(at(px, -0.5f, 0), kRed);

    // The arms follow the position (in model space, before the zoom).
    cursor.setModelViewMatrix(kZoom3D);
    px = draw(cursor, {0.03f, 0.02f, 0});
    EXPECT_EQ(at(px, 0.8f, 0.2f), kRed);
    EXPECT_EQ(at(px, 0.3f, 0.75f), kRed);
    EXPECT_EQ(at(px, -0.5f, 0), kBlack);
}

TEST_F(CursorRender, Cursor3DHandsItsDepthMapsToTheArms)
{
    lumoCursor3D cursor;
    ASSERT_TRUE(cursor.setShaderProgram(m_program));
    cursor.initialize();
    cursor.setEnabled(true);
    cursor.setModelViewMatrix(kZoom3D);

    // Both depth maps at the near plane: every fragment lies behind the
    // volume's back surface and is tinted blue with alpha 0.1.
    const std::uint8_t nearest[4] = {0, 0, 0, 255};
    GLuint front = solidTexture(kSize, kSize, nearest);
    GLuint back = solidTexture(kSize, kSize, nearest);
    cursor.setDepthTexture(front);
    cursor.setDepthTextureBack(back);
    auto px = draw(cursor, {0, 0, 0});
    Rgba c = at(px, 0.5f, 0);
    EXPECT_EQ(c.r, 0);
    EXPECT_NEAR(c.b, 26, 2);
    EXPECT_EQ(textureOnUnit(2, GL_TEXTURE_BINDING_2D), GLint(front));
    EXPECT_EQ(textureOnUnit(3, GL_TEXTURE_BINDING_2D), GLint(back));

    // A name of 0 leaves the cylinder with the maps it had.
    cursor.setDepthTexture(0);
    cursor.setDepthTextureBack(0);
    px = draw(cursor, {0, 0, 0});
    c = at(px, 0.5f, 0);
    EXPECT_EQ(c.r, 0);
    EXPECT_GT(c.b, 0);
    glDeleteTextures(1, &front);
    glDeleteTextures(1, &back);
}

TEST_F(CursorRender, Cursor3DWithoutAProgramStillSetsItsState)
{
    lumoCursor3D cursor;
    lumoShaderProgram empty;
    EXPECT_FALSE(cursor.setShaderProgram(&empty));
    cursor.setEnabled(true);
    // Not initialised: the cylinder has no ready program and draws nothing.
    const auto px = draw(cursor, {0, 0, 0});
    EXPECT_EQ(countRgb(px, kRed), 0);
    const StateFlags s = readState();
    EXPECT_FALSE(s.blend || s.depth || s.cull);
}

TEST_F(CursorRender, Cursor2DBarsAroundThePosition)
{
    lumoCursor2D cursor;
    ASSERT_TRUE(cursor.setShaderProgram(m_program));
    cursor.initialize();
    cursor.setModelViewMatrix(kZoom2D);
    cursor.setProjectionMatrix(glm::mat4(1.0f));

    auto px = draw(cursor, {0.5f, 0, 0});
    EXPECT_EQ(countRgb(px, kRed), 0);
    EXPECT_EQ(cursor.getPosition(), glm::vec3(0.0f));
    StateFlags s = readState();
    EXPECT_TRUE(s.blend && s.depth && s.cull);

    cursor.setEnabled(true);
    const glm::vec3 p(0.05f, 0, 0);
    px = draw(cursor, p);
    EXPECT_EQ(cursor.getPosition(), p);
    s = readState();
    EXPECT_FALSE(s.blend || s.depth || s.cull);

    // Bar 1 runs from 0.04 to 0.14 right of the position, 0.02 thick (x 4).
    const float cx = p.x * 4;
    EXPECT_EQ(at(px, cx + 0.4f, 0), kRed);
    EXPECT_EQ(at(px, cx + 0.4f, 0.03f), kRed);
    EXPECT_EQ(at(px, cx + 0.4f, 0.07f), kBlack);
    EXPECT_EQ(at(px, cx - 0.4f, 0), kRed);
    EXPECT_EQ(at(px, cx, 0.4f), kRed);
    EXPECT_EQ(at(px, cx, -0.4f), kRed);
    EXPECT_EQ(at(px, cx, 0), kBlack);
    EXPECT_EQ(at(px, cx + 0.1f, 0), kBlack);
    EXPECT_EQ(at(px, cx + 0.65f, 0), kBlack);
    const Box red = boxOf(px, kSize, kSize, kRed);
    EXPECT_NEAR(red.xmin, cx - 0.56f, 2 * kPixel);
    EXPECT_NEAR(red.xmax, cx + 0.56f, 2 * kPixel);
    EXPECT_NEAR(red.ymin, -0.56f, 2 * kPixel);
    EXPECT_NEAR(red.ymax, 0.56f, 2 * kPixel);

    // Disabled again: the stored position stays.
    cursor.setEnabled(false);
    px = draw(cursor, {-0.5f, 0, 0});
    EXPECT_EQ(countRgb(px, kRed), 0);
    EXPECT_EQ(cursor.getPosition(), p);
}

TEST_F(CursorRender, Cursor2DWithItsOwnProgram)
{
    // Without an adopted program the rectangle loads the object pair itself.
    lumoCursor2D cursor;
    EXPECT_FALSE(cursor.setShaderProgram(nullptr));
    testing::internal::CaptureStderr();
    cursor.initialize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load default shader file.\n");
    cursor.setEnabled(true);
    cursor.setModelViewMatrix(kZoom2D);
    const auto px = draw(cursor, {0, 0, 0});
    EXPECT_EQ(at(px, 0.4f, 0), kRed);
    const StateFlags s = readState();
    EXPECT_FALSE(s.blend || s.depth || s.cull);
}
