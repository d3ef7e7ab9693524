// Point-to-point line drawn under a real context.
#include <gtest/gtest.h>

#include <memory>

#include "overlayShapeTestUtil.h"
#include "primitives/lumoPrimitiveLineP2P.h"

using namespace overlayTest;

namespace
{
// Pixel 32 has its centre at 32.5 / 65 * 2 - 1 = 0. One pixel spans 2 / 65, about 0.031, which is
// the scale behind the tolerances used below.
const int kSize = 65; // odd: the axes run through pixel centres

class LineP2PRender : public lumoTest::DrawTest<kSize>
{
protected:
    // The measure overlay's draw: culling off, depth test and blending on.
    std::vector<std::uint8_t> draw(lumoPrimitiveLineP2P& line, const glm::mat4& modelView = glm::mat4(1.0f),
                                   int firstUnit = 0)
    {
        m_target->bind();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The program has to be bound before the unit, the matrices and the render call, and is
        // released after them.
        EXPECT_TRUE(line.bindProgram());
        line.setFirstTextureUnit(firstUnit);
        line.setMatrices(glm::mat4(1.0f), modelView);
        line.render();
        line.releaseProgram();
        // Blending and the depth test are switched off again so that they don't carry over into
        // later GL work.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // Draining the errors here ties a GL error to the draw that raised it, and checks every
        // test that draws through this helper.
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        return m_target->read();
    }

    // x and y are in normalised device coordinates, from -1 to 1, not in pixels.
    Rgba at(const std::vector<std::uint8_t>& px, float x, float y) const { return colorAt(px, kSize, kSize, x, y); }
};
}

// Here the points and the instance exist before initialize, which then has to upload them; the
// next test takes the opposite order.
TEST_F(LineP2PRender, MeasureOverlayOrder)
{
    lumoPrimitiveLineP2P line;
    ASSERT_TRUE(line.setShaderProgram(m_program));
    // The capture only keeps the first build's announcement out of the test log; the text itself
    // is checked in the geometry tests.
    testing::internal::CaptureStdout();
    line.addLineP2PsDefaultForAll(1, {{0, 0, -0.5f}, {1, 0, -0.5f}}, {1, 0, 0, 1});
    testing::internal::GetCapturedStdout();
    line.initialize();

    auto px = draw(line);
    const Box red = boxOf(px, kSize, kSize, kRed);
    // 0.04 allows a little over one pixel at the ends. The 0.02 used for y is less than a pixel,
    // so the line has to lie on the centre row.
    EXPECT_NEAR(red.xmin, 0.0f, 0.04f);
    EXPECT_NEAR(red.xmax, 1.0f, 0.04f);
    EXPECT_NEAR(red.ymin, 0.0f, 0.02f);
    EXPECT_NEAR(red.ymax, 0.0f, 0.02f);
    // Half the width is about 32 pixels; asking for more than 25 leaves room at the ends but rules
    // out a line with large gaps.
    EXPECT_GT(red.count, 25);

    // Each frame the overlay moves the segment and uploads it again.
    line.makeLineP2PBetween({-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0});
    // makeLineP2PBetween changes the vertices in memory; this call brings them to the GPU before
    // the next draw.
    line.updateGeometryBuffers();
    px = draw(line);
    EXPECT_EQ(at(px, -0.5f, 0.2f), kRed);
    EXPECT_EQ(at(px, 0.5f, 0), kBlack);
}

// The buffers are created while the line is still empty, so everything added later has to be
// uploaded by explicit calls: updateGeometryBuffers for the segment and resizeInstanceBuffers when
// the number of instances changes.
TEST_F(LineP2PRender, InitialiseFirstThenUploadAndResize)
{
    lumoPrimitiveLineP2P line;
    ASSERT_TRUE(line.setShaderProgram(m_program));
    line.initialize();
    line.addLineP2PsBetweenDefaultForAll(2, {0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0, 1});
    line.setColor(1, {0, 0, 1, 1});
    // Instance 1 draws the same segment shifted, from (-0.75, 0.5) to (-0.25, 0.5), so the blue
    // probe at (-0.5, 0.5) is its middle.
    line.setTranslation(1, {-0.75f, 0.5f, 0});
    line.updateGeometryBuffers();
    line.resizeInstanceBuffers();
    auto px = draw(line);
    EXPECT_EQ(at(px, 0.25f, 0), kGreen);
    EXPECT_EQ(at(px, -0.5f, 0.5f), kBlue);

    // A changed segment is drawn by both instances once uploaded.
    line.setPoints(1, {{0, 0, 0}, {0, 0.5f, 0}});
    // The instance count is unchanged, so uploading the segment is enough and the instance buffers
    // are left as they are.
    line.updateGeometryBuffers();
    px = draw(line);
    EXPECT_EQ(at(px, 0, 0.25f), kGreen);
    // The segment now runs up from the origin. With the translation of instance 1 it covers
    // (-0.75, 0.5) to (-0.75, 1), and 0.75 is halfway.
    EXPECT_EQ(at(px, -0.75f, 0.75f), kBlue);
    EXPECT_EQ(at(px, 0.25f, 0), kBlack);

    // One more instance: the buffers must grow before the next render.
    line.addInstanceBetween({0, 0, 0}, {0, -0.5f, 0}, {1, 1, 0, 1});
    line.setGlobalTranslation(2, {0.5f, 0, 0});
    line.updateGeometryBuffers();
    line.resizeInstanceBuffers();
    px = draw(line);
    EXPECT_EQ(at(px, 0.5f, -0.25f), kYellow);
    // Adding the instance rebuilt the shared segment, so instance 0 now points down as well.
    EXPECT_EQ(at(px, 0, -0.25f), kGreen);
}

// The global scale is applied after the translation: x from 0 to 1 becomes 1 to 2 when moved and 2
// to 4 when scaled. The model-view factor 0.2 then gives 0.4 to 0.8. Scaling before moving would
// give 1 to 3, and so 0.2 to 0.6.
TEST_F(LineP2PRender, GlobalScaleAlsoScalesTheTranslation)
{
    lumoPrimitiveLineP2P line;
    ASSERT_TRUE(line.setShaderProgram(m_program));
    line.addLineP2PsDefaultForAll(1, {{0, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    line.initialize();
    // No upload call follows these setters, so the draw sequence itself has to pick up the changed
    // transforms.
    line.setTranslation(0, {1, 0, 0});
    line.setGlobalScale(0, {2, 2, 2});
    // Drawn from (2, 0, 0) to (4, 0, 0); the scene's model-view brings it in view.
    const auto px = draw(line, glm::scale(glm::mat4(1.0f), glm::vec3(0.2f)));
    const Box red = boxOf(px, kSize, kSize, kRed);
    EXPECT_NEAR(red.xmin, 0.4f, 0.04f);
    EXPECT_NEAR(red.xmax, 0.8f, 0.04f);

    // The vector holds angles in radians, here 1 about z; 0.5403023 and 0.84147096 are cos 1 and
    // sin 1. The rotation turns the moved and scaled line about the origin, so the near end goes
    // from (0.4, 0) to about (0.216, 0.337).
    line.setGlobalRotationForAll({0, 0, 1});
    const auto turned = draw(line, glm::scale(glm::mat4(1.0f), glm::vec3(0.2f)));
    const Box box = boxOf(turned, kSize, kSize, kRed);
    EXPECT_NEAR(box.xmin, 0.4f * 0.5403023f, 0.04f);
    EXPECT_NEAR(box.xmax, 0.8f * 0.5403023f, 0.04f);
    EXPECT_NEAR(box.ymin, 0.4f * 0.84147096f, 0.04f);
    EXPECT_NEAR(box.ymax, 0.8f * 0.84147096f, 0.04f);
}

TEST_F(LineP2PRender, TextureUnitsAndUniforms)
{
    lumoPrimitiveLineP2P line;
    ASSERT_TRUE(line.setShaderProgram(m_program));
    line.addLineP2PsDefaultForAll(1, {{-1, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    line.initialize();
    EXPECT_EQ(line.getLastTextureUnit(), 0);

    // fixedAlpha belongs to whoever set it last on the shared program.
    const GLuint program = m_program->getProgramId();
    glUseProgram(program);
    // Both uniforms are set to 1 beforehand to tell them apart after the draw: fixedAlpha must
    // keep its 1, while StateTexImage must be put back to 0.
    glUniform1i(glGetUniformLocation(program, "fixedAlpha"), 1);
    glUniform1i(glGetUniformLocation(program, "StateTexImage"), 1);
    glUseProgram(0);

    const std::uint8_t far[4] = {255, 255, 255, 255};
    const GLuint front = solidTexture(kSize, kSize, far);
    const GLuint back = solidTexture(kSize, kSize, far);
    line.setDepthTexture(front);
    line.setDepthTextureBack(back);
    line.setEnablePointSize(true);
    line.setPointSize(5.0f);
    const auto px = draw(line, glm::mat4(1.0f), 3);
    // The line takes five units from the first one, 3 to 7. The value returned is one past the
    // last, so it can serve as the first unit of the next primitive.
    EXPECT_EQ(line.getLastTextureUnit(), 8);
    EXPECT_EQ(samplerUnit(program, "colorTexture"), 3);
    EXPECT_EQ(samplerUnit(program, "modelViewMatrixTexture"), 4);
    EXPECT_EQ(samplerUnit(program, "TextureImage"), 5);
    EXPECT_EQ(samplerUnit(program, "DepthTex"), 6);
    EXPECT_EQ(samplerUnit(program, "DepthTexBack"), 7);
    // samplerUnit is also used here to read an integer uniform that is no sampler.
    EXPECT_EQ(samplerUnit(program, "fixedAlpha"), 1);
    EXPECT_EQ(samplerUnit(program, "StateTexImage"), 0);
    EXPECT_EQ(activeUnit(), 7);
    // Units 3 and 4 hold buffer textures, for the colours and the model-view matrices. No image
    // was set, so unit 5 must have no 2D texture bound.
    EXPECT_NE(textureOnUnit(3, GL_TEXTURE_BINDING_BUFFER), 0);
    EXPECT_NE(textureOnUnit(4, GL_TEXTURE_BINDING_BUFFER), 0);
    EXPECT_EQ(textureOnUnit(5, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(textureOnUnit(6, GL_TEXTURE_BINDING_2D), GLint(front));
    EXPECT_EQ(textureOnUnit(7, GL_TEXTURE_BINDING_2D), GLint(back));
    // The point size is stored only.
    GLboolean programPointSize = GL_TRUE;
    glGetBooleanv(GL_PROGRAM_POINT_SIZE, &programPointSize);
    EXPECT_EQ(programPointSize, GL_FALSE);
    // With a point size of 5 set, the line must still cover a single row of pixels.
    EXPECT_EQ(boxOf(px, kSize, kSize, kRed).ymax, boxOf(px, kSize, kSize, kRed).ymin);
    // The test created these textures, so it also deletes them.
    glDeleteTextures(1, &front);
    glDeleteTextures(1, &back);
}

// The buffers are created and the full draw sequence runs with a count of zero. It must leave no
// red pixel, and the helper also checks that it raises no GL error.
TEST_F(LineP2PRender, NoInstanceDrawsNothing)
{
    lumoPrimitiveLineP2P line;
    ASSERT_TRUE(line.setShaderProgram(m_program));
    line.addLineP2PsDefaultForAll(0, {{-1, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    line.initialize();
    EXPECT_EQ(countRgb(draw(line), kRed), 0);
}

TEST_F(LineP2PRender, DefaultPairAndRefusedPrograms)
{
    // A refused program is not stored, so there is nothing to bind and bindProgram reports false.
    lumoPrimitiveLineP2P refused;
    EXPECT_FALSE(refused.setShaderProgram(nullptr));
    lumoShaderProgram empty; // no GL program object
    EXPECT_FALSE(refused.setShaderProgram(&empty));
    EXPECT_FALSE(refused.bindProgram());

    // Without a program the line builds its default pair.
    lumoPrimitiveLineP2P line;
    line.addLineP2PsDefaultForAll(1, {{-1, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1});
    testing::internal::CaptureStderr();
    line.initialize();
    // The message on stderr shows that initialize took the fallback; the blue pixel below shows
    // that the fallback also draws.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load default shader file.\n");
    EXPECT_EQ(at(draw(line), 0.3f, 0), kBlue);
}
