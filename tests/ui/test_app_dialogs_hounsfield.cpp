// Hounsfield-unit dialog: linked bounds, tissue table, the window on a CT
// volume (voxels and 3D view), the bounds the filter is given, and no
// window filter for an MR volume.
#include "tests/ui/test_app_dialogs_common.h"

#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"

#include <QCheckBox>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStringListModel>

#include <cstring>

using namespace dialogsTest;

namespace {

// Drives the Hounsfield dialog of one shared workstation, with a CT volume in tab 0 and an MR
// volume in tab 1, through its widgets and slots, then compares bounds, intervals, voxel copies
// and rendered images. The workstation is built on the first call here and stays for the whole
// run, so bounds, check states and the current tab carry over from test to test. Tests therefore
// select the tab they need and put changed state back at the end. The clamping test stands apart:
// it calls a static function on volumes built in memory.
Workstation& station()
{
    static Workstation* s = nullptr;
    if (!s) {
        s = new Workstation;
        s->open({"CT", "MR"}, "dialogs_hu");
    }
    return *s;
}

QDialogCTHounsfieldUnits* dialog()
{
    return station().window->dialogHounsfieldUnits();
}

template <typename T>
T* child(const char* name)
{
    // ASSERT_NE needs a function returning void, so a wrong object name is reported with EXPECT_NE
    // and the null still reaches the caller.
    T* w = dialog()->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The object names do not tell which bound is which: horizontalSlider_2 goes with spinBox,
// horizontalSlider_3 with spinBox_2.
QSlider* lower() { return child<QSlider>("horizontalSlider_2"); }
QSlider* upper() { return child<QSlider>("horizontalSlider_3"); }

// A user drag of a slider to a position.
void drag(QSlider* slider, int position)
{
    // Going down, moving and coming up makes Qt emit sliderPressed, sliderMoved and sliderReleased
    // as for a mouse; setValue() would emit none of the three. Qt clamps the position to the
    // slider's range.
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

// A failed ASSERT leaves this helper but not the test that called it. Events run first so that
// work queued by the tab change is done before the check.
void showTab(int position)
{
    station().window->getDatasetTabWidget()->setCurrentIndex(position);
    processEvents(20);
    ASSERT_EQ(station().window->getCurrentTabIndex(), position);
}

std::vector<unsigned short> voxels(const lumoAcquisition* a)
{
    // Copied, because the filter changes the volume's samples and a kept pointer could not show
    // the state before it. The buffer must hold kSide cubed samples.
    const unsigned short* b = a->getImageBuffer();
    return std::vector<unsigned short>(b, b + kSide * kSide * kSide);
}

unsigned short at(const std::vector<unsigned short>& v, int x, int y, int z)
{
    // x runs fastest and z slowest: (7, 7, 2) is element 7 + kSide * (7 + kSide * 2). Coordinates
    // must lie in 0 to kSide - 1.
    return v[x + kSide * (y + kSide * z)];
}

} // namespace

TEST(AppDialogsHounsfield, DraggedAndTypedBoundsStayOrdered)
{
    station();
    // The bound that is moved wins and the other is pushed one unit past it: lower to 70 with
    // upper at 70 gives 70 and 71. At 150 the upper one has no room left, so both end at 150.
    struct Case {
        const char* name;
        int lowerStart, upperStart;
        bool moveLower;   // which bound the user moves
        bool typed;       // through the spin box instead of the slider
        int to;
        int lowerAfter, upperAfter;
    } cases[] = {
        {"lower dragged onto upper", -100, 70, true, false, 70, 70, 71},
        {"upper dragged onto lower", -100, 70, false, false, -100, -101, -100},
        {"lower dragged to the end", -100, 70, true, false, 150, 150, 150},
        {"lower dragged below", -100, 70, true, false, 0, 0, 70},
        {"lower typed above upper", -100, 70, true, true, 100, 100, 101},
        {"upper typed below lower", -100, 70, false, true, -200, -201, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves its own bounds behind. Setting the lower one may push the upper
        // one, but the next line then puts that at 70, well above -100, so the start is the same
        // for each case.
        lower()->setValue(c.lowerStart);
        upper()->setValue(c.upperStart);
        if (c.typed)
            (c.moveLower ? child<QSpinBox>("spinBox") : child<QSpinBox>("spinBox_2"))->setValue(c.to);
        else
            drag(c.moveLower ? lower() : upper(), c.to);
        EXPECT_EQ(lower()->value(), c.lowerAfter);
        EXPECT_EQ(upper()->value(), c.upperAfter);
    }
    lower()->setValue(-100);
    upper()->setValue(70);
}

TEST(AppDialogsHounsfield, TissueTableListsCategoriesTissuesAndKeepsSelections)
{
    station();
    auto* categories = child<QListView>("listView");
    auto* tissues = child<QListView>("listView_2");
    auto* interval = child<QListWidget>("listWidget_3");
    // The cast holds as long as the list is backed by a QStringListModel. The names also turn a
    // category into its row below; an unknown name would give row -1 and an invalid index.
    const QStringList names = static_cast<QStringListModel*>(categories->model())->stringList();
    EXPECT_EQ(names, (QStringList{"Air", "Blood", "Bones", "Fat", "Foreign body", "Parenchyma", "Soft Tissue",
                                  "Water"}));

    auto clickCategory = [&](const QString& name) {
        const QModelIndex index = categories->model()->index(names.indexOf(name), 0);
        // setCurrentIndex() does not emit clicked(), so the slot has to be called as well.
        categories->setCurrentIndex(index);
        dialog()->on_listView_clicked(index);
    };
    auto clickTissue = [&](int row) {
        const QModelIndex index = tissues->model()->index(row, 0);
        tissues->setCurrentIndex(index);
        dialog()->on_listView_2_clicked(index);
    };

    clickCategory("Air");
    clickTissue(0);
    ASSERT_EQ(interval->count(), 1);
    EXPECT_EQ(interval->item(0)->text(), QString("[-1024,-1000]"));

    clickCategory("Blood");
    EXPECT_EQ(static_cast<QStringListModel*>(tissues->model())->stringList(), (QStringList{"Clotted", "normal"}));
    // A new category empties the interval list until one of its tissues is chosen.
    EXPECT_EQ(interval->count(), 0);
    clickTissue(0);
    ASSERT_EQ(interval->count(), 1);
    EXPECT_EQ(interval->item(0)->text(), QString("[50,75]"));
    EXPECT_EQ(interval->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(interval->item(0)->flags() & Qt::ItemIsUserCheckable);

    interval->item(0)->setCheckState(Qt::Checked);
    // The third component is the selection flag; checking the item must write it into the table
    // next to the bounds 50 and 75.
    EXPECT_EQ(dialog()->getTissueTable()["Blood"]["Clotted"], glm::ivec3(50, 75, 1));
    // Going to the other tissue and back shows that the check comes from the table and not from a
    // list item that happened to survive. The item is fetched again because it may have been
    // replaced.
    clickTissue(1);
    clickTissue(0);
    EXPECT_EQ(interval->item(0)->checkState(), Qt::Checked);

    // "Apply Selections" sends every interval in table order, with the flag.
    showTab(0);
    dialog()->on_pushButton_clicked();
    const QList<glm::ivec3>& list = dialog()->getIntervalList();
    ASSERT_EQ(list.size(), 18);
    // Table order is by category, then by tissue: Air first, then the two of Blood, Clotted before
    // normal. Only the interval checked above carries a 1.
    EXPECT_EQ(list[0], glm::ivec3(-1024, -1000, 0));
    EXPECT_EQ(list[1], glm::ivec3(50, 75, 1));
    EXPECT_EQ(list[2], glm::ivec3(13, 50, 0));
    // Clears the flag in the shared dialog's table, so later tests find nothing selected by this
    // one.
    interval->item(0)->setCheckState(Qt::Unchecked);
}

TEST(AppDialogsHounsfield, BoundsAreOrderedAndClampedToWhatTheStoredSamplesHold)
{
    // Volumes as the reader leaves them, each with the scale of its stored
    // levels: a CT whose level 0 is -1024 HU, an MR / PET volume of slope 1,
    // and a volume of slope 2 and intercept 100.
    lumoAcquisition ct;
    ct.setModality("CT");
    ct.setRescaleSlope(1.0f);
    ct.setRescaleIntercept(-1024.0f);
    ct.setNegativeIntensityShift(1024);
    lumoAcquisition mr;
    mr.setModality("MR");
    mr.setRescaleSlope(1.0f);
    mr.setRescaleIntercept(0.0f);
    // Samples have 16 bits, so this volume can hold 0 * 2 + 100 = 100 up to 65535 * 2 + 100 =
    // 131170, the two limits expected below.
    lumoAcquisition scaled;
    scaled.setRescaleSlope(2.0f);
    scaled.setRescaleIntercept(100.0f);
    lumoAcquisition flat;
    // With slope 0 all stored levels would mean the same value, so no window can be formed and the
    // call must return false.
    flat.setRescaleSlope(0.0f);

    struct Case {
        const char* name;
        const lumoAcquisition* volume;
        int lower, upper;
        bool ok;
        int low, high;
    } cases[] = {
        {"CT default window", &ct, -100, 70, true, -100, 70},
        {"CT reversed bounds", &ct, 70, -100, true, -100, 70},
        {"CT below air", &ct, -3000, -1000, true, -1024, -1000},
        {"MR negative window", &mr, -300, -100, true, 0, 0},
        {"MR straddling zero", &mr, -300, 150, true, 0, 150},
        {"MR above the 16 bits", &mr, 60000, 70000, true, 60000, 65535},
        {"scaled samples", &scaled, -100, 40000, true, 100, 40000},
        {"scaled samples above the 16 bits", &scaled, 0, 200000, true, 100, 131170},
        {"no slope", &flat, 0, 10, false, 0, 0},
        {"no volume", nullptr, 0, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int low = 0, high = 0;
        // The result is compared first, since low and high have a meaning here only when a window
        // was found.
        ASSERT_EQ(QDialogCTHounsfieldUnits::windowForVolume(c.volume, c.lower, c.upper, &low, &high), c.ok);
        if (c.ok) {
            EXPECT_EQ(low, c.low);
            EXPECT_EQ(high, c.high);
            EXPECT_LE(low, high);
        }
    }
}

TEST(AppDialogsHounsfield, WindowOnACTVolumeZeroesWhatLiesOutsideAndChangesThe3DView)
{
    Workstation& s = station();
    showTab(0);
    lumoAcquisition* a = s.acquisition(0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getModality(), "CT");
    ASSERT_EQ(a->getNegativeIntensityShift(), 1024);
    const std::vector<unsigned short> loaded = voxels(a);
    // A stored CT sample is the Hounsfield value plus the shift of 1024: 1200 HU is kept as 2224
    // and 40 HU as 1064.
    ASSERT_EQ(at(loaded, 7, 7, 7), 1024 + 1200);   // bone
    ASSERT_EQ(at(loaded, 7, 7, 2), 1024 + 40);     // soft tissue

    EXPECT_TRUE(child<QPushButton>("pushButtonApply")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("checkBox_1")->isEnabled());
    const QImage before = renderView(s.view3D(0));
    ASSERT_GT(nonBackgroundPixels(before), 0);

    // Filter on, then "Apply" with the default bounds (-100, 70): the bone
    // goes, the soft tissue stays.
    child<QCheckBox>("checkBox_1")->click();
    ASSERT_TRUE(child<QCheckBox>("checkBox_1")->isChecked());
    lower()->setValue(-100);
    upper()->setValue(70);
    // click() emits clicked() and so runs the connected slot, but it does nothing on a disabled
    // button; hence the isEnabled checks earlier.
    child<QPushButton>("pushButtonApply")->click();
    std::vector<unsigned short> windowed = voxels(a);
    // 1200 HU lies above 70 and is written as 0; 40 HU lies inside and keeps its stored 1064.
    EXPECT_EQ(at(windowed, 7, 7, 7), 0);
    EXPECT_EQ(at(windowed, 7, 7, 2), 1024 + 40);
    const QImage after = renderView(s.view3D(0));
    EXPECT_GT(differingPixels(before, after), 0) << "the window must show in the 3D view";

    // Switching the filter off restores the volume as loaded, and the view.
    child<QCheckBox>("checkBox_1")->click();
    // The whole volume is compared, so samples zeroed by the window must come back from data kept
    // elsewhere.
    EXPECT_EQ(voxels(a), loaded);
    EXPECT_EQ(differingPixels(before, renderView(s.view3D(0))), 0);

    // Bounds out of order (set without the ordering rule) still give the
    // window between them instead of zeroing every voxel.
    child<QCheckBox>("checkBox_1")->click();
    {
        // With signals blocked, neither spin box can push the other, which leaves 60 as lower and
        // 30 as upper. The blockers end with the block, before the slot reads the values.
        const QSignalBlocker lowerBlocker(child<QSpinBox>("spinBox"));
        const QSignalBlocker upperBlocker(child<QSpinBox>("spinBox_2"));
        child<QSpinBox>("spinBox")->setValue(60);
        child<QSpinBox>("spinBox_2")->setValue(30);
    }
    dialog()->on_pushButtonApply_clicked();
    windowed = voxels(a);
    // The window used is 30 to 60, which holds 40 HU but not 1200 HU.
    EXPECT_EQ(at(windowed, 7, 7, 2), 1024 + 40);
    EXPECT_EQ(at(windowed, 7, 7, 7), 0);
    child<QCheckBox>("checkBox_1")->click();
    EXPECT_EQ(voxels(a), loaded);
    lower()->setValue(-100);
    upper()->setValue(70);
}

TEST(AppDialogsHounsfield, TheWindowFilterIsOfferedOnlyForCT)
{
    Workstation& s = station();
    showTab(1);
    lumoAcquisition* mr = s.acquisition(1);
    ASSERT_NE(mr, nullptr);
    ASSERT_EQ(mr->getModality(), "MR");
    EXPECT_FALSE(child<QPushButton>("pushButtonApply")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("checkBox_1")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("pushButton")->isEnabled());
    // The CT accessor gives null on an MR tab while the general one still gives the tab's view;
    // this is how the two differ.
    EXPECT_EQ(dialog()->currentCTView3D(), nullptr);
    EXPECT_EQ(dialog()->currentView3D(), s.view3D(1));

    // Even reached directly, the window slots leave the MR volume alone.
    const std::vector<unsigned short> loaded = voxels(mr);
    dialog()->findChild<QCheckBox*>("checkBox_1")->setChecked(true);
    // Slots are called by hand because a disabled button ignores click(), and setChecked() does
    // not emit clicked().
    dialog()->on_checkBox_1_clicked();
    dialog()->on_pushButtonApply_clicked();
    dialog()->on_pushButton_clicked();
    EXPECT_EQ(voxels(mr), loaded);
    dialog()->findChild<QCheckBox*>("checkBox_1")->setChecked(false);

    // Back on the CT tab the controls return; showing the dialog checks too.
    showTab(0);
    EXPECT_TRUE(child<QPushButton>("pushButtonApply")->isEnabled());
    showTab(1);
    dialog()->show();
    processEvents(20);
    EXPECT_FALSE(child<QPushButton>("pushButtonApply")->isEnabled());
    dialog()->hide();
    // Leaves the CT tab current and the dialog hidden for whatever test runs next.
    showTab(0);
}
