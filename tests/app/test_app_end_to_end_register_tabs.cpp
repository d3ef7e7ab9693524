// Register pressed on the sample study the way a user meets its outcomes: a
// run the engine refuses, a cancelled run and the run that replaces it.
// After each one every per-tab list of the main window, the data manager's
// datasets and the diffusion tab's lists still match the tab widget: tab i
// shows dataset i.

#include "model/lumoAcquisition.h"
#include "registration/Registration.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "registerTestSupport.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogTF.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabDiffusion.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Cancels at its n-th report, as a user's Cancel would.
class CancellingListener : public RegistrationListener
{
public:
    // The count is 1-based: 40 lets 39 reports through and throws on the 40th. Zero or less
    // matches no report, so the run would not be cancelled.
    explicit CancellingListener(int cancelAt) : m_cancelAt(cancelAt) {}
    void update() override
    {
        // The throw is the only way update() can stop a run, since it returns nothing. The count
        // goes up before the comparison, so the first report counts as 1.
        if (++m_updates == m_cancelAt)
            throw RegistrationAbortException();
    }

private:
    int m_updates = 0;
    int m_cancelAt;
};

// Tries each concrete view class in turn, because getRenderer() is called on the derived type. The
// result is the common base pointer, so that one comparison serves all four kinds of view. Null
// means the view is none of them.
const lumoAbstractRender* rendererOf(QWidgetOpenGL* view)
{
    if (auto* v = qobject_cast<QWidgetOpenGL3D*>(view))
        return v->getRenderer();
    if (auto* v = qobject_cast<QWidgetOpenGL2D*>(view))
        return v->getRenderer();
    if (auto* v = qobject_cast<QWidgetOpenGLRegistration3D*>(view))
        return v->getRenderer();
    if (auto* v = qobject_cast<QWidgetOpenGLRegistration2D*>(view))
        return v->getRenderer();
    return nullptr;
}

// Every list has one entry per tab, and entry i belongs to tab i.
void expectListsMatchTabs(QMainWindowLumo& window, int volumeTabs, int registrationTabs)
{
    // Volume tabs come first and registration tabs after them: with 2 and 1, tabs 0 and 1 are
    // volumes and tab 2 is the registration.
    const int n = volumeTabs + registrationTabs;
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    const lumoDatasetTabs& records = window.datasetTabs();
    lumoDataManager* manager = lumoDataManager::getInstance();
    QTabDiffusion* diffusion = window.tabDiffusion();

    // A failed ASSERT leaves only this helper, not the test that called it. Stopping here keeps
    // the loop below from indexing tabs or records that do not exist.
    ASSERT_EQ(tabs->count(), n);
    EXPECT_EQ(window.getNumberOfRegistrationTabs(), registrationTabs);
    EXPECT_EQ(records.count(), n);
    EXPECT_EQ(records.pages().size(), n);
    EXPECT_EQ(records.frames().size(), n);
    EXPECT_EQ(records.focuses().size(), n);
    // Lists kept for one kind of tab are as long as that kind's count, not n.
    EXPECT_EQ(records.transferFunctionDialogs().size(), volumeTabs);
    EXPECT_EQ(records.volumeViews3D().size(), volumeTabs);
    EXPECT_EQ(records.registrationViews3D().size(), registrationTabs);
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL}) {
        EXPECT_EQ(records.volumeViews2D(focus).size(), volumeTabs);
        EXPECT_EQ(records.registrationViews2D(focus).size(), registrationTabs);
    }
    EXPECT_EQ(manager->getDataSetCount(), n);
    EXPECT_EQ(diffusion->getNumberOfLists(), static_cast<size_t>(n));
    EXPECT_EQ(diffusion->getListStates().size(), static_cast<size_t>(n));

    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        const lumoDatasetTab& record = records.at(i);
        const bool registration = window.isTabRegistration(i);
        // Checks the order as well as the number: a registration tab placed before a volume tab
        // fails here even when all the counts are right.
        EXPECT_EQ(registration, i >= volumeTabs);
        EXPECT_EQ(record.kind, registration ? LUMO_TAB_REGISTRATION : LUMO_TAB_VOLUME);
        EXPECT_EQ(record.page, tabs->widget(i));
        ASSERT_NE(record.frame, nullptr);
        EXPECT_EQ(record.frame->parentWidget(), record.page);
        EXPECT_EQ(record.transferFunctionDialog != nullptr, !registration);
        // Dataset i's renderers are drawn by tab i's views.
        lumoDataSet* dataSet = manager->getDataSet(i);
        ASSERT_NE(dataSet, nullptr);
        const QList<lumoAbstractRender*>& renderers = dataSet->getRenderers();
        // Guards the renderers[slot] lookups below.
        ASSERT_EQ(renderers.size(), kLumoRendererSlotCount);
        // Views are looked up by focus and renderers by slot, two separate sets of constants, so
        // the pairs spell out which belongs to which.
        const std::pair<int, int> viewSlots[] = {{LUMO_FOCUS_3D, LUMO_RENDERER_SLOT_3D},
                                                 {LUMO_FOCUS_AXIAL, LUMO_RENDERER_SLOT_AXIAL},
                                                 {LUMO_FOCUS_SAGITTAL, LUMO_RENDERER_SLOT_SAGITTAL},
                                                 {LUMO_FOCUS_CORONAL, LUMO_RENDERER_SLOT_CORONAL}};
        for (const auto& [focus, slot] : viewSlots) {
            QWidgetOpenGL* view = record.views.at(focus);
            ASSERT_NE(view, nullptr) << "view " << focus;
            // The view may sit at any depth inside the frame, whereas the frame must be a direct
            // child of the page.
            EXPECT_TRUE(record.frame->isAncestorOf(view)) << "view " << focus;
            // Compares pointers, so an equal-looking renderer of another dataset does not pass.
            EXPECT_EQ(rendererOf(view), renderers[slot]) << "view " << focus;
        }
    }
}

// All steps share one window, and each starts from the state the last one left. The expected
// volume and registration tabs go from 2 and 0, unchanged by the refusal, to 2 and 1 after the
// cancel, and stay there after the replacement.
TEST(AppEndToEndRegisterTabs, RefusedCancelledAndReplacedRunsKeepEveryListInStep)
{
    QMainWindowLumo window;
    ASSERT_TRUE(registerTest::openSampleStudy(window));
    QCheckedTabWidget* tabs = window.getDatasetTabWidget();
    QPushButton* registerButton = registerTest::child<QPushButton>(window.tabRegister(), "m_pushButtonRegister");
    ASSERT_NE(registerButton, nullptr);
    {
        // The braces end the trace label with its step, so a later failure is not reported under
        // it.
        SCOPED_TRACE("opened");
        expectListsMatchTabs(window, 2, 0);
    }
    // Both volumes stay checked for all three runs below; nothing checks them again.
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);

    // Refused: a lower threshold above the largest sample masks the whole
    // floating volume.
    {
        lumoAcquisition* mr = lumoDataManager::getInstance()->getScalarAcquisition(1);
        // Kept so that the cancelled and completed runs below work on the volume as it was opened.
        const int threshold = mr->getThreshold();
        mr->setThreshold(mr->getUmax() + 1);
        lumoDialogScript script;
        script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        registerButton->click();
        mr->setThreshold(threshold);
        // Exactly the one scripted warning was asked for.
        EXPECT_EQ(script.requests().size(), 1u);
        SCOPED_TRACE("refused");
        expectListsMatchTabs(window, 2, 0);
    }

    // Cancelled: the partial result gets its tab.
    {
        // The factory is static and outlives this block, so it is reset right after the click;
        // otherwise the replacing run would be cancelled at its 40th report too.
        QTabRegister::setListenerFactory([](QProgressDialog*) { return new CancellingListener(40); });
        lumoDialogScript script;
        registerButton->click();
        QTabRegister::setListenerFactory(nullptr);
        EXPECT_TRUE(script.requests().empty());
        SCOPED_TRACE("cancelled");
        expectListsMatchTabs(window, 2, 1);
        // Guards the [0] below, as the helper's own ASSERTs do not stop this test.
        ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
        EXPECT_EQ(window.datasetTabs().registrationViews3D()[0]->getRenderer()->getOutcome().kind,
                  lumoRegistrationOutcome::Cancelled);
    }

    // Replaced: the completed run takes the partial tab's place.
    {
        lumoDialogScript script;
        registerButton->click();
        EXPECT_TRUE(script.requests().empty());
        SCOPED_TRACE("replaced");
        expectListsMatchTabs(window, 2, 1);
        ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
        // The tab counts are the same as after the cancel, so the outcome is what shows that a new
        // result took the partial one's place.
        EXPECT_EQ(window.datasetTabs().registrationViews3D()[0]->getRenderer()->getOutcome().kind,
                  lumoRegistrationOutcome::Completed);
        // Indexes start at 0, so 2 is the tab after the two volumes. The focus checks below rely
        // on it being current.
        EXPECT_EQ(tabs->currentIndex(), 2);
    }

    // The new registration tab works as a tab: its views take the focus.
    window.lastFocusWidget(LUMO_FOCUS_SAGITTAL);
    EXPECT_EQ(window.getLastFocusInCurrentTab(), LUMO_FOCUS_SAGITTAL);
    // The same focus must also be stored in the list entry of tab 2, not only be reported for the
    // current tab.
    EXPECT_EQ(window.datasetTabs().focuses().value(2), LUMO_FOCUS_SAGITTAL);
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    // The test builds a main window, and Qt widgets need a QApplication to exist first.
    settings.application = lumoTest::MainSettings::Widgets;
}
