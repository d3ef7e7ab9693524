// The eraser and "Enable visibility of deeper tissue" on phantoms of known
// geometry, opened and used through the window and its dialogs: the eraser
// leaves no voxel standing under its square, through the whole depth, at
// the window's default size and maximised; the red square it draws is what
// it carves; a stroke made through the X server with no pause between the
// moves is carved end to end; the dialog shows and sets the eraser of the
// tab on screen, and once it is closed no tab carves; the measured depth
// below the surface the rays meet is transparent, and rays that meet nothing
// keep the background.
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoOwnScreen.h"
#include "tests/support/lumoServerMouse.h"
#include "tests/support/lumoTestMain.h"
#include "tests/ui/test_app_dialogs_common.h"

#include "renderer/lumoControl.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogTF.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDialogScript.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

using dialogsTest::renderView;
using lumoTest::sendMouse;
using lumoTest::waitFor;

// Stored CT samples are HU + 1024 (the series' rescale).
constexpr int kShift = 1024;

// An axial CT series of nx x ny x nz voxels of 1 mm, hu(x, y, z) in HU.
std::string writeVolume(const std::string& name, int nx, int ny, int nz, const std::function<int(int, int, int)>& hu)
{
    std::vector<fixtures::DicomImageSpec> slices;
    for (int z = 0; z < nz; ++z) {
        fixtures::DicomImageSpec s;
        s.rows = static_cast<uint16_t>(ny);
        s.cols = static_cast<uint16_t>(nx);
        s.bitsStored = 12;
        s.highBit = 11;
        s.position = std::array<double, 3>{0.0, 0.0, double(z)};
        s.sliceThickness = 1.0;
        s.instanceNumber = z + 1;
        s.sliceLocation = double(z);
        s.rescaleSlope = std::string("1");
        s.rescaleIntercept = std::string("-1024");
        s.pixels.resize(static_cast<size_t>(nx) * ny);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                s.pixels[static_cast<size_t>(y) * nx + x] = static_cast<uint16_t>(hu(x, y, z) + kShift);
        slices.push_back(s);
    }
    const std::string folder = fixtures::scratchDir(name);
    fixtures::writeSeries(folder, slices);
    return folder;
}

template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// What a pixel of the 3D view shows: the background grey, or the channel
// that stands out.
enum class Shown { Background, Red, Green, Blue, Other };

Shown shownAt(const QImage& image, int x, int y)
{
    const QColor c(image.pixel(x, y));
    if (std::abs(c.red() - 128) <= 3 && std::abs(c.green() - 128) <= 3 && std::abs(c.blue() - 128) <= 3)
        return Shown::Background;
    const int r = c.red(), g = c.green(), b = c.blue();
    if (r > 150 && g < 80 && b < 80)
        return Shown::Red;
    if (g > 150 && r < 80 && b < 80)
        return Shown::Green;
    if (b > 150 && r < 80 && g < 80)
        return Shown::Blue;
    return Shown::Other;
}

void PrintTo(Shown s, std::ostream* os)
{
    switch (s) {
    case Shown::Background: *os << "the background"; break;
    case Shown::Red: *os << "red"; break;
    case Shown::Green: *os << "green"; break;
    case Shown::Blue: *os << "blue"; break;
    default: *os << "another colour"; break;
    }
}

// One window for the cases (the data manager keeps one list for the
// process); each case opens its phantom in it and removes its tab again.
class AppEraserAndDepth : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::setlocale(LC_NUMERIC, "C");
        s_window = lumoTest::showMainWindow();
        s_defaultSize = s_window->size();
    }

    static void TearDownTestSuite()
    {
        delete s_window;
        s_window = nullptr;
    }

    void TearDown() override
    {
        while (s_window->getNumberOfTabs() > 0)
            s_window->removeTab(s_window->getNumberOfTabs() - 1);
        s_window->resize(s_defaultSize);
        QApplication::processEvents();
    }

    QMainWindowLumo& window() { return *s_window; }

    // Opens a folder as a user does (its tab becomes the last and current
    // one); the tab's views drawn at least once.
    void open(const std::string& folder)
    {
        const int tabs = window().getNumberOfTabs();
        lumoTest::openFolderAsUser(window(), QString::fromStdString(folder));
        ASSERT_EQ(window().getNumberOfTabs(), tabs + 1);
        ASSERT_TRUE(dialogsTest::waitMapped(view3D(tabs)));
    }

    QWidgetOpenGL3D* view3D(int tab = 0) { return window().datasetTabs().volumeViews3D().value(tab, nullptr); }
    lumoAcquisition* volume(int tab = 0) { return view3D(tab)->getRenderer()->getAcquisition(); }

    std::vector<unsigned short> voxels(int tab = 0)
    {
        const lumoAcquisition* a = volume(tab);
        const size_t n = size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2);
        return std::vector<unsigned short>(a->getImageBuffer(), a->getImageBuffer() + n);
    }

    // A widget point of the view at a pixel of its frame buffer (its
    // picture): on a scaled screen a widget pixel is more than one.
    static QPoint widgetPoint(QWidget* view, const QPoint& pixel)
    {
        const double ratio = view->devicePixelRatioF();
        return QPoint(int(std::lround(pixel.x() / ratio)), int(std::lround(pixel.y() / ratio)));
    }

    // The pixel of the frame buffer a widget point is picked at.
    static QPoint framebufferPixel(QWidget* view, const QPoint& at)
    {
        const double ratio = view->devicePixelRatioF();
        return QPoint(int(std::lround(at.x() * ratio)), int(std::lround(at.y() * ratio)));
    }

    // A right-button drag across a tab's 3D view, press to release, through
    // the given widget points.
    void rightDrag(const std::vector<QPoint>& points, int tab = 0)
    {
        QWidgetOpenGL3D* view = view3D(tab);
        sendMouse(view, QEvent::MouseButtonPress, points.front(), Qt::RightButton);
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(points[i]), QPointF(view->mapToGlobal(points[i])), Qt::NoButton,
                             Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
        }
        sendMouse(view, QEvent::MouseButtonRelease, points.back(), Qt::RightButton);
        // The view's next frame makes the picks.
        ASSERT_TRUE(lumoTest::waitFor([view] { return !view->getRenderer()->hasPendingPick(); }));
    }

    static QMainWindowLumo* s_window;
    static QSize s_defaultSize;
};

QMainWindowLumo* AppEraserAndDepth::s_window = nullptr;
QSize AppEraserAndDepth::s_defaultSize;

// The slab phantom: an in-plane grid of 256 voxels of 1 mm, as CT slices
// have, finer than the default 3D view, where a pixel spans about 1.24
// voxels (rays a pixel apart passed voxels by); tissue 4 slices deep over
// [16, 240) on x and y.
constexpr int kSide = 256, kSlices = 4, kTissueFrom = 16, kTissueTo = 240;

std::string writeSlab(const std::string& name, int side = kSide, int slices = kSlices)
{
    const int from = kTissueFrom * side / kSide, to = kTissueTo * side / kSide;
    return writeVolume(name, side, side, slices, [from, to](int x, int y, int) {
        const bool inside = x >= from && x < to && y >= from && y < to;
        return inside ? 40 : -1000;
    });
}

// How the view shows the slab: the first pixel of the tissue along the
// picture's middle row and the voxels a pixel spans.
struct SlabScale
{
    int left = -1;
    double voxelsPerPixel = 0.0;
};

SlabScale slabScale(const QImage& picture)
{
    const int w = picture.width(), h = picture.height();
    const QRgb background = picture.pixel(0, h / 2);
    SlabScale scale;
    int right = -1;
    for (int x = 0; x < w; ++x)
        if (picture.pixel(x, h / 2) != background) {
            scale.left = scale.left < 0 ? x : scale.left;
            right = x;
        }
    if (right - scale.left > 100)
        scale.voxelsPerPixel = double(kTissueTo - kTissueFrom) / (right - scale.left + 1);
    return scale;
}

// The hole carved into the slab: its box on the first slice, the voxels
// left standing in that box and the voxels where another slice differs
// from the first.
struct Hole
{
    int x0 = kSide, x1 = -1, y0 = kSide, y1 = -1;
    int standing = 0, differing = 0;
    bool carved() const { return x1 >= x0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    double centreX() const { return (x0 + x1 + 1) / 2.0; }
    double centreY() const { return (y0 + y1 + 1) / 2.0; }
};

Hole holeIn(const std::vector<unsigned short>& loaded, const std::vector<unsigned short>& carved)
{
    auto zeroed = [&](int x, int y, int z) {
        const size_t i = (size_t(z) * kSide + y) * kSide + x;
        return carved[i] == 0 && loaded[i] != 0;
    };
    Hole hole;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (zeroed(x, y, 0)) {
                hole.x0 = std::min(hole.x0, x), hole.x1 = std::max(hole.x1, x);
                hole.y0 = std::min(hole.y0, y), hole.y1 = std::max(hole.y1, y);
            }
    for (int z = 0; z < kSlices; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool inHole = x >= hole.x0 && x <= hole.x1 && y >= hole.y0 && y <= hole.y1;
                hole.standing += inHole && !zeroed(x, y, z);
                hole.differing += zeroed(x, y, z) != zeroed(x, y, 0);
            }
    return hole;
}

// A clean hole: no voxel standing in its box, the same in every slice.
void expectClean(const Hole& hole)
{
    EXPECT_EQ(hole.standing, 0) << "voxels left in the hole [" << hole.x0 << ", " << hole.x1 << "] x [" << hole.y0
                                << ", " << hole.y1 << "]";
    EXPECT_EQ(hole.differing, 0) << "the cut goes through the whole depth";
}

// The box of the red pixels of a picture (x0, y0, x1, y1; x1 < x0 for none).
QRect redSquare(const QImage& picture)
{
    int x0 = picture.width(), x1 = -1, y0 = picture.height(), y1 = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (shownAt(picture, x, y) == Shown::Red) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

TEST_F(AppEraserAndDepth, TheEraserLeavesNoVoxelStandingUnderItsSquare)
{
    open(writeSlab("eraser_slab"));
    const std::vector<unsigned short> loaded = voxels();

    // Extra Tools > Eraser, size "6x" (a square of 23 pixels), enabled.
    child<QAction>(&window(), "actionEraser")->trigger();
    QDialogEraser* dialog = window().dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("6x");
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnableEraser());

    const struct
    {
        const char* name;
        bool maximised;
    } cases[] = {{"default window", false}, {"maximised", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.maximised) {
            // What maximising gives (no window manager runs here).
            const QSize before = view3D()->size();
            window().setGeometry(window().screen()->availableGeometry());
            ASSERT_TRUE(waitFor([&] { return view3D()->size() != before; }));
        }
        QWidgetOpenGL3D* view = view3D();
        // The scale of the view, from its picture: the tissue's pixels along
        // the middle row.
        const QImage picture = renderView(view);
        const int w = picture.width(), h = picture.height();
        const SlabScale scale = slabScale(picture);
        ASSERT_GT(scale.voxelsPerPixel, 0.0);

        // A drag of 20 widget pixels to the right across the middle.
        const QPoint from = widgetPoint(view, QPoint(w / 2, h / 2)) - QPoint(10, 0);
        rightDrag({from, from + QPoint(10, 0), from + QPoint(20, 0)});
        const int dragged = framebufferPixel(view, from + QPoint(20, 0)).x() - framebufferPixel(view, from).x();

        // The hole: the same in every slice, and no voxel left in it; the
        // width of the brush, 23 pixels high and 23 + the drag wide, centred
        // under the drag (the view's y runs against the volume's).
        const Hole hole = holeIn(loaded, voxels());
        ASSERT_TRUE(hole.carved()) << "the drag must carve";
        expectClean(hole);
        EXPECT_NEAR(hole.height(), 23 * scale.voxelsPerPixel, 2.0);
        EXPECT_NEAR(hole.width(), (23 + dragged) * scale.voxelsPerPixel, 2.0);
        const double middle = framebufferPixel(view, from).x() + dragged / 2.0;
        EXPECT_NEAR(hole.centreX(), kTissueFrom + (middle + 0.5 - scale.left) * scale.voxelsPerPixel, 2.0);

        // The (hidden) reset brings the voxels back for the next case.
        dialog->on_m_pushButtonReset_clicked();
        ASSERT_EQ(voxels(), loaded);
    }
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    dialog->hide();
}

// A click (a press and its release at one place) carves the square the
// eraser then draws in red: 23 pixels a side for "6x", centred on the
// clicked pixel, and the hole is those pixels' voxels, at the view's own
// resolution and at "4x Rendertarget", and zoomed in 1.5 times.
TEST_F(AppEraserAndDepth, TheRedSquareIsWhatTheEraserCarves)
{
    open(writeSlab("eraser_square"));
    const std::vector<unsigned short> loaded = voxels();
    child<QAction>(&window(), "actionEraser")->trigger();
    QDialogEraser* dialog = window().dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("6x");
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    QWidgetOpenGL3D* view = view3D();
    ASSERT_TRUE(view->getRenderer()->getEnableEraser());
    auto* resolution = window().tabViewerTools()->findChild<QComboBox*>("m_comboBoxFBOSize");
    ASSERT_NE(resolution, nullptr);

    const struct
    {
        const char* name;
        const char* resolution;
        bool zoomed;
    } cases[] = {{"the view's resolution", "Rendertarget", false},
                 {"4x Rendertarget", "4x Rendertarget", false},
                 {"zoomed in", "Rendertarget", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolution->setCurrentIndex(resolution->findText(QString::fromLatin1(c.resolution)));
        if (c.zoomed) {
            // The zoom tool, dragged 150 widget pixels down: 1.3 times.
            child<QRadioButton>(window().tab3DTools(), "m_radioButtonMouseScale3D")->click();
            const QPoint at(view->width() / 2, view->height() / 4);
            sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
            QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, 150)),
                             QPointF(view->mapToGlobal(at + QPoint(0, 150))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            sendMouse(view, QEvent::MouseButtonRelease, at + QPoint(0, 150), Qt::LeftButton);
        }
        const SlabScale scale = slabScale(renderView(view));
        ASSERT_GT(scale.voxelsPerPixel, 0.0);

        // A click right of the middle, on the middle row.
        const QImage before = renderView(view);
        const QPoint at = widgetPoint(view, QPoint(before.width() / 2, before.height() / 2)) + QPoint(30, 0);
        rightDrag({at, at});
        const QPoint pixel = framebufferPixel(view, at);
        const QImage picture = renderView(view);
        const QRect square = redSquare(picture);
        EXPECT_EQ(square.width(), 23);
        EXPECT_EQ(square.height(), 23);
        // On the clicked pixel (the window's rows are counted from the
        // other edge: the carve's row may be the one above).
        EXPECT_EQ(square.center().x(), pixel.x());
        EXPECT_NEAR(square.center().y(), pixel.y(), 1);

        const Hole hole = holeIn(loaded, voxels());
        ASSERT_TRUE(hole.carved());
        expectClean(hole);
        // The carve takes the voxels whose centres the square covers, and
        // those the rays through its pixels cross: at most a voxel more.
        EXPECT_NEAR(hole.width(), 23 * scale.voxelsPerPixel, 1.5);
        EXPECT_NEAR(hole.height(), 23 * scale.voxelsPerPixel, 1.5);
        EXPECT_NEAR(hole.centreX(), kTissueFrom + (square.center().x() + 0.5 - scale.left) * scale.voxelsPerPixel, 1.0);
        // The middle row shows the middle of the volume.
        EXPECT_NEAR(std::abs(hole.centreY() - kSide / 2.0),
                    std::abs(square.center().y() + 0.5 - picture.height() / 2.0) * scale.voxelsPerPixel, 1.0);

        dialog->on_m_pushButtonReset_clicked();
        ASSERT_EQ(voxels(), loaded);
        if (c.zoomed)
            child<QPushButton>(window().tab3DTools(), "m_pushButtonResetMouseTools3D")->click();
    }
    resolution->setCurrentIndex(resolution->findText("Rendertarget"));
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    dialog->hide();
}

// A stroke of 70 pixels in moves of 2 made through the X server with no
// pause between them: the moves queued behind the slow frames of "6x" are
// merged, and the hole still runs from the press to the release, one band
// as wide as the square, and no wider. On a loaded machine few of the
// moves reach the program.
TEST_F(AppEraserAndDepth, AStrokeWithoutPausesIsCarvedEndToEnd)
{
    // No other test's window over the view while the hand is on it.
    if (!lumoTest::onOwnScreen(QSize(1600, 1000)))
        return;
    lumoTest::ServerMouse hand;
    ASSERT_TRUE(hand.isOpen()) << "no X server with XTest";
    open(writeSlab("eraser_stroke"));
    const std::vector<unsigned short> loaded = voxels();
    child<QAction>(&window(), "actionEraser")->trigger();
    QDialogEraser* dialog = window().dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("6x");
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    QWidgetOpenGL3D* view = view3D();
    ASSERT_TRUE(view->getRenderer()->getEnableEraser());
    // The dialog stays on top: out of the stroke's way.
    dialog->move(window().geometry().right() - dialog->width(), window().geometry().bottom() - dialog->height());
    QApplication::processEvents();

    const QImage picture = renderView(view);
    const SlabScale scale = slabScale(picture);
    ASSERT_GT(scale.voxelsPerPixel, 0.0);
    // The view's top-left pixel on the server's screen: its frame buffer's
    // pixels are the screen's.
    int originX = 0, originY = 0;
    hand.windowOrigin(static_cast<unsigned long>(view->winId()), originX, originY);
    const QPoint start(originX + picture.width() / 2 - 35, originY + picture.height() / 2);
    constexpr int kMoves = 35, kStep = 2, kRightButton = 3;

    struct Releases : QObject
    {
        std::atomic<int> count{0};
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                ++count;
            return false;
        }
    } releases;
    view->installEventFilter(&releases);
    std::atomic<bool> done{false};
    std::thread stroke([&] {
        lumoTest::ServerMouse mouse;
        mouse.moveTo(start.x(), start.y());
        mouse.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        mouse.press(kRightButton);
        for (int i = 1; i <= kMoves; ++i)
            mouse.moveTo(start.x() + i * kStep, start.y());
        mouse.release(kRightButton);
        mouse.sync();
        done.store(true);
    });
    const bool released = waitFor([&] { return done.load() && releases.count.load() > 0; }, 600000);
    stroke.join();
    ASSERT_TRUE(released);
    // The frame after the release makes its pick.
    QApplication::processEvents();
    ASSERT_TRUE(waitFor([&] { return !view->getRenderer()->hasPendingPick(); }, 600000));
    view->removeEventFilter(&releases);

    const Hole hole = holeIn(loaded, voxels());
    ASSERT_TRUE(hole.carved());
    expectClean(hole);
    const int length = kMoves * kStep;
    EXPECT_NEAR(hole.width(), (23 + length) * scale.voxelsPerPixel, 2.0) << "from the press to the release";
    EXPECT_NEAR(hole.height(), 23 * scale.voxelsPerPixel, 2.0) << "no wider than the square";
    const double middle = start.x() - originX + length / 2.0;
    EXPECT_NEAR(hole.centreX(), kTissueFrom + (middle + 0.5 - scale.left) * scale.voxelsPerPixel, 2.0);

    dialog->on_m_pushButtonReset_clicked();
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    dialog->hide();
}

// Two volumes open. The dialog shows the eraser of the tab on screen, sets
// only that one, and once it is closed (by its button or the title bar)
// no tab's eraser is on: a right-drag carves nothing anywhere.
TEST_F(AppEraserAndDepth, TheDialogShowsAndSetsTheEraserOfTheTabOnScreen)
{
    open(writeSlab("eraser_tab_first", 64, 4));
    const std::vector<unsigned short> firstLoaded = voxels(0);
    child<QAction>(&window(), "actionEraser")->trigger();
    QDialogEraser* dialog = window().dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto* enable = child<QCheckBox>(dialog, "m_checkBoxEnable");
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("6x");
    enable->click();
    ASSERT_TRUE(view3D(0)->getRenderer()->getEnableEraser());

    // A second study opened: its tab becomes current, and the dialog shows
    // its eraser, off.
    open(writeSlab("eraser_tab_second", 64, 4));
    const std::vector<unsigned short> secondLoaded = voxels(1);
    ASSERT_EQ(window().getCurrentTabIndex(), 1);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(view3D(1)->getRenderer()->getEnableEraser());

    // "Close" there: no tab's eraser stays on.
    child<QPushButton>(dialog, "m_pushButtonClose")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(view3D(0)->getRenderer()->getEnableEraser());
    EXPECT_FALSE(view3D(1)->getRenderer()->getEnableEraser());
    window().getDatasetTabWidget()->setCurrentIndex(0);
    const QPoint middle(view3D(0)->width() / 2, view3D(0)->height() / 2);
    rightDrag({middle, middle + QPoint(10, 0)}, 0);
    EXPECT_TRUE(voxels(0) == firstLoaded) << "carved with the dialog closed";

    // Opened again on the first tab: off. On there, then on the second tab
    // the dialog shows the second's, off, and switches only that one.
    child<QAction>(&window(), "actionEraser")->trigger();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(enable->isChecked());
    enable->click();
    window().getDatasetTabWidget()->setCurrentIndex(1);
    EXPECT_FALSE(enable->isChecked());
    rightDrag({middle, middle + QPoint(10, 0)}, 1);
    EXPECT_TRUE(voxels(1) == secondLoaded) << "carved with the dialog showing the eraser off";
    enable->click();
    EXPECT_TRUE(view3D(1)->getRenderer()->getEnableEraser());
    EXPECT_TRUE(view3D(0)->getRenderer()->getEnableEraser());
    rightDrag({middle, middle + QPoint(10, 0)}, 1);
    EXPECT_FALSE(voxels(1) == secondLoaded) << "the eraser the dialog shows on carves";
    window().getDatasetTabWidget()->setCurrentIndex(0);
    EXPECT_TRUE(enable->isChecked());

    // Closed from the title bar: off everywhere, and shown so again.
    dialog->close();
    EXPECT_FALSE(view3D(0)->getRenderer()->getEnableEraser());
    EXPECT_FALSE(view3D(1)->getRenderer()->getEnableEraser());
    rightDrag({middle, middle + QPoint(10, 0)}, 0);
    EXPECT_TRUE(voxels(0) == firstLoaded) << "carved after the title bar's close";
    dialog->show();
    EXPECT_FALSE(enable->isChecked());
    dialog->hide();
}

// Below the top of a body of tissue (z = 26, 6 mm of air above it, where
// the 3D view's rays enter) lie a shallow plate, 7 to 11 mm deep, under the
// left half and a deep one, 12 to 18 mm deep, under the right half. A
// transfer function shows tissue green, the shallow plate blue and the deep
// one red, and air not at all. 15 mm measured down from the surface and
// applied: the shallow plate lies in the transparent layer, the deep one is
// what the rays meet below it, and beside the body the background stays;
// so too when the box is cut below, and the rays are shorter.
TEST_F(AppEraserAndDepth, TheMeasuredDepthBelowTheSurfaceBecomesTransparent)
{
    constexpr int kN = 32, kSurface = 26;
    open(writeVolume("deeper_tissue", kN, kN, kN, [](int x, int y, int z) {
        const bool rows = y >= 4 && y < 28;
        if (rows && x >= 4 && x < 15 && z >= kSurface - 11 && z < kSurface - 7)
            return 300;
        if (rows && x >= 17 && x < 28 && z >= kSurface - 18 && z < kSurface - 12)
            return 1000;
        if (x >= 2 && x < 30 && y >= 2 && y < 30 && z >= 2 && z < kSurface)
            return 40;
        return -1000;
    }));

    // The transfer function, loaded through the dialog. Equalised, tissue
    // lies at 0.86, the shallow plate at 0.92 and the deep one at 1.
    const QString tff = QString::fromStdString(fixtures::scratchDir("deeper_tissue_tf")) + "/plates.tff";
    fixtures::writeText(tff.toStdString(), "4\n0 1\n0.94 1\n0.95 0\n1 0\n"
                                           "4\n0 0\n0.87 0\n0.88 1\n1 1\n"
                                           "6\n0 1\n0.87 1\n0.88 0\n0.94 0\n0.95 1\n1 1\n"
                                           "4\n0 1\n0.3 1\n0.4 0\n1 0\n");
    child<QPushButton>(&window(), "m_pushButton_FT")->click();
    QDialogTF* dialog = window().datasetTabs().transferFunctionDialogs().value(0, nullptr);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(tff));
        child<QPushButton>(dialog, "m_loadTFButton")->click();
        EXPECT_EQ(script.pending(), 0);
    }

    // The body's columns in the picture: its 28 voxels from x = 2 along the
    // middle row.
    QImage picture = renderView(view3D());
    const int middle = picture.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < picture.width(); ++x)
        if (shownAt(picture, x, middle) != Shown::Background) {
            left = left < 0 ? x : left;
            right = x;
        }
    ASSERT_GT(right - left, 50);
    auto column = [&](double voxel) { return int(left + (voxel - 2.0) * (right - left + 1) / 28.0); };
    struct Probe
    {
        const char* what;
        double voxel;
        Shown plain, applied;
    };
    const Probe probes[] = {
        {"over the shallow plate", 9.5, Shown::Green, Shown::Green},
        {"over the deep plate", 22.5, Shown::Green, Shown::Red},
        {"beside the body", 1.0, Shown::Background, Shown::Background},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shownAt(picture, column(p.voxel), middle), p.plain) << p.what << " before";

    // "Enable visibility of deeper tissue", Start, two picks in the coronal
    // view (the cursor placed, then taken with the right button) from the
    // surface 15 mm down, Apply.
    child<QGroupBox>(dialog, "m_groupBoxDepthMeasuringTool")->setChecked(true);
    child<QPushButton>(dialog, "m_buttonStartDepthMeasure")->click();
    ASSERT_TRUE(dialog->isMeasuring());
    lumoRender2D* coronal = window().datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(0)->getRenderer();
    const auto modelZ = [](double z) { return float(2.0 * z / kN - 1.0); };
    for (double z : {double(kSurface), kSurface - 15.0}) {
        lumoControl::m_cursorPoint = glm::vec3(0.0f, 0.0f, modelZ(z));
        dialogsTest::press2D(&window(), coronal, Qt::RightButton);
    }
    EXPECT_EQ(child<QLineEdit>(dialog, "m_lineEditMeasureResult")->text(), QString("15"));
    child<QPushButton>(dialog, "m_buttonApplyDepthMeasured")->click();

    QSlider* below = child<QSlider>(window().tab3DTools(), "m_sliderClipZBack");
    ASSERT_NE(below, nullptr);
    ASSERT_EQ(below->maximum(), kN);
    for (int cut : {0, 10}) {
        below->setValue(cut);
        picture = renderView(view3D());
        for (const Probe& p : probes)
            EXPECT_EQ(shownAt(picture, column(p.voxel), middle), p.applied) << p.what << ", cut at " << cut;
    }
    below->setValue(0);

    child<QPushButton>(dialog, "m_buttonStopDepthMeasure")->click();
    dialog->hide();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
