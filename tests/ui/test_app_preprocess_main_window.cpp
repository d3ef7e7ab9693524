// The pre-processing dialog inside the main window, with the real data
// manager: a folder of several groups opened from its work folder, a group
// that cannot be read, the volume limit, and the work folder at closing; the
// row a user chooses with the mouse through the X server (a cell, the label
// in its header, a double-click) or the arrow keys is the row that opens, and
// long or hostile file names among the unreadable files keep "Open Image" on
// a 1600 x 1000 screen. One window for the whole program (the data manager
// keeps its datasets); the cases that click run on a screen of their own.

#include "ui/QMainWindowLumo.h"

#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOwnScreen.h"
#include "tests/support/lumoServerMouse.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestKeys.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QWindow>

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

// --- Choosing a row as a user does, through the X server -----------------

const QSize kScreen(1600, 1000);

// The main window as a user has it on a 1600 x 1000 screen.
void showMainWindow()
{
    g_window->move(0, 0);
    g_window->resize(1600, 950);
    g_window->show();
    ASSERT_TRUE(lumoTest::waitFor([] { return g_window->windowHandle() && g_window->windowHandle()->isExposed(); }));
}

QTableWidget* table()
{
    return dialog()->findChild<QTableWidget*>("m_tableWidgetData");
}

QPushButton* openImageButton()
{
    return dialog()->findChild<QPushButton*>("m_pushButtonOpenImage");
}

// "Open Directory..." on the folder: the dialog, shown on the screen.
void chooseFolder(const std::string& folder)
{
    {
        lumoDialogScript script;
        script.then(R::ExistingDirectory, A::acceptText(QString::fromStdString(folder)));
        g_window->on_actionOpen_Files_triggered();
    }
    ASSERT_TRUE(lumoTest::waitFor(
        [] { return dialog()->isVisible() && dialog()->windowHandle() && dialog()->windowHandle()->isExposed(); }));
}

// Clicks (two for a double-click) at a point of a widget, as the server
// delivers them.
void clickThroughServer(QWidget* widget, const QPoint& at, int clicks = 1)
{
    lumoTest::ServerMouse mouse;
    ASSERT_TRUE(mouse.isOpen());
    QWidget* window = widget->window();
    int x = 0, y = 0;
    mouse.windowOrigin(static_cast<unsigned long>(window->winId()), x, y);
    const QPoint point = QPoint(x, y) + widget->mapTo(window, at);
    mouse.moveTo(point.x(), point.y());
    for (int i = 0; i < clicks; ++i) {
        mouse.press(1);
        mouse.release(1);
    }
    mouse.sync();
}

// The label in the row's header, where its text begins.
void clickRowLabel(int row, int clicks = 1)
{
    QHeaderView* header = table()->verticalHeader();
    const int y = header->sectionViewportPosition(row) + header->sectionSize(row) / 2;
    clickThroughServer(header->viewport(), QPoint(12, y), clicks);
}

void clickCell(int row, int column, int clicks = 1)
{
    clickThroughServer(table()->viewport(), table()->visualRect(table()->model()->index(row, column)).center(), clicks);
}

bool rowShownSelected(int row)
{
    const QModelIndexList rows = table()->selectionModel()->selectedRows();
    return rows.size() == 1 && rows.front().row() == row;
}

// Opening a row of several makes the work folder once, in a new parent.
void scriptWorkFolder(lumoDialogScript& script, const std::string& parent)
{
    QDir(QString::fromStdString(parent)).removeRecursively();
    QDir().mkpath(QString::fromStdString(parent));
    script.then(R::Question, A::press(QMessageBox::Yes))
        .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(parent)));
}

// "Open Image" clicked on the screen; true once the volume has its tab.
bool clickOpenImageAndWaitForTab(int tabs)
{
    clickThroughServer(openImageButton(), openImageButton()->rect().center());
    return lumoTest::waitFor([tabs] { return g_window->getNumberOfTabs() == tabs; });
}

// Three series of one patient and study in sub-folders a, b and c:
// described (number and description), with a number only, and with
// neither. The files written.
std::vector<std::string> threeSeriesFiles(const std::string& folder)
{
    QDir(QString::fromStdString(folder)).removeRecursively();
    std::vector<std::string> files;
    struct Series
    {
        const char* sub;
        const char* uid;
        const char* number;
        const char* description;
    } all[] = {{"a", "1.2.826.0.1.3680043.9.7539.8.1", "2", "Soft Tissue"},
               {"b", "1.2.826.0.1.3680043.9.7539.8.2", "3", ""},
               {"c", "1.2.826.0.1.3680043.9.7539.8.3332184716390512", "", ""}};
    for (const Series& s : all) {
        std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 3, 8, 8);
        for (fixtures::DicomImageSpec& spec : specs) {
            spec.seriesUID = s.uid;
            if (*s.number)
                spec.extra.push_back({0x0020, 0x0011, "IS", s.number});
            if (*s.description)
                spec.seriesDescription = std::string(s.description);
        }
        for (const std::string& file : fixtures::writeSeries(folder + "/" + s.sub, specs))
            files.push_back(file);
    }
    return files;
}

std::string threeSeries(const std::string& name)
{
    const std::string folder = lumoTest::scratchDir() + "/" + name;
    threeSeriesFiles(folder);
    return folder;
}

// Closing the program gives up the work folder, where there is one.
void closeWindow()
{
    lumoDialogScript script;
    if (dialog()->hasWorkSpace())
        script.then(R::Question, A::press(QMessageBox::No));
    g_window->close();
}

// A click on the label in a row's header chooses that row, described or not.
TEST(PreprocessMainWindow, AClickOnARowLabelOpensThatSeries)
{
    if (!lumoTest::onOwnScreen(kScreen))
        return;
    showMainWindow();
    const std::string folder = threeSeries("labels");
    chooseFolder(folder);
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(table()->verticalHeaderItem(0)->text().toStdString(), "1: Series 2 Soft Tissue");
    EXPECT_EQ(table()->verticalHeaderItem(1)->text().toStdString(), "2: Series 3 CT");
    EXPECT_EQ(table()->verticalHeaderItem(2)->text().toStdString(), "3: CT");
    const QString uidTip = table()->verticalHeaderItem(2)->toolTip().remove(QChar(0x200B)); // its breaks
    EXPECT_TRUE(uidTip.contains("1.2.826.0.1.3680043.9.7539.8.3332184716390512"));

    // The series without a description first.
    {
        lumoDialogScript script;
        scriptWorkFolder(script, folder + "-parent");
        clickRowLabel(2);
        ASSERT_TRUE(lumoTest::waitFor([] { return rowShownSelected(2); }));
        EXPECT_TRUE(clickOpenImageAndWaitForTab(1));
        EXPECT_EQ(script.pending(), 0);
    }
    ASSERT_EQ(dialog()->getGroupPaths().size(), 3u);
    EXPECT_EQ(dialog()->getImagePath().toStdString(), dialog()->getGroupPaths()[2]);

    // Then the described one, from its copy.
    {
        lumoDialogScript script; // nothing may be asked
        g_window->on_m_pushButtonTempFolder_clicked();
        ASSERT_TRUE(lumoTest::waitFor([] { return dialog()->windowHandle()->isExposed(); }));
        clickRowLabel(0);
        ASSERT_TRUE(lumoTest::waitFor([] { return rowShownSelected(0); }));
        EXPECT_TRUE(clickOpenImageAndWaitForTab(2));
    }
    EXPECT_EQ(dialog()->getImagePath().toStdString(), dialog()->getGroupPaths()[0]);
    closeWindow();
}

// The arrow keys move the row that opens with the row shown; a double-click
// on a row opens it.
TEST(PreprocessMainWindow, ArrowKeysChooseARowAndADoubleClickOpensOne)
{
    if (!lumoTest::onOwnScreen(kScreen))
        return;
    showMainWindow();
    const std::string folder = threeSeries("keys");
    chooseFolder(folder);
    ASSERT_EQ(table()->rowCount(), 3);

    clickCell(0, 1);
    ASSERT_TRUE(lumoTest::waitFor([] { return rowShownSelected(0) && table()->hasFocus(); }));
    lumoTest::pressKey(table(), Qt::Key_Down);
    lumoTest::pressKey(table(), Qt::Key_Down);
    lumoTest::pressKey(table(), Qt::Key_Up);
    ASSERT_TRUE(rowShownSelected(1));
    {
        lumoDialogScript script;
        scriptWorkFolder(script, folder + "-parent");
        EXPECT_TRUE(clickOpenImageAndWaitForTab(1));
        EXPECT_EQ(script.pending(), 0);
    }
    ASSERT_EQ(dialog()->getGroupPaths().size(), 3u);
    EXPECT_EQ(dialog()->getImagePath().toStdString(), dialog()->getGroupPaths()[1]);

    {
        lumoDialogScript script; // nothing may be asked
        g_window->on_m_pushButtonTempFolder_clicked();
        ASSERT_TRUE(lumoTest::waitFor([] { return dialog()->windowHandle()->isExposed(); }));
        clickCell(2, 3, 2);
        EXPECT_TRUE(lumoTest::waitFor([] { return g_window->getNumberOfTabs() == 2; }));
    }
    EXPECT_EQ(dialog()->getImagePath().toStdString(), dialog()->getGroupPaths()[2]);
    EXPECT_FALSE(dialog()->isVisible());
    closeWindow();
}

// Writes the first bytes of a DICOM file under a name relative to the
// folder, making its sub-folders.
void writeCutShort(const std::string& folder, const std::string& name, const std::string& whole)
{
    const std::string path = folder + "/" + name;
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    fixtures::truncateFile(whole, path, fixtures::fileSize(whole) - 40);
}

// Unreadable files with a 250-byte name, a path of nearly 4 KB and names
// holding control characters and a bidi override: the dialog stays within
// the screen, the names are cut and written out in the list, and the row
// opens with "Open Image" clicked on the screen.
TEST(PreprocessMainWindow, LongAndHostileNamesKeepOpenImageOnTheScreen)
{
    if (!lumoTest::onOwnScreen(kScreen))
        return;
    showMainWindow();
    const std::string folder = lumoTest::scratchDir() + "/hostile-names";
    QDir(QString::fromStdString(folder)).removeRecursively();
    const std::vector<std::string> files = threeSeriesFiles(folder + "/series");
    const std::string longName = std::string(246, 'n') + ".dcm";
    std::string deepPath;
    for (int i = 0; i < 16; ++i)
        deepPath += std::string(239, static_cast<char>('a' + i)) + "/";
    deepPath += "deep.dcm";
    ASSERT_GT(deepPath.size(), 3840u);
    const std::vector<std::string> hostile = {"bidi\u202Egpj.exe.dcm", "new\nline.dcm", "carriage\rreturn.dcm",
                                              "escape\x1b[31mred.dcm", "c1\u0085next.dcm"};
    for (const std::string& name : {longName, deepPath})
        writeCutShort(folder + "/bad", name, files[0]);
    for (const std::string& name : hostile)
        writeCutShort(folder + "/bad", name, files[0]);

    chooseFolder(folder);
    ASSERT_EQ(table()->rowCount(), 3);
    // The dialog, its row and "Open Image" on the screen.
    const QRect screen = dialog()->screen()->geometry();
    EXPECT_EQ(screen.size(), kScreen);
    EXPECT_TRUE(screen.contains(dialog()->frameGeometry()))
        << dialog()->frameGeometry().width() << " x " << dialog()->frameGeometry().height();
    const QRect button(openImageButton()->mapToGlobal(QPoint(0, 0)), openImageButton()->size());
    EXPECT_TRUE(screen.contains(button));
    const QRect row = table()->visualRect(table()->model()->index(0, 0));
    EXPECT_TRUE(table()->viewport()->rect().contains(row));

    // Each name on a line of its own, written out.
    QListWidget* list = dialog()->findChild<QListWidget*>("m_listLeftOut");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed << list->item(i)->text().trimmed();
    for (const char* shown : {"bidi\\u202Egpj.exe.dcm", "new\\nline.dcm", "carriage\\rreturn.dcm",
                              "escape\\u001B[31mred.dcm", "c1\\u0085next.dcm"})
        EXPECT_TRUE(listed.contains(QString("bad/%1 (cut short)").arg(shown))) << shown << " in\n"
                                                                               << listed.join("\n").toStdString();
    for (const QString& line : listed)
        for (QChar c : line)
            EXPECT_FALSE(c.category() == QChar::Other_Control || c.direction() == QChar::DirRLO) << line.toStdString();
    // The whole name in the tooltip of its line (which may break it with
    // zero-width spaces).
    bool tipped = false;
    for (int i = 0; i < list->count(); ++i)
        tipped = tipped || list->item(i)->toolTip().remove(QChar(0x200B)).contains(QString::fromStdString(deepPath));
    EXPECT_TRUE(tipped);

    clickRowLabel(0);
    ASSERT_TRUE(lumoTest::waitFor([] { return rowShownSelected(0); }));
    lumoDialogScript script;
    scriptWorkFolder(script, folder + "-parent");
    EXPECT_TRUE(clickOpenImageAndWaitForTab(1));
    closeWindow();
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
