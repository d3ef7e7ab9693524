// The eraser on a phantom of known geometry, opened and used through the
// window and its dialog: it leaves no voxel standing under its square,
// through the whole depth, at the window's default size and maximised.
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/ui/test_app_dialogs_common.h"

#include "ui/QDialogEraser.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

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
        QApplication::processEvents();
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

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
