// The marker dialog in a shown main window with two loaded volumes and real
// renderers: placing, numbering, editing, showing and removing markers,
// input settings, tab binding (a registration tab included), the selection
// window, the digitizer link, and saving and loading through the dialogs.
#include "../../ui/test_app_dialogs_common.h"

#include "QMarker/ui/QCheckedHeaderView.h"
#include "QMarker/ui/QDialogAddMarker.h"
#include "QMarker/ui/QDialogCustomizeMarker.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerProjection.h"
#include "QMarker/ui/lumoMarkerSet2D.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QTab3DTools.h"
#include "ui/lumoDialogScript.h"
#include "tests/support/lumoHostileFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <map>

namespace {

using dialogsTest::Workstation;
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// Builds the application window on the first call and returns the same one afterwards. Nothing
// here deletes it, so markers, settings and tabs carry over from one case to the next, and cases
// call startOnTab() to get a known state. The two names give volume tabs 0 and 1.
Workstation& station()
{
    static Workstation* s = nullptr;
    if (s == nullptr) {
        s = new Workstation();
        s->open({"CT", "MR"}, "marker_dialog");
    }
    return *s;
}

QMainWindowLumo* window() { return station().window; }
QDialogMarker* dialog()
{
    return window()->dialogMarker();
}

// Looks a widget up by its object name. A miss is recorded as a failure that shows the name, but
// it does not stop the case, and null is returned.
template <class T> T* child(QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QPushButton* button(const char* name) { return child<QPushButton>(dialog(), name); }
QTableWidget* table() { return dialog()->table(); }

// A user's click on a checkable group box's title.
void clickGroup(const char* name, bool checked)
{
    QGroupBox* box = child<QGroupBox>(dialog(), name);
    // setChecked() emits toggled() when the state changes but not clicked(), which Qt keeps for
    // real user actions. It is therefore emitted by hand, after the state is set, so that a slot
    // reading the box sees the new value.
    box->setChecked(checked);
    emit box->clicked(checked);
}

// Paints every view of volume tab k, so that its marker sets exist.
void paintTab(int k)
{
    Workstation& s = station();
    dialogsTest::renderView(s.view3D(k));
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL})
        dialogsTest::renderView(window()->datasetTabs().volumeViews2D(focus).at(k));
}

// Takes an index into the whole tab widget. paintTab() counts volume tabs only, so the index is
// converted first, and a registration tab is not painted because it has no volume views.
void showTab(int index)
{
    window()->getDatasetTabWidget()->setCurrentIndex(index);
    dialogsTest::processEvents(20);
    if (!window()->isCurrentTabRegistration())
        paintTab(window()->getCurrentTabIndexInKind());
}

QStringList labels(const lumoMarkerSet3D* set)
{
    QStringList l;
    for (const lumoMarker& m : set->getMarkers())
        l << m.label;
    return l;
}

// The 2D sets hold the 3D set's markers in view axes, at the same index.
void expectCompanions()
{
    // The ASSERTs return from this helper only and the calling case goes on. They compare the
    // counts before the loops read by index, so a set or table that is too short is reported and
    // not read past its end.
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    ASSERT_NE(set, nullptr);
    for (int o = 0; o < 3; ++o) {
        SCOPED_TRACE(o);
        lumoMarkerSet2D* s2 = dialog()->markerSet2D(o);
        ASSERT_NE(s2, nullptr);
        ASSERT_EQ(s2->getNumberOfMarkers(), set->getNumberOfMarkers());
        for (int i = 0; i < set->getNumberOfMarkers(); ++i) {
            EXPECT_EQ(s2->getLabel(i), set->getLabel(i));
            EXPECT_EQ(s2->getColor(i), set->getColor(i));
            // The 2D position is the 3D one with its axes reordered for orientation o, so exact
            // equality is expected and no tolerance is needed.
            EXPECT_EQ(s2->getPosition(i), permuteByOrientation(set->getPosition(i), o, false));
        }
    }
    ASSERT_EQ(table()->rowCount(), set->getNumberOfMarkers());
    for (int i = 0; i < set->getNumberOfMarkers(); ++i)
        EXPECT_EQ(table()->item(i, 1)->text(), set->getLabel(i));
}

// "Add", "Start", the cursor moved to p, "Input marker".
void placeMarker(const glm::vec3& p)
{
    // Walks through the whole exchange of windows. Adding hides the dialog and shows the small
    // window, starting turns on selection and the 3D cursor, and the input button takes the point
    // from the shared cursor, ends the selection and brings the dialog back. The point has to be
    // written before that last click.
    button("m_pButtonAddMarker")->click();
    QDialogAddMarker* add = dialog()->addMarkerDialog();
    ASSERT_TRUE(add->isVisible());
    ASSERT_FALSE(dialog()->isVisible());
    add->startButton()->click();
    ASSERT_TRUE(dialog()->isSelecting());
    EXPECT_TRUE(window()->tab3DTools()->get3DCursorCheckBox()->isChecked());
    lumoControl::m_cursorPoint = p;
    add->inputButton()->click();
    EXPECT_FALSE(dialog()->isSelecting());
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(dialog()->isVisible());
}

QString scratch(const char* name)
{
    return QString::fromStdString(lumoTest::scratchDir()) + "/" + QString::fromUtf8(name);
}

void writeText(const QString& path, const QByteArray& text)
{
    // The file is opened without the Text flag, so "\r\n" and "\n" reach the disk as written on
    // every platform. The destructor closes and flushes it on return, which lets the caller load
    // it at once.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The dialog shown and bound to volume tab k with markers enabled, no
// markers and no input settings, whatever the cases before left.
void startOnTab(int k)
{
    if (!dialog()->isVisible())
        window()->on_actionMarker_triggered();
    // The tab is shown and painted before the group box is clicked, since the dialog works on the
    // marker sets of the bound tab. The box comes before the removal because the buttons inside
    // are disabled while it is unchecked.
    showTab(k);
    clickGroup("m_groupBoxMarker", true);
    if (dialog()->markerSet3D()->getNumberOfMarkers() > 0)
        button("m_pButtonRemoveAllMarkers")->click();
    // Loading a file with only a line break empties the settings, and the dialog then reports it
    // in a message box. The script answers both the file dialog and that message, so it has to
    // exist before the click.
    if (!dialog()->getSettingsLabels().empty()) {
        const QString path = scratch("no settings.txt");
        writeText(path, "\n");
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(path)).then(R::Information, A::press(QMessageBox::Ok));
        button("m_pBLoadInputsSettings")->click();
    }
    // These ASSERTs end this helper and not the case, so a failure here explains later ones in the
    // same case.
    ASSERT_EQ(dialog()->markerSet3D()->getNumberOfMarkers(), 0);
    ASSERT_TRUE(dialog()->getSettingsLabels().empty());
}

// Counts the tabs that are not registration tabs, so the result stays the same after a case has
// added one.
int volumeTabs()
{
    int n = 0;
    for (int i = 0; i < window()->getNumberOfTabs(); ++i)
        n += !window()->isTabRegistration(i);
    return n;
}

} // namespace

TEST(MarkerDialog, BindsToTheCurrentVolumeTab)
{
    ASSERT_EQ(volumeTabs(), 2);
    window()->on_actionMarker_triggered();
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowTitle(), "Markers on Volume");
    showTab(0);
    EXPECT_EQ(dialog()->getBoundTab(), 0);
    ASSERT_NE(dialog()->markerSet3D(), nullptr);
    // The dialog holds the renderer's own set and no copy, so a change made through the dialog is
    // what the 3D view draws.
    EXPECT_EQ(dialog()->markerSet3D(), station().renderer3D(0)->getMarkerSet());
    EXPECT_EQ(dialog()->acquisition(), station().acquisition(0));
    EXPECT_EQ(table()->columnCount(), 4);
    EXPECT_EQ(table()->horizontalHeaderItem(0)->text(), " - Show");
    EXPECT_NE(qobject_cast<QCheckedHeaderView*>(table()->horizontalHeader()), nullptr);
    EXPECT_TRUE(dialog()->isEnabled());
}

TEST(MarkerDialog, NumbersEditsAndRemovesMarkers)
{
    startOnTab(0);
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    EXPECT_TRUE(set->isVisible());
    for (int o = 0; o < 3; ++o)
        EXPECT_TRUE(dialog()->markerSet2D(o)->isVisible());

    placeMarker({0.1f, 0.2f, 0.3f});
    placeMarker({-0.4f, 0.5f, 0.0f});
    placeMarker({0.5f, -1.0f, 0.3333333f});
    // Without input settings a marker is named by the count after it is added, and gets the half
    // transparent blue checked below.
    EXPECT_EQ(labels(set), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(set->getColor(0), glm::vec4(0.0f, 0.0f, 0.5f, 0.5f));
    // Coordinates are shown in a short form: -1.0 becomes "-1" and 0.3333333 is cut to "0.333333".
    EXPECT_EQ(table()->item(2, 2)->text(), "0.5, -1, 0.333333");
    EXPECT_EQ(child<QLineEdit>(dialog(), "m_lineENumberMarkersEntered")->text(), "3");
    expectCompanions();

    table()->setCurrentCell(1, 1);
    EXPECT_EQ(child<QLineEdit>(dialog(), "m_lineEMarkerSelected")->text(), "2");
    button("m_pButtonRemoveMarker")->click();
    placeMarker({0.0f, 0.0f, 0.0f});
    // Removing the second marker leaves "1" and "3". The next label is the new count, 2 + 1 = 3,
    // so "3" appears twice: labels are not unique, and rows have to be matched by index.
    EXPECT_EQ(labels(set), (QStringList{"1", "3", "3"}));
    expectCompanions();

    // Label: accepted, empty (kept) and cancelled (kept).
    {
        // The replies are used in the order they were queued, one for each dialog that opens. The
        // three double clicks below therefore accept, send an empty text and cancel.
        lumoDialogScript script;
        script.then(R::Text, A::acceptText("Nasion"))
            .then(R::Text, A::acceptText(""))
            .then(R::Text, A::reject());
        for (int i = 0; i < 3; ++i)
            dialog()->tableItemDoubleClicked(table()->item(0, 1));
        EXPECT_EQ(script.requests().front().title, "Edit Label");
        // The edit box opens with the current label, which was still "1" at the first request.
        EXPECT_EQ(script.requests().front().textValue, "1");
    }
    EXPECT_EQ(set->getLabel(0), "Nasion");

    // Colour: the same RGB changes nothing; another keeps the alpha.
    {
        lumoDialogScript script;
        script.then(R::Color, A::acceptColor(QColor::fromRgbF(0, 0, 0.5)))
            .then(R::Color, A::acceptColor(QColor(255, 0, 0)))
            .then(R::Color, A::reject());
        for (int i = 0; i < 3; ++i)
            dialog()->tableItemDoubleClicked(table()->item(1, 3));
    }
    // The chosen red is opaque, but only its RGB part is taken. The alpha of 0.5 comes from the
    // default colour the marker was created with.
    EXPECT_EQ(set->getColor(1), glm::vec4(1.0f, 0.0f, 0.0f, 0.5f));
    dialog()->tableItemDoubleClicked(table()->item(1, 0));   // "Show" cell: nothing
    expectCompanions();

    // Position: a double click arms "Modify Marker"; the next point moves it.
    table()->setCurrentCell(1, 2);
    // The row is made current before the double click because the move applies to the current row
    // when the point arrives, as the next block shows.
    dialog()->tableItemDoubleClicked(table()->item(1, 2));
    EXPECT_EQ(dialog()->addMarkerDialog()->windowTitle(), "Modify Marker");
    dialog()->addMarkerDialog()->startButton()->click();
    lumoControl::m_cursorPoint = glm::vec3(0.25f, 0.25f, -0.25f);
    dialog()->addMarkerDialog()->inputButton()->click();
    EXPECT_EQ(set->getPosition(1), glm::vec3(0.25f, 0.25f, -0.25f));
    // A pending change moves the marker in place, so the count stays at three and its label and
    // colour are not touched.
    EXPECT_EQ(set->getNumberOfMarkers(), 3);
    expectCompanions();

    // Without a current row nothing moves.
    const QList<lumoMarker> before = set->getMarkers();
    table()->setCurrentCell(2, 2);
    dialog()->tableItemDoubleClicked(table()->item(2, 2));
    dialog()->addMarkerDialog()->startButton()->click();
    // The current row is cleared between arming the change and entering the point, so there is no
    // marker left to move.
    table()->setCurrentCell(-1, -1);
    lumoControl::m_cursorPoint = glm::vec3(0.9f);
    dialog()->addMarkerDialog()->inputButton()->click();
    EXPECT_EQ(set->getMarkers(), before);
    // The pending change is dropped even though nothing moved; otherwise the next point entered
    // would be taken as a move and not as a new marker.
    EXPECT_FALSE(dialog()->isModifyPending());

    {
        // The table still has no current row from the block above, so removal is refused with a
        // message and no marker is lost.
        lumoDialogScript script;
        script.then(R::Information, A::press(QMessageBox::Ok));
        button("m_pButtonRemoveMarker")->click();
        EXPECT_EQ(script.last().title, "information");
        EXPECT_EQ(script.last().text, "You must select a row.");
    }
}

TEST(MarkerDialog, ShowBoxesHeaderAndEnableMarkersReachEverySet)
{
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    placeMarker({-0.4f, 0.5f, 0.0f});
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    ASSERT_GE(set->getNumberOfMarkers(), 2);
    // Changing the item acts like a click on its box. The new state has to reach the 3D set and
    // the three 2D sets at the same index.
    table()->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(set->getEnableView(1));
    EXPECT_TRUE(set->getEnableView(0));
    for (int o = 0; o < 3; ++o)
        EXPECT_FALSE(dialog()->markerSet2D(o)->getEnableView(1));
    EXPECT_EQ(table()->item(1, 0)->checkState(), Qt::Unchecked);

    // A press anywhere in the first header section toggles its box.
    QHeaderView* header = table()->horizontalHeader();
    // The point lies 2 pixels from the right edge of the first section, well away from the box, to
    // show that the whole section reacts.
    const QPoint inFirst(header->sectionViewportPosition(0) + header->sectionSize(0) - 2, header->height() / 2);
    // Qt item views take mouse input through their viewport, so the events go there and not to the
    // header widget itself.
    lumoTest::sendMouse(header->viewport(), QEvent::MouseButtonPress, inFirst);
    lumoTest::sendMouse(header->viewport(), QEvent::MouseButtonRelease, inFirst);
    // With one marker shown and one hidden, the first press shows both. The second press hides
    // both.
    for (int i = 0; i < set->getNumberOfMarkers(); ++i)
        EXPECT_TRUE(set->getEnableView(i));
    lumoTest::sendMouse(header->viewport(), QEvent::MouseButtonPress, inFirst);
    lumoTest::sendMouse(header->viewport(), QEvent::MouseButtonRelease, inFirst);
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < set->getNumberOfMarkers(); ++i)
            EXPECT_FALSE(dialog()->markerSet2D(o)->getEnableView(i));
    dialog()->checkAll(true);

    // The group box switches the sets as a whole. Visibility of the set and the flag of each
    // marker are separate, so switching back on brings back the same selection of markers.
    clickGroup("m_groupBoxMarker", false);
    EXPECT_FALSE(set->isVisible());
    for (int o = 0; o < 3; ++o)
        EXPECT_FALSE(dialog()->markerSet2D(o)->isVisible());
    EXPECT_TRUE(set->getEnableView(0));   // the per-marker flags stay
    clickGroup("m_groupBoxMarker", true);
}

TEST(MarkerDialog, TabsKeepTheirMarkersAndARegistrationTabKeepsTheBinding)
{
    // The second tab as a user first meets it, the first with a marker.
    startOnTab(1);
    // The box is left unchecked on the second tab and checked on the first, so the later checks
    // can tell whether the dialog reads this state from the bound tab.
    clickGroup("m_groupBoxMarker", false);
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    lumoMarkerSet3D* first = dialog()->markerSet3D();
    const int n = first->getNumberOfMarkers();
    ASSERT_GT(n, 0);
    showTab(1);
    EXPECT_EQ(dialog()->getBoundTab(), 1);
    EXPECT_EQ(dialog()->markerSet3D(), station().renderer3D(1)->getMarkerSet());
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_FALSE(child<QGroupBox>(dialog(), "m_groupBoxMarker")->isChecked());
    // The controls are disabled until "Enable markers" is checked.
    EXPECT_FALSE(button("m_pButtonAddMarker")->isEnabled());
    clickGroup("m_groupBoxMarker", true);
    placeMarker({0.0f, 0.1f, 0.0f});
    // Numbering follows the set of the bound tab, so it starts at "1" here although the first tab
    // already has a marker.
    EXPECT_EQ(labels(dialog()->markerSet3D()), QStringList{"1"});

    showTab(0);
    EXPECT_EQ(table()->rowCount(), n);
    EXPECT_TRUE(child<QGroupBox>(dialog(), "m_groupBoxMarker")->isChecked());

    // A "Reg" tab, as the register tab adds one (blank page); added once
    // in the process.
    static int reg = -1;
    // The window outlives a single run of this case, so the index is static and a repeated run
    // uses the tab that is already there.
    if (reg < 0) {
        QMainWindowLumo* w = window();
        auto* page = new QWidget();
        reg = w->addRegistrationTab(page);
    }
    showTab(1);
    // A registration tab has no marker set of its own. The dialog stays bound to the volume tab
    // shown last, which is why tab 1 is opened just before it.
    showTab(reg);
    EXPECT_EQ(dialog()->getBoundTab(), 1);
    EXPECT_EQ(dialog()->markerSet3D(), station().renderer3D(1)->getMarkerSet());
    // -1 is the index Qt's tab widget reports when no tab is current; the dialog has to keep its
    // binding then too.
    dialog()->tabChanged(-1);
    EXPECT_EQ(dialog()->getBoundTab(), 1);
    EXPECT_EQ(table()->rowCount(), 1);
    showTab(0);
    // The same pointer comes back, so switching tabs neither rebuilt nor replaced the set.
    EXPECT_EQ(dialog()->markerSet3D(), first);
}

TEST(MarkerDialog, InputSettingsLabelAndColourTheFirstMarkers)
{
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    ASSERT_GT(dialog()->markerSet3D()->getNumberOfMarkers(), 0);
    button("m_pButtonRemoveAllMarkers")->click();
    EXPECT_EQ(dialog()->markerSet3D()->getNumberOfMarkers(), 0);
    const QString path = scratch("settings.txt");
    // Each entry takes two lines, a label and a colour. The Windows line ends are deliberate: a
    // carriage return must not end up in the label, which the exact comparison below would show.
    writeText(path, QByteArray("Nasion\r\nvec4(1, 0, 0, 1)\r\nInion\r\nvec4(0, 1, 0, 0.5)\r\n"));
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(path));
        button("m_pBLoadInputsSettings")->click();
        EXPECT_EQ(script.requests().front().filter, "Text files (*.txt);;Data files (*.dat);;All files (*)");
    }
    ASSERT_EQ(dialog()->getSettingsLabels().size(), 2u);
    // Two entries meet three markers. The first two take label and colour from the file, and the
    // third falls back to its number, "3", and the default colour.
    for (int i = 0; i < 3; ++i)
        placeMarker({0.1f * i, 0.0f, 0.0f});
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    EXPECT_EQ(labels(set), (QStringList{"Nasion", "Inion", "3"}));
    EXPECT_EQ(set->getColor(0), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(set->getColor(1), glm::vec4(0, 1, 0, 0.5f));
    EXPECT_EQ(set->getColor(2), glm::vec4(0.0f, 0.0f, 0.5f, 0.5f));
    {
        lumoDialogScript script;
        // One reply is enough for two clicks: the first removes the three markers without asking,
        // and the second finds none and shows the message.
        script.then(R::Information, A::press(QMessageBox::Ok));
        button("m_pButtonRemoveAllMarkers")->click();
        button("m_pButtonRemoveAllMarkers")->click();
        EXPECT_EQ(script.last().text, "There are no markers to remove.");
    }
    // A bad settings file leaves the settings and says why.
    writeText(path, QByteArray("\n"));
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(path)).then(R::Information, A::press(QMessageBox::Ok));
        button("m_pBLoadInputsSettings")->click();
        EXPECT_EQ(script.last().title, "Alert");
    }
    // The two earlier entries are gone after this load, so the next marker is numbered from "1"
    // again and is not called "Nasion".
    EXPECT_TRUE(dialog()->getSettingsLabels().empty());
    placeMarker({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(labels(set), QStringList{"1"});
}

TEST(MarkerDialog, SelectionWindowCustomisationAndDigitizer)
{
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    const int n = set->getNumberOfMarkers();

    // Closing "Selection Marker" cancels like "Reset/Cancel".
    button("m_pButtonAddMarker")->click();
    QDialogAddMarker* add = dialog()->addMarkerDialog();
    EXPECT_EQ(add->windowTitle(), "Add new Marker");
    add->startButton()->click();
    EXPECT_FALSE(add->startButton()->isEnabled());
    EXPECT_TRUE(add->inputButton()->isEnabled());
    // reject() is what Qt calls when a dialog is closed or Escape is pressed. It has to undo the
    // start completely: selection off, cursor off, the main dialog back, the start button ready
    // again and no marker added.
    add->reject();
    EXPECT_FALSE(dialog()->isSelecting());
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(dialog()->isEnabled());
    EXPECT_TRUE(add->startButton()->isEnabled());
    EXPECT_FALSE(window()->tab3DTools()->get3DCursorCheckBox()->isChecked());
    EXPECT_EQ(set->getNumberOfMarkers(), n);

    // "Customize view" shows its window; a cancelled colour keeps the colour.
    button("m_pButtonCustomizeMarker")->click();
    QDialogCustomizeMarker* custom = dialog()->customizeDialog();
    EXPECT_TRUE(custom->isVisible());
    EXPECT_EQ(custom->getMarkerSet(), set);
    {
        // The first click picks green and the second is cancelled, so the colour read afterwards
        // must still be green.
        lumoDialogScript script;
        script.then(R::Color, A::acceptColor(QColor(0, 255, 0))).then(R::Color, A::reject());
        child<QPushButton>(custom, "m_pushButtonColor")->click();
        child<QPushButton>(custom, "m_pushButtonColor")->click();
    }
    EXPECT_EQ(custom->getColor(), QColor(0, 255, 0));
    custom->hide();

    // "From digitizer" without a synchronised digitizer warns.
    {
        lumoDialogScript script;
        script.then(R::Information, A::press(QMessageBox::Ok));
        // The box is checked by the click, and the dialog has to uncheck it again after the
        // warning. Otherwise the manual buttons would stay disabled with no device to take their
        // place.
        clickGroup("m_gBFromDigitizer", true);
        EXPECT_EQ(script.last().title, "Warning");
        EXPECT_EQ(script.last().text, "The digitizer must be synchronized.");
    }
    EXPECT_FALSE(child<QGroupBox>(dialog(), "m_gBFromDigitizer")->isChecked());
    EXPECT_TRUE(button("m_pButtonAddMarker")->isEnabled());

    // A stand-in synchronised digitizer: each press adds a marker at the
    // cursor, which the digitizer has just moved.
    lumoDigitizerLink link;
    dialog()->setDigitizer(&link);
    link.pressButton(glm::vec3(0.0f));   // not synchronised: ignored
    // Three conditions have to hold before a press adds a marker: the link is synchronised, the
    // group is checked and selection has been started. The presses around this step test them one
    // at a time.
    link.setSynchronized(true);
    clickGroup("m_gBFromDigitizer", true);
    EXPECT_TRUE(child<QGroupBox>(dialog(), "m_gBFromDigitizer")->isChecked());
    EXPECT_FALSE(button("m_pButtonAddMarker")->isEnabled());
    link.pressButton(glm::vec3(0.0f));   // selection off: ignored
    EXPECT_EQ(set->getNumberOfMarkers(), n);
    button("m_pBStartConinuousInputs")->click();
    EXPECT_TRUE(dialog()->isContinuousInputs());
    EXPECT_TRUE(dialog()->isSelecting());
    for (const glm::vec3& p : {glm::vec3(0.3f, 0.0f, 0.0f), glm::vec3(0.0f, -0.3f, 0.1f)}) {
        // The marker is expected at p, so the shared cursor and the point sent with the press are
        // given the same value.
        lumoControl::m_cursorPoint = p;
        link.pressButton(p);
        EXPECT_EQ(set->getPosition(set->getNumberOfMarkers() - 1), p);
    }
    EXPECT_EQ(set->getNumberOfMarkers(), n + 2);
    // Unlike the single point window, continuous input stays in selection after a marker is added,
    // so a series needs only one start.
    EXPECT_TRUE(dialog()->isSelecting());
    expectCompanions();
    // Stopping ends the selection but keeps the continuous mode. That mode ends when the group is
    // unchecked, which also gives back the manual button.
    button("m_pBStopContinuousInputs")->click();
    EXPECT_FALSE(dialog()->isSelecting());
    EXPECT_TRUE(dialog()->isContinuousInputs());
    clickGroup("m_gBFromDigitizer", false);
    EXPECT_FALSE(dialog()->isContinuousInputs());
    EXPECT_TRUE(button("m_pButtonAddMarker")->isEnabled());
    dialog()->setDigitizer(nullptr);
}

TEST(MarkerDialog, EndingSelectionRestoresTheCursorStateItFound)
{
    startOnTab(0);
    paintTab(0);
    QCheckBox* cursorBox = window()->tab3DTools()->get3DCursorCheckBox();
    ASSERT_NE(cursorBox, nullptr);
    lumoDigitizerLink link;
    link.setSynchronized(true);
    dialog()->setDigitizer(&link);
    clickGroup("m_groupBoxMarker", true);
    // On before: the stylus test shows the cursor on the surface.
    for (bool before : {true, false}) {
        SCOPED_TRACE(before);
        // The cursor has two separate settings, its check box and its display on the surface. Both
        // get the same starting value, and selection turns both on whatever they were.
        cursorBox->setChecked(before);
        window()->tab3DTools()->setEnable3DCursorOnSurface(before);
        clickGroup("m_gBFromDigitizer", true);
        button("m_pBStartConinuousInputs")->click();
        EXPECT_TRUE(cursorBox->isChecked());
        EXPECT_TRUE(station().renderer3D(0)->getEnable3DCursorOnSurface());
        lumoControl::m_cursorPoint = glm::vec3(0.1f, 0.2f, 0.0f);
        link.pressButton(lumoControl::m_cursorPoint);
        button("m_pBStopContinuousInputs")->click();
        // Stopping has to bring back the state found at the start. With true as the starting
        // value, code that simply switched the cursor off would fail here.
        EXPECT_EQ(cursorBox->isChecked(), before);
        EXPECT_EQ(station().renderer3D(0)->getEnable3DCursorOnSurface(), before);
        clickGroup("m_gBFromDigitizer", false);
        // Leaving digitizer mode after the stop must not restore a second time or switch the
        // cursor off.
        EXPECT_EQ(cursorBox->isChecked(), before);
        // The single-point window ends the same way.
        button("m_pButtonAddMarker")->click();
        dialog()->addMarkerDialog()->findChild<QPushButton*>("start")->click();
        EXPECT_TRUE(cursorBox->isChecked());
        dialog()->addMarkerDialog()->findChild<QPushButton*>("input")->click();
        EXPECT_EQ(cursorBox->isChecked(), before);
    }
    // The link goes out of scope at the end of this case, so the dialog lets go of it first. The
    // cursor settings belong to the shared window and are switched off for later cases.
    dialog()->setDigitizer(nullptr);
    cursorBox->setChecked(false);
    window()->tab3DTools()->setEnable3DCursorOnSurface(false);
}

TEST(MarkerDialog, SaveAndLoadThroughTheFileDialogs)
{
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    placeMarker({-0.4f, 0.5f, 0.0f});
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    ASSERT_GT(set->getNumberOfMarkers(), 0);
    // This is a copy, so it still holds the expected markers after the set has been emptied and
    // filled again.
    const QList<lumoMarker> markers = set->getMarkers();
    const QString dir = scratch("saved");
    // Files from an earlier run are removed first, so the existence checks below can only be met
    // by this save.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString file = dir + "/markers";   // no dot in the name
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file));
        button("m_pBSaveMarkers")->click();
        EXPECT_EQ(script.requests().front().title, "Save markers");
        EXPECT_EQ(script.requests().front().filter, "Text files (*.txt);;Dat files (*.dat);;All files (*)");
        EXPECT_EQ(script.requests().front().selectedFilter, "Text files (*.txt)");
    }
    // The name is used as typed, with no suffix added, and a second file called "digpts.txt" is
    // written to the same folder.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(dir + "/digpts.txt"));

    // No name, and a target that cannot be written (a folder): not saved,
    // and no "digpts.txt" beside it.
    const QString blocked = scratch("blocked");
    QDir(blocked).removeRecursively();
    // mkpath() makes a folder with the name of the target file, so opening it for writing fails
    // whatever rights the user has.
    QDir().mkpath(blocked + "/markers.txt");
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::reject())
            .then(R::Information, A::press(QMessageBox::Ok))
            .then(R::SaveFileName, A::acceptText(blocked + "/markers.txt"))
            .then(R::Information, A::press(QMessageBox::Ok));
        button("m_pBSaveMarkers")->click();
        button("m_pBSaveMarkers")->click();
        // Each save attempt makes two requests, the file dialog and then a message. The messages
        // are therefore at positions 1 and 3.
        EXPECT_EQ(script.requests()[1].text, "The file was not saved.");
        EXPECT_EQ(script.requests()[3].title, "Alert");
        EXPECT_TRUE(script.requests()[3].text.startsWith("The file was not saved."));
    }
    EXPECT_FALSE(QFile::exists(blocked + "/digpts.txt"));

    // Cancelled and failed loads keep the markers.
    const QString bad = scratch("bad markers.txt");
    // The position has two numbers where three are needed, so the whole file is refused and no
    // part of it is loaded.
    writeText(bad, "A\nvec3(1, 2)\nvec4(0, 0, 0, 1)\n");
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::reject())
            .then(R::Information, A::press(QMessageBox::Ok))
            .then(R::OpenFileName, A::acceptText(bad))
            .then(R::Information, A::press(QMessageBox::Ok))
            .then(R::OpenFileName, A::acceptText(scratch("missing.txt")))
            .then(R::Information, A::press(QMessageBox::Ok));
        for (int i = 0; i < 3; ++i)
            button("m_pBLoadMarkers")->click();
        // Three loads make six requests, with the messages at 1, 3 and 5: cancelled, malformed and
        // missing file. Each has its own wording.
        EXPECT_EQ(script.requests()[1].text, "The file was not loaded.");
        EXPECT_TRUE(script.requests()[3].text.contains("nothing was loaded"));
        EXPECT_EQ(script.requests()[5].text, "The file is not open.");
    }
    EXPECT_EQ(set->getMarkers(), markers);

    // Remove all, then the saved file brings them back.
    button("m_pButtonRemoveAllMarkers")->click();
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(file));
        button("m_pBLoadMarkers")->click();
    }
    ASSERT_EQ(set->getNumberOfMarkers(), markers.size());
    for (int i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(set->getLabel(i), markers[i].label);
        // Positions go through text and back, which may change the last digits of a float, so they
        // are compared within 1e-6. Labels have to match exactly.
        EXPECT_LE(glm::length(set->getPosition(i) - markers[i].position), 1e-6f);
    }
    expectCompanions();
    EXPECT_FALSE(dialog()->isSelecting());
}

// Huge, endless-line and garbage files through "Load file" and the input
// settings' "Load": each is refused with the bound it broke (or read as
// garbage), never called empty, and the markers and settings stay.
TEST(MarkerDialog, HostileFilesAreRefusedWithTheBoundTheyBreak)
{
    startOnTab(0);
    placeMarker({0.1f, 0.2f, 0.3f});
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    const QList<lumoMarker> markers = set->getMarkers();
    const QString settings = scratch("hostile settings.txt");
    // One valid entry is loaded first, so that settings wrongly cleared by a refused file can be
    // noticed.
    writeText(settings, QByteArray("Nasion\nvec4(1, 0, 0, 1)\n"));
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(settings));
        button("m_pBLoadInputsSettings")->click();
    }
    ASSERT_EQ(dialog()->getSettingsLabels(), std::vector<std::string>{"Nasion"});

    typedef lumoTest::HostileFile F;
    // Gives the start of the message expected for each kind of file. Both load buttons are held to
    // the same text, and startsWith() allows further detail after it.
    const std::map<F::Kind, QString> expected = {
        {F::SparseNoLineFeed, "The file is too large: 1.2 GB; the limit is 64 MB. Nothing was loaded."},
        {F::GiantLine, "Line 1 is longer than 16384 characters. Nothing was loaded."},
        {F::RandomBytes, QString::fromLatin1(kMarkerFileNothing)},
        {F::ThreeGigabytes, "The file is too large: 3 GB; the limit is 64 MB. Nothing was loaded."},
    };
    for (const F& f : lumoTest::makeHostileFiles(lumoTest::scratchDir() + "/hostile", ".txt")) {
        SCOPED_TRACE(f.name);
        for (const char* load : {"m_pBLoadMarkers", "m_pBLoadInputsSettings"}) {
            SCOPED_TRACE(load);
            lumoDialogScript script;
            script.then(R::OpenFileName, A::acceptText(QString::fromStdString(f.path)))
                .then(R::Information, A::press(QMessageBox::Ok));
            button(load)->click();
            // Exactly two requests, the file dialog and one message, mean that the refusal is
            // reported once and nothing else is asked.
            ASSERT_EQ(script.requests().size(), 2u);
            EXPECT_EQ(script.last().title, "Alert");
            EXPECT_TRUE(script.last().text.startsWith(expected.at(f.kind))) << script.last().text.toStdString();
            EXPECT_FALSE(script.last().text.contains("empty")) << script.last().text.toStdString();
        }
        EXPECT_EQ(set->getMarkers(), markers);
        // A file that is read replaces the settings, with what it holds.
        if (f.kind == F::RandomBytes) {
            // Random bytes pass the size and line limits, so the settings are replaced with the
            // nothing that was found. The valid entry is loaded again here, to make the check
            // below hold for the next file too.
            lumoDialogScript script;
            script.then(R::OpenFileName, A::acceptText(settings));
            button("m_pBLoadInputsSettings")->click();
        }
        EXPECT_EQ(dialog()->getSettingsLabels(), std::vector<std::string>{"Nasion"});
    }
    expectCompanions();
}

TEST(MarkerDialog, CortexPathIsPublishedOnlyBesideAHeadThatReads)
{
    station();
    const QByteArray tetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    // A null byte array stands for a file that is not written. isNull() tells it apart from one
    // that is merely empty.
    const QByteArray none;  // no file
    const struct {
        const char* name;
        QByteArray head, cortex;
        // The result depends on the head alone. With a readable head and no cortex file the path
        // is still published, while a head without faces clears it even if the cortex is good.
        bool published;
    } cases[] = {
        {"no head", none, tetrahedron, false},
        {"head without faces", "o head\nv 0 0 0\nv 1 0 0\n", tetrahedron, false},
        {"head of garbage", QByteArray("\x01\xff\0f 9 9 9\n", 12), tetrahedron, false},
        {"head, no cortex", tetrahedron, none, true},
        {"head and cortex", tetrahedron, tetrahedron, true},
    };
    // The path is a static shared with the rest of the application, so it is saved here and put
    // back after the loop.
    const std::string previous = lumoControl::m_meshCortex;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch((std::string("publish ") + c.name).c_str());
        // A mesh left by an earlier run would turn a case without a file into one that has it, so
        // the folder is made anew.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (!c.head.isNull())
            writeText(folder + "/head.obj", c.head);
        if (!c.cortex.isNull())
            writeText(folder + "/cortex.obj", c.cortex);
        // A value that is neither empty nor the right path shows that setMeshes() clears it for an
        // unreadable head and does not just leave it alone.
        lumoControl::m_meshCortex = "stale";
        // Output on stderr during the load is caught and dropped, since several of these files are
        // meant to fail.
        testing::internal::CaptureStderr();
        dialog()->setMeshes(folder.toStdString());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(lumoControl::m_meshCortex, c.published ? folder.toStdString() + "/cortex.obj" : std::string());
    }
    lumoControl::m_meshCortex = previous;
}

TEST(MarkerDialog, TableShowsEveryColumnWhole)
{
    startOnTab(0);
    // Long coordinates and a long label are used together, as they compete for the same table
    // width.
    placeMarker({-0.00483273f, 0.642751f, 0.367188f});
    placeMarker({0.1f, 0.2f, 0.3f});
    const QString label = QString::fromUtf8("Left preauricular point (tragus), pressed twice");
    {
        lumoDialogScript script;
        script.then(R::Text, A::acceptText(label));
        dialog()->tableItemDoubleClicked(table()->item(1, 1));
    }
    // A label with a line break or NUL is kept on one line.
    {
        lumoDialogScript script;
        // QChar(0) is joined on separately because a string literal would end at the NUL. The NUL,
        // line feed and carriage return are dropped without a space in their place, which gives
        // "Inasion" in the 3D and 2D sets.
        script.then(R::Text, A::acceptText(QString("Ina") + QChar(0) + "\nsion\r"));
        dialog()->tableItemDoubleClicked(table()->item(0, 1));
    }
    EXPECT_EQ(dialog()->markerSet3D()->getLabel(0), "Inasion");
    EXPECT_EQ(dialog()->markerSet2D(0)->getLabel(0), "Inasion");
    // Pending layout and resize events have to run before column widths are measured.
    dialogsTest::processEvents(20);
    ASSERT_TRUE(dialog()->isVisible());
    // The label is measured in the table's own font, so the check holds for any font or screen
    // scaling.
    EXPECT_GE(table()->columnWidth(1), table()->fontMetrics().horizontalAdvance(label));
    // The colour column begins inside the view with room for its swatch.
    QHeaderView* header = table()->horizontalHeader();
    // The last column has to start at least 30 pixels before the right edge; wide texts in the
    // columns before it must not push the swatch out of view.
    EXPECT_LE(header->sectionViewportPosition(3) + 30, table()->viewport()->width())
        << "columns cut: " << table()->viewport()->width();
    button("m_pButtonRemoveAllMarkers")->click();
}
