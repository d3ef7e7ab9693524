/*
 * Checks the renderer's geometry, viewport and plane helpers against small worked cases, then the
 * way from raw voxels to a 3D texture. The coordinate tests run without a GL context; the viewport
 * and upload tests make one current first. In the upload tests the samples pass through a lookup
 * table, the result goes to the texture registry, and the texture is fetched by the acquisition's
 * id and read back. The last tests check the equalisation table itself against counts done by
 * hand, including input without spread and values beyond the bins.
 */
#include "model/lumoAcquisition.h"
#include "renderer/lumoHistogramEqualization.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"
#include "tests/support/lumoTestGL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Sets only dimensions and spacing; a test that needs samples or a bit depth adds them itself.
std::unique_ptr<lumoAcquisition> makeVolume(unsigned short x, unsigned short y, unsigned short z, double sx,
                                            double sy, double sz)
{
    auto v = std::make_unique<lumoAcquisition>();
    v->setDimensions(0, x);
    v->setDimensions(1, y);
    v->setDimensions(2, z);
    v->setPixelSpacing(0, sx);
    v->setPixelSpacing(1, sy);
    v->setPixelSpacing(2, sz);
    return v;
}

void expectVec3Near(const glm::vec3 &a, const glm::vec3 &b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

} // namespace

TEST(RenderHelpers, VolumeGeometry)
{
    auto v = makeVolume(512, 512, 100, 0.5, 0.5, 2.0);
    EXPECT_EQ(getDimensionsVec3(v.get()), glm::vec3(512, 512, 100));
    EXPECT_EQ(getDimensionsVec4(v.get()), glm::vec4(512, 512, 100, 1));
    EXPECT_EQ(getPhysicalSize(v.get()), glm::vec3(256, 256, 200));
    EXPECT_EQ(getMaxPhysicalExtent(v.get()), 256.0f);
    // Each factor is an axis's physical size over the largest one: z is 100 * 2.0 = 200, and 200 /
    // 256 = 0.78125.
    expectVec3Near(getScaleFactors(v.get()), glm::vec3(1.0f, 1.0f, 0.78125f));
    expectVec3Near(textureToScaledVertex(glm::vec3(0.0f, 0.5f, 1.0f), v.get()), glm::vec3(-1.0f, 0.0f, 0.78125f));
    // The largest extent, 256, scales all three axes, so z = 1 gives 256 although the volume is
    // only 200 deep. A vertex on the volume's own z face would be at 0.78125.
    expectVec3Near(vertexToPhysical(v.get(), glm::vec3(-1.0f, 0.0f, 1.0f)), glm::vec3(0.0f, 128.0f, 256.0f));
    // A w of 0 leaves the position undivided: 0.5 * 512 = 256. The w of 2 in the next check halves
    // it to 128.
    expectVec3Near(textureToVoxel(v.get(), glm::vec4(0.5f, 0.25f, 1.0f, 0.0f)), glm::vec3(256, 128, 100));
    expectVec3Near(textureToVoxel(v.get(), glm::vec4(0.5f, 0.25f, 1.0f, 2.0f)), glm::vec3(128, 64, 50));
    expectVec3Near(voxelToTexture(v.get(), glm::vec3(256, 128, 100)), glm::vec3(0.5f, 0.25f, 1.0f));
    // Undoing the scale turns z = 0.78125 into 1, which gives 100. Results run from 0 up to and
    // including the dimension, so 100 is the far face and not a valid voxel index.
    expectVec3Near(scaledVertexToVoxel(v.get(), glm::vec3(0.0f, -1.0f, 0.78125f)), glm::vec3(256, 0, 100));
}

TEST(RenderHelpers, ConversionsWithoutAVolume)
{
    EXPECT_EQ(vertexToTexture(glm::vec2(-1.0f, 1.0f)), glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(vertexToTexture(glm::vec3(-1.0f, 0.0f, 1.0f)), glm::vec3(0.0f, 0.5f, 1.0f));
    EXPECT_EQ(textureToVertex(glm::vec3(0.0f, 0.5f, 1.0f)), glm::vec3(-1.0f, 0.0f, 1.0f));
    const glm::vec3 s(1.0f, 0.5f, 0.25f);
    // Dividing by s gives (1, 1, -1), which maps from -1..1 to (1, 1, 0).
    expectVec3Near(vertexToTextureScaled(glm::vec3(1.0f, 0.5f, -0.25f), s), glm::vec3(1.0f, 1.0f, 0.0f));
    expectVec3Near(textureToVertexScaled(glm::vec3(1.0f, 1.0f, 0.0f), s), glm::vec3(1.0f, 0.5f, -0.25f));
    // Each difference is divided by its scale and halved: 0.6 / 1 / 2 = 0.3 and 0.2 / 0.25 / 2 =
    // 0.4, so the distance is 0.5.
    EXPECT_NEAR(distanceInTextureSpace(glm::vec3(0.0f), glm::vec3(0.6f, 0.0f, 0.2f), s), std::sqrt(0.09f + 0.16f),
                1e-6f);
    EXPECT_EQ(vec3ToVec4(glm::vec3(1, 2, 3)), glm::vec4(1, 2, 3, 1));

    // homogeneousToVec3 works on the caller's vector, so it needs a variable here and not a
    // temporary.
    glm::vec4 h(2.0f, 4.0f, 6.0f, 0.0f);
    EXPECT_EQ(homogeneousToVec3(h), glm::vec3(2, 4, 6));
    EXPECT_EQ(h.w, 1.0f) << "a zero w is written back as 1";
    glm::vec4 h2(2.0f, 4.0f, 6.0f, 2.0f);
    EXPECT_EQ(homogeneousToVec3(h2), glm::vec3(1, 2, 3));

    glm::vec3 to(0.0f);
    copyVec3(glm::vec3(1, 2, 3), to);
    EXPECT_EQ(to, glm::vec3(1, 2, 3));
    float raw[3] = {0, 0, 0};
    copyVec3Float(to, raw);
    EXPECT_EQ(raw[2], 3.0f);
    EXPECT_EQ(maxComponentIndex(glm::vec3(1, 5, 2)), 1);
    EXPECT_EQ(minComponentIndex(glm::vec3(1, 5, 0)), 2);
}

TEST(RenderHelpers, Viewports)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    struct Case { int w, h; glm::vec4 expected; };
    // The square takes the shorter side and is centred along the longer one: 800x600 leaves 200
    // pixels, so x = 100. With 7x4 the spare 3 pixels halve to 1, rounded down.
    const Case cases[] = {{800, 600, {100, 0, 600, 600}}, {600, 800, {0, 100, 600, 600}}, {7, 4, {1, 0, 4, 4}},
                          {5, 5, {0, 0, 5, 5}}};
    for (const Case &c : cases) {
        EXPECT_EQ(makeSquareViewport(c.w, c.h), c.expected) << c.w << "x" << c.h;
        GLint read[4] = {-1, -1, -1, -1};
        setSquareViewportAndRead(c.w, c.h, read);
        EXPECT_EQ(glm::vec4(read[0], read[1], read[2], read[3]), c.expected);
    }
    // Fractions are cut off and not rounded, so 30.7 becomes 30.
    applyViewport(glm::vec4(1.9f, 2.2f, 30.7f, 40.1f));
    EXPECT_EQ(readViewport(), glm::vec4(1, 2, 30, 40));

    // The flip is height minus y, 100 - 30 = 70, without subtracting 1 for the last pixel row.
    EXPECT_EQ(flipViewportY(glm::vec2(10, 30), 100), glm::vec2(10, 70));
    const glm::vec4 r(10, 20, 30, 40);
    EXPECT_TRUE(viewportContains(r, 10, 20));
    // Both far edges count as inside: 10 + 30 = 40 and 20 + 40 = 60, while 41 is out.
    EXPECT_TRUE(viewportContains(r, 40, 60));
    EXPECT_FALSE(viewportContains(r, 41, 30));
    EXPECT_FALSE(viewportContains(r, 20, 19));
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(getActiveTextureUnit(), 3);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(RenderHelpers, EulerRotation)
{
    const glm::mat4 rx = eulerRotationMatrix(glm::vec3(90, 0, 0));
    // A positive turn of 90 degrees about x would take +y to +z; the expected -z shows that the
    // matrix holds the inverse rotation.
    expectVec3Near(glm::vec3(rx * glm::vec4(0, 1, 0, 1)), glm::vec3(0, 0, -1));
    const glm::mat4 rz = eulerRotationMatrix(glm::vec3(0, 0, 90));
    expectVec3Near(glm::vec3(rz * glm::vec4(1, 0, 0, 1)), glm::vec3(0, -1, 0));
    EXPECT_EQ(rz[3], glm::vec4(0, 0, 0, 1));

    // The inverse of rotating about x, then y, then z.
    const glm::vec3 d(30, 45, 60);
    // eulerRotationMatrix takes degrees but glm::rotate takes radians, and k converts between
    // them.
    const float k = 0.017453292f;
    const glm::mat4 forward = glm::rotate(glm::mat4(1.0f), d.z * k, glm::vec3(0, 0, 1)) *
                              glm::rotate(glm::mat4(1.0f), d.y * k, glm::vec3(0, 1, 0)) *
                              glm::rotate(glm::mat4(1.0f), d.x * k, glm::vec3(1, 0, 0));
    const glm::mat4 product = eulerRotationMatrix(d) * forward;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
}

TEST(RenderHelpers, OrthographicFitEnclosesTheCube)
{
    const glm::mat4 views[] = {
        glm::mat4(1.0f),
        glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))) *
            glm::scale(glm::mat4(1.0f), glm::vec3(0.8f)),
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)), // all corners behind z = 0
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)),  // all in front
    };
    for (size_t i = 0; i < 4; ++i) {
        const glm::mat4 &mv = views[i];
        const glm::mat4 p = fitOrthographicProjection(mv, -2, 2, -2, 2);
        // Both starting values lie outside the permitted depths of -1 to 1, so the first corner
        // replaces them.
        float nearest = 2.0f, farthest = -2.0f;
        for (int corner = 0; corner < 8; ++corner) {
            // The three low bits of corner choose the signs of x, y and z: corner 5, binary 101,
            // is (1, -1, 1).
            const glm::vec4 c((corner & 1) ? 1 : -1, (corner & 2) ? 1 : -1, (corner & 4) ? 1 : -1, 1);
            const glm::vec4 clip = p * mv * c;
            const float depth = clip.z / clip.w;
            EXPECT_GE(depth, -1.0f - 1e-5f);
            EXPECT_LE(depth, 1.0f + 1e-5f);
            nearest = std::min(nearest, depth);
            farthest = std::max(farthest, depth);
        }
        // The two shifted views only have to enclose the cube; using the full depth range is not
        // asked of them.
        if (i < 2) { // the cube around the origin: the depth range is used fully
            EXPECT_NEAR(nearest, -1.0f, 1e-4f);
            EXPECT_NEAR(farthest, 1.0f, 1e-4f);
        }
    }
    // The usual case: depth -1 at zMax, +1 at zMin.
    const glm::mat4 p = fitOrthographicProjection(glm::mat4(1.0f), -1, 1, -1, 1);
    EXPECT_NEAR((p * glm::vec4(0, 0, 1, 1)).z, -1.0f, 1e-6f);
    EXPECT_NEAR((p * glm::vec4(0, 0, -1, 1)).z, 1.0f, 1e-6f);
}

TEST(RenderHelpers, TrianglesPlanesAndSpheres)
{
    // The normal is opposite to the usual cross product (b - a) x (c - a), which would point to +z
    // here. The tolerance is wide because the length may fall slightly short of 1, as the -0.9983
    // in the next check shows.
    expectVec3Near(triangleNormal(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), glm::vec3(0, 0, -1),
                   3e-3f);
    expectVec3Near(triangleNormal(glm::vec3(1, 1, 0), glm::vec3(-1, 1, 0), glm::vec3(-1, -1, 0)),
                   glm::vec3(0, 0, -0.9983f), 1e-4f);
    // Points on one line span no area; the result is a zero vector instead of the NaN that
    // normalising it would give.
    EXPECT_EQ(triangleNormal(glm::vec3(1, 1, 1), glm::vec3(2, 2, 2), glm::vec3(3, 3, 3)), glm::vec3(0.0f));

    const glm::vec3 p(0.1f, 0.2f, 0.3f);
    // A plane is stored as normal n and offset d with n * p = d for points on it. Orientation 0
    // has its normal along z, 1 along x and 2 along y, and d is the point's coordinate on that
    // axis.
    EXPECT_EQ(slicePlaneThroughPoint(p, 0), glm::vec4(0, 0, 1, 0.3f));
    EXPECT_EQ(slicePlaneThroughPoint(p, 1), glm::vec4(1, 0, 0, 0.1f));
    EXPECT_EQ(slicePlaneThroughPoint(p, 2), glm::vec4(0, 1, 0, 0.2f));

    struct Case { int orientation; bool flip; glm::vec3 expected; };
    const glm::vec3 q(1, 2, 3);
    // Orientation 0 keeps the axis order but negates y, 1 gives (y, z, x) and 2 gives (x, z, y).
    // The flip then negates the first component of the result, whichever axis it came from.
    const Case cases[] = {{0, false, {1, -2, 3}}, {0, true, {-1, -2, 3}}, {1, false, {2, 3, 1}},
                          {1, true, {-2, 3, 1}},  {2, false, {1, 3, 2}},  {2, true, {-1, 3, 2}}};
    for (const Case &c : cases)
        EXPECT_EQ(permuteByOrientation(q, c.orientation, c.flip), c.expected) << c.orientation << c.flip;

    const glm::vec4 plane(0, 0, 2, 2); // z = 1, normal not unit
    // The distance is signed and divided by the normal's length: (2 * 3 - 2) / 2 = 2.
    EXPECT_FLOAT_EQ(pointPlaneDistance(glm::vec3(0, 0, 3), plane), 2.0f);
    EXPECT_FLOAT_EQ(pointPlaneDistance(glm::vec3(0, 0, -1), plane), -2.0f);

    float r = -1.0f;
    // The code returned is 0 when the plane cuts the sphere, 1 when the sphere lies on the side
    // the normal points to, and 2 when it lies behind.
    EXPECT_EQ(sphereSection(plane, glm::vec3(5, 5, 1), 0.5f, r), 0);
    EXPECT_FLOAT_EQ(r, 0.5f) << "centre on the plane: its own radius";
    // The centre is 0.6 from the plane, so the circle's radius is sqrt(1 - 0.36) = 0.8.
    EXPECT_FLOAT_EQ(sphereSectionRadius(plane, glm::vec3(0, 0, 1.6f), 1.0f), 0.8f);
    EXPECT_EQ(sphereSection(plane, glm::vec3(0, 0, -3), 1.0f, r), 2);
    EXPECT_EQ(r, 0.0f);
    // Distance and radius are both 2, so the sphere only touches the plane, and that is not
    // counted as a cut.
    EXPECT_EQ(sphereSection(plane, glm::vec3(0, 0, 3), 2.0f, r), 1);
    EXPECT_EQ(sphereSectionRadius(plane, glm::vec3(0, 0, -3), 1.0f), 0.0f);
}

TEST(RenderHelpers, LookupTableAndVolumeUpload)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    auto v = makeVolume(3, 2, 2, 1, 1, 1);
    // Twelve voxels for 3 x 2 x 2, with values of 0 to 3 because each is used as an index into the
    // four-entry table.
    std::vector<unsigned short> voxels = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    const unsigned short table[4] = {10, 2000, 30000, 65535};
    unsigned short *mapped = applyLookupTable(v.get(), voxels.data(), table);
    for (size_t i = 0; i < voxels.size(); ++i)
        ASSERT_EQ(mapped[i], table[voxels[i]]);

    addVolumeTexture(v.get(), mapped); // handed over
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const GLuint texture = registry->getTexture3D(v->getId(), 0);
    ASSERT_NE(texture, 0u);
    std::vector<unsigned short> back(12, 0);
    // A row is 3 * 2 = 6 bytes. The default pack alignment of 4 would pad it to 8 and make
    // glGetTexImage write past the end of back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_3D, texture);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, back.data());
    GLint width = 0, depth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(depth, 2);
    // Exact equality requires 16 bits per voxel in the texture; entries such as 10 and 2000 would
    // not survive storage in 8.
    for (size_t i = 0; i < voxels.size(); ++i)
        EXPECT_EQ(back[i], table[voxels[i]]);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

// The volume's texture made from its samples through the equalisation
// table slab by slab is the one the equalised copy gives (applyLookupTable,
// then addVolumeTexture), bit for bit, brick ranges included, for 16-bit
// and 8-bit volumes.
TEST(RenderHelpers, EqualizedVolumeTextureEqualsTheEqualizedCopy)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const int dx = 11, dy = 6, dz = 9;
    const size_t n = size_t(dx) * dy * dz;
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        // Two records of the same samples: one for each road.
        std::vector<unsigned short> samples(n);
        for (size_t i = 0; i < n; ++i)
            samples[i] = static_cast<unsigned short>((i * 131 + i / 17) % (bits == 8 ? 256 : 3000));
        std::unique_ptr<lumoAcquisition> volumes[2];
        for (auto &v : volumes) {
            v = makeVolume(dx, dy, dz, 1, 1, 1);
            v->setBitsAllocated(static_cast<unsigned short>(bits));
            if (bits == 8) {
                // The buffer is typed as shorts even for 8-bit volumes, so the bytes lie two to an
                // element, and n + 1 rounds up for an odd count.
                auto *buffer = new unsigned short[(n + 1) / 2];
                std::copy(samples.begin(), samples.end(), reinterpret_cast<unsigned char *>(buffer));
                v->setImageBuffer(buffer);
            } else {
                // std::copy returns the end of what it wrote, so subtracting n gives the start of
                // the new array.
                v->setImageBuffer(std::copy(samples.begin(), samples.end(), new unsigned short[n]) - n);
            }
        }
        // A table shorter than the samples reach: the largest take its last entry.
        const unsigned largest = *std::max_element(samples.begin(), samples.end()) * 3 / 4;
        // One table serves both volumes, so a difference between the textures can come only from
        // the way they were uploaded.
        std::unique_ptr<unsigned short[]> table(buildEqualizationTable(volumes[0].get(), samples.data(), largest));
        for (auto &v : volumes)
            v->setEqualizationTableSize(static_cast<unsigned short>(largest + 1));

        // Two slices of 11 x 6 voxels are 264 bytes at 16 bits and 132 at 8. The 9 slices
        // therefore do not divide evenly, and the last slab holds a single one.
        const size_t slabBefore = registry->setUploadSlabBytes(size_t(dx) * dy * 2 * bits / 8); // two slices
        addEqualizedVolumeTexture(volumes[0].get(), table.get());
        EXPECT_TRUE(registry->isPending3D(volumes[0]->getId(), 0));
        const GLuint slabbed = registry->getTexture3D(volumes[0]->getId(), 0);
        // The small slab size is put back only after getTexture3D, since the texture was still
        // pending until then.
        registry->setUploadSlabBytes(slabBefore);
        addVolumeTexture(volumes[1].get(),
                         applyLookupTable(volumes[1].get(), volumes[1]->getImageBuffer(), table.get()));
        const GLuint copied = registry->getTexture3D(volumes[1]->getId(), 0);
        ASSERT_NE(slabbed, 0u);
        ASSERT_NE(copied, 0u);

        const GLenum type = bits == 8 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;
        std::vector<unsigned char> back[2];
        GLint formats[2] = {0, 0};
        const GLuint textures[2] = {slabbed, copied};
        for (int t = 0; t < 2; ++t) {
            back[t].assign(n * bits / 8, 0xCD);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_3D, textures[t]);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, type, back[t].data());
            glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &formats[t]);
            glBindTexture(GL_TEXTURE_3D, 0);
        }
        // Reading back converts to the requested type, so equal bytes alone would not prove equal
        // storage.
        EXPECT_EQ(formats[0], formats[1]);
        EXPECT_EQ(back[0], back[1]);
        const auto slabRanges = registry->getBrickRanges3D(volumes[0]->getId(), 0);
        const auto copyRanges = registry->getBrickRanges3D(volumes[1]->getId(), 0);
        ASSERT_NE(slabRanges, nullptr);
        ASSERT_NE(copyRanges, nullptr);
        EXPECT_EQ(slabRanges->ranges, copyRanges->ranges);
        // The registry outlives the volumes of this pass, so their textures are removed by id
        // while the ids are still at hand.
        for (auto &v : volumes)
            registry->removeTextures(v->getId());
    }
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(HistogramEqualization, TableFollowsTheCumulativeCounts)
{
    // 8 voxels, 2 bits: values 1,1,2,2,2,3,3,3 -> cdf 0,2,5,8, cdfMin 2.
    const unsigned short voxels[8] = {1, 1, 2, 2, 2, 3, 3, 3};
    // histogramEqualization allocates the array and sets this pointer; the caller frees it with
    // delete[].
    unsigned short *table = nullptr;
    histogramEqualization(2, 2, 2, voxels, 2, 3, table);
    ASSERT_NE(table, nullptr);
    // The value 0 does not occur, so its cdf of 0 is below cdfMin; the entry has to be 0 and not
    // the wrapped result of a negative difference.
    EXPECT_EQ(table[0], 0);     // cdf 0
    EXPECT_EQ(table[1], 0);     // 3 * 0 / 6
    EXPECT_EQ(table[2], 1);     // 3 * 3 / 6 = 1.5
    EXPECT_EQ(table[3], 3);
    delete[] table;

    auto v = makeVolume(2, 2, 2, 1, 1, 1);
    v->setBitsAllocated(16);
    // The largest value passed is 4 although the data ends at 3, which gives the table one entry
    // past the data.
    unsigned short *table16 = buildEqualizationTable(v.get(), voxels, 4);
    // Integer division cuts 32767.5 down to 32767.
    EXPECT_EQ(table16[2], 65535 * 3 / 6);
    EXPECT_EQ(table16[3], 65535);
    EXPECT_EQ(table16[4], 65535) << "entries past the data keep the full count";
    EXPECT_NEAR(equalizedFraction(table16, 3, 16), 1.0f, 1e-6f);
    delete[] table16;
}

TEST(HistogramEqualization, DegenerateInputsStayInBounds)
{
    // One value only: no spread, all zero (no division by zero).
    const unsigned short same[4] = {5, 5, 5, 5};
    unsigned short *table = nullptr;
    histogramEqualization(4, 1, 1, same, 4, 6, table);
    // A largest value of 6 means seven entries, 0 to 6. All 4 voxels share one value, so cdfMin is
    // 4 and the divisor, 4 - 4, would be zero.
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(table[i], 0);
    delete[] table;

    // Values at and above 2^bits are counted in the last bin.
    const unsigned short high[4] = {0, 3, 7, 900};
    // With 2 bits the bins are 0 to 3, so 3, 7 and 900 all fall in bin 3. The cdf there is 4 and
    // cdfMin is 1, giving 3 * 3 / 3 = 3. The value 900 even exceeds the table's last index, 8, so
    // it must not be used as an index unclamped.
    histogramEqualization(2, 2, 1, high, 2, 8, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[3], 3);
    EXPECT_EQ(table[8], 3);
    delete[] table;
}
