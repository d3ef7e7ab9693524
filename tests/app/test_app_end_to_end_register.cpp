// A user's registration of the sample study, in one process: CT and MR
// opened, both tabs checked, Register pressed. The "Reg" tab comes up
// current with its four fused views, the report is written, the forward
// matrix carries the MR sphere centre onto the CT's, the status tick stops,
// and the blender drives the four views.

#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "registerTestSupport.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabRegister.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <algorithm>
#include <string>

#include <unistd.h>

namespace {

using lumoTest::waitFor;

using registerTest::child;

// Voxel index of a patient point (mm) in a volume.
glm::vec3 voxelOf(const lumoAcquisition* a, const glm::dvec3& p)
{
    glm::vec3 v;
    for (unsigned short k = 0; k < 3; ++k) {
        double d = 0.0;
        for (unsigned short c = 0; c < 3; ++c)
            d += (p[c] - a->getOrigin(c)) * a->getDirCos(k, c);
        v[k] = static_cast<float>(d / a->getPixelSpacing(k));
    }
    return v;
}

// Centroid of the voxels holding the volume's largest sample (the sphere).
glm::vec3 brightestCentroid(const lumoAcquisition* a)
{
    const int nx = a->getDimensions(0), ny = a->getDimensions(1), nz = a->getDimensions(2);
    const unsigned short* b = a->getImageBuffer();
    const unsigned short top = *std::max_element(b, b + nx * ny * nz);
    glm::dvec3 sum(0.0);
    int count = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (b[(z * ny + y) * nx + x] == top) {
                    sum += glm::dvec3(x, y, z);
                    ++count;
                }
    return glm::vec3(sum / static_cast<double>(std::max(count, 1)));
}

TEST(AppEndToEndRegister, SampleCTAndMRRegisteredIntoARegTab)
{
    QMainWindowLumo window;
    ASSERT_TRUE(registerTest::openSampleStudy(window));
    lumoDataManager* manager = lumoDataManager::getInstance();
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    QApplication::processEvents();

    QTabRegister* tab = window.tabRegister();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(child<QPushButton>(tab, "m_pushButtonRegister")->isEnabled());
    EXPECT_FALSE(child<QSlider>(tab, "m_horizontalSliderBlender")->isEnabled());

    // One checked tab: the alert, nothing made.
    tabs->setChecked(tabs->widget(0), true);
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
        child<QPushButton>(tab, "m_pushButtonRegister")->click();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_EQ(script.last().text, QString("You have to check on 2 tabs to start the Registry."));
    }
    EXPECT_EQ(tabs->count(), 2);

    tabs->setChecked(tabs->widget(1), true);
    tabs->setCurrentIndex(1); // the reference is the left checked tab whatever is current
    {
        lumoDialogScript script; // no dialog expected
        child<QPushButton>(tab, "m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(tabs->tabText(2), QString("Reg"));
    EXPECT_TRUE(window.isCurrentTabRegistration());
    EXPECT_TRUE(lumoControl::m_registrationDone);
    EXPECT_TRUE(window.isRegistrationTabReady());
    EXPECT_TRUE(child<QSlider>(tab, "m_horizontalSliderBlender")->isEnabled());
    ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
    QWidgetOpenGLRegistration3D* view3D = window.datasetTabs().registrationViews3D()[0];
    QWidgetOpenGLRegistration2D* axial = window.datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL)[0];
    QWidgetOpenGLRegistration2D* sagittal = window.datasetTabs().registrationViews2D(LUMO_FOCUS_SAGITTAL)[0];
    QWidgetOpenGLRegistration2D* coronal = window.datasetTabs().registrationViews2D(LUMO_FOCUS_CORONAL)[0];
    ASSERT_TRUE(waitFor([&] { return view3D->isVisible() && coronal->isVisible(); }));
    // 3D and axial on top, sagittal and coronal below.
    const auto top = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); };
    EXPECT_EQ(top(view3D), top(axial));
    EXPECT_EQ(top(sagittal), top(coronal));
    EXPECT_LT(top(view3D), top(sagittal));

    lumoAcquisition* ct = manager->getScalarAcquisition(0);
    lumoAcquisition* mr = manager->getScalarAcquisition(1);
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(view3D->getRenderer()->getAcquisition(), ct);
    EXPECT_EQ(lumoControl::m_registrationReferenceVolumeId, static_cast<short>(ct->getId()));

    // The report: 14 CR LF lines of matrices, the search, one per level,
    // the overlap, the metric and the best other optimum (when the search
    // found one); a sound result says nothing more.
    const lumoRegistrationOutcome& outcome = view3D->getRenderer()->getOutcome();
    QFile report("SAMPLE01CTMR.reg");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_EQ(text.count("\r\n"), outcome.quality.rival ? 20 : 19) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nThe search tried ")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("SAMPLE01:CT and MR\r\n"));
    EXPECT_TRUE(text.contains("\r\nLevel 1 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nLevel 2 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nForeground overlap: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nMetric: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("doubtful")) << text.toStdString();
    std::printf("sample CT / MR: overlap %.1f%%, metric %.3f from %.3f\n", 100 * outcome.quality.overlapFraction,
                outcome.quality.finalMetric, outcome.quality.startMetric);
    EXPECT_FALSE(outcome.isDoubtful());
    const QString status = window.getStatusLabel()->text();
    // The roles first, the figures after; the whole account in the tooltip.
    EXPECT_TRUE(status.startsWith(QString("Reference: %1 (tab 1), floating: %2 (tab 2). Registration finished: "
                                          "foreground overlap ")
                                      .arg(tabs->tabText(0), tabs->tabText(1))))
        << status.toStdString();
    const QString details = window.getStatusLabel()->toolTip();
    EXPECT_TRUE(details.startsWith(status + "\n")) << details.toStdString();
    EXPECT_TRUE(details.contains("\nLevel 1 ")) << details.toStdString();
    EXPECT_TRUE(details.contains("\nThe report: SAMPLE01CTMR.reg.")) << details.toStdString();

    // The MR sphere (its brightest voxels) lands on the CT's within one CT
    // voxel on every axis (a mirrored fit misses by tens of millimetres).
    const glm::vec3 inMR = brightestCentroid(mr);
    const glm::vec3 inCT = brightestCentroid(ct);
    EXPECT_NEAR(inCT.x, voxelOf(ct, glm::dvec3(25.0, -20.0, 10.0)).x, 0.5f);
    const glm::vec4 mapped = lumoControl::m_registrationMatrix * glm::vec4(inMR, 1.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mapped[k], inCT[k], 1.0f) << "axis " << k;

    // The status tick reaches 100 and stops.
    ASSERT_TRUE(waitFor([&] { return !window.timerProgressForced()->isActive(); }, 3000));
    EXPECT_EQ(window.getStatusProgressBar()->value(), 100);

    // The blender drives the four views and the spin box.
    EXPECT_EQ(child<QSpinBox>(tab, "m_spinBoxBlender")->value(), 50);
    child<QSlider>(tab, "m_horizontalSliderBlender")->setValue(30);
    EXPECT_EQ(child<QSpinBox>(tab, "m_spinBoxBlender")->value(), 30);
    EXPECT_FLOAT_EQ(view3D->getRenderer()->getBlendingFactor(), 0.3f);
    for (QWidgetOpenGLRegistration2D* v : {axial, sagittal, coronal})
        EXPECT_FLOAT_EQ(v->getRenderer()->getBlendingFactor(), 0.3f);
    child<QSpinBox>(tab, "m_spinBoxBlender")->setValue(75);
    EXPECT_FLOAT_EQ(axial->getRenderer()->getBlendingFactor(), 0.75f);

    // The fused axial view shows the sample (not a blank image).
    const QImage image = axial->grabFrameBuffer(false);
    int lit = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            lit += qGray(image.pixel(x, y)) > 40;
    EXPECT_GT(lit, 20);

    // The tool tabs drive the registration views of the current tab.
    window.tab3DTools()->clickedButtonGroupMouseTools3D(-3);
    EXPECT_EQ(view3D->getIdButtomMenuMouseTools(), -3);
    window.tab2DTools()->clickedButtonGroupMouseTools2D(-4);
    EXPECT_EQ(coronal->getIdButtomMenuMouseTools(), -4);
    window.tabViewerTools()->on_m_comboBoxSteps_activated(2);
    EXPECT_EQ(view3D->getRenderer()->getSteps(), 2);
    window.tabViewerTools()->clickedGroupVoxelOrder(-3);
    EXPECT_EQ(sagittal->getRenderer()->getVoxelOrder(), 1);
    window.tabViewerTools()->clickedGroupVoxelOrder(-2);

    // A second Register does nothing; a landmark button tells why.
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
        child<QPushButton>(tab, "m_pushButtonRegister")->click();
        EXPECT_EQ(tabs->count(), 3);
        child<QPushButton>(tab, "m_pushButtonRegisterLandmark1")->click();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().text, QString("You can not do more than one register."));
    }
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
