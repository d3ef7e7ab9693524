// The pre-processing dialog inside the main window, with the real data
// manager: a folder of several groups opened from its work folder, a group
// that cannot be read, the volume limit, and the work folder at closing.
// One window for the whole program (the data manager keeps its datasets).

#include "ui/QMainWindowLumo.h"

#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

QMainWindowLumo* g_window = nullptr;

std::vector<fixtures::DicomImageSpec> series(const std::string& modality, const std::string& patient,
                                             const std::string& seriesUID)
{
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries(modality, 3);
    for (fixtures::DicomImageSpec& s : specs) {
        s.patientName = patient;
        s.seriesUID = seriesUID;
    }
    return specs;
}

QDialogGDCMPreProcessFiles* dialog()
{
    return g_window->findChild<QDialogGDCMPreProcessFiles*>();
}

void openRow(int row)
{
    QTableWidget* table = dialog()->findChild<QTableWidget*>("m_tableWidgetData");
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table->rowCount(), row);
    emit table->clicked(table->model()->index(row, 0));
    dialog()->on_m_pushButtonOpenImage_clicked();
}

TEST(PreprocessMainWindow, SeveralGroupsOpenFromTheWorkFolderAndFailuresAreShown)
{
    const std::string root = lumoTest::scratchDir() + "/several";
    QDir(QString::fromStdString(root)).removeRecursively();
    fixtures::writeSeries(root + "/scan/a", series("CT", "ALPHA^ONE", "1.2.3.1"));
    fixtures::writeSeries(root + "/scan/b", series("CT", "BETA^TWO", "1.2.3.2"));
    // A modality that no processor reads.
    fixtures::writeSeries(root + "/scan/c", series("OT", "GAMMA^THREE", "1.2.3.3"));
    QDir().mkpath(QString::fromStdString(root + "/parent"));

    ASSERT_NE(dialog(), nullptr);
    dialog()->openDirectory(QString::fromStdString(root + "/scan"));
    ASSERT_TRUE(dialog()->isVisible());
    ASSERT_EQ(dialog()->getTableValues().size(), 3u);

    {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::Yes))
            .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(root + "/parent")));
        openRow(1);
    }
    const std::string work = root + "/parent/TempFolder";
    EXPECT_EQ(QDir(QString::fromStdString(work)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_EQ(g_window->getNumberOfTabs(), 1);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), 1);
    EXPECT_FALSE(dialog()->isVisible());

    // The group that cannot be read: told, no tab, the dialog stays.
    dialog()->show();
    {
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        openRow(2);
        EXPECT_EQ(script.last().title, "Alert");
    }
    EXPECT_EQ(g_window->getNumberOfTabs(), 1);
    EXPECT_TRUE(dialog()->isVisible());

    // A second volume, then the limit.
    openRow(0);
    EXPECT_EQ(g_window->getNumberOfTabs(), 2);
    dialog()->show();
    {
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        openRow(1);
        EXPECT_TRUE(script.last().text.contains("no further volume"));
    }
    EXPECT_EQ(g_window->getNumberOfTabs(), 2);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), 2);

    // Closing the application asks about the work folder; No deletes it.
    {
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::No));
        g_window->close();
        EXPECT_EQ(script.last().text,
                  "Do you want to save all files in current Tempory files (\"TempFiles\")?");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(root + "/scan/a")));
}

} // namespace

// One window for the whole program.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.before = [] {
        g_window = new QMainWindowLumo();
        return -1;
    };
    settings.after = [] {
        delete g_window;
        g_window = nullptr;
    };
}
