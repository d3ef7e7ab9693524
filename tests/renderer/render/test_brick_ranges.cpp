// The brick ranges of the empty-space skipping as computed from the voxels
// before upload: against a brick-by-brick reference, and against the ranges
// of the texture the driver holds (read back, as they were once taken).

#include "renderer/lumoBrickRanges.h"
#include "renderer/lumoHistogramEqualization.h"
#include "renderer/lumoTextureRegistry.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int B = kLumoBrickSize;

// Every voxel a trilinear sample in each brick can reach, the zero border
// where the reach leaves the volume.
template <typename T>
std::vector<glm::vec2> reference(const std::vector<T> &voxels, const glm::ivec3 &dims, float scale)
{
    const glm::ivec3 n = (dims + B - 1) / B;
    std::vector<glm::vec2> out;
    for (int bz = 0; bz < n.z; ++bz)
        for (int by = 0; by < n.y; ++by)
            for (int bx = 0; bx < n.x; ++bx) {
                glm::vec2 r(INFINITY, -INFINITY);
                for (int z = bz * B - 1; z <= bz * B + B; ++z)
                    for (int y = by * B - 1; y <= by * B + B; ++y)
                        for (int x = bx * B - 1; x <= bx * B + B; ++x) {
                            const bool inside = x >= 0 && y >= 0 && z >= 0 && x < dims.x && y < dims.y && z < dims.z;
                            const float v =
                                inside ? static_cast<float>(voxels[(static_cast<size_t>(z) * dims.y + y) * dims.x + x]) * scale
                                       : 0.0f;
                            r.x = std::min(r.x, v);
                            r.y = std::max(r.y, v);
                        }
                out.push_back(r);
            }
    return out;
}

// Smooth blobs with noise, so that bricks differ from each other.
template <typename T>
std::vector<T> volume(const glm::ivec3 &dims, unsigned seed, double top, double base)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0.0, 0.1 * top);
    std::vector<T> v(static_cast<size_t>(dims.x) * dims.y * dims.z);
    size_t i = 0;
    for (int z = 0; z < dims.z; ++z)
        for (int y = 0; y < dims.y; ++y)
            for (int x = 0; x < dims.x; ++x, ++i) {
                const double s = 0.5 + 0.4 * std::sin(0.21 * x + 0.5) * std::cos(0.17 * y) * std::sin(0.13 * z + 1.0);
                v[i] = static_cast<T>(base + std::min(s * 0.9 * top + noise(random), 0.99 * top));
            }
    return v;
}

} // namespace

TEST(BrickRanges, EqualABrickByBrickReferenceForOddSizesAndEveryType)
{
    // Partial bricks on every axis, volumes thinner than a brick, one voxel,
    // one large enough to be cut over threads, and one of many small slices
    // (one thread's run of more layers than it takes at a time).
    const glm::ivec3 sizes[] = {{1, 1, 1},  {7, 9, 1},  {17, 9, 23},    {8, 8, 8},
                                {9, 1, 16}, {31, 3, 5}, {513, 511, 70}, {9, 5, 300}};
    for (const glm::ivec3 &dims : sizes) {
        SCOPED_TRACE(testing::Message() << dims.x << " x " << dims.y << " x " << dims.z);
        const auto words = volume<std::uint16_t>(dims, 1, 65535.0, 0.0);
        EXPECT_EQ(lumoBrickRanges(words.data(), dims, 1.0f / 65535.0f), reference(words, dims, 1.0f / 65535.0f));
        const auto bytes = volume<std::uint8_t>(dims, 2, 255.0, 0.0);
        EXPECT_EQ(lumoBrickRanges(bytes.data(), dims, 1.0f / 255.0f), reference(bytes, dims, 1.0f / 255.0f));
        // Negative values: the zero border is then the top of the range.
        const auto floats = volume<float>(dims, 3, 2.0, -1.5);
        EXPECT_EQ(lumoBrickRanges(floats.data(), dims, 1.0f), reference(floats, dims, 1.0f));
        EXPECT_EQ(lumoBrickCount(dims), (dims + B - 1) / B);
    }
    const std::vector<std::uint16_t> none;
    EXPECT_TRUE(lumoBrickRanges<std::uint16_t>(nullptr, glm::ivec3(4), 1.0f).empty());
    EXPECT_TRUE(lumoBrickRanges(none.data(), glm::ivec3(0, 4, 4), 1.0f).empty());
}

TEST(BrickRanges, RegistryRangesEqualThoseOfTheUploadedTexture)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const glm::ivec3 dims(19, 10, 13);
    const size_t n = static_cast<size_t>(dims.x) * dims.y * dims.z;
    const GLenum types[] = {GL_UNSIGNED_SHORT, GL_UNSIGNED_BYTE, GL_FLOAT};
    short id = 31001;
    for (const GLenum type : types) {
        SCOPED_TRACE(type);
        void *data = nullptr;
        if (type == GL_UNSIGNED_SHORT) {
            const auto v = volume<std::uint16_t>(dims, 4, 65535.0, 0.0);
            data = std::copy(v.begin(), v.end(), new std::uint16_t[n]) - n;
        } else if (type == GL_UNSIGNED_BYTE) {
            const auto v = volume<std::uint8_t>(dims, 5, 255.0, 0.0);
            data = std::copy(v.begin(), v.end(), new std::uint8_t[n]) - n;
        } else {
            const auto v = volume<float>(dims, 6, 2.0, -1.5);
            data = std::copy(v.begin(), v.end(), new float[n]) - n;
        }
        registry->addTexture3D(id, GL_RED, dims.x, dims.y, dims.z, GL_RED, type, data, 0);
        EXPECT_EQ(registry->getBrickRanges3D(id, 0), nullptr); // not uploaded yet
        const GLuint texture = registry->getTexture3D(id, 0);
        ASSERT_NE(texture, 0u);
        const std::shared_ptr<const lumoBrickRangeSet> known = registry->getBrickRanges3D(id, 0);
        ASSERT_NE(known, nullptr);
        EXPECT_EQ(known->volumeSize, dims);

        // What the driver holds, read as normalised 16-bit values (floats as
        // floats).
        glBindTexture(GL_TEXTURE_3D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<glm::vec2> fromTexture;
        if (type == GL_FLOAT) {
            std::vector<float> back(n);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, back.data());
            fromTexture = lumoBrickRanges(back.data(), dims, 1.0f);
        } else {
            std::vector<std::uint16_t> back(n);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, back.data());
            fromTexture = lumoBrickRanges(back.data(), dims, 1.0f / 65535.0f);
        }
        glBindTexture(GL_TEXTURE_3D, 0);
        EXPECT_EQ(known->ranges, fromTexture);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        ++id;
    }
}

// The ranges of voxels mapped through a table, taken from the voxels as
// stored: equal to the ranges of the mapped array, for the equalisation's
// tables (which never fall, so that a run's extremes map to the extremes
// of its mapped values) and for a table that does fall.
TEST(BrickRanges, ThroughATableEqualTheRangesOfTheMappedVoxels)
{
    const glm::ivec3 sizes[] = {{1, 1, 1}, {7, 9, 1}, {17, 9, 23}, {9, 1, 16}, {130, 70, 40}};
    for (const glm::ivec3 &dims : sizes) {
        SCOPED_TRACE(testing::Message() << dims.x << " x " << dims.y << " x " << dims.z);
        for (const int bits : {16, 8}) {
            SCOPED_TRACE(bits);
            const auto voxels = bits == 16 ? volume<std::uint16_t>(dims, 7, 4000.0, 0.0)
                                           : volume<std::uint16_t>(dims, 8, 255.0, 0.0);
            const size_t n = voxels.size();
            // The table stops short of the largest voxels, which take its
            // last entry.
            const unsigned entries = *std::max_element(voxels.begin(), voxels.end()) * 9 / 10 + 1;
            unsigned short *equalization = nullptr;
            histogramEqualization(dims.x, dims.y, dims.z, voxels.data(), bits, entries - 1, equalization);
            std::vector<unsigned short> falling(entries);
            for (unsigned t = 0; t < entries; ++t)
                falling[t] = static_cast<unsigned short>((t * 7919u) % 65536u);
            for (const unsigned short *table : {static_cast<const unsigned short *>(equalization),
                                                static_cast<const unsigned short *>(falling.data())}) {
                // One value an entry: voxels past them take the last.
                std::vector<float> values(std::min(entries, bits == 16 ? 65536u : 256u));
                for (size_t v = 0; v < values.size(); ++v)
                    values[v] = static_cast<float>(table[v]) * (1.0f / 65535.0f);
                std::vector<std::uint16_t> mapped(n);
                for (size_t i = 0; i < n; ++i)
                    mapped[i] = table[std::min<size_t>(voxels[i], entries - 1)];
                const auto expected = lumoBrickRanges(mapped.data(), dims, 1.0f / 65535.0f);
                if (bits == 16) {
                    EXPECT_EQ(lumoBrickRangesThrough(voxels.data(), dims, values), expected);
                } else {
                    const std::vector<std::uint8_t> bytes(voxels.begin(), voxels.end());
                    EXPECT_EQ(lumoBrickRangesThrough(bytes.data(), dims, values), expected);
                }
            }
            delete[] equalization;
        }
    }
    // No values: no ranges rather than a read past them.
    const std::vector<std::uint16_t> words(8, 3);
    EXPECT_TRUE(lumoBrickRangesThrough(words.data(), glm::ivec3(2), std::vector<float>()).empty());
}
