/*
 * Builds lumoFrameBufferObject instances in several configurations and asks OpenGL itself, through
 * binding and attachment queries and pixel read-backs, whether the result matches. An object goes
 * through create or init, then bind and release, then destroy. The fixture demands an empty GL
 * error queue at the end, so a test that provokes an error has to drain it. Standard output is
 * captured around the building calls because the class reports problems there.
 */
#include "renderer/lumoFrameBufferObject.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class FrameBufferTest : public testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no GL call runs without a
    // context.
    void SetUp() override { ASSERT_TRUE(lumoTest::makeCurrent()); }
    void TearDown() override
    {
        // A failed assertion can leave a test's own frame buffer bound; binding 0 keeps it from
        // reaching the next test.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }
};

GLint boundFramebuffer()
{
    // No binding is ever -1, so a query that writes nothing is not mistaken for the default frame
    // buffer 0.
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    return fb;
}

} // namespace

TEST_F(FrameBufferTest, ClearedColourReadsBackFromBufferAndTexture)
{
    const int sizes[][2] = {{32, 16}, {1, 1}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        lumoFrameBufferObject fbo;
        CaptureStdout();
        fbo.create(w, h, GL_TEXTURE_2D, 0);
        EXPECT_EQ(GetCapturedStdout(), "") << "complete: no report";
        EXPECT_EQ(boundFramebuffer(), 0) << "create leaves the default frame buffer bound";
        ASSERT_TRUE(glIsFramebuffer(fbo.getFramebuffer()));
        ASSERT_TRUE(glIsTexture(fbo.getColorTexture()));
        ASSERT_TRUE(glIsTexture(fbo.getDepthTexture()));

        ASSERT_TRUE(fbo.bind());
        EXPECT_EQ(static_cast<GLuint>(boundFramebuffer()), fbo.getFramebuffer());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, w, h);
        // Eight-bit channels hold 0.2, 0.4 and 0.6 exactly as 51, 102 and 153 (0.2 * 255 = 51), so
        // the pixels are compared without a tolerance.
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const auto pixels = lumoTest::readPixels(0, 0, w, h);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(pixels[4 * i + 0], 51);
            ASSERT_EQ(pixels[4 * i + 1], 102);
            ASSERT_EQ(pixels[4 * i + 2], 153);
            ASSERT_EQ(pixels[4 * i + 3], 255);
        }
        ASSERT_TRUE(fbo.release());
        EXPECT_EQ(boundFramebuffer(), 0);

        // The same clear is read a second time from the texture itself, which shows that the
        // drawing landed in the attachment and outlives the release.
        std::vector<unsigned char> texels(static_cast<size_t>(w) * h * 4, 0);
        glBindTexture(GL_TEXTURE_2D, fbo.getColorTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        GLint filter = 0, wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        // GL's default minifying filter expects mipmaps, and a texture with level 0 alone would be
        // incomplete when sampled with it.
        EXPECT_EQ(filter, GL_NEAREST);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texels[0], 51);
        // The last texel's blue channel: 32x16 gives 2048 bytes, and index 2046 is byte 2 of the
        // final group of four.
        EXPECT_EQ(texels[texels.size() - 2], 153);

        std::vector<float> depth(static_cast<size_t>(w) * h, 0.0f);
        glBindTexture(GL_TEXTURE_2D, fbo.getDepthTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_NEAR(depth[0], 0.25f, 1e-3f);

        fbo.destroy();
    }
}

TEST_F(FrameBufferTest, UnbuiltObjectRefusesBindAndRelease)
{
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    // With another frame buffer bound, a stray bind of 0 by the unbuilt object would show up as a
    // changed binding.
    glBindFramebuffer(GL_FRAMEBUFFER, other);
    lumoFrameBufferObject fbo;
    EXPECT_FALSE(fbo.bind());
    EXPECT_FALSE(fbo.release());
    EXPECT_EQ(static_cast<GLuint>(boundFramebuffer()), other) << "no GL call was made";
    fbo.destroy(); // nothing to delete
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &other);
}

TEST_F(FrameBufferTest, DestroyAndRepeatedResizesLeaveNothingBehind)
{
    // Holds triples in the order frame buffer, colour texture, depth texture; the loop that checks
    // them steps by 3 and relies on that order.
    std::vector<GLuint> names;
    lumoFrameBufferObject *fbo = nullptr;
    for (int size = 8; size <= 40; size += 8) { // a view resized again and again
        if (fbo) {
            names.push_back(fbo->getFramebuffer());
            names.push_back(fbo->getColorTexture());
            names.push_back(fbo->getDepthTexture());
            fbo->destroy();
            EXPECT_EQ(fbo->getFramebuffer(), 0u);
            delete fbo;
        }
        fbo = new lumoFrameBufferObject();
        fbo->create(size, size / 2, GL_TEXTURE_2D, 0);
    }
    // The names have to be copied before destroy, after which getFramebuffer gives 0 and the
    // object is deleted.
    const GLuint lastFb = fbo->getFramebuffer(), lastColor = fbo->getColorTexture(), lastDepth = fbo->getDepthTexture();
    fbo->destroy();
    delete fbo;
    EXPECT_FALSE(glIsFramebuffer(lastFb));
    EXPECT_FALSE(glIsTexture(lastColor));
    EXPECT_FALSE(glIsTexture(lastDepth));
    // Checked only once the last object is gone: GL may give a freed name to a later buffer, so an
    // earlier check could find an old name alive again.
    for (size_t i = 0; i < names.size(); i += 3) {
        EXPECT_FALSE(glIsFramebuffer(names[i]));
        EXPECT_FALSE(glIsTexture(names[i + 1]));
        EXPECT_FALSE(glIsTexture(names[i + 2]));
    }

    // A second init on the same object frees the first set of names.
    lumoFrameBufferObject again;
    again.create(4, 4, GL_TEXTURE_2D, 0);
    const GLuint firstColor = again.getColorTexture();
    again.create(6, 6, GL_TEXTURE_2D, 0);
    // The second create may receive the freed name again, so a live firstColor counts as left
    // behind only if neither new texture carries it.
    EXPECT_FALSE(glIsTexture(firstColor) && firstColor != again.getColorTexture() &&
                 firstColor != again.getDepthTexture());
    again.destroy();
}

TEST_F(FrameBufferTest, IncompleteBufferIsReportedAndKept)
{
    lumoFrameBufferObject fbo;
    CaptureStdout();
    // The same call with a colour format reports nothing, so the message expected further down can
    // only come from the format.
    fbo.init(4, 4, 0, GL_RGBA, GL_TEXTURE_2D, 0, false);
    EXPECT_EQ(GetCapturedStdout(), "");
    fbo.destroy();

    // A depth format cannot back the colour attachment.
    CaptureStdout();
    fbo.init(4, 4, 0, GL_DEPTH_COMPONENT, GL_TEXTURE_2D, 0, false);
    const std::string out = GetCapturedStdout();
    lumoTest::drainGLErrors(); // the driver may refuse the format itself
    EXPECT_EQ(out, "framebuffer is not ok (2)\n");
    EXPECT_NE(fbo.getFramebuffer(), 0u) << "the object stays in use";
    fbo.destroy();
}

TEST_F(FrameBufferTest, RenderBufferOptions)
{
    // Depth modes 1 and 2 both attach a depth render buffer, and only 2 prints a message of its
    // own. A sample count above 0 turns the colour attachment into a render buffer, leaving no
    // texture to hand out.
    struct Case { int depthMode; int samples; bool mipmap; const char *report; };
    const Case cases[] = {
        {1, 0, false, ""}, {2, 0, false, "depth_buffer is ok\n"}, {0, 4, false, ""},
        {1, 4, false, ""}, {2, 4, false, "depth_buffer is ok\n"}, {0, 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depthMode << " samples " << c.samples);
        lumoFrameBufferObject fbo;
        CaptureStdout();
        fbo.init(16, 8, c.depthMode, GL_RGBA8, GL_TEXTURE_2D, c.samples, c.mipmap);
        EXPECT_EQ(GetCapturedStdout(), c.report);
        ASSERT_TRUE(fbo.bind());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        GLint type = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (c.samples > 0) {
            EXPECT_EQ(type, GL_RENDERBUFFER);
            // GL may grant more samples than were asked for, so the exact number is not compared.
            EXPECT_GT(fbo.getSamples(), 0);
            EXPECT_EQ(fbo.getColorTexture(), 0u);
            EXPECT_EQ(fbo.getDepthTexture(), 0u);
        } else {
            EXPECT_EQ(type, GL_TEXTURE);
        }
        GLint depthName = 0;
        // In mode 0 depthName stays 0, which also skips the deletion check after destroy.
        if (c.depthMode != 0) {
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthName);
            EXPECT_TRUE(glIsRenderbuffer(static_cast<GLuint>(depthName)));
        }
        fbo.release();
        if (c.mipmap) {
            GLint w = 0, h = 0;
            glBindTexture(GL_TEXTURE_2D, fbo.getColorTexture());
            // A 16x8 image halves to 8x4, 4x2, 2x1 and 1x1, so level 4 exists only if the whole
            // mipmap chain was allocated.
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_HEIGHT, &h);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(w, 1);
            EXPECT_EQ(h, 1);
        }
        fbo.destroy();
        if (depthName != 0) {
            EXPECT_FALSE(glIsRenderbuffer(static_cast<GLuint>(depthName)));
        }
    }
}

TEST_F(FrameBufferTest, ResizeColorTextureRespecifiesLevelZero)
{
    lumoFrameBufferObject fbo;
    fbo.create(8, 8, GL_TEXTURE_2D, 0);
    // The new size is not square, so a width and height passed in the wrong order would be
    // noticed.
    fbo.resizeColorTexture(20, 10);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, fbo.getColorTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    fbo.destroy();
}
