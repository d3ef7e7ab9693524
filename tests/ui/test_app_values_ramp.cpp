// Values of series made outside the project, through the main window at its
// own size: a signed CT stored as scanners give it (negative samples, no
// intercept) whose slice k holds 50 k - 500 HU, windowed through the
// Hounsfield dialog as the user types; and a PET of slope 0.01, whose
// Viewer Tools thresholds show two decimals.
#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestKeys.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabViewerTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The slices are constant, so the checks can read the first sample of slice k, at kSliceSamples *
// k, for the whole slice.
constexpr int kRows = 8;
constexpr int kSlices = 16;
constexpr int kSliceSamples = kRows * kRows;

// The ramp runs from -500 in slice 0 to 250 in slice 15. Slices 12 and 13 hold exactly 100 and
// 150, the bounds the window test types.
int rampHU(int slice)
{
    return 50 * slice - 500;
}

std::string writeRampCT()
{
    const std::string folder = fixtures::scratchDir("values_ramp_ct");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", kSlices, kRows, kRows, 0.0, 1.0);
    for (int k = 0; k < kSlices; ++k) {
        specs[k].pixelRepresentation = 1;
        // With intercept 0 the sample is the HU value itself. The casts keep its two's complement
        // bits, so -500 goes in as 65036 and is read as signed because of pixelRepresentation 1.
        specs[k].pixels.assign(kSliceSamples, static_cast<uint16_t>(static_cast<int16_t>(rampHU(k))));
        specs[k].rescaleSlope = std::string("1");
        specs[k].rescaleIntercept = std::string("0");
    }
    fixtures::writeSeries(folder, specs);
    return folder;
}

// 20 PET slices stored 1000 ... 2900 with slope 0.01: values 10 ... 29.
std::string writePET()
{
    const std::string folder = fixtures::scratchDir("values_pet_hundredth");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("PT", 20, kRows, kRows);
    for (int i = 0; i < 20; ++i) {
        specs[i].pixels.assign(kSliceSamples, static_cast<uint16_t>(1000 + 100 * i));
        specs[i].rescaleSlope = std::string("0.01");
        specs[i].rescaleIntercept = std::string("0");
    }
    fixtures::writeSeries(folder, specs);
    return folder;
}

// These numbers follow the opening order in window(), CT first.
constexpr int kCtTab = 0;
constexpr int kPetTab = 1;

// One window serves both tests, so the CT test has to leave the filter off and its boxes reset.
QMainWindowLumo& window()
{
    static QMainWindowLumo* w = nullptr;
    if (!w) {
        lumoTest::application();
        std::setlocale(LC_NUMERIC, "C");
        w = lumoTest::showMainWindow();
        lumoTest::openFolderAsUser(*w, QString::fromStdString(writeRampCT()));
        lumoTest::openFolderAsUser(*w, QString::fromStdString(writePET()));
        EXPECT_EQ(w->getNumberOfTabs(), 2);
    }
    return *w;
}

void showTab(int tab)
{
    window().getDatasetTabWidget()->setCurrentIndex(tab);
    QApplication::processEvents();
    ASSERT_EQ(window().getCurrentTabIndex(), tab);
}

lumoAcquisition* volume(int tab)
{
    return window().datasetTabs().volumeViews3D().value(tab)->getRenderer()->getAcquisition();
}

// Returns a copy, because the buffer changes with each window applied and the test compares states
// over time. The length, 64 * 16 = 1024 samples, fits the CT only; the PET has 20 slices.
std::vector<unsigned short> samples(const lumoAcquisition* a)
{
    return std::vector<unsigned short>(a->getImageBuffer(), a->getImageBuffer() + kSliceSamples * kSlices);
}

} // namespace

// Typing sets the boxes, Return included; "Apply" windows the voxels as
// loaded to the two numbers shown, whichever bound was typed first and
// whatever window came before.
TEST(AppValuesRamp, TheWindowAppliedDoesNotDependOnTheOrderTheBoundsWereTyped)
{
    showTab(kCtTab);
    QDialogCTHounsfieldUnits* d = window().dialogHounsfieldUnits();
    window().on_actionHounsfield_Unit_triggered();
    ASSERT_TRUE(d->isVisible());
    auto* lowerBox = d->findChild<QSpinBox*>("spinBox");
    auto* upperBox = d->findChild<QSpinBox*>("spinBox_2");
    QCheckBox* filterSwitch = d->findChild<QCheckBox*>("checkBox_1");
    QPushButton* apply = d->findChild<QPushButton*>("pushButtonApply");
    const lumoAcquisition* a = volume(kCtTab);
    // The reference for the whole test: windowed voxels are compared with it, and it must come
    // back when the filter goes off.
    const std::vector<unsigned short> loaded = samples(a);
    for (int k = 0; k < kSlices; ++k)
        ASSERT_DOUBLE_EQ(a->getRealValue(loaded[kSliceSamples * k]), rampHU(k)) << "slice " << k;
    // click() toggles, so it is called only if the filter is still off.
    if (!filterSwitch->isChecked())
        filterSwitch->click();

    struct Case
    {
        const char* name;
        bool lowerFirst;
    } cases[] = {
        {"lower typed first", true},
        {"upper typed first", false},
    };
    std::vector<std::vector<unsigned short>> applied;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start from an applied window of -100 ... 70, which keeps slices 8 to 11 (-100
        // ... 50 HU) and sets the others to 0. The next window wants slices 12 and 13, which can
        // only come back from the voxels as loaded.
        lumoTest::typeNumber(lowerBox, "-100", true);
        lumoTest::typeNumber(upperBox, "70", true);
        apply->click();
        const std::vector<unsigned short> before = samples(a);

        // With the lower bound first, 100 passes the 70 still shown above it, so the bounds cross
        // for a moment. With the upper bound first, 150 makes room and they do not. Both orders
        // must end at 100 and 150.
        lumoTest::typeNumber(c.lowerFirst ? lowerBox : upperBox, c.lowerFirst ? "100" : "150", true);
        lumoTest::typeNumber(c.lowerFirst ? upperBox : lowerBox, c.lowerFirst ? "150" : "100", true);
        EXPECT_EQ(lowerBox->text(), QString("100"));
        EXPECT_EQ(upperBox->text(), QString("150"));
        EXPECT_EQ(samples(a), before) << "typing must not window the volume";

        apply->click();
        const std::vector<unsigned short> after = samples(a);
        for (int k = 0; k < kSlices; ++k) {
            // Both bounds belong to the window: 100 HU in slice 12 and 150 HU in slice 13 stay,
            // while 50 and 200 HU beside them go to 0.
            const bool inside = rampHU(k) >= 100 && rampHU(k) <= 150;
            EXPECT_EQ(after[kSliceSamples * k], inside ? loaded[kSliceSamples * k] : 0)
                << "slice " << k << ", " << rampHU(k) << " HU";
        }
        applied.push_back(after);
    }
    // This compares all samples of the two results, where the loop above looked at one per slice.
    EXPECT_EQ(applied[0], applied[1]);

    // Switching the filter off must bring back the voxels as loaded, although four windows were
    // applied before.
    filterSwitch->click();
    EXPECT_EQ(samples(a), loaded);
    // Puts the shared dialog's boxes back to the numbers each case started from.
    lumoTest::typeNumber(lowerBox, "-100", true);
    lumoTest::typeNumber(upperBox, "70", true);
    d->hide();
}

// As many decimals as tell neighbouring stored values apart: two for a
// slope of 0.01, however the slope's float falls.
TEST(AppValuesRamp, ViewerToolsShowAPetOfSlopeOneHundredthWithTwoDecimals)
{
    showTab(kPetTab);
    QSpinBox* lower = window().tabViewerTools()->findChild<QSpinBox*>("m_spinBoxThresholdLower");
    QSpinBox* upper = window().tabViewerTools()->findChild<QSpinBox*>("m_spinBoxThresholdUpper");
    // The smallest stored number is 1000, and 1000 * 0.01 = 10, shown with both decimals even
    // though they are zero.
    EXPECT_EQ(lower->text(), QString("10.00"));
    EXPECT_EQ(upper->text(), QString("29.00"));
    const lumoAcquisition* pet = volume(kPetTab);
    // A slope of 0.01 has no exact binary form, so the values are compared with a tolerance. At
    // 1e-4 it is a hundredth of the step between stored numbers, too small to let a neighbouring
    // level pass.
    EXPECT_NEAR(pet->getRealValue(pet->getUmin()), 10.0, 1e-4);
    EXPECT_NEAR(pet->getRealValue(pet->getUmax()), 29.0, 1e-4);
}
