#include "renderer/lumoTextureRegistry.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <QGLWidget>

#include <string>
#include <vector>

namespace {

class TextureRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        registry = lumoTextureRegistry::getInstance();
    }
    void TearDown() override { EXPECT_TRUE(lumoTest::drainGLErrors().empty()); }

    lumoTextureRegistry *registry = nullptr;
};

// A 4 x 3 x 2 volume (new[], to be handed over) whose values start at base.
unsigned short *makeVolume(unsigned short base)
{
    auto *v = new unsigned short[24];
    for (int i = 0; i < 24; ++i)
        v[i] = static_cast<unsigned short>(base + i * 1000);
    return v;
}

std::vector<unsigned short> readVolume(GLuint texture)
{
    std::vector<unsigned short> out(24, 0);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
}

void expectVolume(GLuint texture, unsigned short base)
{
    const auto v = readVolume(texture);
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(v[i], base + i * 1000) << "voxel " << i;
}

} // namespace

TEST_F(TextureRegistryTest, UploadsOnceAndKeepsTheName)
{
    const short id = 101;
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(7), 0);
    EXPECT_TRUE(registry->isPending3D(id, 0));

    const GLuint texture = registry->getTexture3D(id, 0);
    ASSERT_NE(texture, 0u);
    EXPECT_FALSE(registry->isPending3D(id, 0)) << "the voxel copy is gone after the upload";
    expectVolume(texture, 7); // 16 bits kept exactly

    glBindTexture(GL_TEXTURE_3D, texture);
    GLint minFilter = 0, wrapS = 0, wrapT = 0, wrapR = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrapR);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(wrapR, GL_CLAMP_TO_BORDER);

    // Mark the texture: a second request must not upload again.
    const unsigned short marker = 4242;
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RED, GL_UNSIGNED_SHORT, &marker);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(registry->getTexture3D(id, 0), texture);
    EXPECT_EQ(readVolume(texture)[0], marker);
}

TEST_F(TextureRegistryTest, EveryViewGetsTheSameName)
{
    const short id = 102;
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(3), 0);

    QGLWidget *shared = lumoTest::glContext();
    QGLWidget view(shared->format(), nullptr, shared); // a second view sharing the context
    ASSERT_TRUE(view.isSharing());
    view.makeCurrent();
    const GLuint inView = registry->getTexture3D(id, 0);
    ASSERT_NE(inView, 0u);
    expectVolume(inView, 3);

    lumoTest::makeCurrent();
    EXPECT_EQ(registry->getTexture3D(id, 0), inView);
    EXPECT_TRUE(glIsTexture(inView));
    expectVolume(inView, 3);
}

TEST_F(TextureRegistryTest, ReRegistrationReplacesTheData)
{
    const short id = 103;
    const size_t before = registry->getEntryCount3D();
    // Twice before the first upload: one entry, the newer data win (the
    // older array is freed; the leak checker would see it otherwise).
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(1), 0);
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(2), 0);
    EXPECT_EQ(registry->getEntryCount3D(), before + 1);
    const GLuint texture = registry->getTexture3D(id, 0);
    expectVolume(texture, 2);

    // After the upload: same name, new contents on the next request.
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(5), 0);
    EXPECT_EQ(registry->getEntryCount3D(), before + 1);
    EXPECT_TRUE(registry->isPending3D(id, 0));
    EXPECT_EQ(registry->getTexture3D(id, 0), texture);
    expectVolume(texture, 5);
}

TEST_F(TextureRegistryTest, FloatVolumesKeepTheirPrecision)
{
    const short id = 104;
    auto *fa = new float[8];
    for (int i = 0; i < 8; ++i)
        fa[i] = 0.001f + i * 0.123457f;
    registry->addTexture3D(id, GL_RED, 2, 2, 2, GL_RED, GL_FLOAT, fa, 0);
    const GLuint texture = registry->getTexture3D(id, 0);
    ASSERT_NE(texture, 0u);
    std::vector<float> back(8, -1.0f);
    glBindTexture(GL_TEXTURE_3D, texture);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, back.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(back[i], 0.001f + i * 0.123457f);
}

TEST_F(TextureRegistryTest, NegativeIdsRegisterNothing)
{
    const size_t count3D = registry->getEntryCount3D(), count1D = registry->getEntryCount1D();
    for (short id : {short(-1), short(-32768)}) {
        // The array is handed over all the same: it is freed, not leaked.
        registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(0), 0);
        unsigned char table[4] = {0, 1, 2, 3};
        registry->addTexture1D(id, GL_RGBA, 4, GL_RED, GL_UNSIGNED_BYTE, table, 1);
        EXPECT_EQ(registry->getTexture3D(id, 0), 0u);
        EXPECT_EQ(registry->getTexture1D(id, 1), 0u);
    }
    EXPECT_EQ(registry->getEntryCount3D(), count3D);
    EXPECT_EQ(registry->getEntryCount1D(), count1D);
}

TEST_F(TextureRegistryTest, TransferFunctionTextures)
{
    const short id = 105;
    std::vector<unsigned char> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<unsigned char>(i * 255 / 256);
    registry->addTexture1D(id, GL_RGBA, 256, GL_RED, GL_UNSIGNED_BYTE, ramp.data(), 1);

    EXPECT_EQ(registry->getTexture3D(id, 1), 0u) << "1D and 3D lists are separate";
    EXPECT_EQ(registry->getTexture1D(id, 0), 0u) << "unknown slot";
    const GLuint texture = registry->getTexture1D(id, 1);
    ASSERT_NE(texture, 0u);
    EXPECT_FALSE(registry->isPending1D(id, 1));

    std::vector<unsigned char> back(256 * 4, 7);
    glBindTexture(GL_TEXTURE_1D, texture);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_1D, 0);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(back[4 * i], ramp[i]);
        ASSERT_EQ(back[4 * i + 1], 0);
        ASSERT_EQ(back[4 * i + 3], 255);
    }

    // An edited RGBA table under the same key reuses the name.
    std::vector<unsigned char> edited(4096 * 4);
    for (size_t i = 0; i < edited.size(); ++i)
        edited[i] = static_cast<unsigned char>(i % 251);
    registry->addTexture1D(id, GL_RGBA, 4096, GL_RGBA, GL_UNSIGNED_BYTE, edited.data(), 1);
    EXPECT_EQ(registry->getTexture1D(id, 1), texture);
    std::vector<unsigned char> back2(4096 * 4, 0);
    glBindTexture(GL_TEXTURE_1D, texture);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back2.data());
    glBindTexture(GL_TEXTURE_1D, 0);
    EXPECT_EQ(back2, edited);
}

TEST_F(TextureRegistryTest, UnknownKeysGiveZero)
{
    EXPECT_EQ(registry->getTexture3D(9999, 0), 0u);
    EXPECT_EQ(registry->getTexture1D(9999, 1), 0u);
}

// The driver's proxy refuses a texture it cannot store although each side
// is within its limit (llvmpipe holds at most 1 GiB in one texture): the
// upload is not tried, and the entry holds no texture and tells why.
TEST_F(TextureRegistryTest, ATextureTheProxyRefusesIsNotUploaded)
{
    const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    if (renderer.find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "a driver other than llvmpipe may hold 2 GB: " << renderer;
    const short id = 31000;
    // No samples: only the size matters, and no storage is asked for.
    registry->addTexture3D(id, GL_RED, 1024, 1024, 1000, GL_RED, GL_UNSIGNED_SHORT, nullptr, 0);
    EXPECT_EQ(registry->getTexture3D(id, 0), 0u);
    EXPECT_FALSE(registry->isPending3D(id, 0));
    const std::string failure = registry->getUploadFailure3D(id, 0);
    EXPECT_NE(failure.find("too large to show"), std::string::npos) << failure;
    EXPECT_NE(failure.find("cannot hold its 1024 x 1024 x 1000 voxels (2.0 GB)"), std::string::npos) << failure;
    const size_t entries = registry->getEntryCount3D();
    registry->removeTextures(id);
    EXPECT_EQ(registry->getEntryCount3D(), entries - 1);
}
