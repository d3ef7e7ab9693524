// The 2D renderer drawing into a real context under Xvfb: mirroring per
// orientation and voxel order, the slice square, the overlay texts, the 2D
// cursor and the plane lines, checked by reading pixels back.

#include "render3dTestVolume.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Grey ramp transfer function (RGBA), kept alive for the registry.
const unsigned char *greyRamp()
{
    static std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(256 * 4);
        for (int i = 0; i < 256; ++i) {
            t[i * 4] = t[i * 4 + 1] = t[i * 4 + 2] = static_cast<unsigned char>(i);
            t[i * 4 + 3] = 255;
        }
        return t;
    }();
    return table.data();
}

// A volume whose textures are registered: the samples normalised to
// [0, 1] are value(x, y, z).
struct SliceVolume
{
    SliceVolume(int dx, int dy, int dz, const std::function<float(int, int, int)> &value, double spacing = 1.0)
        : volume(
              dx, dy, dz, [&](int x, int y, int z) { return static_cast<unsigned short>(value(x, y, z) * 65535.0f); },
              spacing, spacing, spacing)
    {
        const size_t n = static_cast<size_t>(dx) * dy * dz;
        unsigned short *copy = new unsigned short[n];
        std::memcpy(copy, volume.get()->getImageBuffer(), n * sizeof(unsigned short));
        addVolumeTexture(volume.get(), copy);
        lumoTextureRegistry::getInstance()->addTexture1D(volume.get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                         GL_UNSIGNED_BYTE, greyRamp(), 1);
    }
    lumoAcquisition *get() const { return volume.get(); }
    Render3DTestVolume volume;
};

std::unique_ptr<lumoRender2D> makeRenderer(lumoAcquisition *volume, int kind)
{
    std::unique_ptr<lumoRender2D> r(
        static_cast<lumoRender2D *>(lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind))));
    r->setAcquisition(volume);
    r->initialize();
    return r;
}

int kindOf(int orientation)
{
    return orientation == 0 ? LUMO_RENDERER_2D_AXIAL_GL_330_CORE
                            : (orientation == 1 ? LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE
                                                : LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
}

// Grey level of a pixel given from the top-left corner.
int grey(const std::vector<std::uint8_t> &pixels, int w, int h, int x, int row)
{
    return lumoTest::pixelAt(pixels, w, x, h - 1 - row)[1];
}

class Render2DGL : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        lumoControl::m_lastPress3D = false;
        lumoControl::m_lastFocus2D = -1;
        lumoControl::m_planeMode = false;
        lumoControl::m_cursorPoint = glm::vec3(0.0f);
    }
    void TearDown() override { EXPECT_TRUE(lumoTest::drainGLErrors().empty()); }
};

} // namespace

TEST_F(Render2DGL, FactoryMakesTheThreeSliceKinds)
{
    SliceVolume volume(4, 4, 4, [](int, int, int) { return 0.0f; });
    for (int orientation = 0; orientation < 3; ++orientation) {
        auto r = makeRenderer(volume.get(), kindOf(orientation));
        EXPECT_EQ(r->getRendererKind(), kindOf(orientation));
        EXPECT_EQ(r->getOrientation(), orientation);
        EXPECT_EQ(r->getSliceIndex(), 2u);
        EXPECT_FLOAT_EQ(r->getSliceFraction(), 0.5f);
    }
}

TEST_F(Render2DGL, GradientShowsWithTheMirroringOfEachOrientationAndVoxelOrder)
{
    // One volume per gradient axis; each renderer shows slice 4 of 16
    // (f = 0.25). Signs: right minus left, top minus bottom; 0 = flat, then
    // the flat level is low (f) or high (1 - f).
    struct Case { int orientation, order, axis, horizontal, vertical; bool high; };
    const Case cases[] = {
        {0, 0, 0, +1, 0, false}, {0, 0, 1, 0, -1, false}, {0, 0, 2, 0, 0, false},
        {0, 1, 0, -1, 0, false}, {0, 1, 1, 0, -1, false}, {0, 1, 2, 0, 0, false},
        {1, 0, 1, +1, 0, false}, {1, 0, 2, 0, +1, false}, {1, 0, 0, 0, 0, false},
        {1, 1, 1, -1, 0, false}, {1, 1, 2, 0, +1, false}, {1, 1, 0, 0, 0, true},
        {2, 0, 0, +1, 0, false}, {2, 0, 2, 0, +1, false}, {2, 0, 1, 0, 0, true},
        {2, 1, 0, -1, 0, false}, {2, 1, 2, 0, +1, false}, {2, 1, 1, 0, 0, true},
    };
    std::vector<std::unique_ptr<SliceVolume>> volumes;
    for (int axis = 0; axis < 3; ++axis)
        volumes.emplace_back(new SliceVolume(16, 16, 16, [axis](int x, int y, int z) {
            const int c[3] = {x, y, z};
            return (c[axis] + 0.5f) / 16.0f;
        }));
    const int size = 160;
    lumoTest::RenderTarget target(size, size);
    ASSERT_TRUE(target.isComplete());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order << " axis "
                                        << c.axis);
        auto r = makeRenderer(volumes[c.axis]->get(), kindOf(c.orientation));
        r->setVoxelOrder(c.order);
        r->setSlice(4);
        target.bind();
        r->resize(size, size);
        r->render();
        const auto px = target.read();
        const int left = grey(px, size, size, 48, 80), right = grey(px, size, size, 112, 80);
        const int top = grey(px, size, size, 80, 48), bottom = grey(px, size, size, 80, 112);
        auto sign = [](int d) { return d > 40 ? 1 : (d < -40 ? -1 : (d > -8 && d < 8 ? 0 : 99)); };
        EXPECT_EQ(sign(right - left), c.horizontal) << left << " " << right;
        EXPECT_EQ(sign(top - bottom), c.vertical) << top << " " << bottom;
        if (c.horizontal == 0 && c.vertical == 0) {
            if (c.high)
                EXPECT_GT(left, 170);
            else
                EXPECT_LT(left, 90);
        }
    }
}

// Few thick slices, each of one value along one axis: every slice index
// shows its own slice's value, never the mean of two neighbours, in each
// orientation and voxel order, the first and last slices included; and a
// 3D cursor point at a voxel centre puts each view on the voxel's slice
// with the 2D cursor crossing over the voxel.
TEST_F(Render2DGL, EachSliceIndexShowsThatSliceAlone)
{
    const int dims[3] = {6, 8, 10};
    auto level = [](int k) { return (k + 1) / 12.0f; };
    std::vector<std::unique_ptr<SliceVolume>> volumes;
    for (int axis = 0; axis < 3; ++axis)
        volumes.emplace_back(new SliceVolume(
            dims[0], dims[1], dims[2],
            [axis, level](int x, int y, int z) {
                const int c[3] = {x, y, z};
                return level(c[axis]);
            },
            2.0));
    const int size = 100;
    lumoTest::RenderTarget target(size, size);
    ASSERT_TRUE(target.isComplete());
    for (int orientation = 0; orientation < 3; ++orientation) {
        const int axis = lumoSlice2D::viewAxis(orientation);
        for (int order = 0; order < 2; ++order) {
            auto r = makeRenderer(volumes[axis]->get(), kindOf(orientation));
            r->setVoxelOrder(order);
            r->resize(size, size);
            // Coronal slices, and sagittal ones in voxel order 1, count from
            // the far end of their axis.
            const bool fromFarEnd = orientation == 2 || (orientation == 1 && order == 1);
            for (int n = 0; n < dims[axis]; ++n) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << " order " << order << " slice "
                                                << n);
                const int k = fromFarEnd ? dims[axis] - 1 - n : n;
                r->setSlice(static_cast<unsigned int>(n));
                target.bind();
                r->render();
                const auto px = target.read();
                EXPECT_NEAR(grey(px, size, size, size / 2, size / 2), level(k) * 255.0f, 3.0f);
            }
        }
    }

    // K at the centre of voxel (1, 6, 8); each view follows it from a 3D press.
    const glm::ivec3 voxel(1, 6, 8);
    glm::vec3 k;
    const glm::vec4 scale = lumoSlice2D::scaleFactors(glm::ivec3(dims[0], dims[1], dims[2]), glm::dvec3(2.0));
    for (int a = 0; a < 3; ++a)
        k[a] = (2.0f * (voxel[a] + 0.5f) / dims[a] - 1.0f) * scale[a];
    lumoControl::m_cursorPoint = k;
    lumoControl::m_lastPress3D = true;
    const int wide = 200;
    lumoTest::RenderTarget cursorTarget(wide, wide);
    for (int orientation = 0; orientation < 3; ++orientation) {
        SCOPED_TRACE(testing::Message() << "cursor, orientation " << orientation);
        const int axis = lumoSlice2D::viewAxis(orientation);
        auto r = makeRenderer(volumes[axis]->get(), kindOf(orientation));
        r->resize(wide, wide);
        r->setEnableCursor(true);
        cursorTarget.bind();
        // The frame that follows K draws K's slice.
        r->render();
        EXPECT_EQ(r->getSliceIndex(), static_cast<unsigned int>(orientation == 2 ? dims[1] - 1 - voxel[1] : voxel[axis]));
        const auto px = cursorTarget.read();
        const int size = wide;
        // In-plane view coordinates of K (voxel order 0).
        const glm::vec2 view = orientation == 0 ? glm::vec2(k.x, -k.y)
                                                : (orientation == 1 ? glm::vec2(k.y, k.z) : glm::vec2(k.x, k.z));
        const int column = static_cast<int>((view.x + 1.0f) * 0.5f * size);
        const int row = static_cast<int>((1.0f - (view.y + 1.0f) * 0.5f) * size);
        // The slice holding K, sampled in the middle, away from the cursor's
        // lines.
        EXPECT_NEAR(grey(px, size, size, size / 2, size / 2), level(voxel[axis]) * 255.0f, 3.0f);
        // The red bars around K's pixel, open at K itself.
        bool right = false, below = false;
        for (int d = -1; d <= 1; ++d) {
            const std::uint8_t *h = lumoTest::pixelAt(px, size, column + 9, size - 1 - (row + d));
            const std::uint8_t *v = lumoTest::pixelAt(px, size, column + d, size - 1 - (row + 9));
            right = right || (h[0] > 150 && h[1] < 90);
            below = below || (v[0] > 150 && v[1] < 90);
        }
        EXPECT_TRUE(right);
        EXPECT_TRUE(below);
    }
    lumoControl::m_lastPress3D = false;
}

TEST_F(Render2DGL, SliceSquareFitsTheViewport)
{
    // 16 x 16 x 8 voxels: scale (1, 1, 0.5); the sagittal slice is half as
    // high as wide, centred in the square.
    SliceVolume volume(16, 16, 8, [](int, int, int) { return 0.8f; });
    struct Case { int w, h, orientation; glm::ivec4 viewport; int litX, litRow, darkX, darkRow; };
    const Case cases[] = {
        {240, 160, 0, {40, 0, 160, 160}, 45, 80, 35, 80},
        {160, 240, 0, {0, 40, 160, 160}, 80, 45, 80, 35},
        {240, 160, 1, {40, 0, 160, 160}, 120, 50, 120, 30},
        {240, 160, 2, {40, 0, 160, 160}, 120, 110, 120, 130},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " orientation " << c.orientation);
        auto r = makeRenderer(volume.get(), kindOf(c.orientation));
        lumoTest::RenderTarget target(c.w, c.h);
        r->resize(c.w, c.h);
        EXPECT_EQ(r->getViewport(), c.viewport);
        r->render();
        const auto px = target.read();
        EXPECT_GT(grey(px, c.w, c.h, c.litX, c.litRow), 150);
        EXPECT_LT(grey(px, c.w, c.h, c.darkX, c.darkRow), 10);
    }
    // A view without area draws nothing and divides by nothing.
    auto r = makeRenderer(volume.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    r->resize(0, 0);
    r->render();
    EXPECT_EQ(r->getViewport(), glm::ivec4(0));
    EXPECT_EQ(r->unProjectMouse(5, 5), glm::vec3(0.0f));
}

TEST_F(Render2DGL, OverlayTextsSitAtTheirRowsAndColumnsInTheirColours)
{
    SliceVolume volume(16, 16, 16, [](int, int, int) { return 0.0f; });
    volume.get()->setPatientID("12345");
    volume.get()->setPatientBirthDate("19700101");
    volume.get()->setStudyDescription("HEAD");
    volume.get()->setInstitutionName("CLINIC");
    const int w = 400, h = 300;
    struct Item { int index; const char *text; int row, column; glm::vec4 colour; };
    const glm::vec4 green(0, 1, 0, 1), yellow(1, 1, 0, 1), white(1.0f);
    auto rightAt = [w](int length, int margin) { return w - length * 6 - margin; };
    const Item axial[] = {
        {0, "Im: 8/16 AXI", 20, 5, green},
        {1, "R", 150, 5, yellow},
        {2, "L", 150, 390, yellow},
        {3, "Slab: 1.000mm", 280, 5, white},
        {4, "CLINIC", 20, rightAt(6, 0), white},
        {7, "ID: 12345", 265, rightAt(9, 5), white},
        {8, "Birth: 19700101", 280, rightAt(15, 5), white},
        {9, "Study: HEAD", 5, 5, white},
        {10, "Axial view", 5, rightAt(10, 5), white},
    };
    auto r = makeRenderer(volume.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    lumoTest::RenderTarget target(w, h);
    r->resize(w, h);
    r->render();
    const auto px = target.read();
    lumoTextRenderer *texts = r->getTextRenderer();
    ASSERT_EQ(texts->getTextCount(), 11u);
    for (const Item &item : axial) {
        SCOPED_TRACE(item.text);
        const lumoTextItem *t = texts->getTextItem(item.index);
        EXPECT_STREQ(t->text, item.text);
        EXPECT_EQ(t->row, item.row);
        EXPECT_EQ(t->column, item.column);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t->color[k], item.colour[k]);
        // Some pixel of the item's box has its colour.
        bool found = false;
        for (int row = item.row; row < item.row + 15 && !found; ++row)
            for (int x = item.column; x < item.column + 6 * static_cast<int>(std::strlen(item.text)) && !found; ++x) {
                const std::uint8_t *p = lumoTest::pixelAt(px, w, x, h - 1 - row);
                found = (p[0] > 128) == (item.colour.r > 0) && p[1] > 128 && (p[2] > 128) == (item.colour.b > 0);
            }
        EXPECT_TRUE(found);
    }
    // The slice itself stays black away from the texts.
    EXPECT_LT(grey(px, w, h, 200, 150), 5);

    // Neurological order swaps the side letters; the same order again
    // changes nothing; the sagittal view has its own pair and name.
    r->setVoxelOrder(1);
    EXPECT_STREQ(texts->getTextItem(1)->text, "L");
    EXPECT_STREQ(texts->getTextItem(2)->text, "R");
    EXPECT_EQ(lumoControl::m_voxelOrder, 1);
    r->setSlice(3);
    EXPECT_STREQ(texts->getTextItem(0)->text, "Im: 3/16 AXI");
    auto s = makeRenderer(volume.get(), LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    s->resize(w, h);
    EXPECT_STREQ(s->getTextRenderer()->getTextItem(0)->text, "Im: 8/16 SAG");
    EXPECT_STREQ(s->getTextRenderer()->getTextItem(1)->text, "A");
    EXPECT_STREQ(s->getTextRenderer()->getTextItem(2)->text, "P");
    EXPECT_STREQ(s->getTextRenderer()->getTextItem(10)->text, "Sagittal view");
    s->setVoxelOrder(1);
    EXPECT_STREQ(s->getTextRenderer()->getTextItem(1)->text, "P");
    // A tiny window keeps the rows and columns at 0 rather than wrapping.
    s->resize(8, 8);
    EXPECT_EQ(s->getTextRenderer()->getTextItem(2)->column, 0);
    EXPECT_EQ(s->getTextRenderer()->getTextItem(3)->row, 0);
}

TEST_F(Render2DGL, CursorFollowsTheMouseInTheActiveViewAndTheOthersFollowIt)
{
    SliceVolume volume(16, 16, 16, [](int, int, int) { return 0.0f; });
    const int size = 200;
    auto axial = makeRenderer(volume.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    auto sagittal = makeRenderer(volume.get(), LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    auto coronal = makeRenderer(volume.get(), LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
    lumoTest::RenderTarget target(size, size);
    for (auto *r : {axial.get(), sagittal.get(), coronal.get()}) {
        r->resize(size, size);
        r->setEnableCursor(true);
    }
    lumoControl::m_lastFocus2D = 1; // the axial view is being used
    axial->render();
    axial->setMousePress(100, 100);
    axial->render();
    const glm::vec3 k = lumoControl::m_cursorPoint;
    EXPECT_NEAR(k.x, 0.0f, 1e-6f);
    EXPECT_NEAR(k.y, 0.0f, 1e-6f);
    // The voxel centres of axial slice 8 of 16.
    EXPECT_NEAR(k.z, 1.0f / 16.0f, 1e-6f);
    EXPECT_EQ(lumoControl::m_sagittalSliceIndex, 8);
    EXPECT_EQ(lumoControl::m_coronalSliceIndex, 8);
    // The red crosshair around the centre, open in the middle.
    const auto px = target.read();
    const std::uint8_t *bar = lumoTest::pixelAt(px, size, 109, 100);
    EXPECT_GT(bar[0], 150);
    EXPECT_LT(bar[1], 60);
    EXPECT_LT(lumoTest::pixelAt(px, size, 100, 100)[0], 60);

    // A drag to the upper right quarter.
    axial->setMousePosition(150, 50);
    axial->render();
    EXPECT_NEAR(lumoControl::m_cursorPoint.x, 0.5f, 1e-6f);
    EXPECT_NEAR(lumoControl::m_cursorPoint.y, -0.5f, 1e-6f);
    EXPECT_EQ(lumoControl::m_sagittalSliceIndex, 12);
    EXPECT_EQ(lumoControl::m_coronalSliceIndex, 12);
    EXPECT_EQ(axial->getMousePositions(), glm::ivec4(150, 50, 100, 100));

    // The other views take their slice from K.
    sagittal->render();
    coronal->render();
    EXPECT_EQ(sagittal->getSliceIndex(), 12u);
    EXPECT_EQ(coronal->getSliceIndex(), 12u);

    // The press remembers where this view shows K.
    axial->setMousePress(20, 20);
    EXPECT_EQ(axial->getMousePositions(), glm::ivec4(20, 20, 150, 50));
}

TEST_F(Render2DGL, PlaneLinesFollowTheSharedPlane)
{
    SliceVolume volume(16, 16, 16, [](int, int, int) { return 0.0f; });
    const int size = 200;
    auto axial = makeRenderer(volume.get(), LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    auto sagittal = makeRenderer(volume.get(), LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    EXPECT_EQ(axial->getLineColor(), glm::vec4(1, 0, 1, 1));
    EXPECT_EQ(sagittal->getLineColor(), glm::vec4(0, 1, 1, 1));
    EXPECT_NEAR(lumoControl::m_planeNormal.x, -4.37114e-5f, 1e-9f);
    lumoTest::RenderTarget target(size, size);
    axial->resize(size, size);
    lumoControl::m_planeMode = true;
    lumoControl::m_planePoint = glm::vec3(0.0f, 0.0f, 0.25f);
    axial->render();
    // Not the active view: the slice follows P and the line is horizontal.
    EXPECT_EQ(axial->getSliceIndex(), 10u);
    axial->render();
    const auto px = target.read();
    bool magenta = false;
    for (int y = 98; y <= 101; ++y) {
        const std::uint8_t *p = lumoTest::pixelAt(px, size, 50, y);
        magenta = magenta || (p[0] > 200 && p[1] < 50 && p[2] > 200);
    }
    EXPECT_TRUE(magenta);

    // The active view moves the plane while dragging.
    lumoControl::m_lastFocus2D = 1;
    lumoControl::m_movePlane = true;
    lumoControl::m_rotatePlane = false;
    lumoControl::m_dragged2D = true;
    axial->setMousePress(100, 100);
    axial->setMousePosition(150, 100);
    axial->render();
    EXPECT_NEAR(lumoControl::m_planePoint.x, -0.5f, 1e-6f);
    EXPECT_NEAR(lumoControl::m_planePoint.y, 0.0f, 1e-6f);
    EXPECT_EQ(lumoControl::m_cursorPoint, lumoControl::m_planePoint);

    // The twin view of the same orientation draws the fixed line.
    lumoControl::m_registrationDone = true;
    lumoControl::m_registrationFloatingVolumeId = volume.get()->getId();
    axial->render();
    EXPECT_EQ(axial->getPlaneLinePoints()[0], glm::vec3(0, -1, 0));
    EXPECT_EQ(axial->getPlaneLinePoints()[1], glm::vec3(0, 1, 0));
    lumoControl::m_registrationDone = false;
    lumoControl::m_registrationFloatingVolumeId = -1;
    lumoControl::m_planeMode = false;
    lumoControl::m_movePlane = false;
    lumoControl::m_dragged2D = false;
}

TEST_F(Render2DGL, ReferenceViewsPublishTheirSliceAfterARegistration)
{
    SliceVolume reference(16, 16, 16, [](int, int, int) { return 0.0f; });
    SliceVolume floating(8, 8, 8, [](int, int, int) { return 0.0f; });
    auto ref = makeRenderer(reference.get(), LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
    auto flo = makeRenderer(floating.get(), LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
    lumoTest::RenderTarget target(64, 64);
    ref->resize(64, 64);
    flo->resize(64, 64);
    lumoControl::m_registrationDone = true;
    lumoControl::m_registrationFloatingVolumeId = floating.get()->getId();
    lumoControl::m_sliceRegistrationMatrix = glm::mat4(1.0f);
    lumoControl::m_floatingScale = glm::vec3(1.0f);
    ref->setSlice(12);
    EXPECT_EQ(lumoControl::m_coronalSliceIndex, 12);
    EXPECT_FLOAT_EQ(lumoControl::m_coronalSliceFraction, 0.75f);
    flo->render();
    // The floating view shows the same fraction of its own volume.
    EXPECT_EQ(flo->getSliceIndex(), 6u);
    EXPECT_EQ(lumoControl::m_coronalSliceIndex, 12);
    EXPECT_STREQ(flo->getTextRenderer()->getTextItem(0)->text, "Im: 6/8 COR");
    lumoControl::m_registrationDone = false;
    lumoControl::m_registrationFloatingVolumeId = -1;
}
