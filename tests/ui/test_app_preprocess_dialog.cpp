// The DICOM folder pre-processing dialog: scanning and listing groups,
// copying them into the work folder, opening the chosen group, and the
// guards around deleting folders.
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/lumoDialogScript.h"

#include "model/lumoDicomGrouper.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestKeys.h"
#include "tests/support/lumoTestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include <gdcmScanner.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;
typedef QDialogGDCMPreProcessFiles Dialog;

// Six direction cosines as DICOM orders them: the first three give the direction along a row of
// pixels, the last three the direction down a column. Here rows run along x and columns along y;
// in kSagittal below, rows run along y and columns along negative z. In the table they show joined
// by backslashes, so kAxial reads 1\0\0\0\1\0.
const std::array<double, 6> kAxial{1, 0, 0, 0, 1, 0};
const std::array<double, 6> kSagittal{0, 1, 0, 0, 0, -1};

// The tests compare these four texts as a whole with what the dialog asks, punctuation included,
// so a change of wording in the dialog has to be made here too. The folder found on disk
// afterwards is called TempFolder, which is what the path checks use.
const QString kSeveralGroups = "There is more than one image in this directory!!!. It will be necessary "
                               "to create a dir \"TempFiles\" to reorganize all images.";
const QString kParentCaption = "Select a directory to create \"TempFiles\" directory.";
const QString kDeleteOnOpen = "Do you want to delete all files in current Tempory files (\"TempFiles\")?";
const QString kSaveOnClose = "Do you want to save all files in current Tempory files (\"TempFiles\")?";

// Builds on the fixture's CT series and overrides the three attributes the tests vary: patient
// name, series UID and orientation. The rest, such as study UID and image type, stays as the
// fixture sets it, so two calls that differ in patient or series UID give two groups.
std::vector<fixtures::DicomImageSpec> series(const std::string& patient, int n,
                                             const std::string& seriesUID,
                                             const std::array<double, 6>& orientation = kAxial)
{
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", n);
    for (fixtures::DicomImageSpec& s : specs) {
        s.patientName = patient;
        s.seriesUID = seriesUID;
        s.orientation = orientation;
    }
    return specs;
}

// Hands the path back so that a folder can be made inside the expression that uses it. Missing
// parents are made too, and a folder that is there already is left as it is.
std::string mkdir(const std::string& path)
{
    QDir().mkpath(QString::fromStdString(path));
    return path;
}

// Hidden entries are listed as well, so a stray dot file left by the dialog would show in a
// comparison. The order is by name, which lets tests compare with a fixed list. A missing folder
// gives an empty list, the same as an empty one.
QStringList entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool exists(const std::string& path)
{
    return QFileInfo::exists(QString::fromStdString(path));
}

// What the grouping makes of these files, scanned as the dialog scans them.
struct Expected {
    // The two lists run in parallel: rows[r] holds the tag values shown for the files in
    // groups[r]. The tests rely on this when they check the file count of row r against
    // groups[r].size().
    lumoDicomGrouper::GroupList groups;
    lumoDicomGrouper::TableRows rows;
};

// Runs the scanner and the grouper directly, without the dialog, to get a reference the dialog's
// own result is compared with. The list is taken by value because it is sorted here, and the
// caller's order must stay as it was: TwoPatients, for one, counts on its last file being a BETA
// file.
Expected expectedGrouping(std::vector<std::string> files)
{
    // The order matters: the first five tags are the table's columns 0 to 4 (name, study UID,
    // modality, image type, orientation). The sixth, the series UID, splits groups but has no
    // column; column 5 shows the number of files instead.
    const std::vector<gdcm::Tag> tags = {gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D),
                                         gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0008, 0x0008),
                                         gdcm::Tag(0x0020, 0x0037), gdcm::Tag(0x0020, 0x000E)};
    // Groups come out in the order of their files, so row numbers depend on this sort and not on
    // the order in which a test happened to write its folders.
    std::sort(files.begin(), files.end());
    gdcm::Scanner scanner;
    addTagsToScanner(tags, scanner);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(scanner.Scan(files));
    lumoDicomGrouper grouper;
    grouper.groupFiles(tags, scanner);
    return {grouper.getGroups(), grouper.getTableValues(tags, scanner)};
}

// A dialog whose loads are recorded (or fail, when `failure` is set), with
// the dialogs of the test scripted.
struct Harness {
    // Made without a parent window. The load function set below keeps a pointer to this Harness,
    // so the object has to stay where it was built for as long as the dialog can load.
    Dialog dialog{nullptr};
    std::vector<std::string> loaded;
    std::string failure;  // thrown by the load when set
    bool accept = true;   // what the load returns

    Harness()
    {
        // Stands in for the real opening of an image. The path is recorded before the failure is
        // thrown, so a test can also check which path a failed load was given. There are two ways
        // to fail: by exception, when `failure` is not empty, or by returning false, when `accept`
        // is cleared.
        dialog.setLoadFunction([this](const std::string& path) {
            loaded.push_back(path);
            if (!failure.empty())
                throw std::runtime_error(failure);
            return accept;
        });
    }

    // Looked up by object name on each call, through the children of the dialog at any depth. A
    // widget renamed in the form gives a null pointer here, and most callers use the result
    // without a check.
    QTableWidget* table() { return dialog.findChild<QTableWidget*>("m_tableWidgetData"); }
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(name); }

    // Goes straight to the scan, without the folder chooser, so no answer has to be scripted for
    // choosing the folder. If the dialog still has a work folder, though, this call asks what to
    // do with it and needs an answer ready.
    void open(const std::string& folder) { dialog.openDirectory(QString::fromStdString(folder)); }
    // A click on a cell of the row, as the table reports it.
    void click(int row) { emit table()->clicked(table()->model()->index(row, 1)); }
    // A click made in code runs the connected slots before it returns, so the answers to what the
    // dialog will ask must be scripted beforehand, and the outcome can be checked on the next
    // line.
    void openImage() { button("m_pushButtonOpenImage")->click(); }
    // Sub-folder of the work folder shown in a row.
    std::string groupPath(int row) { return dialog.getGroupPaths().at(row); }
};

// Makes a scanned folder of two patients (2 and 3 files) with a parent
// folder for the work folder beside it.
struct TwoPatients {
    // The parent lies beside the scanned folder, neither inside nor around it, so a work folder
    // made there is accepted. Tests that want a refusal pass another parent.
    std::string root, scan, parent;
    std::vector<std::string> files;

    explicit TwoPatients(const std::string& name)
    {
        root = fixtures::scratchDir(name);
        scan = root + "/scan";
        parent = mkdir(root + "/parent");
        // Files 0 and 1 belong to ALPHA^ONE in a/, files 2 to 4 to BETA^TWO in b/. Since a/ sorts
        // before b/, ALPHA becomes row 0 with 2 files and BETA row 1 with 3; the tests use these
        // row numbers and counts as fixed.
        files = fixtures::writeSeries(scan + "/a", series("ALPHA^ONE", 2, "1.2.3.1"));
        for (const std::string& f : fixtures::writeSeries(scan + "/b", series("BETA^TWO", 3, "1.2.3.2")))
            files.push_back(f);
    }
};

// Script answers for "Open Image" on a folder of several groups: Yes, then
// the parent folder.
void scriptCreate(lumoDialogScript& script, const std::string& parent)
{
    // Answers are given in the order they were added, so a test that expects a further question or
    // alert appends its answer after this call.
    script.then(R::Question, A::press(QMessageBox::Yes))
        .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(parent)));
}

TEST(PreprocessDialog, FormStartsHiddenWithTheDeleteButtonHidden)
{
    Harness h;
    EXPECT_FALSE(h.dialog.isVisible());
    EXPECT_EQ(h.dialog.windowTitle(), "QDialogGDCMPreProcessFiles");
    ASSERT_NE(h.button("m_pushButtonDeleteTempFiles"), nullptr);
    // isHidden asks for the button's own state. isVisible would be false here for any button,
    // because the dialog around it has not been shown.
    EXPECT_TRUE(h.button("m_pushButtonDeleteTempFiles")->isHidden());
    EXPECT_EQ(h.button("m_pushButtonCancel")->text(), "Cancel/Close");
    EXPECT_EQ(h.button("m_pushButtonOpenImage")->text(), "Open Image");
    EXPECT_EQ(h.table()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(h.table()->selectionBehavior(), QAbstractItemView::SelectRows);
    // -1 stands for no chosen row, the same value that Cancel and a new scan bring back.
    EXPECT_EQ(h.dialog.getSelectedRow(), -1);
    EXPECT_FALSE(h.dialog.hasWorkSpace());
}

TEST(PreprocessDialog, TwoPatientsAreListedAsTheGroupingComputesThem)
{
    TwoPatients data("list_two_patients");
    // Computed apart from the dialog, from the same files, so the comparison covers both the
    // division into groups and the texts of the rows.
    const Expected expected = expectedGrouping(data.files);
    ASSERT_EQ(expected.rows.size(), 2u);

    Harness h;
    h.open(data.scan);
    EXPECT_TRUE(h.dialog.isVisible());
    EXPECT_EQ(h.dialog.getGroups(), expected.groups);
    EXPECT_EQ(h.dialog.getTableValues(), expected.rows);

    QTableWidget* table = h.table();
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 6);
    const QStringList labels = {"Patient's Name", "Study UID",         "Modality",
                                "Image Type",     "Image Orientation", "Number Files"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), labels[c]);
    for (int r = 0; r < 2; ++r) {
        // Columns 0 to 4 are the tag values of the grouping; column 5 is not a tag but the size of
        // the group, so it is checked separately against groups[r].
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(table->item(r, c)->text().toStdString(), expected.rows[r][c]) << r << "," << c;
        EXPECT_EQ(table->item(r, 5)->text(), QString::number(expected.groups[r].size()));
    }
    EXPECT_EQ(table->item(0, 5)->text(), "2");
    EXPECT_EQ(table->item(1, 5)->text(), "3");
    // "ALPHA^ONE" is stored with a pad blank, shown without it.
    EXPECT_EQ(table->item(0, 0)->text(), "ALPHA^ONE");
    EXPECT_EQ(table->item(1, 0)->text(), "BETA^TWO");
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());

    // A click selects the row and shows its number; Cancel forgets it.
    h.click(1);
    EXPECT_EQ(h.dialog.getSelectedRow(), 1);
    EXPECT_EQ(h.dialog.findChild<QTextEdit*>("textEdit")->toPlainText(), "1");
    h.button("m_pushButtonCancel")->click();
    EXPECT_EQ(h.dialog.getSelectedRow(), -1);
    EXPECT_FALSE(h.dialog.isVisible());

    // With no row chosen, Open Image ends in this message and nothing reaches the load function.
    // The click works although Cancel has hidden the dialog, since a button clicked from code need
    // not be on screen.
    lumoDialogScript script;
    script.then(R::Message, A::press(QMessageBox::Ok));
    h.openImage();
    EXPECT_EQ(script.last().text, "Please select a row first!");
    EXPECT_EQ(script.last().parent, nullptr);
    EXPECT_TRUE(h.loaded.empty());
}

// However the user chooses a row, the row shown as selected is the row that
// opens; a double-click on a row, or on its label, opens it; Cancel forgets
// the row and shows none.
TEST(PreprocessDialog, TheRowShownSelectedIsTheRowThatOpens)
{
    TwoPatients data("row_shown_opens");
    // The enumerators also number the cases from 0 to 4, which gives each case a parent folder of
    // its own further down.
    enum Way { CellClick, LabelClick, ArrowKey, CellDoubleClick, LabelDoubleClick };
    struct Case
    {
        const char* name;
        Way way;
        bool opens; // without "Open Image"
    } cases[] = {{"a click on a cell", CellClick, false},
                 {"a click on the row's label", LabelClick, false},
                 {"the arrow key from the first row", ArrowKey, false},
                 {"a double-click on a cell", CellDoubleClick, true},
                 {"a double-click on the row's label", LabelDoubleClick, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.open(data.scan);
        ASSERT_EQ(h.table()->rowCount(), 2);
        // Cells are painted on the table's viewport, and visualRect gives positions in its
        // coordinates, so the mouse events have to go there and not to the table itself. The same
        // holds for the row labels and the viewport of the header.
        QWidget* cells = h.table()->viewport();
        QHeaderView* header = h.table()->verticalHeader();
        const QPoint cell = h.table()->visualRect(h.table()->model()->index(1, 2)).center();
        // A point 4 pixels from the left edge of the labels and halfway down the second one: the
        // top of section 1 plus half its height.
        const QPoint label(4, header->sectionViewportPosition(1) + header->sectionSize(1) / 2);
        // A double-click reaches a widget as press, release, double-click, release. The first pair
        // is sent in both cases, so the single click that comes before a double-click is exercised
        // as well.
        auto click = [](QWidget* widget, const QPoint& at, bool twice) {
            lumoTest::sendMouse(widget, QEvent::MouseButtonPress, at);
            lumoTest::sendMouse(widget, QEvent::MouseButtonRelease, at);
            if (twice) {
                lumoTest::sendMouse(widget, QEvent::MouseButtonDblClick, at);
                lumoTest::sendMouse(widget, QEvent::MouseButtonRelease, at);
            }
        };
        // Has to be in place before the gesture, because a double-click starts the opening at once
        // and with it the questions.
        lumoDialogScript script;
        // A parent of its own, parent_0 to parent_4, keeps the TempFolder made by one case out of
        // the next; finding one there would bring a further question about replacing it.
        scriptCreate(script, mkdir(data.root + "/parent_" + std::to_string(c.way)));
        switch (c.way) {
        case CellClick: click(cells, cell, false); break;
        case LabelClick: click(header->viewport(), label, false); break;
        // Row 0 is chosen first, so one step down must land on row 1, the row the checks below
        // expect for all five ways. The key goes to the table, which needs the focus to act on it
        // as it would for a user.
        case ArrowKey:
            h.click(0);
            h.table()->setFocus();
            lumoTest::pressKey(h.table(), Qt::Key_Down);
            break;
        case CellDoubleClick: click(cells, cell, true); break;
        case LabelDoubleClick: click(header->viewport(), label, true); break;
        }
        // Two records of the choice are compared: the selection the table paints and the row
        // number the dialog keeps for opening. Both must say row 1, or the user would see one row
        // marked and get another.
        ASSERT_EQ(h.table()->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(h.table()->selectionModel()->selectedRows().front().row(), 1);
        EXPECT_EQ(h.dialog.getSelectedRow(), 1);
        // The double-click cases have already opened the row. Pressing the button for them too
        // would load twice, and the next check, which allows exactly one load, would fail.
        if (!c.opens)
            h.openImage();
        ASSERT_EQ(h.loaded.size(), 1u);
        EXPECT_EQ(h.loaded[0], h.groupPath(1));
        EXPECT_FALSE(h.dialog.isVisible());
        // Hidden by the load, the dialog shows no row once it is cancelled.
        h.dialog.show();
        h.button("m_pushButtonCancel")->click();
        EXPECT_TRUE(h.table()->selectionModel()->selectedRows().isEmpty());
        EXPECT_EQ(h.dialog.getSelectedRow(), -1);
    }
}

// A row's label names its series briefly: by number and description, or by
// number and modality; control characters are written out.
TEST(PreprocessDialog, RowLabelsNameTheSeriesBriefly)
{
    struct Case
    {
        // Counted from 0, while the label counts from 1: row 1 with number 3 and description Bone
        // gives "2: Series 3 Bone".
        int row;
        // Either entry may be empty, and so may the whole list. The modality steps in when the
        // description is missing: {"4", ""} with MR gives "Series 4 MR". With nothing known at
        // all, the label is the bare row number.
        std::vector<std::string> series; // number, description
        std::string modality, label;
    } cases[] = {
        {1, {"3", "Bone"}, "CT", "2: Series 3 Bone"},
        {0, {"", "Soft Tissue"}, "CT", "1: Soft Tissue"},
        {0, {"4", ""}, "MR", "1: Series 4 MR"},
        {2, {"", ""}, "CT", "3: CT"},
        {0, {}, "", "1"},
        {0, {"5", "Head\u202E\x1b[7m\nNeck"}, "CT", "1: Series 5 Head\\u202E\\u001B[7m\\nNeck"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dialog::rowLabel(c.row, c.series, c.modality).toStdString(), c.label);

    // In the table: the label, its whole UID in the tooltip; the columns keep
    // their room.
    const std::string root = fixtures::scratchDir("row_labels");
    // The first series gets a description of 64 characters, the longest this DICOM attribute may
    // hold, to put the width of the labels to the test. The second has no number or description
    // set here and falls back to its modality.
    std::vector<fixtures::DicomImageSpec> specs = series("ALPHA^ONE", 2, "1.2.826.0.1.3680043.8.498.33213578257004");
    for (fixtures::DicomImageSpec& s : specs)
        s.seriesDescription = std::string(64, 'D');
    fixtures::writeSeries(root + "/scan/a", specs);
    fixtures::writeSeries(root + "/scan/b", series("BETA^TWO", 2, "1.2.826.0.1.3680043.8.498.33213578257005"));
    Harness h;
    h.open(root + "/scan");
    ASSERT_EQ(h.table()->rowCount(), 2);
    EXPECT_EQ(h.table()->verticalHeaderItem(1)->text().toStdString(), "2: CT");
    // Tooltips may break long runs with zero-width spaces.
    auto tip = [&h](int row) { return h.table()->verticalHeaderItem(row)->toolTip().remove(QChar(0x200B)); };
    EXPECT_TRUE(tip(1).contains("1.2.826.0.1.3680043.8.498.33213578257005"));
    EXPECT_TRUE(tip(0).contains(QString(64, 'D')));
    h.dialog.show();
    // Widths are settled once the dialog is shown. The labels may take less than a third of the
    // table, so the long description has to be shortened in the label while the tooltip keeps it
    // whole.
    EXPECT_LT(h.table()->verticalHeader()->width(), h.table()->width() / 3);
}

// File and folder names are shown with their control characters and bidi
// controls written out: in the list under the table and in messages.
TEST(PreprocessDialog, ControlCharactersOfNamesAreWrittenOut)
{
    TwoPatients data("control_names");
    const std::string bad = mkdir(data.scan + "/bad");
    // The copies below lose their last 40 bytes. They still begin as DICOM files do, so they are
    // reported as cut short and not as foreign files.
    const size_t size = fixtures::fileSize(data.files[0]);
    // One name for each kind of character: a right-to-left override, which would make the name
    // read as if it ended in another extension, a tab, a DEL and a bidi isolate.
    for (const char* name : {"bidi\u202Egpj.exe.dcm", "tab\there.dcm", "del\x7f.dcm", "lri\u2066x.dcm"})
        fixtures::truncateFile(data.files[0], bad + "/" + name, size - 40);
    // Plain text under a name with an escape sequence, so that the second sentence, on files that
    // are not DICOM, has to write out control characters too.
    fixtures::writeText(bad + "/esc\x1b[2J.txt", "not an image\n");

    Harness h;
    h.open(data.scan);
    EXPECT_EQ(h.dialog.leftOutText().toStdString(),
              "4 files of this folder could not be read: bad/bidi\\u202Egpj.exe.dcm (cut short), bad/del\\u007F.dcm "
              "(cut short), bad/lri\\u2066x.dcm (cut short), bad/tab\\there.dcm (cut short).\n"
              "1 file of this folder is not DICOM: bad/esc\\u001B[2J.txt.");

    // A folder whose name holds them, and a load that fails.
    const std::string odd = data.root + "/odd\u202Efdp.dcm\nname";
    // The folder moves after it was scanned, so it is scanned again under its new name below. It
    // holds one series, which opens in place, and no work folder is asked for.
    ASSERT_TRUE(QDir().rename(QString::fromStdString(data.scan + "/a"), QString::fromStdString(odd)));
    // The path stands in the failure's own text as well. The alert therefore has to write it out
    // twice, once in its own sentence and once in the reason, and drop the function name before
    // the arrow.
    h.failure = "lumoDicomReader::importDicomImage -> Failed to read: " + odd;
    h.open(odd);
    h.click(0);
    lumoDialogScript script;
    script.then(R::Warning, A::press(QMessageBox::Ok));
    h.openImage();
    const QString shown = data.root.c_str() + QString("/odd\\u202Efdp.dcm\\nname");
    EXPECT_EQ(script.last().text.toStdString(),
              ("The image \"" + shown + "\" could not be opened:\nFailed to read: " + shown).toStdString());
}

TEST(PreprocessDialog, ChoosingARowCopiesEveryGroupAndOpensTheChosenCopy)
{
    TwoPatients data("copy_two_patients");
    // Supplies the number of files to expect in each copied folder, 2 and 3.
    const Expected expected = expectedGrouping(data.files);
    Harness h;
    h.open(data.scan);
    h.click(1);
    {
        // Confined to this block, so that the second opening further down runs under a fresh
        // script, which shows that nothing is asked.
        lumoDialogScript script;
        scriptCreate(script, data.parent);
        h.openImage();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.requests()[0].title, "Information");
        EXPECT_EQ(script.requests()[0].text, kSeveralGroups);
        // Cancel is the default, so a user who just presses Enter does not start copying.
        EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
        EXPECT_EQ(script.requests()[0].defaultButton, QMessageBox::Cancel);
        // Under it, what the answers do, naming the folder made.
        EXPECT_TRUE(script.requests()[0].informativeText.startsWith("The folder holds 2 series. Yes asks for a "
                                                                    "folder in which to make \"TempFolder\""));
        EXPECT_EQ(script.requests()[1].title, kParentCaption);
        EXPECT_EQ(script.requests()[1].directory, QDir::currentPath());
        EXPECT_TRUE(script.requests()[1].fileOptions.testFlag(QFileDialog::ShowDirsOnly));
        EXPECT_TRUE(script.requests()[1].fileOptions.testFlag(QFileDialog::DontResolveSymlinks));
    }

    // "TempFolder" is a real sub-folder of the parent (joined with "/").
    const std::string work = data.parent + "/TempFolder";
    EXPECT_EQ(entries(data.parent), QStringList{"TempFolder"});
    EXPECT_TRUE(QFileInfo(QString::fromStdString(work)).isDir());
    EXPECT_EQ(h.dialog.getWorkSpacePath().toStdString(), work);
    // One sub-folder per row, named from the row, the name without the pad
    // blank its odd length is stored with, and the modality.
    EXPECT_EQ(entries(work), (QStringList{"1_ALPHAONE_CT", "2_BETATWO_CT"}));
    // Both groups are copied although row 1 alone was chosen. That is why the other row can be
    // opened later without a further question.
    EXPECT_EQ(entries(work + "/1_ALPHAONE_CT").size(), static_cast<int>(expected.groups[0].size()));
    EXPECT_EQ(entries(work + "/2_BETATWO_CT").size(), static_cast<int>(expected.groups[1].size()));

    ASSERT_EQ(h.loaded, std::vector<std::string>{work + "/2_BETATWO_CT"});
    EXPECT_TRUE(h.dialog.hasWorkSpace());
    EXPECT_FALSE(h.dialog.isVisible());

    // The next "Open Image" opens from the work folder without questions.
    h.dialog.show();
    h.click(0);
    {
        lumoDialogScript script;
        h.openImage();
        EXPECT_TRUE(script.requests().empty());
    }
    EXPECT_EQ(h.loaded.back(), work + "/1_ALPHAONE_CT");
    // The scanned folder still holds just its two sub-folders: the files were copied, and the work
    // folder was made elsewhere.
    EXPECT_EQ(entries(data.scan), (QStringList{"a", "b"}));
}

TEST(PreprocessDialog, TwoOrientationsOfOnePatientAreTwoGroups)
{
    const std::string root = fixtures::scratchDir("two_orientations");
    // Both series go into one folder. The second is given file names of its own so that it cannot
    // overwrite the first. The two differ in series UID as well as in orientation; the orientation
    // is what column 4 shows.
    std::vector<std::string> files = fixtures::writeSeries(root + "/scan", series("SAME^ONE", 3, "1.2.3.1"));
    for (const std::string& f : fixtures::writeSeries(root + "/scan", series("SAME^ONE", 2, "1.2.3.2", kSagittal),
                                                      {"sag0.dcm", "sag1.dcm"}))
        files.push_back(f);
    const Expected expected = expectedGrouping(files);
    ASSERT_EQ(expected.rows.size(), 2u);

    Harness h;
    h.open(root + "/scan");
    EXPECT_EQ(h.dialog.getGroups(), expected.groups);
    EXPECT_EQ(h.dialog.getTableValues(), expected.rows);
    ASSERT_EQ(h.table()->rowCount(), 2);
    EXPECT_NE(h.table()->item(0, 4)->text(), h.table()->item(1, 4)->text());

    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, mkdir(root + "/parent"));
    h.openImage();
    const std::string work = root + "/parent/TempFolder";
    ASSERT_EQ(entries(work).size(), 2);
    // Patient and modality are the same for both groups, so the row number at the front is what
    // keeps the two folder names apart. The count below comes from the reference grouping, since
    // which series is row 0 depends on how the file names sort.
    const QString first = entries(work).first();
    EXPECT_TRUE(first.startsWith("1_SAMEONE_CT")) << first.toStdString();
    EXPECT_EQ(h.loaded, std::vector<std::string>{work + "/" + first.toStdString()});
    EXPECT_EQ(entries(work + "/" + first.toStdString()).size(), static_cast<int>(expected.groups[0].size()));
}

// A multi-frame file states its orientation in its functional groups, not at
// its top level: the row shows its frames' orientation when they lie in one
// plane, whether shared or per frame and however the file is encoded.
TEST(PreprocessDialog, AMultiFrameFileShowsTheOrientationOfItsFrames)
{
    const std::string root = fixtures::scratchDir("frames_orientation");
    // Still a valid orientation: 0.8 squared plus 0.6 squared is 1, and the column direction stays
    // at a right angle to the row. It differs from kAxial in the column direction alone.
    const std::array<double, 6> tilted{1, 0, 0, 0, 0.8, -0.6};
    enum Encoding { Explicit, ImplicitLengths, Deflated };
    struct Case
    {
        const char* name;
        // The last frame has a value of its own. Where it equals the others, the frames share one
        // plane and the orientation is shown; in the two_planes case one frame of three is tilted,
        // and the cell shows "-".
        std::array<double, 6> orientation, lastFrame;
        bool shared;
        Encoding encoding;
        std::string shown;
    } cases[] = {
        {"shared", kAxial, kAxial, true, Explicit, "1\\0\\0\\0\\1\\0"},
        {"per_frame", kSagittal, kSagittal, false, Explicit, "0\\1\\0\\0\\0\\-1"},
        {"implicit", kSagittal, kSagittal, true, ImplicitLengths, "0\\1\\0\\0\\0\\-1"},
        {"deflated", kSagittal, kSagittal, false, Deflated, "0\\1\\0\\0\\0\\-1"},
        {"two_planes", kAxial, tilted, false, Explicit, "-"},
    };
    for (const Case& c : cases) {
        std::vector<fixtures::DicomImageSpec> slices = series("FRAMES^ONE", 3, "1.2.3.9", c.orientation);
        slices.back().orientation = c.lastFrame;
        fixtures::MultiFrameLayout layout;
        layout.sharedOrientation = c.shared;
        const std::string folder = mkdir(root + "/" + c.name), path = folder + "/frames.dcm";
        // An explicit file is written straight to its final name. The other two encodings are made
        // from it in a second step, so it is first written under a name ending in .plain.
        fixtures::writeMultiFrame(c.encoding == Explicit ? path : path + ".plain", slices, layout);
        if (c.encoding == ImplicitLengths)
            fixtures::writeExplicitLengths(path + ".plain", path, true);
        if (c.encoding == Deflated)
            fixtures::reencode(path + ".plain", path, fixtures::Syntax::Deflated);
        // The intermediate file must be gone before the scan, or the folder would hold two files
        // and the count of 1 below would fail. For the explicit case there is none, and the failed
        // removal is ignored.
        QFile::remove(QString::fromStdString(path + ".plain"));

        Harness h;
        h.open(folder);
        ASSERT_EQ(h.table()->rowCount(), 1) << c.name;
        EXPECT_EQ(h.table()->item(0, 4)->text().toStdString(), c.shown) << c.name;
        // The column counts files and not frames: one file of three frames shows 1.
        EXPECT_EQ(h.table()->item(0, 5)->text(), "1") << c.name;
    }
    // A classic slice without an orientation shows none.
    std::vector<fixtures::DicomImageSpec> plain = series("PLAIN^ONE", 2, "1.2.3.8");
    // Unlike a missing patient name or image type, a missing orientation does not keep the files
    // out of the table: they get a row, with "-" in its cell.
    for (fixtures::DicomImageSpec& s : plain)
        s.orientation.reset();
    fixtures::writeSeries(root + "/plain", plain);
    Harness h;
    h.open(root + "/plain");
    ASSERT_EQ(h.table()->rowCount(), 1);
    EXPECT_EQ(h.table()->item(0, 4)->text(), "-");
}

TEST(PreprocessDialog, OneGroupIsOpenedInPlace)
{
    const std::string root = fixtures::scratchDir("one_group");
    fixtures::writeSeries(root + "/many", series("ONE^GROUP", 3, "1.2.3.1"));
    const std::vector<std::string> single =
        fixtures::writeSeries(root + "/single/sub", series("ONE^FILE", 1, "1.2.3.1"));
    // A group of several files is opened by its folder, a group of one by the path of the file
    // itself, even when that lies in a sub-folder of the scanned one.
    struct Case {
        std::string folder;
        std::string opened;
    } cases[] = {{root + "/many", root + "/many"}, {root + "/single", single[0]}};
    for (const Case& c : cases) {
        Harness h;
        // Made before the scan and left without answers, so it covers the scan as well as the
        // opening. The request list must still be empty at the end.
        lumoDialogScript script;
        h.open(c.folder);
        ASSERT_EQ(h.table()->rowCount(), 1) << c.folder;
        h.click(0);
        h.openImage();
        EXPECT_TRUE(script.requests().empty()) << c.folder;
        EXPECT_EQ(h.loaded, std::vector<std::string>{c.opened});
        EXPECT_FALSE(h.dialog.isVisible());
        EXPECT_FALSE(h.dialog.hasWorkSpace());
        EXPECT_FALSE(exists(root + "/TempFolder"));
    }
}

TEST(PreprocessDialog, AGroupOfOneFileAmongSeveralIsOpenedWhereItWasFound)
{
    const std::string root = fixtures::scratchDir("one_file_group");
    const std::vector<std::string> lone = fixtures::writeSeries(root + "/scan/a", series("AAA^LONE", 1, "1.2.3.1"));
    fixtures::writeSeries(root + "/scan/b", series("BBB^MANY", 2, "1.2.3.2"));
    Harness h;
    h.open(root + "/scan");
    ASSERT_EQ(h.table()->rowCount(), 2);
    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, mkdir(root + "/parent"));
    h.openImage();
    // The path given to the load is the original one in scan/a and not that of the copy, although
    // the next check shows that both groups were copied.
    EXPECT_EQ(h.loaded, lone);
    EXPECT_EQ(entries(root + "/parent/TempFolder").size(), 2);
}

TEST(PreprocessDialog, AFileWhoseNameIsNoUtf8IsOpenedByItsOwnBytes)
{
    // The scan lists the file by its bytes; the load gets those bytes, not
    // what a round through the dialog's texts makes of them.
    struct Case
    {
        const char* name;
        bool otherGroup; // a second group: the file is opened where it was found
    };
    // The two cases take different roads: alone, the file is opened in place without questions;
    // beside a second group, it passes through the making of the work folder first. In both, the
    // load must get the path the writer returned, byte for byte. The byte 0xFF occurs nowhere in
    // valid UTF-8, so a conversion to QString and back would change the name.
    for (const Case& c : {Case{"alone", false}, Case{"beside another group", true}}) {
        SCOPED_TRACE(c.name);
        const std::string root = fixtures::scratchDir(std::string("latin1_name_") + (c.otherGroup ? "two" : "one"));
        const std::vector<std::string> lone =
            fixtures::writeSeries(root + "/scan/a", series("AAA^LONE", 1, "1.2.3.1"), {"lone\xE9\xFF.dcm"});
        if (c.otherGroup)
            fixtures::writeSeries(root + "/scan/b", series("BBB^MANY", 2, "1.2.3.2"));
        Harness h;
        h.open(root + "/scan");
        ASSERT_EQ(h.table()->rowCount(), c.otherGroup ? 2 : 1);
        h.click(0);
        lumoDialogScript script;
        if (c.otherGroup)
            scriptCreate(script, mkdir(root + "/parent"));
        h.openImage();
        EXPECT_EQ(h.loaded, lone);
    }
}

TEST(PreprocessDialog, SubFolderNamesAreCleanedIntoOneNameInsideTheWorkFolder)
{
    struct Case {
        // What the cases pin down: the row is counted from 1, a caret is dropped, a blank or colon
        // becomes "-", and a slash or backslash becomes "_". So "../../evil" ends as
        // "1_.._.._evil_CT": the dots stay, but without a separator they lead nowhere.
        int row;
        std::string name, modality, folder;
    } cases[] = {
        {1, "DOE^JOHN", "MR", "2_DOEJOHN_MR"},
        {0, "DOE^JOHN ", "CT", "1_DOEJOHN-_CT"},
        {0, "A:B\\D [X]", "CT", "1_A-B_D-CT"},
        {0, "../../evil", "CT", "1_.._.._evil_CT"},
        {2, "/etc/x", "..", "3__etc_x_.."},
        {0, "..", "/", "1_..__"},
        {0, "[", "[", "1_"},
    };
    // This folder need not exist: the checks below work on the text of the paths alone.
    const QString root = "/work/space/TempFolder";
    for (const Case& c : cases) {
        const QString name = Dialog::workSpaceFolderName(c.row, c.name, c.modality);
        EXPECT_EQ(name.toStdString(), c.folder) << c.name;
        EXPECT_FALSE(name.contains('/'));
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        // The parent part of the joined path must be the work folder itself. A slash left in the
        // name would move it one level down and fail here.
        EXPECT_EQ(QFileInfo(Dialog::joinPath(root, name)).path(), root) << c.name;
    }
    // A slash is put between the two parts when the first does not end in one, and is not doubled
    // when it does.
    EXPECT_EQ(Dialog::joinPath("P", "TempFolder"), "P/TempFolder");
    EXPECT_EQ(Dialog::joinPath("/a/b/", "TempFolder"), "/a/b/TempFolder");
}

TEST(PreprocessDialog, HostilePatientNamesStayInsideTheWorkFolder)
{
    const std::string root = fixtures::scratchDir("hostile_names");
    // Three steps up from the work folder in deep/parent lead back to the root of this test. The
    // listings of the root, deep and parent below would show a folder that had landed on any of
    // these levels.
    fixtures::writeSeries(root + "/scan/a", series("../../../escape", 2, "1.2.3.1"));
    fixtures::writeSeries(root + "/scan/b", series("/tmp/../..", 2, "1.2.3.2"));
    Harness h;
    h.open(root + "/scan");
    ASSERT_EQ(h.table()->rowCount(), 2);
    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, mkdir(root + "/deep/parent"));
    h.openImage();

    const std::string work = root + "/deep/parent/TempFolder";
    EXPECT_EQ(entries(root), (QStringList{"deep", "scan"}));
    EXPECT_EQ(entries(root + "/deep"), QStringList{"parent"});
    EXPECT_EQ(entries(root + "/deep/parent"), QStringList{"TempFolder"});
    const QStringList groups = entries(work);
    ASSERT_EQ(groups.size(), 2);
    for (const QString& g : groups)
        EXPECT_EQ(entries(work + "/" + g.toStdString()).size(), 2) << g.toStdString();
    ASSERT_EQ(h.loaded.size(), 1u);
    // The path that is opened must also lie directly in the work folder, not just the folders that
    // were made.
    EXPECT_EQ(QFileInfo(QString::fromStdString(h.loaded[0])).path().toStdString(), work);
}

TEST(PreprocessDialog, SameNamedFilesOfOneGroupAreAllCopied)
{
    const std::string root = fixtures::scratchDir("same_names");
    // Four slices of one series spread over two folders. No file names are passed to the writer,
    // so a/ and b/ both get its usual ones and the copies meet in one target folder. The second
    // patient is there so that copying happens at all, since a single group is opened in place.
    std::vector<fixtures::DicomImageSpec> specs = series("SAME^NAME", 4, "1.2.3.1");
    std::vector<std::string> files = fixtures::writeSeries(root + "/scan/a", {specs[0], specs[1]});
    for (const std::string& f : fixtures::writeSeries(root + "/scan/b", {specs[2], specs[3]}))
        files.push_back(f);
    fixtures::writeSeries(root + "/scan/c", series("OTHER^ONE", 2, "1.2.3.2"));
    Harness h;
    h.open(root + "/scan");
    ASSERT_EQ(h.table()->rowCount(), 2);
    // Groups come in the order of their first file names: a/ before c/.
    ASSERT_EQ(h.dialog.getGroups()[0].size(), 4u);
    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, mkdir(root + "/parent"));
    h.openImage();

    ASSERT_EQ(h.loaded.size(), 1u);
    const std::string copy = h.loaded[0];
    const QStringList copied = entries(copy);
    ASSERT_EQ(copied.size(), 4) << copied.join(",").toStdString();
    // Every source is there once, byte for byte.
    std::multiset<QByteArray> sources, copies;
    // Contents are compared and not names, because files whose names clash cannot all keep theirs
    // in one folder. A multiset keeps repeats, so one file copied twice in place of another would
    // be noticed.
    for (const std::string& f : files) {
        QFile file(QString::fromStdString(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sources.insert(file.readAll());
    }
    for (const QString& name : copied) {
        QFile file(QString::fromStdString(copy) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        copies.insert(file.readAll());
    }
    EXPECT_EQ(sources, copies);
}

TEST(PreprocessDialog, LongNamesAreCutAndFilesAreCopiedByTheirOwnBytes)
{
    // A 2000-character name; Latin-1 bytes that grow in UTF-8; file names
    // that are not UTF-8.
    const std::string root = fixtures::scratchDir("long_names");
    // 300 bytes of 0xFC. Read as Latin-1, each becomes two bytes in UTF-8, 600 in all, so a limit
    // counted in characters would let through a name that is too long in bytes.
    const std::string latin1(300, '\xFC');
    // Both series share a folder. Their file names start with a and b, which makes the
    // 2000-character name row 0 and the Latin-1 name row 1; the folder checks at the end rely on
    // that.
    fixtures::writeSeries(root + "/scan", series(std::string(2000, 'A'), 2, "1.2.3.1"),
                          {"a\xE9\xE9.dcm", "a\xFF.dcm"});
    fixtures::writeSeries(root + "/scan", series("M" + latin1, 2, "1.2.3.2"), {"b\xE9.dcm", "b2.dcm"});
    Harness h;
    h.open(root + "/scan");
    ASSERT_EQ(h.table()->rowCount(), 2);
    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, mkdir(root + "/parent"));
    h.openImage();
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(h.loaded.size(), 1u);

    const std::string work = root + "/parent/TempFolder";
    const QStringList folders = entries(work);
    ASSERT_EQ(folders.size(), 2);
    for (const QString& folder : folders) {
        // 255 bytes is the usual limit for a single name on Linux file systems. The size is
        // therefore taken from the UTF-8 form and not from the number of characters.
        EXPECT_LE(folder.toUtf8().size(), 255);
        EXPECT_GT(folder.toUtf8().size(), 240); // cut, not dropped
        EXPECT_EQ(QString::fromUtf8(folder.toUtf8()), folder);
    }
    const std::string first = work + "/" + folders[0].toUtf8().toStdString();
    EXPECT_TRUE(exists(first) && QFileInfo(QString::fromStdString(first)).isDir());
    // The system call takes the names as raw bytes. Passing them through QString, as the helpers
    // above do, would alter the bytes that are not valid UTF-8, and the files would not be found.
    struct stat st;
    EXPECT_EQ(::stat((first + "/a\xE9\xE9.dcm").c_str(), &st), 0);
    EXPECT_EQ(::stat((first + "/a\xFF.dcm").c_str(), &st), 0);
    const std::string second = work + "/" + folders[1].toUtf8().toStdString();
    EXPECT_EQ(::stat((second + "/b\xE9.dcm").c_str(), &st), 0);
    EXPECT_EQ(::stat((second + "/b2.dcm").c_str(), &st), 0);
}

TEST(PreprocessDialog, AFailedCopyIsReportedAndNothingIsOpened)
{
    TwoPatients data("failed_copy");
    Harness h;
    h.open(data.scan);
    h.click(0);
    // Removed between the scan and the copying, so the grouping still lists it and its copy must
    // fail. It belongs to row 1 while row 0 is chosen: a failure in either group stops the
    // opening.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(data.files.back())));
    lumoDialogScript script;
    scriptCreate(script, data.parent);
    script.then(R::Warning, A::press(QMessageBox::Ok));
    h.openImage();

    EXPECT_TRUE(script.last().text.contains("could not be copied")) << script.last().text.toStdString();
    EXPECT_TRUE(script.last().text.contains(QString::fromStdString(data.files.back())));
    EXPECT_TRUE(h.loaded.empty());
    EXPECT_FALSE(h.dialog.hasWorkSpace());
    EXPECT_TRUE(h.dialog.isVisible());
    // Nothing half-made stays behind: the TempFolder begun for the copies is gone again, and the
    // parent is as empty as before.
    EXPECT_TRUE(entries(data.parent).isEmpty());
}

TEST(PreprocessDialog, AFailedLoadIsReportedAndKeepsTheDialog)
{
    TwoPatients data("failed_load");
    // The load throws, or opens nothing.
    for (bool throws : {true, false}) {
        Harness h;
        if (throws)
            h.failure = "lumoDicomReader::importDicomImage -> Failed to read: somewhere";
        else
            h.accept = false;
        // The sub-folder holds one group, so the load runs on the folder itself, without a work
        // folder and its questions. The alert is then the only thing to be answered.
        h.open(data.scan + "/a");
        h.click(0);
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        h.openImage();
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.contains(QString::fromStdString(data.scan + "/a")));
        // The sentence alone, without the function it came from.
        if (throws) {
            EXPECT_TRUE(script.last().text.endsWith("\nFailed to read: somewhere")) << script.last().text.toStdString();
        }
        // One entry: a load that failed is not tried a second time.
        EXPECT_EQ(h.loaded, std::vector<std::string>{data.scan + "/a"});
        EXPECT_TRUE(h.dialog.isVisible());
    }

    Harness h;
    h.failure = "lumoDicomReader::importDicomImage -> Failed to read: somewhere";

    // Also from the work folder: the copies stay recorded, the dialog stays.
    h.open(data.scan);
    h.click(1);
    lumoDialogScript script;
    scriptCreate(script, data.parent);
    script.then(R::Warning, A::press(QMessageBox::Ok));
    h.openImage();
    EXPECT_TRUE(h.dialog.isVisible());
    // The copies outlive the failed load, unlike after a failed copy, where the folder is removed
    // and hasWorkSpace is false.
    EXPECT_TRUE(h.dialog.hasWorkSpace());
    EXPECT_EQ(h.loaded.back(), data.parent + "/TempFolder/2_BETATWO_CT");
}

TEST(PreprocessDialog, EveryScanClearsTheTableGroupsAndSelection)
{
    TwoPatients data("scan_clears");
    const std::string junk = data.root + "/junk";
    mkdir(junk);
    fixtures::writeGarbage(junk + "/g.dcm", 500);
    fixtures::writeText(junk + "/notes.txt", "not an image\n");
    const std::string single = data.scan + "/a";

    // Three ways for a scan to follow another: a folder with files but no image, a folder that
    // does not exist, and a folder with fewer rows than before.
    struct Case {
        std::string folder;
        int rows;
    } cases[] = {{junk, 0}, {data.root + "/missing", 0}, {single, 1}};
    for (const Case& c : cases) {
        Harness h;
        h.open(data.scan);
        ASSERT_EQ(h.table()->rowCount(), 2);
        // Row 1 is chosen before the second scan. None of the new tables has a row 1, so a choice
        // carried over would point past the end of the groups.
        h.click(1);
        h.open(c.folder);
        EXPECT_EQ(h.table()->rowCount(), c.rows) << c.folder;
        // The columns stay in place even when there are no rows, so an empty table still has its
        // headings.
        EXPECT_EQ(h.table()->columnCount(), 6) << c.folder;
        EXPECT_EQ(static_cast<int>(h.dialog.getGroups().size()), c.rows);
        EXPECT_EQ(static_cast<int>(h.dialog.getTableValues().size()), c.rows);
        EXPECT_EQ(h.dialog.getSelectedRow(), -1);
        lumoDialogScript script;
        script.then(R::Message, A::press(QMessageBox::Ok));
        h.openImage();
        EXPECT_EQ(script.last().text, "Please select a row first!") << c.folder;
        EXPECT_TRUE(h.loaded.empty());
    }
}

// Files the grouping leaves out of every row are counted under the table,
// with the grouping tag they lack; a folder without any DICOM image says so.
TEST(PreprocessDialog, FilesInNoRowAreToldWithTheTagTheyLack)
{
    const std::string root = fixtures::scratchDir("left_out");
    // Both flags say what is kept: false for `name` or `type` takes that attribute out of each
    // file. Patient and series UID are the same in every call, so the complete files form one
    // group.
    auto lacking = [](int n, bool name, bool type) {
        std::vector<fixtures::DicomImageSpec> specs = series("GAMMA^THREE", n, "1.2.3.9");
        for (fixtures::DicomImageSpec& s : specs) {
            if (!name)
                s.patientName.reset();
            if (!type)
                s.imageType.reset();
        }
        return specs;
    };
    fixtures::writeSeries(root + "/no_type", lacking(16, true, false));
    fixtures::writeSeries(root + "/mixed/good", lacking(3, true, true));
    fixtures::writeSeries(root + "/mixed/no_name", lacking(1, false, true));
    fixtures::writeSeries(root + "/mixed/no_type", lacking(2, true, false));
    fixtures::writeSeries(root + "/complete", lacking(3, true, true));
    mkdir(root + "/junk");
    fixtures::writeGarbage(root + "/junk/g.dcm", 500);
    fixtures::writeText(root + "/junk/notes.txt", "not an image\n");
    mkdir(root + "/empty");
    // The series UID has no column in the table, but files without it are left out and counted
    // just the same.
    std::vector<fixtures::DicomImageSpec> noSeries = lacking(2, true, true);
    for (fixtures::DicomImageSpec& s : noSeries)
        s.seriesUID.reset();
    fixtures::writeSeries(root + "/no_series", noSeries);

    struct Case {
        const char* folder;
        int rows;
        // When all files lack the same tag, the sentence names it without a count. With several
        // tags, each gets its own number: in mixed, 1 file without a name and 2 without an image
        // type add up to the 3 at the start.
        QString note; // empty: the note is hidden
    } cases[] = {
        {"no_type", 0, "16 image files of this folder are in no row: they have no Image Type (0008,0008)."},
        {"mixed", 1,
         "3 image files of this folder are in no row: they have no Patient's Name (0010,0010) (1), "
         "Image Type (0008,0008) (2)."},
        {"junk", 0, "The folder holds no DICOM image.\n2 files of this folder are not DICOM: g.dcm, notes.txt."},
        {"empty", 0, "The folder holds no DICOM image."},
        {"complete", 1, ""},
        {"no_series", 0, "2 image files of this folder are in no row: they have no Series Instance UID (0020,000E)."},
    };
    // One dialog goes through all the folders, so the note of the previous folder has to be
    // replaced or hidden by each new scan. The complete folder, which has no note, follows ones
    // that do.
    Harness h;
    QListWidget* list = h.dialog.findChild<QListWidget*>("m_listLeftOut");
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        h.open(root + "/" + c.folder);
        EXPECT_TRUE(h.dialog.isVisible());
        EXPECT_EQ(h.table()->rowCount(), c.rows);
        EXPECT_EQ(h.dialog.leftOutText(), c.note);
        EXPECT_EQ(list->isVisible(), !c.note.isEmpty());
    }
    // The list under the table: a line per sentence and per file.
    h.open(root + "/junk");
    QStringList listed;
    // The text is trimmed because the check is about the order and content of the lines, not about
    // how file names are set in under their sentence.
    for (int i = 0; i < list->count(); ++i)
        listed << list->item(i)->text().trimmed();
    EXPECT_EQ(listed, (QStringList{"The folder holds no DICOM image.", "2 files of this folder are not DICOM:", "g.dcm",
                                   "notes.txt"}));
}

TEST(PreprocessDialog, TruncatedAndNonDicomFilesAreSkippedAndNamed)
{
    TwoPatients data("bad_files");
    const std::string bad = data.scan + "/bad";
    mkdir(bad);
    fixtures::writeGarbage(bad + "/garbage.dcm", 4096);
    fixtures::writeText(bad + "/readme", "text\r\nlines\r\n");
    fixtures::writeText(bad + "/empty.dcm", "");
    // A DICOM file starts with 128 bytes of preamble and the four letters DICM, 132 bytes in all.
    // Cut at 10, a file cannot be told to be DICOM and counts as foreign; cut at 140, 200, 300 or
    // 40 bytes before its end, it is known as DICOM but cut short.
    const size_t size = fixtures::fileSize(data.files[0]);
    for (size_t cut : {size_t(10), size_t(140), size_t(200), size_t(300), size - 40})
        fixtures::truncateFile(data.files[0], bad + "/cut" + std::to_string(cut) + ".dcm", cut);
    // Deflated, cut inside the deflated data set and inside its pixel data.
    fixtures::reencode(data.files[0], data.root + "/deflated.dcm", fixtures::Syntax::Deflated);
    const size_t deflated = fixtures::fileSize(data.root + "/deflated.dcm");
    fixtures::truncateFile(data.root + "/deflated.dcm", bad + "/deflated_half.dcm", deflated / 2 + 100);
    fixtures::truncateFile(data.root + "/deflated.dcm", bad + "/deflated_end.dcm", deflated - 40);

    Harness h;
    h.open(data.scan);
    // The reference is computed from the five good files alone. Equal groups therefore mean that
    // none of the damaged files got into a row.
    const Expected expected = expectedGrouping(data.files);
    EXPECT_EQ(h.dialog.getGroups(), expected.groups);
    ASSERT_EQ(h.table()->rowCount(), 2);
    // Each file left out is named under the table, with why.
    std::vector<std::string> cut = {"bad/cut140.dcm", "bad/cut200.dcm", "bad/cut300.dcm",
                                    "bad/cut" + std::to_string(size - 40) + ".dcm", "bad/deflated_end.dcm",
                                    "bad/deflated_half.dcm"};
    // The length of the fixture file is part of one name, so where that name falls in the list is
    // not known beforehand. Sorting puts the expected names in the order in which the dialog lists
    // them.
    std::sort(cut.begin(), cut.end());
    std::string unread;
    for (const std::string& name : cut)
        unread += (unread.empty() ? "" : ", ") + name + " (cut short)";
    EXPECT_EQ(h.dialog.leftOutText().toStdString(),
              "6 files of this folder could not be read: " + unread +
                  ".\n4 files of this folder are not DICOM: bad/cut10.dcm, bad/empty.dcm, bad/garbage.dcm, "
                  "bad/readme.");

    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, data.parent);
    h.openImage();
    const std::string work = data.parent + "/TempFolder";
    // The counts are those of the good files, 2 and 3, so nothing from bad/ was copied along.
    EXPECT_EQ(entries(work + "/1_ALPHAONE_CT").size(), 2);
    EXPECT_EQ(entries(work + "/2_BETATWO_CT").size(), 3);
}

TEST(PreprocessDialog, AWorkFolderInsideOrAroundTheScannedFolderIsRefused)
{
    // Parent = the scanned folder: TempFolder would lie inside it.
    {
        TwoPatients data("work_inside_scan");
        Harness h;
        h.open(data.scan);
        h.click(0);
        lumoDialogScript script;
        scriptCreate(script, data.scan);
        // After the alert the dialog asks for a parent folder once more. Turning that down ends
        // the opening, with no folder made and nothing loaded.
        script.then(R::Warning, A::press(QMessageBox::Ok)).then(R::ExistingDirectory, A::reject());
        h.openImage();
        EXPECT_EQ(entries(data.scan), (QStringList{"a", "b"}));
        EXPECT_TRUE(h.loaded.empty());
        EXPECT_FALSE(h.dialog.hasWorkSpace());
    }
    // The scanned folder lies inside an existing TempFolder: no question to
    // delete it, nothing deleted; another parent works.
    {
        const std::string root = fixtures::scratchDir("scan_inside_work");
        // Choosing P as the parent would make P/TempFolder the work folder, and replacing that
        // would delete the very files that were scanned.
        const std::string scan = root + "/P/TempFolder/data";
        fixtures::writeSeries(scan + "/a", series("ALPHA^ONE", 2, "1.2.3.1"));
        fixtures::writeSeries(scan + "/b", series("BETA^TWO", 2, "1.2.3.2"));
        Harness h;
        h.open(scan);
        h.click(0);
        lumoDialogScript script;
        scriptCreate(script, root + "/P");
        script.then(R::Warning, A::press(QMessageBox::Ok))
            .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(mkdir(root + "/Q"))));
        h.openImage();
        // The question about an existing work folder is recognised by this word in its text. It
        // must not come up here, since a Yes to it would delete the scanned data.
        for (const lumoDialogRequest& r : script.requests())
            EXPECT_FALSE(r.kind == R::Question && r.text.contains("WorSpace"));
        EXPECT_EQ(entries(scan), (QStringList{"a", "b"}));
        EXPECT_EQ(entries(scan + "/a").size(), 2);
        EXPECT_EQ(h.loaded, std::vector<std::string>{root + "/Q/TempFolder/1_ALPHAONE_CT"});
    }
}

TEST(PreprocessDialog, AnExistingWorkFolderIsReplacedOnlyOnYes)
{
    struct Case {
        QMessageBox::StandardButton answer;
        bool oldKept;
        bool created;   // in P (Yes) or in the second parent (No)
    } cases[] = {{QMessageBox::Yes, false, true}, {QMessageBox::No, true, true},
                 {QMessageBox::Cancel, true, false}};
    for (const Case& c : cases) {
        TwoPatients data("reuse_work");
        const std::string work = data.parent + "/TempFolder";
        // A marker file: whether it is still there at the end tells whether the old folder was
        // deleted.
        fixtures::writeText(mkdir(work) + "/old.txt", "old");
        const std::string other = mkdir(data.root + "/other");
        Harness h;
        h.open(data.scan);
        h.click(1);
        lumoDialogScript script;
        scriptCreate(script, data.parent);
        script.then(R::Question, A::press(c.answer));
        // No keeps the old folder and leads to a second choice of parent, which needs an answer.
        // Cancel ends the opening at once, so nothing more is scripted for it.
        if (c.answer == QMessageBox::No)
            script.then(R::ExistingDirectory, A::acceptText(QString::fromStdString(other)));
        h.openImage();
        // Request 0 is the question about several series, 1 the choice of the parent, and 2 the
        // question about the folder found there.
        EXPECT_EQ(script.requests()[2].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_TRUE(script.requests()[2].text.startsWith("There is a directory with the name \"WorSpace\" in this path. \n"));
        EXPECT_TRUE(script.requests()[2].informativeText.startsWith(
            QString::fromStdString("\"" + work + "\" is there already")));
        EXPECT_TRUE(script.requests()[2].informativeText.contains("Yes deletes it with everything in it"));
        EXPECT_EQ(exists(work + "/old.txt"), c.oldKept);
        EXPECT_EQ(h.dialog.hasWorkSpace(), c.created);
        EXPECT_EQ(h.loaded.size(), c.created ? 1u : 0u);
        if (c.answer == QMessageBox::Yes) {
            // Exactly the two new folders: the old one was replaced and not added to.
            EXPECT_EQ(entries(work), (QStringList{"1_ALPHAONE_CT", "2_BETATWO_CT"}));
        }
        if (c.answer == QMessageBox::No) {
            EXPECT_EQ(h.loaded, std::vector<std::string>{other + "/TempFolder/2_BETATWO_CT"});
        }
    }
}

// Opens the two-patient folder and creates its work folder under the parent.
void createWorkSpace(Harness& h, const TwoPatients& data)
{
    h.open(data.scan);
    h.click(0);
    lumoDialogScript script;
    scriptCreate(script, data.parent);
    h.openImage();
    // A failure here ends this helper but not the test that called it. The script above ends with
    // the helper, so the caller can set up answers of its own.
    ASSERT_TRUE(h.dialog.hasWorkSpace());
}

TEST(PreprocessDialog, OpeningAnotherFolderGivesUpTheWorkFolder)
{
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        TwoPatients data("give_up_work");
        Harness h;
        createWorkSpace(h, data);
        {
            lumoDialogScript script;
            script.then(R::Question, A::press(answer));
            // The question comes up while the new folder is being opened, which is why its answer
            // is scripted before this call.
            h.open(data.scan + "/b");
            EXPECT_EQ(script.last().title, "Question");
            EXPECT_EQ(script.last().text, kDeleteOnOpen);
            EXPECT_EQ(script.last().informativeText.toStdString(),
                      "\"" + data.parent + "/TempFolder\" holds the copies made of the series of \"" + data.scan +
                          "\". Yes deletes it with every copy in it; No keeps it on disk, and it is not asked about "
                          "again. Either way, opening a series of a folder of several asks again where to copy them.");
        }
        EXPECT_EQ(exists(data.parent + "/TempFolder"), answer == QMessageBox::No);
        // False for both answers: with No the folder stays on disk, but the dialog no longer
        // counts it as its own. That is also why nothing is asked on closing below.
        EXPECT_FALSE(h.dialog.hasWorkSpace());
        EXPECT_EQ(h.table()->rowCount(), 1);
        lumoDialogScript none;
        h.dialog.askWhenClosing();
        EXPECT_TRUE(none.requests().empty());
    }
}

TEST(PreprocessDialog, OpeningAFolderInsideTheWorkFolderDoesNotDeleteIt)
{
    TwoPatients data("open_inside_work");
    Harness h;
    createWorkSpace(h, data);
    const std::string copy = data.parent + "/TempFolder/2_BETATWO_CT";
    lumoDialogScript script;
    // Yes would delete the folder that is about to be opened. The dialog shows a warning instead
    // and leaves the copies, so the scan still finds the three files; the work folder is given up
    // all the same.
    script.then(R::Question, A::press(QMessageBox::Yes)).then(R::Warning, A::press(QMessageBox::Ok));
    h.open(copy);
    EXPECT_EQ(entries(copy).size(), 3);
    EXPECT_FALSE(h.dialog.hasWorkSpace());
    ASSERT_EQ(h.table()->rowCount(), 1);
    EXPECT_EQ(h.table()->item(0, 5)->text(), "3");
}

TEST(PreprocessDialog, ClosingTheApplicationKeepsTheWorkFolderOnlyOnYes)
{
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        TwoPatients data("closing");
        Harness h;
        createWorkSpace(h, data);
        lumoDialogScript script;
        // The answers mean the opposite of those when another folder is opened: here Yes keeps the
        // copies and No deletes them, there Yes deletes and No keeps. The expected result is
        // reversed accordingly.
        script.then(R::Question, A::press(answer));
        h.dialog.askWhenClosing();
        EXPECT_EQ(script.last().text, kSaveOnClose);
        EXPECT_EQ(script.last().informativeText.toStdString(),
                  "\"" + data.parent + "/TempFolder\" holds the copies made of the series of \"" + data.scan +
                      "\". Yes keeps it on disk; No deletes it with every copy in it.");
        EXPECT_EQ(exists(data.parent + "/TempFolder"), answer == QMessageBox::Yes);
        EXPECT_EQ(entries(data.scan), (QStringList{"a", "b"}));
    }
}

TEST(PreprocessDialog, DeleteWorkSpaceAsksAndRefusesTheScannedFolder)
{
    TwoPatients data("delete_action");
    Harness h;
    // Gives the dialog a scanned folder, against which the folder to be deleted is checked.
    h.open(data.scan + "/a");
    const std::string victim = data.root + "/victim";
    fixtures::writeText(mkdir(victim) + "/keep.txt", "x");

    struct Case {
        std::string chosen;
        // False means that the choice is refused with a warning before any question. This covers
        // the scanned folder itself and those above it.
        bool asked;
        QMessageBox::StandardButton answer;
        bool victimKept;
    } cases[] = {
        {data.root, false, QMessageBox::NoButton, true},     // holds the scanned folder
        {data.scan, false, QMessageBox::NoButton, true},     // holds it too
        {data.scan + "/a", false, QMessageBox::NoButton, true}, // is it
        {victim, true, QMessageBox::No, true},
        {victim, true, QMessageBox::Yes, false},
    };
    // The order counts: the cases share one victim folder, and the last one deletes it, so those
    // that expect it to be kept have to come first.
    for (const Case& c : cases) {
        lumoDialogScript script;
        script.then(R::ExistingDirectory, A::acceptText(QString::fromStdString(c.chosen)));
        if (c.asked)
            script.then(R::Question, A::press(c.answer));
        else
            script.then(R::Warning, A::press(QMessageBox::Ok));
        // Called as a slot, since the button for it starts out hidden on the form.
        h.dialog.on_m_pushButtonDeleteTempFiles_clicked();
        EXPECT_EQ(exists(victim), c.victimKept) << c.chosen;
        EXPECT_EQ(entries(data.scan + "/a").size(), 2) << c.chosen;
        if (c.asked) {
            EXPECT_TRUE(script.last().text.contains(QString::fromStdString(c.chosen)));
        }
    }
    lumoDialogScript script;
    // Closing the folder chooser without a choice ends the action: no question and no warning is
    // scripted, and nothing is deleted.
    script.then(R::ExistingDirectory, A::reject());
    h.dialog.on_m_pushButtonDeleteTempFiles_clicked();
    EXPECT_TRUE(exists(data.scan));
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    // Qt needs a QApplication before the first widget is made, and each Harness here builds a
    // dialog.
    settings.application = lumoTest::MainSettings::Widgets;
    settings.offscreen = true;
    settings.failScriptErrors = true;
}
