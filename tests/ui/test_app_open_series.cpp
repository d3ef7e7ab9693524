// Series opened as a user does it: two reconstructions of one scan exported
// into one folder are two rows of the pre-processing dialog that open on
// their own; a file of a single image is refused as no volume; refusals are
// shown as sentences, without the functions they passed through, and keep
// nothing.
#include "model/lumoAcquisition.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

QTableWidget* tableOf(QMainWindowLumo& window)
{
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    return dialog ? dialog->findChild<QTableWidget*>("m_tableWidgetData") : nullptr;
}

// "Open Directory..." on `folder`: the pre-processing dialog's table.
QTableWidget* chooseFolder(QMainWindowLumo& window, const std::string& folder)
{
    {
        lumoDialogScript ask;
        ask.then(R::ExistingDirectory, A::acceptText(QString::fromStdString(folder)));
        window.on_actionOpen_Files_triggered();
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    if (!dialog || !lumoTest::waitFor([dialog] { return dialog->isVisible(); }))
        return nullptr;
    return tableOf(window);
}

// A click on the row, then "Open Image" (what it asks goes to the caller's
// script).
void openRow(QMainWindowLumo& window, int row)
{
    QTableWidget* table = tableOf(window);
    ASSERT_NE(table, nullptr);
    ASSERT_LT(row, table->rowCount());
    const QPoint cell = table->visualRect(table->model()->index(row, 0)).center();
    lumoTest::sendMouse(table->viewport(), QEvent::MouseButtonPress, cell, Qt::LeftButton);
    lumoTest::sendMouse(table->viewport(), QEvent::MouseButtonRelease, cell, Qt::LeftButton);
    QApplication::processEvents();
    window.findChild<QDialogGDCMPreProcessFiles*>()->findChild<QPushButton*>("m_pushButtonOpenImage")->click();
    QApplication::processEvents();
}

// The samples of the volume in the last tab.
std::vector<uint16_t> lastVolumeWords(QMainWindowLumo& window)
{
    if (window.datasetTabs().volumeViews3D().isEmpty())
        return {};
    const lumoAcquisition* a = window.datasetTabs().volumeViews3D().back()->getRenderer()->getAcquisition();
    const size_t n = size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2);
    return std::vector<uint16_t>(a->getImageBuffer(), a->getImageBuffer() + n);
}

// One reconstruction of the scan: slice i, pixel p holds base + i * 100 + p.
std::vector<fixtures::DicomImageSpec> reconstruction(int slices, const std::string& uid, const std::string& number,
                                                     const std::string& description, uint16_t base, int firstInstance)
{
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", slices, 8, 8);
    for (int i = 0; i < slices; ++i) {
        fixtures::DicomImageSpec& s = specs[i];
        s.seriesUID = uid;
        s.seriesDescription = description;
        s.extra.push_back({0x0020, 0x0011, "IS", number});
        s.instanceNumber = firstInstance + i;
        for (uint16_t& w : s.pixels)
            w = static_cast<uint16_t>(w + base);
    }
    return specs;
}

std::vector<uint16_t> reconstructionWords(int slices, uint16_t base)
{
    std::vector<uint16_t> words;
    for (int i = 0; i < slices; ++i)
        for (int p = 0; p < 64; ++p)
            words.push_back(static_cast<uint16_t>(base + i * 100 + p));
    return words;
}

} // namespace

// Soft tissue and bone of one scan, as a scanner exports them into one
// folder: the same patient, study, modality, image type, orientation and
// slice positions, the file names of the two series interleaved. Each series
// is a row of its own, told apart by its number and description, and opens
// on its own from its sub-folder of the work folder, whether the instance
// numbers of the two series repeat (1 to 6 in each) or run on (7 to 12).
TEST(AppOpenSeries, TwoSeriesOfOneStudyInOneFolderAreTwoRowsThatOpenApart)
{
    const int slices = 6;
    for (const bool repeated : {true, false}) {
        SCOPED_TRACE(repeated ? "instance numbers repeated" : "instance numbers running on");
        const std::string root = fixtures::scratchDir(repeated ? "series_repeated" : "series_running_on");
        const std::string folder = root + "/export";
        std::vector<fixtures::DicomImageSpec> specs =
            reconstruction(slices, "1.2.826.0.1.3680043.9.7539.5.2", "2", "Soft Tissue", 0, 1);
        const std::vector<fixtures::DicomImageSpec> bone =
            reconstruction(slices, "1.2.826.0.1.3680043.9.7539.5.3", "3", "Bone", 2000, repeated ? 1 : slices + 1);
        specs.insert(specs.end(), bone.begin(), bone.end());
        std::vector<std::string> names;
        for (int i = 0; i < 2 * slices; ++i)
            names.push_back("IM" + std::to_string(1000 + (i % slices) * 2 + i / slices));
        fixtures::writeSeries(folder, specs, names);
        QDir().mkpath(QString::fromStdString(root + "/parent"));

        QMainWindowLumo window;
        window.show();
        QTableWidget* table = chooseFolder(window, folder);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 2);
        ASSERT_EQ(table->columnCount(), 6);
        EXPECT_EQ(table->verticalHeaderItem(0)->text(), QString("1: Series 2 Soft Tissue"));
        EXPECT_EQ(table->verticalHeaderItem(1)->text(), QString("2: Series 3 Bone"));
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(table->item(row, 0)->text(), QString("Test^Patient"));
            EXPECT_EQ(table->item(row, 5)->text(), QString::number(slices));
        }

        // Bone first: the work folder is made, one sub-folder per series.
        {
            lumoDialogScript script;
            script.then(R::Question, A::press(QMessageBox::Yes))
                .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(root + "/parent")));
            openRow(window, 1);
            EXPECT_EQ(script.pending(), 0);
        }
        const QString work = QString::fromStdString(root + "/parent/TempFolder");
        EXPECT_EQ(QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{"1_TestPatient_CT", "2_TestPatient_CT"}));
        for (const QString& sub : {QString("1_TestPatient_CT"), QString("2_TestPatient_CT")})
            EXPECT_EQ(QDir(work + "/" + sub).entryList(QDir::Files).size(), slices) << sub.toStdString();
        ASSERT_EQ(window.getNumberOfTabs(), 1);
        EXPECT_EQ(lastVolumeWords(window), reconstructionWords(slices, 2000));

        // Then soft tissue, from its copy, without a question.
        {
            lumoDialogScript script; // nothing may be asked
            window.on_m_pushButtonTempFolder_clicked();
            openRow(window, 0);
            EXPECT_TRUE(script.requests().empty());
        }
        ASSERT_EQ(window.getNumberOfTabs(), 2);
        EXPECT_EQ(lastVolumeWords(window), reconstructionWords(slices, 0));

        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::No)); // the work folder goes
        window.close();
        EXPECT_FALSE(QFileInfo::exists(work));
    }
}

// A file of one frame is an image, not a volume, whether a classic or a
// multi-frame file: the user reads so, in words, and no tab is made.
TEST(AppOpenSeries, AFileOfASingleImageIsRefusedAsNoVolume)
{
    const std::string root = fixtures::scratchDir("single_images");
    struct Case
    {
        const char* name;
        const char* modality;
        bool jpeg;
        bool enhanced; // a multi-frame file of one frame
    } cases[] = {{"ct.dcm", "CT", false, false},
                 {"mr.dcm", "MR", false, false},
                 {"nm_jpeg.dcm", "NM", true, false},
                 {"enhanced_ct.dcm", "CT", false, true}};
    QMainWindowLumo window;
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::DicomImageSpec spec = fixtures::makeSeries(c.modality, 1, 12, 16).front();
        const std::string path = root + "/" + c.name;
        if (c.enhanced) {
            fixtures::writeMultiFrame(path, {spec});
        } else if (c.jpeg) {
            fixtures::writeImage(path + ".plain", spec);
            fixtures::reencode(path + ".plain", path, fixtures::Syntax::JPEGLossless);
        } else {
            fixtures::writeImage(path, spec);
        }
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(path)))
            .then(R::Warning, A::press(QMessageBox::Ok));
        window.on_actionOpen_File_triggered();
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.requests().size(), 2u);
        const QString text = script.last().text;
        EXPECT_TRUE(text.endsWith("\n\nThe file holds a single image (16 x 12 pixels), not a volume: a volume needs "
                                  "at least two slices."))
            << text.toStdString();
        EXPECT_EQ(window.getNumberOfTabs(), 0);
    }
}

// Refusals of both open roads as the user reads them: the sentence alone.
TEST(AppOpenSeries, RefusalsAreShownWithoutTheFunctionsTheyPassed)
{
    const std::string root = fixtures::scratchDir("refusal_sentences");
    // Two files of one series at one position, nothing else telling them
    // apart.
    std::vector<fixtures::DicomImageSpec> twins = fixtures::makeSeries("CT", 3, 4, 4);
    twins[2].position = twins[1].position;
    twins[2].sliceLocation = twins[1].sliceLocation;
    twins[2].instanceNumber = twins[1].instanceNumber;
    fixtures::writeSeries(root + "/twins", twins);
    // A slice of another shape.
    std::vector<fixtures::DicomImageSpec> shapes = fixtures::makeSeries("CT", 3, 4, 4);
    shapes[1].rows = 8;
    shapes[1].pixels.assign(8 * 4, 0);
    const std::vector<std::string> shapeFiles = fixtures::writeSeries(root + "/shapes", shapes);
    // A modality no processor reads.
    fixtures::DicomImageSpec other = fixtures::makeSeries("OT", 1, 4, 4).front();
    fixtures::writeImage(root + "/other.dcm", other);

    QMainWindowLumo window;
    window.show();
    struct Case
    {
        std::string path;
        bool folder;
        QString sentence; // what the alert ends with
    } cases[] = {
        {root + "/twins", true, "There is no other sorting rule!"},
        {root + "/shapes", true,
         QString::fromStdString("The file " + shapeFiles[1] +
                                " is 8 rows x 4 columns where the first file is 4 rows x 4 columns!")},
        {root + "/other.dcm", false, "Can't handle this modality: OT!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        lumoDialogScript script;
        if (c.folder) {
            ASSERT_NE(chooseFolder(window, c.path), nullptr);
            script.then(R::Warning, A::press(QMessageBox::Ok));
            openRow(window, 0);
        } else {
            script.then(R::OpenFileName, A::acceptText(QString::fromStdString(c.path)))
                .then(R::Warning, A::press(QMessageBox::Ok));
            window.on_actionOpen_File_triggered();
        }
        EXPECT_EQ(script.pending(), 0);
        ASSERT_FALSE(script.requests().empty());
        const QString text = script.last().text;
        EXPECT_TRUE(text.endsWith("\n" + c.sentence)) << text.toStdString();
        EXPECT_FALSE(text.contains("->")) << text.toStdString();
        EXPECT_EQ(window.getNumberOfTabs(), 0);
        // Nor is the texture storage made while the series was read kept.
        EXPECT_EQ(lumoTextureRegistry::getInstance()->getPreparedTexture3D(), 0u);
    }
}

// Several multi-frame files of one series, written with the same Instance
// Number: whichever road opens the folder, the user reads which file holds
// several frames and why the series cannot be read, never a sorting rule.
// The file opened alone is a volume of its own frames.
TEST(AppOpenSeries, SeveralMultiFrameFilesOfOneSeriesAreRefusedNamingAFile)
{
    const std::string root = fixtures::scratchDir("multiframe_series");
    std::vector<fixtures::DicomImageSpec> slices = fixtures::makeSeries("CT", 6, 4, 4);
    for (fixtures::DicomImageSpec& s : slices)
        s.instanceNumber = 1;
    const std::string one = root + "/one", rows = root + "/rows";
    for (const std::string& folder : {one, rows}) {
        QDir().mkpath(QString::fromStdString(folder));
        fixtures::writeMultiFrame(folder + "/a.dcm", {slices[0], slices[1], slices[2]});
        fixtures::writeMultiFrame(folder + "/b.dcm", {slices[3], slices[4], slices[5]});
    }
    // A second row: another series beside them.
    std::vector<fixtures::DicomImageSpec> other = fixtures::makeSeries("MR", 3, 4, 4);
    for (fixtures::DicomImageSpec& s : other)
        s.seriesUID = "1.2.826.0.1.3680043.9.7539.5.9";
    fixtures::writeSeries(rows + "/other", other);
    QDir().mkpath(QString::fromStdString(root + "/parent"));
    const QString sentence = " holds 3 frames: a series of several files can only be read from files of one frame "
                             "each!";

    QMainWindowLumo window;
    window.show();
    {
        SCOPED_TRACE("Open Directory, one row");
        QTableWidget* table = chooseFolder(window, one);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 1);
        lumoDialogScript script;
        script.then(R::Warning, A::press(QMessageBox::Ok));
        openRow(window, 0);
        EXPECT_EQ(script.pending(), 0);
        ASSERT_FALSE(script.requests().empty());
        EXPECT_TRUE(script.last().text.endsWith("\nThe file " + QString::fromStdString(one) + "/a.dcm" + sentence))
            << script.last().text.toStdString();
        EXPECT_EQ(window.getNumberOfTabs(), 0);
    }
    {
        SCOPED_TRACE("Open Directory, several rows, through the work folder");
        QTableWidget* table = chooseFolder(window, rows);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 2);
        const int row = table->item(0, 5)->text() == "2" ? 0 : 1; // the row of the two files
        ASSERT_EQ(table->item(row, 5)->text(), QString("2"));
        lumoDialogScript script;
        script.then(R::Question, A::press(QMessageBox::Yes))
            .then(R::ExistingDirectory, A::acceptText(QString::fromStdString(root + "/parent")))
            .then(R::Warning, A::press(QMessageBox::Ok));
        openRow(window, row);
        EXPECT_EQ(script.pending(), 0);
        ASSERT_FALSE(script.requests().empty());
        const QString text = script.last().text;
        EXPECT_TRUE(text.contains("/parent/TempFolder/")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("/a.dcm" + sentence)) << text.toStdString();
        EXPECT_FALSE(text.contains("sorting rule")) << text.toStdString();
        EXPECT_EQ(window.getNumberOfTabs(), 0);
    }
    {
        SCOPED_TRACE("Open File");
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(one + "/b.dcm")));
        window.on_actionOpen_File_triggered();
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(window.getNumberOfTabs(), 1);
        const lumoAcquisition* a = window.datasetTabs().volumeViews3D().back()->getRenderer()->getAcquisition();
        EXPECT_EQ(a->getDimensions(2), 3);
    }
    lumoDialogScript script;
    script.then(R::Question, A::press(QMessageBox::No)); // the work folder goes
    window.close();
}

// What is cut from a failure's text before a user reads it.
TEST(AppOpenSeries, TheSentenceOfAFailureLosesOnlyTheNamesBeforeIt)
{
    const struct
    {
        const char* text;
        const char* sentence;
    } cases[] = {
        {"lumoDicomProcessor::sortFunc -> There is no other sorting rule! ", "There is no other sorting rule!"},
        {"lumoDiffMRIDicomProcessor::processDicomFile -> Diffusion Gradient Orientation not found in frame 6!",
         "Diffusion Gradient Orientation not found in frame 6!"},
        {"lumoDicomReader -> No reading process could be started!", "No reading process could be started!"},
        {"lumoDicomReader::importDicomImage -> lumoDicomProcessor::createGDCMDicomReader -> Failed to read: /a -> b",
         "Failed to read: /a -> b"},
        {"The file /x/lumo::y -> z is truncated!", "The file /x/lumo::y -> z is truncated!"},
        {"There is not enough memory to open this volume: it needs 640 KB.",
         "There is not enough memory to open this volume: it needs 640 KB."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumoUserSentence(QString::fromUtf8(c.text)), QString::fromUtf8(c.sentence)) << c.text;
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
