// The eraser's and the Hounsfield-unit dialog's cleaning without the memory
// it needs: an allocator that refuses one large request, the real dialogs
// of a main window at its own size.

#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoRefusedAllocation.h"
#include "tests/support/lumoTestMain.h"
#include "tests/ui/test_app_dialogs_common.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/lumoDialogScript.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include <cstdint>

using lumoTest::g_refuseFrom;

namespace {

constexpr int kSide = 64;

// Planes of soft tissue (HU 100) at every even x, air between: 32 objects
// and many runs of voxels, so that the labelling asks for large arrays.
std::string writePlanes()
{
    const std::string folder = fixtures::scratchDir("cleaning_memory");
    fixtures::writeSeries(folder, fixtures::makeCube("CT", kSide, [](int x, int, int) {
                              return static_cast<std::uint16_t>(x % 2 == 0 ? 1024 + 100 : 0);
                          }));
    return folder;
}

std::vector<unsigned short> voxels(const lumoAcquisition* a)
{
    const unsigned short* b = a->getImageBuffer();
    return std::vector<unsigned short>(b, b + std::size_t(kSide) * kSide * kSide);
}

TEST(AppCleaningMemory, CleaningWithoutItsMemoryAlertsAndLeavesTheVolume)
{
    dialogsTest::Workstation s;
    s.window = lumoTest::showMainWindow();
    lumoTest::openFolderAsUser(*s.window, QString::fromStdString(writePlanes()));
    ASSERT_NE(s.acquisition(), nullptr);
    lumoAcquisition* a = s.acquisition();
    // Air out of the object, so that the planes stay apart.
    s.view3D()->setThresholdLower(50);
    const std::vector<unsigned short> loaded = voxels(a);

    QPushButton* eraserClean = s.window->dialogEraser()->findChild<QPushButton*>("m_pushButtonMCC");
    QDialogCTHounsfieldUnits* units = s.window->dialogHounsfieldUnits();
    QPushButton* unitsClean = units->findChild<QPushButton*>("pushButton_2");
    ASSERT_TRUE(eraserClean && unitsClean);

    // A window that would clear the planes, without the memory to keep the
    // voxels as loaded: the user is told and nothing changes. With the
    // memory, a window holding every value leaves the voxels as they are.
    QCheckBox* filter = units->findChild<QCheckBox*>("checkBox_1");
    QPushButton* apply = units->findChild<QPushButton*>("pushButtonApply");
    ASSERT_TRUE(filter && apply);
    filter->click();
    ASSERT_TRUE(filter->isChecked());
    units->findChild<QSpinBox*>("spinBox")->setValue(-1024);
    QSpinBox* upper = units->findChild<QSpinBox*>("spinBox_2");
    upper->setValue(50);
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        g_refuseFrom = 256 * 1024;
        apply->click();
        g_refuseFrom = 0;
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.contains("not enough memory to apply the window"))
            << script.last().text.toStdString();
        EXPECT_EQ(voxels(a), loaded);
    }
    upper->setValue(100);
    {
        lumoDialogScript script;
        apply->click();
        EXPECT_TRUE(script.requests().empty());
        EXPECT_EQ(voxels(a), loaded);
    }
    for (QPushButton* clean : {eraserClean, unitsClean}) {
        SCOPED_TRACE(clean->objectName().toStdString());
        lumoDialogScript script;
        script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        g_refuseFrom = 256 * 1024;
        clean->click();
        const bool refused = g_refuseFrom.load() == 0;
        g_refuseFrom = 0;
        EXPECT_TRUE(refused);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.contains("not enough memory")) << script.last().text.toStdString();
        EXPECT_EQ(voxels(a), loaded);
    }

    // With its memory the same button cleans: one plane is left.
    {
        lumoDialogScript script;
        eraserClean->click();
        EXPECT_TRUE(script.requests().empty());
    }
    const std::vector<unsigned short> cleaned = voxels(a);
    EXPECT_NE(cleaned, loaded);
    delete s.window;
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
