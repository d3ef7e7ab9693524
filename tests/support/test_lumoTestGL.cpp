/*
 * Checks the shared GL context and the read-back helpers that other drawing tests build on. The
 * first test covers the context's identity, version and profile; the second provokes a known
 * error, then draws into a small target and reads it back. Both start with makeCurrent(), since GL
 * calls need a current context.
 */
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <QApplication>

TEST(TestGL, GivesOneCurrentCoreContext)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    QGLWidget *w = lumoTest::glContext();
    EXPECT_EQ(lumoTest::glContext(), w) << "one context per process";
    EXPECT_EQ(lumoTest::application(), qApp);
    EXPECT_TRUE(w->isHidden());
    GLint major = 0, minor = 0, mask = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3)) << major << "." << minor;
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_NE(glGenVertexArrays, nullptr) << "GLEW entry points loaded";
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(TestGL, DrainsErrorsAndReadsTargets)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    glBindTexture(GL_TEXTURE_2D, 0xFFFFFF); // not a name: the binding is refused
    // Binding 0 is valid and adds no error, so exactly one is expected below.
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto errors = lumoTest::drainGLErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    lumoTest::RenderTarget target(5, 3);
    ASSERT_TRUE(target.isComplete());
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Narrows the second clear to the single pixel (4, 2); the rest keeps the blue of the first
    // clear.
    glScissor(4, 2, 1, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const auto pixels = target.read();
    ASSERT_EQ(pixels.size(), 5u * 3u * 4u);
    EXPECT_EQ(lumoTest::pixelAt(pixels, 5, 0, 0)[2], 255);
    // Pixel (4, 2) starts at byte (2 * 5 + 4) * 4 = 56, the last four of the 60. An odd,
    // non-square size exposes swapped axes or padded rows.
    EXPECT_EQ(lumoTest::pixelAt(pixels, 5, 4, 2)[0], 255) << "bottom row first: (4, 2) is the top right";
    EXPECT_EQ(lumoTest::pixelAt(pixels, 5, 4, 2)[2], 0);
    EXPECT_FALSE(lumoTest::scratchDir().empty());
}
