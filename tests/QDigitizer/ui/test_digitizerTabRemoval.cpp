// What the digitizer and marker dialogs keep for a volume tab goes with the
// tab: the sample CT (with its head and cortex meshes) is calibrated through
// a simulated tracker, its tab removed, and neither the tab that stays nor
// the volume opened next starts with its points, calibration or meshes,
// whatever address the new tab's renderer got. And two calibrated tabs each
// show their own calibration, report and synchronisation when clicked.
#include "../../ui/test_app_dialogs_common.h"
#include "lumoTrackerSimulator.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoOwnScreen.h"
#include "tests/support/lumoServerMouse.h"
#include "ui/QCheckedTabWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using lumoTest::waitFor;

// Spread over the box.
const std::vector<glm::vec3> kVolumePoints = {
    {0.4f, 0.2f, -0.3f},  {-0.5f, 0.35f, 0.15f},  {0.2f, -0.45f, 0.3f}, {-0.3f, -0.25f, -0.4f},
    {0.35f, 0.4f, 0.35f}, {-0.45f, -0.15f, 0.4f}, {0.15f, 0.3f, -0.5f}, {-0.1f, 0.45f, -0.05f},
};

glm::mat4 rigidMotion(const glm::vec3& shift, float degrees, const glm::vec3& axis)
{
    return glm::rotate(glm::translate(glm::mat4(1.0f), shift), glm::radians(degrees), glm::normalize(axis));
}

const glm::mat4 kMotion = rigidMotion({-0.05f, 0.03f, 0.04f}, 9.0f, {0.2f, 0.3f, 1.0f});

// The stylus point (cm) that a rigid motion carries onto volume point v of
// a volume of the given largest extent (mm).
glm::vec3 stylusPoint(const glm::vec3& v, float extentMm, const glm::mat4& motion = kMotion)
{
    const glm::vec4 s = glm::inverse(motion) * glm::vec4(v, 1.0f);
    return (glm::vec3(s) + 1.0f) * 0.5f * (extentMm / 10.0f);
}

// Connects the digitizer dialog to the simulated tracker.
void connectTracker(QDialogDigitizer* dialog, const lumoTrackerSimulator& device)
{
    dialog->connectionSetting()->tracker()->setQueryWait(3000);
    dialog->connectionSetting()->m_comboBoxEnumerator->setCurrentText(QString::fromStdString(device.portPath()));
    dialog->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([dialog] { return dialog->ledName() == ":/led_green"; }));
}

// The first `count` points on the current volume tab by a middle click on
// its 3D view at the cursor, stylus presses for them under `motion`, then
// Calibrate.
void calibrateCurrentTab(QMainWindowLumo& window, QDialogDigitizer* dialog, lumoTrackerSimulator& device,
                         int count = static_cast<int>(kVolumePoints.size()), const glm::mat4& motion = kMotion)
{
    QWidgetOpenGL3D* view = window.getCurrentVolumeView3D();
    ASSERT_NE(view, nullptr);
    const std::vector<glm::vec3> points(kVolumePoints.begin(), kVolumePoints.begin() + count);
    dialog->m_pushBResetCancelPointsOnVolume->click();
    dialog->m_spinBNumberPointsForCalibration->setValue(count);
    dialog->m_pushBStartSelectionPointsOnVolume->click();
    const QPoint middle(view->width() / 2, view->height() / 2);
    for (const glm::vec3& v : points) {
        lumoControl::m_cursorPoint = v;
        lumoTest::sendMouse(view, QEvent::MouseButtonPress, middle, Qt::MiddleButton);
        lumoTest::sendMouse(view, QEvent::MouseButtonRelease, middle, Qt::MiddleButton);
    }
    ASSERT_EQ(dialog->pointsOnVolume().size(), count);

    dialog->m_pushBStartSelectionPointsOnPatient->click();
    const float extent = getMaxPhysicalExtent(view->getRenderer()->getAcquisition());
    for (const glm::vec3& v : points) {
        const int before = dialog->pointsOnPatient().size();
        // A press right after another is refused.
        dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
        device.press(stylusPoint(v, extent, motion));
        ASSERT_TRUE(waitFor([&] { return dialog->pointsOnPatient().size() > before; }));
    }
    dialog->m_pButtonCalibrateDigitizer->click();
    ASSERT_TRUE(dialog->isCalibrated());
}

// Nothing of a tab's digitizer and marker state shows on the current tab.
void expectNothingCarried(QMainWindowLumo& window, QDialogDigitizer* digitizer, QDialogMarker* marker)
{
    EXPECT_FALSE(digitizer->isCalibrated());
    EXPECT_TRUE(digitizer->pointsOnVolume().isEmpty());
    EXPECT_TRUE(digitizer->pointsOnPatient().isEmpty());
    EXPECT_EQ(digitizer->calibrationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(digitizer->m_lineENumberPointsEnteredOnVolume->text(), "0");
    EXPECT_FALSE(digitizer->m_checkBoxSynchronizeWithCursor->isEnabled());
    lumoRender3D* renderer = window.getCurrentVolumeView3D()->getRenderer();
    ASSERT_NE(digitizer->markerSet(), nullptr);
    EXPECT_EQ(digitizer->markerSet(), renderer->getMarkerSetDigitizer());
    EXPECT_EQ(digitizer->markerSet()->getNumberOfMarkers(), 0);
    EXPECT_EQ(marker->getBoundTab(), window.getCurrentTabIndex());
    EXPECT_EQ(marker->markerSet3D(), renderer->getMarkerSet());
    EXPECT_FALSE(marker->meshesLoaded());
}

} // namespace

TEST(DigitizerTabRemoval, ARemovedTabsPointsCalibrationAndMeshesPassToNoOtherTab)
{
    lumoTest::application();
    std::setlocale(LC_NUMERIC, "C");
    lumoTrackerSimulator device;
    ASSERT_FALSE(device.portPath().empty());
    device.offerToTheProgram();
    // At the size it opens with.
    QMainWindowLumo* window = lumoTest::showMainWindow();
    QDialogDigitizer* digitizer = window->dialogDigitizer();
    QDialogMarker* marker = window->dialogMarker();

    // The sample CT, whose folder holds the head and cortex meshes, then a
    // phantom folder without meshes.
    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/tab-removal-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    lumoTest::openFolderAsUser(*window, study + "/CT");
    const QString phantom = QString::fromStdString(dialogsTest::writePhantom("tab_removal_first", "CT"));
    lumoTest::openFolderAsUser(*window, phantom);
    ASSERT_EQ(window->getNumberOfTabs(), 2);

    window->getDatasetTabWidget()->setCurrentIndex(0);
    ASSERT_TRUE(dialogsTest::waitMapped(window->getCurrentVolumeView3D()));
    EXPECT_TRUE(marker->meshesLoaded());
    connectTracker(digitizer, device);
    calibrateCurrentTab(*window, digitizer, device);
    ASSERT_FALSE(HasFailure());
    digitizer->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(digitizer->isSynchronized());
    const lumoTabId removed = window->datasetTabs().at(0).id;
    EXPECT_TRUE(digitizer->keepsStateOfTab(removed));
    EXPECT_TRUE(marker->keepsMeshesOfTab(removed));

    // The calibrated tab goes while it is current: the phantom's tab, now
    // current, shows none of it, and the dialogs keep nothing for it.
    window->removeTab(0);
    ASSERT_EQ(window->getNumberOfTabs(), 1);
    ASSERT_EQ(window->getCurrentTabIndex(), 0);
    EXPECT_FALSE(digitizer->isSynchronized());
    EXPECT_FALSE(digitizer->digitizerLink()->isSynchronized());
    expectNothingCarried(*window, digitizer, marker);
    EXPECT_FALSE(digitizer->keepsStateOfTab(removed));
    EXPECT_FALSE(marker->keepsMeshesOfTab(removed));

    // A new volume, whatever address its renderer takes, starts clean too.
    const QString next = QString::fromStdString(dialogsTest::writePhantom("tab_removal_next", "CT"));
    lumoTest::openFolderAsUser(*window, next);
    ASSERT_EQ(window->getNumberOfTabs(), 2);
    ASSERT_EQ(window->getCurrentTabIndex(), 1);
    const lumoTabId added = window->datasetTabs().at(1).id;
    EXPECT_NE(added, removed);
    EXPECT_TRUE(digitizer->keepsStateOfTab(added));
    expectNothingCarried(*window, digitizer, marker);
    EXPECT_FALSE(digitizer->keepsStateOfTab(removed));
    EXPECT_FALSE(marker->keepsMeshesOfTab(removed));

    // And so do both tabs when the user goes back and forth.
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        window->getDatasetTabWidget()->setCurrentIndex(tab);
        dialogsTest::processEvents(20);
        expectNothingCarried(*window, digitizer, marker);
    }
    // The device goes with the case; the window stays for the program.
    digitizer->m_pushButtonDisconnect->click();
}

namespace {

// What the dialog shows for the current tab, and whether a press moves the
// cursor: a press well away from the last one, carried by `motion`, must
// land on volume point `v` exactly when the box is ticked.
void expectShownState(QMainWindowLumo& window, QDialogDigitizer* dialog, lumoTrackerSimulator& device,
                      const QString& report, bool synchronized, const glm::mat4& motion, const glm::vec3& v)
{
    EXPECT_TRUE(dialog->isCalibrated());
    // The number of points is the tab's own, fixed by its points.
    const int points = dialog->pointsOnVolume().size();
    EXPECT_EQ(dialog->m_spinBNumberPointsForCalibration->value(), points);
    EXPECT_FALSE(dialog->m_spinBNumberPointsForCalibration->isEnabled());
    EXPECT_EQ(dialog->m_lineENumberPoints->text().toStdString(), std::to_string(points));
    EXPECT_EQ(dialog->m_labelCalibrationResult->text().toStdString(), report.toStdString());
    EXPECT_TRUE(dialog->m_checkBoxSynchronizeWithCursor->isEnabled());
    EXPECT_EQ(dialog->m_checkBoxSynchronizeWithCursor->isChecked(), synchronized);
    EXPECT_EQ(dialog->m_cBStylusCursorTest->isChecked(), synchronized);
    EXPECT_EQ(dialog->m_cBStylusCursorTest->isEnabled(), synchronized);
    EXPECT_EQ(dialog->tabPointsOnVolume->isEnabled(), !synchronized);
    EXPECT_EQ(dialog->tabPointsOnPatient->isEnabled(), !synchronized);
    EXPECT_EQ(dialog->isSynchronized(), synchronized);
    EXPECT_EQ(dialog->digitizerLink()->isSynchronized(), synchronized);
    const float extent = getMaxPhysicalExtent(window.getCurrentVolumeView3D()->getRenderer()->getAcquisition());
    const glm::vec3 away(9.0f, -9.0f, 9.0f);
    lumoControl::m_cursorPoint = away;
    const QString before = dialog->m_plainTextEditOuputPositionTest->toPlainText();
    dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
    device.press(stylusPoint(v, extent, motion));
    ASSERT_TRUE(waitFor([&] { return dialog->m_plainTextEditOuputPositionTest->toPlainText() != before; }));
    dialogsTest::processEvents(20);
    if (synchronized)
        EXPECT_LT(glm::distance(lumoControl::m_cursorPoint, v), 0.02f) << vec3Text(lumoControl::m_cursorPoint);
    else
        EXPECT_EQ(lumoControl::m_cursorPoint, away);
}

void clickTab(QMainWindowLumo& window, int index)
{
    QTabBar* bar = window.getDatasetTabWidget()->tabBar();
    const QPoint at = bar->tabRect(index).center();
    lumoTest::sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
    lumoTest::sendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    ASSERT_EQ(window.getCurrentTabIndex(), index);
    dialogsTest::processEvents(20);
}

// A CT calibrated on eight points and an MR on six under another motion,
// both synchronised, in a window of their own; the MR is current.
struct TwoCalibratedTabs
{
    lumoTrackerSimulator device;
    QMainWindowLumo* window = nullptr;
    QDialogDigitizer* digitizer = nullptr;
    QString ctReport, mrReport;
    const glm::mat4 mrMotion = rigidMotion({0.06f, -0.04f, 0.02f}, -14.0f, {1.0f, -0.4f, 0.3f});

    void open(const char* name)
    {
        lumoTest::application();
        std::setlocale(LC_NUMERIC, "C");
        ASSERT_FALSE(device.portPath().empty());
        device.offerToTheProgram();
        window = lumoTest::showMainWindow();
        digitizer = window->dialogDigitizer();
        window->on_actionCalibrationTest_triggered();

        lumoTest::openFolderAsUser(*window,
                                   QString::fromStdString(dialogsTest::writePhantom(std::string(name) + "_ct", "CT")));
        ASSERT_EQ(window->getNumberOfTabs(), 1);
        connectTracker(digitizer, device);
        calibrateCurrentTab(*window, digitizer, device);
        ASSERT_FALSE(::testing::Test::HasFailure());
        ctReport = digitizer->m_labelCalibrationResult->text();
        ASSERT_TRUE(ctReport.startsWith("Calibrated: ")) << ctReport.toStdString();
        digitizer->m_checkBoxSynchronizeWithCursor->click();
        ASSERT_TRUE(digitizer->isSynchronized());

        // The MR opened next shows nothing of the CT's.
        lumoTest::openFolderAsUser(*window,
                                   QString::fromStdString(dialogsTest::writePhantom(std::string(name) + "_mr", "MR")));
        ASSERT_EQ(window->getNumberOfTabs(), 2);
        ASSERT_EQ(window->getCurrentTabIndex(), 1);
        EXPECT_FALSE(digitizer->isCalibrated());
        EXPECT_EQ(digitizer->m_labelCalibrationResult->text().toStdString(), "");
        EXPECT_FALSE(digitizer->m_checkBoxSynchronizeWithCursor->isChecked());
        EXPECT_FALSE(digitizer->m_checkBoxSynchronizeWithCursor->isEnabled());
        EXPECT_FALSE(digitizer->isSynchronized());
        EXPECT_FALSE(digitizer->digitizerLink()->isSynchronized());

        calibrateCurrentTab(*window, digitizer, device, 6, mrMotion);
        ASSERT_FALSE(::testing::Test::HasFailure());
        mrReport = digitizer->m_labelCalibrationResult->text();
        ASSERT_NE(mrReport, ctReport);
        digitizer->m_checkBoxSynchronizeWithCursor->click();
        ASSERT_TRUE(digitizer->isSynchronized());
    }
    ~TwoCalibratedTabs()
    {
        // The device goes with the case; the window stays for the program.
        if (digitizer != nullptr)
            digitizer->m_pushButtonDisconnect->click();
    }
};

} // namespace

TEST(DigitizerTabSwitch, EachTabShowsItsOwnCalibrationAndSynchronisation)
{
    TwoCalibratedTabs tabs;
    ASSERT_NO_FATAL_FAILURE(tabs.open("tab_switch"));
    QMainWindowLumo* window = tabs.window;
    QDialogDigitizer* digitizer = tabs.digitizer;
    lumoTrackerSimulator& device = tabs.device;

    // Back and forth: each tab as it was left, and a press goes through its
    // own matrix.
    clickTab(*window, 0);
    expectShownState(*window, digitizer, device, tabs.ctReport, true, kMotion, kVolumePoints[6]);
    clickTab(*window, 1);
    expectShownState(*window, digitizer, device, tabs.mrReport, true, tabs.mrMotion, kVolumePoints[2]);
    clickTab(*window, 0);
    // One click clears the box and a press no longer moves the cursor; the
    // next ticks it again.
    digitizer->m_checkBoxSynchronizeWithCursor->click();
    expectShownState(*window, digitizer, device, tabs.ctReport, false, kMotion, kVolumePoints[1]);
    clickTab(*window, 1);
    clickTab(*window, 0);
    expectShownState(*window, digitizer, device, tabs.ctReport, false, kMotion, kVolumePoints[5]);
    digitizer->m_checkBoxSynchronizeWithCursor->click();
    expectShownState(*window, digitizer, device, tabs.ctReport, true, kMotion, kVolumePoints[3]);
}

// The MR current, the program busy for half a second: the user clicks the
// CT's tab, through the X server, and touches with the stylus 200 ms
// later. The press came after the click: it goes through the CT's
// calibration, onto the CT.
TEST(DigitizerTabSwitch, APressAfterATabClickWhileTheProgramIsBusyGoesThroughTheClickedTab)
{
    // No other test's window under the pointer while the hand is on it.
    lumoTest::application();
    if (!lumoTest::onOwnScreen(QSize(2560, 1600)))
        return;
    TwoCalibratedTabs tabs;
    ASSERT_NO_FATAL_FAILURE(tabs.open("tab_click_press"));
    QMainWindowLumo* window = tabs.window;
    QDialogDigitizer* digitizer = tabs.digitizer;
    lumoTest::ServerMouse mouse;
    ASSERT_TRUE(mouse.isOpen()) << "no X server with XTest";
    window->raise();
    QTabBar* bar = window->getDatasetTabWidget()->tabBar();
    int x = 0, y = 0;
    mouse.windowOrigin(static_cast<unsigned long>(window->winId()), x, y);
    const QPoint at = bar->mapTo(window, bar->tabRect(0).center()) + QPoint(x, y);
    const float ctExtent =
        getMaxPhysicalExtent(window->datasetTabs().at(0).views.volume3D->getRenderer()->getAcquisition());
    const glm::vec3 target = kVolumePoints[4];
    const glm::vec3 away(9.0f, -9.0f, 9.0f);
    lumoControl::m_cursorPoint = away;
    const QString before = digitizer->m_plainTextEditOuputPositionTest->toPlainText();
    dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
    std::thread hand;
    // A timer's handler, as a frame or a slow tool holds the program.
    QTimer::singleShot(1, [&] {
        hand = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            mouse.moveTo(at.x(), at.y());
            mouse.press(1);
            mouse.release(1);
            mouse.sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            tabs.device.press(stylusPoint(target, ctExtent, kMotion));
        });
        // A long handler holds the program meanwhile.
        QThread::msleep(500);
    });
    EXPECT_TRUE(waitFor([&] {
        return window->getCurrentTabIndex() == 0 &&
               digitizer->m_plainTextEditOuputPositionTest->toPlainText() != before;
    }));
    if (hand.joinable())
        hand.join();
    dialogsTest::processEvents(50);
    ASSERT_EQ(window->getCurrentTabIndex(), 0);
    EXPECT_TRUE(digitizer->isSynchronized());
    EXPECT_LT(glm::distance(lumoControl::m_cursorPoint, target), 0.02f) << vec3Text(lumoControl::m_cursorPoint);
}
