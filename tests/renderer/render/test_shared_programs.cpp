// The views of every tab draw with one program per shader pair, kept by the
// share group: a second set of views builds none, and a view draws the same
// pixels whichever views drew with the same programs before it (uniform
// values belong to the program, so each draw must set all it reads).

#include "render3dTestDataset.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "tests/support/lumoTestGL.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// 256 RGBA entries from a function of the entry.
std::vector<std::uint8_t> table(const std::function<glm::ivec4(int)> &entry)
{
    std::vector<std::uint8_t> t(256 * 4);
    for (int i = 0; i < 256; ++i) {
        const glm::ivec4 c = entry(i);
        for (int k = 0; k < 4; ++k)
            t[static_cast<size_t>(i) * 4 + k] = static_cast<std::uint8_t>(c[k]);
    }
    return t;
}

using Volume = Render3DTestDataset;

// One view: its renderer, its size and how it is drawn.
struct View
{
    std::string name;
    std::unique_ptr<lumoAbstractRender> renderer;
    int width;
    int height;

    std::vector<std::uint8_t> draw() const
    {
        lumoTest::RenderTarget target(width, height);
        target.bind();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer->render();
        return target.read();
    }
};

class SharedPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        lumoTest::drainGLErrors();
        resetSharedState();
        // Every view follows this cursor point; no view is being used.
        lumoControl::m_cursorPoint = glm::vec3(0.1f, -0.2f, 0.15f);
    }

    void TearDown() override
    {
        resetSharedState();
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }

    static void resetSharedState()
    {
        lumoControl::m_planeMode = false;
        lumoControl::m_syncWithClipping = false;
        lumoControl::m_lastFocus = -1;
        lumoControl::m_lastFocus2D = -1;
        lumoControl::m_lastPress3D = false;
        lumoControl::m_cursorPoint = glm::vec3(0.0f);
        lumoControl::m_registrationDone = false;
    }

    static std::unique_ptr<lumoRender3D> make3D(lumoAcquisition *volume, int width, int height)
    {
        std::unique_ptr<lumoRender3D> r(new lumoRender3D());
        r->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
        r->setAcquisition(volume);
        testing::internal::CaptureStdout();
        r->initialize();
        r->resize(width, height);
        testing::internal::GetCapturedStdout();
        return r;
    }

    static std::unique_ptr<lumoRender2D> make2D(lumoAcquisition *volume, lumoRendererKind kind, int width,
                                                int height)
    {
        std::unique_ptr<lumoRender2D> r(static_cast<lumoRender2D *>(lumoRenderFactory::createRenderer(kind)));
        r->setAcquisition(volume);
        r->initialize();
        r->resize(width, height);
        return r;
    }
};

// A block of voxels 8 to 23 in a 32^3 volume, inside a fainter shell.
unsigned short block(int x, int y, int z)
{
    const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24 && z >= 8 && z < 24;
    const bool shell = x >= 4 && x < 28 && y >= 4 && y < 28 && z >= 4 && z < 28;
    return inside ? 50000 : (shell ? 20000 : 0);
}

unsigned short ramp(int x, int y, int z)
{
    return static_cast<unsigned short>((x * 1000 + y * 700 + z * 300) % 65536);
}

} // namespace

TEST_F(SharedPrograms, ViewsDrawTheSamePixelsWhateverDrewBefore)
{
    Volume first(32, 32, 32, block, table([](int i) { return glm::ivec4(i, 255 - i, 60, i < 40 ? 0 : 255); }));
    Volume second(24, 20, 28, ramp, table([](int i) { return glm::ivec4(255, i, i / 2, i < 128 ? 30 : 200); }));

    // Two 3D views unlike in every setting they send (the first with the 3D
    // cursor over depth maps, the second turned, windowed and sampled at a
    // fixed count), and 2D views of both volumes with and without cursor, one
    // of them fusing the two.
    const std::vector<std::function<View()>> makers = {
        [&] {
            auto r = make3D(first.get(), 160, 120);
            testing::internal::CaptureStdout();
            r->setThresholdLower(10000);
            testing::internal::GetCapturedStdout();
            r->setEnable3DCursorOnSurface(true);
            return View{"3D with cursor", std::move(r), 160, 120};
        },
        [&] {
            auto r = make3D(second.get(), 110, 150);
            testing::internal::CaptureStdout();
            r->setThresholdLower(3000);
            r->setThresholdUpper(40000);
            testing::internal::GetCapturedStdout();
            r->setSteps(2);
            r->setClippingValues(-0.8f, 0.7f, -0.9f, 0.6f, 0.8f, -0.7f);
            r->setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1.0f, 1.0f, 0.0f)));
            return View{"3D turned", std::move(r), 110, 150};
        },
        [&] {
            auto r = make2D(first.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE, 140, 100);
            r->setEnableCursor(true);
            return View{"axial with cursor", std::move(r), 140, 100};
        },
        [&] {
            auto r = make2D(second.get(), LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE, 90, 130);
            r->setVoxelOrder(1);
            return View{"sagittal", std::move(r), 90, 130};
        },
        [&] {
            // The fused slice of a registration tab takes the place of its
            // plain slice program, which the other 2D views keep.
            std::unique_ptr<lumoRenderRegistration2D> r(static_cast<lumoRenderRegistration2D *>(
                lumoRenderFactory::createRenderer(LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE)));
            r->setAcquisitions(first.get(), second.get());
            r->initialize();
            r->resize(100, 100);
            return View{"registration axial", std::move(r), 100, 100};
        },
        [&] {
            auto r = make2D(second.get(), LUMO_RENDERER_2D_CORONAL_GL_330_CORE, 120, 120);
            r->setEnableCursor(true);
            r->setScaleMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(1.4f, 1.4f, 1.0f)));
            return View{"coronal zoomed with cursor", std::move(r), 120, 120};
        },
    };

    // Each view with programs of its own, drawn twice: its picture.
    std::vector<std::vector<std::uint8_t>> alone;
    for (const auto &make : makers) {
        lumoShareGroup::startAfresh();
        const View v = make();
        v.draw();
        alone.push_back(v.draw());
    }
    // All of them sharing the programs, drawn in turns forwards and
    // backwards.
    lumoShareGroup::startAfresh();
    std::vector<View> views;
    for (const auto &make : makers)
        views.push_back(make());
    std::vector<size_t> order;
    for (size_t i = 0; i < views.size(); ++i)
        order.push_back(i);
    for (size_t i = views.size(); i-- > 0;)
        order.push_back(i);
    for (size_t i : order) {
        SCOPED_TRACE(views[i].name);
        const std::vector<std::uint8_t> drawn = views[i].draw();
        ASSERT_EQ(drawn.size(), alone[i].size());
        size_t differing = 0;
        for (size_t p = 0; p < drawn.size(); p += 4)
            differing += std::memcmp(&drawn[p], &alone[i][p], 4) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(SharedPrograms, ASecondSetOfViewsBuildsNoProgram)
{
    Volume volume(16, 16, 16, ramp, table([](int i) { return glm::ivec4(i, i, i, 255); }));
    const auto first3D = make3D(volume.get(), 80, 60);
    const auto firstAxial = make2D(volume.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE, 80, 60);
    const int programs = lumoShareGroup::programCount();

    const auto second3D = make3D(volume.get(), 100, 90);
    const auto sagittal = make2D(volume.get(), LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE, 70, 50);
    const auto coronal = make2D(volume.get(), LUMO_RENDERER_2D_CORONAL_GL_330_CORE, 70, 50);
    EXPECT_EQ(lumoShareGroup::programCount(), programs);
    EXPECT_EQ(second3D->getRaycastProgram(), first3D->getRaycastProgram());
    EXPECT_EQ(second3D->getDepthMapProgram(), first3D->getDepthMapProgram());
    EXPECT_EQ(second3D->getTextRenderer()->getProgramId(), firstAxial->getTextRenderer()->getProgramId());
    EXPECT_EQ(coronal->getTextRenderer()->getFontTexture(), first3D->getTextRenderer()->getFontTexture());
    EXPECT_NE(coronal->getTextRenderer()->getFontTexture(), 0u);
}

// The programs built ahead of a volume's views (while it is read) are all
// that its 3D and slice views, their shapes and texts build and draw with.
TEST_F(SharedPrograms, ProgramsBuiltAheadAreAllAVolumesViewsDrawWith)
{
    lumoShareGroup::startAfresh();
    lumoRenderFactory::buildVolumeViewPrograms();
    const int programs = lumoShareGroup::programCount();
    EXPECT_GT(programs, 0);

    Volume volume(16, 16, 16, ramp, table([](int i) { return glm::ivec4(i, 255 - i, i / 2, i); }));
    std::vector<std::unique_ptr<lumoAbstractRender>> views;
    views.push_back(make3D(volume.get(), 80, 60));
    for (const lumoRendererKind kind : {LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE, LUMO_RENDERER_2D_CORONAL_GL_330_CORE,
                                        LUMO_RENDERER_2D_AXIAL_GL_330_CORE})
        views.push_back(make2D(volume.get(), kind, 70, 50));
    for (const auto &view : views) {
        lumoTest::RenderTarget target(80, 60);
        target.bind();
        view->render();
    }
    EXPECT_EQ(lumoShareGroup::programCount(), programs);
}
