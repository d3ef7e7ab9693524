// What the tools show and apply as values, through the main window at its
// own size: the Viewer Tools thresholds show real values (PET of slope
// 0.001, signed CT of intercept -1024), the Hounsfield dialog applies what
// its two boxes show and filters in Hounsfield units, and the eraser
// dialog's cleaning keeps what lies at the thresholds.
#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestKeys.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabViewerTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Edge of the cubic CT volume in voxels. The writer and voxel() both build on it, so voxel() fits
// the CT but not the 8 by 8 slices of the PET.
constexpr int kSide = 16;

// Hounsfield units of the signed CT: air -1024, outside the field of view
// -3024 (one column), a ball of soft tissue (40) round a bone cube (1200), a
// 3000 HU marker block touching the ball (the volume's largest value) and a
// detached speck of soft tissue.
int ctValue(int x, int y, int z)
{
    // The cases go from the most special to the most general and the first match wins. This column
    // runs through all slices and gives the volume its smallest value, below the air.
    if (x == 0 && y == 0)
        return -3024;
    // The ball reaches x = 12 beside the whole block: at (12, 6, 6) the squares add up to 20.25 +
    // 2.25 + 2.25 = 24.75, within 25. The marker therefore shares faces with soft tissue, while at
    // x = 13 dx alone gives 30.25, outside the ball.
    if (x >= 13 && x <= 14 && y >= 6 && y <= 9 && z >= 6 && z <= 9)
        return 3000;
    // A single voxel with air all round, at the ball's own value, so no threshold can tell it from
    // the ball; only its being detached does.
    if (x == 1 && y == 14 && z == 14)
        return 40;
    // The centre is 7.5, between voxels 7 and 8, which makes the cube and the ball symmetric in
    // the volume.
    const float c = (kSide - 1) / 2.0f;
    const float dx = x - c, dy = y - c, dz = z - c;
    // Indices 6 ... 9 give offsets -1.5 ... 1.5, so the cube is 4 voxels wide. It lies inside the
    // ball and has to be tested first, or it would come out as 40.
    if (dx > -2.0f && dx < 2.0f && dy > -2.0f && dy < 2.0f && dz > -2.0f && dz < 2.0f)
        return 1200;
    if (dx * dx + dy * dy + dz * dz <= 25.0f)
        return 40;
    return -1024;
}

std::string writeSignedCT()
{
    const std::string folder = fixtures::scratchDir("values_signed_ct");
    std::vector<fixtures::DicomImageSpec> specs;
    for (int z = 0; z < kSide; ++z) {
        fixtures::DicomImageSpec s;
        s.modality = std::string("CT");
        s.rows = kSide;
        s.cols = kSide;
        // Signed samples are needed because the -3024 column is stored as -3024 + 1024 = -2000.
        s.pixelRepresentation = 1;
        s.position = std::array<double, 3>{ 0.0, 0.0, double(z) };
        s.instanceNumber = z + 1;
        s.rescaleSlope = std::string("1");
        s.rescaleIntercept = std::string("-1024");
        // Samples go in with x running fastest, the order voxel() reads. The casts keep the two's
        // complement bits: -2000 goes in as 63536, which read as signed and with the intercept
        // added gives -3024 again.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                s.pixels.push_back(static_cast<uint16_t>(static_cast<int16_t>(ctValue(x, y, z) + 1024)));
        specs.push_back(s);
    }
    fixtures::writeSeries(folder, specs);
    return folder;
}

// 20 PET slices stored 1000 ... 2900 with slope 0.001: values 1.0 ... 2.9.
std::string writePET()
{
    const std::string folder = fixtures::scratchDir("values_pet");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("PT", 20, 8, 8);
    for (int i = 0; i < 20; ++i) {
        // The count 64 is the 8 by 8 samples of one slice, all with the same stored number.
        specs[i].pixels.assign(64, static_cast<uint16_t>(1000 + 100 * i));
        specs[i].rescaleSlope = std::string("0.001");
        specs[i].rescaleIntercept = std::string("0");
    }
    fixtures::writeSeries(folder, specs);
    return folder;
}

// The tab numbers follow the order in which window() opens the two folders, so the two must change
// together.
constexpr int kPetTab = 0;
constexpr int kCtTab = 1;

// The window is built at first use and shared by the tests of this file, together with its tabs,
// thresholds and dialogs, so a test has to put back what it changes. The checks inside are EXPECT
// because an ASSERT returns without a value and does not compile in a function returning a
// reference.
QMainWindowLumo& window()
{
    static QMainWindowLumo* w = nullptr;
    if (!w) {
        lumoTest::application();
        // On Unix a QApplication takes over the user's locale, whose decimal sign may be a comma.
        // Setting "C" after the application exists keeps the C library reading and writing "0.001"
        // with a point.
        std::setlocale(LC_NUMERIC, "C");
        w = new QMainWindowLumo();
        w->show();
        EXPECT_TRUE(lumoTest::waitFor([] { return w->isVisible(); }));
        lumoTest::openFolderAsUser(*w, QString::fromStdString(writePET()));
        lumoTest::openFolderAsUser(*w, QString::fromStdString(writeSignedCT()));
        EXPECT_EQ(w->getNumberOfTabs(), 2);
    }
    return *w;
}

// ASSERT_EQ needs a void function, and when it fails it leaves this helper, not the test that
// called it.
void showTab(int tab)
{
    window().getDatasetTabWidget()->setCurrentIndex(tab);
    QApplication::processEvents();
    ASSERT_EQ(window().getCurrentTabIndex(), tab);
}

lumoRender3D* renderer3D(int tab) { return window().datasetTabs().volumeViews3D().value(tab)->getRenderer(); }
lumoAcquisition* volume(int tab) { return renderer3D(tab)->getAcquisition(); }

// A QSpinBox holds an int, while the thresholds are expected to read like "1.000", so the tests
// compare text() and not value(). The lookup goes by object name: renaming the widget breaks it at
// run time, not at compile time.
QSpinBox* lowerThresholdBox()
{
    return window().tabViewerTools()->findChild<QSpinBox*>("m_spinBoxThresholdLower");
}
QSpinBox* upperThresholdBox()
{
    return window().tabViewerTools()->findChild<QSpinBox*>("m_spinBoxThresholdUpper");
}
QCheckBox* thresholdSwitch()
{
    return window().tabViewerTools()->findChild<QCheckBox*>("m_checkBoxEnableThreshold");
}

void press(QWidget* widget, int key, const QString& text = QString())
{
    lumoTest::pressKey(widget, key, text);
}

void type(QSpinBox* box, const QString& text, bool thenReturn)
{
    lumoTest::typeNumber(box, text, thenReturn);
}

// The level as it lies in the buffer, before conversion to a real value. For example (7, 7, 3) is
// at 7 + 16 * (7 + 16 * 3) = 887.
int voxel(const lumoAcquisition* a, int x, int y, int z)
{
    return a->getImageBuffer()[x + kSide * (y + kSide * z)];
}

double valueAt(const lumoAcquisition* a, int x, int y, int z)
{
    return a->getRealValue(voxel(a, x, y, z));
}

} // namespace

TEST(AppValues, ViewerToolsShowTheRealValuesOfTheVolume)
{
    struct Case
    {
        const char* name;
        int tab;
        const char* lower;
        const char* upper;
    } cases[] = {
        { "PET of slope 0.001", kPetTab, "1.000", "2.900" },
        { "signed CT of intercept -1024", kCtTab, "-3024", "3000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        EXPECT_EQ(lowerThresholdBox()->text(), QString(c.lower));
        EXPECT_EQ(upperThresholdBox()->text(), QString(c.upper));
    }
    // The PET volume keeps its 20 values apart.
    const lumoAcquisition* pet = volume(kPetTab);
    // The stored numbers run from 1000 to 2900, so one level stands for 0.001 and neighbouring
    // slices are 100 levels apart. Levels rounded to whole PET values would leave a span of only 1
    // or 2.
    EXPECT_EQ(pet->getUmax() - pet->getUmin(), 1900);
}

TEST(AppValues, ATypedThresholdIsTheValueTheVolumeIsCutAt)
{
    struct Case
    {
        const char* name;
        int tab;
        const char* typed;
        const char* shown;
        double value;
    } cases[] = {
        { "PET", kPetTab, "1.5", "1.500", 1.5 },
        { "signed CT", kCtTab, "-500", "-500", -500.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        QCheckBox* enable = thresholdSwitch();
        ASSERT_TRUE(enable->isEnabled());
        enable->click();
        ASSERT_TRUE(enable->isChecked());
        type(lowerThresholdBox(), c.typed, true);
        EXPECT_EQ(lowerThresholdBox()->text(), QString(c.shown));
        // The 3D view cuts at the level of that value.
        const lumoAcquisition* a = volume(c.tab);
        // The renderer holds a level, so it is converted back before comparing. Both typed values
        // fall on a stored number (1.5 / 0.001 = 1500), which is why the tolerance only has to
        // cover rounding.
        EXPECT_NEAR(a->getRealValue(renderer3D(c.tab)->getThresholdLowerIndex()), c.value, 1e-6);
        // Switching the threshold off must bring the cut back to the volume's minimum, and it
        // leaves the shared tab uncut for the next test.
        enable->click();
        EXPECT_DOUBLE_EQ(a->getRealValue(renderer3D(c.tab)->getThresholdLowerIndex()), a->getRealValue(a->getUmin()));
    }
}

TEST(AppValues, HounsfieldWindowOfASignedCTIsInHounsfieldUnits)
{
    showTab(kCtTab);
    QDialogCTHounsfieldUnits* d = window().dialogHounsfieldUnits();
    window().on_actionHounsfield_Unit_triggered();
    ASSERT_TRUE(d->isVisible());
    const lumoAcquisition* a = volume(kCtTab);
    // These preconditions show that the voxels are still as loaded, so a later difference comes
    // from this dialog.
    ASSERT_DOUBLE_EQ(valueAt(a, 7, 7, 3), 40.0);
    ASSERT_DOUBLE_EQ(valueAt(a, 7, 7, 7), 1200.0);

    // click() toggles, so the test counts on the filter being off at this point; the second click
    // below switches it off again and must restore the voxels.
    d->findChild<QCheckBox*>("checkBox_1")->click();
    type(d->findChild<QSpinBox*>("spinBox"), "-100", true);
    type(d->findChild<QSpinBox*>("spinBox_2"), "70", true);
    d->findChild<QPushButton*>("pushButtonApply")->click();
    // Soft tissue (40 HU) lies in -100 ... 70; bone and air do not.
    EXPECT_DOUBLE_EQ(valueAt(a, 7, 7, 3), 40.0);
    // Filtered voxels are compared as raw levels, since they are set to level 0 whatever real
    // value that stands for.
    EXPECT_EQ(voxel(a, 7, 7, 7), 0);
    EXPECT_EQ(voxel(a, 3, 3, 3), 0);

    d->findChild<QCheckBox*>("checkBox_1")->click();
    EXPECT_DOUBLE_EQ(valueAt(a, 7, 7, 7), 1200.0);
    EXPECT_DOUBLE_EQ(valueAt(a, 3, 3, 3), -1024.0);
    d->hide();
}

TEST(AppValues, TheHounsfieldDialogAppliesWhatItsBoxesShow)
{
    showTab(kCtTab);
    QDialogCTHounsfieldUnits* d = window().dialogHounsfieldUnits();
    window().on_actionHounsfield_Unit_triggered();
    auto* lowerBox = d->findChild<QSpinBox*>("spinBox");
    auto* upperBox = d->findChild<QSpinBox*>("spinBox_2");
    auto* lowerSlider = d->findChild<QSlider*>("horizontalSlider_2");
    auto* upperSlider = d->findChild<QSlider*>("horizontalSlider_3");
    const CTHounsfieldUnits* filter = renderer3D(kCtTab)->getHounsfieldUnits();
    ASSERT_NE(filter, nullptr);
    // Before any change the boxes show the sliders' bounds.
    EXPECT_EQ(lowerBox->text(), QString("-100"));
    EXPECT_EQ(upperBox->text(), QString("70"));

    // The cases build on each other: each starts from the bounds the previous one left. The
    // actions are stored as functions so that they run in the loop, in order, and not while the
    // table is built.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int low, high; // shown and applied
    } cases[] = {
        { "100 typed low, then 150 typed high",
          [&] {
              // The 100 passes the upper bound of 70 until 150 follows. The 150 is typed without
              // Return, so Apply has to take it as it stands in the box.
              type(lowerBox, "100", true);
              type(upperBox, "150", false);
          },
          100, 150 },
        { "lower box stepped up onto the upper bound",
          [&] {
              type(lowerBox, "9", true);
              type(upperBox, "10", true);
              lowerBox->setFocus();
              // The step takes 9 to 10, where the upper bound already is. The bounds must stay at
              // least 1 apart, so the upper one moves to 11.
              press(lowerBox, Qt::Key_Up);
          },
          10, 11 },
        { "upper slider stepped down onto the lower bound",
          [&] {
              upperSlider->setFocus();
              // Starting from 10 and 11, the upper bound steps down to 10 and pushes the lower one
              // to 9.
              press(upperSlider, Qt::Key_Down);
          },
          9, 10 },
        { "lower slider dragged past the upper bound",
          [&] {
              // Pressing, moving and releasing gives the slider the signals of a mouse drag. From
              // 9 and 10 the lower bound lands on 40 and takes the upper one along to 41.
              lowerSlider->setSliderDown(true);
              lowerSlider->setSliderPosition(40);
              lowerSlider->setSliderDown(false);
          },
          40, 41 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        d->findChild<QPushButton*>("pushButtonApply")->click();
        // Boxes, sliders and filter are compared separately, because any of them could lag behind
        // the others.
        EXPECT_EQ(lowerBox->text(), QString::number(c.low));
        EXPECT_EQ(upperBox->text(), QString::number(c.high));
        EXPECT_EQ(lowerSlider->value(), c.low);
        EXPECT_EQ(upperSlider->value(), c.high);
        EXPECT_EQ(filter->getIntervalLow(), c.low);
        EXPECT_EQ(filter->getIntervalHigh(), c.high);
    }
    // The next user of the shared dialog finds the starting numbers again.
    type(lowerBox, "-100", true);
    type(upperBox, "70", true);
    d->hide();
}

TEST(AppValues, CleaningKeepsWhatLiesAtTheThresholdsAndDropsDetachedSpecks)
{
    showTab(kCtTab);
    QDialogEraser* eraser = window().dialogEraser();
    window().on_actionEraser_triggered();
    ASSERT_TRUE(eraser->isVisible());
    lumoAcquisition* a = volume(kCtTab);
    QCheckBox* enable = thresholdSwitch();

    struct Case
    {
        const char* name;
        const char* lower; // typed into the Viewer Tools
    } cases[] = {
        { "lower threshold in the air", "-500" },
        { "lower threshold at the soft tissue", "40" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enable->click();
        ASSERT_TRUE(enable->isChecked());
        type(lowerThresholdBox(), c.lower, true);
        // The upper threshold stays at the volume's largest value, the marker's.
        ASSERT_EQ(renderer3D(kCtTab)->getHounsfieldUnits()->getNoiseThresholdUpper(), float(a->getUmax()));
        // The speck passes both lower thresholds, so only the search for connected voxels can
        // remove it.
        eraser->findChild<QPushButton*>("m_pushButtonMCC")->click();

        // The marker touching the head, at the largest value, stays.
        EXPECT_DOUBLE_EQ(valueAt(a, 13, 7, 7), 3000.0);
        EXPECT_DOUBLE_EQ(valueAt(a, 14, 9, 9), 3000.0);
        EXPECT_DOUBLE_EQ(valueAt(a, 7, 7, 7), 1200.0);
        EXPECT_DOUBLE_EQ(valueAt(a, 7, 7, 3), 40.0);
        // The detached speck goes.
        EXPECT_EQ(voxel(a, 1, 14, 14), 0);

        // Without the reset the second case would start with the speck already gone and prove
        // nothing about it.
        eraser->on_m_pushButtonReset_clicked();
        EXPECT_DOUBLE_EQ(valueAt(a, 1, 14, 14), 40.0);
        enable->click();
    }
    eraser->hide();
}
