// Dataset tab widget with check boxes, and the split-view frame of a tab page.

#include "ui/QCheckedTabWidget.h"
#include "ui/QFrameContentWindow.h"

#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

// A tab widget with a shortcut for adding pages. With giveBox false, setCheckable is not called at
// all, leaving a page without a check box; checkable false with giveBox true instead gives it a
// box that stays hidden. The pages belong to the tab widget once added, so they go when this
// object does.
struct Tabs
{
    QCheckedTabWidget widget;
    QWidget* add(const QString& title, bool checkable, bool giveBox = true)
    {
        auto* page = new QWidget();
        widget.addTab(page, title);
        if (giveBox)
            widget.setCheckable(page, checkable);
        return page;
    }
};

TEST(CheckedTabWidget, VolumeTabsGetAnUncheckedVisibleBoxNamedAfterThePage)
{
    Tabs tabs;
    QWidget* first = tabs.add("CT", true);
    QCheckBox* box = tabs.widget.checkBoxAt(0);
    ASSERT_NE(box, nullptr);
    // The page has no object name, so nothing follows the prefix.
    EXPECT_EQ(box->objectName(), QString("m_check_"));
    EXPECT_FALSE(box->isHidden());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(tabs.widget.tabBar()->tabButton(0, QTabBar::LeftSide), box);
    EXPECT_TRUE(tabs.widget.isCheckable(first));
    EXPECT_FALSE(tabs.widget.isChecked(first));
    EXPECT_TRUE(tabs.widget.getCheckedTabs().isEmpty());

    auto* named = new QWidget();
    // The name is set before setCheckable creates the box, whose own name is expected to contain
    // it.
    named->setObjectName("page2");
    tabs.widget.addTab(named, "MR");
    tabs.widget.setCheckable(named, true);
    EXPECT_EQ(tabs.widget.checkBoxAt(1)->objectName(), QString("m_check_page2"));
}

// Uses three pages: CT at index 0, MR at 1 and Reg at 2, the last without a box. Each change is
// followed by a look at the whole list, so a side effect on another tab would show.
TEST(CheckedTabWidget, CheckedTabsAreListedAscendingAndRegistrationTabsHaveNoEntries)
{
    Tabs tabs;
    QWidget* a = tabs.add("CT", true);
    QWidget* b = tabs.add("MR", true);
    QWidget* reg = tabs.add("Reg", false, /*giveBox=*/false);

    tabs.widget.setChecked(b, true);
    EXPECT_EQ(tabs.widget.getCheckedTabs(), QList<int>({1}));
    EXPECT_EQ(tabs.widget.getNumberOfCheckedTabs(), 1);

    // Checked after the MR tab yet listed before it: the order follows the tab index, not the
    // order of checking.
    tabs.widget.setChecked(a, true);
    EXPECT_EQ(tabs.widget.getCheckedTabs(), QList<int>({0, 1}));
    EXPECT_EQ(tabs.widget.getNumberOfCheckedTabs(), 2);

    // The registration page has no box and no entries.
    EXPECT_EQ(tabs.widget.checkBoxAt(2), nullptr);
    EXPECT_EQ(tabs.widget.tabBar()->tabButton(2, QTabBar::LeftSide), nullptr);
    EXPECT_FALSE(tabs.widget.isCheckable(reg));
    EXPECT_FALSE(tabs.widget.isChecked(reg));
    // The isCurrentChecked and setCurrentChecked calls act on the current tab, so the Reg page has
    // to be selected first.
    tabs.widget.setCurrentIndex(2);
    EXPECT_FALSE(tabs.widget.isCurrentChecked());
    tabs.widget.setCurrentChecked(true); // no box: nothing happens
    EXPECT_EQ(tabs.widget.getCheckedTabs(), QList<int>({0, 1}));

    tabs.widget.setCurrentIndex(0);
    EXPECT_TRUE(tabs.widget.isCurrentChecked());
    tabs.widget.setCurrentChecked(false);
    EXPECT_EQ(tabs.widget.getCheckedTabs(), QList<int>({1}));

    // The user's click on the box counts as well.
    tabs.widget.checkBoxAt(0)->click();
    EXPECT_EQ(tabs.widget.getCheckedTabs(), QList<int>({0, 1}));
}

// Here the box exists but is hidden, unlike a page that was never given one. A request to check it
// must leave both the box and the list of checked tabs unchanged.
TEST(CheckedTabWidget, NotCheckablePageShowsNoBoxAndStaysUnchecked)
{
    Tabs tabs;
    QWidget* page = tabs.add("CT", false);
    QCheckBox* box = tabs.widget.checkBoxAt(0);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(tabs.widget.isCheckable(page));
    tabs.widget.setChecked(page, true);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(tabs.widget.getCheckedTabs().isEmpty());
}

TEST(CheckedTabWidget, TabKindTravelsWithTheTabNotItsTitle)
{
    Tabs tabs;
    tabs.add("Reg", true); // a volume whose modality text happens to be "Reg"
    tabs.add("MR", true);
    // A tab starts with kind 0, even when its title reads "Reg".
    EXPECT_EQ(tabs.widget.tabKind(0), 0);
    tabs.widget.setTabKind(1, 1);
    EXPECT_EQ(tabs.widget.tabKind(1), 1);
    // Renaming the tab must not disturb the kind stored for it.
    tabs.widget.setTabText(1, "Something else");
    EXPECT_EQ(tabs.widget.tabKind(1), 1);
    // Out of range: no kind, nothing stored.
    tabs.widget.setTabKind(5, 1);
    EXPECT_EQ(tabs.widget.tabKind(5), 0);
    EXPECT_EQ(tabs.widget.tabKind(-1), 0);
}

// ---------------------------------------------------------------------------

// The frame (in its splitter row) that holds a view.
QSplitter* rowOf(QWidget* view)
{
    // Climbs two levels, from the view to its frame and from there to the splitter. A view without
    // a parent, or whose frame is not directly in a splitter, gives null.
    QWidget* frame = view->parentWidget();
    return frame != nullptr ? qobject_cast<QSplitter*>(frame->parentWidget()) : nullptr;
}

TEST(FrameContentWindow, SplittersAreTwoRowsInAVerticalSplitter)
{
    QFrameContentWindow frame;
    ASSERT_NE(frame.splitter(), nullptr);
    EXPECT_EQ(frame.splitter()->orientation(), Qt::Vertical);
    EXPECT_EQ(frame.splitter()->count(), 2);
    EXPECT_EQ(frame.splitter()->widget(0), frame.splitterTop());
    EXPECT_EQ(frame.splitter()->widget(1), frame.splitterBottom());
    EXPECT_EQ(frame.splitterTop()->orientation(), Qt::Horizontal);
    EXPECT_EQ(frame.splitterBottom()->orientation(), Qt::Horizontal);
    // The style sheets are compared as exact strings, line breaks included, so even a change of
    // layout in them fails here.
    EXPECT_EQ(frame.splitter()->styleSheet(), QString("QSplitter::handle {\nimage:url(:/splitter_h)\n}"));
    EXPECT_EQ(frame.splitterTop()->styleSheet(), QString("QSplitter::handle {\nimage:url(:/splitter_v)\n}"));
    EXPECT_EQ(frame.splitterBottom()->styleSheet(), QString("QSplitter::handle {\nimage:url(:/splitter_v)\n}"));
    EXPECT_EQ(frame.count(), 0);
}

// Adds six views and follows each to its row, then offers one more. The top row ends up with views
// 0, 1 and 4, the bottom row with 2, 3 and 5.
TEST(FrameContentWindow, ViewsFillTopAndBottomRowsAndASeventhIsRefused)
{
    QFrameContentWindow frame;
    std::vector<QWidget*> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(new QWidget());
        EXPECT_TRUE(frame.addWidget(views.back())) << i;
    }
    // 3D top left, axial top right, sagittal bottom left, coronal bottom
    // right; a fifth joins the top row, a sixth the bottom row.
    const bool top[6] = {true, true, false, false, true, false};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rowOf(views[i]), top[i] ? frame.splitterTop() : frame.splitterBottom()) << i;
    EXPECT_EQ(frame.splitterTop()->count(), 3);
    EXPECT_EQ(frame.splitterBottom()->count(), 3);
    // The splitter's children are the frames around the views, hence the comparison with
    // parentWidget() rather than with the view itself.
    EXPECT_EQ(frame.splitterTop()->widget(0), views[0]->parentWidget());
    EXPECT_EQ(frame.splitterTop()->widget(1), views[1]->parentWidget());
    EXPECT_EQ(frame.splitterBottom()->widget(0), views[2]->parentWidget());
    EXPECT_EQ(frame.splitterBottom()->widget(1), views[3]->parentWidget());

    // A refused widget must stay without a parent, so the test still owns it and the unique_ptr
    // deletes it.
    std::unique_ptr<QWidget> seventh(new QWidget());
    EXPECT_FALSE(frame.addWidget(seventh.get()));
    EXPECT_EQ(seventh->parentWidget(), nullptr);
    EXPECT_EQ(frame.count(), 6);
    // The list keeps the order of adding, although the rows split it up.
    EXPECT_EQ(frame.widgets(), views);
}

TEST(FrameContentWindow, DeleteWidgetsLaterRemovesTheViews)
{
    QFrameContentWindow frame;
    // QPointer turns null when its widget is destroyed, which lets the test observe the deletion
    // without touching a dead object.
    QPointer<QWidget> a = new QWidget();
    QPointer<QWidget> b = new QWidget();
    frame.addWidget(a);
    frame.addWidget(b);
    frame.deleteWidgetsLater();
    // Deferred deletions wait for an event loop, and none is running in the test, so their events
    // are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}

// Checks both ways the table is handed back, the return value and the last argument, then samples
// its colours at the points where the ramp changes direction.
TEST(FrameContentWindow, ColorTableRunsFromBlackThroughTheHuesToWhite)
{
    int length = 0;
    unsigned char* table = nullptr;
    unsigned char* returned = getColorTable(nullptr, 1, 0, 255, length, table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(returned, table);
    // The length counts bytes, not colours: 36 entries of 3 bytes make 108, and the last entry,
    // 35, fills bytes 105 to 107.
    EXPECT_EQ(length, 108);
    struct Entry { int index; int r, g, b; };
    // Entry 1 has red at 0x33 = 51, a fifth of the 255 reached at entry 5. From there on, one
    // sample is taken every five entries.
    const Entry entries[] = {{0, 0, 0, 0},      {1, 0x33, 0, 0},      {5, 255, 0, 0},   {10, 255, 255, 0},
                             {15, 0, 255, 0},   {20, 0, 255, 255},    {25, 0, 0, 255},  {30, 255, 0, 255},
                             {35, 255, 255, 255}};
    for (const Entry& e : entries) {
        EXPECT_EQ(table[e.index * 3 + 0], e.r) << e.index;
        EXPECT_EQ(table[e.index * 3 + 1], e.g) << e.index;
        EXPECT_EQ(table[e.index * 3 + 2], e.b) << e.index;
    }
    // The table was allocated by getColorTable and is the caller's to free, as an array.
    delete[] table;
}

} // namespace

// The application must exist before the cases run, because they construct widgets directly and do
// not call lumoTest::application().
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
