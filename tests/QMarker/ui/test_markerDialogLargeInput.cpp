// Large input through the marker dialog in the main window at its default
// size: labels beyond the length limit (typed and read), the dialog's width
// after a long label, and a full set of markers loaded and removed, with what
// "Remove all" gives back.
#include "../../ui/test_app_dialogs_common.h"

#include "QMarker/ui/QDialogMarker.h"
#include "tests/QMarker/ui/markerDialogShown.h"
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "QMarker/ui/lumoMarkerSet2D.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/QTextRenderer.h"
#include "ui/lumoDialogScript.h"

#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <cstddef>
#include <vector>

namespace {

using dialogsTest::Workstation;
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

Workstation& station()
{
    // Built on first use and never deleted, so all tests in this program share one window and one
    // marker dialog, and markers left by one test are still there when the next begins. A test
    // gets a known start by loading a file, which replaces the markers already in the sets.
    static Workstation* s = nullptr;
    if (s == nullptr) {
        s = new Workstation();
        s->open({"CT"}, "marker_large_input", true);
    }
    return *s;
}

QMainWindowLumo* window() { return station().window; }

// More than a getter: the last test calls it just to have the views draw their frames. button()
// goes through it too, so looking up a button has the same effect.
QDialogMarker* dialog() { return dialogsTest::shownMarkerDialog(window()); }

QPushButton* button(const char* name) { return dialog()->findChild<QPushButton*>(QString::fromLatin1(name)); }

QString scratch(const char* name)
{
    return QString::fromStdString(lumoTest::scratchDir()) + "/" + QString::fromUtf8(name);
}

// count markers; the first labelled firstLabel (else "M1"), the others M2, ...
QString writeMarkers(const char* name, int count, const QByteArray& firstLabel = QByteArray())
{
    const QString path = scratch(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 && !firstLabel.isEmpty()) ? firstLabel : "M" + QByteArray::number(i + 1);
        text += '\n';
        // Spreads the markers over [-0.5, 0.5) in x and y in a repeatable way. For i = 30, 30 * 37
        // = 1110 gives 110, so x = -0.39, and 30 * 91 = 2730 gives 730, so y = 0.23. Both repeat
        // after 1000 markers, so larger files hold markers at equal positions.
        const float x = ((i * 37) % 1000) / 1000.0f - 0.5f;
        const float y = ((i * 91) % 1000) / 1000.0f - 0.5f;
        text += QByteArray::fromStdString(vec3Text(glm::vec3(x, y, 0.25f))) + '\n';
        text += "vec4(0.000000, 0.500000, 0.000000, 1.000000)\n";
    }
    // The file is closed, and its buffer flushed, when f goes out of scope, so a caller reads the
    // complete text.
    f.write(text);
    return path;
}

// alert says whether an Information box is expected after the file name is given.
void load(const QString& path, bool alert)
{
    // The replies have to be queued before the click, because the dialogs open while click() is
    // still running.
    lumoDialogScript script;
    script.then(R::OpenFileName, A::acceptText(path));
    if (alert)
        script.then(R::Information, A::press(QMessageBox::Ok));
    button("m_pBLoadMarkers")->click();
}

// The widest a dialog may be and still show all of its buttons.
int screenWidth()
{
    return window()->screen()->availableGeometry().width();
}

} // namespace

TEST(MarkerDialogLargeInput, LabelsLongerThanTheLimitAreRefusedWhenTypedAndCutWhenRead)
{
    const QString file = writeMarkers("three.txt", 3);
    load(file, false);
    // The pointer stays in use after the second load below: a load refills this set and does not
    // put another in its place.
    lumoMarkerSet3D* set = dialog()->markerSet3D();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getNumberOfMarkers(), 3);

    const QString longest(kMaxMarkerLabelLength, QLatin1Char('a'));
    // The cases run in order on the same marker, so a refused text is compared with what the
    // accepted case before it left. The last one is two characters over the limit as typed, but
    // its line breaks go before the length is judged.
    const struct {
        const char* name;
        QString typed;
        bool refused;
    } cases[] = {
        {"at the limit", longest, false},
        {"one more", longest + "b", true},
        {"5 MB", QString(5 << 20, QLatin1Char('c')), true},
        {"at the limit after its line breaks go", longest + "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = set->getLabel(1);
        lumoDialogScript script;
        script.then(R::Text, A::acceptText(c.typed));
        if (c.refused)
            script.then(R::Information, A::press(QMessageBox::Ok));
        // Row 1, column 1 is the label cell of the second marker; rows follow the marker order.
        dialog()->tableItemDoubleClicked(dialog()->table()->item(1, 1));
        // Nothing pending means that each queued reply was asked for, so a refused label did raise
        // its alert.
        EXPECT_EQ(script.pending(), 0);
        if (c.refused) {
            EXPECT_EQ(script.last().title, "Alert");
            EXPECT_TRUE(script.last().text.startsWith(
                QStringLiteral("A label holds at most %1 characters").arg(kMaxMarkerLabelLength)))
                << script.last().text.left(200).toStdString();
            EXPECT_EQ(set->getLabel(1), before);
        } else {
            // An accepted label has to reach the 3D set, the 2D set and the table.
            EXPECT_EQ(set->getLabel(1), longest);
            EXPECT_EQ(dialog()->markerSet2D(0)->getLabel(1), longest);
            EXPECT_EQ(dialog()->table()->item(1, 1)->text(), longest);
        }
    }

    // A file's label beyond the limit is cut (whole characters) and said so.
    const QByteArray accented = QString(kMaxMarkerLabelLength + 10, QChar(0xE9)).toUtf8();
    load(writeMarkers("long label.txt", 2, accented), true);
    ASSERT_EQ(set->getNumberOfMarkers(), 2);
    // The limit counts characters, not bytes: this letter takes two bytes in UTF-8, so a cut by
    // bytes would keep only half as many.
    EXPECT_EQ(set->getLabel(0), QString(kMaxMarkerLabelLength, QChar(0xE9)));
    EXPECT_EQ(set->getLabel(1), "M2");
}

TEST(MarkerDialogLargeInput, ALongLabelKeepsTheDialogOnTheScreen)
{
    QDialogMarker* d = dialog();
    const int before = d->width();
    // The longest label line a marker file may hold.
    const QByteArray label(kMarkerFileLimits.maxLineBytes, 'W');
    lumoDialogScript script;
    // Not done through load(), since the alert's text is read from the script afterwards.
    script.then(R::OpenFileName, A::acceptText(writeMarkers("longest line.txt", 2, label)))
        .then(R::Information, A::press(QMessageBox::Ok));
    button("m_pBLoadMarkers")->click();
    EXPECT_EQ(script.pending(), 0);
    // Lets the layout settle before the widths are measured.
    dialogsTest::processEvents(100);
    ASSERT_EQ(d->markerSet3D()->getNumberOfMarkers(), 2);
    EXPECT_EQ(d->markerSet3D()->getLabel(0).size(), kMaxMarkerLabelLength);
    EXPECT_TRUE(script.last().text.contains(QStringLiteral("longer than %1 characters").arg(kMaxMarkerLabelLength)))
        << script.last().text.left(300).toStdString();
    EXPECT_LE(d->width(), screenWidth()) << "the dialog was " << before << " px wide";
    EXPECT_LE(d->frameGeometry().right(), d->screen()->availableGeometry().right() + 1);
    // Its buttons stay inside it, and the label is shown whole.
    QPushButton* removeAll = button("m_pButtonRemoveAllMarkers");
    // The point is the button's right edge, moved into the dialog's coordinates so that it
    // compares with the dialog's width.
    EXPECT_LE(removeAll->mapTo(d, QPoint(removeAll->width(), 0)).x(), d->width());
    EXPECT_GE(d->table()->columnWidth(1), d->table()->fontMetrics().horizontalAdvance(d->markerSet3D()->getLabel(0)));
    button("m_pButtonRemoveAllMarkers")->click();
}

TEST(MarkerDialogLargeInput, AFullSetLoadsAndRemoveAllFreesItsRows)
{
    load(writeMarkers("full set.txt", kMaxMarkersPerSet), false);
    QDialogMarker* d = dialog();
    lumoMarkerSet3D* set = d->markerSet3D();
    ASSERT_EQ(set->getNumberOfMarkers(), kMaxMarkersPerSet);
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ(d->markerSet2D(o)->getNumberOfMarkers(), kMaxMarkersPerSet);
    QTableWidget* table = d->table();
    ASSERT_EQ(table->rowCount(), kMaxMarkersPerSet);
    // Labels count from 1 and rows from 0, so the last row carries the full count.
    EXPECT_EQ(table->item(kMaxMarkersPerSet - 1, 1)->text(), QString("M%1").arg(kMaxMarkersPerSet));
    // The rows are items, not a widget each.
    EXPECT_LT(table->findChildren<QWidget*>().size(), 100);
    dialogsTest::processEvents(50);

    button("m_pButtonRemoveAllMarkers")->click();
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 0);
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ(d->markerSet2D(o)->getNumberOfMarkers(), 0);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_LT(table->findChildren<QWidget*>().size(), 100);
    // Draws a frame with the sets empty; no pixels are compared.
    dialogsTest::renderView(station().view3D());
}

TEST(MarkerDialogLargeInput, RemoveAllGivesBackWhatTheMarkersHeld)
{
    load(writeMarkers("held.txt", 2000), false);
    // The frames come before the first measurement, so that what drawing allocates is counted as
    // well.
    QDialogMarker* d = dialog(); // the four views drawn with the markers
    ASSERT_EQ(d->markerSet3D()->getNumberOfMarkers(), 2000);
    auto held = [d] {
        return std::vector<std::size_t>{d->markerSet3D()->heldBytes(), d->markerSet2D(0)->heldBytes(),
                                        d->markerSet2D(1)->heldBytes(), d->markerSet2D(2)->heldBytes()};
    };
    // A lower bound for each of the four sets: more than one 64-byte matrix per marker, which is
    // 128000 bytes for 2000 markers.
    for (std::size_t bytes : held())
        EXPECT_GT(bytes, 2000 * sizeof(glm::mat4));

    button("m_pButtonRemoveAllMarkers")->click();
    // Measured only after new frames, because the held bytes include what earlier frames staged
    // for drawing.
    dialog(); // the next frames
    // The records, instance and label lists, the staging of the frames and
    // the GL buffers: nothing is kept for the markers that were.
    for (std::size_t bytes : held())
        EXPECT_EQ(bytes, 0u);
}
