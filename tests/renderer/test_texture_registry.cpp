#include "renderer/lumoTextureRegistry.h"
#include "model/lumoDicomReader.h"
#include "tests/support/lumoRefusedAllocation.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <QGLWidget>

#include <algorithm>
#include <cstdint>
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

namespace {

// Counts the reads of the upload's error, and reports GL_OUT_OF_MEMORY at
// read number g_failAt (0: never) instead of the driver's error.
int g_errorReads = 0;
int g_failAt = 0;
GLenum countedError()
{
    ++g_errorReads;
    const GLenum driver = glGetError();
    return g_errorReads == g_failAt ? GL_OUT_OF_MEMORY : driver;
}

// Stored voxels (16 or 8 bits) and a table, as a lookup upload reads them,
// and the array of texels that a whole mapped copy holds.
struct LookupVolume
{
    glm::ivec3 dims;
    bool bytes;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> octets;
    std::vector<unsigned short> table;

    LookupVolume(const glm::ivec3 &d, bool eightBit, unsigned entries) : dims(d), bytes(eightBit), table(entries)
    {
        const size_t n = count();
        // Voxels reach past the table (they take its last entry); the table
        // rises unevenly and, for bytes, past 255.
        for (size_t i = 0; i < n; ++i) {
            const unsigned v = static_cast<unsigned>((i * 37 + i / 7) % (entries + 40));
            if (bytes)
                octets.push_back(static_cast<std::uint8_t>(std::min(v, 255u)));
            else
                words.push_back(static_cast<std::uint16_t>(v));
        }
        for (unsigned t = 0; t < entries; ++t)
            table[t] = static_cast<unsigned short>(bytes ? t * 3 / 2 : std::min(65535u, t * t / 3 + 11 * t));
    }
    size_t count() const { return static_cast<size_t>(dims.x) * dims.y * dims.z; }
    GLenum type() const { return bytes ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT; }
    lumoTexture3DLookup lookup() const
    {
        lumoTexture3DLookup l;
        l.voxels = bytes ? static_cast<const void *>(octets.data()) : static_cast<const void *>(words.data());
        l.byteVoxels = bytes;
        l.table = table.data();
        l.entries = static_cast<unsigned>(table.size());
        return l;
    }
    unsigned texel(size_t i) const
    {
        const unsigned v = bytes ? octets[i] : words[i];
        const unsigned t = table[std::min<size_t>(v, table.size() - 1)];
        return bytes ? std::min(t, 255u) : t;
    }
    // The mapped copy, new[] as addTexture3D takes it.
    void *copy() const
    {
        const size_t n = count();
        if (bytes) {
            auto *out = new std::uint8_t[n];
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(texel(i));
            return out;
        }
        auto *out = new std::uint16_t[n];
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint16_t>(texel(i));
        return out;
    }
    size_t sliceBytes() const { return static_cast<size_t>(dims.x) * dims.y * (bytes ? 1 : 2); }
};

// The texture's level 0 as stored bytes of its own type.
std::vector<std::uint8_t> readStored(GLuint texture, const LookupVolume &v)
{
    std::vector<std::uint8_t> out(v.count() * (v.bytes ? 1 : 2), 0xAB);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, v.type(), out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
}

// Registry settings of a test, restored at its end.
struct UploadSettings
{
    lumoTextureRegistry *registry;
    lumoGLErrorSource previousSource;
    size_t previousSlab;
    UploadSettings(lumoTextureRegistry *r, size_t slabBytes, int failAt)
        : registry(r), previousSource(r->setUploadErrorSource(&countedError)),
          previousSlab(r->setUploadSlabBytes(slabBytes))
    {
        g_errorReads = 0;
        g_failAt = failAt;
    }
    ~UploadSettings()
    {
        registry->setUploadErrorSource(previousSource);
        registry->setUploadSlabBytes(previousSlab);
        g_failAt = 0;
    }
};

} // namespace

// A texture made from the voxels through the table slab by slab holds what
// the whole mapped copy gives, bit for bit, with the same brick ranges.
TEST_F(TextureRegistryTest, LookupUploadsEqualTheWholeCopy)
{
    struct Case
    {
        const char *name;
        glm::ivec3 dims;
        bool bytes;
        double slabSlices; // slab size in slices (fractions round down, to one at least)
        unsigned entries;
        int slabs;
    };
    const Case cases[] = {
        {"16-bit, the last slab part-filled", {7, 5, 11}, false, 2, 300, 6},
        {"8-bit, the last slab part-filled", {9, 6, 10}, true, 3, 200, 4},
        {"one slice", {13, 4, 1}, false, 8, 90, 1},
        {"slab boundaries inside bricks", {6, 6, 9}, false, 3, 500, 3},
        {"a slab of two and a half slices", {5, 5, 7}, false, 2.5, 64, 4},
        {"a slab smaller than a slice", {8, 8, 5}, true, 0.1, 256, 5},
        {"the whole volume in one slab", {10, 3, 6}, true, 100, 40, 1},
    };
    short id = 31100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LookupVolume v(c.dims, c.bytes, c.entries);
        const short slabbed = id++, whole = id++;
        {
            UploadSettings settings(registry, static_cast<size_t>(c.slabSlices * v.sliceBytes()), 0);
            registry->addTexture3D(slabbed, GL_RED, c.dims.x, c.dims.y, c.dims.z, GL_RED, v.type(), v.lookup(), 0);
            EXPECT_TRUE(registry->isPending3D(slabbed, 0));
            ASSERT_NE(registry->getTexture3D(slabbed, 0), 0u) << registry->getUploadFailure3D(slabbed, 0);
            // The error is read after the allocation and after each slab.
            EXPECT_EQ(g_errorReads, 1 + c.slabs);
        }
        EXPECT_FALSE(registry->isPending3D(slabbed, 0));
        registry->addTexture3D(whole, GL_RED, c.dims.x, c.dims.y, c.dims.z, GL_RED, v.type(), v.copy(), 0);
        ASSERT_NE(registry->getTexture3D(whole, 0), 0u);

        const std::vector<std::uint8_t> fromSlabs = readStored(registry->getTexture3D(slabbed, 0), v);
        EXPECT_EQ(fromSlabs, readStored(registry->getTexture3D(whole, 0), v));
        for (size_t i = 0; i < v.count(); ++i) {
            const unsigned stored =
                c.bytes ? fromSlabs[i] : static_cast<unsigned>(fromSlabs[2 * i] | (fromSlabs[2 * i + 1] << 8));
            ASSERT_EQ(stored, v.texel(i)) << "texel " << i;
        }
        const auto slabRanges = registry->getBrickRanges3D(slabbed, 0);
        const auto wholeRanges = registry->getBrickRanges3D(whole, 0);
        ASSERT_NE(slabRanges, nullptr);
        ASSERT_NE(wholeRanges, nullptr);
        EXPECT_EQ(slabRanges->volumeSize, wholeRanges->volumeSize);
        EXPECT_EQ(slabRanges->ranges, wholeRanges->ranges);
        registry->removeTextures(slabbed);
        registry->removeTextures(whole);
    }
}

// A lookup upload the driver cannot hold is refused before its voxels are
// read or any storage is asked for; an error after the allocation or after
// any slab ends it there. Either way the entry keeps no texture (not even
// the name it had) and tells why.
TEST_F(TextureRegistryTest, FailedLookupUploadsLeaveNoTextureAndTellWhy)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
    ASSERT_GT(limit, 0);
    const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const bool llvmpipe = renderer.find("llvmpipe") != std::string::npos;
    struct Case
    {
        const char *name;
        glm::ivec3 dims;
        int failAt; // error read that reports GL_OUT_OF_MEMORY (0: none)
        std::vector<std::string> told;
        int errorReads;
    };
    // 6 x 5 x 8 voxels in slabs of two slices: the allocation's error, then
    // four slabs'.
    const std::string memory = "the graphics memory ran out while its 6 x 5 x 8 voxels (480 bytes) were loaded";
    const std::string over = std::to_string(limit + 1), exceed = " voxels exceed the " + std::to_string(limit);
    std::vector<Case> cases = {
        {"wider than the driver's limit", {limit + 1, 2, 2}, 0, {"too large to show", over + " x 2 x 2" + exceed}, 0},
        {"higher than the limit", {2, limit + 1, 2}, 0, {"too large to show", "2 x " + over + " x 2" + exceed}, 0},
        // A CT of more slices than the limit.
        {"deeper than the limit", {2, 2, limit + 1}, 0, {"too large to show", "2 x 2 x " + over + exceed}, 0},
        {"out of memory at the allocation", {6, 5, 8}, 1, {"too large to show", memory}, 1},
        {"out of memory in a middle slab", {6, 5, 8}, 3, {"too large to show", memory}, 3},
        {"out of memory in the last slab", {6, 5, 8}, 5, {"too large to show", memory}, 5},
    };
    if (llvmpipe) // llvmpipe's proxy refuses more than 1 GiB in one texture
        cases.push_back({"more than the proxy takes", {1024, 1024, 1000}, 0,
                         {"cannot hold its 1024 x 1024 x 1000 voxels (2.0 GB) as one 3D texture"}, 0});
    const std::uint16_t oneVoxel = 7;
    short id = 31200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The entry had a texture: a failed upload takes it away too.
        registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(1), 0);
        const GLuint before = registry->getTexture3D(id, 0);
        ASSERT_NE(before, 0u);
        const bool small = c.dims.x * c.dims.y * c.dims.z <= 240;
        const LookupVolume v(small ? c.dims : glm::ivec3(1), false, 50);
        lumoTexture3DLookup lookup = v.lookup();
        if (!small)
            lookup.voxels = &oneVoxel; // never read: refused first
        {
            UploadSettings settings(registry, 2 * 6 * 5 * 2, c.failAt);
            registry->addTexture3D(id, GL_RED, c.dims.x, c.dims.y, c.dims.z, GL_RED, GL_UNSIGNED_SHORT, lookup, 0);
            EXPECT_EQ(registry->getTexture3D(id, 0), 0u);
            EXPECT_EQ(g_errorReads, c.errorReads) << "the upload goes no further than its failure";
        }
        EXPECT_FALSE(registry->isPending3D(id, 0));
        EXPECT_FALSE(glIsTexture(before));
        EXPECT_EQ(registry->getBrickRanges3D(id, 0), nullptr);
        const std::string failure = registry->getUploadFailure3D(id, 0);
        for (const std::string &words : c.told)
            EXPECT_NE(failure.find(words), std::string::npos) << "\"" << words << "\" not in: " << failure;
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        registry->removeTextures(id++);
    }
}

// The slab buffers (two, in one block) that cannot be had: the upload is
// told in the words of an open that runs out of memory, and keeps nothing.
TEST_F(TextureRegistryTest, ALookupUploadWithoutItsSlabBufferTellsTheMemoryItNeeds)
{
    const LookupVolume v({13, 7, 9}, false, 400);
    const short id = 31300;
    UploadSettings settings(registry, 3 * v.sliceBytes(), 0);
    registry->addTexture3D(id, GL_RED, 13, 7, 9, GL_RED, GL_UNSIGNED_SHORT, v.lookup(), 0);
    lumoTest::g_refuseExactly = 2 * 3 * v.sliceBytes();
    EXPECT_EQ(registry->getTexture3D(id, 0), 0u);
    const bool refused = lumoTest::g_refuseExactly.load() == 0;
    lumoTest::g_refuseExactly = 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ(registry->getUploadFailure3D(id, 0), lumoNotEnoughMemoryText(13 * 7 * 9 * 2));
    EXPECT_FALSE(registry->isPending3D(id, 0));
    EXPECT_EQ(g_errorReads, 1) << "refused after the allocation, before any slab";
    registry->removeTextures(id);
}

// A record about to be freed takes its pending lookup uploads with it; the
// volume's other registrations stay.
TEST_F(TextureRegistryTest, DroppedLookupsLeaveOtherRegistrations)
{
    const LookupVolume v({4, 3, 2}, false, 30);
    const short id = 31400;
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, v.lookup(), 0);
    registry->addTexture3D(id, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(9), 2);
    registry->dropPendingLookups(id);
    EXPECT_FALSE(registry->isPending3D(id, 0));
    EXPECT_EQ(registry->getTexture3D(id, 0), 0u);
    EXPECT_TRUE(registry->isPending3D(id, 2));
    expectVolume(registry->getTexture3D(id, 2), 9);
    registry->removeTextures(id);
}

// Storage made ahead, on a thread of its own in a context that shares the
// textures or on this one, is the texture a lookup upload of its size and
// format fills, slab by slab, to what the whole mapped copy holds; an upload
// of another size or format deletes it first and makes its own; a copy
// upload leaves it for the lookup.
TEST_F(TextureRegistryTest, StorageMadeAheadIsFilledByTheLookupOfItsShape)
{
    struct Case
    {
        const char *name;
        bool onThread;
        glm::ivec3 dims;
        bool bytes;
        glm::ivec3 made; // the storage made ahead
        bool madeBytes;
    };
    const glm::ivec3 dims(7, 5, 11);
    const Case cases[] = {
        {"16-bit, made on a thread", true, dims, false, dims, false},
        {"8-bit, made on a thread", true, dims, true, dims, true},
        {"16-bit, made here", false, dims, false, dims, false},
        {"one slice more", true, dims, false, {7, 5, 12}, false},
        {"another width", false, dims, true, {8, 5, 11}, true},
        {"8-bit made, 16-bit uploaded", true, dims, false, dims, true},
    };
    short id = 31500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool onThread = registry->setPrepareOnThread(c.onThread);
        ASSERT_TRUE(registry->prepareTexture3D(GL_RED, c.made.x, c.made.y, c.made.z, GL_RED,
                                               c.madeBytes ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT));
        registry->setPrepareOnThread(onThread);
        const GLuint made = registry->getPreparedTexture3D();
        ASSERT_NE(made, 0u);
        EXPECT_TRUE(glIsTexture(made));
        const bool fits = c.made == c.dims && c.madeBytes == c.bytes;

        const short copied = id++;
        registry->addTexture3D(copied, GL_RED, 4, 3, 2, GL_RED, GL_UNSIGNED_SHORT, makeVolume(3), 0);
        const GLuint copy = registry->getTexture3D(copied, 0);
        EXPECT_NE(copy, made);
        expectVolume(copy, 3);
        EXPECT_EQ(registry->getPreparedTexture3D(), made);

        const LookupVolume v(c.dims, c.bytes, 300);
        const short slabbed = id++, whole = id++;
        {
            UploadSettings settings(registry, 2 * v.sliceBytes(), 0);
            registry->addTexture3D(slabbed, GL_RED, c.dims.x, c.dims.y, c.dims.z, GL_RED, v.type(), v.lookup(), 0);
            const GLuint texture = registry->getTexture3D(slabbed, 0);
            ASSERT_NE(texture, 0u) << registry->getUploadFailure3D(slabbed, 0);
            EXPECT_EQ(texture == made, fits);
            // The error is read after the storage (made or asked for) and
            // after each of the six slabs.
            EXPECT_EQ(g_errorReads, 7);
        }
        EXPECT_EQ(registry->getPreparedTexture3D(), 0u);
        if (!fits) {
            EXPECT_FALSE(glIsTexture(made));
        }
        registry->addTexture3D(whole, GL_RED, c.dims.x, c.dims.y, c.dims.z, GL_RED, v.type(), v.copy(), 0);
        const std::vector<std::uint8_t> fromSlabs = readStored(registry->getTexture3D(slabbed, 0), v);
        EXPECT_EQ(fromSlabs, readStored(registry->getTexture3D(whole, 0), v));
        for (size_t i = 0; i < v.count(); ++i) {
            const unsigned stored =
                c.bytes ? fromSlabs[i] : static_cast<unsigned>(fromSlabs[2 * i] | (fromSlabs[2 * i + 1] << 8));
            ASSERT_EQ(stored, v.texel(i)) << "texel " << i;
        }
        registry->removeTextures(copied);
        registry->removeTextures(slabbed);
        registry->removeTextures(whole);
    }
}

// Storage made ahead and not taken goes with its memory when dropped, or
// when more is made ahead; storage the driver cannot hold is not made.
TEST_F(TextureRegistryTest, StorageMadeAheadAndNotTakenGoes)
{
    for (const bool onThread : {true, false}) {
        SCOPED_TRACE(onThread ? "on a thread" : "here");
        const bool previous = registry->setPrepareOnThread(onThread);
        ASSERT_TRUE(registry->prepareTexture3D(GL_RED, 6, 4, 3, GL_RED, GL_UNSIGNED_SHORT));
        const GLuint first = registry->getPreparedTexture3D();
        ASSERT_NE(first, 0u);
        ASSERT_TRUE(registry->prepareTexture3D(GL_RED, 5, 4, 3, GL_RED, GL_UNSIGNED_BYTE));
        const GLuint second = registry->getPreparedTexture3D();
        ASSERT_NE(second, 0u);
        EXPECT_FALSE(glIsTexture(first));
        registry->dropPreparedTexture3D();
        EXPECT_FALSE(glIsTexture(second));
        EXPECT_EQ(registry->getPreparedTexture3D(), 0u);
        GLint limit = 0;
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
        EXPECT_FALSE(registry->prepareTexture3D(GL_RED, 2, 2, limit + 1, GL_RED, GL_UNSIGNED_SHORT));
        EXPECT_EQ(registry->getPreparedTexture3D(), 0u);
        registry->setPrepareOnThread(previous);
    }
}
