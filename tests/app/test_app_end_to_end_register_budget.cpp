// A registration of the sample study whose Patient ID has an odd length (so
// it is stored with a pad blank), with a first level that converges and a
// second one on a budget of a few evaluations: the texts come without the
// padding, and the output file, the report and the status bar say which
// level converged and which ended on its evaluation budget.

#include "registration/Registration.h"
#include "registration/RegistrationParameters.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "registerTestSupport.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using lumoTest::waitFor;

std::string readAll(const char* name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(AppEndToEndRegisterBudget, PaddedIdTrimmedAndLevelEndingsReported)
{
    QMainWindowLumo window;
    // "NIBANAT" has seven characters: a file stores it with a pad blank.
    ASSERT_TRUE(registerTest::openSampleStudy(window, "NIBANAT "));
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    // The window opens at its designed 1650 x 950, within the screen's
    // available area.
    QApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    EXPECT_EQ(window.size(), QSize(1650, 950).boundedTo(area.size() - frame));
    EXPECT_TRUE(area.contains(window.frameGeometry()));

    // The CT's axial view shows the ID without the pad.
    tabs->setCurrentIndex(0);
    QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    ASSERT_TRUE(waitFor([&] {
        QApplication::processEvents();
        lumoTextRenderer* texts = axial->getRenderer()->getTextRenderer();
        return texts != nullptr && texts->getTextCount() > 7;
    }));
    EXPECT_STREQ(axial->getRenderer()->getTextRenderer()->getTextItem(7)->text, "ID: NIBANAT");

    // The first level starts with a small trust region and converges; the
    // second may make 6 evaluations, fewer than its first model needs.
    RegistrationParameters parameters;
    parameters.setOptimizerMaxCalls("500 6");
    parameters.setOptimizerRadii("1 10");
    parameters.setOptimizerTolerance(0.5);
    lumoRenderRegistration3D::setDriver([&](RegistrationVolume& reference, RegistrationVolume& floating,
                                            double* forward, double* inverse, RegistrationListener* listener,
                                            const RegistrationOptions* options) {
        RegistrationOptions withBudget = *options;
        withBudget.m_parameters = &parameters;
        return Registration().registerVolumes(reference, floating, forward, inverse, listener, &withBudget);
    });
    QFile::remove("registration_output.txt");
    QFile::remove("NIBANATCTMR.reg");
    QFile::remove("NIBANAT CTMR.reg");
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    {
        lumoDialogScript script;
        registerTest::child<QPushButton>(window.tabRegister(), "m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    lumoRenderRegistration3D::setDriver(nullptr);
    ASSERT_EQ(tabs->count(), 3);

    // The engine's output: completed, level 1 converged, level 2 on its budget.
    const std::string output = readAll("registration_output.txt");
    EXPECT_NE(output.find("status = 'completed';\n"), std::string::npos) << output;
    const QRegularExpressionMatch m =
        QRegularExpression("level1 = 'converged'; evaluations1 = ([0-9]+); budget1 = 500;\n")
            .match(QString::fromStdString(output));
    ASSERT_TRUE(m.hasMatch()) << output;
    const int converged = m.captured(1).toInt();
    EXPECT_LT(converged, 500);
    EXPECT_NE(output.find("level2 = 'budget used'; evaluations2 = 6; budget2 = 6;\n"), std::string::npos)
        << output;

    // The report is named by the ID without its pad and says the same.
    EXPECT_FALSE(QFile::exists("NIBANAT CTMR.reg"));
    const std::string report = readAll("NIBANATCTMR.reg");
    EXPECT_EQ(report.rfind("NIBANAT:CT and MR\r\n", 0), 0u) << report;
    const std::string levels = "Level 1 converged after " + std::to_string(converged) +
                               " of 500 evaluations.\r\nLevel 2 used its whole evaluation budget (6 evaluations).\r\n";
    // The level lines, then the run's figures.
    EXPECT_NE(report.find("\r\n" + levels + "Foreground overlap: "), std::string::npos) << report;

    // The status line's tooltip says it too, beside a full bar that no tick
    // changes.
    const std::string status = window.getStatusLabel()->text().toStdString();
    EXPECT_EQ(status.rfind("Reference: ", 0), 0u) << status;
    EXPECT_NE(status.find(". Registration finished: "), std::string::npos) << status;
    const std::string details = window.getStatusLabel()->toolTip().toStdString();
    EXPECT_NE(details.find("\nLevel 1 converged after " + std::to_string(converged) +
                           " of 500 evaluations; level 2 used its whole evaluation budget (6 evaluations).\n"),
              std::string::npos)
        << details;
    EXPECT_FALSE(window.timerProgressForced()->isActive());
    QApplication::processEvents();
    EXPECT_TRUE(window.getStatusProgressBar()->isVisible());
    EXPECT_EQ(window.getStatusProgressBar()->value(), 100);
    EXPECT_EQ(window.getStatusLabel()->text().toStdString(), status);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
