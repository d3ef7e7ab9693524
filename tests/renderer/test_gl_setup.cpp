/*
 * Exercises the GL start-up helpers: requesting a core 3.3 format, printing profiles, draining GL
 * errors, initialising GLEW and sharing objects between contexts. The helpers report on standard
 * output, so most checks compare the captured text exactly, blank lines included. The initGlew
 * cases that end the process or need a fresh start run as death tests in a child process.
 */
#include "renderer/lumoContext.h"
#include "renderer/lumoGLSetup.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(GLSetup, SetGLFormatRequestsCore33WithDepthAndAlpha)
{
    QGLFormat format;
    // Both are switched off first, so finding them on afterwards proves that setGLFormat set them.
    format.setDepth(false);
    format.setAlpha(false);
    CaptureStdout();
    setGLFormat(format);
    EXPECT_EQ(GetCapturedStdout(), "\n***Setting GLFormat***\n\n");
    EXPECT_EQ(format.majorVersion(), 3);
    EXPECT_EQ(format.minorVersion(), 3);
    EXPECT_EQ(format.profile(), QGLFormat::CoreProfile);
    EXPECT_TRUE(format.depth());
    EXPECT_TRUE(format.alpha());
}

TEST(GLSetup, ProfilePrinters)
{
    CaptureStdout();
    checkCurrentSystemProfile();
    EXPECT_EQ(GetCapturedStdout(), "\n***Checking Current System Profile***\nFormat: NoProfile\n\n");

    struct Case { QGLFormat::OpenGLContextProfile profile; int major, minor; const char *text; };
    const Case cases[] = {
        {QGLFormat::CoreProfile, 3, 3, "CoreProfile"},
        {QGLFormat::CompatibilityProfile, 4, 1, "CompatibilityProfile"},
        {QGLFormat::NoProfile, 2, 0, "NoProfile"},
    };
    for (const Case &c : cases) {
        QGLFormat format;
        format.setVersion(c.major, c.minor);
        format.setProfile(c.profile);
        CaptureStdout();
        checkFormatProfile(format);
        const std::string expected = std::string("\n***Checking New Format Profile***\nFormat Profile: ") + c.text +
                                     "\nOpenGL Version Profile: " + std::to_string(c.major) + "." +
                                     std::to_string(c.minor) + "\n\n";
        EXPECT_EQ(GetCapturedStdout(), expected) << c.text;
    }
}

TEST(GLSetup, CheckGLErrorDrainsRealErrors)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    CaptureStdout();
    checkGLError("renderer/quiet.cpp", 1);
    EXPECT_EQ(GetCapturedStdout(), "");

    glEnable(GL_TEXTURE_3D); // not a capability in core profile
    CaptureStdout();
    checkGLError("renderer/lumoSample.cpp", 42);
    EXPECT_EQ(GetCapturedStdout(), "GL_INVALID_ENUM - renderer/lumoSample.cpp:42\n");
    // checkGLError has to take the error out of GL's queue, not only print it, or the next caller
    // would be blamed for it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {
// Codes that injectedError hands out from first to last, one per call. Once empty it keeps giving
// GL_NO_ERROR, as glGetError does, and that ends the draining.
std::vector<GLenum> g_injected;
GLenum injectedError()
{
    if (g_injected.empty())
        return GL_NO_ERROR;
    GLenum e = g_injected.front();
    g_injected.erase(g_injected.begin());
    return e;
}
}

TEST(GLSetup, CheckGLErrorPrintsEveryPendingErrorInOrder)
{
    // Out-of-memory and stack errors cannot be raised on demand in a core context, hence the
    // injected source. 0x1234 has no name to print, so its line carries the bare prefix "GL_" and
    // the draining goes on.
    g_injected = {GL_OUT_OF_MEMORY, GL_INVALID_VALUE, 0x1234, GL_INVALID_FRAMEBUFFER_OPERATION,
                  GL_STACK_OVERFLOW, GL_STACK_UNDERFLOW, GL_INVALID_OPERATION};
    CaptureStdout();
    checkGLErrorFrom(&injectedError, "a.cpp", 7);
    EXPECT_EQ(GetCapturedStdout(),
              "GL_OUT_OF_MEMORY - a.cpp:7\n"
              "GL_INVALID_VALUE - a.cpp:7\n"
              "GL_ - a.cpp:7\n"
              "GL_INVALID_FRAMEBUFFER_OPERATION - a.cpp:7\n"
              "GL_STACK_OVERFLOW - a.cpp:7\n"
              "GL_STACK_UNDERFLOW - a.cpp:7\n"
              "GL_INVALID_OPERATION - a.cpp:7\n");
    EXPECT_TRUE(g_injected.empty());
}

TEST(GLSetup, InitGlewInCoreContextSucceeds)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    QGLFormat format;
    setGLFormat(format);
    // Starts as false so that the GL_TRUE found below can only come from initGlew.
    glewExperimental = GL_FALSE;
    CaptureStdout();
    initGlew(format);
    EXPECT_EQ(GetCapturedStdout(), "\n*****************Initializing Glew*****************\n"
                                   "Experimental Glew is enabled\nInitialize Glew is ok\n\n");
    EXPECT_EQ(glewExperimental, GL_TRUE);
    EXPECT_NE(glCreateProgram, nullptr);
    // glewInit can leave GL_INVALID_ENUM behind in a core context, and a later test that demands
    // an empty queue would fail on it.
    lumoTest::drainGLErrors();
}

TEST(GLSetupDeathTest, InitGlewWithoutContextEndsTheProcess)
{
    // This style runs the test binary anew for the child, so no context made current by an earlier
    // test is there and initGlew has to fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QGLFormat format;
    setGLFormat(format);
    EXPECT_EXIT(
        {
            dup2(2, 1); // the messages go to stdout; let the matcher see them
            initGlew(format);
        },
        testing::ExitedWithCode(1), "Experimental Glew is enabled\nGlew isn't ok");
}

TEST(GLSetupDeathTest, NonCoreFormatLeavesExperimentalAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QGLFormat format;
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::NoProfile);
    // The exit codes tell the outcomes apart: 5 without a context, 4 if initGlew changed
    // glewExperimental, 3 if it returned and left the flag alone.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            if (!lumoTest::makeCurrent())
                std::exit(5);
            glewExperimental = GL_FALSE;
            initGlew(format);
            std::exit(glewExperimental == GL_FALSE ? 3 : 4);
        },
        testing::ExitedWithCode(3), "Experimental Glew is disabled\nInitialize Glew is ok");
}

TEST(GLSetup, ContextWidgetIsShareableWithViews)
{
    // Qt needs an application object before the first widget is constructed.
    lumoTest::application();
    QGLFormat format;
    setGLFormat(format);
    lumoContext context(format);
    context.setHidden(true);
    ASSERT_TRUE(context.isValid());
    QGLWidget view(format, nullptr, &context);
    ASSERT_TRUE(view.isValid());
    EXPECT_TRUE(view.isSharing());

    context.makeCurrent();
    if (!lumoTest::makeCurrent()) // GLEW entry points
        FAIL();
    // The texture has to be created in this context and not in the test's own, or the sharing
    // would not be tested.
    context.makeCurrent();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Changes to a shared object are certain to be seen in another context only once they are
    // complete there and the object is bound afresh, as the view does below.
    glFinish();

    view.makeCurrent();
    EXPECT_TRUE(glIsTexture(texture));
    unsigned char back[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[3], 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    // Both widgets are destroyed on return, so the test context is made current again for what
    // follows.
    lumoTest::makeCurrent();
}
