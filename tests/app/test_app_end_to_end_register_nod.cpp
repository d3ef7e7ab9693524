// A CT of the realistic sample head at 7 mm and a second one of the head
// nodded by 30 degrees about the top of the neck and moved 10 mm, its field
// higher and further back, registered through the window: the result is sound,
// the matrix brings the nodded head onto the first within a voxel, and in
// the fused axial view the floating volume alone looks as the reference
// alone does. The status line shows the volumes' roles whole at the
// window's default size.

#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderRegistration3D.h"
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
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using registerTest::child;

const double kPi = 3.14159265358979323846;
const double kNod = 30.0;               // degrees about x (left to right)
const glm::dvec3 kShift(0.0, 6.0, 8.0); // mm, 10 mm in all

// A nod turns the head about a left-right axis through the top of the neck.
const glm::dvec3 kPivot(0.0, 10.0, -60.0);

// Where the first scan holds the anatomy that the nodded one holds at q.
glm::dvec3 unnodded(const glm::dvec3& q)
{
    const glm::dvec3 p = q - kShift - kPivot;
    const double c = std::cos(kNod * kPi / 180.0), s = std::sin(kNod * kPi / 180.0);
    return glm::dvec3(p.x, c * p.y + s * p.z, -s * p.y + c * p.z) + kPivot;
}

// The realistic sample head's CT on a 32 x 32 x 28 grid of 7 x 7 x 7.5 mm
// centred `offset` mm from the head's origin (each voxel the mean of eight
// points), unmoved or nodded, as a series of its own.
void writeHeadCT(const std::string& folder, bool nod, const glm::dvec3& offset, const char* seriesUID)
{
    const int n[3] = {32, 32, 28};
    const double s[3] = {7.0, 7.0, 7.5};
    std::vector<fixtures::DicomImageSpec> specs;
    for (int k = 0; k < n[2]; ++k) {
        fixtures::DicomImageSpec spec;
        spec.modality = std::string("CT");
        spec.seriesUID = std::string(seriesUID);
        spec.studyUID = std::string("1.2.826.0.1.3680043.9.7539.900");
        spec.seriesDescription = std::string(nod ? "CT head, nodded" : "CT head");
        spec.patientName = std::string("Sample^Phantom");
        spec.patientID = std::string("SAMPLE01");
        spec.rows = static_cast<uint16_t>(n[1]);
        spec.cols = static_cast<uint16_t>(n[0]);
        spec.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
        spec.pixelSpacing = std::array<double, 2>{s[1], s[0]};
        spec.sliceThickness = s[2];
        const double z = offset.z - 0.5 * n[2] * s[2] + (k + 0.5) * s[2];
        const double x0 = offset.x - 0.5 * n[0] * s[0] + 0.5 * s[0], y0 = offset.y - 0.5 * n[1] * s[1] + 0.5 * s[1];
        spec.position = std::array<double, 3>{x0, y0, z};
        spec.instanceNumber = k + 1;
        spec.rescaleIntercept = std::string("-1024");
        spec.rescaleSlope = std::string("1");
        spec.pixels.resize(static_cast<size_t>(n[0]) * n[1]);
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                double sum = 0.0;
                for (int d = 0; d < 8; ++d) {
                    const glm::dvec3 q(x0 + (i + ((d & 1) ? 0.25 : -0.25)) * s[0],
                                       y0 + (j + ((d & 2) ? 0.25 : -0.25)) * s[1], z + ((d & 4) ? 0.25 : -0.25) * s[2]);
                    const glm::dvec3 p = nod ? unnodded(q) : q;
                    sum += lumoSampleStudy::realisticCtValueAt(p.x, p.y, p.z) + 1024;
                }
                spec.pixels[static_cast<size_t>(j) * n[0] + i] = static_cast<uint16_t>(std::lround(sum / 8.0));
            }
        specs.push_back(spec);
    }
    fixtures::writeSeries(folder, specs);
}

glm::dvec3 patientOf(const lumoAcquisition* a, const glm::dvec3& v)
{
    glm::dvec3 p;
    for (unsigned short c = 0; c < 3; ++c) {
        p[c] = a->getOrigin(c);
        for (unsigned short k = 0; k < 3; ++k)
            p[c] += v[k] * a->getPixelSpacing(k) * a->getDirCos(k, c);
    }
    return p;
}

glm::dvec3 voxelOf(const lumoAcquisition* a, const glm::dvec3& p)
{
    glm::dvec3 v;
    for (unsigned short k = 0; k < 3; ++k) {
        double d = 0.0;
        for (unsigned short c = 0; c < 3; ++c)
            d += (p[c] - a->getOrigin(c)) * a->getDirCos(k, c);
        v[k] = d / a->getPixelSpacing(k);
    }
    return v;
}

// Share of the pixels lit in either image (every second one) whose grey
// levels differ by more than 40.
double differingShare(const QImage& a, const QImage& b)
{
    int lit = 0, differ = 0;
    for (int y = 0; y < a.height() && y < b.height(); y += 2)
        for (int x = 0; x < a.width() && x < b.width(); x += 2) {
            const int ga = qGray(a.pixel(x, y)), gb = qGray(b.pixel(x, y));
            if (ga <= 30 && gb <= 30)
                continue;
            ++lit;
            differ += std::abs(ga - gb) > 40;
        }
    return lit > 0 ? double(differ) / lit : 1.0;
}

QImage frame(QWidgetOpenGLRegistration2D* view)
{
    view->makeContextCurrent();
    return view->grabFreshFrame();
}

TEST(AppEndToEndRegisterNod, NoddedHeadRegisteredAndFused)
{
    QMainWindowLumo window;
    const std::string dir = lumoTest::scratchDir();
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    QDir(QString::fromStdString(dir + "/ct")).removeRecursively();
    QDir(QString::fromStdString(dir + "/ct-nodded")).removeRecursively();
    // The second scan's field lies 35 mm higher and 21 mm further back: it
    // cuts the nodded face.
    writeHeadCT(dir + "/ct", false, glm::dvec3(0.0), "1.2.826.0.1.3680043.9.7539.960");
    writeHeadCT(dir + "/ct-nodded", true, glm::dvec3(0.0, 21.0, 35.0), "1.2.826.0.1.3680043.9.7539.961");
    window.show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return window.isVisible(); }));
    const QSize defaultSize = window.size();
    lumoDataManager* manager = lumoDataManager::getInstance();
    ASSERT_TRUE(manager->loadVolume(dir + "/ct"));
    ASSERT_TRUE(manager->loadVolume(dir + "/ct-nodded"));
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    {
        lumoDialogScript script; // a sound result: no alert
        child<QPushButton>(window.tabRegister(), "m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
    const lumoRegistrationOutcome& outcome = window.datasetTabs().registrationViews3D()[0]->getRenderer()->getOutcome();
    ASSERT_EQ(outcome.kind, lumoRegistrationOutcome::Completed);
    EXPECT_FALSE(outcome.isDoubtful()) << doubtfulReason(outcome.quality);

    // Every voxel of the nodded head lands where its anatomy lies in the
    // first CT, within a voxel (half a voxel on average).
    const lumoAcquisition* reference = manager->getScalarAcquisition(0);
    const lumoAcquisition* floating = manager->getScalarAcquisition(1);
    const int n[3] = {floating->getDimensions(0), floating->getDimensions(1), floating->getDimensions(2)};
    const unsigned short* voxels = floating->getImageBuffer();
    double worst = 0.0, sum = 0.0;
    int count = 0;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                if (voxels[(static_cast<size_t>(k) * n[1] + j) * n[0] + i] < 500)
                    continue; // air
                const glm::dvec3 v(i, j, k);
                const glm::dvec3 anatomy = unnodded(patientOf(floating, v));
                if (anatomy.z < kPivot.z)
                    continue; // the neck, which the nod bends
                const glm::dvec3 truth = voxelOf(reference, anatomy);
                const glm::vec4 mapped = lumoControl::m_registrationMatrix * glm::vec4(glm::vec3(v), 1.0f);
                const glm::dvec3 d = (glm::dvec3(mapped) - truth) * glm::dvec3(reference->getPixelSpacing(0),
                                                                               reference->getPixelSpacing(1),
                                                                               reference->getPixelSpacing(2));
                worst = std::max(worst, glm::length(d));
                sum += glm::length(d);
                ++count;
            }
    ASSERT_GT(count, 1000);
    std::printf("nodded CT: error over the head %.2f mm at most, %.2f mm on average; %s\n", worst, sum / count,
                describeSearch(outcome.search).c_str());
    EXPECT_LT(worst, 7.0);
    EXPECT_LT(sum / count, 3.5);

    // The fused axial view: the floating volume alone (blender at 0) shows
    // what the reference alone (at 100) shows.
    QWidgetOpenGLRegistration2D* axial = window.datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL)[0];
    ASSERT_TRUE(lumoTest::waitFor([&] { return axial->isVisible(); }));
    QSlider* blender = child<QSlider>(window.tabRegister(), "m_horizontalSliderBlender");
    blender->setValue(100);
    const QImage referenceAlone = frame(axial);
    blender->setValue(0);
    const QImage floatingAlone = frame(axial);
    const double share = differingShare(referenceAlone, floatingAlone);
    std::printf("fused axial view: %.1f%% of the lit pixels differ\n", 100.0 * share);
    EXPECT_LT(share, 0.15);

    // The status line: the roles first, whole, inside the window at its
    // default size; the whole account in its tooltip.
    EXPECT_EQ(window.size(), defaultSize);
    QLabel* label = window.getStatusLabel();
    const QString status = label->text();
    const QString roles =
        QString("Reference: %1 (tab 1), floating: %2 (tab 2). ").arg(tabs->tabText(0), tabs->tabText(1));
    EXPECT_TRUE(status.startsWith(roles + "Registration finished: ")) << status.toStdString();
    registerTest::expectStatusShownWhole(window);
    EXPECT_TRUE(label->toolTip().startsWith(status + "\n")) << label->toolTip().toStdString();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
