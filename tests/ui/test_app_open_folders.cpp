// Folders opened as a user does it ("Open Directory...", the pre-processing
// dialog's row and "Open Image"): a broken link does not cut the listing
// short; missing slices and tilted slices are told before the volume opens;
// slices of another shape, and a volume there is no memory for, are refused
// in words a user reads; a deflate bomb among the slices is read once.
#include "model/lumoAcquisition.h"
#include "model/lumoSharedSamples.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoDeflateBomb.h"
#include "tests/support/lumoRefusedAllocation.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// "Open Directory..." on `folder`, then its only row and "Open Image" (what
// the import asks goes to the caller's script). The table's file count.
QString openFolder(QMainWindowLumo& window, const std::string& folder)
{
    {
        lumoDialogScript ask;
        ask.then(R::ExistingDirectory, A::acceptText(QString::fromStdString(folder)));
        window.on_actionOpen_Files_triggered();
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    EXPECT_NE(dialog, nullptr);
    if (!dialog)
        return QString();
    auto* table = dialog->findChild<QTableWidget*>("m_tableWidgetData");
    EXPECT_EQ(table->rowCount(), 1);
    if (table->rowCount() != 1)
        return QString();
    const QString files = table->item(0, 5)->text();
    const QPoint cell = table->visualRect(table->model()->index(0, 0)).center();
    lumoTest::sendMouse(table->viewport(), QEvent::MouseButtonPress, cell, Qt::LeftButton);
    lumoTest::sendMouse(table->viewport(), QEvent::MouseButtonRelease, cell, Qt::LeftButton);
    QApplication::processEvents();
    dialog->findChild<QPushButton*>("m_pushButtonOpenImage")->click();
    QApplication::processEvents();
    return files;
}

lumoAcquisition* lastVolume(QMainWindowLumo& window)
{
    if (window.datasetTabs().volumeViews3D().isEmpty())
        return nullptr;
    return window.datasetTabs().volumeViews3D().back()->getRenderer()->getAcquisition();
}

// The name of the file mapped at `address` in this process ("" for none).
std::string mappedFile(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &begin, &end) != 2 || at < begin || at >= end)
            continue;
        const std::size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return std::string();
}

} // namespace

// The volume a user opens is the memory file the reading child decoded it
// into, mapped here once (not a copy out of the child).
TEST(AppOpenFolders, AnOpenedVolumeIsTheMemoryFileTheChildReadItInto)
{
    QMainWindowLumo window;
    window.show();
    const std::string folder = fixtures::scratchDir("open_folders_memory_file");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 12, 64, 48);
    for (std::size_t i = 0; i < specs.size(); ++i)
        for (std::size_t k = 0; k < specs[i].pixels.size(); ++k)
            specs[i].pixels[k] = static_cast<uint16_t>((k * 7 + i * 131) % 3000);
    fixtures::writeSeries(folder, specs);
    const std::size_t bytes = 12 * 64 * 48 * 2;
    const std::size_t mapped = lumoMappedSampleBytes();
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_EQ(openFolder(window, folder), QString("12"));
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    lumoAcquisition* volume = lastVolume(window);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(mappedFile(volume->getImageBuffer()).rfind("/memfd:lumo-volume", 0), 0u)
        << mappedFile(volume->getImageBuffer());
    EXPECT_EQ(lumoMappedSampleBytes() - mapped, bytes);
    EXPECT_EQ(volume->getImageBuffer()[5 * 64 + 3], static_cast<uint16_t>((5 * 64 + 3) * 7 % 3000));
    window.close();
}

namespace {

TEST(AppOpenFolders, BrokenLinkIsSkippedAndMissingSlicesAreToldAndCanBeCancelled)
{
    QMainWindowLumo window;
    window.resize(720, 600);
    window.show();
    const int before = lumoDataManager::getInstance()->getDataSetCount();

    // 24 slices beside a broken link named to sort among them.
    const std::string linked = fixtures::scratchDir("open_folders_link");
    fixtures::writeSeries(linked, fixtures::makeSeries("CT", 24, 16, 16));
    ASSERT_EQ(::symlink((linked + "/gone.dcm").c_str(), (linked + "/img0006a.dcm").c_str()), 0);
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_EQ(openFolder(window, linked), QString("24"));
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    ASSERT_NE(lastVolume(window), nullptr);
    EXPECT_EQ(lastVolume(window)->getDimensions(2), 24);
    EXPECT_DOUBLE_EQ(lastVolume(window)->getPixelSpacing(2), 2.0);

    // Five middle slices deleted: the user is told and cancels, then opens
    // it knowingly.
    const std::string gap = fixtures::scratchDir("open_folders_gap");
    fixtures::writeSeries(gap, fixtures::makeSeries("CT", 24, 16, 16));
    for (int i = 10; i < 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/img%04d.dcm", i);
        ASSERT_EQ(::unlink((gap + name).c_str()), 0);
    }
    {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::No));
        EXPECT_EQ(openFolder(window, gap), QString("19"));
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].title, QString("Uneven slice spacing"));
        const QString text = script.requests()[0].text;
        EXPECT_TRUE(text.contains("not evenly spaced")) << text.toStdString();
        EXPECT_TRUE(text.contains("Slices 10 and 11 lie 12.00 mm apart.")) << text.toStdString();
        EXPECT_TRUE(text.contains("spacing of 2.00 mm")) << text.toStdString();
    }
    EXPECT_EQ(window.getNumberOfTabs(), 1);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), before + 1);
    {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::Yes));
        openFolder(window, gap);
        EXPECT_EQ(script.pending(), 0);
    }
    ASSERT_EQ(window.getNumberOfTabs(), 2);
    EXPECT_EQ(lastVolume(window)->getDimensions(2), 19);
    window.close();
}

// Slices archived deflated: those of air at both ends of the stack compress
// to a few hundred bytes, the noisy ones in between stay kilobytes long.
// Every slice is in the row and in the volume, which starts at the first.
TEST(AppOpenFolders, DeflatedSlicesOfEverySizeAreAllRead)
{
    QMainWindowLumo window;
    window.show();
    const std::string plain = fixtures::scratchDir("open_folders_deflated_plain");
    const std::string folder = fixtures::scratchDir("open_folders_deflated");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 10, 64, 64, -89.5, 1.0);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const bool air = i < 3 || i >= 8;
        for (std::size_t k = 0; k < specs[i].pixels.size(); ++k)
            specs[i].pixels[k] = air ? 24 : static_cast<uint16_t>((k * k * 2654435761u + i) >> 20 & 0xFFF);
    }
    const std::vector<std::string> files = fixtures::writeSeries(plain, specs);
    std::size_t small = 0;
    for (const std::string& file : files) {
        const std::string deflated = folder + file.substr(file.rfind('/'));
        fixtures::reencode(file, deflated, fixtures::Syntax::Deflated);
        small += fixtures::fileSize(deflated) < 1024 ? 1 : 0;
    }
    ASSERT_EQ(small, 5u);
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_EQ(openFolder(window, folder), QString("10"));
        EXPECT_TRUE(script.requests().empty());
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->leftOutText(), QString());
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    lumoAcquisition* volume = lastVolume(window);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getDimensions(2), 10);
    EXPECT_DOUBLE_EQ(volume->getOrigin(2), -89.5);
    EXPECT_EQ(volume->getImageBuffer()[5 * 64 * 64 + 7], specs[5].pixels[7]);
    window.close();
}

// A deflated file of 5 MB among 24 slices of its series, whose three
// private elements inflate to 1.5 GB of zeros each: the scan stops
// inflating it at the limit and lists it once, with its reason; "Open Image"
// opens the 24 slices without handing it to a child again. Only one process
// ever opens it.
TEST(AppOpenFolders, ADeflateBombAmongTheSlicesIsListedOnceAndReadByOneChildOnly)
{
    QMainWindowLumo window;
    window.show();
    const std::string folder = fixtures::scratchDir("open_folders_deflate_bomb");
    const std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 25, 16, 16);
    fixtures::writeSeries(folder, std::vector<fixtures::DicomImageSpec>(specs.begin(), specs.begin() + 24));
    const std::string bomb = folder + "/img0024.dcm";
    lumoTest::writeDeflateBomb(bomb, specs[24], 3, 3u << 29);
    // Every open of the file, by any process (with the closes, so that
    // opens one after the other are not merged into one event).
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, bomb.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_EQ(openFolder(window, folder), QString("24"));
        EXPECT_TRUE(script.requests().empty());
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    ASSERT_NE(dialog, nullptr);
    const QString leftOut = dialog->leftOutText();
    EXPECT_TRUE(leftOut.contains("img0024.dcm (inflates beyond the limit)")) << leftOut.toStdString();
    EXPECT_EQ(leftOut.count("img0024.dcm"), 1) << leftOut.toStdString();
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    lumoAcquisition* volume = lastVolume(window);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getDimensions(2), 24);
    int openCount = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(opens, events, sizeof events)) > 0;)
        for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
            openCount += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) ? 1 : 0;
    ::close(opens);
    EXPECT_EQ(openCount, 1);
    window.close();
}

// Slices 10 to 19 are turned: 48 rows x 32 columns where slices 0 to 9 are
// 32 x 48, the same bytes each. Laid out on the first grid they would show
// scrambled bars; the series is refused, naming the first turned file.
TEST(AppOpenFolders, SlicesOfAnotherShapeAreRefusedNamingTheFirstThatDiffers)
{
    QMainWindowLumo window;
    window.show();
    const int before = lumoDataManager::getInstance()->getDataSetCount();
    const std::string folder = fixtures::scratchDir("open_folders_shapes");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 20);
    for (int i = 0; i < 20; ++i) {
        fixtures::DicomImageSpec& s = specs[i];
        s.rows = i < 10 ? 32 : 48;
        s.cols = i < 10 ? 48 : 32;
        s.pixels.assign(size_t(s.rows) * s.cols, 0);
        for (int x = 0; x < s.cols; ++x) // one bright bar across the image
            s.pixels[size_t(s.rows / 2) * s.cols + x] = 1000;
    }
    const std::vector<std::string> files = fixtures::writeSeries(folder, specs);
    {
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        EXPECT_EQ(openFolder(window, folder), QString("20"));
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].title, QString("Alert"));
        const QString text = script.requests()[0].text;
        EXPECT_TRUE(text.contains(QString::fromStdString(
            "The file " + files[10] + " is 48 rows x 32 columns where the first file is 32 rows x 48 columns!")))
            << text.toStdString();
    }
    EXPECT_EQ(window.getNumberOfTabs(), 0);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), before);
    EXPECT_TRUE(window.findChild<QDialogGDCMPreProcessFiles*>()->isVisible());
    window.close();
}

// A CT whose gantry was tilted by 20 degrees: its slices lie along the table,
// not along their normal, and the views would show them on a sheared grid.
// The tilt is told before the volume opens; the user may cancel or open it
// knowingly.
TEST(AppOpenFolders, TiltedSlicesAreToldWithTheirAngleBeforeTheVolumeOpens)
{
    QMainWindowLumo window;
    window.show();
    const std::string folder = fixtures::scratchDir("open_folders_tilt");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 12, 16, 16);
    const double tilt = 20.0 * M_PI / 180.0;
    for (int i = 0; i < 12; ++i) {
        specs[i].orientation = std::array<double, 6>{1, 0, 0, 0, std::cos(tilt), std::sin(tilt)};
        specs[i].position = std::array<double, 3>{0, 0, 2.0 * i};
        specs[i].extra.push_back({0x0018, 0x1120, "DS", "20"});
    }
    fixtures::writeSeries(folder, specs);
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        lumoDialogScript script;
        script.then(R::Question, A::press(answer));
        EXPECT_EQ(openFolder(window, folder), QString("12"));
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].title, QString("Tilted slices"));
        const QString text = script.requests()[0].text;
        EXPECT_TRUE(text.contains(QString::fromUtf8("tilted by 20.0\u00b0"))) << text.toStdString();
        EXPECT_TRUE(text.contains("sheared grid")) << text.toStdString();
        EXPECT_TRUE(text.contains("not in true millimetres")) << text.toStdString();
        EXPECT_EQ(window.getNumberOfTabs(), answer == QMessageBox::Yes ? 1 : 0);
    }
    ASSERT_NE(lastVolume(window), nullptr);
    EXPECT_NEAR(lastVolume(window)->getSliceTilt(), 20.0, 0.01);
    window.close();
}

// A CT whose first slice was sent twice: the question names the repeat,
// the volume keeps the series' own 2 mm between its slices, never 0.
TEST(AppOpenFolders, ARepeatedFirstSliceIsNamedAndTheSpacingIsTheSeriesStep)
{
    QMainWindowLumo window;
    window.show();
    const std::string folder = fixtures::scratchDir("open_folders_repeated");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 23, 16, 16, -2.0);
    specs[0].position = specs[1].position;
    specs[0].sliceLocation = specs[1].sliceLocation;
    specs[0].pixels = specs[1].pixels;
    fixtures::writeSeries(folder, specs);
    lumoDialogScript script;
    script.then(R::Question, A::press(QMessageBox::Yes));
    EXPECT_EQ(openFolder(window, folder), QString("23"));
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].title, QString("Uneven slice spacing"));
    const QString text = script.requests()[0].text;
    EXPECT_TRUE(text.contains("spacing of 2.00 mm between all slices.\nSlices 1 and 2 lie at the same position.\n"
                              "Slices may be repeated. Open it anyway?"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("apart")) << text.toStdString();
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    EXPECT_EQ(lastVolume(window)->getDimensions(2), 23);
    EXPECT_DOUBLE_EQ(lastVolume(window)->getPixelSpacing(2), 2.0);
    window.close();
}

// Slices stacked along their normal, turned 12 degrees about x, with a
// Gantry/Detector Tilt of 12: nothing is sheared and nothing is asked.
TEST(AppOpenFolders, AStatedTiltThePositionsDoNotShowIsNotAsked)
{
    QMainWindowLumo window;
    window.show();
    const std::string folder = fixtures::scratchDir("open_folders_stated_tilt");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 12, 16, 16);
    const double tilt = 12.0 * M_PI / 180.0;
    for (int i = 0; i < 12; ++i) {
        specs[i].orientation = std::array<double, 6>{1, 0, 0, 0, std::cos(tilt), std::sin(tilt)};
        specs[i].position = std::array<double, 3>{0, -2.0 * i * std::sin(tilt), 2.0 * i * std::cos(tilt)};
        specs[i].extra.push_back({0x0018, 0x1120, "DS", "12"});
    }
    fixtures::writeSeries(folder, specs);
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_EQ(openFolder(window, folder), QString("12"));
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    EXPECT_EQ(lastVolume(window)->getSliceTilt(), 0.0);
    window.close();
}

// What the allocator of a reading child forked from here refuses (see
// lumoRefusedAllocation.h); 0: nothing.
std::atomic<std::size_t> g_refuseInForks{0};

void armForks()
{
    lumoTest::g_refuseFrom = g_refuseInForks.load();
}

// The reading child cannot have the 640 KB of a 20 x 128 x 128 volume: the
// user reads that there is not enough memory and how much the volume needs,
// nothing is opened, and the folder opens once the memory is there.
TEST(AppOpenFolders, AVolumeWithoutMemoryIsToldWithTheMemoryItNeeds)
{
    QMainWindowLumo window;
    window.show();
    const int before = lumoDataManager::getInstance()->getDataSetCount();
    const std::string folder = fixtures::scratchDir("open_folders_no_memory");
    fixtures::writeSeries(folder, fixtures::makeSeries("CT", 20, 128, 128));
    const std::size_t bytes = 20 * 128 * 128 * 2;

    // The reading child is a fork of this program (no helper to start),
    // whose allocator is asked for the volume (as for a volume larger than
    // the memory available, for which no memory file is made).
    ::setenv("LUMO_DICOM_WORKER", "/nonexistent/lumo-dicom-worker", 1);
    ::setenv("LUMO_DICOM_WORKER_NO_SHARED_FILE", "1", 1);
    static const int registered = ::pthread_atfork(nullptr, nullptr, armForks);
    ASSERT_EQ(registered, 0);
    g_refuseInForks = bytes;
    {
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        EXPECT_EQ(openFolder(window, folder), QString("20"));
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.requests().size(), 1u);
        const QString text = script.requests()[0].text;
        EXPECT_TRUE(text.contains("There is not enough memory to open this volume: it needs 640 KB."))
            << text.toStdString();
        EXPECT_FALSE(text.contains("bad_alloc")) << text.toStdString();
    }
    EXPECT_EQ(window.getNumberOfTabs(), 0);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), before);

    g_refuseInForks = 0;
    {
        lumoDialogScript script; // nothing may be asked
        openFolder(window, folder);
        EXPECT_TRUE(script.requests().empty());
    }
    ::unsetenv("LUMO_DICOM_WORKER");
    ::unsetenv("LUMO_DICOM_WORKER_NO_SHARED_FILE");
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    EXPECT_EQ(lastVolume(window)->getDimensions(2), 20);
    window.close();
}

// The data manager leaves the question to its caller: without one nothing
// is asked and the volume is not opened.
TEST(AppOpenFolders, UnevenSpacingIsAskedByTheCallerOfTheDataManager)
{
    QMainWindowLumo window;
    window.show();
    const std::string gap = fixtures::scratchDir("open_folders_caller");
    fixtures::writeSeries(gap, fixtures::makeSeries("CT", 12, 16, 16));
    ASSERT_EQ(::unlink((gap + "/img0005.dcm").c_str()), 0);
    lumoDataManager* manager = lumoDataManager::getInstance();
    const int before = manager->getDataSetCount();
    {
        lumoDialogScript script; // nothing may be asked
        EXPECT_FALSE(manager->loadVolume(gap));
        EXPECT_TRUE(manager->loadCancelled());
        EXPECT_TRUE(script.requests().empty());
    }
    EXPECT_EQ(manager->getDataSetCount(), before);
    QStringList asked;
    EXPECT_TRUE(manager->loadVolume(gap, [&asked](const QString& title, const QString& text) {
        EXPECT_EQ(title, QString("Uneven slice spacing"));
        asked << text;
        return true;
    }));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Slices 5 and 6 lie 4.00 mm apart.")) << asked[0].toStdString();
    EXPECT_EQ(manager->getDataSetCount(), before + 1);
    EXPECT_EQ(window.getNumberOfTabs(), 1);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
