// Dataset tabs of the main window built from renderer sets (no data
// manager): per-tab lists, tab kinds and indexes within kind, focus, tab
// changes, the volume limit and the slice player. The window is not shown,
// so no view paints.

#include "ui/QMainWindowLumo.h"

#include "../renderer/render/render3dTestVolume.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogTF.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QTab2DTools.h"
#include "ui/QTabDiffusion.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <vector>

namespace {

// Fires the timer's signal by name, so a test need not wait for the interval. The direct
// connection means that the slots have run when this returns. A failed ASSERT leaves only this
// helper, not the test that called it.
void tick(QTimer* timer)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// A volume and its four renderers in the data manager's order: 3D,
// sagittal, coronal, axial.
struct RendererSet
{
    // Each sample is x + y + z, so in the default 8 x 6 x 4 volume the values run from 0 to 7 + 5
    // + 3 = 15.
    RendererSet(const std::string& modality, int dx, int dy, int dz)
        : volume(dx, dy, dz, [](int x, int y, int z) { return static_cast<unsigned short>(x + y + z); })
    {
        // Set before any tab is made, because the tab takes its title and its threshold rule from
        // the modality.
        volume.get()->setModality(modality);
        // This order is a contract with the window and with the tests, which pick renderers by
        // number: 0 is 3D, 1 sagittal, 2 coronal and 3 axial.
        const lumoRendererKind kinds[4] = {LUMO_RENDERER_3D_GL_330_CORE_DORVEN, LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE,
                                           LUMO_RENDERER_2D_CORONAL_GL_330_CORE, LUMO_RENDERER_2D_AXIAL_GL_330_CORE};
        for (lumoRendererKind kind : kinds) {
            lumoAbstractRender* r = lumoRenderFactory::createRenderer(kind);
            r->setAcquisition(volume.get());
            // The set owns these raw pointers. The window and its views only borrow them.
            renderers.push_back(r);
        }
    }
    ~RendererSet()
    {
        // The factory's list is static and outlives the set, so each pointer is taken out before
        // its renderer is deleted. For one that is not in the list, remove() returns end() and the
        // erase changes nothing.
        auto& list = lumoRenderFactory::renderers3D;
        for (lumoAbstractRender* r : renderers) {
            list.erase(std::remove(list.begin(), list.end(), r), list.end());
            delete r;
        }
    }
    // A borrowed pointer, valid only as long as this set lives.
    lumoAcquisition* acquisition() const { return volume.get(); }

    // The renderers point to this volume. It outlives them because the destructor body deletes
    // them before any member is destroyed.
    Render3DTestVolume volume;
    std::vector<lumoAbstractRender*> renderers;
};

// Gives each test a fresh window and keeps the renderer sets alive beside it. The window borrows
// the renderers, so a set must last until the window is gone. Two of the window's signals are
// recorded from the start, before any tab exists.
class MainWindowTabs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are static and keep their values from one test to the next, so they are put back
        // before the window is built. The -1 stands for no focused view.
        lumoControl::m_lastFocus = -1;
        lumoControl::m_lastFocus2D = -1;
        lumoControl::m_lastTabIndex = 0;
        window.reset(new QMainWindowLumo());
        window->resize(600, 400);
        // Connected before the first tab is added, so that a report sent while adding one would be
        // seen as well.
        QObject::connect(window.get(), &QMainWindowLumo::tabModalityChanged,
                         [this](int index) { modalityChanges.push_back(index); });
        QObject::connect(window.get(), &QMainWindowLumo::initializingGlobalComponents,
                         [this](lumoAcquisition* a) { initialised.push_back(a); });
    }
    void TearDown() override
    {
        // The window goes first because its views still hold the renderers. Leaving this to the
        // member destructors would do the reverse, since sets is declared after window and would
        // be destroyed before it.
        window.reset();
        sets.clear();
    }

    // Builds a set without a tab, so that a test can change the volume or the renderer order
    // before it calls addVolumeTab() itself.
    RendererSet& makeSet(const std::string& modality, int dx = 8, int dy = 6, int dz = 4)
    {
        sets.emplace_back(new RendererSet(modality, dx, dy, dz));
        // The vector holds pointers, so this reference stays valid when later sets make the vector
        // grow.
        return *sets.back();
    }
    RendererSet& addVolume(const std::string& modality, int dx = 8, int dy = 6, int dz = 4)
    {
        RendererSet& set = makeSet(modality, dx, dy, dz);
        window->addVolumeTab(set.renderers);
        return set;
    }
    // What the register tab does when it adds a "Reg" tab.
    int addRegistration()
    {
        auto* page = new QWidget();
        // Returns the position among all tabs, for example 2 when two volume tabs are open
        // already.
        return window->addRegistrationTab(page);
    }
    // All members are null by default, and that is also what viewsOfTab() returns on failure, so a
    // caller needs to test only one of them.
    struct Views
    {
        QWidgetOpenGL3D* v3D = nullptr;
        QWidgetOpenGL2D *axial = nullptr, *sagittal = nullptr, *coronal = nullptr;
    };
    // The views of volume tab `t`, checked: 3D for renderer 0, axial 3,
    // sagittal 1, coronal 2; laid out in its frame as 3D, axial, sagittal,
    // coronal, inside its page. All null when one is missing.
    Views viewsOfTab(int t, const RendererSet& set) const
    {
        Views v;
        // value() gives null for a position outside the list, so a missing view is reported below
        // instead of ending the run.
        v.v3D = window->datasetTabs().volumeViews3D().value(t);
        v.axial = window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(t);
        v.sagittal = window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).value(t);
        v.coronal = window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(t);
        if (!(v.v3D && v.axial && v.sagittal && v.coronal)) {
            // An ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded and empty views are returned, before any null view is used.
            ADD_FAILURE() << "tab " << t << " lacks a view";
            return Views();
        }
        EXPECT_EQ(v.v3D->getRenderer(), set.renderers[0]);
        EXPECT_EQ(v.sagittal->getRenderer(), set.renderers[1]);
        EXPECT_EQ(v.coronal->getRenderer(), set.renderers[2]);
        EXPECT_EQ(v.axial->getRenderer(), set.renderers[3]);
        // The layout order is not the renderer order: the axial view comes second here, although
        // its renderer is the last of the set.
        const std::vector<QWidget*> order = {v.v3D, v.axial, v.sagittal, v.coronal};
        EXPECT_EQ(window->datasetTabs().frames()[t]->widgets(), order);
        EXPECT_TRUE(window->datasetTabs().frames()[t]->isAncestorOf(v.v3D));
        EXPECT_TRUE(window->datasetTabs().pages()[t]->isAncestorOf(v.v3D));
        return v;
    }
    // Finds a slice slider of the 2D tools by object name. The result is null when there is none,
    // so callers check it first.
    QSlider* slider(const char* name) const
    {
        return static_cast<QWidget*>(window->tab2DTools())->findChild<QSlider*>(QString::fromLatin1(name));
    }

    // Owns the window. TearDown() resets it explicitly, ahead of the sets.
    std::unique_ptr<QMainWindowLumo> window;
    std::vector<std::unique_ptr<RendererSet>> sets;
    // Positions reported by tabModalityChanged, in the order they came.
    std::vector<int> modalityChanges;
    // Volumes handed out by initializingGlobalComponents, as borrowed pointers that are only
    // compared and never followed.
    std::vector<lumoAcquisition*> initialised;
};

TEST_F(MainWindowTabs, FirstVolumeGetsOneCurrentTabWithFourViewsAndItsPerTabEntries)
{
    RendererSet& set = addVolume("CT");
    QCheckedTabWidget* tabs = window->getDatasetTabWidget();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QString("CT"));
    EXPECT_EQ(window->getCurrentTabIndex(), 0);
    EXPECT_EQ(window->getCurrentTabIndexInKind(), 0);
    EXPECT_FALSE(window->isCurrentTabRegistration());
    EXPECT_EQ(window->getNumberOfVolumeTabs(), 1);
    EXPECT_EQ(window->getLastFocusInCurrentTab(), -1);
    // checkBoxAt() can return null, as it does for a registration tab, so this has to hold before
    // the box is used.
    ASSERT_NE(tabs->checkBoxAt(0), nullptr);
    // The window is not shown, so isVisible() would be false for any child. isHidden() tells
    // whether the box itself was hidden.
    EXPECT_FALSE(tabs->checkBoxAt(0)->isHidden());
    EXPECT_FALSE(tabs->checkBoxAt(0)->isChecked());

    // One entry per tab in every list.
    EXPECT_EQ(window->datasetTabs().focuses().size(), 1);
    EXPECT_EQ(window->datasetTabs().count(), 1);
    EXPECT_EQ(window->datasetTabs().count(), 1);
    EXPECT_EQ(window->datasetTabs().count(), 1);
    EXPECT_EQ(window->datasetTabs().pages().size(), 1);
    EXPECT_EQ(window->datasetTabs().frames().size(), 1);
    ASSERT_EQ(window->datasetTabs().transferFunctionDialogs().size(), 1);
    EXPECT_FALSE(window->datasetTabs().transferFunctionDialogs()[0]->isVisible());
    // The page in the per-tab list and the widget in the tab bar must be one object, or the two
    // would drift apart.
    EXPECT_EQ(tabs->widget(0), window->datasetTabs().pages()[0]);

    ASSERT_EQ(window->datasetTabs().volumeViews3D().size(), 1);
    // One pointer is enough to test, since viewsOfTab() returns either four views or none.
    ASSERT_TRUE(viewsOfTab(0, set).v3D);

    // Adding does not report a tab change; it hands the volume around and
    // enables the player.
    EXPECT_TRUE(modalityChanges.empty());
    ASSERT_EQ(initialised.size(), 1u);
    EXPECT_EQ(initialised[0], set.acquisition());
    // Being enabled does not depend on being shown, so this can be checked on the hidden window.
    EXPECT_TRUE(static_cast<QWidget*>(window->findChild<QPushButton*>("m_pushButtonPlay"))->isEnabled());
    EXPECT_TRUE(static_cast<QWidget*>(window->findChild<QPushButton*>("m_pushButtonSaveImage"))->isEnabled());
}

TEST_F(MainWindowTabs, ToolStatesOfANewTabAreFilledFromItsVolume)
{
    RendererSet& set = makeSet("CT", 8, 6, 4);
    // Changed before the tab is added, because the tool states are filled while the tab is being
    // made.
    set.acquisition()->setUmin(0);
    set.acquisition()->setUmax(4095);
    set.acquisition()->setNegativeIntensityShift(1024);
    window->addVolumeTab(set.renderers);
    ASSERT_EQ(window->datasetTabs().count(), 1);
    // CT: the viewer tools get the range less the negative-intensity shift.
    EXPECT_EQ(window->datasetTabs().at(0).toolsViewer.thresholdLower, -1024);
    // The numbers follow from the shift: 0 - 1024 = -1024 and 4095 - 1024 = 3071.
    EXPECT_EQ(window->datasetTabs().at(0).toolsViewer.thresholdUpper, 3071);
    const lumo3DToolsState& clip = window->datasetTabs().at(0).tools3D;
    // The right, top and front clip positions start at the full size of the volume, 8 x 6 x 4, so
    // nothing is cut away at first.
    EXPECT_EQ(clip.xRight, 8);
    EXPECT_EQ(clip.yTop, 6);
    EXPECT_EQ(clip.zFront, 4);
    const lumo2DToolsState& slices = window->datasetTabs().at(0).tools2D;
    // Each slice starts in the middle of its axis: 4 / 2 = 2 along z, 6 / 2 = 3 along y and 8 / 2
    // = 4 along x.
    EXPECT_EQ(slices.axialSlice, 2);
    EXPECT_EQ(slices.coronalSlice, 3);
    EXPECT_EQ(slices.sagittalSlice, 4);

    // Another modality keeps its stored range.
    RendererSet& mr = makeSet("MR");
    mr.acquisition()->setUmin(10);
    mr.acquisition()->setUmax(900);
    // The same shift as for the CT, so that a wrong subtraction would show: the lower threshold
    // would be 10 - 1024 = -1014 instead of 10.
    mr.acquisition()->setNegativeIntensityShift(1024);
    window->addVolumeTab(mr.renderers);
    ASSERT_EQ(window->datasetTabs().count(), 2);
    EXPECT_EQ(window->datasetTabs().at(1).toolsViewer.thresholdLower, 10);
    EXPECT_EQ(window->datasetTabs().at(1).toolsViewer.thresholdUpper, 900);
}

TEST_F(MainWindowTabs, TabKindIsKeptWithTheTabNotTakenFromItsTitle)
{
    addVolume("CT");
    addVolume("Reg"); // a volume whose modality text is "Reg"
    const int reg = addRegistration();
    // Later lines use 2 as the position of the registration tab, so the test stops if it landed
    // elsewhere.
    ASSERT_EQ(reg, 2);
    EXPECT_EQ(window->getNumberOfTabs(), 3);
    EXPECT_EQ(window->getNumberOfVolumeTabs(), 2);
    EXPECT_EQ(window->getNumberOfRegistrationTabs(), 1);

    struct Case { int position; int inKind; bool registration; };
    // The index within the kind counts only tabs of the same kind, so the third tab has position 2
    // but index 0. The registration case is last on purpose: it leaves that tab current for the
    // button check below.
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}};
    for (const Case& c : cases) {
        window->getDatasetTabWidget()->setCurrentIndex(c.position);
        EXPECT_EQ(window->getCurrentTabIndex(), c.position);
        EXPECT_EQ(window->getCurrentTabIndexInKind(), c.inKind) << c.position;
        EXPECT_EQ(window->isCurrentTabRegistration(), c.registration) << c.position;
    }
    // The registration tab has no box; the volume tabs' boxes count.
    EXPECT_EQ(window->getDatasetTabWidget()->checkBoxAt(2), nullptr);
    window->getDatasetTabWidget()->checkBoxAt(1)->setChecked(true);
    // The second volume tab is reported by its position, 1, and the tab without a box adds nothing
    // to the list.
    EXPECT_EQ(window->getDatasetTabWidget()->getCheckedTabs(), QList<int>({1}));

    // On the registration tab the transfer-function button does nothing.
    window->on_m_pushButton_FT_clicked();
    // Two dialogs exist, one for each volume tab, and neither may open from a tab that has none of
    // its own.
    for (QDialogTF* dialog : window->datasetTabs().transferFunctionDialogs())
        EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MainWindowTabs, AtMostTwoVolumesAreOpenAndTheOpenActionsSayWhy)
{
    addVolume("CT");
    addVolume("MR");
    EXPECT_FALSE(window->canOpenVolume());
    // Kept so that the refused third volume can be shown to add no focus entry.
    const int focusEntries = window->datasetTabs().focuses().size();

    RendererSet& third = makeSet("PT");
    // The call is refused without a return value to test, so the counts below are the evidence.
    // The third set still owns its renderers and frees them.
    window->addVolumeTab(third.renderers);
    EXPECT_EQ(window->getNumberOfTabs(), 2);
    EXPECT_EQ(window->datasetTabs().volumeViews3D().size(), 2);
    EXPECT_EQ(window->datasetTabs().transferFunctionDialogs().size(), 2);
    EXPECT_EQ(window->datasetTabs().focuses().size(), focusEntries);
    EXPECT_EQ(window->datasetTabs().count(), 2);

    // Taken just before the actions, so that the comparison below covers them alone.
    const QString before = window->getStatusLabel()->text();
    // Each action tells the limit and shows no file dialog.
    lumoDialogScript script;
    script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok))
        .then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
    QStringList failures;
    // Complaints of the script, such as a dialog it has no reply for, are collected in the list.
    // The former handler is put back right after the two actions, so the one that refers to this
    // local list does not outlive it.
    lumoDialogScript::FailureHandler previous =
        lumoDialogScript::setFailureHandler([&failures](const QString& m) { failures << m; });
    window->on_actionOpen_File_triggered();
    window->on_actionOpen_Files_triggered();
    lumoDialogScript::setFailureHandler(previous);
    EXPECT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.pending(), 0);
    EXPECT_TRUE(failures.isEmpty());
    // A refusal at the limit is not a load attempt, so neither the status text nor its clearing
    // timer is touched.
    EXPECT_EQ(window->getStatusLabel()->text(), before);
    EXPECT_FALSE(window->timerCleanStatus()->isActive());
}

// Three sets are refused in turn: too few renderers, a 2D renderer in the place of the 3D one, and
// an empty list. Each must be turned down before any list has grown, as one stray entry would
// shift the position of later tabs.
TEST_F(MainWindowTabs, SetsThatAreNotAVolumeLeaveNoTraceInThePerTabLists)
{
    RendererSet& set = makeSet("CT");
    // This vector and the next copy only pointers. The set remains the owner and deletes each
    // renderer once.
    std::vector<lumoAbstractRender*> three(set.renderers.begin(), set.renderers.begin() + 3);
    window->addVolumeTab(three);
    std::vector<lumoAbstractRender*> twoDFirst = {set.renderers[1], set.renderers[0], set.renderers[2],
                                                  set.renderers[3]};
    window->addVolumeTab(twoDFirst);
    window->addVolumeTab(std::vector<lumoAbstractRender*>());
    EXPECT_EQ(window->getNumberOfTabs(), 0);
    EXPECT_TRUE(window->datasetTabs().focuses().isEmpty());
    EXPECT_TRUE(window->datasetTabs().volumeViews3D().isEmpty());
    EXPECT_EQ(window->datasetTabs().count(), 0);
    // The diffusion tab keeps lists of its own, so they are checked apart from those of the
    // dataset tabs.
    EXPECT_EQ(window->tabDiffusion()->getNumberOfLists(), 0u);
}

TEST_F(MainWindowTabs, DiffusionSetIsRetaggedAndShownInAnOrdinaryTab)
{
    RendererSet& set = makeSet("MR");
    // Only the kind is changed. The object is still the ordinary 3D renderer the factory made,
    // which is why it can be shown in a normal tab.
    set.renderers[0]->setRendererKind(LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE);
    window->addVolumeTab(set.renderers);
    EXPECT_EQ(set.renderers[0]->getRendererKind(), LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    ASSERT_EQ(window->getNumberOfTabs(), 1);
    // The view must hold the same object, so the change of kind is made in place and not by
    // building another renderer.
    EXPECT_EQ(window->datasetTabs().volumeViews3D()[0]->getRenderer(), set.renderers[0]);
}

TEST_F(MainWindowTabs, FocusIsRecordedPerTabAndMarksTheFocusedView)
{
    addVolume("CT");
    // Focus values are 0 for 3D, 1 for axial, 2 for sagittal and 3 for coronal.
    window->lastFocusWidget(2);
    EXPECT_EQ(window->getLastFocusInCurrentTab(), 2);
    EXPECT_EQ(lumoControl::m_lastFocus, 2);
    EXPECT_EQ(lumoControl::m_lastFocus2D, 2);
    // Compared as whole strings, so a change of the window's border style, even in spacing, has to
    // be repeated here.
    const QString focused = "QWidget { border: 2px solid QLinearGradient( x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
                            "#ffa02f, stop: 1 #d7801a);}";
    const QString plain = "QWidget { border: 0;}";
    EXPECT_EQ(window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->styleSheet(), focused);
    EXPECT_EQ(window->datasetTabs().volumeViews3D()[0]->styleSheet(), plain);
    EXPECT_EQ(window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->styleSheet(), plain);
    EXPECT_EQ(window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]->styleSheet(), plain);

    window->lastFocusWidget(0);
    EXPECT_EQ(window->getLastFocusInCurrentTab(), 0);
    EXPECT_EQ(lumoControl::m_lastFocus, 0);
    // Focusing the 3D view leaves the last 2D focus at 2, so the sagittal view remains the active
    // 2D view while the border moves to the 3D one.
    EXPECT_EQ(lumoControl::m_lastFocus2D, 2);
    EXPECT_EQ(window->datasetTabs().volumeViews3D()[0]->styleSheet(), focused);
    EXPECT_EQ(window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->styleSheet(), plain);

    // A value outside 0..3 changes no style.
    window->lastFocusWidget(7);
    // The border stays on the 3D view, which had the last valid focus.
    EXPECT_EQ(window->datasetTabs().volumeViews3D()[0]->styleSheet(), focused);

    // The views' own signal reaches the slot.
    window->lastFocusWidget(-1);
    // The focus was put back to -1 just above, so the 3 read below can only have come through the
    // view's signal.
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0], "lastFocus",
                              Qt::DirectConnection, Q_ARG(int, 3));
    EXPECT_EQ(window->getLastFocusInCurrentTab(), 3);
}

TEST_F(MainWindowTabs, ChangingTabsReportsTheNewPositionAndResetsTheActive2DView)
{
    addVolume("CT");
    addVolume("MR");
    ASSERT_EQ(window->getCurrentTabIndex(), 1);
    window->lastFocusWidget(1);
    EXPECT_EQ(window->datasetTabs().focuses()[1], 1);
    // The focus went to the current tab alone. The first tab, which never had one, keeps its -1.
    EXPECT_EQ(window->datasetTabs().focuses()[0], -1);
    // Neither adding the two tabs nor setting a focus counts as a tab change.
    EXPECT_TRUE(modalityChanges.empty());

    window->getDatasetTabWidget()->setCurrentIndex(0);
    ASSERT_EQ(modalityChanges.size(), 1u);
    EXPECT_EQ(modalityChanges[0], 0);
    // The active 2D view belonged to the tab that was left, so it must not carry over to this one.
    EXPECT_EQ(lumoControl::m_lastFocus2D, -1);
    EXPECT_EQ(lumoControl::m_lastTabIndex, 0);
    EXPECT_EQ(window->getLastFocusInCurrentTab(), -1);
    // The shared focus is the current tab's, as its record holds it.
    EXPECT_EQ(lumoControl::m_lastFocus, -1);

    // Re-selecting the same position keeps the active 2D view.
    lumoControl::m_lastFocus2D = 3;
    // The slot is called directly because a QTabWidget sends no change signal when its current
    // index is set to the same value.
    window->on_m_tabWidget_reg_currentChanged(0);
    EXPECT_EQ(lumoControl::m_lastFocus2D, 3);

    window->getDatasetTabWidget()->setCurrentIndex(1);
    EXPECT_EQ(modalityChanges.back(), 1);
    EXPECT_EQ(lumoControl::m_lastFocus2D, -1);
    // Coming back restores the recorded focus 1, while the active 2D view is still reset to -1.
    // The two values follow different rules.
    EXPECT_EQ(window->getLastFocusInCurrentTab(), 1);
    EXPECT_EQ(lumoControl::m_lastFocus, 1);

    // A new tab is current with no focused view.
    window->addRegistrationTab(new QWidget());
    EXPECT_EQ(lumoControl::m_lastFocus, -1);
}

TEST_F(MainWindowTabs, PlayerMovesTheFocusedViewsSliderAndWrapsAround)
{
    // Five slices along z and six rows along y give axial positions 0 to 4 and coronal positions 0
    // to 5, the ranges set below.
    addVolume("CT", 8, 6, 5);
    QSlider* axial = slider("m_sliderAxialSlice");
    QSlider* coronal = slider("m_sliderCoronalSlice");
    ASSERT_NE(axial, nullptr);
    ASSERT_NE(coronal, nullptr);
    axial->setRange(0, 4);
    coronal->setRange(0, 5);

    window->lastFocusWidget(1);
    // Starts at the upper end so that both ways of wrapping are seen: next goes from 4 to 0, and
    // back goes from 0 to 4.
    axial->setValue(4);
    window->on_m_pushButtonNext_clicked();
    EXPECT_EQ(axial->value(), 0);
    window->on_m_pushButtonBack_clicked();
    EXPECT_EQ(axial->value(), 4);
    window->on_m_pushButtonBack_clicked();
    EXPECT_EQ(axial->value(), 3);
    window->on_m_pushButtonFirst_clicked();
    EXPECT_EQ(axial->value(), 0);
    window->on_m_pushButtonLast_clicked();
    EXPECT_EQ(axial->value(), 4);

    // Playing with the 3D view focused moves nothing; a 2D focus later is
    // followed by the running timer.
    window->lastFocusWidget(0);
    // A known value to start from, so that a wrong move shows on the first tick and the right one,
    // from 1 to 2, on the second.
    coronal->setValue(1);
    window->on_m_pushButtonPlay_clicked();
    // Play starts the timer even though the 3D view has no slider to move. What a tick does
    // depends on the focus at that moment.
    ASSERT_TRUE(window->timerPlay()->isActive());
    tick(window->timerPlay());
    EXPECT_EQ(axial->value(), 4);
    EXPECT_EQ(coronal->value(), 1);
    window->lastFocusWidget(3);
    tick(window->timerPlay());
    EXPECT_EQ(coronal->value(), 2);
    window->on_m_pushButtonPause_clicked();
    EXPECT_FALSE(window->timerPlay()->isActive());
}

TEST_F(MainWindowTabs, TransferFunctionButtonTogglesTheCurrentTabsDialog)
{
    addVolume("CT");
    QDialogTF* dialog = window->datasetTabs().transferFunctionDialogs()[0];
    // The dialog's place depends on where the button is on the screen, so the window has to be
    // shown first.
    window->show();
    window->on_m_pushButton_FT_clicked();
    EXPECT_TRUE(dialog->isVisible());
    // Placed above the button: its bottom row is just above the anchor.
    QPushButton* button = window->findChild<QPushButton*>("m_pushButton_FT");
    const QPoint anchor = button->mapToGlobal(button->pos());
    // bottom() is the last row inside the rectangle, so the dialog touches the anchor without
    // covering it. With the anchor at y = 300 and a height of 200, the dialog fills rows 100 to
    // 299.
    EXPECT_EQ(dialog->geometry().bottom(), anchor.y() - 1);
    window->on_m_pushButton_FT_clicked();
    EXPECT_FALSE(dialog->isVisible());

    // Moving the window re-places the dialog, visible or not.
    const QRect before = dialog->geometry();
    window->move(window->pos() + QPoint(40, 30));
    QElapsedTimer clock;
    clock.start();
    // The move may be reported only through the event loop, so events are processed until the
    // dialog has changed its place or two seconds have passed.
    while (dialog->geometry() == before && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QPoint moved = button->mapToGlobal(button->pos());
    // Stops the test if the window did not really move, since the comparisons below would then say
    // nothing.
    ASSERT_NE(moved, anchor);
    EXPECT_NE(dialog->geometry(), before);
    EXPECT_EQ(dialog->geometry().bottom(), moved.y() - 1);
    // The new place is set without showing the dialog again.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MainWindowTabs, ViewEventsArePassedOnAndCursorChangesRepaint)
{
    RendererSet& set = addVolume("CT");
    int sliceUpdates = 0;
    std::vector<std::pair<QMouseEvent*, lumoRender2D*>> presses2D;
    std::vector<std::pair<QMouseEvent*, lumoRender3D*>> presses3D;
    std::vector<QMouseEvent*> moves3D;
    QObject::connect(window.get(), &QMainWindowLumo::updateSlices2DFromSlideAndCursor, [&] { ++sliceUpdates; });
    QObject::connect(window.get(), &QMainWindowLumo::mousePressEvent2D,
                     [&](QMouseEvent* e, lumoRender2D* r) { presses2D.emplace_back(e, r); });
    QObject::connect(window.get(), &QMainWindowLumo::mousePressEvent3D,
                     [&](QMouseEvent* e, lumoRender3D* r) { presses3D.emplace_back(e, r); });
    QObject::connect(window.get(), &QMainWindowLumo::mouseMoveEvent3D, [&](QMouseEvent* e) { moves3D.push_back(e); });

    // Through the views' own signals, which they connect to the window.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The renderers are cast back to the types the signals carry, in the set's order: 3 is axial
    // and 0 is 3D.
    auto* r2D = static_cast<lumoRender2D*>(set.renderers[3]);
    auto* r3D = static_cast<lumoRender3D*>(set.renderers[0]);
    // The signal is sent by name as the view would send it. The connection has to be direct
    // because the event is a local object and only its address is passed on.
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0], "mousePressEvent2D",
                              Qt::DirectConnection, Q_ARG(QMouseEvent*, &event), Q_ARG(lumoRender2D*, r2D));
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews3D()[0], "mousePressEvent3D", Qt::DirectConnection,
                              Q_ARG(QMouseEvent*, &event), Q_ARG(lumoRender3D*, r3D));
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews3D()[0], "mouseMoveEvent3D", Qt::DirectConnection,
                              Q_ARG(QMouseEvent*, &event));
    ASSERT_EQ(presses2D.size(), 1u);
    // The same address arrives, so the window passes the event on and does not copy it.
    EXPECT_EQ(presses2D[0].first, &event);
    EXPECT_EQ(presses2D[0].second, r2D);
    ASSERT_EQ(presses3D.size(), 1u);
    EXPECT_EQ(presses3D[0].second, r3D);
    ASSERT_EQ(moves3D.size(), 1u);

    QMetaObject::invokeMethod(window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0], "updateSlice2D",
                              Qt::DirectConnection);
    EXPECT_EQ(sliceUpdates, 1);
    // A cursor change moves the 2D tools' sliders (which may report slice
    // changes of their own) and reports the new slices.
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0], "updateCursor",
                              Qt::DirectConnection);
    const int afterCoronal = sliceUpdates;
    // Only a lower bound can be given: one update came from the call before, and the cursor change
    // adds at least one more, plus any the sliders report.
    EXPECT_GT(afterCoronal, 1);
    QMetaObject::invokeMethod(window->datasetTabs().volumeViews3D()[0], "updateCursor", Qt::DirectConnection);
    EXPECT_GT(sliceUpdates, afterCoronal);
}

TEST_F(MainWindowTabs, TheFirstTabOfAShownWindowTakesThePageMadeAheadAndWorksAsAnyOther)
{
    // A shown window makes the first volume tab's page while it waits for
    // the user; the tab that opens then takes it, with views that behave as
    // those of a tab made on the spot (the second tab's).
    EXPECT_EQ(window->sparePage(), nullptr);
    window->show();
    // The page is made in idle time, so the test processes events for up to ten seconds until it
    // is there.
    ASSERT_TRUE(lumoTest::waitFor([this] { return window->sparePage() != nullptr; }, 10000));
    // Remembered so that the first tab can be shown to hold this very page and not one that looks
    // like it.
    QWidget* made = window->sparePage();
    // So are the programs its views will draw with: the views of the tabs
    // build none.
    window->makeSharedContextCurrent();
    // Counted with the shared context current, here and again at the end, so that the two numbers
    // can be compared.
    const int programs = lumoShareGroup::programCount();
    // Switched on before each tab is added, since the check that a new tab switches it off would
    // otherwise prove nothing.
    lumoControl::m_planeMode = true;

    RendererSet& first = addVolume("CT");
    // The spare page is used up by the tab, so the window no longer offers it to another.
    EXPECT_EQ(window->sparePage(), nullptr);
    ASSERT_EQ(window->getNumberOfTabs(), 1);
    EXPECT_EQ(window->getDatasetTabWidget()->widget(0), made);
    // A new tab switches the plane tools off.
    EXPECT_FALSE(lumoControl::m_planeMode);
    lumoControl::m_planeMode = true;
    RendererSet& second = addVolume("MR");
    EXPECT_FALSE(lumoControl::m_planeMode);
    ASSERT_EQ(window->getNumberOfTabs(), 2);
    // Only the views of the two tabs exist.
    EXPECT_EQ(window->findChildren<QWidgetOpenGL3D*>().size(), 2);
    // Two tabs with three 2D views each make 6. A page left over somewhere in the window would
    // raise both counts.
    EXPECT_EQ(window->findChildren<QWidgetOpenGL2D*>().size(), 6);

    std::vector<std::pair<QMouseEvent*, lumoRender2D*>> presses2D;
    std::vector<std::pair<QMouseEvent*, lumoRender3D*>> presses3D;
    int sliceUpdates = 0;
    QObject::connect(window.get(), &QMainWindowLumo::mousePressEvent2D,
                     [&](QMouseEvent* e, lumoRender2D* r) { presses2D.emplace_back(e, r); });
    QObject::connect(window.get(), &QMainWindowLumo::mousePressEvent3D,
                     [&](QMouseEvent* e, lumoRender3D* r) { presses3D.emplace_back(e, r); });
    QObject::connect(window.get(), &QMainWindowLumo::updateSlices2DFromSlideAndCursor, [&] { ++sliceUpdates; });
    // Listed in tab order, so that index t picks both the tab and the set it was made from.
    const RendererSet* sets[2] = {&first, &second};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t == 0 ? "the tab made ahead" : "the tab made on the spot");
        const RendererSet& set = *sets[t];
        const Views views = viewsOfTab(t, set);
        ASSERT_TRUE(views.v3D);
        QWidgetOpenGL3D* v3D = views.v3D;
        QWidgetOpenGL2D* axial = views.axial;
        QWidgetOpenGL2D* sagittal = views.sagittal;

        // The views reach the window through their own signals.
        window->getDatasetTabWidget()->setCurrentIndex(t);
        // Emptied for each tab, because the checks below expect exactly one press from this tab's
        // own views.
        presses2D.clear();
        presses3D.clear();
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        auto* r2D = static_cast<lumoRender2D*>(set.renderers[3]);
        auto* r3D = static_cast<lumoRender3D*>(set.renderers[0]);
        QMetaObject::invokeMethod(axial, "mousePressEvent2D", Qt::DirectConnection, Q_ARG(QMouseEvent*, &event),
                                  Q_ARG(lumoRender2D*, r2D));
        QMetaObject::invokeMethod(v3D, "mousePressEvent3D", Qt::DirectConnection, Q_ARG(QMouseEvent*, &event),
                                  Q_ARG(lumoRender3D*, r3D));
        ASSERT_EQ(presses2D.size(), 1u);
        EXPECT_EQ(presses2D[0].second, r2D);
        ASSERT_EQ(presses3D.size(), 1u);
        EXPECT_EQ(presses3D[0].second, r3D);
        // The counter runs on over both tabs and may also move on a tab change, so the difference
        // is checked and not the total.
        const int before = sliceUpdates;
        QMetaObject::invokeMethod(sagittal, "updateSlice2D", Qt::DirectConnection);
        EXPECT_EQ(sliceUpdates, before + 1);

        // Its renderers draw once the view shows, and the 3D renderer's GL
        // work outside a paint finds the view's context.
        ASSERT_TRUE(lumoTest::waitFor([&] { return r3D->isInitialized() && r2D->isInitialized(); }, 10000));
        // The grabbed frame is in device pixels and the widget size in logical ones. At a ratio of
        // 2, a view of 300 x 200 has to give a frame of 600 x 400.
        EXPECT_TRUE(lumoTest::waitFor([&] { return v3D->grabFreshFrame().size() == v3D->size() * v3D->devicePixelRatio(); }));
        r3D->setEnable3DCursorOnSurface(true);
        // A value set by hand, so that any point written by the pick can be told from no pick at
        // all.
        lumoControl::m_cursorPoint = glm::vec3(7.0f);
        // The centre of the view. Only a change of the cursor is checked, not which point was hit.
        r3D->pick(static_cast<float>(v3D->width() / 2), static_cast<float>(v3D->height() / 2));
        EXPECT_NE(lumoControl::m_cursorPoint, glm::vec3(7.0f));
        r3D->setEnable3DCursorOnSurface(false);
    }
    window->makeSharedContextCurrent();
    // Both tabs have drawn by now, so an equal count shows that their views used the programs made
    // ahead and built none.
    EXPECT_EQ(lumoShareGroup::programCount(), programs);
}

TEST_F(MainWindowTabs, FloatingAndReferenceVolumesAreRecognisedByTheirIds)
{
    RendererSet& a = addVolume("CT");
    RendererSet& b = addVolume("MR");
    // Before any registration neither volume is taken for one of the pair.
    for (int tab : {0, 1}) {
        window->getDatasetTabWidget()->setCurrentIndex(tab);
        EXPECT_FALSE(window->isCurrentVolumeReference()) << tab;
        EXPECT_FALSE(window->isCurrentVolumeFloating()) << tab;
    }
    // The two ids are static and outlast the test, so they are kept here, floating first, and put
    // back below. No ASSERT lies in between that could skip the restore.
    const short saved[2] = {lumoControl::m_registrationFloatingVolumeId, lumoControl::m_registrationReferenceVolumeId};
    lumoControl::m_registrationReferenceVolumeId = a.acquisition()->getId();
    lumoControl::m_registrationFloatingVolumeId = b.acquisition()->getId();
    // Both questions are about the current tab, so the same pair of ids gives opposite answers on
    // the two tabs.
    window->getDatasetTabWidget()->setCurrentIndex(0);
    EXPECT_TRUE(window->isCurrentVolumeReference());
    EXPECT_FALSE(window->isCurrentVolumeFloating());
    window->getDatasetTabWidget()->setCurrentIndex(1);
    EXPECT_FALSE(window->isCurrentVolumeReference());
    EXPECT_TRUE(window->isCurrentVolumeFloating());
    lumoControl::m_registrationFloatingVolumeId = saved[0];
    lumoControl::m_registrationReferenceVolumeId = saved[1];
    // No registration: neither.
    EXPECT_FALSE(window->isCurrentVolumeFloating());
    EXPECT_FALSE(window->isCurrentVolumeReference());
}

TEST_F(MainWindowTabs, EnableComponentsFollowsItsArgumentOnceATabExists)
{
    addVolume("CT");
    std::vector<bool> received;
    // Connected after the tab was added, so that signals sent while adding it are not among those
    // counted.
    QObject::connect(window.get(), &QMainWindowLumo::enablingComponents, [&](bool on) { received.push_back(on); });
    QPushButton* play = window->findChild<QPushButton*>("m_pushButtonPlay");
    window->enableComponents(false);
    EXPECT_FALSE(play->isEnabled());
    window->enableComponents(true);
    EXPECT_TRUE(play->isEnabled());
    // The whole list is compared, so each call must send exactly one signal, with its own argument
    // and in this order.
    EXPECT_EQ(received, std::vector<bool>({false, true}));
}

} // namespace

// Even a window that is never shown needs a QApplication before its widgets can be created.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
