// A volume opened without the memory its equalisation asks for on the
// loop's threads: the pre-processing dialog says so and keeps the study,
// and the same volume opens once the memory is there.

#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoRefusedAllocation.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDialogScript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

TEST(AppOpenWithoutMemory, ARefusedHistogramOfTheEqualisationIsToldAndTheVolumeOpensAfter)
{
    // 128^3 voxels: the equalisation's histogram is counted in two parts,
    // each in a table of 2^16 counts of its own (16 bits allocated).
    const int side = 128;
    const std::string folder = fixtures::scratchDir("open_without_memory");
    fixtures::writeSeries(folder, fixtures::makeCube("CT", side, [](int x, int y, int z) {
                              return static_cast<std::uint16_t>((x * 7 + y * 3 + z * 11) % 3000);
                          }));
    std::unique_ptr<QMainWindowLumo> window(lumoTest::showMainWindow());
    QDialogGDCMPreProcessFiles* dialog = lumoTest::chooseFolderAsUser(*window, QString::fromStdString(folder));
    ASSERT_NE(dialog, nullptr);

    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        lumoTest::g_refuseExactly = (std::size_t(1) << 16) * sizeof(std::uint32_t);
        lumoTest::clickOpenImage(*dialog);
        const bool refused = lumoTest::g_refuseExactly.load() == 0;
        lumoTest::g_refuseExactly = 0;
        EXPECT_TRUE(refused);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.contains("There is not enough memory to open this volume"))
            << script.last().text.toStdString();
        EXPECT_FALSE(script.last().text.contains("->")) << script.last().text.toStdString();
    }
    EXPECT_EQ(window->getNumberOfTabs(), 0);
    EXPECT_TRUE(dialog->isVisible());

    {
        lumoDialogScript script; // nothing may be asked
        lumoTest::clickOpenImage(*dialog);
        EXPECT_TRUE(script.requests().empty());
    }
    EXPECT_EQ(window->getNumberOfTabs(), 1);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
