// What the digitizer and marker dialogs keep for a volume tab goes with the
// tab: the sample CT (with its head and cortex meshes) is calibrated through
// a simulated tracker, its tab removed, and neither the tab that stays nor
// the volume opened next starts with its points, calibration or meshes,
// whatever address the new tab's renderer got.
#include "../../ui/test_app_dialogs_common.h"
#include "lumoTrackerSimulator.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoOpenFolder.h"
#include "ui/QCheckedTabWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <vector>

namespace {

using lumoTest::waitFor;

// Spread over the box.
const std::vector<glm::vec3> kVolumePoints = {
    {0.4f, 0.2f, -0.3f},  {-0.5f, 0.35f, 0.15f},  {0.2f, -0.45f, 0.3f}, {-0.3f, -0.25f, -0.4f},
    {0.35f, 0.4f, 0.35f}, {-0.45f, -0.15f, 0.4f}, {0.15f, 0.3f, -0.5f}, {-0.1f, 0.45f, -0.05f},
};

// The stylus point (cm) that a fixed rigid motion carries onto volume
// point v of a volume of the given largest extent (mm).
glm::vec3 stylusPoint(const glm::vec3& v, float extentMm)
{
    glm::mat4 motion = glm::translate(glm::mat4(1.0f), glm::vec3(-0.05f, 0.03f, 0.04f));
    motion = glm::rotate(motion, glm::radians(9.0f), glm::normalize(glm::vec3(0.2f, 0.3f, 1.0f)));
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

// Points on the current volume tab by a middle click on its 3D view at the
// cursor, stylus presses for them, then Calibrate.
void calibrateCurrentTab(QMainWindowLumo& window, QDialogDigitizer* dialog, lumoTrackerSimulator& device)
{
    QWidgetOpenGL3D* view = window.getCurrentVolumeView3D();
    ASSERT_NE(view, nullptr);
    dialog->m_pushBResetCancelPointsOnVolume->click();
    dialog->m_spinBNumberPointsForCalibration->setValue(static_cast<int>(kVolumePoints.size()));
    dialog->m_pushBStartSelectionPointsOnVolume->click();
    const QPoint middle(view->width() / 2, view->height() / 2);
    for (const glm::vec3& v : kVolumePoints) {
        lumoControl::m_cursorPoint = v;
        lumoTest::sendMouse(view, QEvent::MouseButtonPress, middle, Qt::MiddleButton);
        lumoTest::sendMouse(view, QEvent::MouseButtonRelease, middle, Qt::MiddleButton);
    }
    ASSERT_EQ(dialog->pointsOnVolume().size(), static_cast<int>(kVolumePoints.size()));

    dialog->m_pushBStartSelectionPointsOnPatient->click();
    const float extent = getMaxPhysicalExtent(view->getRenderer()->getAcquisition());
    for (const glm::vec3& v : kVolumePoints) {
        const int before = dialog->pointsOnPatient().size();
        // A press right after another is refused.
        dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
        device.press(stylusPoint(v, extent));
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
    setenv("LUMO_SERIAL_PORTS", device.portPath().c_str(), 1);
    setenv("LUMO_TRACKER_TICK_MS", "10", 1);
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
