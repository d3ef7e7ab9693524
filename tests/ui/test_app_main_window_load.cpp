// Main window with the data manager: a CT series opened through "Open
// Directory..." and the pre-processing dialog, a single file through "Open
// File...", then screenshots, the 3D renderer's make-current hook and a new
// transfer function for the current tab: one scenario of steps.

#include "ui/QMainWindowLumo.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGLContext>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>

namespace {

// The window under test, owned by the TEST body at the end and borrowed here because the steps are
// plain functions without parameters. It is set before the first step and cleared after the last,
// and the steps use it without a null check.
QMainWindowLumo* g_window = nullptr;

using lumoTest::waitFor;

// Written without a trailing slash, because the first step compares it as plain text with the
// directory the window remembers.
std::string seriesFolder()
{
    return lumoTest::scratchDir() + "/ct_series";
}

// A CT file of four 8 x 8 frames (samples 100, 101, ...) in the scratch
// folder; returns its path.
std::string writeMultiFrameCT(const std::string& name)
{
    const std::string path = lumoTest::scratchDir() + "/" + name;
    // A one-slice series serves as the template. The fields below turn it into a single file with
    // several frames.
    fixtures::DicomImageSpec spec = fixtures::makeSeries("CT", 1, 8, 8).front();
    spec.frames = 4;
    spec.writeNumberOfFrames = true;
    // The buffer has to hold each frame in full, 8 * 8 * 4 = 256 samples, so its size must change
    // together with spec.frames.
    spec.pixels.assign(8 * 8 * 4, 0);
    // Sample i holds 100 + i, so the values run from 100 to 355 without a repeat and stay well
    // within 16 bits.
    for (size_t i = 0; i < spec.pixels.size(); ++i)
        spec.pixels[i] = static_cast<uint16_t>(100 + i);
    fixtures::writeImage(path, spec);
    return path;
}

// Leaves behind what the later steps start from: one CT tab at position 0 and one dataset in the
// manager.
void OpenDirectoryOfACTSeriesMakesOneTabWithOneThreeDAndThreeTwoDViews()
{
    QDir().mkpath(QString::fromStdString(seriesFolder()));
    fixtures::writeSeries(seriesFolder(), fixtures::makeSeries("CT", 6, 8, 8));

    auto* dialog = g_window->dialogPreProcessFiles();
    {
        // The reply is queued before the action asks for it. The block ends the script before the
        // pre-processing dialog is used, and pending() at 0 shows that the folder question was
        // really asked.
        lumoDialogScript script;
        script.then(lumoDialogRequest::ExistingDirectory,
                    lumoDialogReply::acceptText(QString::fromStdString(seriesFolder())));
        g_window->on_actionOpen_Files_triggered();
        EXPECT_EQ(script.pending(), 0);
    }
    // Nothing waits between the action and these checks, so the folder must be read and the dialog
    // be up by the time the slot returns.
    EXPECT_EQ(g_window->directory(), seriesFolder());
    EXPECT_TRUE(g_window->getStatusLabel()->text().isEmpty());
    EXPECT_TRUE(static_cast<QWidget*>(dialog)->isVisible());

    // The user picks the one group and presses "Open Image".
    auto* table = static_cast<QWidget*>(dialog)->findChild<QTableWidget*>("m_tableWidgetData");
    ASSERT_NE(table, nullptr);
    // The six slices belong to one series and so make one row. With no row, index(0, 0) below
    // would be an invalid index.
    ASSERT_EQ(table->rowCount(), 1);
    // The slots are called in the order of the user's clicks: the row has to be chosen before the
    // open button acts on it.
    dialog->on_m_tableWidgetData_clicked(table->model()->index(0, 0));
    dialog->on_m_pushButtonOpenImage_clicked();

    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    EXPECT_EQ(g_window->getDatasetTabWidget()->tabText(0), QString("CT"));
    EXPECT_EQ(g_window->getCurrentTabIndex(), 0);
    // These are ASSERTs because the lines below take element 0 of each list, which an empty list
    // does not have.
    ASSERT_EQ(g_window->datasetTabs().volumeViews3D().size(), 1);
    ASSERT_EQ(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).size(), 1);
    ASSERT_EQ(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).size(), 1);
    ASSERT_EQ(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).size(), 1);
    lumoRender3D* renderer3D = g_window->datasetTabs().volumeViews3D()[0]->getRenderer();
    ASSERT_NE(renderer3D, nullptr);
    ASSERT_NE(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getRenderer(), nullptr);
    ASSERT_NE(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->getRenderer(), nullptr);
    ASSERT_NE(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]->getRenderer(), nullptr);
    EXPECT_EQ(g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getRenderer()->getRendererKind(),
              LUMO_RENDERER_2D_AXIAL_GL_330_CORE);
    lumoAcquisition* acquisition = renderer3D->getAcquisition();
    ASSERT_NE(acquisition, nullptr);
    // The 8 x 8 comes from the image size and the 6 from the number of slices in the series.
    EXPECT_EQ(acquisition->getDimensions(0), 8);
    EXPECT_EQ(acquisition->getDimensions(1), 8);
    EXPECT_EQ(acquisition->getDimensions(2), 6);

    // The manager's dataset index is the tab's position.
    lumoDataManager* manager = lumoDataManager::getInstance();
    ASSERT_EQ(manager->getDataSetCount(), 1);
    // value(0) gives null for an empty list instead of reading past it. The cast brings both
    // pointers to the base type the manager stores.
    EXPECT_EQ(manager->getDataSet(0)->getRenderers().value(0), static_cast<lumoAbstractRender*>(renderer3D));
}

// Needs the tab of the first step, and leaves the window shown for the steps that follow.
void ViewsPaintAndTheFocusedOneIsSavedOrReportedAsFailed()
{
    ASSERT_EQ(g_window->getNumberOfTabs(), 1);
    g_window->resize(700, 520);
    g_window->show();
    QWidgetOpenGL3D* view3D = g_window->datasetTabs().volumeViews3D()[0];
    QWidgetOpenGL2D* axial = g_window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    // show() does not promise a finished layout, so drawing waits until both views are visible and
    // the 3D view has a width.
    ASSERT_TRUE(waitFor([&] { return view3D->isVisible() && axial->isVisible() && view3D->width() > 0; }));
    // updateGL() draws at once instead of queuing a paint, so both views have a frame before the
    // first save.
    view3D->updateGL();
    axial->updateGL();

    const QString dir = QString::fromStdString(lumoTest::scratchDir());
    struct Case
    {
        int focus;
        const char* name;
    };
    // The number is the focus value of the view to save, 0 for 3D and 1 for axial. The two
    // suffixes cover two image formats.
    const Case cases[] = {{0, "view3d.png"}, {1, "axial.bmp"}};
    for (const Case& c : cases) {
        // The save call takes only a file name, so the focus set here decides which view is
        // written.
        g_window->lastFocusWidget(c.focus);
        const QString file = dir + "/" + c.name;
        // A file left by an earlier run would otherwise satisfy the read-back below even if
        // nothing was saved.
        QFile::remove(file);
        EXPECT_TRUE(g_window->setSaveImageToFileIntoWidget(file)) << c.name;
        // QImage stays null when the file is absent or cannot be decoded, so this checks the
        // content as well as the return value.
        QImage image(file);
        EXPECT_FALSE(image.isNull()) << c.name;
    }

    // A file that cannot be written is reported, not taken as saved.
    const QString missing = dir + "/no_such_folder/view.png";
    lumoDialogScript script;
    script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    g_window->lastFocusWidget(0);
    EXPECT_FALSE(g_window->setSaveImageToFileIntoWidget(missing));
    // last() below needs at least one recorded request, so the step stops here if no warning came.
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().title, QString("Alert message"));
    EXPECT_TRUE(script.last().text.contains(missing));
    EXPECT_EQ(g_window->getStatusLabel()->text(), QString("The image was not saved "));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // An empty name (cancelled dialog) saves nothing and asks nothing.
    EXPECT_FALSE(g_window->setSaveImageToFileIntoWidget(QString()));
}

void ThreeDRendererMakesItsViewsContextCurrent()
{
    QWidgetOpenGL3D* view3D = g_window->datasetTabs().volumeViews3D().value(0);
    ASSERT_NE(view3D, nullptr);
    lumoRender3D* renderer = view3D->getRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(view3D->isValid());
    // The shared context is made current first so that a switch can be seen. If the view's context
    // were current already, the check after the pick would pass without one.
    g_window->sharedContext()->makeCurrent();
    ASSERT_EQ(QGLContext::currentContext(), g_window->sharedContext()->context());
    // A frame-buffer scale change is only stored: the view's next frame
    // makes the frame buffers, in its own context.
    renderer->setFBOSize(3);
    EXPECT_EQ(QGLContext::currentContext(), g_window->sharedContext()->context());
    // A pick from a mouse event does GL work outside a paint: it must switch
    // to the view's own context.
    const bool onSurface = renderer->getEnable3DCursorOnSurface();
    // The pick under test is the one on the surface, so the option is switched on whatever its
    // state was. No ASSERT stands between here and the restore, so later steps get the old setting
    // back.
    renderer->setEnable3DCursorOnSurface(true);
    renderer->pick(view3D->width() / 2.0f, view3D->height() / 2.0f);
    EXPECT_EQ(QGLContext::currentContext(), view3D->context());
    renderer->setEnable3DCursorOnSurface(onSurface);
}

// Works on dataset 0, the one the first step opened, whose tab is still the current one.
void NewTransferFunctionReplacesTheCurrentDatasetsTable()
{
    lumoDataManager* manager = lumoDataManager::getInstance();
    ASSERT_EQ(manager->getDataSetCount(), 1);
    // 4096 entries of four bytes, 16384 bytes in all, set to zero by the trailing parentheses. The
    // array is not deleted here because the table keeps this very pointer, as the getData() check
    // shows, and not a copy.
    unsigned char* data = new unsigned char[4096 * 4]();
    g_window->updateTransferTexture(data);
    lumoTransferFunctionTable* table = manager->getDataSet(0)->getTransferFunction();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getData(), data);
    EXPECT_EQ(table->getSize(), 4096);
    EXPECT_EQ(table->getTag(), 2);
}

void OpenFileOfASingleSliceIsRefusedWithAMessage()
{
    // One CT slice is no volume: the user is told, and the status shows
    // the failure rather than the loaded file.
    const std::string folder = lumoTest::scratchDir() + "/single";
    // A folder of its own keeps the slice apart from the series, and makes the change of the
    // remembered directory below visible.
    QDir().mkpath(QString::fromStdString(folder));
    const std::vector<std::string> files = fixtures::writeSeries(folder, fixtures::makeSeries("CT", 1, 8, 8));
    ASSERT_EQ(files.size(), 1u);
    const QString path = QString::fromStdString(files[0]);

    lumoDialogScript script;
    // Replies are given in the order listed: first the file name, then the button that closes the
    // warning.
    script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(path))
        .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    g_window->on_actionOpen_File_triggered();
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.last().title, QString("Alert"));
    EXPECT_TRUE(script.last().text.contains(path));
    EXPECT_EQ(g_window->getNumberOfTabs(), 1);
    EXPECT_EQ(g_window->getStatusLabel()->text(), QString("The file was not loaded "));
    // A refused file puts the bar at 0, where a loaded one leaves it at 100. The timer that clears
    // the status is started in both cases.
    EXPECT_EQ(g_window->getStatusProgressBar()->value(), 0);
    EXPECT_TRUE(g_window->timerCleanStatus()->isActive());
    // The folder is remembered although the file was refused.
    EXPECT_EQ(g_window->directory(), QFileInfo(path).absolutePath().toStdString());
    // A dataset left over from the refused file would break the match between dataset index and
    // tab position.
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), 1);
    EXPECT_TRUE(g_window->canOpenVolume());
}

void OpenFileTheReaderHangsOrCrashesOnWarnsNamingItAndTheWindowKeepsRunning()
{
    // The reading process hangs on the file, or crashes on it (test-only
    // switches, as GDCM looping or failing on a hostile file would): a hung
    // one is stopped after the allowed silence. The user is told which file
    // stopped the reader and how, and the window's events kept running
    // during the wait.
    struct Case
    {
        const char* file;
        const char* variable;
        const char* told;
    };
    for (const Case& c :
         {Case{"hang.dcm", "LUMO_DICOM_WORKER_HANG", "The reader stopped on hang.dcm: it stopped answering."},
          Case{"crash.dcm", "LUMO_DICOM_WORKER_CRASH", "The reader stopped on crash.dcm: it crashed."}}) {
        SCOPED_TRACE(c.file);
        // The same kind of file opens normally in the next step, so a refusal here comes from the
        // switch and not from the content.
        const QString name = QString::fromStdString(writeMultiFrameCT(c.file));
        ::setenv(c.variable, c.file, 1);
        ::setenv("LUMO_DICOM_WORKER_SILENCE", "1", 1);

        // Declared before the timer, so it outlives the lambda that holds a reference to it.
        bool timerRan = false;
        QTimer timer; // gone with this case
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&timerRan] { timerRan = true; });
        // The timer can fire only if events are processed while the action below waits for the
        // reader.
        timer.start(100);
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(name))
            .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        // The variables must be set before this call. They are unset right after it, before any
        // ASSERT can leave the function, so that neither the next case nor the next step inherits
        // them.
        g_window->on_actionOpen_File_triggered();
        ::unsetenv(c.variable);
        ::unsetenv("LUMO_DICOM_WORKER_SILENCE");
        // Checked for the hang alone: a crash may end the wait before the 100 ms are over. The
        // std::string makes this a comparison of text and not of pointers.
        if (c.variable == std::string("LUMO_DICOM_WORKER_HANG"))
            EXPECT_TRUE(timerRan);
        ASSERT_EQ(script.requests().size(), 2u);
        // Both values go into one arg() call, which fills the places in a single pass, so a
        // percent sign in the path cannot be taken for a place marker.
        EXPECT_EQ(script.last().text, QString("The file could not be opened as a volume:\n%1\n\n%2").arg(name, c.told));
        EXPECT_EQ(g_window->getNumberOfTabs(), 1);
        EXPECT_EQ(g_window->getStatusLabel()->text(), QString("The file was not loaded "));
        EXPECT_TRUE(g_window->canOpenVolume());
    }
}

// Four frames in one file are enough for a volume, where the single slice was refused. This takes
// the second and last free place.
void OpenFileOfAMultiFrameCTAddsTheSecondTabAndReportsSuccess()
{
    const QString name = QString::fromStdString(writeMultiFrameCT("multiframe.dcm"));

    lumoDialogScript script;
    script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(name));
    g_window->on_actionOpen_File_triggered();
    EXPECT_EQ(script.requests().size(), 1u); // no warning
    ASSERT_EQ(g_window->getNumberOfTabs(), 2);
    EXPECT_EQ(g_window->getCurrentTabIndex(), 1);
    // Both tabs hold volumes, so the index within the kind equals the position.
    EXPECT_EQ(g_window->getCurrentTabIndexInKind(), 1);
    // The first tab still has its 3D view focused from the earlier step. The -1 shows that the new
    // tab starts with a record of its own.
    EXPECT_EQ(g_window->getLastFocusInCurrentTab(), -1);
    EXPECT_EQ(g_window->getStatusLabel()->text(), QString("Loading file: ") + name);
    EXPECT_EQ(g_window->getStatusProgressBar()->value(), 100);
    EXPECT_TRUE(g_window->timerCleanStatus()->isActive());
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), 2);
    EXPECT_FALSE(g_window->canOpenVolume());
}

void WithTwoVolumesOpenBothOpenActionsSayWhyNothingOpens()
{
    ASSERT_FALSE(g_window->canOpenVolume());
    for (const char* action : {"actionOpen_File", "actionOpen_Files"}) {
        SCOPED_TRACE(action);
        lumoDialogScript script;
        script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
        // trigger() goes through the QAction, so its connection to the slot is covered too. A
        // disabled action would do nothing, so both must stay enabled at the limit.
        g_window->findChild<QAction*>(action)->trigger();
        ASSERT_EQ(script.requests().size(), 1u); // no file dialog
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_TRUE(script.last().text.contains("At most 2 volumes are open at a time"))
            << script.last().text.toStdString();
        EXPECT_EQ(g_window->getNumberOfTabs(), 2);
    }
}

// One window for the whole scenario, since the data manager keeps its
// datasets for the process: each step builds on the one before.
TEST(MainWindowLoad, OpensASeriesAndAFileSavesViewsAndRefusesWhatItCannotOpen)
{
    std::unique_ptr<QMainWindowLumo> window(new QMainWindowLumo());
    g_window = window.get();
    // The order matters. One volume stays open through the refusals and the multi-frame file adds
    // the second. Opened any earlier, it would make the refusal steps meet the volume limit
    // instead of the reader.
    lumoTest::runSteps({
        {"OpenDirectoryOfACTSeriesMakesOneTabWithOneThreeDAndThreeTwoDViews",
         OpenDirectoryOfACTSeriesMakesOneTabWithOneThreeDAndThreeTwoDViews},
        {"ViewsPaintAndTheFocusedOneIsSavedOrReportedAsFailed", ViewsPaintAndTheFocusedOneIsSavedOrReportedAsFailed},
        {"ThreeDRendererMakesItsViewsContextCurrent", ThreeDRendererMakesItsViewsContextCurrent},
        {"NewTransferFunctionReplacesTheCurrentDatasetsTable", NewTransferFunctionReplacesTheCurrentDatasetsTable},
        {"OpenFileOfASingleSliceIsRefusedWithAMessage", OpenFileOfASingleSliceIsRefusedWithAMessage},
        {"OpenFileTheReaderHangsOrCrashesOnWarnsNamingItAndTheWindowKeepsRunning",
         OpenFileTheReaderHangsOrCrashesOnWarnsNamingItAndTheWindowKeepsRunning},
        {"OpenFileOfAMultiFrameCTAddsTheSecondTabAndReportsSuccess",
         OpenFileOfAMultiFrameCTAddsTheSecondTabAndReportsSuccess},
        {"WithTwoVolumesOpenBothOpenActionsSayWhyNothingOpens", WithTwoVolumesOpenBothOpenActionsSayWhyNothingOpens},
    });
    // Cleared before the unique_ptr destroys the window, so the global never points to a deleted
    // one.
    g_window = nullptr;
}

} // namespace

// The window and its views are widgets, which Qt allows only once a QApplication exists.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
