// The eraser and "Enable visibility of deeper tissue" on phantoms of known
// geometry, opened and used through the window and its dialogs: the eraser
// leaves no voxel standing under its square, through the whole depth, at
// the window's default size and maximised; the measured depth below the
// surface the rays meet is transparent, and rays that meet nothing keep the
// background.
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/ui/test_app_dialogs_common.h"

#include "renderer/lumoControl.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogTF.h"
#include "ui/QTab3DTools.h"
#include "ui/lumoDialogScript.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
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

    // Opens a folder as a user does; the tab's views drawn at least once.
    void open(const std::string& folder)
    {
        lumoTest::openFolderAsUser(window(), QString::fromStdString(folder));
        ASSERT_EQ(window().getNumberOfTabs(), 1);
        ASSERT_TRUE(dialogsTest::waitMapped(view3D()));
    }

    QWidgetOpenGL3D* view3D() { return window().datasetTabs().volumeViews3D().value(0, nullptr); }
    lumoAcquisition* volume() { return view3D()->getRenderer()->getAcquisition(); }

    std::vector<unsigned short> voxels()
    {
        const lumoAcquisition* a = volume();
        const size_t n = size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2);
        return std::vector<unsigned short>(a->getImageBuffer(), a->getImageBuffer() + n);
    }

    // A right-button drag across the 3D view, press to release, through the
    // given widget points.
    void rightDrag(const std::vector<QPoint>& points)
    {
        QWidgetOpenGL3D* view = view3D();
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

// An in-plane grid of 256 voxels of 1 mm, as CT slices have, is finer than
// the default 3D view, where a pixel spans about 1.24 voxels: rays a pixel
// apart passed voxels by. The phantom is a slab of tissue, 4 slices deep,
// over [16, 240) on x and y.
TEST_F(AppEraserAndDepth, TheEraserLeavesNoVoxelStandingUnderItsSquare)
{
    constexpr int kSide = 256, kSlices = 4, kTissueFrom = 16, kTissueTo = 240;
    open(writeVolume("eraser_slab", kSide, kSide, kSlices, [](int x, int y, int) {
        const bool inside = x >= kTissueFrom && x < kTissueTo && y >= kTissueFrom && y < kTissueTo;
        return inside ? 40 : -1000;
    }));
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
        const QRgb background = picture.pixel(0, h / 2);
        int left = -1, right = -1;
        for (int x = 0; x < w; ++x)
            if (picture.pixel(x, h / 2) != background) {
                left = left < 0 ? x : left;
                right = x;
            }
        ASSERT_GT(right - left, 100);
        const double voxelsPerPixel = double(kTissueTo - kTissueFrom) / (right - left + 1);

        // A 20-pixel drag to the right across the middle of the view.
        const QPoint from(w / 2 - 10, h / 2);
        rightDrag({from, from + QPoint(10, 0), from + QPoint(20, 0)});

        // The hole: the same in every slice, and no voxel left in it.
        const std::vector<unsigned short> carved = voxels();
        auto zeroed = [&](int x, int y, int z) {
            const size_t i = (size_t(z) * kSide + y) * kSide + x;
            return carved[i] == 0 && loaded[i] != 0;
        };
        int x0 = kSide, x1 = -1, y0 = kSide, y1 = -1;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (zeroed(x, y, 0)) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        ASSERT_GE(x1, x0) << "the drag must carve";
        int standing = 0, differing = 0;
        for (int z = 0; z < kSlices; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const bool inHole = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                    standing += inHole && !zeroed(x, y, z);
                    differing += zeroed(x, y, z) != zeroed(x, y, 0);
                }
        EXPECT_EQ(standing, 0) << "voxels left in the hole [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "]";
        EXPECT_EQ(differing, 0) << "the cut goes through the whole depth";
        // The width of the brush: 23 pixels high, 23 + 20 wide, centred
        // under the drag (the view's y runs against the volume's).
        EXPECT_NEAR(y1 - y0 + 1, 23 * voxelsPerPixel, 2.0);
        EXPECT_NEAR(x1 - x0 + 1, 43 * voxelsPerPixel, 2.0);
        EXPECT_NEAR((x0 + x1 + 1) / 2.0, kTissueFrom + (w / 2.0 - left) * voxelsPerPixel, 2.0);

        // The (hidden) reset brings the voxels back for the next case.
        dialog->on_m_pushButtonReset_clicked();
        ASSERT_EQ(voxels(), loaded);
    }
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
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
