// Transfer-function dialog on a loaded CT volume: the table routed to the
// renderers, ".tff" save and load through the dialog (and a bad file), and
// the depth measure with its locking of the main window.
#include "tests/ui/test_app_dialogs_common.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/tools/lumoMeasureLine.h"
#include "ui/GradientEditor.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogTF.h"
#include "ui/QTab3DTools.h"
#include "ui/ShadeWidget.h"
#include "ui/lumoDialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "tests/support/lumoHostileFiles.h"

#include <cstring>
#include <map>
#include <memory>

using namespace dialogsTest;

namespace {

// Exercises the transfer-function dialog of the one CT tab in a shared workstation. The gradient
// editor builds a byte table, the dialog hands it to the renderers, and tests compare the table on
// both sides as well as images of the 3D view. Modal file dialogs and warnings are answered by a
// script whose replies are queued before the call that opens them. Depth is measured by setting
// the global cursor point and then pressing the right button in the axial view. Curves and
// measurements outlive a test, so the measuring tests begin with a reset.
Workstation& station()
{
    static Workstation* s = nullptr;
    if (!s) {
        s = new Workstation;
        s->open({"CT"}, "dialogs_tf");
    }
    return *s;
}

QDialogTF* dialog()
{
    // Gives null instead of failing when tab 0 has no dialog.
    return station().window->datasetTabs().transferFunctionDialogs().value(0, nullptr);
}

QString scratch(const QString& name)
{
    return QString::fromStdString(fixtures::scratchDir("dialogs_tf_files")) + "/" + name;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one look the same to the caller, so a test must check that
    // its reference bytes are not empty before it compares.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The QFile closes when the helper returns, which flushes the bytes before the dialog opens
    // the same path. A failed ASSERT ends the helper only, not the test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The table that the axial renderer of the tab holds now.
QByteArray rendererTable()
{
    lumoRender2D* r = station().rendererAxial();
    // An empty result stands for a missing renderer or table; tests that look at single bytes
    // assert the size first.
    if (!r || !r->getTransferFunction() || !r->getTransferFunction()->getData())
        return QByteArray();
    const lumoTransferFunctionTable* t = r->getTransferFunction();
    // Four bytes per entry, so 4096 entries give 16384 bytes. QByteArray copies them, and the
    // result stays valid after the renderer gets another table.
    return QByteArray(reinterpret_cast<const char*>(t->getData()), 4 * t->getSize());
}

QByteArray editorTable()
{
    // The caller owns the array that buildTransferTable() returns. It is copied into the
    // QByteArray before the unique_ptr frees it.
    std::unique_ptr<unsigned char[]> table(dialog()->getGradientEditor()->buildTransferTable());
    return QByteArray(reinterpret_cast<const char*>(table.get()), GradientEditor::kTableBytes);
}

bool tabBarEnabled()
{
    return station().window->getDatasetTabWidget()->tabBar()->isEnabled();
}

bool cursorBoxChecked()
{
    return station().window->tab3DTools()->get3DCursorCheckBox()->isChecked();
}

QString resultText()
{
    return dialog()->findChild<QLineEdit*>("m_lineEditMeasureResult")->text();
}

// Records what enableComponents last told the window's listeners.
struct EnableSpy {
    // Serves as the connection's context: when the spy goes out of scope this object dies, Qt
    // drops the connection, and the lambda can no longer reach a dead spy.
    QObject context;
    int calls = 0;
    // Starts as true, the unlocked state, so a false later proves that a signal arrived.
    bool last = true;
    EnableSpy()
    {
        QObject::connect(station().window, &QMainWindowLumo::enablingComponents, &context, [this](bool on) {
            ++calls;
            last = on;
        });
    }
};

// Picks two cursor points in the axial view while a measurement runs.
void pickTwo(const glm::vec3& a, const glm::vec3& b)
{
    // The press is given no position; the point picked is whatever m_cursorPoint holds at that
    // moment, so it must be set before each press.
    lumoControl::m_cursorPoint = a;
    press2D(station().window, station().rendererAxial(), Qt::RightButton);
    lumoControl::m_cursorPoint = b;
    press2D(station().window, station().rendererAxial(), Qt::RightButton);
}

} // namespace

TEST(AppDialogsTF, OneDialogPerVolumeTabRoutesTheDefaultTableToTheRenderers)
{
    Workstation& s = station();
    ASSERT_NE(s.window, nullptr);
    ASSERT_EQ(s.window->datasetTabs().transferFunctionDialogs().size(), 1);
    ASSERT_NE(s.renderer3D(), nullptr);
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(dialog()->getRenderer3D(), s.renderer3D());

    // ":/dicom_rmi" was loaded at construction: its 4096-entry RGBA table is
    // what the renderers of the tab hold.
    lumoRender2D* axial = s.rendererAxial();
    ASSERT_NE(axial, nullptr);
    ASSERT_NE(axial->getTransferFunction(), nullptr);
    EXPECT_EQ(axial->getTransferFunction()->getSize(), 4096);
    // Equal bytes on both sides show that the table was sent unchanged, not merely that one of the
    // right size arrived.
    EXPECT_EQ(rendererTable(), editorTable());
    // Grey ramp: entry 0 black and transparent, the last entry nearly white.
    const QByteArray table = rendererTable();
    ASSERT_EQ(table.size(), 16384);
    // Byte 0 is the red of entry 0 and byte 3 its opacity; byte 16380 is 4 * 4095, the red of the
    // last entry.
    EXPECT_EQ(static_cast<unsigned char>(table[0]), 0);
    EXPECT_EQ(static_cast<unsigned char>(table[3]), 0);
    EXPECT_GT(static_cast<unsigned char>(table[16380]), 240);
}

TEST(AppDialogsTF, PlaceAboveCentresTheDialogOverTheButton)
{
    QDialogTF* d = dialog();
    // Taken before the move, because the expected position depends on it and the move must not
    // resize the dialog.
    const QSize size = d->size();
    d->placeAbove(QPoint(300, 500), 41);
    // Integer division puts the button's centre at 300 + 20 = 320; a dialog 400 wide would start
    // at 320 - 200 = 120. Its lower edge ends at y = 500, the top of the button.
    EXPECT_EQ(d->geometry().left(), 300 + 41 / 2 - size.width() / 2);
    EXPECT_EQ(d->geometry().top(), 500 - size.height());
    EXPECT_EQ(d->size(), size);
}

TEST(AppDialogsTF, SaveThenLoadRoundTripsByteForByteAndTheTableReachesTheRenderer)
{
    Workstation& s = station();
    const QString first = scratch("first.tff");
    const QString second = scratch("second.tff");
    const QString ramp = scratch("opaque_ramp.tff");

    {
        // The script gets its own block in each exchange, so its requests are counted from zero
        // and no reply is left for the next one.
        lumoDialogScript script;
        script.then(lumoDialogRequest::SaveFileName, lumoDialogReply::acceptText(first));
        dialog()->saveTF();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().filter, QString("Transferfunctions *.tff"));
    }
    const QByteArray saved = readAll(first);
    // Needed for the comparison at the end: two files that could not be read would also be equal.
    ASSERT_FALSE(saved.isEmpty());
    // A curve is a point count followed by one "x y" line per point. y runs downwards, 1 for none
    // and 0 for full, so the points 0 1 and 1 0 make a rising ramp.
    EXPECT_TRUE(saved.startsWith("2\n0 1\n1 0\n")) << saved.constData();

    // A different function (full opacity everywhere) first, so the load of
    // the saved file has something to change.
    writeFile(ramp, "2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 0\n1 0\n");
    // Rendered while the saved function is still active, so the same image must return once that
    // file is loaded again.
    const QImage before = renderView(s.view3D());
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(ramp));
        dialog()->loadTF();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, QString("Abrir Arquivo TransferFunction"));
        EXPECT_EQ(script.last().filter, QString("Transferfunctions *.tff"));
    }
    EXPECT_EQ(rendererTable(), editorTable());
    const QByteArray opaque = rendererTable();
    ASSERT_EQ(opaque.size(), 16384);
    // The fourth curve of the ramp file is the opacity; its y is 0 at both ends, which makes even
    // entry 0 opaque where the default has 0.
    EXPECT_GT(static_cast<unsigned char>(opaque[3]), 200);   // opacity of entry 0
    const QImage opaqueImage = renderView(s.view3D());
    EXPECT_GT(differingPixels(before, opaqueImage), 0) << "a new table must change the 3D view";

    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(first));
        dialog()->loadTF();
    }
    EXPECT_EQ(rendererTable(), editorTable());
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::SaveFileName, lumoDialogReply::acceptText(second));
        dialog()->saveTF();
    }
    // Saving what was loaded must give the same bytes, so neither reading nor writing may round or
    // reorder the points.
    EXPECT_EQ(readAll(second), saved);
    EXPECT_EQ(differingPixels(before, renderView(s.view3D())), 0);

    // Cancelling either file dialog changes nothing.
    const QByteArray table = rendererTable();
    {
        lumoDialogScript script;
        // One refusal for the load and one for the save. No request kind is named, so the replies
        // are taken simply in order.
        script.then(lumoDialogReply::reject()).then(lumoDialogReply::reject());
        dialog()->loadTF();
        dialog()->saveTF();
    }
    EXPECT_EQ(rendererTable(), table);
}

TEST(AppDialogsTF, AFileThatCannotBeReadKeepsTheCurvesAndTellsTheUser)
{
    const QString good = scratch("good.tff");
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::SaveFileName, lumoDialogReply::acceptText(good));
        dialog()->saveTF();
    }
    // Half of this text serves as the truncated file, so it has to be long enough for the cut to
    // fall inside the curves.
    const QByteArray text = readAll(good);
    ASSERT_GT(text.size(), 20);

    struct Case {
        const char* name;
        // The second case is well formed up to its fourth curve, which announces 9 points and
        // gives 2. Curves read before the fault must not be applied either.
        QByteArray bytes;
    } cases[] = {
        {"truncated.tff", text.left(text.size() / 2)},
        {"count_too_large.tff", QByteArray("2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n9\n0 1\n1 0\n")},
        {"not_numbers.tff", QByteArray("two\nlines\n")},
        {"empty.tff", QByteArray()},
    };
    const QPolygonF opacityBefore = dialog()->getGradientEditor()->opacityShade()->pointList();
    const QByteArray tableBefore = rendererTable();
    // Kept for comparing addresses only. Sending an identical table again would pass the byte
    // comparison but could show up as another object.
    const lumoTransferFunctionTable* heldBefore = station().rendererAxial()->getTransferFunction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = scratch(c.name);
        writeFile(path, c.bytes);
        lumoDialogScript script;
        // Both replies are queued up front because loadTF() does not return until its modal
        // dialogs have been answered.
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(path))
            .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        dialog()->loadTF();
        // Exactly two requests: the file dialog and a single warning, not one warning per faulty
        // curve.
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_FALSE(script.last().text.isEmpty());
        EXPECT_EQ(dialog()->getGradientEditor()->opacityShade()->pointList(), opacityBefore);
        EXPECT_EQ(rendererTable(), tableBefore);
        EXPECT_EQ(station().rendererAxial()->getTransferFunction(), heldBefore) << "no table may be sent";
    }

    // A file that cannot be opened, and a save into a missing folder.
    lumoDialogScript script;
    // Four replies for two calls, in the order in which the load and then the save will ask for
    // them.
    script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(scratch("missing.tff")))
        .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok))
        .then(lumoDialogRequest::SaveFileName, lumoDialogReply::acceptText(scratch("no/such/folder/x.tff")))
        .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    dialog()->loadTF();
    dialog()->saveTF();
    // Nothing left pending means that both calls asked for a file and both went on to warn.
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(rendererTable(), tableBefore);
}

// Huge, endless-line and garbage files through the dialog's Load button: each
// is refused with the bound it broke or the fault found, never called empty,
// and the curves and the renderers' table stay.
TEST(AppDialogsTF, HostileFilesAreRefusedWithTheBoundTheyBreak)
{
    QPushButton* load = dialog()->findChild<QPushButton*>("m_loadTFButton");
    ASSERT_NE(load, nullptr);
    const QPolygonF opacityBefore = dialog()->getGradientEditor()->opacityShade()->pointList();
    const QByteArray tableBefore = rendererTable();
    typedef lumoTest::HostileFile F;
    // Three texts are exact, while random bytes are matched on a fragment. A kind without an entry
    // makes at() throw, so a new hostile file fails the test until its message is added here.
    const std::map<F::Kind, QString> expected = {
        {F::SparseNoLineFeed, ": The file is too large: 1.2 GB; the limit is 8 MB."},
        {F::GiantLine, ": Line 1 is longer than 4096 characters."},
        {F::RandomBytes, "point count"},
        {F::ThreeGigabytes, ": The file is too large: 3 GB; the limit is 8 MB."},
    };
    for (const F& f : lumoTest::makeHostileFiles(fixtures::scratchDir("dialogs_tf_hostile"), ".tff")) {
        SCOPED_TRACE(f.name);
        lumoDialogScript script;
        script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(QString::fromStdString(f.path)))
            .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        // Goes through the button, so its connection to the load is covered too.
        load->click();
        ASSERT_EQ(script.requests().size(), 2u);
        const QString text = script.last().text;
        // The fixed sentence and the path come first and the reason follows directly after the
        // path, which is why the expected texts start with a colon.
        EXPECT_TRUE(text.startsWith("The transfer function could not be read; the current one is kept.\n" +
                                    QString::fromStdString(f.path)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(expected.at(f.kind))) << text.toStdString();
        // The message includes the path, so neither the folder nor a file may have this word in
        // its name.
        EXPECT_FALSE(text.contains("empty")) << text.toStdString();
        EXPECT_EQ(dialog()->getGradientEditor()->opacityShade()->pointList(), opacityBefore);
        EXPECT_EQ(rendererTable(), tableBefore);
    }
}

TEST(AppDialogsTF, DepthMeasureGivesTheDistanceInEachUnitAndLocksTheWindowWhilePicking)
{
    Workstation& s = station();
    QDialogTF* d = dialog();
    EnableSpy spy;
    // Drops whatever depth an earlier test left, so the plain image shows the volume without a
    // cut.
    d->stopDepthMeasure();
    const QImage plain = renderView(s.view3D());

    // Starting locks the tab bar, turns the 3D cursor on, tells the listeners to disable
    // themselves and clears the result text.
    d->startDepthMeasure();
    EXPECT_TRUE(d->isMeasuring());
    EXPECT_FALSE(tabBarEnabled());
    EXPECT_TRUE(cursorBoxChecked());
    EXPECT_FALSE(spy.last);
    EXPECT_TRUE(resultText().isEmpty());

    // Presses with another button, or of a view only, record the renderer.
    lumoControl::m_cursorPoint = glm::vec3(0.3f, 0.3f, 0.3f);
    press2D(s.window, s.rendererAxial(), Qt::LeftButton);
    // The left button must not count as a pick even while measuring, though it does set the
    // renderer the dialog refers to.
    EXPECT_EQ(d->getPickCount(), 0);
    EXPECT_EQ(d->getRenderer2D(), s.rendererAxial());

    // 16 mm cube: model x from -1 to 0.5625 is 12.5 mm.
    lumoControl::m_cursorPoint = glm::vec3(-1.0f, 0.0f, 0.0f);
    press2D(s.window, s.rendererAxial(), Qt::RightButton);
    EXPECT_EQ(d->getPickCount(), 1);
    // One pick is enough to switch on the line in both views; the lock stays until the second
    // pick.
    EXPECT_TRUE(s.rendererAxial()->getMeasureLine()->getEnable());
    EXPECT_TRUE(s.renderer3D()->getMeasureLine()->getEnable());
    EXPECT_FALSE(tabBarEnabled());

    lumoControl::m_cursorPoint = glm::vec3(0.5625f, 0.0f, 0.0f);
    press2D(s.window, s.rendererAxial(), Qt::RightButton);
    // The second pick ends the measurement by itself: the picks are dropped and the window is
    // unlocked, while the depth stays.
    EXPECT_FALSE(d->isMeasuring());
    EXPECT_EQ(d->getPickCount(), 0);
    // Model space is 2 units wide for 16 mm, so one unit is 8 mm: 1.5625 * 8 = 12.5. The fraction
    // is that depth over the cube's side, 12.5 / 16 = 0.78125.
    EXPECT_FLOAT_EQ(d->getDepth(), 12.5f);
    EXPECT_FLOAT_EQ(d->getDepthFraction(), 0.78125f);
    EXPECT_EQ(resultText(), QString("12.5"));
    EXPECT_TRUE(tabBarEnabled());
    EXPECT_FALSE(cursorBoxChecked());
    EXPECT_TRUE(spy.last);

    struct Unit {
        const char* units;
        const char* text;
    } units[] = {{"cm.", "1.25"}, {"mts.", "0.0125"}, {"mm.", "12.5"}};
    auto* combo = d->findChild<QComboBox*>("m_comboBoxMeasureUnits");
    for (const Unit& u : units) {
        combo->setCurrentText(u.units);
        EXPECT_EQ(d->getUnits(), QString(u.units));
        EXPECT_EQ(resultText(), QString(u.text)) << u.units;
    }

    // Apply makes the measured depth transparent in the 3D view; Reset
    // brings the plain view back.
    d->applyDepthMeaured();
    const QImage applied = renderView(s.view3D());
    EXPECT_GT(differingPixels(plain, applied), 0);
    d->stopDepthMeasure();
    // A reset shows "0", unlike a start, which leaves the text empty.
    EXPECT_EQ(resultText(), QString("0"));
    EXPECT_FLOAT_EQ(d->getDepth(), 0.0f);
    EXPECT_EQ(differingPixels(plain, renderView(s.view3D())), 0);

    // Apply while the text reads "0" does nothing.
    d->applyDepthMeaured();
    EXPECT_EQ(differingPixels(plain, renderView(s.view3D())), 0);
}

TEST(AppDialogsTF, ApplyHideOrCloseDuringAPickEndTheMeasurementAndUnlockTheWindow)
{
    Workstation& s = station();
    QDialogTF* d = dialog();
    EnableSpy spy;
    d->stopDepthMeasure();
    const QImage plain = renderView(s.view3D());

    // Apply keeps the depth measured before the pick began and applies it;
    // hiding or closing the dialog resets.
    enum Ending { Apply, Hide, Close, ApplyButton };
    for (Ending ending : {Apply, Hide, Close, ApplyButton}) {
        SCOPED_TRACE(static_cast<int>(ending));
        const bool applies = ending == Apply || ending == ApplyButton;
        // This slot toggles the dialog: here it must show it, and in the Hide case the same call
        // hides it.
        s.window->on_m_pushButton_FT_clicked();
        ASSERT_TRUE(d->isVisible());
        // Removes the depth that an Apply in the round before left in the 3D view.
        d->stopDepthMeasure();
        d->startDepthMeasure();
        // Half a model unit along y is 0.5 * 8 = 4 mm, the depth that the next, unfinished pick
        // must not overwrite.
        pickTwo(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.5f, 0.0f));
        ASSERT_FLOAT_EQ(d->getDepth(), 4.0f);
        // Starts a second measurement and gives it one point only, so the ending below arrives in
        // the middle of a pick.
        d->startDepthMeasure();
        lumoControl::m_cursorPoint = glm::vec3(-0.5f, 0.0f, 0.0f);
        press2D(s.window, s.rendererAxial(), Qt::RightButton);
        ASSERT_EQ(d->getPickCount(), 1);
        ASSERT_FALSE(tabBarEnabled());
        ASSERT_FALSE(spy.last);

        switch (ending) {
        case Apply: d->applyDepthMeaured(); break;
        case Hide: s.window->on_m_pushButton_FT_clicked(); break;
        case Close: d->close(); break;
        case ApplyButton: {
            // The tool's buttons work only while its group box is checked.
            auto* box = d->findChild<QGroupBox*>("m_groupBoxDepthMeasuringTool");
            box->setChecked(true);
            d->findChild<QPushButton*>("m_buttonApplyDepthMeasured")->click();
            // Puts the group box back as it was found, with its buttons disabled.
            box->setChecked(false);
            break;
        }
        }
        // Whatever the ending, the lock, the cursor box, the picks and both lines must be cleared;
        // only the depth, its text and the 3D view depend on which ending it was.
        EXPECT_FALSE(d->isMeasuring());
        EXPECT_EQ(d->getPickCount(), 0);
        EXPECT_TRUE(d->getPicks().empty());
        EXPECT_TRUE(tabBarEnabled());
        EXPECT_TRUE(spy.last);
        EXPECT_FALSE(cursorBoxChecked());
        EXPECT_FALSE(s.rendererAxial()->getMeasureLine()->getEnable());
        EXPECT_FALSE(s.renderer3D()->getMeasureLine()->getEnable());
        EXPECT_EQ(resultText(), QString(applies ? "4" : "0"));
        EXPECT_FLOAT_EQ(d->getDepth(), applies ? 4.0f : 0.0f);
        // Compares two booleans: the view differs from the plain one exactly when the 4 mm were
        // applied.
        EXPECT_EQ(differingPixels(plain, renderView(s.view3D())) > 0, applies);
        // Both Apply endings leave the dialog open; without this the toggle at the top of the next
        // round would hide it.
        if (d->isVisible())
            d->hide();

        // A later press picks nothing.
        press2D(s.window, s.rendererAxial(), Qt::RightButton);
        // With no measurement running a right press is just a press in the view, so the count
        // stays at 0.
        EXPECT_EQ(d->getPickCount(), 0);
    }

    // A finished measurement survives hiding: only a pick in progress resets.
    s.window->on_m_pushButton_FT_clicked();
    d->startDepthMeasure();
    pickTwo(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.5f, 0.0f));
    // Here the toggle hides the dialog after the second pick, when nothing is in progress any
    // more.
    s.window->on_m_pushButton_FT_clicked();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FLOAT_EQ(d->getDepth(), 4.0f);
    EXPECT_EQ(resultText(), QString("4"));
    // The depth has survived on purpose, so it is reset here for the tests that follow.
    d->stopDepthMeasure();
}

TEST(AppDialogsTF, ATabChangeClosesTheDialogAndNoTabClearsItsRenderer)
{
    Workstation& s = station();
    QDialogTF* d = dialog();
    s.window->on_m_pushButton_FT_clicked();
    ASSERT_TRUE(d->isVisible());
    // The signal is emitted by hand with the index already current, so the dialog must close on
    // the signal itself, not on a change of number.
    emit s.window->tabModalityChanged(0);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->getRenderer3D(), s.renderer3D());

    // Index -1 stands for no tab. The dialog must let go of its renderer then, as the views of a
    // closed tab may be gone.
    emit s.window->tabModalityChanged(-1);
    EXPECT_EQ(d->getRenderer3D(), nullptr);

    // Gives the shared dialog its renderer back, which also shows that the link is restored after
    // having been null.
    emit s.window->tabModalityChanged(0);
    EXPECT_EQ(d->getRenderer3D(), s.renderer3D());
}
