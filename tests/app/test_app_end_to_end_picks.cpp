// Picks in the views of the sample CT with the main window at the size it
// opens with (a wide, low 3D view), then in a large window (a 3D view over
// 1000 pixels wide) and after going back: "3D Cursor" right-drags under every
// frame-buffer scale of "Viewer Tools", two successive drags at two places
// each checked after its own release, the eraser dragged over the head,
// and the depth measure of the transfer-function dialog, whose field shows
// the whole number.
#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogTF.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {


using lumoTest::sendMouse;
using lumoTest::waitFor;

// The orthographic fit maps model [-1.3, 1.3] onto the view's square.
constexpr float kOrthoBound = 1.3f;

QMainWindowLumo* g_window = nullptr;
QSize g_defaultSize;

QWidgetOpenGL3D* view3D() { return g_window->getCurrentViews().volume3D; }
QWidgetOpenGL2D* axial() { return g_window->getCurrentViews().volumeAxial; }
lumoAcquisition* volume() { return view3D() ? view3D()->getRenderer()->getAcquisition() : nullptr; }

template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void clickAt(QWidget* widget, const QPoint& at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    QApplication::processEvents();
}

// A right-button drag through the given widget points.
void rightDrag(QWidget* view, const std::vector<QPoint>& path)
{
    sendMouse(view, QEvent::MouseButtonPress, path.front(), Qt::RightButton);
    for (const QPoint& at : path) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    sendMouse(view, QEvent::MouseButtonRelease, path.back(), Qt::RightButton);
    QApplication::processEvents();
}

// A right-button drag at one point as the window system hands it on when the
// frames are slower than the mouse: the moves queued behind the press shrink
// to the last one, at the press point, which the framework drops as no move.
// The events go through the window system's queue, as the server's do.
void rightDragWithItsMovesLost(QWidget* view, const QPoint& at)
{
    QWidget* host = view->windowHandle() != nullptr ? view : view->window();
    QWindow* window = host->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint p = view->mapTo(host, at);
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, p);
    QTest::mouseMove(window, p);
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, p);
    QApplication::processEvents();
}

// The window at a size, its views laid out and drawn.
void resizeWindow(const QSize& size)
{
    g_window->resize(size);
    waitFor([&] { return g_window->size() == size; }, 5000);
    QApplication::processEvents();
    view3D()->updateGL();
    QApplication::processEvents();
}

glm::vec3 scaleFactors()
{
    const lumoAcquisition* a = volume();
    glm::dvec3 extent;
    for (unsigned short i = 0; i < 3; ++i)
        extent[i] = a->getDimensions(i) * a->getPixelSpacing(i);
    const double m = std::max(extent.x, std::max(extent.y, extent.z));
    return glm::vec3(extent / m);
}

// Model x, y under a widget pixel of the 3D view with the view unturned.
glm::vec2 modelUnder(const QWidget* view, const QPoint& at)
{
    const float side = static_cast<float>(std::min(view->width(), view->height()));
    const float cx = view->width() / 2.0f, cy = view->height() / 2.0f;
    return glm::vec2((at.x() + 0.5f - cx) / side * 2.0f * kOrthoBound,
                     (cy - at.y() - 0.5f) / side * 2.0f * kOrthoBound);
}

// A right-drag ending on a point of the head: the 3D cursor goes to the
// surface under the mouse, inside the volume's box, and not to the far plane.
void expectCursorOnTheHead(const QPoint& offset, const std::string& what)
{
    QWidgetOpenGL3D* view = view3D();
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QPoint end = centre + offset;
    const glm::vec3 s = scaleFactors();
    const float pixel = 2.0f * kOrthoBound / std::min(view->width(), view->height());
    lumoControl::m_cursorPoint = glm::vec3(5.0f, 5.0f, 5.0f);
    rightDrag(view, {centre - offset, centre, end});
    const glm::vec3 k = lumoControl::m_cursorPoint;
    const glm::vec2 want = modelUnder(view, end);
    EXPECT_NEAR(k.x, want.x, 2.0f * pixel + 1e-3f) << what;
    EXPECT_NEAR(k.y, want.y, 2.0f * pixel + 1e-3f) << what;
    // The phantom's skin lies well inside the box at the centre of its face.
    EXPECT_LT(k.z, s.z) << what;
    EXPECT_GT(k.z, 0.2f * s.z) << what << ": the cursor missed the head";
}

void OpenTheSampleCTAtTheWindowsOwnSize()
{
    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    const QString ct = study + "/CT";
    ASSERT_TRUE(QFileInfo(ct).isDir());
    lumoTest::openFolderAsUser(*g_window, ct);
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_NE(view3D(), nullptr);
    ASSERT_TRUE(waitFor([] { return view3D()->testAttribute(Qt::WA_Mapped); }));
    QApplication::processEvents();
    // The window kept the size it opened with: a wide, low 3D view.
    EXPECT_EQ(g_window->size(), g_defaultSize);
    EXPECT_GT(view3D()->width(), view3D()->height() + 100);
    EXPECT_GT(view3D()->width(), 400);
}

void CursorFollowsTheRightDragAtTheDefaultSize()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    QCheckBox* cursor = g_window->tab3DTools()->get3DCursorCheckBox();
    ASSERT_TRUE(cursor->isEnabled());
    if (!cursor->isChecked())
        cursor->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnable3DCursorOnSurface());
    view3D()->updateGL();

    for (const QPoint& offset : {QPoint(0, 0), QPoint(view3D()->height() / 6, 0), QPoint(0, -view3D()->height() / 8),
                                 QPoint(-view3D()->height() / 7, view3D()->height() / 9)})
        expectCursorOnTheHead(offset, "offset " + std::to_string(offset.x()) + "," + std::to_string(offset.y()));

    // The axial view follows the cursor to its slice.
    const lumoRender2D* slices = axial()->getRenderer();
    const glm::vec3 s = scaleFactors();
    const int count = volume()->getDimensions(2);
    const float z = lumoControl::m_cursorPoint.z;
    const int expected = std::min(count - 1, static_cast<int>(std::floor((z + s.z) / (2.0f * s.z) * count)));
    axial()->updateGL();
    EXPECT_NEAR(static_cast<int>(slices->getSliceIndex()), expected, 1);
}

void CursorFollowsTheRightDragAtEveryFrameBufferScale()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    QTabViewerTools* tools = g_window->tabViewerTools();
    auto* resolution = child<QComboBox>(tools, "m_comboBoxFBOSize");
    auto* samples = child<QComboBox>(tools, "m_comboBoxSteps");
    const int keptResolution = resolution->currentIndex();
    for (int index = 0; index < resolution->count(); ++index) {
        resolution->setCurrentIndex(index);
        QApplication::processEvents();
        expectCursorOnTheHead(QPoint(view3D()->height() / 6, view3D()->height() / 10),
                              resolution->itemText(index).toStdString());
    }
    resolution->setCurrentIndex(keptResolution);
    const int keptSamples = samples->currentIndex();
    for (int index = 0; index < samples->count(); ++index) {
        samples->setCurrentIndex(index);
        QApplication::processEvents();
        expectCursorOnTheHead(QPoint(-view3D()->height() / 6, 0), samples->itemText(index).toStdString());
    }
    samples->setCurrentIndex(keptSamples);
}

// Two right-drags in a row at two different places of the head, each read
// right after its release with no frame asked for in between: each drag's
// pick lands under its own mouse (a pick that lags a drag behind leaves the
// cursor where the drag before ended). Four drags, at A (upper left), B
// (lower right), B and A, at every "Resolution." and a "Resolution for each
// pixel" choice.
void expectEachOfFourDragsUnderItsOwnMouse(const std::function<void(QWidget*, const QPoint&)>& drag)
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_EQ(g_window->size(), g_defaultSize);
    QCheckBox* cursor = g_window->tab3DTools()->get3DCursorCheckBox();
    if (!cursor->isChecked())
        cursor->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnable3DCursorOnSurface());
    QTabViewerTools* tools = g_window->tabViewerTools();
    auto* resolution = child<QComboBox>(tools, "m_comboBoxFBOSize");
    auto* samples = child<QComboBox>(tools, "m_comboBoxSteps");
    const int keptResolution = resolution->currentIndex();
    const int keptSamples = samples->currentIndex();
    struct Setup {
        const char* resolution;
        int samples; // index of "Resolution for each pixel"; -1 keeps it
    };
    const Setup setups[] = {
        {"Rendertarget", -1}, {"2x Rendertarget", -1}, {"4x Rendertarget", -1},
        {"8x Rendertarget", -1}, {"4x Rendertarget", 1},
    };
    for (const Setup& setup : setups) {
        const int index = resolution->findText(QString::fromLatin1(setup.resolution));
        ASSERT_GE(index, 0) << setup.resolution;
        resolution->setCurrentIndex(index);
        samples->setCurrentIndex(setup.samples >= 0 ? setup.samples : keptSamples);
        QApplication::processEvents();
        QWidgetOpenGL3D* view = view3D();
        const int h = view->height();
        const QPoint centre(view->width() / 2, h / 2);
        const QPoint a = centre + QPoint(-h / 6, -h / 8); // upper left
        const QPoint b = centre + QPoint(h / 6, h / 8);   // lower right
        const float pixel = 2.0f * kOrthoBound / std::min(view->width(), h);
        const glm::vec3 s = scaleFactors();
        const std::string what = std::string(setup.resolution) + ", samples " +
                                 samples->currentText().toStdString() + " at ratio " +
                                 std::to_string(view->devicePixelRatioF());
        lumoControl::m_cursorPoint = glm::vec3(5.0f, 5.0f, 5.0f);
        int n = 0;
        for (const QPoint& at : {a, b, b, a}) {
            ++n;
            drag(view, at);
            const glm::vec3 k = lumoControl::m_cursorPoint;
            const glm::vec2 want = modelUnder(view, at);
            EXPECT_NEAR(k.x, want.x, 2.0f * pixel + 1e-3f) << what << ", drag " << n;
            EXPECT_NEAR(k.y, want.y, 2.0f * pixel + 1e-3f) << what << ", drag " << n;
            EXPECT_LT(k.z, s.z) << what << ", drag " << n;
            EXPECT_GT(k.z, 0.2f * s.z) << what << ", drag " << n << ": the cursor missed the head";
        }
    }
    resolution->setCurrentIndex(keptResolution);
    samples->setCurrentIndex(keptSamples);
    QApplication::processEvents();
}

// One move per drag, as a short drag gives: the first pick of a drag is the
// one checked.
void EachOfTwoSuccessiveDragsLandsUnderItsOwnMouse()
{
    expectEachOfFourDragsUnderItsOwnMouse([](QWidget* view, const QPoint& at) { rightDrag(view, {at}); });
}

// Slow frames (a frame buffer larger than the view) leave a drag with only its
// press and release: the pick is still made, under that drag's own mouse.
void EachOfTwoSuccessiveDragsWhoseMovesAreLostLandsUnderItsOwnMouse()
{
    expectEachOfFourDragsUnderItsOwnMouse(rightDragWithItsMovesLost);
}

void CursorFollowsTheRightDragInALargeWindowAndAfterGoingBack()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    resizeWindow(QSize(2400, 1500));
    ASSERT_GT(view3D()->width(), 1000);
    expectCursorOnTheHead(QPoint(0, 0), "large window");
    expectCursorOnTheHead(QPoint(view3D()->height() / 5, -view3D()->height() / 7), "large window");

    // A tall, narrow window: the square is set by the width.
    resizeWindow(QSize(1000, 1400));
    expectCursorOnTheHead(QPoint(view3D()->width() / 6, 0), "tall window");

    resizeWindow(QSize(1600, 950));
    expectCursorOnTheHead(QPoint(view3D()->height() / 6, view3D()->height() / 8), "1600 x 950");

    resizeWindow(g_defaultSize);
    expectCursorOnTheHead(QPoint(-view3D()->height() / 6, view3D()->height() / 8), "back at the default size");
}

void EraserCarvesUnderTheDragAtTheDefaultSize()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_EQ(g_window->size(), g_defaultSize);
    QCheckBox* cursor = g_window->tab3DTools()->get3DCursorCheckBox();
    if (cursor->isChecked())
        cursor->click();
    g_window->on_actionEraser_triggered();
    QDialogEraser* dialog = g_window->dialogEraser();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    child<QComboBox>(dialog, "m_comboBoxSize")->setCurrentText("3x");
    auto* enable = child<QCheckBox>(dialog, "m_checkBoxEnable");
    if (!enable->isChecked())
        enable->click();
    ASSERT_TRUE(view3D()->getRenderer()->getEnableEraser());

    const lumoAcquisition* a = volume();
    const size_t n = size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2);
    const std::vector<unsigned short> loaded(a->getImageBuffer(), a->getImageBuffer() + n);

    QWidgetOpenGL3D* view = view3D();
    const int h = view->height();
    const QPoint centre(view->width() / 2, h / 2);
    std::vector<QPoint> path;
    for (int i = -4; i <= 4; ++i)
        path.push_back(centre + QPoint(i * h / 40, 0));
    rightDrag(view, path);

    const unsigned short* carved = volume()->getImageBuffer();
    int zeroed = 0;
    for (size_t i = 0; i < n; ++i)
        if (carved[i] == 0 && loaded[i] != 0)
            ++zeroed;
    EXPECT_GT(zeroed, 20) << "the drag must carve voxels";
    EXPECT_LT(zeroed, int(n) / 3) << "only along the dragged line";

    child<QPushButton>(dialog, "m_pushButtonClose")->click();
    dialog->on_m_pushButtonReset_clicked();
    const std::vector<unsigned short> restored(volume()->getImageBuffer(), volume()->getImageBuffer() + n);
    EXPECT_EQ(restored, loaded);
}

// Pixels a line edit has for its text, as it decides whether to scroll it.
int textRoom(QLineEdit* field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    // The line edit keeps two pixels free on either side and one for the cursor.
    return contents.width() - margins.left() - margins.right() - 2 * 2 - 1;
}

// Two picks for the depth measure in the axial view: a left click places
// the cursor, a right click takes it.
void depthPicks(const QPoint& a, const QPoint& b)
{
    QWidgetOpenGL2D* view = axial();
    for (const QPoint& at : {a, b}) {
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        view->updateGL();
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton);
        QApplication::processEvents();
    }
}

void DepthMeasureFieldShowsTheWholeNumberInEveryUnit()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_EQ(g_window->size(), g_defaultSize);
    auto* cursor2D = child<QCheckBox>(g_window->tab2DTools(), "m_checkBoxCursor");
    if (!cursor2D->isChecked())
        cursor2D->click();
    auto* button = child<QPushButton>(g_window, "m_pushButton_FT");
    sendMouse(button, QEvent::MouseButtonPress, button->rect().center(), Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, button->rect().center(), Qt::LeftButton);
    QDialogTF* dialog = g_window->datasetTabs().transferFunctionDialogs().value(0, nullptr);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    // Opened over its button, and on the screen.
    if (const QScreen* screen = QGuiApplication::screenAt(button->mapToGlobal(button->rect().center()))) {
        EXPECT_TRUE(screen->availableGeometry().contains(dialog->geometry()));
    }
    auto* field = child<QLineEdit>(dialog, "m_lineEditMeasureResult");
    auto* units = child<QComboBox>(dialog, "m_comboBoxMeasureUnits");
    auto* group = child<QGroupBox>(dialog, "m_groupBoxDepthMeasuringTool");
    if (group->isCheckable() && !group->isChecked()) {
        // A click on the box's own check box.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.text = group->title();
        option.features = QStyleOptionFrame::None;
        const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
        clickAt(group, box.center());
        EXPECT_TRUE(group->isChecked());
    }

    // The unit box shows each item whole ("mm.", not a cut "mn"): its text
    // columns look as in a box wide enough for any item.
    {
        QComboBox wide(units->parentWidget());
        wide.setFont(units->font());
        for (int i = 0; i < units->count(); ++i)
            wide.addItem(units->itemText(i));
        wide.resize(units->width() + 200, units->height());
        const int kept = units->currentIndex();
        for (int i = 0; i < units->count(); ++i) {
            units->setCurrentIndex(i);
            wide.setCurrentIndex(i);
            const QImage shown = units->grab().toImage();
            const QImage whole = wide.grab().toImage();
            const int columns = units->fontMetrics().horizontalAdvance(units->itemText(i)) + 6;
            int differing = 0;
            for (int y = 3; y < shown.height() - 3; ++y)
                for (int x = 3; x < columns; ++x)
                    if (x >= shown.width() || shown.pixel(x, y) != whole.pixel(x, y))
                        ++differing;
            EXPECT_EQ(differing, 0) << units->itemText(i).toStdString() << " in a box of " << units->width()
                                    << " pixels";
        }
        units->setCurrentIndex(kept);
    }

    // Corner to corner of the axial slice (the longest the slice allows),
    // then two points some 20 mm apart.
    const glm::ivec4 square = axial()->getRenderer()->getViewport();
    const int top = axial()->height() - square[1] - square[3];
    const QPoint corner(square[0] + 1, top + 1);
    const QPoint far(square[0] + square[2] - 2, top + square[3] - 2);
    const QPoint centre(square[0] + square[2] / 2, top + square[3] / 2);
    const int step = std::max(1, static_cast<int>(std::lround(19.85 / 192.0 * square[2] / std::sqrt(2.0))));
    const std::pair<QPoint, QPoint> pairs[] = {{corner, far}, {centre, centre + QPoint(step, step)}};
    for (const auto& pair : pairs) {
        units->setCurrentText("mm.");
        child<QPushButton>(dialog, "m_buttonStartDepthMeasure")->click();
        depthPicks(pair.first, pair.second);
        ASSERT_GT(dialog->getDepth(), 5.0f);
        for (const char* unit : {"mm.", "cm.", "mts."}) {
            units->setCurrentText(unit);
            const QString text = field->text();
            EXPECT_LE(field->fontMetrics().horizontalAdvance(text), textRoom(field))
                << text.toStdString() << " " << unit << " does not fit a field of " << field->width() << " pixels";
        }
    }
    units->setCurrentText("mm.");

    // Every depth the volume allows, in every unit: up to its diagonal.
    const lumoAcquisition* a = volume();
    double diagonal = 0.0;
    for (unsigned short i = 0; i < 3; ++i)
        diagonal += std::pow(a->getDimensions(i) * a->getPixelSpacing(i), 2.0);
    diagonal = std::sqrt(diagonal);
    for (double depth : {diagonal, 0.999999 * diagonal, 19.8513, 99.9999, 0.0123457, 1.23457e-05}) {
        for (double divisor : {1.0, 10.0, 1000.0}) {
            const QString text = QString::number(static_cast<float>(depth / divisor), 'g', 6);
            EXPECT_LE(field->fontMetrics().horizontalAdvance(text), textRoom(field)) << text.toStdString();
        }
    }
    child<QPushButton>(dialog, "m_buttonStopDepthMeasure")->click();
    dialog->hide();
}

// The steps act on one opened study in one window, each on what the one
// before left (the eraser carves the volume).
TEST(AppEndToEndPicks, SampleCTOpenedThenPicksEraserAndDepthMeasureAtTheWindowsSizes)
{
    lumoTest::runSteps({
        {"OpenTheSampleCTAtTheWindowsOwnSize", OpenTheSampleCTAtTheWindowsOwnSize},
        {"CursorFollowsTheRightDragAtTheDefaultSize", CursorFollowsTheRightDragAtTheDefaultSize},
        {"CursorFollowsTheRightDragAtEveryFrameBufferScale", CursorFollowsTheRightDragAtEveryFrameBufferScale},
        {"EachOfTwoSuccessiveDragsLandsUnderItsOwnMouse", EachOfTwoSuccessiveDragsLandsUnderItsOwnMouse},
        {"EachOfTwoSuccessiveDragsWhoseMovesAreLostLandsUnderItsOwnMouse",
         EachOfTwoSuccessiveDragsWhoseMovesAreLostLandsUnderItsOwnMouse},
        {"CursorFollowsTheRightDragInALargeWindowAndAfterGoingBack", CursorFollowsTheRightDragInALargeWindowAndAfterGoingBack},
        {"EraserCarvesUnderTheDragAtTheDefaultSize", EraserCarvesUnderTheDragAtTheDefaultSize},
        {"DepthMeasureFieldShowsTheWholeNumberInEveryUnit", DepthMeasureFieldShowsTheWholeNumberInEveryUnit},
    });
}

} // namespace

// One shown window for the whole program, at the size it opens with, as a
// user meets it.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.before = [] {
        g_window = lumoTest::showMainWindow();
        QApplication::processEvents();
        g_defaultSize = g_window->size();
        return -1;
    };
    settings.after = [] {
        delete g_window;
        g_window = nullptr;
        lumoTest::makeCurrent();
    };
}
