// A volume opened without the memory its equalisation asks for on the
// loop's threads, or without the buffer its texture is filled from: the
// pre-processing dialog says so and keeps the study, and the same volume
// opens once the memory is there.

#include "renderer/lumoTextureRegistry.h"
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
#include <vector>

namespace {

// "Open Image" with the first allocation of `bytes` bytes refused: the one
// alert it shows, its text.
QString openRefusingExactly(QDialogGDCMPreProcessFiles& dialog, std::size_t bytes)
{
    lumoDialogScript script;
    script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    lumoTest::g_refuseExactly = bytes;
    lumoTest::clickOpenImage(dialog);
    const bool refused = lumoTest::g_refuseExactly.load() == 0;
    lumoTest::g_refuseExactly = 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ(script.requests().size(), 1u);
    if (script.requests().empty())
        return QString();
    EXPECT_EQ(script.last().title, "Alert");
    return script.last().text;
}

void openWithNothingAsked(QDialogGDCMPreProcessFiles& dialog)
{
    lumoDialogScript script; // nothing may be asked
    lumoTest::clickOpenImage(dialog);
    EXPECT_TRUE(script.requests().empty());
}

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

    const QString text = openRefusingExactly(*dialog, (std::size_t(1) << 16) * sizeof(std::uint32_t));
    EXPECT_TRUE(text.contains("There is not enough memory to open this volume")) << text.toStdString();
    EXPECT_FALSE(text.contains("->")) << text.toStdString();
    EXPECT_EQ(window->getNumberOfTabs(), 0);
    EXPECT_TRUE(dialog->isVisible());

    openWithNothingAsked(*dialog);
    EXPECT_EQ(window->getNumberOfTabs(), 1);
}

TEST(AppOpenWithoutMemory, ARefusedSlabOfTheTextureIsToldAndTheVolumeOpensAfter)
{
    // 23 x 37 voxels a slice, 10 slices, filled three slices at a time: two
    // slab buffers of 5106 bytes in one block, a size nothing else of the
    // open asks for.
    const int rows = 37, cols = 23, slices = 10;
    const std::string folder = fixtures::scratchDir("open_without_slab_memory");
    std::vector<fixtures::DicomImageSpec> series = fixtures::makeSeries("CT", slices, rows, cols);
    for (size_t z = 0; z < series.size(); ++z)
        for (size_t p = 0; p < series[z].pixels.size(); ++p)
            series[z].pixels[p] = static_cast<std::uint16_t>((p * 13 + z * 101) % 2000);
    fixtures::writeSeries(folder, series);
    const std::size_t slab = 3 * std::size_t(rows) * cols * 2;
    lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
    const std::size_t slabBefore = registry->setUploadSlabBytes(slab);

    std::unique_ptr<QMainWindowLumo> window(lumoTest::showMainWindow());
    QDialogGDCMPreProcessFiles* dialog = lumoTest::chooseFolderAsUser(*window, QString::fromStdString(folder));
    ASSERT_NE(dialog, nullptr);
    const std::size_t textures = registry->getEntryCount3D();
    const QString text = openRefusingExactly(*dialog, 2 * slab);
    EXPECT_TRUE(text.contains("There is not enough memory to open this volume: it needs 17 KB."))
        << text.toStdString();
    EXPECT_EQ(window->getNumberOfTabs(), 0);
    EXPECT_EQ(registry->getEntryCount3D(), textures);
    EXPECT_TRUE(dialog->isVisible());

    openWithNothingAsked(*dialog);
    EXPECT_EQ(window->getNumberOfTabs(), 1);
    registry->setUploadSlabBytes(slabBefore);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
