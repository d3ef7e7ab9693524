// The whole chain once: a synthetic volume through the texture registry,
// one 3D and three 2D views sharing the hidden context; a pick in the 3D
// view moves the 2D slices, a click in a 2D view moves the others.

#include "widgetTestSupport.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

using namespace widgetTest;

TEST(ViewChain, PickInTheVolumeViewMovesTheSlices)
{
    lumoTest::application();
    ASSERT_TRUE(lumoTest::makeCurrent());
    Volume volume(16, 16, 16, [](int x, int y, int z) { return (x + y + z + 1.5f) / 48.0f; });
    lumoTransferFunctionTable table;

    lumoContext context(viewFormat());
    context.setEnabled(false);

    auto make = [&](int kind) {
        lumoAbstractRender *r = lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind));
        r->setAcquisition(volume.get());
        r->setTransferFunction(&table);
        return std::unique_ptr<lumoAbstractRender>(r);
    };
    auto r3 = make(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    auto ra = make(LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    auto rs = make(LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    auto rc = make(LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
    struct CurrentOnExit { ~CurrentOnExit() { lumoTest::makeCurrent(); } } current;

    {
        QMainWindow window;
        auto *view3D = new QWidgetOpenGL3D(r3.get(), viewFormat(), &window, &context, Qt::WindowFlags());
        QWidgetOpenGL2D *views[3] = {
            new QWidgetOpenGL2D(ra.get(), viewFormat(), &window, &context, Qt::WindowFlags()),
            new QWidgetOpenGL2D(rs.get(), viewFormat(), &window, &context, Qt::WindowFlags()),
            new QWidgetOpenGL2D(rc.get(), viewFormat(), &window, &context, Qt::WindowFlags())};
        view3D->setGeometry(0, 0, 160, 160);
        for (int i = 0; i < 3; ++i)
            views[i]->setGeometry(160 + (i % 2) * 160, (i / 2) * 160, 160, 160);
        // What the main window does with the views' signals.
        auto repaint2D = [&] {
            for (QWidgetOpenGL2D *v : views)
                v->updateGL();
        };
        QObject::connect(view3D, &QWidgetOpenGL3D::updateCursor, repaint2D);
        QObject::connect(view3D, &QWidgetOpenGL3D::cursorPicked, repaint2D);
        for (QWidgetOpenGL2D *v : views) {
            QObject::connect(v, &QWidgetOpenGL2D::updateCursor, repaint2D);
            QObject::connect(v, &QWidgetOpenGL2D::lastFocus, [](int focus) { lumoControl::m_lastFocus2D = focus; });
        }
        window.resize(480, 320);
        window.show();
        lumoRender2D *renderers2D[3] = {views[0]->getRenderer(), views[1]->getRenderer(), views[2]->getRenderer()};
        ASSERT_TRUE(waitFor([&] {
            return view3D->getRenderer()->isInitialized() && renderers2D[0]->isInitialized() &&
                   renderers2D[1]->isInitialized() && renderers2D[2]->isInitialized();
        }));
        for (lumoRender2D *r : renderers2D)
            EXPECT_EQ(r->getSliceIndex(), 8u);
        for (QWidgetOpenGL2D *v : views)
            v->setEnableCursor(true);
        view3D->setEnable3DCursorOnSurface(true);
        view3D->updateGL();

        // The slices show the volume (not the clear colour).
        const QImage axialShot = views[0]->grabFrameBuffer(false);
        EXPECT_GT(qGray(axialShot.pixel(80, 80)), 60);

        // Right-button drag in the 3D view: the pick places K, the slice
        // views take their slices from it.
        lumoControl::m_cursorPoint = glm::vec3(0.0f);
        int picked = 0;
        QObject::connect(view3D, &QWidgetOpenGL3D::cursorPicked, [&] { ++picked; });
        press(view3D, 40, 60, Qt::RightButton);
        move(view3D, 40, 60, Qt::RightButton);
        // The next frame picks; the slice views follow after it.
        ASSERT_TRUE(waitFor([&] { return picked > 0; }));
        const glm::vec3 k = lumoControl::m_cursorPoint;
        EXPECT_NE(k, glm::vec3(0.0f));
        EXPECT_TRUE(lumoControl::m_lastPress3D);
        for (lumoRender2D *r : renderers2D) {
            SCOPED_TRACE(r->getOrientation());
            EXPECT_EQ(r->getSliceIndex(), lumoSlice2D::followSliceIndex(r->viewGeometry(), k));
        }
        // Picked left of the centre: a sagittal slice left of the middle one.
        EXPECT_LT(renderers2D[1]->getSliceIndex(), 8u);

        // A click near the axial view's upper right corner (patient's left,
        // anterior) moves the sagittal and coronal slices there.
        press(views[0], 140, 20);
        EXPECT_EQ(lumoControl::m_lastFocus2D, 1);
        EXPECT_FALSE(lumoControl::m_lastPress3D);
        repaint2D();
        EXPECT_GE(renderers2D[1]->getSliceIndex(), 14u);
        EXPECT_GE(renderers2D[2]->getSliceIndex(), 14u);
        release(views[0], 140, 20);
    }
}
