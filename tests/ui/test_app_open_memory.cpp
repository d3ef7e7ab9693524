// Open Image of a CT series in the main window at its default size: the
// volume is shown, and the reading child that waits for the next import
// afterwards no longer holds the volume it read.

#include "ui/QMainWindowLumo.h"

#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoProcessFigures.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/lumoDialogScript.h"

#include <QDir>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

QMainWindowLumo* g_window = nullptr;

using lumoTest::waitFor;

} // namespace

TEST(OpenMemory, AfterOpenImageTheWaitingReaderHoldsNoVolume)
{
    // 256 x 256 x 256 samples: 32 MiB.
    const std::string folder = lumoTest::scratchDir() + "/ct_open_memory";
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<fixtures::DicomImageSpec> series = fixtures::makeSeries("CT", 256, 256, 256);
    for (size_t i = 0; i < series.size(); ++i) {
        series[i].pixels.resize(256 * 256);
        for (size_t p = 0; p < series[i].pixels.size(); ++p)
            series[i].pixels[p] = static_cast<uint16_t>((p * 7 + i * 131) % 4000);
    }
    fixtures::writeSeries(folder, series);
    const long volumeKiB = 256L * 256 * 256 * 2 / 1024;

    g_window->show();
    // The window starts a reading child that waits for the first import.
    std::string reader;
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> pids = lumoTest::childPids();
        reader = pids.size() == 1 ? pids.front() : std::string();
        return !reader.empty() && lumoTest::statusKiB(reader, "VmRSS:") > 0;
    }));
    // Settled once its libraries are in.
    long before = lumoTest::statusKiB(reader, "VmRSS:");
    for (int i = 0; i < 20; ++i) {
        waitFor([] { return false; }, 50);
        before = std::max(before, lumoTest::statusKiB(reader, "VmRSS:"));
    }

    auto* dialog = g_window->dialogPreProcessFiles();
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::ExistingDirectory, lumoDialogReply::acceptText(QString::fromStdString(folder)));
        g_window->on_actionOpen_Files_triggered();
        EXPECT_EQ(script.pending(), 0);
    }
    auto* table = static_cast<QWidget*>(dialog)->findChild<QTableWidget*>("m_tableWidgetData");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    dialog->on_m_tableWidgetData_clicked(table->model()->index(0, 0));
    dialog->on_m_pushButtonOpenImage_clicked();

    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    ASSERT_EQ(g_window->datasetTabs().volumeViews3D().size(), 1);
    QWidgetOpenGL3D* view3D = g_window->datasetTabs().volumeViews3D()[0];
    lumoRender3D* renderer = view3D->getRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->getAcquisition(), nullptr);
    EXPECT_EQ(renderer->getAcquisition()->getDimensions(2), 256);
    ASSERT_TRUE(waitFor([&] { return view3D->isVisible() && renderer->isInitialized(); }));
    view3D->updateGL();

    // The child that read the volume waits for the next import, without it.
    const std::vector<std::string> after = lumoTest::childPids();
    ASSERT_EQ(after, std::vector<std::string>{reader});
    const long resident = lumoTest::statusKiB(reader, "VmRSS:");
    EXPECT_LT(resident, before + volumeKiB / 2) << "before the import " << before << " KiB, volume " << volumeKiB
                                                << " KiB";
}

// One window for the whole program.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.before = [] {
        // A sanitised reading child returns freed memory at once, as a plain
        // one does (its quarantine would hold it otherwise).
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(given ? given : "") + (given && *given ? ":" : "") + "quarantine_size_mb=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        g_window = new QMainWindowLumo();
        return -1;
    };
    settings.after = [] {
        delete g_window;
        g_window = nullptr;
    };
}
