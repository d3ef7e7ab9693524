// The registration view widgets: mouse tools, slots, screenshots, a wrong
// renderer kind and the hand-over of the inverse matrix to the 2D views.

#include "widgetTestSupport.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "tests/support/lumoTestMain.h"

#include <QFileInfo>
#include <QImage>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace widgetTest;

// Sets up a linked 3D and 2D view over the same two volumes, shown in one window and ready to
// receive mouse events. The constructor returns after both views are valid, the 3D renderer is
// initialised and both framebuffers have their final size, or after a wait has failed.
struct Views
{
    // The volumes are ramps from 0 to 1 along different axes, x for the reference and y for the
    // other, so the two can be told apart.
    Views()
        : ref(8, 8, 8, [](int x, int, int) { return x / 7.0f; }), flt(8, 8, 8, [](int, int y, int) { return y / 7.0f; })
    {
        // The casts are unchecked, so each constant must name the renderer kind that the pointer
        // type expects.
        r3 = static_cast<lumoRenderRegistration3D *>(
            lumoRenderFactory::createRenderer(LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE));
        r2 = static_cast<lumoRenderRegistration2D *>(
            lumoRenderFactory::createRenderer(LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE));
        // The volumes are set before the widgets exist, so initialisation already finds them.
        r3->setAcquisitions(ref.get(), flt.get());
        r2->setAcquisitions(ref.get(), flt.get());
        window.resize(420, 220);
        view3D = new QWidgetOpenGLRegistration3D(r3, viewFormat(), &window, lumoTest::glContext());
        view2D = new QWidgetOpenGLRegistration2D(r2, viewFormat(), &window, lumoTest::glContext());
        view3D->setGeometry(0, 0, 200, 200);
        view2D->setGeometry(210, 0, 200, 200);
        // Registers the 2D view as a receiver of the inverse matrix that updateRegistrationViews()
        // hands on.
        view3D->addWidget2D(view2D);
        window.show();
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed wait
        // is recorded and the test still runs on.
        EXPECT_TRUE(waitFor([&] { return view3D->isValid() && view2D->isValid() && r3->isInitialized(); }));
        // Under load the X windows may take their size after the widgets do.
        EXPECT_TRUE(waitFor([&] {
            return view3D->grabFrameBuffer().size() == QSize(200, 200) &&
                   view2D->grabFrameBuffer().size() == QSize(200, 200);
        }));
    }
    ~Views()
    {
        // The views go before the renderers they point to. Deleting them here also takes them off
        // the window's child list, so the window does not delete them a second time. The volumes
        // are members declared before the window and therefore outlive all of these.
        delete view3D;
        delete view2D;
        delete r3;
        delete r2;
    }
    Volume ref;
    Volume flt;
    lumoRenderRegistration3D *r3 = nullptr;
    lumoRenderRegistration2D *r2 = nullptr;
    QMainWindow window;
    QWidgetOpenGLRegistration3D *view3D = nullptr;
    QWidgetOpenGLRegistration2D *view2D = nullptr;
};

} // namespace

TEST(RegistrationWidgets, ThreeDMouseTools)
{
    // lumoControl holds static state that outlives each test, so the flag is set here instead of
    // relying on what an earlier test left.
    lumoControl::m_registrationDone = false;
    Views v;
    // Tool ids differ between the views: in 3D -4 rotates, -3 moves and -2 zooms, while in 2D -2
    // rotates and -4 moves.
    EXPECT_EQ(v.view3D->getIdButtomMenuMouseTools(), -4);
    // Rotation: 3 degrees about the drag's perpendicular per move.
    press(v.view3D, 50, 50);
    move(v.view3D, 60, 50);
    const glm::quat q = v.view3D->getQuaternion();
    // These are the cosine and sine of 1.5 degrees, half the step. A horizontal drag turns about
    // y.
    EXPECT_NEAR(q.w, 0.99965733f, 1e-6f);
    EXPECT_NEAR(q.y, 0.026176948f, 1e-6f);
    // A move without displacement makes no step and keeps a unit rotation.
    move(v.view3D, 60, 50);
    EXPECT_EQ(v.view3D->getQuaternion(), q);
    EXPECT_NEAR(glm::length(v.view3D->getQuaternion()), 1.0f, 1e-6f);
    EXPECT_EQ(v.r3->getRotationMatrix(), v.view3D->getRotationMatrix());

    v.view3D->setIdButtomMenuMouseTools(-3);
    press(v.view3D, 50, 50);
    move(v.view3D, 60, 55);
    // The drag of (10, 5) pixels is scaled by 0.01, with y flipped.
    EXPECT_NEAR(v.r3->getTranslationMatrix()[3][0], 0.1f, 1e-6f);
    EXPECT_NEAR(v.r3->getTranslationMatrix()[3][1], -0.05f, 1e-6f);

    v.view3D->setIdButtomMenuMouseTools(-2);
    // The press lies below the 200 pixel view on purpose, to reach dy = -500. That makes the
    // factor 1 - 500 / 500 = 0, which is refused, so the zoom stays at identity.
    press(v.view3D, 50, 600);
    move(v.view3D, 50, 100); // dy = -500: ignored
    EXPECT_EQ(v.r3->getZoomMatrix(), glm::mat4(1.0f));
    press(v.view3D, 50, 50);
    move(v.view3D, 50, 100);
    // dy = 50 gives 1 + 50 / 500.
    EXPECT_NEAR(v.r3->getZoomMatrix()[0][0], 1.1f, 1e-6f);

    // By now the rotation, translation and zoom all differ from identity, so the checks below show
    // that each one is really reset.
    v.view3D->resetTransformationMouseTools();
    EXPECT_EQ(v.r3->getZoomMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(v.r3->getTranslationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(v.r3->getRotationMatrix(), glm::mat4(1.0f));
}

TEST(RegistrationWidgets, SlotsReachTheRenderers)
{
    Views v;
    v.view3D->setBlendingFactor(75);
    v.view2D->setBlendingFactor(75);
    EXPECT_FLOAT_EQ(v.r3->getBlendingFactor(), 0.75f);
    EXPECT_FLOAT_EQ(v.r2->getBlendingFactor(), 0.75f);
    v.view3D->setClippingValues(0, 1, 0, 1, 0, 1);
    const lumoClipBox box = v.r3->getClipBox();
    // The slot takes fractions from 0 to 1 and the box spans -1 to 1, so a value v becomes 2 * v -
    // 1.
    EXPECT_FLOAT_EQ(box.xLeft, -1.0f);
    EXPECT_FLOAT_EQ(box.xRight, 1.0f);
    EXPECT_FLOAT_EQ(box.zBack, -1.0f);
    EXPECT_FLOAT_EQ(box.zFront, 1.0f);
    v.view3D->setClippingValues(0.6f, 0.6f, 0, 1, 0, 1);
    // An empty range is widened: 0.6 maps to 0.2 and the left side moves down by 0.01 to 0.19. The
    // shared minimum keeps the 0.6 that was passed in.
    EXPECT_FLOAT_EQ(v.r3->getClipBox().xLeft, 0.19f);
    EXPECT_FLOAT_EQ(lumoControl::m_clipMin.x, 0.6f);
    v.view3D->setSteps(2);
    EXPECT_EQ(v.r3->getStepsMode(), 200);
    v.view3D->setFBOSize(1);
    EXPECT_FLOAT_EQ(v.r3->getFBOScale(), 0.25f);
    v.view2D->setVoxelOrder(-3);
    EXPECT_EQ(v.r2->getVoxelOrder(), 1);
    v.view2D->setVoxelOrder(-2);
    EXPECT_EQ(v.r2->getVoxelOrder(), 0);
    // Slices stay inside the volume.
    v.view2D->setSlices(70000);
    // Eight slices make 7 the last index.
    EXPECT_EQ(v.r2->getSliceIndex(), 7u);
    // The index is unsigned, so negative input has to be caught before conversion; otherwise it
    // would wrap to a huge number and end up at the last slice instead of 0.
    v.view2D->setSlices(-5);
    EXPECT_EQ(v.r2->getSliceIndex(), 0u);

    // The inverse matrix reaches the 2D views.
    lumoControl::m_inverseRegistrationMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    v.view3D->updateRegistrationViews();
    EXPECT_EQ(v.r2->getInverseRegistrationMatrix(), lumoControl::m_inverseRegistrationMatrix);
    // Puts the static matrix back to identity so that later tests do not start with this
    // translation.
    lumoControl::m_inverseRegistrationMatrix = glm::mat4(1.0f);

    const QString file3D = QString::fromStdString(lumoTest::scratchDir()) + "/reg3d.png";
    const QString file2D = QString::fromStdString(lumoTest::scratchDir()) + "/reg2d.bmp";
    EXPECT_TRUE(v.view3D->saveImageToFile(file3D));
    EXPECT_TRUE(v.view2D->saveImageToFile(file2D));
    // The exact size relies on the wait in Views for both framebuffers to reach 200 x 200.
    EXPECT_EQ(QImage(file3D).size(), QSize(200, 200));
    EXPECT_EQ(QImage(file2D).size(), QSize(200, 200));
}

TEST(RegistrationWidgets, TwoDToolsAndFocus)
{
    Views v;
    int focus = -1;
    int cursorSignals = 0;
    QObject::connect(v.view2D, &QWidgetOpenGLRegistration2D::lastFocus, [&](int n) { focus = n; });
    QObject::connect(v.view2D, &QWidgetOpenGLRegistration2D::updateCursor, [&] { ++cursorSignals; });
    // A right press tells focus and cursor but leaves the cursor alone.
    lumoControl::m_pressed2D = false;
    v.view2D->setEnableCursor(true);
    press(v.view2D, 20, 20, Qt::RightButton);
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(cursorSignals, 1);
    EXPECT_FALSE(lumoControl::m_pressed2D);
    release(v.view2D, 20, 20, Qt::RightButton);

    // Rotation: 90 pixels to the right turn the slice by 90 degrees,
    // measured from the press.
    v.view2D->setIdButtomMenuMouseTools(-2);
    press(v.view2D, 50, 100);
    move(v.view2D, 140, 100);
    glm::mat4 r = v.r2->getRotationMatrix();
    // r[0] is the first column, the image of the x axis: (cos 90, sin 90) = (0, 1).
    EXPECT_NEAR(r[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(r[0][1], 1.0f, 1e-5f);
    release(v.view2D, 140, 100);
    press(v.view2D, 140, 100);
    // A new press followed by no displacement gives angle 0. This replaces the earlier 90 degrees,
    // so the turns of separate drags do not add up.
    move(v.view2D, 140, 100);
    r = v.r2->getRotationMatrix();
    EXPECT_NEAR(r[0][0], 1.0f, 1e-5f);
    release(v.view2D, 140, 100);

    // Move: the pointer's displacement in normalised device coordinates.
    v.view2D->setIdButtomMenuMouseTools(-4);
    press(v.view2D, 100, 100);
    move(v.view2D, 150, 100);
    // Normalised coordinates span 2 across the 200 pixel width, so 50 pixels are 2 * 50 / 200 =
    // 0.5.
    EXPECT_NEAR(v.r2->getTranslationMatrix()[3][0], 0.5f, 1e-5f);
    release(v.view2D, 150, 100);
    // Focus and drag state are shared statics, so the release must leave neither of them pointing
    // at this view.
    EXPECT_EQ(lumoControl::m_lastFocus2D, -1);
    EXPECT_FALSE(lumoControl::m_dragged2D);
}

TEST(RegistrationWidgets, WrongKindsLeaveEmptyViews)
{
    QMainWindow window;
    std::unique_ptr<lumoAbstractRender> plain(lumoRenderFactory::createRenderer(LUMO_RENDERER_3D_GL_330_CORE_DORVEN));
    // The widgets are not deleted by hand, because their parent window destroys them. plain is
    // declared after the window and so is gone by then.
    auto *view3D = new QWidgetOpenGLRegistration3D(plain.get(), viewFormat(), &window, lumoTest::glContext());
    auto *view2D = new QWidgetOpenGLRegistration2D(plain.get(), viewFormat(), &window, lumoTest::glContext());
    // A renderer of another kind is not kept, so every later call on these views has to cope with
    // a null renderer.
    EXPECT_EQ(view3D->getRenderer(), nullptr);
    EXPECT_EQ(view2D->getRenderer(), nullptr);
    window.resize(300, 200);
    view3D->setGeometry(0, 0, 100, 100);
    view2D->setGeometry(100, 0, 100, 100);
    window.show();
    ASSERT_TRUE(waitFor([&] { return view3D->isValid() && view2D->isValid(); }));
    // Paints, resizes, tools and slots do nothing.
    view3D->resize(120, 90);
    view2D->resize(120, 90);
    press(view3D, 10, 10);
    move(view3D, 30, 30);
    view2D->setIdButtomMenuMouseTools(-4);
    press(view2D, 10, 10);
    move(view2D, 30, 30);
    view3D->setBlendingFactor(10);
    view2D->setSlices(3);
    // updateGL() paints at once, and processEvents() then runs whatever the resizes and slots have
    // queued. Nothing is compared here; the test passes by getting through these calls.
    view3D->updateGL();
    view2D->updateGL();
    QApplication::processEvents();
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.before = [] {
        // Creates the common context before any test runs, as the views are constructed with it.
        lumoTest::glContext();
        return -1;
    };
}
