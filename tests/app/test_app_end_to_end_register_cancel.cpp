// Landmarks picked on the sample study, then a registration cancelled at
// its 300th progress report, in the search over starts: the "Reg" tab still
// comes up with the matrices reached, the report says the run was
// cancelled, the status bar's progress stays at the fraction reached until
// a landmark pick, and the program goes on.

#include "model/lumoAcquisition.h"
#include "registration/Registration.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "registerTestSupport.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <unistd.h>

namespace {

using lumoTest::waitFor;

// Cancels at its n-th report, as a user's Cancel would, and tells the
// progress it had then (the run's handler owns it).
class CancellingListener : public RegistrationListener
{
public:
    CancellingListener(int cancelAt, int* reached) : m_cancelAt(cancelAt), m_reached(reached) {}
    void update() override
    {
        ++updates;
        lumoControl::m_progressValue = m_progress / 100.0f;
        if (updates == m_cancelAt) {
            *m_reached = m_progress;
            throw RegistrationAbortException();
        }
    }
    int updates = 0;

private:
    int m_cancelAt;
    int* m_reached;
};

TEST(AppEndToEndRegisterCancel, LandmarksThenACancelledRun)
{
    QMainWindowLumo window;
    ASSERT_TRUE(registerTest::openSampleStudy(window));
    lumoDataManager* manager = lumoDataManager::getInstance();
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    QTabRegister* tab = window.tabRegister();
    auto* pickReference = tab->findChild<QPushButton*>("m_pushButtonRegisterLandmark1");
    auto* pickFloating = tab->findChild<QPushButton*>("m_pushButtonRegisterLandmark2");
    ASSERT_NE(pickReference, nullptr);
    ASSERT_NE(pickFloating, nullptr);

    // The reference landmark at the CT's far corner (192 x 192 x 168 mm).
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    pickReference->click();
    EXPECT_TRUE(lumoControl::m_stateRegistrationLandmarkSelection);
    EXPECT_FALSE(tabs->tabBar()->isEnabled());
    EXPECT_TRUE(window.tab3DTools()->get3DCursorCheckBox()->isChecked());
    lumoControl::m_cursorPoint = glm::vec3(1.0f, 1.0f, 0.875f);
    QWidgetOpenGL2D* axialCT = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    lumoTest::sendMouse(axialCT, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    lumoTest::sendMouse(axialCT, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    EXPECT_FALSE(lumoControl::m_stateRegistrationLandmarkSelection);
    EXPECT_TRUE(tabs->tabBar()->isEnabled());
    EXPECT_FALSE(window.tab3DTools()->get3DCursorCheckBox()->isChecked());
    EXPECT_TRUE(tab->isReferenceLandmarkPicked());
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(lumoControl::m_registrationReferenceLandmark[k], glm::vec3(192.0f, 192.0f, 168.0f)[k], 1e-3f);

    // The floating landmark at the MR's centre.
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    pickFloating->click();
    lumoControl::m_cursorPoint = glm::vec3(0.0f);
    QWidgetOpenGL2D* axialMR = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1];
    lumoTest::sendMouse(axialMR, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    lumoTest::sendMouse(axialMR, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    EXPECT_TRUE(tab->isFloatingLandmarkPicked());
    lumoAcquisition* mr = manager->getScalarAcquisition(1);
    EXPECT_NEAR(lumoControl::m_registrationFloatingLandmark.x,
                0.5 * mr->getDimensions(0) * mr->getPixelSpacing(0), 1e-3);

    // Register, cancelled at the 300th report, in the search.
    CancellingListener* listener = nullptr;
    int reached = -1;
    QTabRegister::setListenerFactory([&](QProgressDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QString("LUMO"));
        EXPECT_TRUE(dialog->labelText().startsWith("Calculating alignment...\n"));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        listener = new CancellingListener(300, &reached);
        return listener;
    });
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    {
        lumoDialogScript script;
        tab->findChild<QPushButton*>("m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    QTabRegister::setListenerFactory(nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
    lumoRenderRegistration3D* renderer = window.datasetTabs().registrationViews3D()[0]->getRenderer();
    EXPECT_TRUE(renderer->getRegistrationOptions().m_landmarksPicked);
    EXPECT_EQ(renderer->getOutcome().kind, lumoRegistrationOutcome::Cancelled);
    EXPECT_TRUE(lumoControl::m_registrationDone);
    QFile report("SAMPLE01CTMR.reg");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    // The matrices, the cancel, the search and how each level ended.
    EXPECT_EQ(text.count("\r\n"), 18) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nThe registration was cancelled: these are the matrices reached so far.\r\n"));
    EXPECT_TRUE(text.endsWith(" in 300 evaluations and was cancelled.\r\nLevel 1 was not run.\r\nLevel 2 was not "
                              "run.\r\n"))
        << text.toStdString();
    // The bar stays at the fraction the run reached: no tick fills it.
    ASSERT_NE(listener, nullptr);
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 60);
    EXPECT_FALSE(window.timerProgressForced()->isActive());
    QProgressBar* bar = window.getStatusProgressBar();
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), reached);
    EXPECT_NE(window.getStatusLabel()->text().indexOf("Registration cancelled"), -1);

    // A landmark pick replaces the run's message, and the bar goes with it.
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    pickReference->click();
    EXPECT_TRUE(lumoControl::m_stateRegistrationLandmarkSelection);
    EXPECT_FALSE(bar->isVisible());
    lumoTest::sendMouse(axialCT, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    lumoTest::sendMouse(axialCT, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(bar->isVisible());

    // The program goes on: the views of both tabs still paint.
    window.updateWindowsInCurrentTab();
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    window.updateWindowsInCurrentTab();
    EXPECT_TRUE(window.isVisible());
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
