// The instanced rectangle (the 2D cursor's bars) under a real context.

#include <memory>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "primitives/lumoPrimitiveRectangle.h"
#include "tests/primitives/test_staging_support.h"

using primTest::colourNear;
using primTest::rgbaAt;

// Draws four thin rectangles as an open cross around a cursor position and samples the pixels on,
// beside and between the bars. The bars are placed before initialize, which uploads them, while
// one colour and the shared global translation change afterwards and must still reach the picture.
// A second test leaves out the program and checks which default shader pair is loaded.
TEST(PrimitivesRectangleGL, CursorBarsAroundTheCursorPosition)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTest::drainGLErrors();
    const int n = 200;
    lumoTest::RenderTarget target(n, n);
    target.bind();
    // With blending and the depth test off, a covered pixel holds the bar's own colour and the
    // drawing order of the bars has no effect.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    std::unique_ptr<primTest::Program> program(primTest::objectProgram());

    lumoPrimitiveRectangle rectangle;
    ASSERT_TRUE(rectangle.setShaderProgram(program->get()));
    rectangle.addRectanglesDefaultForAll(4, 0.05f, 0.01f, glm::vec4(1, 0, 0, 1));
    rectangle.setTranslation(0, glm::vec3(-0.09f, 0, 0));
    rectangle.setTranslation(1, glm::vec3(0.09f, 0, 0));
    rectangle.setTranslation(2, glm::vec3(0, 0.09f, 0));
    rectangle.setRotation(2, glm::vec3(0, 0, 90));
    rectangle.setTranslation(3, glm::vec3(0, -0.09f, 0));
    rectangle.setRotation(3, glm::vec3(0, 0, 90));
    rectangle.initialize();
    // Four instances take 4 * 16 bytes of colour and 4 * 64 bytes of matrices; the single shared
    // rectangle takes 4 * 32 bytes of vertices and 4 * 2 bytes of indices.
    EXPECT_EQ(primTest::bufferSize(rectangle.getColorBuffer().buffer()), 64);
    EXPECT_EQ(primTest::bufferSize(rectangle.getModelViewMatrixBuffer().buffer()), 256);
    EXPECT_EQ(primTest::bufferSize(rectangle.getGeometryBuffers().vbo()), 128);
    EXPECT_EQ(primTest::bufferSize(rectangle.getGeometryBuffers().ibo()), 8);

    {
        primTest::CaptureCerr err;
        // Valid indices are 0 to 3, so 4 is one past the end and must be reported.
        rectangle.setColor(4, glm::vec4(0, 1, 0, 1));
        EXPECT_EQ(err.text(), "Index out of range.\n");
    }
    rectangle.setColor(3, glm::vec4(0, 1, 0, 1));

    // The cursor at (-0.1, 0.1), everything magnified 4 times by the model-view.
    ASSERT_TRUE(rectangle.bindProgram());
    rectangle.setFirstTextureUnit(0);
    rectangle.setGlobalTranslationForAll(glm::vec3(-0.1f, 0.1f, 0));
    // One unit is 100 pixels here, so a half thickness of 0.01 would be a single pixel; magnified
    // it is 4. The cross still fits: its furthest ends lie at 0.24 from the centre, which becomes
    // 0.96.
    rectangle.setMatrices(glm::mat4(1.0f), glm::scale(glm::mat4(1.0f), glm::vec3(4, 4, 1)));
    rectangle.render(0);
    rectangle.releaseProgram();
    const std::vector<std::uint8_t> pixels = target.read();
    // Applies the same factor of 4 as the model-view, so the checks can use unmagnified cursor
    // coordinates.
    auto at = [&](float x, float y) {
        return rgbaAt(pixels, n, primTest::toPixel(4 * x, n), primTest::toPixel(4 * y, n));
    };
    const glm::vec4 red(1, 0, 0, 1);
    const glm::vec4 none(0, 0, 0, 0);
    const float cx = -0.1f;
    const float cy = 0.1f;
    EXPECT_TRUE(colourNear(at(cx + 0.09f, cy), red));         // bar 1, x 0.04 .. 0.14
    EXPECT_TRUE(colourNear(at(cx + 0.13f, cy), red));
    EXPECT_TRUE(colourNear(at(cx + 0.16f, cy), none));
    EXPECT_TRUE(colourNear(at(cx - 0.09f, cy), red));         // bar 0
    EXPECT_TRUE(colourNear(at(cx + 0.09f, cy + 0.02f), none)); // thickness 0.01
    EXPECT_TRUE(colourNear(at(cx, cy + 0.09f), red));         // bar 2 runs along y
    EXPECT_TRUE(colourNear(at(cx, cy + 0.13f), red));
    EXPECT_TRUE(colourNear(at(cx, cy - 0.09f), glm::vec4(0, 1, 0, 1)));  // bar 3, recoloured
    EXPECT_TRUE(colourNear(at(cx, cy), none));                // open centre
    // Five units starting at 0 end at 4.
    EXPECT_EQ(rectangle.getLastTextureUnit(), 4);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(PrimitivesRectangleGL, DefaultPairIsThePrimitiveObjectPair)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTest::drainGLErrors();
    primTest::CaptureCout out;
    primTest::CaptureCerr err;
    lumoPrimitiveRectangle rectangle;
    // No program is set on this shape, which is what makes initialize load the default pair. The
    // file names appear on the output stream and the notice on the error stream, so both are
    // captured.
    rectangle.addRectanglesDefaultForAll(1, 1.0f, 1.0f, glm::vec4(1));
    rectangle.initialize();
    EXPECT_NE(err.text().find("Load default shader file."), std::string::npos);
    EXPECT_NE(out.text().find(":/primitive_object_vert"), std::string::npos);
    EXPECT_NE(out.text().find(":/primitive_object_frag"), std::string::npos);
    EXPECT_TRUE(rectangle.isLinked());
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}
