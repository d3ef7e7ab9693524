// The slice view's zoom and move tools on a screen scaled by one and a half,
// where a widget pixel is one and a half pixels of the frame buffer the
// slice is drawn in: the point each tool holds on to is the slice point
// under the mouse, in a wide view and in a tall one.

#include "widgetTestSupport.h"

#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "tests/support/lumoTestMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace widgetTest;

namespace {

constexpr float kNear = 0.012f; // a frame-buffer pixel is 1 / 150 of a model unit here

// The slice point drawn at widget pixel (x, y) of a w x h view before any
// tool step: the slice's [-1, 1] square fills the view's shorter side,
// centred.
glm::vec2 slicePointAt(int w, int h, float x, float y)
{
    const float half = 0.5f * static_cast<float>(std::min(w, h));
    return glm::vec2((x - 0.5f * w) / half, (0.5f * h - y) / half);
}

void expectNear(const glm::vec2 &got, const glm::vec2 &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, kNear) << what;
    EXPECT_NEAR(got.y, want.y, kNear) << what;
}

TEST(ScaledSliceView, ZoomAndMoveHoldTheSlicePointUnderTheMouse)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    Volume volume(16, 16, 16, [](int, int, int) { return 0.5f; });
    const struct
    {
        const char *name;
        int w, h;
    } views[] = {{"wide", 300, 200}, {"tall", 200, 300}};
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        QMainWindow window;
        std::unique_ptr<lumoRender2D> r(
            static_cast<lumoRender2D *>(lumoRenderFactory::createRenderer(LUMO_RENDERER_2D_AXIAL_GL_330_CORE)));
        r->setAcquisition(volume.get());
        QWidgetOpenGL2D *w = showView<QWidgetOpenGL2D>(window, r.get(), v.w, v.h);
        ASSERT_TRUE(r->isInitialized());
        ASSERT_EQ(w->devicePixelRatioF(), 1.5);
        ASSERT_EQ(w->size(), QSize(v.w, v.h));
        const float cx = 0.5f * v.w, cy = 0.5f * v.h;
        auto at = [&](float x, float y) { return slicePointAt(v.w, v.h, x, y); };

        // Zoom: the press holds the point under the mouse; 40 pixels up
        // (0.4 model units) enlarge by 1.1, then the point under the mouse
        // in the enlarged slice is held; 40 more make 1.2 in all.
        w->setIdButtomMenuMouseTools(-3);
        press(w, cx + 30, cy + 20);
        expectNear(w->getAnchorPoint(), at(cx + 30, cy + 20), "zoom press");
        move(w, cx + 30, cy - 20);
        EXPECT_NEAR(r->getScaleMatrix()[0][0], 1.1f, 0.003f);
        expectNear(w->getAnchorPoint(), at(cx + 30, cy - 20) / 1.1f, "first zoom step");
        expectNear(w->unprojectMouse(cx + 30, cy - 20), w->getAnchorPoint(), "drawn after the first zoom step");
        move(w, cx + 30, cy - 60);
        EXPECT_NEAR(r->getScaleMatrix()[0][0], 1.2f, 0.003f);
        expectNear(w->getAnchorPoint(), at(cx + 30, cy - 60) / 1.2f, "second zoom step");
        release(w, cx + 30, cy - 60);
        w->resetTransformationMouseTools();

        // Move: the slice point grabbed at the press stays under the mouse.
        w->setIdButtomMenuMouseTools(-4);
        press(w, cx - 30, cy - 20);
        const glm::vec2 grabbed = w->getAnchorPoint();
        expectNear(grabbed, at(cx - 30, cy - 20), "move press");
        for (const QPointF &to : {QPointF(cx + 50, cy + 50), QPointF(cx + 60, cy - 60)}) {
            move(w, static_cast<float>(to.x()), static_cast<float>(to.y()));
            expectNear(w->getAnchorPoint(), grabbed, "move step");
            expectNear(w->unprojectMouse(static_cast<float>(to.x()), static_cast<float>(to.y())), grabbed,
                       "drawn after the move step");
        }
        const glm::vec2 shift = at(cx + 60, cy - 60) - at(cx - 30, cy - 20);
        EXPECT_NEAR(r->getTranslationMatrix()[3][0], shift.x, kNear);
        EXPECT_NEAR(r->getTranslationMatrix()[3][1], shift.y, kNear);
        release(w, cx + 60, cy - 60);
        delete w;
        lumoTest::makeCurrent();
    }
}

} // namespace

// Every widget of this program on a screen scaled by one and a half.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.environment = {{"QT_SCALE_FACTOR", "1.5"}};
    settings.before = [] {
        lumoTest::glContext();
        return -1;
    };
}
