// A 96 x 108 x 70 mm block cut from the sample CT (its DICOM positions
// kept) registered to the sample MR fits in more than one place: the run
// says it is doubtful and why, and that landmarks are needed; Register
// without them is refused (the same run would end the same way), the
// landmark buttons work, and Register then runs again and replaces the
// doubtful tab; from landmarks the same pair ends sound. The new tab is
// laid out before it paints.

#include "registration/RegistrationQuality.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "registerTestSupport.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using registerTest::child;

// Voxels [14, 30) x [7, 25) x [7, 17) of the sample CT (32 x 32 x 24 at
// 6 x 6 x 7 mm, centred on the phantom), written as their own series: x
// from -9 to 87 mm, past the side of the head (75 mm) into the air.
void writeCTBlock(const std::string& folder)
{
    const int from[3] = {14, 7, 7}, size[3] = {16, 18, 10};
    const double s[3] = {6.0, 6.0, 7.0};
    std::vector<fixtures::DicomImageSpec> specs;
    for (int k = 0; k < size[2]; ++k) {
        fixtures::DicomImageSpec spec;
        spec.modality = std::string("CT");
        spec.seriesUID = std::string("1.2.826.0.1.3680043.9.7539.959");
        spec.studyUID = std::string("1.2.826.0.1.3680043.9.7539.900");
        spec.patientName = std::string("Sample^Phantom");
        spec.patientID = std::string("SAMPLE01");
        spec.rows = static_cast<uint16_t>(size[1]);
        spec.cols = static_cast<uint16_t>(size[0]);
        spec.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
        spec.pixelSpacing = std::array<double, 2>{s[1], s[0]};
        spec.sliceThickness = s[2];
        const double z = -0.5 * 24 * s[2] + (from[2] + k + 0.5) * s[2];
        const double x0 = -0.5 * 32 * s[0] + (from[0] + 0.5) * s[0], y0 = -0.5 * 32 * s[1] + (from[1] + 0.5) * s[1];
        spec.position = std::array<double, 3>{x0, y0, z};
        spec.instanceNumber = k + 1;
        spec.rescaleIntercept = std::string("-1024");
        spec.rescaleSlope = std::string("1");
        spec.pixels.resize(static_cast<size_t>(size[0]) * size[1]);
        for (int j = 0; j < size[1]; ++j)
            for (int i = 0; i < size[0]; ++i)
                spec.pixels[static_cast<size_t>(j) * size[0] + i] =
                    static_cast<uint16_t>(lumoSampleStudy::ctValueAt(x0 + i * s[0], y0 + j * s[1], z) + 1024);
        specs.push_back(spec);
    }
    fixtures::writeSeries(folder, specs);
}

std::string readAll(const char* name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class RegisterDoubtful : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sample MR and the block, in the scratch folder (the working
        // folder, where the report goes).
        const std::string dir = lumoTest::scratchDir();
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        QDir(QString::fromStdString(dir + "/sample-study")).removeRecursively();
        QDir(QString::fromStdString(dir + "/ct-block")).removeRecursively();
        lumoSampleStudy::write(dir + "/sample-study");
        writeCTBlock(dir + "/ct-block");
        QFile::remove("SAMPLE01MRCT.reg");
        window.show();
        ASSERT_TRUE(lumoTest::waitFor([&] { return window.isVisible(); }));
        lumoDataManager* manager = lumoDataManager::getInstance();
        ASSERT_TRUE(manager->loadVolume(dir + "/sample-study/MR"));
        ASSERT_TRUE(manager->loadVolume(dir + "/ct-block"));
        tabs = window.getDatasetTabWidget();
        tab = window.tabRegister();
        ASSERT_EQ(tabs->count(), 2);
        tabs->setChecked(tabs->widget(0), true);
        tabs->setChecked(tabs->widget(1), true);
    }

    // Presses Register; a doubtful run's alert is answered.
    std::vector<lumoDialogRequest> pressRegister(bool expectAlert)
    {
        lumoDialogScript script;
        if (expectAlert)
            script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        child<QPushButton>(tab, "m_pushButtonRegister")->click();
        return script.requests();
    }
    const lumoRegistrationOutcome* outcome()
    {
        const auto& views = window.datasetTabs().registrationViews3D();
        return views.size() == 1 ? &views[0]->getRenderer()->getOutcome() : nullptr;
    }
    int registrationTabs() const
    {
        int n = 0;
        for (int i = 0; i < tabs->count(); ++i)
            n += window.isTabRegistration(i);
        return n;
    }
    std::string status() { return window.getStatusLabel()->text().toStdString(); }
    // Arms landmark `which` and confirms the cursor c (model coordinates)
    // with a right click in the axial view of the tab it brought up.
    void pickLandmark(int which, const glm::vec3& c)
    {
        lumoDialogScript script;
        child<QPushButton>(tab, which == 1 ? "m_pushButtonRegisterLandmark1" : "m_pushButtonRegisterLandmark2")
            ->click();
        EXPECT_TRUE(script.requests().empty());
        ASSERT_TRUE(lumoControl::m_stateRegistrationLandmarkSelection);
        EXPECT_NE(status().find("left click in a 2D view"), std::string::npos) << status();
        lumoControl::m_cursorPoint = c;
        QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[tabs->currentIndex()];
        lumoTest::sendMouse(axial, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
        lumoTest::sendMouse(axial, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
        EXPECT_FALSE(lumoControl::m_stateRegistrationLandmarkSelection);
    }

    QMainWindowLumo window;
    QCheckedTabWidget* tabs = nullptr;
    QTabRegister* tab = nullptr;
};

TEST_F(RegisterDoubtful, BlockIsFlaggedAndRunsAgain)
{
    // MR (tab 1) the reference, the CT block (tab 2) floating.
    QFile::remove("registration_output.txt");
    std::vector<lumoDialogRequest> requests = pressRegister(true);
    // The tab is laid out before it paints: its views have their size when
    // the run's handler returns, not the few pixels they were made with.
    {
        const QList<QWidget*> views = {window.datasetTabs().registrationViews3D()[0],
                                       window.datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL)[0]};
        QList<QSize> sizes;
        for (QWidget* v : views)
            sizes << v->size();
        QApplication::processEvents();
        for (int i = 0; i < views.size(); ++i) {
            EXPECT_EQ(sizes[i], views[i]->size()) << "view " << i;
            EXPECT_GT(sizes[i].width(), 200) << "view " << i;
        }
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].text.startsWith("The registration result is doubtful: ")) << requests[0].text.toStdString();
    EXPECT_TRUE(requests[0].text.contains("Pick both landmarks (the same point on each volume), then press Register."))
        << requests[0].text.toStdString();
    ASSERT_NE(outcome(), nullptr);
    EXPECT_EQ(outcome()->kind, lumoRegistrationOutcome::Completed);
    EXPECT_TRUE(outcome()->isDoubtful());
    const RegistrationQuality first = outcome()->quality;
    std::printf("MR / CT block: overlap %.1f%%, metric %.3f from %.3f\n", 100 * first.overlapFraction,
                first.finalMetric, first.startMetric);
    // In words, with the figure, after the roles, and never as a plain
    // success.
    const std::string roles = "Reference: MR (tab 1), floating: CT (tab 2). ";
    EXPECT_EQ(status().rfind(roles + "Registration doubtful: " + doubtfulReason(first) +
                                 ". Pick both landmarks (the same point on each volume), then press Register.",
                             0),
              0u)
        << status();
    EXPECT_EQ(status().find("Registration finished"), std::string::npos) << status();
    // Whole at the window's default size; the whole account in the tooltip.
    registerTest::expectStatusShownWhole(window);
    EXPECT_NE(window.getStatusLabel()->toolTip().indexOf("\nThe best other optimum, from "), -1)
        << window.getStatusLabel()->toolTip().toStdString();
    const std::string report = readAll("SAMPLE01MRCT.reg");
    EXPECT_NE(report.find("\r\nForeground overlap: "), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nMetric: "), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nThe result is doubtful: "), std::string::npos) << report;
    EXPECT_NE(readAll("registration_output.txt").find("result = 'doubtful';"), std::string::npos);
    ASSERT_EQ(registrationTabs(), 1);

    // The same run again would end the same way: Register says landmarks
    // are needed and runs nothing.
    {
        const lumoRenderRegistration3D* shown = window.datasetTabs().registrationViews3D()[0]->getRenderer();
        lumoDialogScript script;
        script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
        child<QPushButton>(tab, "m_pushButtonRegister")->click();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_TRUE(script.last().text.contains("Pick both landmarks")) << script.last().text.toStdString();
        EXPECT_EQ(registrationTabs(), 1);
        EXPECT_EQ(window.datasetTabs().registrationViews3D()[0]->getRenderer(), shown);
    }

    // Landmarks can be placed for the next run: the phantom's centre in both,
    // the MR's middle and (9, 51, 31.5) mm into the block (its extent is
    // 96 x 108 x 70 mm, so the cursor's x spans 96 / 108 of [-1, 1]).
    pickLandmark(1, glm::vec3(0.0f));
    EXPECT_EQ(tabs->currentIndex(), 0);
    pickLandmark(2, glm::vec3(-0.8125f * 96 / 108, -1.0f / 18, -0.1f * 70 / 108));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(tab->isReferenceLandmarkPicked() && tab->isFloatingLandmarkPicked());

    // Register again: the new run replaces the doubtful tab and starts from
    // the landmarks, which bring the block onto the head.
    const lumoRenderRegistration3D* doubtful = window.datasetTabs().registrationViews3D()[0]->getRenderer();
    requests = pressRegister(false);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(registrationTabs(), 1);
    ASSERT_NE(outcome(), nullptr);
    EXPECT_NE(window.datasetTabs().registrationViews3D()[0]->getRenderer(), doubtful);
    EXPECT_FALSE(outcome()->isDoubtful()) << doubtfulReason(outcome()->quality);
    std::printf("MR / CT block from landmarks: overlap %.1f%%, metric %.3f from %.3f\n",
                100 * outcome()->quality.overlapFraction, outcome()->quality.finalMetric,
                outcome()->quality.startMetric);
    EXPECT_EQ(status().rfind(roles + "Registration finished: foreground overlap ", 0), 0u) << status();

    // A sound result is the one registration of the session.
    lumoDialogScript script;
    script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
    child<QPushButton>(tab, "m_pushButtonRegisterLandmark1")->click();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().text, QString("You can not do more than one register."));
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
