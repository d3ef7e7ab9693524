// The 3D renderer under a real context: synthetic volumes are ray-cast and
// the pixels read back; picking moves the shared cursor onto the surface.

#include "raycastFormerShader.h"
#include "render3dTestDataset.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRaycastPass.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "QMarker/ui/lumoMarkerProjection.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "primitives/lumoCursor3D.h"
#include "renderer/tools/lumoEraser.h"
#include "tests/support/lumoTestGL.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<std::uint8_t>;

struct Rgb
{
    int r, g, b;
};

const Rgb kGrey{128, 128, 128};
const Rgb kBlue{0, 0, 255};
const Rgb kRed{255, 0, 0};
const Rgb kOrange{200, 120, 40};

// Stored values and their sampled densities (identity equalisation).
const unsigned short kOuter = 20000; // 0.305
const unsigned short kInner = 50000; // 0.763

// 256 RGBA entries: a constant colour, or blue below the middle and red above.
std::vector<std::uint8_t> transferFunction(bool split, Rgb constant, std::uint8_t alpha)
{
    std::vector<std::uint8_t> tf(256 * 4);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = split ? (i < 128 ? kBlue : kRed) : constant;
        tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(c.r);
        tf[static_cast<size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(c.g);
        tf[static_cast<size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(c.b);
        tf[static_cast<size_t>(i) * 4 + 3] = alpha;
    }
    return tf;
}

using Dataset = Render3DTestDataset;

unsigned short uniformVolume(int, int, int)
{
    return 30000;
}

// A 32^3 volume: an inner cube of voxels 8 to 23 on every axis inside an
// outer value (or empty space).
std::function<unsigned short(int, int, int)> blockVolume(unsigned short outer)
{
    return [outer](int x, int y, int z) {
        const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24 && z >= 8 && z < 24;
        return inside ? kInner : outer;
    };
}

class Render3DFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        lumoTest::drainGLErrors();
        resetSharedState();
    }

    void TearDown() override
    {
        m_renderer.reset();
        resetSharedState();
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }

    static void resetSharedState()
    {
        lumoControl::m_planeMode = false;
        lumoControl::m_planePoint = glm::vec3(0.0f);
        lumoControl::m_planeNormal = glm::vec3(0.0f);
        lumoControl::m_syncWithClipping = false;
        lumoControl::m_lastFocus = -1;
        lumoControl::m_cursorPoint = glm::vec3(0.0f);
        lumoControl::m_registrationDone = false;
    }

    lumoRender3D &makeRenderer(Dataset &data, int width, int height)
    {
        m_renderer.reset(new lumoRender3D());
        m_renderer->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
        m_renderer->setAcquisition(data.get());
        testing::internal::CaptureStdout();
        m_renderer->initialize();
        m_renderer->resize(width, height);
        testing::internal::GetCapturedStdout();
        m_width = width;
        m_height = height;
        return *m_renderer;
    }

    Pixels frame()
    {
        lumoTest::RenderTarget target(m_width, m_height);
        EXPECT_TRUE(target.isComplete());
        target.bind();
        m_renderer->render();
        return target.read();
    }

    // Pixel in widget coordinates (y down), as a view shows it.
    Rgb at(const Pixels &pixels, int x, int yDown) const
    {
        const std::uint8_t *p = lumoTest::pixelAt(pixels, m_width, x, m_height - 1 - yDown);
        return {p[0], p[1], p[2]};
    }

    int alphaAt(const Pixels &pixels, int x, int yDown) const
    {
        return lumoTest::pixelAt(pixels, m_width, x, m_height - 1 - yDown)[3];
    }

    static ::testing::AssertionResult near(const Rgb &got, const Rgb &want, int tolerance = 3)
    {
        if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
            std::abs(got.b - want.b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << got.r << ", " << got.g << ", " << got.b << ") instead of ("
                                             << want.r << ", " << want.g << ", " << want.b << ")";
    }

    // Pick at a widget pixel with the view's frame buffer bound.
    void pickAt(int x, int yDown)
    {
        lumoTest::RenderTarget target(m_width, m_height);
        target.bind();
        m_renderer->pick(static_cast<float>(x), static_cast<float>(yDown));
    }

    std::unique_ptr<lumoRender3D> m_renderer;
    int m_width = 0;
    int m_height = 0;
};

// A render state and how to reach it from the one before.
struct RenderCase
{
    const char *name;
    std::function<void()> apply;
};

// The render states the frame comparisons walk through, each adding to the
// ones before it: view, thresholds, steps and clip box, transparent layer.
std::vector<RenderCase> renderStates(lumoRender3D &r)
{
    const glm::mat4 turned =
        glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
    return {
        {"default", [] {}},
        {"turned", [&r, turned] { r.setRotationMatrix(turned); }},
        {"lower threshold within the transparent densities", [&r] { r.setThresholdLower(8000); }},
        {"lower threshold", [&r] { r.setThresholdLower(40000); }},
        {"threshold window",
         [&r] {
             r.setThresholdLower(10000);
             r.setThresholdUpper(25000);
         }},
        {"fixed steps and clip box",
         [&r] {
             r.setSteps(1);
             r.setClippingValues(-0.6f, 0.8f, -1.0f, 0.7f, 0.9f, -0.4f);
         }},
        {"transparent layer below the surface",
         [&r] {
             r.setEnableRemoveFromDepth(true);
             r.setDepthDistance(0.3f);
         }},
    };
}

} // namespace

// With identity matrices the box [-1, 1] spans 2 / 2.6 of the square: in a
// 200-pixel square its edges lie 76.9 pixels either side of the centre.
TEST_F(Render3DFrame, BoxSilhouetteWhereTheOrthographicFitPutsIt)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    makeRenderer(data, 200, 200);
    const Pixels p = frame();
    struct Probe
    {
        int x, y;
        bool inside;
    };
    const Probe probes[] = {{100, 100, true},  {26, 100, true},  {173, 100, true},  {100, 26, true},
                            {100, 173, true},  {20, 100, false}, {180, 100, false}, {100, 19, false},
                            {100, 181, false}, {2, 2, false},    {197, 197, false}};
    for (const Probe &probe : probes)
        EXPECT_TRUE(near(at(p, probe.x, probe.y), probe.inside ? kOrange : kGrey)) << probe.x << "," << probe.y;
}

TEST_F(Render3DFrame, ProportionsFollowTheScaleFactorsInTheCentredSquare)
{
    // 32 x 16 x 8 voxels of 1 mm: y spans half of x.
    Dataset data(32, 16, 8, uniformVolume, transferFunction(false, kOrange, 255));
    makeRenderer(data, 300, 200);
    const Pixels p = frame();
    // Square: x from 50 to 249. Box: x 50 + 23.1 .. 50 + 176.9, y 100 -+ 38.5.
    EXPECT_TRUE(near(at(p, 150, 100), kOrange));
    EXPECT_TRUE(near(at(p, 80, 100), kOrange));
    EXPECT_TRUE(near(at(p, 220, 100), kOrange));
    EXPECT_TRUE(near(at(p, 150, 66), kOrange));
    EXPECT_TRUE(near(at(p, 150, 134), kOrange));
    EXPECT_TRUE(near(at(p, 150, 56), kGrey));
    EXPECT_TRUE(near(at(p, 150, 144), kGrey));
    EXPECT_TRUE(near(at(p, 68, 100), kGrey)); // in the square, beside the box
    EXPECT_TRUE(near(at(p, 20, 100), kGrey)); // beside the square
    EXPECT_TRUE(near(at(p, 280, 100), kGrey));
}

TEST_F(Render3DFrame, ThresholdsChooseWhatTheRaysMeet)
{
    Dataset data(32, 32, 32, blockVolume(kOuter), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 200, 200);

    // Default thresholds 0 and 1: every ray starts on the outer value.
    Pixels p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kBlue));
    EXPECT_TRUE(near(at(p, 40, 100), kBlue));

    // Lower threshold above the outer value: the block shows, the rest is grey.
    testing::internal::CaptureStdout();
    r.setThresholdLower(40000);
    testing::internal::GetCapturedStdout();
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kRed));
    EXPECT_TRUE(near(at(p, 40, 100), kGrey));
    EXPECT_TRUE(near(at(p, 150, 150), kGrey));

    // The upper threshold: in empty space around the block, rays sample 0,
    // then 0.38 halfway into the block face, then 0.763 inside it.
    Dataset empty(32, 32, 32, blockVolume(0), transferFunction(true, kGrey, 255));
    lumoRender3D &e = makeRenderer(empty, 200, 200);
    testing::internal::CaptureStdout();
    e.setThresholdLower(6554); // 0.1
    testing::internal::GetCapturedStdout();
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kBlue)); // met at 0.38
    e.setThresholdUpper(13107);                // 0.2: nothing lies within
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kGrey));
    EXPECT_TRUE(near(at(p, 40, 100), kGrey));
}

TEST_F(Render3DFrame, ThresholdsSetBeforeInitialisationAreReplaced)
{
    Dataset data(32, 32, 32, blockVolume(kOuter), transferFunction(true, kGrey, 255));
    std::unique_ptr<lumoRender3D> r(new lumoRender3D());
    r->setAcquisition(data.get());
    testing::internal::CaptureStdout();
    r->setThresholdLower(40000);
    r->initialize();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data.get()->getThreshold(), 40000);
    EXPECT_FLOAT_EQ(r->getNoiseThresholdLower(), 0.0f);
    EXPECT_FLOAT_EQ(r->getNoiseThresholdUpper(), 1.0f);
}

TEST_F(Render3DFrame, InitialisationUploadsTheVolumeAndCopiesNoVoxels)
{
    // The equalised copy goes with its upload, and the filter copies the
    // voxels only once a tool changes them.
    Dataset data(32, 32, 32, blockVolume(kOuter), transferFunction(true, kGrey, 255));
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    ASSERT_TRUE(registry->isPending3D(data.get()->getId(), 0));
    lumoRender3D &r = makeRenderer(data, 64, 64);
    EXPECT_FALSE(registry->isPending3D(data.get()->getId(), 0));
    ASSERT_NE(r.getHounsfieldUnits(), nullptr);
    EXPECT_FALSE(r.getHounsfieldUnits()->holdsSavedCopy());
    const Pixels p = frame();
    EXPECT_TRUE(near(at(p, 32, 32), kBlue));
}

TEST_F(Render3DFrame, ClippingValuesCutTheBox)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    r.setClippingValues(0.0f, 1.0f, -1.0f, 0.5f, 1.0f, -1.0f);
    const Pixels p = frame();
    EXPECT_TRUE(near(at(p, 60, 100), kGrey)); // x < 0 removed
    EXPECT_TRUE(near(at(p, 140, 100), kOrange));
    EXPECT_TRUE(near(at(p, 140, 55), kGrey)); // y > 0.5 removed (top of the view)
    EXPECT_TRUE(near(at(p, 140, 150), kOrange));
}

TEST_F(Render3DFrame, PlaneModeShowsTheCutSurfaceOpaque)
{
    // Half-transparent colours: without the plane the centre blends blue
    // over red; on the plane through the centre it is the block's red.
    Dataset data(32, 32, 32, blockVolume(kOuter), transferFunction(true, kGrey, 128));
    makeRenderer(data, 200, 200);
    Pixels p = frame();
    const Rgb blended = at(p, 100, 100);
    EXPECT_GT(blended.b, 100);

    lumoControl::m_planeMode = true;
    lumoControl::m_planePoint = glm::vec3(0.0f);
    lumoControl::m_planeNormal = glm::vec3(0.0f, 0.0f, 1.0f);
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kRed));
    EXPECT_TRUE(near(at(p, 40, 100), kBlue)); // the cut through the outer value
    EXPECT_EQ(alphaAt(p, 100, 100), 255);
    EXPECT_EQ(m_renderer->getClippingPlane(), glm::vec4(0.0f, 0.0f, 1.0f, -0.5f));

    // A plane beyond the block: the cut surface is the outer value.
    lumoControl::m_planePoint = glm::vec3(0.0f, 0.0f, -0.75f);
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), kBlue));

    lumoControl::m_planeMode = false;
    p = frame();
    EXPECT_TRUE(near(at(p, 100, 100), blended));
    EXPECT_EQ(m_renderer->getClippingPlane(), glm::vec4(0.0f));
}

TEST_F(Render3DFrame, ZeroOpacityShellDoesNotDarkenTheBlock)
{
    // Empty space (blue) and a shell of voxels 4 to 27 (black) are fully
    // transparent; the inner block is a faint red that never saturates, so
    // every ray through it goes on through the shell behind it.
    std::vector<std::uint8_t> tf(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i < 64 ? kBlue : (i < 128 ? Rgb{0, 0, 0} : kRed);
        tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(c.r);
        tf[static_cast<size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(c.g);
        tf[static_cast<size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(c.b);
        tf[static_cast<size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(i < 128 ? 0 : 20);
    }
    auto shelled = [](int x, int y, int z) -> unsigned short {
        auto within = [&](int lo, int hi) { return x >= lo && x < hi && y >= lo && y < hi && z >= lo && z < hi; };
        return within(8, 24) ? kInner : (within(4, 28) ? kOuter : 0);
    };
    Dataset data(32, 32, 32, shelled, tf);
    makeRenderer(data, 200, 200);
    const Pixels p = frame();
    // Block: model [-0.5, 0.5], 38.5 pixels either side of the centre; shell
    // out to 57.7 pixels.
    struct Probe
    {
        int x, y;
        Rgb want;
    };
    const Probe probes[] = {{100, 100, kRed},  {125, 80, kRed},   {136, 100, kRed}, {100, 64, kRed},
                            {150, 100, kGrey}, {100, 150, kGrey}, {170, 100, kGrey}};
    for (const Probe &probe : probes)
        EXPECT_TRUE(near(at(p, probe.x, probe.y), probe.want)) << probe.x << "," << probe.y;
    // 32 samples of opacity 20/255 through the block's depth.
    EXPECT_NEAR(alphaAt(p, 100, 100), 255.0 * (1.0 - std::pow(1.0 - 20.0 / 255.0, 32)), 3.0);
}

TEST_F(Render3DFrame, SkippingEmptySpaceKeepsThePicture)
{
    // A ball, a lone voxel near a corner (its filter footprint crosses into
    // neighbouring bricks) and a slab at the volume's edge (the zero border),
    // under a transfer function with transparent gaps.
    auto scene = [](int x, int y, int z) -> unsigned short {
        const int dx = x - 15, dy = y - 17, dz = z - 14;
        if (dx * dx + dy * dy + dz * dz < 81)
            return kInner;
        if (x == 7 && y == 24 && z == 16)
            return kInner;
        return x >= 29 ? kOuter : 0;
    };
    std::vector<std::uint8_t> tf(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        const bool gap = i < 40 || (i >= 100 && i < 150);
        tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
        tf[static_cast<size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(255 - i);
        tf[static_cast<size_t>(i) * 4 + 2] = 90;
        tf[static_cast<size_t>(i) * 4 + 3] = gap ? 0 : static_cast<std::uint8_t>(30 + i / 4);
    }
    Dataset data(32, 32, 32, scene, tf);
    lumoRender3D &r = makeRenderer(data, 160, 160);

    std::vector<RenderCase> cases = renderStates(r);
    // A new table after the maps were made: the empty densities now show,
    // so the leaps after the hit must be made anew (those before it stand).
    std::vector<std::uint8_t> shown = tf;
    for (int i = 0; i < 40; ++i)
        shown[static_cast<size_t>(i) * 4 + 3] = 12;
    const short id = data.get()->getId();
    cases.push_back({"table replaced", [&shown, id] {
                         lumoTextureRegistry::getInstance()->addTexture1D(id, GL_RGBA8, 256, GL_RGBA,
                                                                          GL_UNSIGNED_BYTE, shown.data(), 1);
                     }});
    cases.push_back({"plane mode", [] {
                         lumoControl::m_planeMode = true;
                         lumoControl::m_planePoint = glm::vec3(0.1f, 0.0f, 0.2f);
                         lumoControl::m_planeNormal = glm::vec3(0.3f, 0.2f, 1.0f);
                     }});
    for (const RenderCase &c : cases) {
        testing::internal::CaptureStdout(); // threshold setters print
        c.apply();
        testing::internal::GetCapturedStdout();
        r.setEnableEmptySpaceSkipping(false);
        const Pixels plain = frame();
        r.setEnableEmptySpaceSkipping(true);
        const Pixels skipped = frame();
        int worst = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            worst = std::max(worst, std::abs(plain[i] - skipped[i]));
        EXPECT_LE(worst, 1) << c.name;
        if (std::string(c.name) == "default") {
            // The lone voxel shows (model (-0.53, 0.56) at 61.5 pixels per unit).
            EXPECT_FALSE(near(at(skipped, 47, 46), kGrey, 10)) << "lone voxel";
            EXPECT_TRUE(near(at(skipped, 10, 150), kGrey)) << "empty corner";
        }
    }
    EXPECT_TRUE(r.getEmptySpace().isReady());
    EXPECT_EQ(r.getEmptySpace().getBrickCount(), glm::ivec3(32 / lumoEmptySpace::kBrickSize));
}

TEST_F(Render3DFrame, WidenedThresholdsAfterTheMapsWereMadeKeepThePicture)
{
    // A ball and a slab at the volume's edge: the slab's bricks hold no
    // density but its own and the zero border's.
    auto scene = [](int x, int y, int z) -> unsigned short {
        const int dx = x - 15, dy = y - 17, dz = z - 14;
        if (dx * dx + dy * dy + dz * dz < 81)
            return kInner;
        return x >= 29 ? kOuter : 0;
    };
    std::vector<std::uint8_t> tf(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
        tf[static_cast<size_t>(i) * 4 + 1] = 160;
        tf[static_cast<size_t>(i) * 4 + 3] = i < 40 ? 0 : static_cast<std::uint8_t>(30 + i / 4);
    }
    Dataset data(32, 32, 32, scene, tf);
    lumoRender3D &r = makeRenderer(data, 160, 160);
    // The first maps are made for a lower threshold above the slab: rays leap
    // its bricks. Lowered under it (densities below keep some opacity, so
    // the thresholds still decide the hit), the slab is hit.
    const struct
    {
        int lower;
        bool slabShown;
    } steps[] = {{40000, false}, {12000, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.lower);
        testing::internal::CaptureStdout(); // the threshold setter prints
        r.setThresholdLower(step.lower);
        testing::internal::GetCapturedStdout();
        r.setEnableEmptySpaceSkipping(true);
        const Pixels skipped = frame();
        ASSERT_TRUE(r.getEmptySpace().isReady());
        r.setEnableEmptySpaceSkipping(false);
        const Pixels plain = frame();
        int worst = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            worst = std::max(worst, std::abs(plain[i] - skipped[i]));
        EXPECT_LE(worst, 1);
        // The slab: model x from 0.81 at 61.5 pixels per unit.
        EXPECT_EQ(!near(at(plain, 136, 80), kGrey), step.slabShown);
    }
}

TEST_F(Render3DFrame, SkippingMapsStartedBeforeTheFirstFrameAreThoseItWouldMake)
{
    // A tab sets its table after the views were initialised: the 3D view
    // then starts its skipping maps on a thread. Whatever changes before
    // the first frame, that frame skips what a view that started nothing
    // skips, and draws the same pixels.
    auto scene = [](int x, int y, int z) -> unsigned short {
        const int dx = x - 15, dy = y - 17, dz = z - 14;
        if (dx * dx + dy * dy + dz * dz < 81)
            return kInner;
        return x >= 29 ? kOuter : 0;
    };
    auto table = [](int gapEnd) {
        std::vector<std::uint8_t> tf(256 * 4, 0);
        for (int i = 0; i < 256; ++i) {
            tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
            tf[static_cast<size_t>(i) * 4 + 1] = 120;
            tf[static_cast<size_t>(i) * 4 + 3] = i < gapEnd ? 0 : static_cast<std::uint8_t>(40 + i / 4);
        }
        return tf;
    };
    Dataset data(32, 32, 32, scene, table(40));
    std::vector<std::uint8_t> other = table(100);
    const short id = data.get()->getId();
    const struct
    {
        const char *name;
        std::function<void(lumoRender3D &)> change; // after the start, on both views
    } cases[] = {
        {"nothing changed", [](lumoRender3D &) {}},
        {"thresholds moved", [](lumoRender3D &r) { r.setThresholdLower(40000); }},
        {"table replaced",
         [&](lumoRender3D &) {
             lumoTextureRegistry::getInstance()->addTexture1D(id, GL_RGBA8, 256, GL_RGBA, GL_UNSIGNED_BYTE,
                                                              other.data(), 1);
         }},
    };
    auto make = [&]() {
        std::unique_ptr<lumoRender3D> r(new lumoRender3D());
        r->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
        r->setAcquisition(data.get());
        r->setMakeCurrent([] { lumoTest::makeCurrent(); });
        r->initialize();
        r->resize(160, 160);
        return r;
    };
    auto bricks = [](const lumoRender3D &r) {
        const glm::ivec3 n = r.getEmptySpace().getBrickCount();
        const size_t count = static_cast<size_t>(n.x) * n.y * n.z;
        std::vector<std::uint16_t> texels(count * 2);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int map = 0; map < 2; ++map) {
            glBindTexture(GL_TEXTURE_3D, r.getEmptySpace().getLeapTexture(map == 0));
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_HALF_FLOAT, texels.data() + map * count);
        }
        glBindTexture(GL_TEXTURE_3D, 0);
        return texels;
    };
    auto draw = [&](lumoRender3D &r) {
        lumoTest::RenderTarget target(160, 160);
        target.bind();
        r.render();
        return target.read();
    };
    m_width = m_height = 160;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lumoTextureRegistry::getInstance()->addTexture1D(id, GL_RGBA8, 256, GL_RGBA, GL_UNSIGNED_BYTE,
                                                         data.tf.data(), 1);
        testing::internal::CaptureStdout();
        std::unique_ptr<lumoRender3D> plain = make();
        std::unique_ptr<lumoRender3D> started = make();
        started->setTransferFunction(nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(started->getEmptySpace().isPreparing());
        c.change(*plain);
        c.change(*started);
        testing::internal::GetCapturedStdout();
        const Pixels want = draw(*plain);
        const Pixels got = draw(*started);
        EXPECT_FALSE(started->getEmptySpace().isPreparing());
        ASSERT_TRUE(started->getEmptySpace().isReady());
        EXPECT_EQ(bricks(*started), bricks(*plain));
        EXPECT_EQ(got, want);
        // After the first frame a table starts nothing: the next frame
        // builds what it needs.
        started->setTransferFunction(nullptr);
        QCoreApplication::processEvents();
        EXPECT_FALSE(started->getEmptySpace().isPreparing());
    }
}

namespace {

// A renderer whose ray-cast program can be exchanged for another.
class SwappableRenderer : public lumoRender3D
{
public:
    void swapRaycastProgram(lumoShaderProgram *&program) { std::swap(m_programRaycast, program); }
};

lumoShaderProgram *formerRaycastProgram()
{
    lumoShader vertex, fragment;
    const GLuint vs = vertex.loadShader(GL_VERTEX_SHADER, ":/raytrace_vert");
    const GLuint fs = fragment.compile(GL_FRAGMENT_SHADER, raycastFormerShader::source());
    auto *program = new lumoShaderProgram();
    program->create();
    program->attachShader(vs);
    program->attachShader(fs);
    EXPECT_TRUE(program->link());
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

} // namespace

TEST_F(Render3DFrame, FramesMatchTheFormerShader)
{
    // A ball in a shell, a lone voxel, a slab at the volume's edge and a
    // ramp, under a transfer function with transparent gaps: drawn with the
    // current ray-cast shader and with the former one, the frames agree at
    // several view sizes under thresholds, clipping, plane mode and the
    // transparent layer below the surface, with and without empty-space
    // skipping.
    auto scene = [](int x, int y, int z) -> unsigned short {
        const int dx = x - 15, dy = y - 17, dz = z - 14;
        const int r2 = dx * dx + dy * dy + dz * dz;
        if (r2 < 49)
            return kInner;
        if (r2 < 100)
            return kOuter;
        if (x == 7 && y == 24 && z == 16)
            return kInner;
        if (x >= 29)
            return static_cast<unsigned short>(30000 + 1000 * y);
        return 0;
    };
    std::vector<std::uint8_t> tf(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        const bool gap = i < 40 || (i >= 100 && i < 150);
        tf[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
        tf[static_cast<size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(255 - i);
        tf[static_cast<size_t>(i) * 4 + 2] = 90;
        tf[static_cast<size_t>(i) * 4 + 3] = gap ? 0 : static_cast<std::uint8_t>(20 + i / 3);
    }
    Dataset data(32, 32, 32, scene, tf, 1.0, 1.0, 1.5);
    auto *renderer = new SwappableRenderer();
    m_renderer.reset(renderer);
    renderer->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    renderer->setAcquisition(data.get());
    testing::internal::CaptureStdout();
    renderer->initialize();
    testing::internal::GetCapturedStdout();
    lumoShaderProgram *former = formerRaycastProgram();
    lumoRender3D &r = *renderer;

    auto plane = [](const glm::vec3 &point, const glm::vec3 &normal) {
        lumoControl::m_planeMode = true;
        lumoControl::m_planePoint = point;
        lumoControl::m_planeNormal = normal;
    };
    // Each case adds to the ones before it.
    std::vector<RenderCase> cases = renderStates(r);
    cases.insert(cases.end(), {
                                  {"plane mode",
                                   [&] {
                                       r.setEnableRemoveFromDepth(false);
                                       plane(glm::vec3(0.1f, 0.0f, 0.2f), glm::vec3(0.3f, 0.2f, 1.0f));
                                   }},
                                  {"plane mode, reversed normal",
                                   [&] { plane(glm::vec3(0.1f, 0.0f, 0.2f), glm::vec3(-0.3f, -0.2f, -1.0f)); }},
                                  {"plane mode, open thresholds",
                                   [&] {
                                       r.setThresholdLower(0);
                                       r.setThresholdUpper(65535);
                                       plane(glm::vec3(-0.2f, 0.1f, 0.0f), glm::vec3(1.0f, -0.4f, 0.3f));
                                   }},
                              });
    for (int size : {96, 160, 250}) {
        testing::internal::CaptureStdout();
        r.resize(size, size);
        testing::internal::GetCapturedStdout();
        m_width = m_height = size;
        resetSharedState();
        r.setRotationMatrix(glm::mat4(1.0f));
        r.setSteps(0);
        r.setClippingValues(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f);
        r.setEnableRemoveFromDepth(false);
        testing::internal::CaptureStdout();
        r.setThresholdLower(0);
        r.setThresholdUpper(65535);
        testing::internal::GetCapturedStdout();
        for (const RenderCase &c : cases) {
            testing::internal::CaptureStdout(); // threshold setters print
            c.apply();
            testing::internal::GetCapturedStdout();
            for (bool skip : {true, false}) {
                r.setEnableEmptySpaceSkipping(skip);
                const Pixels now = frame();
                renderer->swapRaycastProgram(former);
                const Pixels before = frame();
                renderer->swapRaycastProgram(former);
                int worst = 0, differing = 0, shown = 0;
                for (size_t i = 0; i < now.size(); ++i) {
                    const int d = std::abs(now[i] - before[i]);
                    worst = std::max(worst, d);
                    differing += d > 0;
                    shown += i % 4 == 0 && before[i] != 128;
                }
                EXPECT_LE(worst, 1) << c.name << ", " << size << " px, skipping " << skip << ", " << differing
                                    << " channels differ";
                EXPECT_GT(shown, size * size / 50) << c.name << ", " << size << " px: something is drawn";
                // Only the densities the thresholds leave out decide whether
                // the rays may skip to their first opaque brick.
                if (skip && std::string(c.name) == "lower threshold within the transparent densities") {
                    EXPECT_FALSE(r.getEmptySpace().getThresholdsMatter());
                }
                if (skip && std::string(c.name) == "lower threshold") {
                    EXPECT_TRUE(r.getEmptySpace().getThresholdsMatter());
                }
            }
        }
    }
    former->destroy();
    delete former;
}

TEST_F(Render3DFrame, SampleCountsShowInTheOpacity)
{
    // Constant opacity a = 3/255 over a 16-voxel ray: 1 - (1 - a)^n.
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 3));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    auto expected = [](int n) { return 255.0 * (1.0 - std::pow(1.0 - 3.0 / 255.0, n)); };

    EXPECT_NEAR(alphaAt(frame(), 100, 100), expected(32), 2.0); // automatic: 2 per voxel
    r.setSteps(1);
    EXPECT_NEAR(alphaAt(frame(), 100, 100), expected(100), 2.0);
    r.setEnableFixedLowSteps(true);
    r.setFixedLowSteps();
    EXPECT_NEAR(alphaAt(frame(), 100, 100), expected(50), 2.0);
    r.unsetFixedLowSteps();
    EXPECT_NEAR(alphaAt(frame(), 100, 100), expected(100), 2.0);
}

TEST_F(Render3DFrame, FrameBufferScale)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 401, 200);
    auto widthOf = [](lumoFrameBufferObject *fbo) {
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, fbo->getColorTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_2D, 0);
        return w;
    };
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 401);
    r.setFBOSize(0);
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 50);
    EXPECT_EQ(widthOf(r.getFrameBufferFrontFaces()), 50);
    EXPECT_EQ(widthOf(r.getFrameBufferDepthFront()), 401);
    EXPECT_EQ(widthOf(r.getFrameBufferPick()), 401);

    // A low resolution still shows the box in place, with a coarser edge.
    const Pixels coarse = frame();
    EXPECT_TRUE(near(at(coarse, 200, 100), kOrange));
    EXPECT_TRUE(near(at(coarse, 110, 100), kGrey));
    r.setFBOSize(3);
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 401);
    const Pixels fine = frame();
    int differing = 0;
    for (size_t i = 0; i < fine.size(); ++i)
        differing += fine[i] != coarse[i];
    EXPECT_GT(differing, 0);

    // Progressive refinement: each low-steps switch divides the scale by 4.
    r.setEnableProgressiveRefinement(true);
    r.setFixedLowSteps();
    r.setFixedLowSteps();
    EXPECT_FLOAT_EQ(r.getFBOScale(), 1.0f / 16.0f);
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 25);
}

TEST_F(Render3DFrame, AResizeToTheSameSizeKeepsTheFrameBuffers)
{
    // A view's layout settles in several passes that often hand the same
    // size again: the frame buffers, with the last ray-cast image, stay;
    // a new size or scale makes them anew.
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 300, 200);
    auto rayCast = [&r](int x, int y) {
        lumoFrameBufferObject *fbo = r.getFrameBufferRaycast();
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, fbo->getColorTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<float> texels(size_t(w) * h * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::vector<float>(texels.begin() + (size_t(y) * w + x) * 4,
                                  texels.begin() + (size_t(y) * w + x) * 4 + 4);
    };
    frame();
    const std::vector<float> drawn = rayCast(150, 100);
    ASSERT_GT(drawn[3], 0.5f);
    r.resize(300, 200);
    EXPECT_EQ(rayCast(150, 100), drawn);
    auto widthOf = [](lumoFrameBufferObject *fbo) {
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, fbo->getColorTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_2D, 0);
        return w;
    };
    r.resize(301, 200);
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 301);
    r.setEnableProgressiveRefinement(true);
    r.setFixedLowSteps(); // a quarter of the scale, at the same size
    EXPECT_EQ(widthOf(r.getFrameBufferRaycast()), 75);
}

TEST_F(Render3DFrame, ResizeBeforeThePaintInitialisesAndZeroSizeIsHarmless)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    std::unique_ptr<lumoRender3D> r(new lumoRender3D());
    r->setAcquisition(data.get());
    testing::internal::CaptureStdout();
    r->resize(120, 80);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r->isInitialized());
    EXPECT_NE(printed.find("m_meshLoaded->getStateMeshLoaded(): 0"), std::string::npos);
    EXPECT_EQ(r->getFBOWidth(), 120);
    EXPECT_EQ(r->getFBOHeight(), 80);

    r->resize(0, 0);
    lumoTest::RenderTarget target(4, 4);
    target.bind();
    r->render();
    r->setEnable3DCursorOnSurface(true);
    r->pick(0.0f, 0.0f);
    EXPECT_EQ(lumoControl::m_cursorPoint, glm::vec3(0.0f));
}

TEST_F(Render3DFrame, CursorCutFollowsTheFocusedView)
{
    // 32 x 32 x 16 voxels: z spans half, so a cursor at model z 0.25 cuts the
    // box at 0.5 of its own [-1, 1].
    Dataset data(32, 32, 16, blockVolume(kOuter), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 100, 100);
    r.setEnable3DCursorOnSurface(true);
    lumoControl::m_syncWithClipping = true;
    lumoControl::m_cursorPoint = glm::vec3(0.3f, -0.4f, 0.25f);

    struct Case
    {
        int focus;
        lumoClipBox box;
    };
    lumoClipBox axial;
    axial.zBack = 0.5f;
    lumoClipBox sagittal;
    sagittal.xRight = 0.3f;
    lumoClipBox coronal;
    coronal.yBottom = -0.4f;
    for (const Case &c : {Case{1, axial}, Case{2, sagittal}, Case{3, coronal}}) {
        lumoControl::m_lastFocus = c.focus;
        frame();
        const lumoClipBox b = r.getClipBox();
        EXPECT_FLOAT_EQ(b.xLeft, c.box.xLeft) << c.focus;
        EXPECT_FLOAT_EQ(b.xRight, c.box.xRight) << c.focus;
        EXPECT_FLOAT_EQ(b.yBottom, c.box.yBottom) << c.focus;
        EXPECT_FLOAT_EQ(b.yTop, c.box.yTop) << c.focus;
        EXPECT_FLOAT_EQ(b.zBack, c.box.zBack) << c.focus;
        EXPECT_FLOAT_EQ(b.zFront, c.box.zFront) << c.focus;
        EXPECT_TRUE(r.isCutApplied());
    }
    // Cursor off: the full box comes back once; a later clip stays.
    r.setEnable3DCursorOnSurface(false);
    frame();
    EXPECT_FLOAT_EQ(r.getClipBox().xRight, 1.0f);
    EXPECT_FALSE(r.isCutApplied());
    r.setClippingValues(-0.5f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f);
    frame();
    EXPECT_FLOAT_EQ(r.getClipBox().xLeft, -0.5f);

    // Cursor on without clip sync: the box is the full cube on every frame.
    lumoControl::m_syncWithClipping = false;
    r.setEnable3DCursorOnSurface(true);
    frame();
    EXPECT_FLOAT_EQ(r.getClipBox().xLeft, -1.0f);
}

TEST_F(Render3DFrame, RightButtonPickPutsTheCursorOnTheBlockFace)
{
    // The inner cube spans model [-0.5, 0.5]; with identity matrices its face
    // nearest the viewer is z = 0.5.
    Dataset data(32, 32, 32, blockVolume(0), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 300, 200);
    testing::internal::CaptureStdout();
    r.setThresholdLower(30000);
    testing::internal::GetCapturedStdout();
    r.setEnable3DCursorOnSurface(true);
    frame();

    const float voxel = 2.0f / 32.0f;
    struct Case
    {
        int x, y;
        glm::vec3 expected;
    };
    // Widget pixel (x, y down) -> window (x, 200 - y); model = (w - centre) / 100 * 1.3.
    const Case cases[] = {
        {160, 90, {(160 - 150) * 0.013f, (110 - 100) * 0.013f, 0.5f}},
        {130, 130, {(130 - 150) * 0.013f, (70 - 100) * 0.013f, 0.5f}},
        {175, 75, {(175 - 150) * 0.013f, (125 - 100) * 0.013f, 0.5f}},
    };
    for (const Case &c : cases) {
        pickAt(c.x, c.y);
        const glm::vec3 cursor = lumoControl::m_cursorPoint;
        EXPECT_NEAR(cursor.x, c.expected.x, voxel / 2) << c.x << "," << c.y;
        EXPECT_NEAR(cursor.y, c.expected.y, voxel / 2) << c.x << "," << c.y;
        EXPECT_NEAR(cursor.z, c.expected.z, voxel) << c.x << "," << c.y;
    }

    // Turned a quarter about y, the face x = 0.5 looks at the viewer.
    r.setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(0, 1, 0)));
    frame();
    pickAt(150, 100);
    EXPECT_NEAR(lumoControl::m_cursorPoint.x, 0.5f, voxel);
    EXPECT_NEAR(lumoControl::m_cursorPoint.y, 0.0f, voxel / 2);
    EXPECT_NEAR(lumoControl::m_cursorPoint.z, 0.0f, voxel / 2);
    r.setRotationMatrix(glm::mat4(1.0f));
    frame();

    // Background inside the box: the cursor goes to the far plane (z = -1).
    pickAt(150 - 60, 100);
    EXPECT_NEAR(lumoControl::m_cursorPoint.z, -1.0f, 0.02f);

    // Outside the square, or on its far border, nothing changes.
    const glm::vec3 before(0.125f, 0.25f, 0.375f);
    for (const glm::ivec2 &outside :
         {glm::ivec2(20, 100), glm::ivec2(280, 100), glm::ivec2(250, 100), glm::ivec2(150, 0), glm::ivec2(150, 250)}) {
        lumoControl::m_cursorPoint = before;
        pickAt(outside.x, outside.y);
        EXPECT_EQ(lumoControl::m_cursorPoint, before) << outside.x << "," << outside.y;
    }

    // With the cursor off (and no eraser) a pick does nothing.
    r.setEnable3DCursorOnSurface(false);
    lumoControl::m_cursorPoint = before;
    pickAt(160, 90);
    EXPECT_EQ(lumoControl::m_cursorPoint, before);
}

TEST_F(Render3DFrame, PickMeetsTheFirstSampleTheViewShows)
{
    // 32 x 32 x 28 voxels: the box's front face is at model z = 28 / 32 =
    // 0.875. A block fills voxels 8 to 23 in x and y and 6 to 19 in z under
    // a faint shell two voxels thick (z 20 and 21); the empty space (0) and
    // the shell are transparent in the transfer function, the block opaque
    // red.
    const unsigned short shell = 12000; // 0.18
    auto block = [shell](int x, int y, int z) {
        if (x < 8 || x >= 24 || y < 8 || y >= 24 || z < 6 || z >= 22)
            return static_cast<unsigned short>(0);
        return z < 20 ? kInner : shell;
    };
    std::vector<std::uint8_t> tf = transferFunction(false, kRed, 255);
    for (int i = 0; i < 128; ++i)
        tf[static_cast<size_t>(i) * 4 + 3] = 0;
    Dataset data(32, 32, 28, block, tf);
    lumoRender3D &r = makeRenderer(data, 200, 200);
    // The block's front face, voxel 20, lies at texture z = 20 / 28.
    const float boxFront = 0.875f;
    const float blockFront = (2.0f * 20.0f / 28.0f - 1.0f) * boxFront;
    const float voxel = 2.0f * boxFront / 28.0f;
    const struct
    {
        int lower;
        int upper;
        float expectedZ;
    } cases[] = {
        // Thresholds at their defaults (the whole range): air and shell lie
        // within them but are transparent; the pick lands on the block.
        {0, 65535, blockFront},
        // Threshold above the empty space and the shell.
        {30000, 65535, blockFront},
        // Thresholds still restrict the pick: below the block's value only
        // transparent samples are left and the ray meets nothing (far plane).
        {0, 40000, -1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
        testing::internal::CaptureStdout();
        r.setThresholdLower(c.lower);
        r.setThresholdUpper(c.upper);
        testing::internal::GetCapturedStdout();
        // The picture without the cursor's arms over it.
        r.setEnable3DCursorOnSurface(false);
        EXPECT_TRUE(near(at(frame(), 100, 100), kRed));
        r.setEnable3DCursorOnSurface(true);
        lumoControl::m_cursorPoint = glm::vec3(9.0f);
        pickAt(100, 100);
        const glm::vec3 cursor = lumoControl::m_cursorPoint;
        EXPECT_NEAR(cursor.x, 0.0f, voxel / 2);
        EXPECT_NEAR(cursor.y, 0.0f, voxel / 2);
        EXPECT_NEAR(cursor.z, c.expectedZ, voxel);
    }
}

TEST_F(Render3DFrame, PicksLandUnderTheMouseAfterTheViewChangesSize)
{
    // The targets that picking reads are made at the view size when first
    // used; a view that grows or shrinks afterwards, at any frame-buffer
    // scale, still picks the block face under the mouse. Frames are drawn
    // with the cursor off, so that the pick itself is the first use.
    Dataset data(32, 32, 32, blockVolume(0), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 100, 100);
    testing::internal::CaptureStdout();
    r.setThresholdLower(30000);
    testing::internal::GetCapturedStdout();
    const float voxel = 2.0f / 32.0f;
    const struct
    {
        int width, height, scaleIndex;
        float dx, dy; // offset from the centre, in sides of the square
    } cases[] = {
        {100, 100, 3, 0.1f, -0.1f}, {300, 200, 3, 0.15f, 0.12f}, {300, 200, 0, -0.14f, 0.1f},
        {180, 320, 5, 0.12f, -0.15f}, {260, 260, 2, -0.1f, -0.13f}, {90, 70, 4, 0.13f, 0.05f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", scale index " << c.scaleIndex);
        r.resize(c.width, c.height);
        r.setFBOSize(c.scaleIndex);
        m_width = c.width;
        m_height = c.height;
        r.setEnable3DCursorOnSurface(false);
        frame();
        r.setEnable3DCursorOnSurface(true);
        const int side = std::min(c.width, c.height);
        const int x = c.width / 2 + static_cast<int>(c.dx * side);
        const int yDown = c.height / 2 + static_cast<int>(c.dy * side);
        // The square's window rectangle and the unprojection of its pixel.
        const float vx = static_cast<float>((c.width - side) / 2), vy = static_cast<float>((c.height - side) / 2);
        const float modelX = ((x - vx) / side * 2.0f - 1.0f) * 1.3f;
        const float modelY = ((c.height - yDown - vy) / side * 2.0f - 1.0f) * 1.3f;
        lumoControl::m_cursorPoint = glm::vec3(9.0f);
        pickAt(x, yDown);
        EXPECT_NEAR(lumoControl::m_cursorPoint.x, modelX, 0.001f);
        EXPECT_NEAR(lumoControl::m_cursorPoint.y, modelY, 0.001f);
        EXPECT_NEAR(lumoControl::m_cursorPoint.z, 0.5f, voxel);
    }

    // The eraser, grown from 100 x 100 to 200 x 200, carves under a pixel
    // the first size did not have: (130, 75) is texture (0.695, 0.6625),
    // voxels x 22 and y 21.
    r.setEnable3DCursorOnSurface(false);
    testing::internal::CaptureStdout();
    r.setEnableEraser(true);
    r.setEraserSize(1);
    r.resize(100, 100);
    m_width = m_height = 100;
    frame();
    pickAt(50, 50);
    r.resize(200, 200);
    m_width = m_height = 200;
    frame();
    pickAt(130, 75);
    testing::internal::GetCapturedStdout();
    const unsigned short *v = data.get()->getImageBuffer();
    auto at3 = [v](int x, int y, int z) { return v[(static_cast<size_t>(z) * 32 + y) * 32 + x]; };
    for (int z = 8; z < 24; ++z)
        EXPECT_EQ(at3(22, 21, z), 0) << z;
    EXPECT_EQ(at3(12, 12, 12), kInner);
}

TEST_F(Render3DFrame, BoxReadsGiveEntryAndExitPoints)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    frame();
    const glm::vec4 rect(0, 0, 200, 200);
    // Pixel (100, 100) lies on the box's centre line along z.
    const glm::vec4 entry = r.readBoxPoint(100, 100, rect, true);
    const glm::vec4 exit = r.readBoxPoint(100, 100, rect, false);
    EXPECT_NEAR(entry.z, 1.0f, 1.0f / 255.0f);
    EXPECT_NEAR(exit.z, 0.0f, 1.0f / 255.0f);
    EXPECT_NEAR(entry.x, 0.5f, 2.0f / 255.0f);
    EXPECT_FLOAT_EQ(entry.w, 1.0f);
    EXPECT_FLOAT_EQ(exit.w, 1.0f);
    // Off the box, and outside the view.
    EXPECT_EQ(r.readBoxPoint(5, 5, rect, true), glm::vec4(0.0f));
    EXPECT_EQ(r.readBoxPoint(5, 5, rect, false), glm::vec4(0.0f));
    EXPECT_EQ(r.readBoxPoint(-3, 100, rect, true), glm::vec4(0.0f));
    EXPECT_EQ(r.readBoxPoint(100, 200, rect, false), glm::vec4(0.0f));
}

TEST_F(Render3DFrame, EraserCarvesAlongTheRaysUnderTheMouse)
{
    Dataset data(32, 32, 32, blockVolume(0), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    testing::internal::CaptureStdout();
    r.setThresholdLower(30000);
    r.setEnableEraser(true);
    r.setEraserSize(1);
    frame();
    // Pixel (110, 90): texture x = 0.5 + 0.13 / 2, voxel 18; y likewise.
    pickAt(110, 90);
    testing::internal::GetCapturedStdout();
    const unsigned short *v = data.get()->getImageBuffer();
    auto voxel = [v](int x, int y, int z) { return v[(static_cast<size_t>(z) * 32 + y) * 32 + x]; };
    for (int z = 8; z < 24; ++z)
        EXPECT_EQ(voxel(18, 18, z), 0) << z;
    EXPECT_EQ(voxel(12, 12, 12), kInner);
    EXPECT_EQ(voxel(20, 18, 16), kInner);
    // The eraser cursor sits on the surface, facing the viewer.
    EXPECT_NEAR(r.getEraser()->getCursorPosition().z, 0.5f, 2.0f / 32.0f);

    // The carved volume is registered again and uploaded by the next frame.
    EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending3D(data.get()->getId(), 0));
    frame();
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(data.get()->getId(), 0));

    // Size 2 gathers nine rays around the mouse.
    r.setEraserSize(2);
    testing::internal::CaptureStdout();
    pickAt(90, 110);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voxel(13, 13, 16), 0);

    // On background nothing is carved.
    const std::vector<unsigned short> before(v, v + 32 * 32 * 32);
    testing::internal::CaptureStdout();
    pickAt(40, 40);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v));
}

TEST_F(Render3DFrame, TitleSitsAtTheTopRight)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    makeRenderer(data, 200, 200);
    const Pixels p = frame();
    // "3D view": 7 cells of 6 x 15 pixels, 5 pixels from the top and right.
    int lit = 0;
    for (int y = 5; y < 20; ++y)
        for (int x = 200 - 5 - 42; x < 195; ++x)
            lit += !near(at(p, x, y), kGrey, 8);
    EXPECT_GT(lit, 20);
    int elsewhere = 0;
    for (int y = 5; y < 20; ++y)
        for (int x = 5; x < 47; ++x)
            elsewhere += !near(at(p, x, y), kGrey, 8);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(Render3DFrame, CortexMeshIsLoadedFromTheSharedPathAndReportedEveryFrame)
{
    const std::string path = lumoTest::scratchDir() + "/cortex.obj";
    {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("o cortex\nv -0.5 -0.5 0.9\nv 0.5 -0.5 0.9\nv 0.0 0.5 0.9\nf 1 2 3\n", f);
        std::fclose(f);
    }
    const std::string previous = lumoControl::m_meshCortex;
    lumoControl::m_meshCortex = path;
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    std::unique_ptr<lumoRender3D> r(new lumoRender3D());
    r->setAcquisition(data.get());
    testing::internal::CaptureStdout();
    r->initialize();
    r->resize(100, 100);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("s: " + path + "\n"), std::string::npos);
    EXPECT_NE(printed.find("m_meshLoaded->getStateMeshLoaded(): 1\n"), std::string::npos);

    lumoTest::RenderTarget target(100, 100);
    target.bind();
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        r->render();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("m_meshLoaded->getStateMeshLoaded(): 1\n"), std::string::npos) << i;
    }
    // The cortex shows in its dark red over the orange volume; a corner of
    // the box away from the triangle keeps the volume's colour.
    const Pixels pixels = target.read();
    const std::uint8_t *inside = lumoTest::pixelAt(pixels, 100, 50, 50);
    EXPECT_NEAR(inside[0], 128, 3);
    EXPECT_LE(inside[1], 3);
    EXPECT_LE(inside[2], 3);
    const std::uint8_t *beside = lumoTest::pixelAt(pixels, 100, 25, 70);
    EXPECT_NEAR(beside[0], kOrange.r, 3);
    EXPECT_NEAR(beside[1], kOrange.g, 3);
    r.reset();
    lumoControl::m_meshCortex = previous;
}

TEST_F(Render3DFrame, VisibleMarkerSetsAreDrawn)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kGrey, 0));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    const Pixels without = frame();
    r.getMarkerSet()->addMarker(QString("A"), glm::vec3(0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    r.getMarkerSet()->setVisible(true);
    r.getMarkerProjection()->setVisible(true);
    r.getMarkerProjection()->addLine(glm::vec3(-0.5f, -0.5f, 0.0f), glm::vec3(0.5f, 0.5f, 0.0f));
    testing::internal::CaptureStdout();
    const Pixels with = frame();
    testing::internal::GetCapturedStdout();
    int changed = 0;
    for (size_t i = 0; i < with.size(); ++i)
        changed += with[i] != without[i];
    EXPECT_GT(changed, 0);
    EXPECT_TRUE(near(at(with, 5, 100), kGrey));
}

TEST_F(Render3DFrame, AfterARegistrationTheViewFollowsTheSharedState)
{
    Dataset reference(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    Dataset floating(16, 16, 8, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(reference, 100, 100);

    const glm::mat4 zoom = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 0, 1));
    const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.0f, 0.0f));
    const glm::mat4 savedScale = lumoRender3D::sharedScaleMatrix();
    const glm::mat4 savedRotation = lumoRender3D::sharedRotationMatrix();
    const glm::mat4 savedTranslation = lumoRender3D::sharedTranslationMatrix();
    const short savedActive = lumoRender3D::activeRenderer3DId();
    const short savedFloating = lumoControl::m_registrationFloatingVolumeId;
    const glm::mat4 savedVolumeMatrix = lumoControl::m_volumeRegistrationMatrix;
    const glm::vec3 savedClipMin = lumoControl::m_clipMin, savedClipMax = lumoControl::m_clipMax;
    const glm::vec3 savedFloatingScale = lumoControl::m_floatingScale;

    lumoControl::m_registrationDone = true;
    lumoControl::m_registrationFloatingVolumeId = floating.get()->getId();
    lumoRender3D::sharedScaleMatrix() = zoom;
    lumoRender3D::sharedRotationMatrix() = turn;
    lumoRender3D::sharedTranslationMatrix() = shift;
    lumoRender3D::activeRenderer3DId() = static_cast<short>(r.getId() + 1);
    r.setClippingValues(-0.5f, 1.0f, -1.0f, 0.5f, 1.0f, -1.0f);
    EXPECT_EQ(lumoControl::m_clipMin, glm::vec3(0.25f, 0.0f, 1.0f));
    EXPECT_EQ(lumoControl::m_clipMax, glm::vec3(1.0f, 0.75f, 0.0f));
    frame();
    EXPECT_EQ(r.getScaleMatrix(), zoom);
    EXPECT_EQ(r.getRotationMatrix(), turn);
    EXPECT_EQ(r.getTranslationMatrix(), shift);
    EXPECT_EQ(r.getModelViewMatrix(), shift * turn * zoom);
    EXPECT_FLOAT_EQ(r.getClipBox().xLeft, -0.5f);

    // The view that published last keeps its own pose (but takes the zoom).
    lumoRender3D::activeRenderer3DId() = static_cast<short>(r.getId());
    r.setRotationMatrix(glm::mat4(1.0f));
    r.setTranslationMatrix(glm::mat4(1.0f));
    frame();
    EXPECT_EQ(r.getRotationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(r.getScaleMatrix(), zoom);

    // The floating volume: unit scale factors, the box matrix after the
    // zoom, and the clip box carried over from the shared corners.
    std::unique_ptr<lumoRender3D> f(new lumoRender3D());
    f->setAcquisition(floating.get());
    testing::internal::CaptureStdout();
    f->initialize();
    f->resize(100, 100);
    testing::internal::GetCapturedStdout();
    const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, 0.5f));
    lumoControl::m_volumeRegistrationMatrix = box;
    lumoControl::m_floatingScale = glm::vec3(1.0f);
    f->setClippingValues(0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f); // ignored: derived from the shared corners
    EXPECT_FLOAT_EQ(f->getClipBox().xLeft, -0.5f);
    EXPECT_FLOAT_EQ(f->getClipBox().yTop, 0.5f);
    EXPECT_NEAR(lumoControl::m_floatingClipMin.x, 0.25f, 1e-6f);
    lumoTest::RenderTarget target(100, 100);
    target.bind();
    f->render();
    EXPECT_EQ(f->getScaleFactors(), glm::vec4(1.0f));
    EXPECT_EQ(f->getScaleMatrix(), zoom * box);
    // The shared corners move: the floating box follows on the next frame.
    lumoControl::m_clipMin = glm::vec3(0.0f, 0.0f, 1.0f);
    f->render();
    EXPECT_FLOAT_EQ(f->getClipBox().xLeft, -1.0f);
    // In z as in x and y: a box clipped in depth is carried over in depth.
    lumoControl::m_clipMin = glm::vec3(0.0f, 0.0f, 0.75f);
    lumoControl::m_clipMax = glm::vec3(1.0f, 1.0f, 0.25f);
    f->render();
    EXPECT_FLOAT_EQ(f->getClipBox().zBack, 0.5f);
    EXPECT_FLOAT_EQ(f->getClipBox().zFront, -0.5f);
    EXPECT_NEAR(lumoControl::m_floatingClipMin.z, 0.75f, 1e-6f);
    EXPECT_NEAR(lumoControl::m_floatingClipMax.z, 0.25f, 1e-6f);
    f.reset();

    lumoControl::m_registrationDone = false;
    lumoRender3D::sharedScaleMatrix() = savedScale;
    lumoRender3D::sharedRotationMatrix() = savedRotation;
    lumoRender3D::sharedTranslationMatrix() = savedTranslation;
    lumoRender3D::activeRenderer3DId() = savedActive;
    lumoControl::m_registrationFloatingVolumeId = savedFloating;
    lumoControl::m_volumeRegistrationMatrix = savedVolumeMatrix;
    lumoControl::m_clipMin = savedClipMin;
    lumoControl::m_clipMax = savedClipMax;
    lumoControl::m_floatingScale = savedFloatingScale;
}

// The floating volume's box is carried from the shared corners and held to
// the cube: a face carried inside the cube stays where it was carried, one
// carried onto a face of the cube or past it lies on that face. The box is
// carried when its values are set and again at every frame.
TEST_F(Render3DFrame, TheFloatingClipBoxIsHeldToTheCubeAtAndPastItsFaces)
{
    Dataset floating(16, 16, 8, uniformVolume, transferFunction(false, kOrange, 255));
    const short savedFloating = lumoControl::m_registrationFloatingVolumeId;
    const glm::mat4 savedClipMatrix = lumoControl::m_clipRegistrationMatrix;
    const glm::vec3 savedClipMin = lumoControl::m_clipMin, savedClipMax = lumoControl::m_clipMax;
    const glm::vec3 savedFloatingScale = lumoControl::m_floatingScale;
    lumoRender3D &r = makeRenderer(floating, 64, 64);
    lumoControl::m_registrationDone = true;
    lumoControl::m_registrationFloatingVolumeId = floating.get()->getId();
    lumoControl::m_clipRegistrationMatrix = glm::mat4(1.0f);

    const struct
    {
        const char *name;
        float scale;                // the floating volume's scale: corners carry to scale * their place
        glm::vec3 clipMin, clipMax; // the shared corners, in texture coordinates
        lumoClipBox box;            // xLeft, xRight, yBottom, yTop, zBack, zFront
    } cases[] = {
        {"inside", 1.0f, {0.125f, 0.25f, 0.875f}, {0.875f, 0.75f, 0.125f}, {-0.75f, 0.75f, -0.5f, 0.5f, 0.75f, -0.75f}},
        {"just inside",
         1.0f,
         {0.0625f, 0.0625f, 0.9375f},
         {0.9375f, 0.9375f, 0.0625f},
         {-0.875f, 0.875f, -0.875f, 0.875f, 0.875f, -0.875f}},
        {"on the faces", 1.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f}},
        {"just past the faces",
         1.0625f,
         {0.0f, 0.0f, 1.0f},
         {1.0f, 1.0f, 0.0f},
         {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f}},
        {"far past the faces", 2.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f}},
        {"past in depth, inside across",
         1.25f,
         {0.3125f, 0.3125f, 0.9375f},
         {0.6875f, 0.6875f, 0.0625f},
         {-0.46875f, 0.46875f, -0.46875f, 0.46875f, 1.0f, -1.0f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lumoControl::m_floatingScale = glm::vec3(c.scale);
        auto expectBox = [&c](const lumoClipBox &b) {
            EXPECT_FLOAT_EQ(b.xLeft, c.box.xLeft);
            EXPECT_FLOAT_EQ(b.xRight, c.box.xRight);
            EXPECT_FLOAT_EQ(b.yBottom, c.box.yBottom);
            EXPECT_FLOAT_EQ(b.yTop, c.box.yTop);
            EXPECT_FLOAT_EQ(b.zBack, c.box.zBack);
            EXPECT_FLOAT_EQ(b.zFront, c.box.zFront);
        };
        // Set: the values given are replaced by the carried ones.
        lumoControl::m_clipMin = c.clipMin;
        lumoControl::m_clipMax = c.clipMax;
        r.setClippingValues(0.1f, 0.2f, 0.1f, 0.2f, 0.2f, 0.1f);
        expectBox(r.getClipBox());
        // Drawn: the box follows corners that moved since it was set.
        lumoControl::m_clipMin = glm::vec3(0.5f);
        lumoControl::m_clipMax = glm::vec3(0.5f);
        r.setClippingValues(0.1f, 0.2f, 0.1f, 0.2f, 0.2f, 0.1f);
        lumoControl::m_clipMin = c.clipMin;
        lumoControl::m_clipMax = c.clipMax;
        frame();
        expectBox(r.getClipBox());
    }

    lumoControl::m_registrationFloatingVolumeId = savedFloating;
    lumoControl::m_clipRegistrationMatrix = savedClipMatrix;
    lumoControl::m_clipMin = savedClipMin;
    lumoControl::m_clipMax = savedClipMax;
    lumoControl::m_floatingScale = savedFloatingScale;
}

TEST_F(Render3DFrame, ToolSettersReachTheOwnedTools)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 100, 100);
    r.setEnable3DCursorOnSurface(true);
    EXPECT_TRUE(r.getCursor3D()->isEnabled());
    r.setEnableDepthTransparency(true);
    EXPECT_TRUE(r.getCursor3D()->getUseLastMeasure());
    r.setEnableEraser(true);
    EXPECT_TRUE(r.getEraser()->getEnableEraser());
    r.setEraserSize(6);
    EXPECT_EQ(r.getEraser()->getEraserSize(), 6);
    testing::internal::CaptureStdout();
    frame();
    r.setEnable3DCursorOnSurface(false);
    r.setEnableEraser(false);
    frame();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.getCursor3D()->isEnabled());
}

TEST_F(Render3DFrame, FrameBuffersHoldFloatColours)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    lumoRender3D &r = makeRenderer(data, 120, 100);
    auto redType = [](lumoFrameBufferObject *fbo) {
        GLint type = 0;
        glBindTexture(GL_TEXTURE_2D, fbo->getColorTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_TYPE, &type);
        glBindTexture(GL_TEXTURE_2D, 0);
        return type;
    };
    for (lumoFrameBufferObject *fbo : {r.getFrameBufferFrontFaces(), r.getFrameBufferRaycast(),
                                       r.getFrameBufferDepthFront(), r.getFrameBufferPick()})
        EXPECT_EQ(redType(fbo), GL_FLOAT);
    r.setFBOSize(1);
    EXPECT_EQ(redType(r.getFrameBufferFrontFaces()), GL_FLOAT);
}

TEST_F(Render3DFrame, PickedDepthIsNotQuantisedToEightBits)
{
    // Rays enter at texture z = 1 and step 1/64 (two per voxel); the block
    // face at voxel 24 is first met at texture z = 47/64, model z = 0.46875.
    // An 8-bit depth map would put the pick up to 1/255 of the depth range
    // away from it.
    Dataset data(32, 32, 32, blockVolume(0), transferFunction(true, kGrey, 255));
    lumoRender3D &r = makeRenderer(data, 200, 200);
    testing::internal::CaptureStdout();
    r.setThresholdLower(30000);
    testing::internal::GetCapturedStdout();
    r.setEnable3DCursorOnSurface(true);
    const float voxel = 2.0f / 32.0f;
    const float translations[] = {0.0f, 0.1f, 0.23f, -0.17f};
    for (float dz : translations) {
        SCOPED_TRACE(dz);
        r.setTranslationMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, dz)));
        frame();
        pickAt(105, 95);
        // The cursor is in model coordinates: the translation only moves
        // the window depth that is read back.
        const glm::vec3 cursor = lumoControl::m_cursorPoint;
        EXPECT_NEAR(cursor.z, 0.46875f, 0.0005f);
        EXPECT_NEAR(cursor.z, 0.5f, voxel);
    }
}

TEST_F(Render3DFrame, GLWorkOutsideThePaintMakesTheContextCurrentFirst)
{
    Dataset data(16, 16, 16, uniformVolume, transferFunction(false, kOrange, 255));
    int calls = 0;
    {
        // Not initialised: the settings are only stored, no GL work.
        lumoRender3D idle;
        idle.setMakeCurrent([&calls] { ++calls; });
        idle.setAcquisition(data.get());
        idle.setFBOSize(1);
        idle.setEnableProgressiveRefinement(true);
        idle.setFixedLowSteps();
        EXPECT_FALSE(idle.isInitialized());
        EXPECT_FLOAT_EQ(idle.getFBOScale(), 0.25f / 4.0f);
        EXPECT_EQ(idle.getFrameBufferRaycast(), nullptr);
        idle.unsetFixedLowSteps();
        EXPECT_FLOAT_EQ(idle.getFBOScale(), 0.25f);
        EXPECT_EQ(calls, 0);
    }

    // A new scale is stored; the next frame, in its own context, makes the
    // frame buffers at it.
    lumoRender3D &r = makeRenderer(data, 100, 100);
    r.setMakeCurrent([&calls] { ++calls; });
    r.setFBOSize(2);
    r.setEnableProgressiveRefinement(true);
    r.setFixedLowSteps();
    r.unsetFixedLowSteps();
    EXPECT_EQ(calls, 0);
    r.setEnable3DCursorOnSurface(true);
    frame();
    EXPECT_FLOAT_EQ(r.getFBOScale(), lumoRaycastPass::frameBufferScale(2));
    pickAt(50, 50);
    EXPECT_EQ(calls, 1);
}
