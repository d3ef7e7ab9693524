// "3D Cursor" right-drags on the sample CT made with a mouse driven through
// the X server, as a user's hand drives it: the events reach the program as
// the server delivers them, queued behind slow frames and compressed. Five
// drags at distinct places at each "Resolution." choice, each checked once
// its release has been handled and the frame after it drawn; a drag whose
// moves never arrive, pressed at one place and released at another; a drag
// that leaves the view; a pick that draws each slice view once; and a drag
// followed at once by a click on the other study's tab.
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender2DMath.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoServerMouse.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSlider>
#include <QTabBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

using lumoTest::waitFor;

// The orthographic fit maps model [-1.3, 1.3] onto the view's square.
constexpr float kOrthoBound = 1.3f;
// The right button, as the server numbers it.
constexpr unsigned int kRightButton = 3;
// Long enough for a frame at "8x Rendertarget" on a loaded machine.
constexpr int kFrameWaitMs = 600000;

QMainWindowLumo* g_window = nullptr;
std::unique_ptr<lumoTest::ServerMouse> g_mouse;

QWidgetOpenGL3D* view3D() { return g_window->getCurrentViews().volume3D; }

// Counts the right-button presses and releases the 3D view is handed.
class ButtonCounter : public QObject
{
public:
    int presses = 0;
    int releases = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            ++(event->type() == QEvent::MouseButtonPress ? presses : releases);
        return false;
    }
};

// The view's top-left pixel on the server's screen: the frame buffer's
// pixels are the screen's.
QPoint viewOrigin(QWidget* view)
{
    int x = 0, y = 0;
    g_mouse->windowOrigin(static_cast<unsigned long>(view->winId()), x, y);
    return QPoint(x, y);
}

// A widget point of the view on the server's screen, in its pixels.
QPoint screenPixel(QWidget* view, const QPoint& at)
{
    const double ratio = view->devicePixelRatioF();
    return viewOrigin(view) +
           QPoint(static_cast<int>(std::lround(at.x() * ratio)), static_cast<int>(std::lround(at.y() * ratio)));
}

// Model x, y under a pixel of the view's frame buffer (x right, y down),
// the view unturned.
glm::vec2 modelUnderFramebufferPixel(const lumoRender3D* renderer, const glm::ivec2& pixel)
{
    const float w = static_cast<float>(renderer->getWidth()), h = static_cast<float>(renderer->getHeight());
    const float side = std::min(w, h);
    return glm::vec2((pixel.x + 0.5f - w / 2.0f) / side * 2.0f * kOrthoBound,
                     (h / 2.0f - pixel.y - 0.5f) / side * 2.0f * kOrthoBound);
}

// The model extent of the volume along z (half of it: the box is [-s, s]).
float halfDepth() { return view3D()->getRenderer()->getScaleFactors().z; }

// Waits until the view has been handed `releases` right releases and has
// drawn a frame after the last of them was handled.
bool waitForTheFrameAfterTheRelease(const ButtonCounter& counter, int releases)
{
    QWidgetOpenGL3D* view = view3D();
    if (!waitFor([&] { return counter.releases >= releases; }, kFrameWaitMs))
        return false;
    // The release is handled by the time the event loop runs again.
    QApplication::processEvents();
    const unsigned long handled = view->framesDrawn();
    view->update();
    return waitFor([&] { return view->framesDrawn() > handled; }, kFrameWaitMs);
}

// The first frame of the view begun once the server has taken a step (told
// from the hand's thread) and the view has been handed the release it ends
// with: the frame that follows it, as the user sees it (asked for when none
// is due: a pick's frame asks the others to follow, not itself again).
// Keeps the 3D cursor that frame drew.
class FrameAfterAStep : public QObject
{
public:
    explicit FrameAfterAStep(QWidgetOpenGL3D* view) : m_view(view)
    {
        view->installEventFilter(&m_counter);
        connect(view, &QWidgetOpenGL3D::frameStarted, this, [this] {
            if (m_taken.load() && m_counter.releases > 0 && m_frame == 0)
                m_frame = m_view->framesDrawn() + 1;
        });
        connect(view, &QWidgetOpenGL3D::frameDrawn, this, [this] {
            if (m_frame != 0 && !m_drawn && m_view->framesDrawn() == m_frame) {
                m_drawn = true;
                m_cursor = lumoControl::m_cursorPoint;
            }
        });
    }
    ~FrameAfterAStep() override { m_view->removeEventFilter(&m_counter); }
    void stepTaken() { m_taken.store(true); }
    // Waits until that frame is drawn.
    bool waitForIt()
    {
        if (!waitFor([this] { return m_taken.load() && m_counter.releases > 0; }, kFrameWaitMs))
            return false;
        if (m_frame == 0)
            m_view->update();
        return waitFor([this] { return m_drawn; }, kFrameWaitMs);
    }
    glm::vec3 cursor() const { return m_cursor; }

private:
    QWidgetOpenGL3D* m_view;
    ButtonCounter m_counter;
    std::atomic<bool> m_taken{false};
    unsigned long m_frame = 0;
    bool m_drawn = false;
    glm::vec3 m_cursor{0.0f};
};

// A user's 0.1 s between two steps of the mouse.
void handPause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// The same, with the program running its event loop meanwhile.
void pause()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Checks that the 3D cursor k lies on the head under a screen pixel.
void expectCursorUnder(const glm::vec3& k, const QPoint& onScreen, const QPoint& viewOrigin, const std::string& what)
{
    const lumoRender3D* renderer = view3D()->getRenderer();
    const glm::ivec2 pixel(onScreen.x() - viewOrigin.x(), onScreen.y() - viewOrigin.y());
    const glm::vec2 want = modelUnderFramebufferPixel(renderer, pixel);
    const float side = static_cast<float>(std::min(renderer->getWidth(), renderer->getHeight()));
    const float tolerance = 2.5f * 2.0f * kOrthoBound / side;
    EXPECT_NEAR(k.x, want.x, tolerance) << what;
    EXPECT_NEAR(k.y, want.y, tolerance) << what;
    EXPECT_LT(k.z, halfDepth()) << what;
    EXPECT_GT(k.z, 0.2f * halfDepth()) << what << ": the cursor is not on the head";
}

void OpenTheSampleCTAndTurnTheCursorOn()
{
    ASSERT_TRUE(g_mouse && g_mouse->isOpen()) << "no X server with XTest";
    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    lumoTest::openFolderAsUser(*g_window, study + "/CT");
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_NE(view3D(), nullptr);
    ASSERT_TRUE(waitFor([] { return view3D()->testAttribute(Qt::WA_Mapped) && view3D()->framesDrawn() > 0; }));
    QCheckBox* cursor = g_window->tab3DTools()->get3DCursorCheckBox();
    ASSERT_TRUE(cursor->isEnabled());
    if (!cursor->isChecked())
        cursor->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnable3DCursorOnSurface());
}

// Five places on the head's face, some way from each other and from the
// centre, as offsets in view heights.
const float kPlaces[5][2] = {{-0.16f, -0.12f}, {0.17f, 0.11f}, {0.02f, -0.18f}, {-0.12f, 0.15f}, {0.15f, -0.05f}};

void FiveServerDragsLandUnderTheirReleaseAtEveryResolution()
{
    QWidgetOpenGL3D* view = view3D();
    auto* resolution = g_window->tabViewerTools()->findChild<QComboBox*>("m_comboBoxFBOSize");
    ASSERT_NE(resolution, nullptr);
    const int kept = resolution->currentIndex();
    for (const char* setting : {"Rendertarget", "2x Rendertarget", "4x Rendertarget", "8x Rendertarget"}) {
        const int index = resolution->findText(QString::fromLatin1(setting));
        ASSERT_GE(index, 0) << setting;
        resolution->setCurrentIndex(index);
        const int h = view->height();
        const QPoint centre(view->width() / 2, h / 2);
        const QPoint origin = viewOrigin(view);
        int n = 0;
        for (const auto& place : kPlaces) {
            ++n;
            const std::string what = std::string(setting) + " at ratio " + std::to_string(view->devicePixelRatioF()) +
                                     ", drag " + std::to_string(n);
            const QPoint start = screenPixel(view, centre + QPoint(static_cast<int>(place[0] * h),
                                                                   static_cast<int>(place[1] * h)));
            // As a user's hand, on its own time while the program works: to
            // the place, press, five one-pixel moves 0.1 s apart, release.
            const QPoint at = start + QPoint(5, 2);
            FrameAfterAStep after(view);
            std::thread hand([start, &after] {
                lumoTest::ServerMouse mouse;
                mouse.moveTo(start.x(), start.y());
                handPause();
                mouse.press(kRightButton);
                for (int step = 1; step <= 5; ++step) {
                    handPause();
                    mouse.moveTo(start.x() + step, start.y() + step / 2);
                }
                handPause();
                mouse.release(kRightButton);
                mouse.sync();
                after.stepTaken();
            });
            const bool drawn = after.waitForIt();
            hand.join();
            ASSERT_TRUE(drawn) << what;
            expectCursorUnder(after.cursor(), at, origin, what);
        }
    }
    resolution->setCurrentIndex(kept);
}

// Pressed at A, released at B, and not one move delivered in between (as
// when the moves queued behind slow frames are lost): the cursor ends under
// B, where only the release was seen.
void ADragWhoseMovesAreAllLostEndsUnderItsRelease()
{
    QWidgetOpenGL3D* view = view3D();
    ButtonCounter counter;
    view->installEventFilter(&counter);
    const int h = view->height();
    const QPoint centre(view->width() / 2, h / 2);
    const QPoint origin = viewOrigin(view);
    const QPoint a = screenPixel(view, centre + QPoint(-h / 6, -h / 8));
    const QPoint b = screenPixel(view, centre + QPoint(h / 6, h / 9));
    g_mouse->moveTo(a.x(), a.y());
    pause();
    g_mouse->press(kRightButton);
    g_mouse->sync();
    ASSERT_TRUE(waitFor([&] { return counter.presses >= 1; }, kFrameWaitMs));
    // The release reaches the program straight after the jump, with the
    // moves between them left out: the server's motion events are filtered
    // out here before the view sees them.
    class DropMoves : public QObject
    {
    public:
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseMove; }
    } drop;
    view->installEventFilter(&drop);
    g_mouse->moveTo(b.x(), b.y());
    g_mouse->release(kRightButton);
    ASSERT_TRUE(waitForTheFrameAfterTheRelease(counter, 1));
    view->removeEventFilter(&drop);
    view->removeEventFilter(&counter);
    expectCursorUnder(lumoControl::m_cursorPoint, b, origin, "pressed at A, released at B");
}

// A right-button drag handed to the view before its next frame (the events
// queued behind a slow one): pressed at A, moved to B, then out of the
// view's square to the right and released there. The cursor ends under B,
// the last point of the drag in the view.
void ADragLeavingTheViewKeepsItsLastPointInIt()
{
    QWidgetOpenGL3D* view = view3D();
    const int h = view->height();
    const QPoint centre(view->width() / 2, h / 2);
    const QPoint a = centre + QPoint(-h / 7, h / 9);
    const QPoint b = centre + QPoint(h / 8, -h / 10);
    // Beyond the square: the 3D view is wider than high.
    const QPoint out(std::min(view->width() - 2, centre.x() + h / 2 + 20), centre.y());
    ASSERT_GT(view->width(), h + 40) << "the view has room beside its square";
    lumoTest::sendMouse(view, QEvent::MouseButtonPress, a, Qt::RightButton);
    for (const QPoint& at : {b, out}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    lumoTest::sendMouse(view, QEvent::MouseButtonRelease, out, Qt::RightButton);
    ASSERT_TRUE(view->getRenderer()->hasPendingPick());
    ASSERT_TRUE(waitFor([&] { return !view->getRenderer()->hasPendingPick(); }, kFrameWaitMs));
    expectCursorUnder(lumoControl::m_cursorPoint, screenPixel(view, b), viewOrigin(view),
                      "the drag's last point in the view");
}

// A pick moves the slices: each slice view draws once for it, and the 3D
// view, which drew the pick, is not drawn again. (The first pick also moves
// the focus to the 3D view, whose border then changes: not counted.)
void APickDrawsEachSliceViewOnce()
{
    QWidgetOpenGL3D* view = view3D();
    const lumoTabViews& views = g_window->datasetTabs().at(0).views;
    QWidgetOpenGL* const all[] = {view, views.volumeAxial, views.volumeSagittal, views.volumeCoronal};
    const int h = view->height();
    const QPoint centre(view->width() / 2, h / 2);
    bool first = true;
    for (const QPoint& at : {centre, centre + QPoint(-h / 6, h / 8), centre + QPoint(h / 7, -h / 9)}) {
        // Nothing else under way.
        for (int i = 0; i < 5; ++i)
            pause();
        unsigned long shown[4];
        for (int i = 0; i < 4; ++i)
            shown[i] = all[i]->framesShown();
        const unsigned int slices[3] = {views.volumeAxial->getRenderer()->getSliceIndex(),
                                        views.volumeSagittal->getRenderer()->getSliceIndex(),
                                        views.volumeCoronal->getRenderer()->getSliceIndex()};
        lumoTest::sendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton);
        lumoTest::sendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton);
        ASSERT_TRUE(waitFor([&] { return !view->getRenderer()->hasPendingPick(); }, kFrameWaitMs));
        ASSERT_TRUE(waitFor([&] { return views.volumeCoronal->framesShown() > shown[3]; }, kFrameWaitMs));
        for (int i = 0; i < 10; ++i)
            pause();
        if (first) {
            first = false;
            continue;
        }
        EXPECT_NE(views.volumeAxial->getRenderer()->getSliceIndex() != slices[0] ||
                      views.volumeSagittal->getRenderer()->getSliceIndex() != slices[1] ||
                      views.volumeCoronal->getRenderer()->getSliceIndex() != slices[2],
                  false)
            << "the pick moves the slices";
        const char* names[4] = {"3D", "axial", "sagittal", "coronal"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(all[i]->framesShown() - shown[i], 1u) << names[i] << " frames shown for one pick";
    }
}

// The centre of a dataset tab's title on the server's screen.
QPoint tabOnScreen(int index)
{
    QTabBar* bar = g_window->getDatasetTabWidget()->tabBar();
    const QPoint inWindow = bar->mapTo(g_window, bar->tabRect(index).center());
    const double ratio = g_window->devicePixelRatioF();
    int x = 0, y = 0;
    g_mouse->windowOrigin(static_cast<unsigned long>(g_window->winId()), x, y);
    return QPoint(x + static_cast<int>(std::lround(inWindow.x() * ratio)),
                  y + static_cast<int>(std::lround(inWindow.y() * ratio)));
}

// A left click through the server.
void clickOnScreen(lumoTest::ServerMouse& mouse, const QPoint& at)
{
    mouse.moveTo(at.x(), at.y());
    mouse.press(1);
    mouse.release(1);
    mouse.sync();
}

// The slices of a tab: its three slice views' and, for the current tab,
// its sliders'.
struct TabSlices
{
    int views[3];
    int record[3];
};

TabSlices slicesOf(int position)
{
    const lumoDatasetTab& tab = g_window->datasetTabs().at(position);
    TabSlices s{};
    const QWidgetOpenGL2D* views[3] = {tab.views.volumeAxial, tab.views.volumeSagittal, tab.views.volumeCoronal};
    for (int i = 0; i < 3; ++i)
        s.views[i] = static_cast<int>(views[i]->getRenderer()->getSliceIndex());
    s.record[0] = tab.tools2D.axialSlice;
    s.record[1] = tab.tools2D.sagittalSlice;
    s.record[2] = tab.tools2D.coronalSlice;
    return s;
}

void OpenTheSampleMRBesideTheCT()
{
    if (g_window->getNumberOfTabs() < 2) {
        const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
        lumoTest::openFolderAsUser(*g_window, study + "/MR");
    }
    ASSERT_EQ(g_window->getNumberOfTabs(), 2);
    g_window->getDatasetTabWidget()->setCurrentIndex(0);
    ASSERT_TRUE(waitFor([] { return view3D()->isVisible() && view3D()->framesShown() > 0; }));
    // "3D Cursor" on with both studies open and the CT's tab current.
    QCheckBox* cursor = g_window->tab3DTools()->get3DCursorCheckBox();
    if (!cursor->isChecked())
        cursor->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnable3DCursorOnSurface());
}

// Picked at A and settled; dragged from C to B in ten moves 0.05 s apart
// and released; the MR tab clicked 0.05 s later and the CT tab 5 s after
// that: the CT tab shows B, its cross and its three slices, and the MR tab
// kept its own slices. Frames slower than the hand (at "8x Rendertarget")
// put the click behind the drag's last frame.
void ADragThenATabSwitchLandsInTheDraggedTab()
{
    QWidgetOpenGL3D* view = view3D();
    auto* resolution = g_window->tabViewerTools()->findChild<QComboBox*>("m_comboBoxFBOSize");
    ASSERT_NE(resolution, nullptr);
    const int kept = resolution->currentIndex();
    QSlider* sliders[3] = {g_window->tab2DTools()->findChild<QSlider*>("m_sliderAxialSlice"),
                           g_window->tab2DTools()->findChild<QSlider*>("m_sliderSagitalSlice"),
                           g_window->tab2DTools()->findChild<QSlider*>("m_sliderCoronalSlice")};
    for (QSlider* slider : sliders)
        ASSERT_NE(slider, nullptr);
    for (const char* setting : {"Rendertarget", "8x Rendertarget"}) {
        SCOPED_TRACE(setting);
        resolution->setCurrentIndex(resolution->findText(QString::fromLatin1(setting)));
        const int h = view->height();
        const QPoint centre(view->width() / 2, h / 2);
        const QPoint origin = viewOrigin(view);
        const QPoint a = screenPixel(view, centre + QPoint(-h / 7, -h / 9));
        const QPoint c = screenPixel(view, centre + QPoint(h / 8, -h / 7));
        const QPoint b = screenPixel(view, centre + QPoint(-h / 9, h / 7));

        ButtonCounter counter;
        view->installEventFilter(&counter);
        g_mouse->moveTo(a.x(), a.y());
        pause();
        g_mouse->press(kRightButton);
        g_mouse->release(kRightButton);
        g_mouse->sync();
        ASSERT_TRUE(waitForTheFrameAfterTheRelease(counter, 1));
        view->removeEventFilter(&counter);
        for (int i = 0; i < 10; ++i)
            pause();
        expectCursorUnder(lumoControl::m_cursorPoint, a, origin, "A");
        const TabSlices mrBefore = slicesOf(1);

        std::atomic<bool> done{false};
        std::thread hand([&] {
            lumoTest::ServerMouse mouse;
            mouse.moveTo(c.x(), c.y());
            handPause();
            mouse.press(kRightButton);
            for (int step = 1; step <= 10; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                mouse.moveTo(c.x() + (b.x() - c.x()) * step / 10, c.y() + (b.y() - c.y()) * step / 10);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            mouse.release(kRightButton);
            mouse.sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            clickOnScreen(mouse, tabOnScreen(1));
            std::this_thread::sleep_for(std::chrono::seconds(5));
            clickOnScreen(mouse, tabOnScreen(0));
            done.store(true);
        });
        const bool clicked = waitFor([&] { return done.load(); }, kFrameWaitMs);
        hand.join();
        ASSERT_TRUE(clicked);
        // Back on CT: its views drawn after every event the hand made.
        ASSERT_TRUE(waitFor([] { return g_window->getCurrentTabIndex() == 0; }, kFrameWaitMs));
        ASSERT_TRUE(waitFor([&] { return !view->getRenderer()->hasPendingPick(); }, kFrameWaitMs));
        const unsigned long drawn = view->framesDrawn();
        view->update();
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > drawn; }, kFrameWaitMs));
        for (int i = 0; i < 10; ++i)
            pause();

        expectCursorUnder(lumoControl::m_cursorPoint, b, origin, "B, after the tab switch");
        const glm::vec3 k = lumoControl::m_cursorPoint, picked = view->getRenderer()->getPickedCursor();
        EXPECT_TRUE(k == picked) << "the cross (" << k.x << ", " << k.y << ", " << k.z << ") is the pick made ("
                                 << picked.x << ", " << picked.y << ", " << picked.z << ")";
        const TabSlices ct = slicesOf(0);
        const lumoTabViews& views = g_window->datasetTabs().at(0).views;
        const QWidgetOpenGL2D* views2D[3] = {views.volumeAxial, views.volumeSagittal, views.volumeCoronal};
        const char* names[3] = {"axial", "sagittal", "coronal"};
        for (int i = 0; i < 3; ++i) {
            const lumoRender2D* renderer = views2D[i]->getRenderer();
            EXPECT_EQ(ct.views[i], static_cast<int>(lumoSlice2D::followSliceIndex(renderer->viewGeometry(),
                                                                                  lumoControl::m_cursorPoint)))
                << names[i] << " slice and the cross";
            EXPECT_EQ(sliders[i]->value(), ct.views[i]) << names[i] << " slider";
            EXPECT_EQ(ct.record[i], ct.views[i]) << names[i] << " slice kept for the tab";
        }
        const TabSlices mr = slicesOf(1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mr.record[i], mrBefore.record[i]) << names[i] << " slice of the MR tab";
    }
    resolution->setCurrentIndex(kept);
}

// Each case opens the sample CT when no tab is open yet: either runs alone.
void OpenTheSampleCTOnce()
{
    if (g_window->getNumberOfTabs() == 0)
        OpenTheSampleCTAndTurnTheCursorOn();
    // The CT's tab, whichever case came before.
    g_window->getDatasetTabWidget()->setCurrentIndex(0);
}

TEST(AppEndToEndServerPicks, FiveDragsThroughTheXServerAtEveryResolution)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTOnce", OpenTheSampleCTOnce},
        {"FiveServerDragsLandUnderTheirReleaseAtEveryResolution", FiveServerDragsLandUnderTheirReleaseAtEveryResolution},
    });
}

TEST(AppEndToEndServerPicks, ADragWhoseMovesAreAllLost)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTOnce", OpenTheSampleCTOnce},
        {"ADragWhoseMovesAreAllLostEndsUnderItsRelease", ADragWhoseMovesAreAllLostEndsUnderItsRelease},
    });
}

TEST(AppEndToEndServerPicks, ADragLeavingTheView)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTOnce", OpenTheSampleCTOnce},
        {"ADragLeavingTheViewKeepsItsLastPointInIt", ADragLeavingTheViewKeepsItsLastPointInIt},
    });
}

TEST(AppEndToEndServerPicks, APickDrawsEachSliceViewOnce)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTOnce", OpenTheSampleCTOnce},
        {"APickDrawsEachSliceViewOnce", APickDrawsEachSliceViewOnce},
    });
}

TEST(AppEndToEndServerPicks, ADragThenATabSwitch)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTOnce", OpenTheSampleCTOnce},
        {"OpenTheSampleMRBesideTheCT", OpenTheSampleMRBesideTheCT},
        {"ADragThenATabSwitchLandsInTheDraggedTab", ADragThenATabSwitchLandsInTheDraggedTab},
    });
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.before = [] {
        g_window = lumoTest::showMainWindow();
        g_window->move(0, 0);
        QApplication::processEvents();
        g_mouse.reset(new lumoTest::ServerMouse());
        return -1;
    };
    settings.after = [] {
        g_mouse.reset();
        delete g_window;
        g_window = nullptr;
        lumoTest::makeCurrent();
    };
}
