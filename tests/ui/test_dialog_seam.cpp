// The seam of modal dialogs: scripted answers in tests, real Qt dialogs
// otherwise.
#include "ui/lumoDialogScript.h"
#include "ui/lumoDialogs.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoWhenModal.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Checks the lumoDialogs functions in both of their modes. While a lumoDialogScript is alive it is
// the responder: a call takes the next queued reply, returns what the dialog would have returned
// and leaves a request that the test can read back. With no responder, a real Qt dialog opens and
// blocks, so the tests pass withModal or WhenModal a callback that acts on the dialog from inside
// its modal loop. The responder is shared by the whole program, so each script lives in a scope
// that ends before real dialogs are expected. A FailureLog does the same for the failure handler,
// turning script failures into messages to compare.
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// Collects the failures of scripts instead of ending the program.
struct FailureLog {
    // Kept in the order reported; the tests look messages up by index.
    QStringList messages;
    // The handler that was set before, put back by the destructor.
    lumoDialogScript::FailureHandler previous;
    // The lambda holds this, so the log must stay where it is and outlive each script that may
    // report to it. A script can still report from its destructor, for answers nobody asked for.
    FailureLog()
    {
        previous = lumoDialogScript::setFailureHandler([this](const QString& m) { messages << m; });
    }
    ~FailureLog() { lumoDialogScript::setFailureHandler(previous); }
};

using lumoTest::WhenModal;
using lumoTest::withModal;

// sendEvent delivers the key before it returns, so the dialog has already handled Escape when the
// caller goes on. A box that has no escape button simply stays open.
void pressEscape(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST(DialogSeam, ScriptedMessageBoxesRecordWhatTheUserSawAndReturnTheButton)
{
    // One pointer type lets a single table drive all four box functions. Default arguments are not
    // part of a function's type, so each function needs a form with exactly these five parameters.
    typedef QMessageBox::StandardButton (*Box)(QWidget*, const QString&, const QString&,
                                               QMessageBox::StandardButtons, QMessageBox::StandardButton);
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButtons yesCancel = QMessageBox::Yes | QMessageBox::Cancel;
    const QMessageBox::StandardButtons yesNoCancel = yesNo | QMessageBox::Cancel;
    struct Case {
        Box box;
        R::Kind kind;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        // What the scripted user does: press a button, or reject as Escape would.
        A reply;
        // What the call must return. For a reject it is the button that Escape stands for, such as
        // No for Yes and No, or Ok when Ok is the only button.
        QMessageBox::StandardButton result;
    } cases[] = {
        {&lumoDialogs::information, R::Information, QMessageBox::Ok, QMessageBox::NoButton,
         A::press(QMessageBox::Ok), QMessageBox::Ok},
        {&lumoDialogs::information, R::Information, yesCancel, QMessageBox::Cancel,
         A::press(QMessageBox::Yes), QMessageBox::Yes},
        {&lumoDialogs::information, R::Information, yesCancel, QMessageBox::Cancel, A::reject(),
         QMessageBox::Cancel},
        {&lumoDialogs::warning, R::Warning, QMessageBox::Ok, QMessageBox::NoButton, A::reject(),
         QMessageBox::Ok},
        {&lumoDialogs::critical, R::Critical, QMessageBox::Ok | QMessageBox::Retry, QMessageBox::Retry,
         A::press(QMessageBox::Retry), QMessageBox::Retry},
        {&lumoDialogs::question, R::Question, yesNo, QMessageBox::NoButton, A::press(QMessageBox::No),
         QMessageBox::No},
        {&lumoDialogs::question, R::Question, yesNo, QMessageBox::NoButton, A::reject(), QMessageBox::No},
        {&lumoDialogs::question, R::Question, yesNoCancel, QMessageBox::Cancel, A::press(QMessageBox::No),
         QMessageBox::No},
        {&lumoDialogs::question, R::Question, yesNoCancel, QMessageBox::Cancel, A::reject(),
         QMessageBox::Cancel},
    };
    QWidget parent;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // A new script for each row, so the request count starts at zero and a reply left over
        // from one row cannot answer the next.
        lumoDialogScript script;
        script.then(c.kind, c.reply);
        EXPECT_EQ(c.box(&parent, "Alert", "Line one\nline two", c.buttons, c.defaultButton), c.result);
        // Ends the test if nothing was recorded, because the checks below read the last request.
        ASSERT_EQ(script.requests().size(), 1u);
        // Refers to the request held by the script, so it is good only until the script goes at
        // the end of the row.
        const R& seen = script.last();
        EXPECT_EQ(seen.kind, c.kind);
        EXPECT_EQ(seen.parent, &parent);
        EXPECT_EQ(seen.title, "Alert");
        EXPECT_EQ(seen.text, "Line one\nline two");
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(script.pending(), 0);
    }

    // Default buttons as Qt's: Ok for information, Yes and No for questions.
    lumoDialogScript script;
    // Replies queued without a dialog kind fit whichever dialog asks next; they are used in the
    // order given, Ok for the information box and Yes for the question.
    script.then(A::press(QMessageBox::Ok)).then(A::press(QMessageBox::Yes));
    lumoDialogs::information(nullptr, "Information", "Done.");
    EXPECT_EQ(lumoDialogs::question(nullptr, "Question", "Go on?"), QMessageBox::Yes);
    EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(script.requests()[1].buttons, yesNo);

    // The plain box: no title of its own, one Ok button.
    script.then(R::Message, A::press(QMessageBox::Ok));
    lumoDialogs::message(nullptr, "Please select a row first!");
    EXPECT_EQ(script.last().kind, R::Message);
    EXPECT_EQ(script.last().title, "");
    EXPECT_EQ(script.last().text, "Please select a row first!");
    EXPECT_EQ(script.last().buttons, QMessageBox::Ok);
}

// Escape (or the window's close button) returns what a real QMessageBox returns.
TEST(DialogSeam, EscapeAnswerMatchesTheRealMessageBox)
{
    // Qt takes Cancel as the escape button, or a lone button, or else a single button with the
    // reject role, or else a single one with the no role. Abort, Close and No has two reject
    // buttons, so No answers; Save with Discard, and Abort with Close, have no escape button at
    // all.
    const QMessageBox::StandardButtons sets[] = {
        QMessageBox::Ok,
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::Yes | QMessageBox::Cancel,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
        QMessageBox::Ok | QMessageBox::Close,
        QMessageBox::Save | QMessageBox::Discard,
        QMessageBox::Abort | QMessageBox::Close | QMessageBox::No,
        QMessageBox::Abort | QMessageBox::Close,
    };
    for (QMessageBox::StandardButtons buttons : sets) {
        SCOPED_TRACE(unsigned(buttons));
        bool stayedOpen = false;
        // Counts the calls that found a message box, so that Escape is sent just once.
        int ticks = 0;
        // Must exist before the box opens, because question() does not return until the box is
        // closed. Returning false asks to be called again, true ends the watch.
        WhenModal modal1([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            // The first call presses Escape and asks for another. If Escape closed the box, there
            // is no second call for it; if one comes, the box ignored the key.
            if (ticks++ == 0) {
                pressEscape(box);
                return false;
            }
            // Still open after Escape: close it with its first button.
            stayedOpen = true;
            // Without this click a box that ignores Escape would keep question() waiting for ever.
            box->buttons().front()->click();
            return true;
        });
        const QMessageBox::StandardButton result = lumoDialogs::question(nullptr, "Q", "Text", buttons);
        // Lets events that are still queued run before stayedOpen is read, while the variables the
        // callback refers to are still in scope.
        QApplication::processEvents();
        const QMessageBox::StandardButton expected = lumoDialogs::escapeButton(buttons);
        // NoButton means that Escape closes nothing. The result is not compared then, since it
        // comes from the click on the first button and says nothing about Escape.
        if (expected == QMessageBox::NoButton) {
            EXPECT_TRUE(stayedOpen);
        } else {
            EXPECT_FALSE(stayedOpen);
            EXPECT_EQ(result, expected);
        }
    }
}

TEST(DialogSeam, RealMessageBoxIsShownWithTitleTextAndButtons)
{
    // With a responder set, no real box would open and the callback would have nothing to act on.
    ASSERT_EQ(lumoDialogs::responder(), nullptr);
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    const QString question =
        "There is more than one image in this directory!!!. It will be necessary to create a dir "
        "\"TempFiles\" to reorganize all images.";
    // The first callable acts on the open dialog, the second opens it, and withModal returns what
    // the second one returned.
    const QMessageBox::StandardButton answer = withModal(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            // defaultButton() gives the push button itself; standardButton() turns it back into
            // the enum value that the caller passed.
            defaultButton = box->standardButton(box->defaultButton());
            // Clicked last, after the properties are copied out, because the click ends the modal
            // call that the box belongs to.
            box->button(QMessageBox::Yes)->click();
            return true;
        },
        [&] {
            return lumoDialogs::question(nullptr, "Information", question,
                                         QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        });
    EXPECT_EQ(answer, QMessageBox::Yes);
    EXPECT_EQ(title, "Information");
    EXPECT_EQ(text, question);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(defaultButton, QMessageBox::Cancel);

    // What the answers do, under the text; Escape answers as without it.
    QString informative;
    // The same question with an extra text below it. The main text, buttons and default must come
    // out as before, and the extra text must appear only as the informative text.
    const QMessageBox::StandardButton escaped = withModal(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            text = box->text();
            informative = box->informativeText();
            buttons = box->standardButtons();
            defaultButton = box->standardButton(box->defaultButton());
            // The buttons are Yes and Cancel, so Escape must return Cancel. No second try is made
            // here: the callback reports that it is done at once.
            pressEscape(box);
            return true;
        },
        [&] {
            return lumoDialogs::question(nullptr, "Information", question, QMessageBox::Yes | QMessageBox::Cancel,
                                         QMessageBox::Cancel, "Yes copies each series.");
        });
    EXPECT_EQ(escaped, QMessageBox::Cancel);
    EXPECT_EQ(text, question);
    EXPECT_EQ(informative, "Yes copies each series.");
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(defaultButton, QMessageBox::Cancel);

    // The plain box is a real box too.
    QString plainText;
    // The 0 returned by the opening callable only gives withModal something to pass back; nobody
    // reads it.
    withModal(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            plainText = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        },
        [&] {
            lumoDialogs::message(nullptr, "Please select a row first!");
            return 0;
        });
    EXPECT_EQ(plainText, "Please select a row first!");
}

// A path longer than a line wraps inside a box of ordinary width, is shown
// whole, and is copied whole.
TEST(DialogSeam, LongPathsWrapInANarrowBoxAndAreCopiedWhole)
{
    QString path;
    // The piece is 62 characters long, so ten of them are joined, 620 characters, before the file
    // name is added.
    while (path.size() < 600)
        path += "/home/radiology/studies/2024-03-11_patient-0042_head-ct_series";
    path += "/transfer-function.tff";
    // The second text has a run of 255 equal letters with no slash, space or dash, so wrapping at
    // separators alone would not keep the box narrow.
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"a long path", "The folder of " + path + " cannot be written: No such file or directory."},
        {"a long name without separators", "The file " + QString(255, 'n') + ".txt could not be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by the closeMessageBox callback while the box is open, then read after the box is
        // gone.
        lumoTest::ShownMessageBox shown;
        withModal(lumoTest::closeMessageBox(shown), [&] { return lumoDialogs::warning(nullptr, "Alert", c.text); });
        // If no box was seen, the other fields hold no measurements worth checking.
        ASSERT_TRUE(shown.seen);
        // A box of plain text is at most half the screen wide, and 500 pixels.
        EXPECT_LE(shown.width, std::min(shown.screenWidth / 2, 500)) << "screen " << shown.screenWidth;
        // Zero-width spaces may be put into the shown text as places to break a long word. They
        // are taken out here so that the comparison covers only the characters that the caller
        // passed.
        EXPECT_EQ(QString(shown.text).remove(QChar(0x200B)), c.text);
        ASSERT_TRUE(shown.selectable);
        // Compared without removing anything: a zero-width space left in a copied path would make
        // it a different path.
        EXPECT_EQ(shown.copied, c.text);
    }
}

TEST(DialogSeam, RealFileInputAndColourDialogs)
{
    ASSERT_EQ(lumoDialogs::responder(), nullptr);
    // Cleaned on both sides of the later comparison, so that a trailing slash in the system's
    // temporary path makes no difference.
    const QString dir = QDir::cleanPath(QDir::tempPath());

    QString caption;
    QFileDialog::Options options;
    const QString chosen = withModal(
        [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return false;
            caption = d->windowTitle();
            options = d->options();
            d->setDirectory(dir);
            // accept() is protected in QFileDialog but public in QDialog. The call goes through
            // the base class and, being virtual, still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();
            return true;
        },
        [&] {
            return lumoDialogs::getExistingDirectory(
                nullptr, "Select a directory to create \"TempFiles\" directory.", QDir::currentPath(),
                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        });
    EXPECT_EQ(QDir::cleanPath(chosen), dir);
    EXPECT_EQ(caption, "Select a directory to create \"TempFiles\" directory.");
    // Tested flag by flag and not for equality, so the real dialog may carry further options.
    EXPECT_TRUE(options & QFileDialog::ShowDirsOnly);
    EXPECT_TRUE(options & QFileDialog::DontResolveSymlinks);

    QString label;
    bool ok = false;
    const QString typed = withModal(
        [&](QWidget* w) {
            auto* d = qobject_cast<QInputDialog*>(w);
            if (!d)
                return false;
            label = d->labelText();
            // Replaces the initial text "old", so the returned text shows that the edit was used
            // and not the default.
            d->setTextValue("Nasion");
            d->accept();
            return true;
        },
        [&] { return lumoDialogs::getText(nullptr, "Edit Label", "Label:", QLineEdit::Normal, "old", &ok); });
    EXPECT_EQ(typed, "Nasion");
    EXPECT_TRUE(ok);
    EXPECT_EQ(label, "Label:");

    const int radius = withModal(
        [&](QWidget* w) {
            auto* d = qobject_cast<QInputDialog*>(w);
            if (!d)
                return false;
            // A cancelled number dialog returns the initial value, 7, and sets ok to false. ok is
            // still true from the text dialog above, so the check shows that it was written.
            d->reject();
            return true;
        },
        [&] { return lumoDialogs::getInt(nullptr, "Size", "Radius:", 7, 0, 10, 1, &ok); });
    EXPECT_EQ(radius, 7);
    EXPECT_FALSE(ok);

    const QColor color = withModal(
        [&](QWidget* w) {
            auto* d = qobject_cast<QColorDialog*>(w);
            if (!d)
                return false;
            // Differs from the white that the dialog starts with, so getting it back proves that
            // the choice was returned.
            d->setCurrentColor(QColor(10, 200, 30));
            d->accept();
            return true;
        },
        [&] { return lumoDialogs::getColor(Qt::white, nullptr); });
    EXPECT_EQ(color, QColor(10, 200, 30));
}

TEST(DialogSeam, ScriptedFileDialogs)
{
    const QString filter = "Text files (*.txt);;Dat files (*.dat);;All files (*.*)";
    lumoDialogScript script;
    // All four answers are queued before the first call. Each names its dialog kind, so a call
    // made out of order would be reported as a failure.
    script.then(R::SaveFileName, A::acceptText("/data/points.dat", "Dat files (*.dat)"))
        .then(R::OpenFileName, A::reject())
        .then(R::ExistingDirectory, A::acceptText("/data/parent"))
        .then(R::ExistingDirectory, A::reject());

    // Goes in as the filter selected at the start and comes out as the one the user picked.
    QString selected = "Text files (*.txt)";
    EXPECT_EQ(lumoDialogs::getSaveFileName(nullptr, "Save markers", "/work", filter, &selected),
              "/data/points.dat");
    EXPECT_EQ(selected, "Dat files (*.dat)");
    // Copied and not referred to, because later calls add requests to the script.
    const R save = script.last();
    EXPECT_EQ(save.title, "Save markers");
    EXPECT_EQ(save.directory, "/work");
    EXPECT_EQ(save.filter, filter);
    // The request keeps the filter as it was when the dialog opened, not the one that the reply
    // then chose.
    EXPECT_EQ(save.selectedFilter, "Text files (*.txt)");

    selected = "Text files (*.txt)";
    // A cancelled dialog returns an empty name and leaves the caller's selected filter untouched.
    EXPECT_EQ(lumoDialogs::getOpenFileName(nullptr, "Open File", "/work", filter, &selected), "");
    EXPECT_EQ(selected, "Text files (*.txt)");

    const QFileDialog::Options dirOptions = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
    EXPECT_EQ(lumoDialogs::getExistingDirectory(nullptr, "Pick", "/work", dirOptions), "/data/parent");
    EXPECT_EQ(script.last().fileOptions, dirOptions);
    EXPECT_EQ(lumoDialogs::getExistingDirectory(nullptr, "Pick"), "");
    // With no options passed, the call asks for ShowDirsOnly alone.
    EXPECT_EQ(script.last().fileOptions, QFileDialog::ShowDirsOnly);
    EXPECT_EQ(script.requests().size(), 4u);
}

TEST(DialogSeam, ScriptedInputAndColourDialogsReturnWhatQtWould)
{
    lumoDialogScript script;
    // Shared by all rows: the callables write it through their references, and the loop sets it
    // before each call.
    bool ok = false;
    struct Case {
        A reply;
        // The result is wrapped in a QVariant so that text, whole numbers, reals and colours fit
        // in one table.
        std::function<QVariant()> call;
        QVariant result;
        bool ok;
    } cases[] = {
        {A::acceptText(QString("Inion")),
         [&] { return QVariant(lumoDialogs::getText(nullptr, "Edit Label", "Label:", QLineEdit::Normal, "old", &ok)); },
         QString("Inion"), true},
        {A::reject(),
         [&] { return QVariant(lumoDialogs::getText(nullptr, "Edit Label", "Label:", QLineEdit::Normal, "old", &ok)); },
         QString(), false},
        {A::acceptInt(4), [&] { return QVariant(lumoDialogs::getInt(nullptr, "N", "Points:", 2, 1, 9, 1, &ok)); }, 4, true},
        {A::acceptInt(40), [&] { return QVariant(lumoDialogs::getInt(nullptr, "N", "Points:", 2, 1, 9, 1, &ok)); }, 9, true},
        {A::reject(), [&] { return QVariant(lumoDialogs::getInt(nullptr, "N", "Points:", 2, 1, 9, 1, &ok)); }, 2, false},
        {A::acceptDouble(-3.5), [&] { return QVariant(lumoDialogs::getDouble(nullptr, "W", "Width:", 1.0, -2.0, 2.0, 2, &ok)); },
         -2.0, true},
        {A::reject(), [&] { return QVariant(lumoDialogs::getDouble(nullptr, "W", "Width:", 1.0, -2.0, 2.0, 2, &ok)); },
         1.0, false},
        {A::acceptText(QString("COM3")),
         [&] { return QVariant(lumoDialogs::getItem(nullptr, "Port", "Port:", {"COM1", "COM3"}, 0, false, &ok)); },
         QString("COM3"), true},
        {A::reject(),
         [&] { return QVariant(lumoDialogs::getItem(nullptr, "Port", "Port:", {"COM1", "COM3"}, 1, false, &ok)); },
         QString("COM3"), false},
        {A::acceptColor(QColor(Qt::red)), [&] { ok = true; return QVariant(lumoDialogs::getColor(Qt::white, nullptr, "Colour")); },
         QColor(Qt::red), true},
        {A::reject(), [&] { ok = false; return QVariant(lumoDialogs::getColor(Qt::white, nullptr)); }, QColor(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // The script lives through all rows and gets one reply per row, so the index of a request
        // is the index of its row.
        script.then(c.reply);
        // Set to the opposite of what is expected, so a call that forgets to write ok fails. The
        // colour dialog has no ok argument; its callables set the flag themselves.
        ok = !c.ok;
        // Accepted numbers are limited to the dialog's range: 40 in 1 to 9 gives 9, and -3.5 in -2
        // to 2 gives -2. A rejected item list returns its current item, here index 1, "COM3".
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_EQ(script.requests()[0].kind, R::Text);
    EXPECT_EQ(script.requests()[0].textValue, "old");
    EXPECT_EQ(script.requests()[2].kind, R::Int);
    EXPECT_EQ(script.requests()[2].minimum, 1);
    EXPECT_EQ(script.requests()[2].maximum, 9);
    EXPECT_EQ(script.requests()[7].items, (QStringList{"COM1", "COM3"}));
    EXPECT_FALSE(script.requests()[7].editable);
    EXPECT_EQ(script.requests()[9].color, QColor(Qt::white));
    EXPECT_EQ(script.requests()[9].title, "Colour");
}

TEST(DialogSeam, AnswersThatNoUserCouldGiveAreFailures)
{
    // Made before the script and destroyed after it, so that it also receives what the script
    // reports on its way out.
    FailureLog log;
    {
        lumoDialogScript script;
        // Unscripted: closed as by Escape.
        EXPECT_EQ(lumoDialogs::question(nullptr, "Question", "Delete?"), QMessageBox::No);
        ASSERT_EQ(log.messages.size(), 1);
        EXPECT_TRUE(log.messages[0].contains("unscripted question dialog \"Question\" / \"Delete?\""));

        // The wrong kind is reported and the directory dialog acts as cancelled. The Yes is used
        // up all the same, or the next question would return it.
        script.then(R::Question, A::press(QMessageBox::Yes));
        EXPECT_EQ(lumoDialogs::getExistingDirectory(nullptr, "Pick"), "");
        // Cancel is not among the default Yes and No, so the reply is refused and the box answers
        // as for Escape, with No.
        script.then(A::press(QMessageBox::Cancel));
        EXPECT_EQ(lumoDialogs::question(nullptr, "Question", "Keep?"), QMessageBox::No);
        script.then(A::acceptText(QString("x")));
        lumoDialogs::information(nullptr, "Alert", "Hi");
        script.then(A::press(QMessageBox::Ok));
        EXPECT_EQ(lumoDialogs::getText(nullptr, "T", "L"), "");
        // A list that cannot be edited accepts only its own items; the call falls back to the
        // current item, "COM1".
        script.then(A::acceptText(QString("COM9")));
        EXPECT_EQ(lumoDialogs::getItem(nullptr, "Port", "Port:", {"COM1"}, 0, false), "COM1");
        // Yes and Ok leave Escape no button to stand for, so a real user could not close this box
        // that way.
        script.then(A::reject());
        lumoDialogs::question(nullptr, "Q", "No way out", QMessageBox::Yes | QMessageBox::Ok);
        // One failure for each of the seven calls so far.
        EXPECT_EQ(log.messages.size(), 7);

        // Editable item lists take any text.
        script.then(A::acceptText(QString("COM9")));
        EXPECT_EQ(lumoDialogs::getItem(nullptr, "Port", "Port:", {"COM1"}, 0, true), "COM9");
        EXPECT_EQ(log.messages.size(), 7);

        script.then(A::press(QMessageBox::Ok));   // never asked for
    }
    // The eighth message appears only when the script is destroyed with an answer still queued,
    // hence the check after the scope.
    ASSERT_EQ(log.messages.size(), 8);
    EXPECT_TRUE(log.messages[1].contains("answer for a question dialog given to the directory dialog"));
    EXPECT_TRUE(log.messages[2].contains("is not offered"));
    EXPECT_TRUE(log.messages[3].contains("takes a button"));
    EXPECT_TRUE(log.messages[4].contains("a button answer given to the text input dialog"));
    EXPECT_TRUE(log.messages[5].contains("\"COM9\" is not an item"));
    EXPECT_TRUE(log.messages[6].contains("cannot be closed"));
    EXPECT_TRUE(log.messages[7].contains("1 scripted answer(s) were never asked for"));
}

TEST(DialogSeamDeathTest, UnscriptedDialogEndsTheTestProgramByDefault)
{
    // This style runs the test program anew for the child process instead of going on from a bare
    // fork, which matters once the application may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A null handler brings back the default one, which ends the program. The block runs in the
    // child process, so the handler of this process does not change; the text is matched against
    // the child's error output.
    EXPECT_DEATH(
        {
            lumoDialogScript::setFailureHandler(nullptr);
            lumoDialogScript script;
            lumoDialogs::warning(nullptr, "Alert Conexion", "No port");
        },
        "unscripted warning dialog \"Alert Conexion\" / \"No port\"");
}

TEST(DialogSeam, ScriptsNestAndRestoreTheRealDialogs)
{
    EXPECT_EQ(lumoDialogs::responder(), nullptr);
    {
        lumoDialogScript outer;
        outer.then(A::press(QMessageBox::Ok));
        {
            // Takes over as responder while the outer script keeps its queued Ok. The question
            // below must get Yes from this script, not the outer reply.
            lumoDialogScript inner;
            EXPECT_EQ(lumoDialogs::responder(), &inner);
            inner.then(A::press(QMessageBox::Yes));
            EXPECT_EQ(lumoDialogs::question(nullptr, "Q", "inner?"), QMessageBox::Yes);
        }
        EXPECT_EQ(lumoDialogs::responder(), &outer);
        lumoDialogs::information(nullptr, "I", "outer");
        // The inner question is not counted: a script records only the dialogs that it answered
        // itself.
        EXPECT_EQ(outer.requests().size(), 1u);
        EXPECT_EQ(outer.last().text, "outer");
    }
    // With no script left, calls open real dialogs again, which the other tests check before they
    // start.
    EXPECT_EQ(lumoDialogs::responder(), nullptr);
}

// Widgets and real dialogs need a QApplication, hence the Widgets setting.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.offscreen = true;
    settings.failScriptErrors = true;
}
