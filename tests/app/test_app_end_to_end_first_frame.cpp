// The first picture of an opened series as the screen shows it: the series
// is opened through "Open Directory..." and "Open Image" in a main window of
// the default size, and the screen is read through the X server right after
// the last of the four views swapped its first frame, while the event loop
// waits (nothing else can be drawn meanwhile). Each view shows its picture
// over its whole area, and draws once for the open.
#include "renderer/widgets/QWidgetOpenGL.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/lumoViewOrder.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoServerScreen.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QMainWindowLumo.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lumoTest::waitFor;

std::vector<QWidgetOpenGL*> tabViews(const QMainWindowLumo& window)
{
    const lumoDatasetTabs& tabs = window.datasetTabs();
    return {tabs.volumeViews3D().value(0), tabs.volumeViews2D(LUMO_FOCUS_AXIAL).value(0),
            tabs.volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0), tabs.volumeViews2D(LUMO_FOCUS_CORONAL).value(0)};
}

// Reads the screen under each view of the new tab once all four have swapped
// a frame, inside the swap of the last one.
class FirstFramesOnScreen : public QObject
{
public:
    explicit FirstFramesOnScreen(const QMainWindowLumo& window) : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~FirstFramesOnScreen() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // A view shows before it draws.
        auto* view = qobject_cast<QWidgetOpenGL*>(object);
        if (view != nullptr && event->type() == QEvent::Show && !m_watched.contains(view)) {
            m_watched.insert(view);
            connect(view, &QWidgetOpenGL::frameShown, this, &FirstFramesOnScreen::frameShown);
        }
        return false;
    }

    bool done() const { return !m_screens.empty(); }
    // The screen under each view (3D, axial, sagittal, coronal) then.
    std::vector<QImage> m_screens;

private:
    void frameShown()
    {
        if (done())
            return;
        const std::vector<QWidgetOpenGL*> views = tabViews(m_window);
        for (QWidgetOpenGL* view : views)
            if (view == nullptr || view->framesShown() == 0)
                return;
        lumoTest::syncCurrentGLDisplay();
        for (QWidgetOpenGL* view : views)
            m_screens.push_back(lumoTest::serverScreenOfWindow(view->winId()));
    }

    const QMainWindowLumo& m_window;
    QSet<QObject*> m_watched;
};

int greyDistance(QRgb a, QRgb b) { return std::abs(qGray(a) - qGray(b)); }

TEST(AppEndToEndFirstFrame, TheFirstFrameOfAnOpenFillsEachViewOnTheScreenAndIsItsOnlyOne)
{
    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/first-frame-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());

    QMainWindowLumo* window = lumoTest::showMainWindow();
    // The window settles as while the user picks the folder.
    waitFor([] { return false; }, 500);
    QDialogGDCMPreProcessFiles* dialog = lumoTest::chooseFolderAsUser(*window, study + "/CT");
    ASSERT_NE(dialog, nullptr);
    waitFor([] { return false; }, 300);

    FirstFramesOnScreen screen(*window);
    lumoTest::clickOpenImage(*dialog);
    ASSERT_TRUE(waitFor([&] { return screen.done(); }, 60000)) << "the four views did not all draw";
    // Whatever would draw again for the open has had its time.
    waitFor([] { return false; }, 1500);

    const std::vector<QWidgetOpenGL*> views = tabViews(*window);
    const char* names[] = {"3D", "axial", "sagittal", "coronal"};
    ASSERT_EQ(screen.m_screens.size(), views.size());
    for (size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(names[v]);
        QWidgetOpenGL* view = views[v];
        EXPECT_EQ(view->framesDrawn(), 1u) << "the view drew again for the open";
        const QImage& shown = screen.m_screens[v];
        ASSERT_FALSE(shown.isNull());
        ASSERT_EQ(shown.size(), view->size());
        ASSERT_GT(view->width(), 400);
        ASSERT_GT(view->height(), 200);
        // The picture the view draws now, for comparison with what showed.
        const QImage drawn = view->grabFreshFrame().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), shown.size());
        // A grid over the view away from its top-left corner.
        int points = 0, same = 0;
        for (int gy = 1; gy < 10; ++gy)
            for (int gx = 1; gx < 10; ++gx) {
                const int x = shown.width() * gx / 10, y = shown.height() * gy / 10;
                if (x < 160 && y < 80)
                    continue;
                ++points;
                if (greyDistance(shown.pixel(x, y), drawn.pixel(x, y)) <= 40)
                    ++same;
            }
        EXPECT_GE(same, points * 9 / 10) << "of " << points << " points over the view, " << same
                                         << " show its picture on the screen";
    }
    window->close();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
