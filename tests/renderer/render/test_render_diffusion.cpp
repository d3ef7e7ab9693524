// The diffusion renderers in a real context under Xvfb: the FA map as a
// float texture, DWI volume uploads, slices of the map and the 3D pass.

#include "model/dti_fit/DTIEstimator.h"
#include "model/lumoAcquisition.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender2DDiff.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/render/lumoRenderFactory.h"
#include "tests/model/dti_fit/dtiPhantom.h"
#include "tests/renderer/widgets/widgetTestSupport.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace dtiphantom;

// Reads level 0 of a 3D texture back as single-channel values. The type argument must describe T,
// and count must cover the whole texture, because OpenGL writes every texel without knowing the
// size of the vector.
template <class T>
std::vector<T> readTexture(GLuint texture, GLenum type, size_t count)
{
    std::vector<T> out(count);
    glBindTexture(GL_TEXTURE_3D, texture);
    // The default pack alignment of 4 pads each row to a multiple of four bytes. Rows with an odd
    // number of 16-bit texels would then be shifted and the last ones written past the end of the
    // vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, type, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
}

class DiffusionRenderers : public testing::Test
{
protected:
    void SetUp() override
    {
        // Everything below uploads to or draws with OpenGL, so the context has to be current
        // first; the assertion leaves the set-up if it is not.
        ASSERT_TRUE(lumoTest::makeCurrent());
        layout.block = 4;
        layout.slices = 2;
        // This call also sets cols and rows, which are still 0 before it. The record, the voxel
        // count and the texture sizes below all depend on them.
        const std::vector<Eigen::Matrix3d> voxels = layoutTensors(layout, cols, rows);
        const std::vector<Encoding> enc = encodings(layout);
        record = makeRecord(enc, samples(enc, voxels, layout.s0), cols, rows, layout.slices);
        count = size_t(cols) * rows * layout.slices;
        // What the data manager registers for a diffusion dataset.
        lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
        // Both textures are registered under the record's id, the key by which the tests later
        // find the volume in slot 0.
        registry->addTexture1D(record->getId(), GL_RGBA8, 256, GL_RGBA, GL_UNSIGNED_BYTE, widgetTest::greyRamp(), 1);
        registry->addTexture3D(record->getId(), GL_RED, cols, rows, layout.slices, GL_RED, GL_UNSIGNED_SHORT,
                               record->getEqualizedVolume(0), 0);
        // The cast is unchecked and relies on the factory giving the class that belongs to the
        // kind. The factory also puts this renderer into its static 3D list, which TearDown has to
        // undo.
        r3d.reset(static_cast<lumoRender3DDiff *>(lumoRenderFactory::createRenderer(LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE)));
        axial.reset(static_cast<lumoRender2DDiff *>(lumoRenderFactory::createRenderer(LUMO_RENDERER_DIFFUSION_2D_AXIAL_GL_330_CORE)));
        r3d->setAcquisition(record.get());
        axial->setAcquisition(record.get());
    }
    void TearDown() override
    {
        auto &list = lumoRenderFactory::renderers3D;
        // The list holds plain pointers. The entry goes before the renderer is destroyed, or later
        // tests would find a dangling pointer in it.
        list.erase(std::remove(list.begin(), list.end(), r3d.get()), list.end());
        r3d.reset();
        axial.reset();
        // Each renderer holds a wrapper created by the record. Both renderers are gone while the
        // record still lives, so the count must be back at 0.
        EXPECT_EQ(record->getScalarWrapperCount(), 0u);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }

    Layout layout;
    int cols = 0, rows = 0;
    size_t count = 0;
    // Members are destroyed in reverse order, so declaring the record before the renderers keeps
    // it alive until they have released their wrappers, even when the set-up stops early.
    std::unique_ptr<lumoDiffAcquisition> record;
    std::unique_ptr<lumoRender3DDiff> r3d;
    std::unique_ptr<lumoRender2DDiff> axial;
};

} // namespace

TEST_F(DiffusionRenderers, ObserverAnswersAndWrappers)
{
    // Volumes are numbered from 1 here: 33 is one volume without a direction followed by 32
    // directions. Number 2 is thus the first entry of the gradient set, and number 0 names no
    // volume and gives a zero direction.
    EXPECT_EQ(r3d->getNumberOfVolumes(), 33);
    // Asked through the interface, the slice renderer answers 1 although its record holds 33
    // volumes.
    lumoToolTabDiffusionInterface &plain = *axial;
    EXPECT_EQ(plain.getNumberOfVolumes(), 1);
    float x, y, z;
    r3d->getGradientDirection(2, x, y, z);
    const Vec3 g = gradientSet(32)[0];
    EXPECT_FLOAT_EQ(x, static_cast<float>(g.x()));
    r3d->getGradientDirection(0, x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(r3d->getAcquisition()->getId(), record->getId());
    // The renderers see the record through a scalar wrapper: it reports a plain MRI type but keeps
    // the record's id, so texture look-ups by id still work.
    EXPECT_EQ(axial->getAcquisition()->getAcquisitionType(), MRI_T1_T2_ACQUISITION);
    EXPECT_EQ(record->getScalarWrapperCount(), 2u);

    // A second record replaces the wrapper; the first one is released.
    std::unique_ptr<lumoDiffAcquisition> other = makeRecord(encodings(layout), samples(encodings(layout), std::vector<Eigen::Matrix3d>(4, Eigen::Matrix3d::Identity() * 1e-3), 1000), 2, 2, 1);
    axial->setAcquisition(other.get());
    EXPECT_EQ(record->getScalarWrapperCount(), 1u);
    // The second record is local and dies before TearDown runs, so the renderer has to let go of
    // it here.
    axial->setAcquisition(record.get());
    EXPECT_EQ(other->getScalarWrapperCount(), 0u);

    // Threshold values beyond the table are clamped into it.
    r3d->setThresholdLower(1 << 20);
    EXPECT_FLOAT_EQ(r3d->getNoiseThresholdLower(),
                    record->getEqualizationTable()[record->getEqualizationTableSize() - 1] / 65535.0f);
    r3d->setThresholdLower(-5);
    EXPECT_FLOAT_EQ(r3d->getNoiseThresholdLower(), record->getEqualizationTable()[0] / 65535.0f);
}

TEST_F(DiffusionRenderers, FloatMapAndDWIVolumes)
{
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const short id = record->getId();

    r3d->changeToDTIMode();
    ASSERT_EQ(r3d->getDTIErrorMessage(), "");
    // The map replaces the volume under the same id and slot, but waits as pending until
    // getTexture3D asks for the texture.
    ASSERT_TRUE(registry->isPending3D(id, 0));
    DTIEstimator *estimator = r3d->getEstimator();
    ASSERT_NE(estimator, nullptr);
    // The returned array belongs to the caller, so it is wrapped at once to be freed on every way
    // out.
    std::unique_ptr<float[]> fa(estimator->getFractionalAnisotropyVolume());
    GLuint texture = registry->getTexture3D(id, 0);
    glBindTexture(GL_TEXTURE_3D, texture);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_R32F);
    const std::vector<float> texels = readTexture<float>(texture, GL_FLOAT, count);
    // A 32-bit float texture stores the values unscaled, so they must match exactly and no
    // tolerance is needed.
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(texels[i], fa[i]) << i;

    // Second switch: the same estimator, a new map.
    r3d->changeToDTIMode();
    EXPECT_EQ(r3d->getEstimator(), estimator);
    EXPECT_TRUE(registry->isPending3D(id, 0));

    // Axial slice of the map: each block shows the ramp at its FA.
    axial->initialize();
    axial->setSlice(1); // between the two slices: both hold the same map
    const int size = 280;
    {
        lumoTest::RenderTarget target(size, size);
        ASSERT_TRUE(target.isComplete());
        target.bind();
        axial->resize(size, size);
        axial->render();
        const auto px = target.read();
        for (int k = 0; k < 7; ++k) {
            // Seven blocks share 280 pixels, 40 each, and this picks the middle column of block k:
            // 20, 60, up to 260. Filtering at the block borders thus stays out of the comparison.
            const int column = (2 * k + 1) * size / 14;
            // Blocks are 4 voxels wide, so k * 4 + 1 is an inner voxel of block k. The grey ramp
            // turns the value into a level from 0 to 255, for example 0.5 into 128.
            const int expected = static_cast<int>(fa[static_cast<size_t>(k * layout.block + 1)] * 255.0f + 0.5f);
            EXPECT_NEAR(lumoTest::pixelAt(px, size, column, size / 2)[1], expected, 2) << "block " << k;
        }
    }

    // DWI volume 3 is volume 2 equalised; the 3D wrapper follows it.
    r3d->changeToDWIMode();
    r3d->setDWIVolume(3);
    EXPECT_FALSE(r3d->isDTIMode());
    std::unique_ptr<unsigned short[]> expected(record->getEqualizedVolume(2));
    const std::vector<unsigned short> dwi = readTexture<unsigned short>(registry->getTexture3D(id, 0), GL_UNSIGNED_SHORT, count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(dwi[i], expected[i]) << i;
    // Comparing pointers shows that the wrapper refers to the record's own buffer and table and
    // holds no copies.
    EXPECT_EQ(r3d->getAcquisition()->getImageBuffer(), record->getImageBuffer(2));
    EXPECT_EQ(r3d->getAcquisition()->getEqualizationTable(), record->getEqualizationTable());

    // Numbers naming no volume change nothing.
    for (int n : {0, 34, -1}) {
        r3d->setDWIVolume(n);
        EXPECT_FALSE(registry->isPending3D(id, 0)) << n;
        EXPECT_EQ(r3d->getShownVolume(), 3);
    }
}

TEST_F(DiffusionRenderers, RayCastOfTheMapAndRefusal)
{
    r3d->initialize();
    const int size = 96;
    r3d->resize(size, size);
    lumoTest::RenderTarget target(size, size);
    ASSERT_TRUE(target.isComplete());
    target.bind();
    // No mode switch has happened yet, so the rays go through the volume registered in SetUp.
    r3d->render();
    const auto before = target.read();
    const std::uint8_t *corner = lumoTest::pixelAt(before, size, 1, 1);
    EXPECT_EQ(corner[0], 128); // grey outside the box

    // Too few directions: refused, nothing registered, the view stays.
    const std::vector<Encoding> all = encodings(layout);
    // A symmetric tensor has six unknowns, which five encodings cannot determine. The eight
    // samples per encoding fill the 2 x 2 x 2 volume.
    std::vector<Encoding> enc(all.begin(), all.begin() + 5);
    std::unique_ptr<lumoDiffAcquisition> small =
        makeRecord(enc, std::vector<std::vector<uint16_t>>(enc.size(), std::vector<uint16_t>(8, 100)), 2, 2, 2);
    // Declared after its record, so it is destroyed first and gives its wrapper back while the
    // record still exists.
    lumoRender3DDiff refused;
    refused.setAcquisition(small.get());
    refused.changeToDTIMode();
    EXPECT_NE(refused.getDTIErrorMessage(), "");
    EXPECT_FALSE(refused.isDTIMode());
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(small->getId(), 0));
}
