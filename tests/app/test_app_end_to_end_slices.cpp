// A click in a slice view keeps the slice it shows: a CT of 30 slices in
// every direction (1 mm voxels, so the slice coordinates are not exact in
// binary) opened through "Open Directory...", 2D Tools > "Enable cursor",
// then every slice of each view reached by a click in another view and
// clicked in its middle: the clicked view keeps its slice, and the measure
// picks the slice that was clicked.
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender2DMath.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QDialogMeasure.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {


using lumoTest::sendMouse;
using lumoTest::waitFor;

constexpr int kSide = 30;

QMainWindowLumo* g_window = nullptr;

template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

struct Orientation {
    const char* name;
    int orientation; // 0 axial, 1 sagittal, 2 coronal
    QWidgetOpenGL2D* (*view)();
};

QWidgetOpenGL2D* axial() { return g_window->getCurrentViews().volumeAxial; }
QWidgetOpenGL2D* sagittal() { return g_window->getCurrentViews().volumeSagittal; }
QWidgetOpenGL2D* coronal() { return g_window->getCurrentViews().volumeCoronal; }

const Orientation kOrientations[] = {
    {"axial", 0, axial},
    {"sagittal", 1, sagittal},
    {"coronal", 2, coronal},
};

// Model coordinate of the voxel centres of slice i (s = 1, v = 1 / 30).
float sliceCentre(int i) { return (2.0f * i + 1.0f) / kSide - 1.0f; }

// The widget pixel of a view where a click puts another view on slice i:
// in the middle of the view, shifted along the other view's axis.
QPoint pixelOfSlice(QWidgetOpenGL2D* in, int orientation, int i)
{
    const lumoRender2D* r = in->getRenderer();
    glm::vec2 p(0.0f);
    const float c = sliceCentre(i);
    switch (orientation) {
    case 1: p.x = c; break;                                        // x: across the axial and coronal views
    case 2: p = r->getOrientation() == 1 ? glm::vec2(-c, 0) : glm::vec2(0, c); break; // y
    default: p.y = c; break;                                       // z: up the sagittal and coronal views
    }
    // The renderer works in the frame buffer's pixels, more than the widget's
    // on a scaled screen.
    const double ratio = in->devicePixelRatioF();
    const glm::ivec2 pixel = lumoSlice2D::widgetPixelOf(glm::vec3(p, 0.0f), r->getMVPMatrix(), r->getViewport(),
                                                        static_cast<int>(in->height() * ratio));
    return QPoint(static_cast<int>((pixel.x + 0.5) / ratio), static_cast<int>((pixel.y + 0.5) / ratio));
}

const Orientation& another(const Orientation& o) { return kOrientations[(o.orientation + 1) % 3]; }

void drawAll()
{
    for (const Orientation& o : kOrientations)
        o.view()->updateGL();
    QApplication::processEvents();
}

unsigned int sliceOf(QWidgetOpenGL2D* view) { return view->getRenderer()->getSliceIndex(); }

// A left click in a view, drawn while the button is held.
void click(QWidgetOpenGL2D* view, const QPoint& at)
{
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    view->updateGL();
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    drawAll();
}

void clickMiddle(QWidgetOpenGL2D* view) { click(view, QPoint(view->width() / 2, view->height() / 2)); }

// Puts a view on slice i with a click in another view, as a user does with
// the cursor on.
void reachSlice(const Orientation& o, int i)
{
    const Orientation& other = another(o);
    click(other.view(), pixelOfSlice(other.view(), o.orientation, i));
}

void OpenTheSeriesAndEnableTheCursor()
{
    const std::string folder = lumoTest::scratchDir() + "/slices30";
    QDir(QString::fromStdString(folder)).removeRecursively();
    fixtures::writeSeries(folder, fixtures::makeCube("CT", kSide, [](int x, int y, int z) {
                              return static_cast<std::uint16_t>(1024 + 10 * ((x + y + z) % 50));
                          }));

    lumoTest::openFolderAsUser(*g_window, QString::fromStdString(folder));
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    for (const Orientation& o : kOrientations) {
        ASSERT_NE(o.view(), nullptr) << o.name;
        ASSERT_TRUE(waitFor([&] { return o.view()->testAttribute(Qt::WA_Mapped); })) << o.name;
        EXPECT_EQ(o.view()->getRenderer()->getSliceCount(), static_cast<float>(kSide)) << o.name;
    }

    auto* cursor = child<QCheckBox>(g_window->tab2DTools(), "m_checkBoxCursor");
    ASSERT_TRUE(cursor->isEnabled());
    if (!cursor->isChecked())
        cursor->click();
    ASSERT_TRUE(cursor->isChecked());
    drawAll();
}

// Every slice of each view, first and last included: reached with a click
// in another view, then clicked in its middle.
void AClickKeepsTheSliceInEveryViewAndEverySlice()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    for (const Orientation& o : kOrientations) {
        for (int i = 0; i < kSide; ++i) {
            SCOPED_TRACE(testing::Message() << o.name << " slice " << i);
            reachSlice(o, i);
            ASSERT_EQ(sliceOf(o.view()), static_cast<unsigned int>(i)) << "the click in the " << another(o).name
                                                                      << " view missed the slice";
            clickMiddle(o.view());
            EXPECT_EQ(sliceOf(o.view()), static_cast<unsigned int>(i)) << "the clicked view changed its slice";
            // The cursor point names the clicked slice along the view's axis.
            const glm::vec3 k = lumoControl::m_cursorPoint;
            const float along = o.orientation == 0 ? k.z : (o.orientation == 1 ? k.x : -k.y);
            EXPECT_NEAR(along, sliceCentre(i), 0.5f / kSide);
        }
    }
}

// The distance measure takes the cursor point of the click: its slice is the
// clicked one in every view.
void TheMeasurePickLiesOnTheClickedSlice()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    g_window->on_actionMeasure_triggered();
    QDialogMeasure* dialog = g_window->dialogMeasure();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxMeasureUnits")->setCurrentText("mm.");
    const lumoRender2D* r = axial()->getRenderer();
    const glm::vec3 s(r->getScaleFactors());
    for (int i : {0, 1, 2, 15, kSide - 1}) {
        SCOPED_TRACE(testing::Message() << "slice " << i);
        reachSlice(kOrientations[0], i);
        ASSERT_EQ(sliceOf(axial()), static_cast<unsigned int>(i));
        child<QPushButton>(dialog, "m_pushButtonStartMeasuring")->click();
        ASSERT_TRUE(dialog->isMeasuring());
        clickMiddle(axial());
        const glm::vec3 k = lumoControl::m_cursorPoint;
        const QPoint at(axial()->width() / 2, axial()->height() / 2);
        sendMouse(axial(), QEvent::MouseButtonPress, at, Qt::RightButton);
        sendMouse(axial(), QEvent::MouseButtonRelease, at, Qt::RightButton);
        ASSERT_EQ(dialog->getPoints().size(), 1u);
        EXPECT_EQ(dialog->getPoints().front(), k);
        // Model z spans [-s, s] over the slices; the pick lies inside slice i.
        const float slice = (k.z + s.z) / (2.0f * s.z) * kSide;
        EXPECT_GT(slice, i + 0.25f);
        EXPECT_LT(slice, i + 0.75f);
        EXPECT_EQ(sliceOf(axial()), static_cast<unsigned int>(i));
        child<QPushButton>(dialog, "m_pushButtonReset_CancelMeasuring")->click();
    }
    dialog->hide();
}

// The steps act on one opened series in one window, each on what the one
// before left.
TEST(AppEndToEndSlices, SeriesOpenedThenClicksAndMeasurePicksKeepTheirSlice)
{
    lumoTest::runSteps({
        {"OpenTheSeriesAndEnableTheCursor", OpenTheSeriesAndEnableTheCursor},
        {"AClickKeepsTheSliceInEveryViewAndEverySlice", AClickKeepsTheSliceInEveryViewAndEverySlice},
        {"TheMeasurePickLiesOnTheClickedSlice", TheMeasurePickLiesOnTheClickedSlice},
    });
}

} // namespace

// One shown window for the whole program.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.before = [] {
        g_window = lumoTest::showMainWindow();
        return -1;
    };
    settings.after = [] {
        delete g_window;
        g_window = nullptr;
        lumoTest::makeCurrent();
    };
}
