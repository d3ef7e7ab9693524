// Main window without volumes: construction, enabling, status bar and its
// timers, the open actions' cancel and failure paths, screenshots without a
// focused view, closing.

#include "ui/QMainWindowLumo.h"
#include "ui/QTabDiffusion.h"
#include "ui/QTabRegister.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QDialogMeasure.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

// Searches the whole tree under root, not just its direct children, for an object that matches
// both the type and the object name. A miss is recorded with the name but does not end the test,
// and the caller gets null, so a caller that goes on to dereference the result relies on the name
// being in the form.
template <class T>
T* find(QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// One tick of a timer, through its timeout signal.
void tick(QTimer* timer)
{
    // Emitting the signal by name runs the connected slots before this returns, with no waiting
    // for the interval. The timer itself is neither started nor stopped by this, so a change of
    // isActive() after a tick comes from the window's slots.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// Each test gets a window of its own that is built but not shown; the tests that need it on screen
// call show() themselves.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The progress text and value are static and outlive a window. The forced progress test
        // leaves "Registering" and 1.0 behind, which the next window must not start with.
        lumoControl::m_progressText.clear();
        lumoControl::m_progressValue = 0.0f;
        window.reset(new QMainWindowLumo());
    }
    // The window goes here, before the fixture object itself. If a test has already reset the
    // pointer, this second reset does nothing.
    void TearDown() override { window.reset(); }

    QString status() const { return window->getStatusLabel()->text(); }
    QProgressBar* bar() const { return window->getStatusProgressBar(); }

    // Sole owner of the window; tests hand out window.get() only for lookups, connections and
    // comparisons.
    std::unique_ptr<QMainWindowLumo> window;
};

TEST_F(MainWindow, ConstructionBuildsToolTabsDialogsAndAnEmptyDatasetTabWidget)
{
    // The count is a fatal check because the lines below address pages by fixed index, and a
    // missing or extra page would make them all fail for the wrong reason.
    QTabWidget* tools = window->getToolTabWidget();
    // The form's "Layout" and "Diffusion" pages are gone; the diffusion tab
    // comes after "Viewer Tools", then "Register".
    ASSERT_EQ(tools->count(), 5);
    EXPECT_EQ(tools->tabText(3), QString("Diffusion"));
    EXPECT_EQ(tools->widget(3), static_cast<QWidget*>(window->tabDiffusion()));
    EXPECT_EQ(tools->tabText(0), QString("3D Tools"));
    EXPECT_EQ(tools->tabText(1), QString("2D Tools"));
    EXPECT_EQ(tools->tabText(2), QString("Viewer Tools"));
    EXPECT_EQ(tools->tabText(4), QString("Register"));
    EXPECT_EQ(tools->widget(4), static_cast<QWidget*>(window->tabRegister()));
    EXPECT_EQ(tools->currentIndex(), 2);
    EXPECT_EQ(tools->widget(0), static_cast<QWidget*>(window->tab3DTools()));
    EXPECT_EQ(tools->widget(2), static_cast<QWidget*>(window->tabViewerTools()));

    EXPECT_EQ(window->getDatasetTabWidget()->count(), 0);
    // With no dataset tab open, -1 stands for "none" in each of these three indices, so callers
    // must test for it before using one as a position.
    EXPECT_EQ(window->getCurrentTabIndex(), -1);
    EXPECT_EQ(window->getCurrentTabIndexInKind(), -1);
    EXPECT_EQ(window->getLastFocusInCurrentTab(), -1);
    EXPECT_FALSE(window->isCurrentTabRegistration());
    EXPECT_TRUE(window->canOpenVolume());
    EXPECT_EQ(window->windowTitle(), QString("Lumo - V3.0"));

    // The window registers itself while it is being built. DestroyedWindowLeavesTheHolder checks
    // the other half, that the pointer is cleared again.
    EXPECT_EQ(lumoMainWindowHolder::getInstance()->getMainWindow(), window.get());
    EXPECT_EQ(window->dataManager(), lumoDataManager::getInstance());
    ASSERT_NE(window->sharedContext(), nullptr);
    EXPECT_TRUE(window->sharedContext()->isHidden());
    EXPECT_FALSE(window->sharedContext()->isEnabled());
    EXPECT_EQ(window->glFormat().majorVersion(), 3);
    EXPECT_EQ(window->glFormat().minorVersion(), 3);
    EXPECT_EQ(window->glFormat().profile(), QGLFormat::CoreProfile);

    ASSERT_NE(window->dialogEraser(), nullptr);
    ASSERT_NE(window->dialogHounsfieldUnits(), nullptr);
    ASSERT_NE(window->dialogMeasure(), nullptr);
    ASSERT_NE(window->dialogPreProcessFiles(), nullptr);
    EXPECT_FALSE(static_cast<QWidget*>(window->dialogPreProcessFiles())->isVisible());
    // The menu's action decides whether its entry appears in the menu bar. The menu widget would
    // prove nothing, since it is invisible until it pops up.
    EXPECT_FALSE(find<QMenu>(window.get(), "menuTestCylinder")->menuAction()->isVisible());

    // Player and save buttons start disabled; the status bar is empty.
    for (QWidget* w : {static_cast<QWidget*>(find<QPushButton>(window.get(), "m_pushButtonPlay")), static_cast<QWidget*>(find<QPushButton>(window.get(), "m_pushButtonNext")),
                       static_cast<QWidget*>(find<QPushButton>(window.get(), "m_pushButtonSaveImage"))})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(status().isEmpty());
    // isHidden() is asked instead of isVisible() because the main window is not shown here: a
    // child of an unshown window is never visible, while isHidden() still tells whether the bar
    // itself was hidden.
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(bar()->maximum(), 100);
    for (QTimer* t : {window->timerPlay(), window->timerCleanStatus(), window->timerProgressForced()})
        EXPECT_FALSE(t->isActive());
}

TEST_F(MainWindow, ShownWindowFitsTheScreenAndEveryToolWidgetFitsItsPage)
{
    // Layouts get their final sizes only once the window is shown and its events are processed, so
    // nothing may be measured before both have happened.
    window->show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return window->isVisible(); }));
    QApplication::processEvents();
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on " << screen.width()
        << "x" << screen.height();

    // Pages by tool tab index, with the object names of widgets that must be fully visible on
    // them. A widget added to one of these pages is checked only if its name is added here; the
    // Diffusion and Register pages are not covered.
    struct Page
    {
        int index;
        std::vector<const char*> widgets;
    } pages[] = {
        {0, {"m_radioButtonMouseRotation3D", "m_radioButtonMouseMove3D", "m_radioButtonMouseScale3D",
             "m_pushButtonResetMouseTools3D", "m_checkBox_3DCursorOnSurface", "m_sliderClipXLeft", "m_sliderClipXRight",
             "m_sliderClipYBottom", "m_sliderClipYTop", "m_sliderClipZBack", "m_sliderClipZFront",
             "m_spinBoxZFrontClipping"}},
        {1, {"m_radioButtonMouseRotation2D", "m_radioButtonMouseScale2D", "m_radioButtonMouseMove2D",
             "m_pushButtonResetMouseTools2D", "m_sliderAxialSlice", "m_sliderSagitalSlice", "m_sliderCoronalSlice",
             "m_spinBoxCoronalSlice", "m_pushButtonResetSlices", "m_checkBoxSynchronizeWithClipping", "m_checkBoxCursor",
             "groupBox_2", "m_checkBoxMouseRotationPlane2D", "m_checkBoxMouseMovePlane2D"}},
        {2, {"m_radioButtonRadiological", "m_checkBoxEnableThreshold", "m_hSliderThresholdLower",
             "m_hSliderThresholdUpper", "m_comboBoxFBOSize", "m_comboBoxSteps"}},
    };
    QTabWidget* tools = window->getToolTabWidget();
    // The order matters at the end: the last round leaves page 2 current, so the check after the
    // loop finds the neurological button invisible because it is hidden itself, not because its
    // page is in the background.
    for (const Page& p : pages) {
        // A tab widget shows only its current page, so each page has to be brought to the front
        // and laid out before visibility and sizes mean anything.
        tools->setCurrentIndex(p.index);
        QApplication::processEvents();
        QWidget* page = tools->widget(p.index);
        SCOPED_TRACE(tools->tabText(p.index).toStdString());
        // A page smaller than its minimum size hint has squeezed or overlapping contents, even if
        // each widget still lies inside it.
        EXPECT_GE(page->height(), page->minimumSizeHint().height());
        EXPECT_GE(page->width(), page->minimumSizeHint().width());
        for (const char* name : p.widgets) {
            SCOPED_TRACE(name);
            QWidget* w = find<QWidget>(page, name);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            EXPECT_GT(w->width(), 0);
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
            // A widget's own position is relative to its direct parent, which may be a group box.
            // One at y 10 in a box at y 200 is at y 210 on the page, and that is the value to
            // compare with the page's rectangle.
            const QRect inPage(w->mapTo(page, QPoint(0, 0)), w->size());
            EXPECT_TRUE(page->rect().contains(inPage)) << "cut off by its page";
        }
        // A group box title lies above its contents.
        if (QGroupBox* box = page->findChild<QGroupBox*>("groupBox_2")) {
            const int titleHeight = box->fontMetrics().height();
            // Only direct children are taken, because y() of a deeper widget counts from its own
            // parent and not from the top of the box.
            for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisible()) {
                    EXPECT_GE(child->y(), titleHeight) << child->objectName().toStdString();
                }
        }
    }
    // Only radiological order can be picked.
    EXPECT_FALSE(find<QWidget>(tools->widget(2), "m_radioButtonNeurological")->isVisible());
}

TEST_F(MainWindow, EnableComponentsWithoutATabDisablesEverythingAndSaysSo)
{
    std::vector<bool> received;
    QObject::connect(window.get(), &QMainWindowLumo::enablingComponents, [&received](bool on) { received.push_back(on); });
    // The argument is a request, not the result: true is passed in, but without a tab the signal
    // carries false and the buttons stay disabled.
    window->enableComponents(true);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0]);
    for (QPushButton* b : {find<QPushButton>(window.get(), "m_pushButtonBack"), find<QPushButton>(window.get(), "m_pushButtonFirst"), find<QPushButton>(window.get(), "m_pushButtonLast"),
                           find<QPushButton>(window.get(), "m_pushButtonNext"), find<QPushButton>(window.get(), "m_pushButtonPause"), find<QPushButton>(window.get(), "m_pushButtonPlay"),
                           find<QPushButton>(window.get(), "m_pushButtonSaveImage")})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainWindow, OpenFileCancelledShowsItsTextForTwoTicksThenClears)
{
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::reject());
        find<QAction>(window.get(), "actionOpen_File")->trigger();
        // Exactly one request also shows that cancelling is not treated as a failure: no alert
        // follows the file dialog.
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, QString("Open File Volume"));
    }
    EXPECT_EQ(status(), QString("The file was not loaded "));
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 0);
    ASSERT_TRUE(window->timerCleanStatus()->isActive());
    EXPECT_EQ(window->timerCleanStatus()->interval(), 1000);

    // The first tick only counts. The text stays for this second of the 1000 ms timer and goes
    // with the next one.
    tick(window->timerCleanStatus());
    EXPECT_EQ(status(), QString("The file was not loaded "));
    EXPECT_TRUE(window->timerCleanStatus()->isActive());

    tick(window->timerCleanStatus());
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(bar()->value(), 0);
    // After clearing, the maximum is 0 and not the 100 of a new window, so code that shows
    // progress again has to set the range as well as the value.
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_FALSE(window->timerCleanStatus()->isActive());
    EXPECT_EQ(window->statusElapsed(), 0);
}

TEST_F(MainWindow, SecondOpenFileAfterOneTickIsClearedOneTickLater)
{
    lumoDialogScript script;
    // Replies given without a request kind are used in turn, one for each of the two file dialogs
    // below.
    script.then(lumoDialogReply::reject()).then(lumoDialogReply::reject());
    find<QAction>(window.get(), "actionOpen_File")->trigger();
    tick(window->timerCleanStatus());
    window->on_actionOpen_File_triggered();
    EXPECT_EQ(status(), QString("The file was not loaded "));
    // The second open does not restart the count: one tick before it and one after it make the two
    // that clear the text.
    tick(window->timerCleanStatus());
    EXPECT_TRUE(status().isEmpty());
    EXPECT_FALSE(window->timerCleanStatus()->isActive());
}

TEST_F(MainWindow, OpenFileThatTheReaderRejectsTellsTheUserAndShowsNoSuccess)
{
    const std::string dir = lumoTest::scratchDir();
    struct Case { const char* name; bool create; };
    // A file with unreadable content and a path that does not exist must end the same way. Both
    // run in one window, so the second also shows that a failed open leaves the window usable.
    const Case cases[] = {{"garbage.dcm", true}, {"missing.dcm", false}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.create)
            fixtures::writeGarbage(path, 300);
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(QString::fromStdString(path)))
            .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        window->on_actionOpen_File_triggered();
        ASSERT_EQ(script.requests().size(), 2u) << c.name;
        EXPECT_EQ(script.last().title, QString("Alert")) << c.name;
        EXPECT_TRUE(script.last().text.contains(QString::fromStdString(path))) << c.name;
        EXPECT_EQ(status(), QString("The file was not loaded ")) << c.name;
        EXPECT_EQ(bar()->value(), 0) << c.name;
        EXPECT_TRUE(window->timerCleanStatus()->isActive()) << c.name;
        EXPECT_EQ(window->getNumberOfTabs(), 0) << c.name;
        // The folder of the chosen file is remembered even though loading failed.
        EXPECT_EQ(window->directory(), dir) << c.name;
    }
}

TEST_F(MainWindow, OpenDirectoryCancelledKeepsItsText)
{
    lumoDialogScript script;
    script.then(lumoDialogRequest::ExistingDirectory, lumoDialogReply::reject());
    find<QAction>(window.get(), "actionOpen_Files")->trigger();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().title, QString("Open Directory"));
    EXPECT_TRUE(script.last().fileOptions.testFlag(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(script.last().fileOptions.testFlag(QFileDialog::DontResolveSymlinks));
    EXPECT_EQ(status(), QString("The directory was not loaded "));
    // Unlike the file action, a cancelled directory does not start the cleaning timer, so this
    // text stays until something else replaces it.
    EXPECT_FALSE(window->timerCleanStatus()->isActive());
}

TEST_F(MainWindow, ForcedProgressShowsTheSharedTextUntilTheFractionReachesOne)
{
    // Started by hand so that the isActive() checks below mean something; the ticks are sent
    // directly, without waiting for the 100 ms.
    window->timerProgressForced()->start(100);
    lumoControl::m_progressText = "Registering";
    lumoControl::m_progressValue = 0.256f;
    tick(window->timerProgressForced());
    EXPECT_EQ(status(), QString("Registering"));
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_EQ(bar()->maximum(), 100);
    // The percentage is cut off, not rounded: 0.256 * 100 is 25.6 and shows as 25.
    EXPECT_EQ(bar()->value(), 25);
    EXPECT_TRUE(window->timerProgressForced()->isActive());

    lumoControl::m_progressValue = 1.0f;
    tick(window->timerProgressForced());
    EXPECT_EQ(bar()->value(), 100);
    // Reaching 1.0 is what stops the timer. At 0.256 the same slot left it running.
    EXPECT_FALSE(window->timerProgressForced()->isActive());
}

TEST_F(MainWindow, SaveImageWithoutAFocusedViewAsksToSelectOne)
{
    lumoDialogScript script;
    script.then(lumoDialogRequest::SaveFileName, lumoDialogReply::acceptText(QString::fromStdString(lumoTest::scratchDir() + "/x.png")))
        .then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
    window->on_m_pushButtonSaveImage_clicked();
    // The file name is asked for before the focus is looked at, so the user sees both dialogs, in
    // this order.
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].title, QString("Save image"));
    EXPECT_EQ(script.requests()[0].filter, QString("Image Files (*.png *.jpg *.bmp)"));
    EXPECT_EQ(script.last().title, QString("Alert message"));
    EXPECT_EQ(script.last().text, QString("Select a window to save the image."));
}

TEST_F(MainWindow, WithoutATabThePlayerAndTheViewSlotsDoNothing)
{
    // These calls have no result to compare. The test passes if each one copes with a current tab
    // index of -1.
    window->on_m_pushButtonNext_clicked();
    window->on_m_pushButtonBack_clicked();
    window->on_m_pushButtonFirst_clicked();
    window->on_m_pushButtonLast_clicked();
    window->on_m_pushButton_FT_clicked();
    window->lastFocusWidget(2);
    window->updateWindowsInCurrentTab();
    // Play starts its timer even without a tab, so the tick below has to cope with there being no
    // tab as well.
    window->on_m_pushButtonPlay_clicked();
    EXPECT_TRUE(window->timerPlay()->isActive());
    EXPECT_EQ(window->timerPlay()->interval(), 100);
    tick(window->timerPlay());
    window->on_m_pushButtonPause_clicked();
    EXPECT_FALSE(window->timerPlay()->isActive());
    // A table arriving without a tab is freed, not kept.
    window->updateTransferTexture(new unsigned char[4096 * 4]());
}

TEST_F(MainWindow, ToolDialogsAreShownByTheirActions)
{
    find<QAction>(window.get(), "actionHounsfield_Unit")->trigger();
    // The dialog is a window of its own, so it can be visible while the main window is not. No
    // scripted reply is needed, because the action returns with the dialog still open.
    EXPECT_TRUE(static_cast<QWidget*>(window->dialogHounsfieldUnits())->isVisible());
    find<QAction>(window.get(), "actionMeasure")->trigger();
    EXPECT_TRUE(static_cast<QWidget*>(window->dialogMeasure())->isVisible());
    find<QPushButton>(window.get(), "m_pushButtonTempFolder")->click();
    EXPECT_TRUE(static_cast<QWidget*>(window->dialogPreProcessFiles())->isVisible());
}

TEST_F(MainWindow, ClosingEmitsClossingApplicationAndAccepts)
{
    window->show();
    int closing = 0;
    QObject::connect(window.get(), &QMainWindowLumo::clossingApplication, [&closing]() { ++closing; });
    // close() returns true only if the window accepted the event. The window must not delete
    // itself on closing, since the fixture still owns it and frees it in TearDown.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closing, 1);
}

TEST_F(MainWindow, DestroyedWindowLeavesTheHolder)
{
    // Destroyed early so that the holder can be asked afterwards; a pointer left in it would
    // dangle for whoever reads it next.
    window.reset();
    EXPECT_EQ(lumoMainWindowHolder::getInstance()->getMainWindow(), nullptr);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    // The tests build real widgets, which need a QApplication to exist first.
    settings.application = lumoTest::MainSettings::Widgets;
}
