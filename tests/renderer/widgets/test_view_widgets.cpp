// The 3D and 2D view widgets driven with synthetic Qt mouse events under
// Xvfb: kind checks, signal order, the mouse tools, screenshots.

#include "widgetTestSupport.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace widgetTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Stands in for the main window: records what reaches its slots.
class FakeMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Window slots and the lambdas connected in record() append to this one list, so a test can
    // compare the order of events across both sources. Tests clear it just before the event they
    // look at.
    QStringList log;
public slots:
    void mousePressEvent3DSlot(QMouseEvent *, lumoRender3D *) { log << "press3D"; }
    void mouseMoveEvent3DSlot(QMouseEvent *) { log << "move3D"; }
    void mousePressEvent2DSlot(QMouseEvent *, lumoRender2D *) { log << "press2D"; }
    void updateSlice2D() { log << "slice2D"; }
};

namespace {

// Rotation angle of a quaternion in degrees, from w = cos(angle / 2): w = 0.999657 gives 2 * 1.5 =
// 3 degrees. The axis and its sign are lost, so tests that care about direction also check the y
// or z component.
float angleOf(glm::quat q)
{
    q = glm::normalize(q);
    // Rounding in normalize can leave w a little above 1, where acos returns NaN; the clamp turns
    // that into an angle of 0.
    return 2.0f * std::acos(std::min(1.0f, q.w)) * 180.0f / 3.14159265f;
}

// Creates a renderer of the given kind and hands its ownership to the caller. The static_cast is
// unchecked, so R must be the class that belongs to the kind. The volume stays with the test,
// which declares it first so that it outlives the renderer.
template <class R> std::unique_ptr<R> make(int kind, lumoAcquisition *volume)
{
    std::unique_ptr<R> r(static_cast<R *>(lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind))));
    r->setAcquisition(volume);
    return r;
}

// Gives each test a fresh window and a known starting state in lumoControl. Tests build a renderer
// with make(), put a view of it into the window with show(), and call record() when the view's own
// signals should appear in the window's log.
class ViewWidgets : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test creates
        // renderers without a current context.
        ASSERT_TRUE(lumoTest::makeCurrent());
        // The lumoControl members are static and outlive the fixture; a value set by one test
        // would otherwise reach the next one. -1 is also what a release in a slice view leaves in
        // m_lastFocus2D.
        lumoControl::m_lastFocus2D = -1;
        lumoControl::m_lastPress3D = false;
        lumoControl::m_registrationDone = false;
        lumoControl::m_stateRegistrationLandmarkSelection = false;
    }

    // A widget of the window at the given size, shown and initialised.
    template <class W, class R> W *show(R *renderer, int w, int h) { return showView<W>(window, renderer, w, h); }

    // Log of the window plus the widget's own signals.
    template <class W> void record(W *widget)
    {
        QObject::connect(widget, &W::lastFocus, [this](int v) { window.log << QString("lastFocus %1").arg(v); });
        QObject::connect(widget, &W::updateCursor, [this] { window.log << "updateCursor"; });
    }

    // Must stay declared before the window: members are initialised in declaration order, and Qt
    // needs the application object before the first widget is built.
    QApplication *app = lumoTest::application();
    FakeMainWindow window;
};

} // namespace

TEST_F(ViewWidgets, RenderersOfTheWrongKindAreRefused)
{
    Volume volume(4, 4, 4, [](int, int, int) { return 0.0f; });
    auto slice = make<lumoRender2D>(LUMO_RENDERER_2D_AXIAL_GL_330_CORE, volume.get());
    // Locals are destroyed in reverse order: first the views below, then CurrentOnExit, which
    // makes the shared context current, and last these two renderers. Moving a view above them
    // would leave it pointing to a destroyed renderer.
    auto cube = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, volume.get());
    // The renderers go with the shared context current.
    struct CurrentOnExit { ~CurrentOnExit() { lumoTest::makeCurrent(); } } current;

    // The 3D view reports a renderer of the wrong kind on stderr and keeps a null one.
    CaptureStderr();
    QWidgetOpenGL3D view3D(slice.get(), viewFormat(), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "QWidgetOpenGL3D: Renderer is not a LUMO_RENDERER_3D_GL_330_CORE_DORVEN!\n");
    EXPECT_EQ(view3D.getRenderer(), nullptr);

    // The slice view refuses in silence, both for a 3D renderer and for a null one, so a single
    // capture covers the two constructions.
    CaptureStderr();
    QWidgetOpenGL2D view2D(cube.get(), viewFormat(), nullptr);
    QWidgetOpenGL2D none(nullptr, viewFormat(), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(view2D.getRenderer(), nullptr);
    EXPECT_EQ(none.getRenderer(), nullptr);

    // Without a renderer the slots and mouse handlers do nothing, and no
    // press is handed on with a null renderer.
    int pressesEmitted = 0;
    // Connected before the first press, so that a press handed on by either view is counted.
    QObject::connect(&view2D, &QWidgetOpenGL2D::mousePressEvent2D, [&](QMouseEvent *, lumoRender2D *) { ++pressesEmitted; });
    QObject::connect(&view3D, &QWidgetOpenGL3D::mousePressEvent3D, [&](QMouseEvent *, lumoRender3D *) { ++pressesEmitted; });
    press(&view3D, 5, 5);
    view2D.setSlices(3);
    view2D.setVoxelOrder(-3);
    view2D.setIdButtomMenuMouseTools(-4);
    press(&view2D, 5, 5);
    move(&view2D, 9, 9);
    view3D.setClippingValues(0, 1, 0, 1, 0, 1);
    view3D.resetTransformationMouseTools();
    move(&view3D, 9, 9, Qt::RightButton);
    EXPECT_EQ(pressesEmitted, 0);

    // The positive case: the same slice renderer that the 3D view refused is taken by a slice
    // view.
    QWidgetOpenGL2D accepted(slice.get(), viewFormat(), nullptr);
    EXPECT_EQ(accepted.getRenderer(), slice.get());
    // Plane mode is global state. Constructing a slice view switches it off, even when another
    // slice view already exists.
    lumoControl::m_planeMode = true;
    QWidgetOpenGL2D another(slice.get(), viewFormat(), nullptr);
    EXPECT_FALSE(lumoControl::m_planeMode);
}

// Runs the same press, drag and release through the three slice orientations. Each reports its own
// focus number: axial 1, sagittal 2, coronal 3; the 3D view uses 0.
TEST_F(ViewWidgets, SlicePressEmitsFocusThenPressThenCursor)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    const int kinds[3] = {LUMO_RENDERER_2D_AXIAL_GL_330_CORE, LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE,
                          LUMO_RENDERER_2D_CORONAL_GL_330_CORE};
    for (int i = 0; i < 3; ++i) {
        auto r = make<lumoRender2D>(kinds[i], volume.get());
        QWidgetOpenGL2D *w = show<QWidgetOpenGL2D>(r.get(), 120, 120);
        ASSERT_TRUE(r->isInitialized());
        EXPECT_TRUE(QWidgetOpenGL::isGlewInitialized());
        record(w);
        // Drops whatever showing the view has logged, so that the comparison below sees the press
        // alone.
        window.log.clear();
        w->setEnableCursor(true);
        press(w, 30, 40);
        // The whole list is compared, so an additional or repeated signal fails as well as a wrong
        // order. The focus number arrives before the window's press slot runs, and the cursor
        // update comes last.
        EXPECT_EQ(window.log, QStringList({QString("lastFocus %1").arg(i + 1), "press2D", "updateCursor"}));
        EXPECT_EQ(r->getMousePositions().x, 30);
        EXPECT_EQ(r->getMousePositions().y, 40);
        EXPECT_TRUE(lumoControl::m_pressed2D);
        move(w, 35, 41);
        EXPECT_TRUE(lumoControl::m_dragged2D);
        // x and y hold the current mouse position, z and w the position of the press: pressed at
        // (30, 40) and moved to (35, 41) gives (35, 41, 30, 40).
        EXPECT_EQ(r->getMousePositions(), glm::ivec4(35, 41, 30, 40));
        // The lastFocus signal is only logged here, so the test stores the focus itself to give
        // the release something to reset.
        lumoControl::m_lastFocus2D = i + 1;
        release(w, 35, 41);
        EXPECT_FALSE(lumoControl::m_pressed2D);
        EXPECT_FALSE(lumoControl::m_dragged2D);
        EXPECT_EQ(lumoControl::m_lastFocus2D, -1);

        // A right press asks for a landmark only while selection is on.
        window.log.clear();
        press(w, 10, 10, Qt::RightButton);
        EXPECT_FALSE(window.log.contains("landmark"));
        QObject::connect(w, &QWidgetOpenGL2D::updateLandMarkPoint, [this] { window.log << "landmark"; });
        press(w, 10, 10, Qt::RightButton);
        EXPECT_FALSE(window.log.contains("landmark"));
        lumoControl::m_stateRegistrationLandmarkSelection = true;
        window.log.clear();
        press(w, 10, 10, Qt::RightButton);
        // Position size - 2 means that exactly one entry follows the landmark request in the log.
        EXPECT_EQ(window.log.indexOf("landmark"), window.log.size() - 2);
        lumoControl::m_stateRegistrationLandmarkSelection = false;
        // A right press does not place the cursor.
        EXPECT_EQ(r->getMousePositions(), glm::ivec4(35, 41, 30, 40));
        // The renderer is destroyed at the end of this iteration, so the view that uses it has to
        // go first. The shared context is then made current again for the renderer's destructor.
        delete w;
        lumoTest::makeCurrent();
    }
}

TEST_F(ViewWidgets, SliceRotationZoomAndMoveTools)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    auto r = make<lumoRender2D>(LUMO_RENDERER_2D_AXIAL_GL_330_CORE, volume.get());
    // A wide view: the slice square is offset by 50 pixels.
    QWidgetOpenGL2D *w = show<QWidgetOpenGL2D>(r.get(), 300, 200);
    ASSERT_TRUE(r->isInitialized());
    EXPECT_EQ(w->getIdButtomMenuMouseTools(), -1);

    // Rotation: 3 degrees per event to the right, none for vertical motion.
    w->setIdButtomMenuMouseTools(-2);
    // A purely vertical drag must leave the exact identity, hence the comparisons without a
    // tolerance. The second press below starts a new drag from the same point.
    press(w, 150, 100);
    move(w, 150, 130);
    EXPECT_EQ(w->getQuaternion(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(w->getRotationMatrix(), glm::mat4(1.0f));
    press(w, 150, 100);
    move(w, 160.5f, 100);
    EXPECT_NEAR(angleOf(w->getQuaternion()), 3.0f, 1e-3f);
    EXPECT_GT(w->getQuaternion().z, 0.0f);
    // The move to 160.5 is remembered as 161: the position is kept in whole pixels, with the half
    // rounded up.
    EXPECT_EQ(w->getLastMousePosition(), glm::vec2(161, 100));
    EXPECT_EQ(r->getRotationMatrix(), w->getRotationMatrix());
    // This event covers 239 pixels and still adds only 3 degrees, since the step depends on the
    // direction of the motion and not on its length.
    move(w, 400, 100);
    EXPECT_NEAR(angleOf(w->getQuaternion()), 6.0f, 1e-3f);
    // The reset clears the transformation in both the view and its renderer but keeps the selected
    // tool, as the check for -2 below shows.
    w->resetTransformationMouseTools();
    EXPECT_EQ(r->getRotationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(w->getQuaternion(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(w->getIdButtomMenuMouseTools(), -2);

    // Zoom: 0.4 model units up zooms by 1.1; a jump of 4 units down is ignored.
    w->setIdButtomMenuMouseTools(-3);
    // The view is 300 x 200, so the slice square is 200 pixels wide and one model unit is 100
    // pixels. The press hits the centre, where the anchor is (0, 0); the tolerance is about one
    // pixel.
    press(w, 150, 100);
    EXPECT_NEAR(w->getAnchorPoint().x, 0.0f, 0.011f);
    EXPECT_NEAR(w->getAnchorPoint().y, 0.0f, 0.011f);
    move(w, 150, 60);
    EXPECT_NEAR(r->getScaleMatrix()[0][0], 1.1f, 0.003f);
    const glm::mat4 zoomed = r->getScaleMatrix();
    move(w, 150, 600);
    // Exact equality: the oversized step is dropped as a whole, not cut down to a permitted size.
    EXPECT_EQ(r->getScaleMatrix(), zoomed);
    w->resetTransformationMouseTools();

    // Move: the slice point under the mouse at the press stays under it.
    w->setIdButtomMenuMouseTools(-4);
    // (120, 80) lies at (-0.3, 0.2) in model units and the final position (210, 40) at (0.6, 0.6),
    // so the translation ends at (0.9, 0.4). The stop at (200, 150) in between must leave no
    // trace, because the result depends on the press and the latest position only.
    press(w, 120, 80);
    const glm::vec2 grabbed = w->getAnchorPoint();
    move(w, 200, 150);
    move(w, 210, 40);
    EXPECT_NEAR(w->unprojectMouse(210, 40).x, grabbed.x, 0.015f);
    EXPECT_NEAR(w->unprojectMouse(210, 40).y, grabbed.y, 0.015f);
    EXPECT_NEAR(r->getTranslationMatrix()[3][0], 0.9f, 0.015f);
    EXPECT_NEAR(r->getTranslationMatrix()[3][1], 0.4f, 0.015f);
    delete w;
    lumoTest::makeCurrent();
}

TEST_F(ViewWidgets, SliceSlotsAndPlaneTools)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    auto r = make<lumoRender2D>(LUMO_RENDERER_2D_CORONAL_GL_330_CORE, volume.get());
    QWidgetOpenGL2D *w = show<QWidgetOpenGL2D>(r.get(), 100, 100);
    window.log.clear();
    w->setSlices(5);
    EXPECT_EQ(r->getSliceIndex(), 5u);
    // One call of the slot notifies the window exactly once.
    EXPECT_EQ(window.log, QStringList({"slice2D"}));
    // The slot takes button ids and turns them into the renderer's order value: -3 becomes 1 and
    // -2 becomes 0.
    w->setVoxelOrder(-3);
    EXPECT_EQ(r->getVoxelOrder(), 1);
    w->setVoxelOrder(-2);
    EXPECT_EQ(r->getVoxelOrder(), 0);
    w->setEnableCursor(true);
    EXPECT_TRUE(r->getEnableCursor());
    w->setMouseRotationPlane2D(true);
    EXPECT_TRUE(lumoControl::m_rotatePlane && lumoControl::m_planeMode && r->isPlaneToolActive());
    // The rotate tool is switched off before the move tool is switched on, so the flags checked
    // next come from the move tool.
    w->setMouseRotationPlane2D(false);
    w->setMouseMovePlane2D(true);
    EXPECT_TRUE(lumoControl::m_movePlane && lumoControl::m_planeMode && w->getPlaneTool());
    w->setMouseMovePlane2D(false);
    // Passes only if both are off: the global plane mode and the renderer's own plane tool.
    EXPECT_FALSE(lumoControl::m_planeMode || r->isPlaneToolActive());
    delete w;
    lumoTest::makeCurrent();
}

TEST_F(ViewWidgets, VolumeToolsRotateMoveAndZoom)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    auto r = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, volume.get());
    QWidgetOpenGL3D *w = show<QWidgetOpenGL3D>(r.get(), 160, 160);
    ASSERT_TRUE(r->isInitialized());
    EXPECT_EQ(r->getOwnerWidget(), w);
    // The tool ids mean different things in the two kinds of view. Here -4 rotates, -3 moves and
    // -2 zooms, while in the slice view -2 rotates, -3 zooms and -4 moves.
    EXPECT_EQ(w->getIdButtomMenuMouseTools(), -4);
    record(w);

    window.log.clear();
    press(w, 50, 50);
    // The order differs from the slice view: here the window's press slot runs before the focus
    // number is emitted.
    EXPECT_EQ(window.log, QStringList({"press3D", "lastFocus 0", "updateCursor"}));
    EXPECT_TRUE(lumoControl::m_lastPress3D);

    // 10 pixels right: 3 degrees about y; 100 pixels more: 3 degrees more.
    move(w, 60, 50);
    EXPECT_NEAR(angleOf(w->getQuaternion()), 3.0f, 1e-3f);
    // 0.026176948 is sin(1.5 degrees), the y component of a 3 degree turn about the y axis. It
    // pins axis and direction, which angleOf cannot tell.
    EXPECT_NEAR(w->getQuaternion().y, 0.026176948f, 1e-7f);
    EXPECT_EQ(r->getRotationMatrix(), w->getRotationMatrix());
    const glm::quat once = w->getQuaternion();
    move(w, 60, 50);
    EXPECT_EQ(w->getQuaternion(), once);  // no motion, no step
    EXPECT_EQ(r->getRotationMatrix(), w->getRotationMatrix());
    move(w, 160, 50);
    EXPECT_NEAR(angleOf(glm::normalize(w->getQuaternion())), 6.0f, 0.1f);

    // Translation: 100 right and 50 up move by (1, 0.5).
    w->resetTransformationMouseTools();
    EXPECT_EQ(r->getRotationMatrix(), glm::mat4(1.0f));
    w->setIdButtomMenuMouseTools(-3);
    press(w, 20, 100);
    // 100 pixels are one model unit whatever the view's size; this view is 160 pixels wide. Widget
    // y grows downwards, so going from 100 to 50 is a move of +0.5.
    move(w, 120, 50);
    EXPECT_FLOAT_EQ(r->getTranslationMatrix()[3][0], 1.0f);
    EXPECT_FLOAT_EQ(r->getTranslationMatrix()[3][1], 0.5f);

    // Zoom: 50 down multiplies by 1.1; a single jump of 600 up is ignored.
    w->setIdButtomMenuMouseTools(-2);
    press(w, 80, 20);
    // Dragging down enlarges here, whereas in the slice view dragging up does.
    move(w, 80, 70);
    EXPECT_FLOAT_EQ(r->getScaleMatrix()[0][0], 1.1f);
    move(w, 80, -530);
    EXPECT_FLOAT_EQ(r->getScaleMatrix()[0][0], 1.1f);
    // The ignored jump does not become the new reference position either; it stays at (80, 70),
    // the last accepted one.
    EXPECT_EQ(w->getLastMousePosition(), glm::vec2(80, 70));

    // A right-button drag picks (in the next frame) and never transforms.
    const glm::mat4 scale = r->getScaleMatrix();
    window.log.clear();
    // The zoom tool is still selected, and the same motion with the left button would scale the
    // volume. Only the window's move slot is reached at once; the pick waits in the renderer until
    // a frame is drawn.
    move(w, 90, 90, Qt::RightButton);
    EXPECT_EQ(window.log, QStringList({"move3D"}));
    EXPECT_TRUE(r->hasPendingPick());
    EXPECT_TRUE(waitFor([&] { return !r->hasPendingPick(); }));
    EXPECT_EQ(r->getScaleMatrix(), scale);

    // A resize reaches the renderer through the hook.
    w->resize(200, 150);
    EXPECT_TRUE(waitFor([&] { return r->getWidth() == 200 && r->getHeight() == 150; }));

    // Clip values run from 0 to 1 across the volume and are mapped to the model range of -1 to 1:
    // 0 gives -1 and 1 gives 1.
    w->setClippingValues(0, 1, 0, 1, 0, 1);
    const lumoClipBox box = r->getClipBox();
    EXPECT_EQ(box.xLeft, -1.0f);
    EXPECT_EQ(box.xRight, 1.0f);
    EXPECT_EQ(box.zBack, -1.0f);
    EXPECT_EQ(box.zFront, 1.0f);
    delete w;
    lumoTest::makeCurrent();
}

// Runs every tool of both views through moves that must not transform, then through one that must.
// Matrices are compared exactly, since an ignored move should not touch them at all.
TEST_F(ViewWidgets, MovesWithoutTheToolButtonLeaveTheViewsAlone)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    auto r3 = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, volume.get());
    auto r2 = make<lumoRender2D>(LUMO_RENDERER_2D_AXIAL_GL_330_CORE, volume.get());
    QWidgetOpenGL3D *v3 = show<QWidgetOpenGL3D>(r3.get(), 160, 160);
    QWidgetOpenGL2D *v2 = show<QWidgetOpenGL2D>(r2.get(), 160, 160);
    ASSERT_TRUE(r3->isInitialized());
    ASSERT_TRUE(r2->isInitialized());

    // Lets the loop below drive both kinds of view through the same calls. The lambdas refer to
    // the views and renderers by reference, so these must live until the loop is done.
    struct View
    {
        QWidget *widget;
        std::function<void(int)> setTool;
        std::function<std::vector<glm::mat4>()> matrices;
    };
    const View views[] = {
        {v3, [&](int id) { v3->setIdButtomMenuMouseTools(id); },
         [&] { return std::vector<glm::mat4>{r3->getRotationMatrix(), r3->getScaleMatrix(), r3->getTranslationMatrix()}; }},
        {v2, [&](int id) { v2->setIdButtomMenuMouseTools(id); },
         [&] { return std::vector<glm::mat4>{r2->getRotationMatrix(), r2->getScaleMatrix(), r2->getTranslationMatrix()}; }},
    };
    // A sweep of the kind that threw the volume out of sight: diagonal, up
    // and sideways, in small steps.
    auto sweep = [](QWidget *w, Qt::MouseButtons held) {
        // The first leg runs from the press at (80, 80) to (152, 20); the second starts there and
        // ends at (44, 56). The path stays inside the 160 pixel view and does not return to its
        // start, so a held drag leaves a lasting change.
        for (int i = 1; i <= 12; ++i)
            move(w, 80.0f + 6 * i, 80.0f - 5 * i, held);
        for (int i = 1; i <= 12; ++i)
            move(w, 152.0f - 9 * i, 20.0f + 3 * i, held);
    };
    for (const View &view : views) {
        for (int tool : {-2, -3, -4}) {
            view.setTool(tool);
            const std::vector<glm::mat4> before = view.matrices();
            sweep(view.widget, Qt::NoButton); // hovering, no press at all
            EXPECT_EQ(view.matrices(), before) << tool << " hover";

            press(view.widget, 80, 80);
            release(view.widget, 80, 80);
            sweep(view.widget, Qt::NoButton); // after the drag ended
            EXPECT_EQ(view.matrices(), before) << tool << " after release";

            press(view.widget, 80, 80);
            // The left button started the drag, but these moves report only the middle one as
            // held.
            sweep(view.widget, Qt::MiddleButton); // another button than the one that started
            EXPECT_EQ(view.matrices(), before) << tool << " other button";
            release(view.widget, 80, 80, Qt::MiddleButton);

            // The same sweep with the button held does change the view.
            press(view.widget, 80, 80);
            sweep(view.widget, Qt::LeftButton);
            release(view.widget, 80, 80);
            // Proves that the sweep is able to change the view with this tool; without it the
            // equality checks above could pass for a sweep that never does anything.
            EXPECT_NE(view.matrices(), before) << tool << " drag";
            sweep(view.widget, Qt::NoButton);
            const std::vector<glm::mat4> dragged = view.matrices();
            sweep(view.widget, Qt::NoButton);
            EXPECT_EQ(view.matrices(), dragged) << tool << " hover after the drag";
            // The next tool has to start from an untransformed view. The reset is not part of
            // View, so the widget pointer decides which one to call.
            if (view.widget == v3)
                v3->resetTransformationMouseTools();
            else
                v2->resetTransformationMouseTools();
        }
    }
    delete v3;
    delete v2;
    lumoTest::makeCurrent();
}

// Two 3D views with their own volumes first move independently, then, once the registration flag
// is set, continue each other's transformation through static matrices in lumoRender3D.
TEST_F(ViewWidgets, VolumeViewsShareTheirTransformationAfterARegistration)
{
    Volume a(8, 8, 8, [](int, int, int) { return 0.5f; });
    Volume b(8, 8, 8, [](int, int, int) { return 0.5f; });
    auto ra = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, a.get());
    auto rb = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, b.get());
    QWidgetOpenGL3D *wa = show<QWidgetOpenGL3D>(ra.get(), 80, 80);
    QWidgetOpenGL3D *wb = show<QWidgetOpenGL3D>(rb.get(), 80, 80);
    wa->setIdButtomMenuMouseTools(-3);
    wb->setIdButtomMenuMouseTools(-3);

    // Without a registration the views are independent.
    press(wa, 10, 10);
    move(wa, 60, 10);
    EXPECT_FLOAT_EQ(ra->getTranslationMatrix()[3][0], 0.5f);
    EXPECT_EQ(rb->getTranslationMatrix(), glm::mat4(1.0f));

    lumoControl::m_registrationDone = true;
    // This drag of 20 pixels ends at 0.2 and not at 0.5 + 0.2 = 0.7: the view's own earlier move
    // is replaced by the shared matrix.
    press(wa, 10, 10);
    move(wa, 30, 10);
    // The first drag after the registration takes the shared (identity)
    // transformation over.
    EXPECT_FLOAT_EQ(lumoRender3D::sharedTranslationMatrix()[3][0], 0.2f);
    EXPECT_EQ(lumoRender3D::activeRenderer3DId(), static_cast<short>(ra->getId()));
    press(wb, 10, 10);
    // The second view goes on from the shared 0.2 and adds 10 pixels, which makes 0.3, although it
    // has never been moved itself. Dragging also makes its renderer the active one.
    move(wb, 20, 10);
    EXPECT_FLOAT_EQ(wb->getTranslationMatrix()[3][0], 0.3f);
    EXPECT_EQ(lumoRender3D::activeRenderer3DId(), static_cast<short>(rb->getId()));
    lumoControl::m_registrationDone = false;
    // The shared matrix is static and SetUp does not reset it, so a later test would otherwise
    // start from the 0.3 left here.
    lumoRender3D::sharedTranslationMatrix() = glm::mat4(1.0f);
    delete wa;
    delete wb;
    lumoTest::makeCurrent();
}

TEST_F(ViewWidgets, ScreenshotsInPngJpegAndBmp)
{
    Volume volume(16, 16, 16, [](int, int, int) { return 0.8f; });
    auto r2 = make<lumoRender2D>(LUMO_RENDERER_2D_AXIAL_GL_330_CORE, volume.get());
    auto r3 = make<lumoRender3D>(LUMO_RENDERER_3D_GL_330_CORE_DORVEN, volume.get());
    QWidgetOpenGL2D *w2 = show<QWidgetOpenGL2D>(r2.get(), 150, 100);
    QWidgetOpenGL3D *w3 = show<QWidgetOpenGL3D>(r3.get(), 120, 100);
    const std::string dir = lumoTest::scratchDir();
    for (const char *suffix : {"png", "jpg", "bmp"}) {
        SCOPED_TRACE(suffix);
        const QString name2 = QString::fromStdString(dir) + "/slice." + suffix;
        const QString name3 = QString::fromStdString(dir) + "/volume." + suffix;
        // Draws a current frame before the image is taken from it.
        w2->updateGL();
        EXPECT_TRUE(w2->saveImageToFile(name2));
        w3->updateGL();
        EXPECT_TRUE(w3->saveImageToFile(name3));
        // Reading the files back shows that each suffix produced an image Qt can decode. The pixel
        // checks use bounds instead of exact values because JPEG does not preserve them.
        QImage slice(name2), cube(name3);
        ASSERT_FALSE(slice.isNull());
        ASSERT_FALSE(cube.isNull());
        // The slice view at twice its size: black margins, the slice inside.
        EXPECT_EQ(slice.size(), QSize(300, 200));
        // In the 300 x 200 image the slice square covers x from 50 to 250, so x = 10 is in the
        // left margin and (150, 130) is inside the slice.
        EXPECT_LT(qGray(slice.pixel(10, 100)), 20);
        EXPECT_GT(qGray(slice.pixel(150, 130)), 150);
        // The volume view as shown: grey background in the corner.
        EXPECT_EQ(cube.size(), QSize(120, 100));
        EXPECT_NEAR(qGray(cube.pixel(2, 2)), 128, 6);
    }
    // A write that fails is reported, not taken for success.
    const QString missing = QString::fromStdString(dir) + "/no/such/folder/view.png";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(w2->saveImageToFile(missing));
    EXPECT_FALSE(w3->saveImageToFile(missing));
    const std::string err = testing::internal::GetCapturedStderr();
    // Both messages are in the same capture, so each is searched for separately; the class name
    // tells which view reported it.
    EXPECT_NE(err.find("QWidgetOpenGL2D::saveImageToFile -> Can't write"), std::string::npos);
    EXPECT_NE(err.find("QWidgetOpenGL3D::saveImageToFile -> Can't write"), std::string::npos);
    // The renderers are released when the test returns, so their views are deleted first and the
    // shared context is made current again.
    delete w2;
    delete w3;
    lumoTest::makeCurrent();
}

#include "test_view_widgets.moc"
