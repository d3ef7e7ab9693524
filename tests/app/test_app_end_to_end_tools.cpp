// The tools as a person uses them on the sample CT: the study folder opened
// through "Open Directory..." (two series, so through a work folder), then
// the threshold sliders of "Viewer Tools", the eraser dragged over the 3D
// view, a Hounsfield window, and a distance measured with two picks in the
// axial view. Each step must change the picture of the view it acts on.
#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QDialogMeasure.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGLWidget>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

constexpr int kX = 32, kY = 32, kZ = 24;
constexpr size_t kVoxels = size_t(kX) * kY * kZ;
// Stored CT samples are HU + 1024.
constexpr int kShift = 1024;

QMainWindowLumo* g_window = nullptr;

using lumoTest::waitFor;

using lumoTest::sendMouse;

// A user drag of a slider's handle to a position.
void drag(QSlider* slider, int position)
{
    ASSERT_TRUE(slider->isEnabled()) << slider->objectName().toStdString();
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
    QApplication::processEvents();
}

template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Reaches QGLWidget's protected buffer-swap switch.
struct BufferSwapAccess : QGLWidget {
    using QGLWidget::setAutoBufferSwap;
};

// Draws the view into its back buffer without swapping and reads it.
QImage renderView(QGLWidget* view)
{
    void (QGLWidget::*setSwap)(bool) = &BufferSwapAccess::setAutoBufferSwap;
    (view->*setSwap)(false);
    view->updateGL();
    QImage image = view->grabFrameBuffer(false);
    (view->*setSwap)(true);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels whose grey value differs by more than 16 between two pictures.
int changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 16)
                ++n;
    return n;
}

// Pixels that stand out from the clear colour (read at the bottom left).
int volumePixels(const QImage& image)
{
    const int background = qGray(image.pixel(1, image.height() - 2));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) > 16)
                ++n;
    return n;
}

std::vector<unsigned short> voxels(const lumoAcquisition* a)
{
    const unsigned short* b = a->getImageBuffer();
    return std::vector<unsigned short>(b, b + kVoxels);
}

int countValue(const std::vector<unsigned short>& v, int stored)
{
    int n = 0;
    for (unsigned short s : v)
        if (s == stored)
            ++n;
    return n;
}

QString studyFolder()
{
    return QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
}

QWidgetOpenGL3D* view3D() { return g_window->datasetTabs().volumeViews3D().value(0, nullptr); }
QWidgetOpenGL2D* axial() { return g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0, nullptr); }
lumoAcquisition* volume() { return view3D() ? view3D()->getRenderer()->getAcquisition() : nullptr; }

// The study folder holds a CT and an MR series: the dialog copies them into
// a work folder under a parent the user chooses, then opens the CT row.
void OpenTheSampleCTThroughTheWorkFolder()
{
    QDir(studyFolder()).removeRecursively();
    lumoSampleStudy::write(studyFolder().toStdString());
    // The tools are judged on the volume alone: without the surfaces beside
    // the series no cortex is drawn over it.
    QFile::remove(studyFolder() + "/head.obj");
    QFile::remove(studyFolder() + "/cortex.obj");
    const QString parent = QString::fromStdString(lumoTest::scratchDir()) + "/work-parent";
    QDir(parent).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(parent));

    {
        lumoDialogScript script;
        script.then(R::ExistingDirectory, A::acceptText(studyFolder()));
        g_window->on_actionOpen_Files_triggered();
    }
    auto* dialog = g_window->findChild<QDialogGDCMPreProcessFiles*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto* table = child<QTableWidget>(dialog, "m_tableWidgetData");
    ASSERT_EQ(table->rowCount(), 2);
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 2) && table->item(r, 2)->text() == "CT")
            row = r;
    ASSERT_GE(row, 0);

    const QRect cell = table->visualRect(table->model()->index(row, 0));
    sendMouse(table->viewport(), QEvent::MouseButtonPress, cell.center(), Qt::LeftButton);
    sendMouse(table->viewport(), QEvent::MouseButtonRelease, cell.center(), Qt::LeftButton);
    EXPECT_EQ(table->currentRow(), row);
    {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::Yes)).then(R::ExistingDirectory, A::acceptText(parent));
        child<QPushButton>(dialog, "m_pushButtonOpenImage")->click();
        EXPECT_EQ(script.pending(), 0);
    }
    EXPECT_TRUE(dialog->hasWorkSpace());
    EXPECT_EQ(QDir(parent + "/TempFolder").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_NE(view3D(), nullptr);
    ASSERT_NE(axial(), nullptr);
    ASSERT_NE(volume(), nullptr);
    EXPECT_EQ(volume()->getModality(), "CT");
    EXPECT_EQ(volume()->getDimensions(0), kX);
    EXPECT_EQ(volume()->getDimensions(1), kY);
    EXPECT_EQ(volume()->getDimensions(2), kZ);
    ASSERT_TRUE(waitFor([] { return view3D()->testAttribute(Qt::WA_Mapped) && axial()->testAttribute(Qt::WA_Mapped); }));
    EXPECT_LE(view3D()->width() * view3D()->height(), 400 * 400);
    EXPECT_GT(volumePixels(renderView(view3D())), 200);
}

void ThresholdSlidersHideTheShellInThe3DView()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    QWidget* page = g_window->tabViewerTools();
    auto* enable = child<QCheckBox>(page, "m_checkBoxEnableThreshold");
    auto* lower = child<QSlider>(page, "m_hSliderThresholdLower");
    auto* upper = child<QSlider>(page, "m_hSliderThresholdUpper");
    // The sliders span the volume's samples in HU (air -1000, sphere 1500).
    EXPECT_EQ(lower->minimum(), -1000);
    EXPECT_EQ(lower->maximum(), 1500);
    const QImage before = renderView(view3D());
    const int shown = volumePixels(before);
    ASSERT_GT(shown, 200);

    enable->click();
    ASSERT_TRUE(enable->isChecked());
    // Only the 1500 HU sphere lies above 1000 HU: the rays start compositing
    // there, the shell in front of it is skipped.
    drag(lower, 1000);
    EXPECT_EQ(view3D()->getRenderer()->getThresholdLowerIndex(), 1000 + kShift);
    const QImage sphere = renderView(view3D());
    EXPECT_GT(changedPixels(before, sphere), shown / 10);
    EXPECT_LT(volumePixels(sphere), shown * 3 / 4);

    // The upper bound pulled down to 1100 HU: only blended samples at the
    // sphere's rim still start a ray.
    drag(upper, 1100);
    EXPECT_EQ(view3D()->getRenderer()->getThresholdUpperIndex(), 1100 + kShift);
    const QImage narrow = renderView(view3D());
    EXPECT_GT(changedPixels(sphere, narrow), volumePixels(sphere) / 20);

    // Off: the first picture again.
    enable->click();
    EXPECT_FALSE(enable->isChecked());
    EXPECT_LE(changedPixels(before, renderView(view3D())), shown / 50);
}

void EraserDraggedOverThe3DViewCarvesTheVolume()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    g_window->on_actionEraser_triggered();
    QDialogEraser* dialog = g_window->dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("3x");
    child<QCheckBox>(dialog, "m_checkBoxEnable")->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnableEraser());

    const std::vector<unsigned short> loaded = voxels(volume());
    const QImage before = renderView(view3D());

    // Right button held, dragged across the middle of the view.
    QWidgetOpenGL3D* view = view3D();
    const int w = view->width(), h = view->height();
    sendMouse(view, QEvent::MouseButtonPress, QPoint(w * 2 / 5, h / 2), Qt::RightButton);
    for (int i = 0; i <= 8; ++i) {
        const QPoint at(w * 2 / 5 + i * w / 40, h / 2);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(w * 3 / 5, h / 2), Qt::RightButton);
    QApplication::processEvents();

    const std::vector<unsigned short> carved = voxels(volume());
    int zeroed = 0;
    for (size_t i = 0; i < kVoxels; ++i)
        if (carved[i] == 0 && loaded[i] != 0)
            ++zeroed;
    EXPECT_GT(zeroed, 20) << "the drag must carve voxels";
    EXPECT_LT(zeroed, int(kVoxels) / 3) << "only along the dragged line";
    const QImage after = renderView(view3D());
    EXPECT_GT(changedPixels(before, after), 20);

    // "Close" switches the eraser off.
    child<QPushButton>(dialog, "m_pushButtonClose")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(view3D()->getRenderer()->getEnableEraser());
    // The carving is undone for the following steps.
    dialog->on_m_pushButtonReset_clicked();
    EXPECT_EQ(voxels(volume()), loaded);
}

void HounsfieldWindowRemovesTheShellAndBone()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    g_window->on_actionHounsfield_Unit_triggered();
    QDialogCTHounsfieldUnits* dialog = g_window->dialogHounsfieldUnits();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto* lower = child<QSlider>(dialog, "horizontalSlider_2");
    auto* upper = child<QSlider>(dialog, "horizontalSlider_3");
    EXPECT_EQ(lower->minimum(), -300);
    EXPECT_EQ(upper->maximum(), 150);

    const std::vector<unsigned short> loaded = voxels(volume());
    const int tissue = countValue(loaded, kShift + 40);
    const int shell = countValue(loaded, kShift + 700);
    const int bone = countValue(loaded, kShift + 1500);
    ASSERT_GT(tissue, 100);
    ASSERT_GT(shell, 100);
    ASSERT_GT(bone, 10);
    const QImage before = renderView(view3D());

    // Soft tissue only: -100 .. 150 HU.
    child<QCheckBox>(dialog, "checkBox_1")->click();
    drag(upper, 150);
    drag(lower, -100);
    EXPECT_EQ(lower->value(), -100);
    EXPECT_EQ(upper->value(), 150);
    child<QPushButton>(dialog, "pushButtonApply")->click();
    const std::vector<unsigned short> windowed = voxels(volume());
    EXPECT_EQ(countValue(windowed, kShift + 40), tissue);
    EXPECT_EQ(countValue(windowed, kShift + 700), 0);
    EXPECT_EQ(countValue(windowed, kShift + 1500), 0);
    const QImage after = renderView(view3D());
    EXPECT_GT(changedPixels(before, after), volumePixels(before) / 20);

    // Filter off: the volume as loaded, and its picture.
    child<QCheckBox>(dialog, "checkBox_1")->click();
    EXPECT_EQ(voxels(volume()), loaded);
    EXPECT_LE(changedPixels(before, renderView(view3D())), volumePixels(before) / 50);
    dialog->hide();
}

void DistanceOfTwoPicksInTheAxialView()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    g_window->on_actionMeasure_triggered();
    QDialogMeasure* dialog = g_window->dialogMeasure();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxMeasureUnits")->setCurrentText("mm.");
    const QImage before = renderView(axial());

    child<QPushButton>(dialog, "m_pushButtonStartMeasuring")->click();
    ASSERT_TRUE(dialog->isMeasuring());

    // A pick: the left button places the cursor, the right one takes it.
    QWidgetOpenGL2D* view = axial();
    const glm::ivec4 viewport = view->getRenderer()->getViewport();
    ASSERT_GT(viewport[2], 20);
    const int cy = view->height() / 2;
    const int cx = viewport[0] + viewport[2] / 2;
    const int dx = viewport[2] / 4;
    std::vector<glm::vec3> picked;
    for (int x : {cx - dx, cx + dx}) {
        const QPoint at(x, cy);
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        renderView(view); // drawn while the button is held
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        picked.push_back(lumoControl::m_cursorPoint);
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton);
        QApplication::processEvents();
    }
    EXPECT_FALSE(dialog->isMeasuring());
    EXPECT_GT(glm::length(picked[1] - picked[0]), 0.1f) << "the two picks fell on one point";

    // Half the slice's width apart: half of the 192 mm the 32 columns of
    // 6 mm span, give or take a pixel of rounding at each end.
    const QString text = child<QLineEdit>(dialog, "m_lineEditMeasureResult")->text();
    bool number = false;
    const double distance = text.toDouble(&number);
    ASSERT_TRUE(number) << text.toStdString();
    // The text holds six significant digits of the measured distance.
    EXPECT_NEAR(distance, dialog->getDistance(), 1e-5 * std::fabs(distance));
    const double pixelMm = 192.0 / viewport[2];
    EXPECT_NEAR(distance, 2.0 * dx * pixelMm, 3.0 * pixelMm + 1.0) << text.toStdString();

    const QImage after = renderView(axial());
    EXPECT_GT(changedPixels(before, after), 10) << "the measure line should show";
    dialog->hide();
}

// The steps act on one opened study in one window, each on what the one
// before left.
TEST(AppEndToEndTools, SampleCTOpenedThenThresholdEraserHounsfieldAndMeasure)
{
    std::unique_ptr<QMainWindowLumo> window(new QMainWindowLumo());
    g_window = window.get();
    window->resize(720, 600);
    window->show();
    waitFor([] { return g_window->testAttribute(Qt::WA_Mapped); });
    lumoTest::runSteps({
        {"OpenTheSampleCTThroughTheWorkFolder", OpenTheSampleCTThroughTheWorkFolder},
        {"ThresholdSlidersHideTheShellInThe3DView", ThresholdSlidersHideTheShellInThe3DView},
        {"EraserDraggedOverThe3DViewCarvesTheVolume", EraserDraggedOverThe3DViewCarvesTheVolume},
        {"HounsfieldWindowRemovesTheShellAndBone", HounsfieldWindowRemovesTheShellAndBone},
        {"DistanceOfTwoPicksInTheAxialView", DistanceOfTwoPicksInTheAxialView},
    });
    // Closing asks about the work folder; it is not kept.
    auto* dialog = g_window->findChild<QDialogGDCMPreProcessFiles*>();
    if (dialog && dialog->hasWorkSpace()) {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::No));
        window->close();
    }
    g_window = nullptr;
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.after = [] { lumoTest::makeCurrent(); };
}
