// A user's road through the markers: the sample CT opened through "Open
// Directory...", "Marker" from the menu, a marker placed by a right-drag on
// the volume, its colour seen in the 3D view and on its axial slice, its
// label edited, saved, loaded back, projected onto the cortex; then the MR
// folder (no surfaces there) opened in a second tab. Markers picked on the
// head's silhouette lie on its skin.
#include "../../ui/test_app_dialogs_common.h"

#include "QMarker/ui/QDialogAddMarker.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoMarkerMeshes.h"
#include "QMarker/ui/lumoMarkerProjection.h"
#include "QMarker/ui/lumoMarkerSet2D.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "primitives/lumoPrimitiveFreeLines.h"
#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/lumoDialogScript.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;
using lumoTest::sendMouse;
using lumoTest::waitFor;

using dialogsTest::renderView;

int countPixels(const QImage& image, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                ++n;
    return n;
}

bool green(QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60; }
bool yellow(QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 90; }

template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A right-drag from a point of the 3D view (its middle by default).
// Shows `window`, writes the sample study into the scratch folder `name`
// (its path into `study`) and opens its CT as the one tab.
bool openSampleStudyCT(QMainWindowLumo& window, const char* name, QString& study)
{
    window.resize(720, 600);
    window.show();
    if (!waitFor([&] { return window.isVisible(); }))
        return false;
    study = QString::fromStdString(lumoTest::scratchDir()) + "/" + name;
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    lumoTest::openFolderAsUser(window, study + "/CT");
    return window.getNumberOfTabs() == 1;
}

// The widget point of a pixel of a view's frame, which holds more pixels
// than the widget on a scaled screen.
QPoint widgetPoint(const QWidget* view, const QPoint& pixel)
{
    const double ratio = view->devicePixelRatioF();
    return QPoint(static_cast<int>((pixel.x() + 0.5) / ratio), static_cast<int>((pixel.y() + 0.5) / ratio));
}

void rightDrag(QWidget* view, QPoint c = QPoint(-1, -1))
{
    if (c.x() < 0)
        c = QPoint(view->width() / 2, view->height() / 2);
    sendMouse(view, QEvent::MouseButtonPress, c, Qt::RightButton);
    sendMouse(view, QEvent::MouseMove, c + QPoint(2, 1), Qt::RightButton);
    sendMouse(view, QEvent::MouseMove, c + QPoint(4, 3), Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, c + QPoint(4, 3), Qt::RightButton);
    waitFor([] { return false; }, 50);
}

void MarkersPickedOnTheSilhouetteLieOnTheSkin(QMainWindowLumo& window, const QString& study)
{
    QWidgetOpenGL3D* view3D = window.datasetTabs().volumeViews3D().value(0);
    ASSERT_TRUE(view3D != nullptr);
    ASSERT_TRUE(waitFor([&] { return view3D->testAttribute(Qt::WA_Mapped); }));
    ASSERT_LE(view3D->width() * view3D->height(), 400 * 400);

    child<QAction>(&window, "actionMarker")->trigger();
    QDialogMarker* dialog = window.dialogMarker();
    auto* enable = child<QGroupBox>(dialog, "m_groupBoxMarker");
    enable->setChecked(true);
    emit enable->clicked(true);
    lumoMarkerSet3D* set = dialog->markerSet3D();
    ASSERT_NE(set, nullptr);

    // Three points just inside the silhouette: left and right of the middle
    // row, below the top of the middle column.
    const QImage image = renderView(view3D);
    const QRgb background = image.pixel(1, image.height() - 2);
    const int row = image.height() / 2, column = image.width() / 2;
    auto inwards = [&](QPoint p, QPoint step) {
        while (image.rect().contains(p) && image.pixel(p) == background)
            p += step;
        return p + 8 * step;
    };
    const QPoint points[] = {inwards({0, row}, {1, 0}), inwards({image.width() - 1, row}, {-1, 0}),
                             inwards({column, 0}, {0, 1})};

    lumoHeadCortexMeshes meshes;
    ASSERT_TRUE(loadHeadCortexMeshes((study + "/CT").toStdString(), meshes));
    lumoAcquisition* volume = view3D->getRenderer()->getAcquisition();
    const glm::vec3 box = getScaleFactors(volume);
    // A voxel's side in model coordinates (the largest extent spans 2).
    float extent = 0.0f, spacing = 0.0f;
    for (unsigned short a = 0; a < 3; ++a) {
        const float e = static_cast<float>(volume->getDimensions(a) * volume->getPixelSpacing(a));
        if (e > extent) {
            extent = e;
            spacing = static_cast<float>(volume->getPixelSpacing(a));
        }
    }
    const float voxel = 2.0f * spacing / extent;
    QDialogAddMarker* add = dialog->addMarkerDialog();
    for (const QPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        ASSERT_TRUE(image.rect().contains(p));
        child<QPushButton>(dialog, "m_pButtonAddMarker")->click();
        add->startButton()->click();
        lumoControl::m_cursorPoint = glm::vec3(7.0f);
        rightDrag(view3D, widgetPoint(view3D, p));
        const glm::vec3 picked = lumoControl::m_cursorPoint;
        add->inputButton()->click();
        // On the skin: near the head's surface, and on no face of the box.
        const lumoNearestPoint skin = nearestPointOnMesh(meshes.head.triangles, picked);
        ASSERT_TRUE(skin.found);
        EXPECT_LE(skin.distance, 2.0f * voxel) << picked.x << " " << picked.y << " " << picked.z;
        for (int a = 0; a < 3; ++a)
            EXPECT_LT(std::fabs(picked[a]), box[a] - voxel) << "axis " << a;
    }
    EXPECT_EQ(set->getNumberOfMarkers(), 3);
    // The dialog closed with no markers left, for the next step.
    child<QPushButton>(dialog, "m_pButtonRemoveAllMarkers")->click();
    dialog->hide();
}

void PlaceSeeSaveLoadAndProjectOnTheSampleStudy(QMainWindowLumo& window, const QString& study)
{
    QWidgetOpenGL3D* view3D = window.datasetTabs().volumeViews3D().value(0);
    QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0);
    ASSERT_TRUE(view3D && axial);
    ASSERT_TRUE(waitFor([&] { return view3D->testAttribute(Qt::WA_Mapped) && axial->testAttribute(Qt::WA_Mapped); }));
    ASSERT_LE(view3D->width() * view3D->height(), 400 * 400);
    renderView(view3D);
    renderView(axial);

    // Extra Tools > Marker.
    child<QAction>(&window, "actionMarker")->trigger();
    QDialogMarker* dialog = window.dialogMarker();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->meshesLoaded());
    auto* projectionBox = child<QCheckBox>(dialog, "m_checkBoxProj");
    lumoMarkerSet3D* set = dialog->markerSet3D();
    ASSERT_NE(set, nullptr);

    // Enable, Add, Start, right-drag on the volume, Input marker.
    auto* enable = child<QGroupBox>(dialog, "m_groupBoxMarker");
    enable->setChecked(true);
    emit enable->clicked(true);
    EXPECT_TRUE(projectionBox->isEnabled());
    child<QPushButton>(dialog, "m_pButtonAddMarker")->click();
    QDialogAddMarker* add = dialog->addMarkerDialog();
    ASSERT_TRUE(add->isVisible());
    add->startButton()->click();
    const glm::vec3 away(7.0f);
    lumoControl::m_cursorPoint = away;
    rightDrag(view3D);
    const glm::vec3 picked = lumoControl::m_cursorPoint;
    ASSERT_NE(picked, away) << "the drag did not reach the volume";
    EXPECT_LE(glm::length(picked), 1.8f);
    add->inputButton()->click();
    ASSERT_EQ(set->getNumberOfMarkers(), 1);
    EXPECT_EQ(set->getPosition(0), picked);
    ASSERT_EQ(dialog->table()->rowCount(), 1);

    // The axial slice through the marker (the user moves its slider).
    {
        lumoAcquisition* volume = view3D->getRenderer()->getAcquisition();
        const float sz = getScaleFactors(volume).z;
        const int slices = volume->getDimensions(2);
        const int index = static_cast<int>(std::lround((picked.z / sz + 1.0f) / 2.0f * slices));
        auto* slider = child<QSlider>(window.tab2DTools(), "m_sliderAxialSlice");
        slider->setValue(std::min(index, slider->maximum()));
        waitFor([] { return false; }, 50);
    }
    // A distinct colour shows on the sphere and on its axial disc.
    const QImage before3D = renderView(view3D);
    const QImage beforeAxial = renderView(axial);
    {
        lumoDialogScript script;
        script.then(R::Color, A::acceptColor(QColor(0, 255, 0)));
        dialog->tableItemDoubleClicked(dialog->table()->item(0, 3));
    }
    EXPECT_EQ(set->getColor(0), glm::vec4(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(dialog->markerSet2D(0)->getColor(0), glm::vec4(0.0f, 1.0f, 0.0f, 0.5f));
    const QImage after3D = renderView(view3D);
    const QImage afterAxial = renderView(axial);
    after3D.save(QString::fromStdString(lumoTest::scratchDir()) + "/marker3D.png");
    afterAxial.save(QString::fromStdString(lumoTest::scratchDir()) + "/markerAxial.png");
    EXPECT_GT(countPixels(after3D, green), countPixels(before3D, green) + 10);
    EXPECT_GT(countPixels(afterAxial, green), countPixels(beforeAxial, green) + 3);

    // The label, then Save gives the exact file.
    {
        lumoDialogScript script;
        script.then(R::Text, A::acceptText(QString::fromUtf8("Nasion: ñ")));
        dialog->tableItemDoubleClicked(dialog->table()->item(0, 1));
    }
    const QString saved = QString::fromStdString(lumoTest::scratchDir()) + "/saved markers.txt";
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(saved));
        child<QPushButton>(dialog, "m_pBSaveMarkers")->click();
    }
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QString::fromUtf8("Nasion: ñ\n").toUtf8() + QByteArray::fromStdString(vec3Text(picked)) +
                                  "\nvec4(0.000000, 1.000000, 0.000000, 0.500000)\n");
    file.close();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(lumoTest::scratchDir()) + "/digpts.txt"));

    // A cancelled Load keeps the marker; Remove all, then Load brings it back.
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::reject()).then(R::Information, A::press(QMessageBox::Ok));
        child<QPushButton>(dialog, "m_pBLoadMarkers")->click();
    }
    EXPECT_EQ(set->getNumberOfMarkers(), 1);
    child<QPushButton>(dialog, "m_pButtonRemoveAllMarkers")->click();
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(saved));
        child<QPushButton>(dialog, "m_pBLoadMarkers")->click();
    }
    ASSERT_EQ(set->getNumberOfMarkers(), 1);
    EXPECT_EQ(set->getLabel(0), QString::fromUtf8("Nasion: ñ"));
    EXPECT_LE(glm::length(set->getPosition(0) - picked), 1e-6f);

    // Projection on: a right-drag while selecting draws one yellow segment
    // from the cursor point to the nearest cortex point.
    projectionBox->click();
    ASSERT_TRUE(projectionBox->isChecked());
    lumoMarkerProjection* overlay = dialog->projection();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    const QImage noLine = renderView(view3D);
    // Near the left edge of the head, where the segment to the cortex runs
    // across the view.
    const int row = noLine.height() / 2;
    const QRgb background = noLine.pixel(1, noLine.height() - 2);
    int edge = 0;
    while (edge < noLine.width() / 2 && noLine.pixel(edge, row) == background)
        ++edge;
    ASSERT_LT(edge, noLine.width() / 2);
    child<QPushButton>(dialog, "m_pButtonAddMarker")->click();
    add->startButton()->click();
    rightDrag(view3D);
    rightDrag(view3D, widgetPoint(view3D, QPoint(edge, row)) + QPoint(3, 0));
    ASSERT_TRUE(waitFor([&] { return overlay->getNumberOfLines() == 1; }));
    waitFor([] { return false; }, 50);
    EXPECT_EQ(overlay->getNumberOfLines(), 1);
    lumoHeadCortexMeshes meshes;
    ASSERT_TRUE(loadHeadCortexMeshes((study + "/CT").toStdString(), meshes));
    const glm::vec3 from = lumoControl::m_cursorPoint;
    const lumoNearestPoint head = nearestPointOnMesh(meshes.head.triangles, from);
    const lumoNearestPoint cortex = nearestPointOnMesh(meshes.cortex.triangles, head.point);
    const std::vector<lumoPrimitiveVertex>& ends = overlay->getLines()->getVertices();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].position, from);
    EXPECT_EQ(ends[1].position, cortex.point);
    EXPECT_EQ(dialog->getCortexPoint(), cortex.point);
    const QImage withLine = renderView(view3D);
    withLine.save(QString::fromStdString(lumoTest::scratchDir()) + "/projection.png");
    EXPECT_GT(countPixels(withLine, yellow), countPixels(noLine, yellow) + 3);
    add->resetButton()->click();
    EXPECT_EQ(overlay->getNumberOfLines(), 0);

    // The MR folder holds no surfaces: its tab has the projection off and
    // draws no segment; the CT tab keeps its meshes.
    lumoTest::openFolderAsUser(window, study + "/MR");
    ASSERT_EQ(window.getNumberOfTabs(), 2);
    ASSERT_EQ(window.getCurrentTabIndex(), 1);
    QWidgetOpenGL3D* mr3D = window.datasetTabs().volumeViews3D().value(1);
    ASSERT_TRUE(waitFor([&] { return mr3D->testAttribute(Qt::WA_Mapped); }));
    renderView(mr3D);
    EXPECT_EQ(dialog->getBoundTab(), 1);
    EXPECT_FALSE(dialog->meshesLoaded());
    EXPECT_FALSE(projectionBox->isEnabled());
    EXPECT_FALSE(projectionBox->isChecked());
    enable->setChecked(true);
    emit enable->clicked(true);
    child<QPushButton>(dialog, "m_pButtonAddMarker")->click();
    add->startButton()->click();
    rightDrag(mr3D);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(dialog->projection()->getNumberOfLines(), 0);
    add->resetButton()->click();

    window.getDatasetTabWidget()->setCurrentIndex(0);
    EXPECT_EQ(dialog->getBoundTab(), 0);
    EXPECT_TRUE(dialog->meshesLoaded());
    EXPECT_TRUE(projectionBox->isEnabled());
    EXPECT_EQ(dialog->markerSet3D()->getNumberOfMarkers(), 1);
}

} // namespace

// Both scenarios in one window: the data manager and the views' shared
// state last for the whole process.
TEST(MarkerEndToEnd, SilhouettePicksThenPlaceSeeSaveLoadAndProject)
{
    lumoTest::application();
    std::setlocale(LC_NUMERIC, "C");
    QMainWindowLumo window;
    QString study;
    ASSERT_TRUE(openSampleStudyCT(window, "sample-study", study));
    lumoTest::runSteps({
        {"MarkersPickedOnTheSilhouetteLieOnTheSkin", [&] { MarkersPickedOnTheSilhouetteLieOnTheSkin(window, study); }},
        {"PlaceSeeSaveLoadAndProjectOnTheSampleStudy",
         [&] { PlaceSeeSaveLoadAndProjectOnTheSampleStudy(window, study); }},
    });
}
