// Saves that fail (a disk that fills up in the middle of the write) never
// destroy the file they would replace: the transfer function, the screenshot
// and the marker files, each through its own dialog in the main window at its
// default size. Saving markers under the name of their own point list is
// refused.
#include "tests/ui/test_app_dialogs_common.h"

#include "QMarker/ui/QDialogMarker.h"
#include "tests/QMarker/ui/markerDialogShown.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "tests/support/lumoFileSizeLimit.h"
#include "tests/support/lumoWhenModal.h"
#include "ui/QDialogTF.h"
#include "ui/lumoDialogScript.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <functional>

using namespace dialogsTest;

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

Workstation& station()
{
    static Workstation* s = nullptr;
    if (!s) {
        s = new Workstation;
        s->open({"CT"}, "failed_saves", true);
    }
    return *s;
}

QMainWindowLumo* window() { return station().window; }

// An empty folder of its own for each case.
QString folder(const QString& name)
{
    const QString path = QString::fromStdString(fixtures::scratchDir("failed_saves_files")) + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString& path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The user clicks into the 3D view, which takes the focus (a screenshot is
// of the view last clicked).
void focus3DView()
{
    QWidgetOpenGL3D* view = station().view3D();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitMapped(view));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    processEvents(50);
    ASSERT_EQ(window()->getLastFocusInCurrentTab(), 0);
}

// The marker sets exist once the views are drawn.
QDialogMarker* markerDialog() { return shownMarkerDialog(window()); }

QPushButton* markerButton(const char* name)
{
    return markerDialog()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Three markers loaded through "Load file".
void loadThreeMarkers()
{
    const QString file = folder("three") + "/three.txt";
    writeFile(file, "Nasion\nvec3(0.100000, 0.200000, 0.300000)\nvec4(1.000000, 0.000000, 0.000000, 1.000000)\n"
                    "Left ear\nvec3(-0.400000, 0.000000, 0.000000)\nvec4(0.000000, 1.000000, 0.000000, 1.000000)\n"
                    "Right ear\nvec3(0.400000, 0.000000, 0.000000)\nvec4(0.000000, 0.000000, 1.000000, 1.000000)\n");
    lumoDialogScript script;
    script.then(R::OpenFileName, A::acceptText(file));
    markerButton("m_pBLoadMarkers")->click();
    ASSERT_NE(markerDialog()->markerSet3D(), nullptr);
    ASSERT_EQ(markerDialog()->markerSet3D()->getNumberOfMarkers(), 3);
}

} // namespace

TEST(FailedSaves, TransferFunctionSaveOnAFullDiskKeepsTheOldFile)
{
    QDialogTF* dialog = window()->datasetTabs().transferFunctionDialogs().value(0, nullptr);
    ASSERT_NE(dialog, nullptr);
    const QString dir = folder("tf");
    const QString file = dir + "/curves.tff";
    QByteArray old;
    for (int block = 0; block < 4; ++block) {
        old += "40\n";
        for (int i = 0; i < 40; ++i)
            old += QByteArray::number(i / 39.0) + " 0.5\n";
    }
    writeFile(file, old);
    {
        lumoTest::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file)).then(R::Warning, A::press(QMessageBox::Ok));
        dialog->saveTF();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_TRUE(script.last().text.startsWith("The transfer function could not be saved."))
            << script.last().text.toStdString();
    }
    EXPECT_EQ(readAll(file), old);
    EXPECT_EQ(entries(dir), QStringList{"curves.tff"});

    // With room on the disk the same save replaces it.
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file));
        dialog->saveTF();
        EXPECT_EQ(script.requests().size(), 1u);
    }
    EXPECT_NE(readAll(file), old);
    EXPECT_EQ(entries(dir), QStringList{"curves.tff"});
}

TEST(FailedSaves, ScreenshotOnAFullDiskKeepsTheOldPicture)
{
    QWidgetOpenGL3D* view = station().view3D();
    ASSERT_NO_FATAL_FAILURE(focus3DView());

    const QString dir = folder("shot");
    const QString file = dir + "/view.png";
    QImage oldPicture(8, 8, QImage::Format_RGB32);
    oldPicture.fill(Qt::red);
    ASSERT_TRUE(oldPicture.save(file));
    const QByteArray old = readAll(file);
    ASSERT_LT(old.size(), 1000);
    {
        lumoTest::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file)).then(R::Warning, A::press(QMessageBox::Ok));
        window()->on_m_pushButtonSaveImage_clicked();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, QString("Alert message"));
        // It says why: the disk took no more.
        EXPECT_EQ(script.last().text, "The image could not be saved to:\n" + file + "\nThe file " + file +
                                          " could not be written: File too large.");
    }
    EXPECT_EQ(readAll(file), old);
    EXPECT_EQ(entries(dir), QStringList{"view.png"});

    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file));
        window()->on_m_pushButtonSaveImage_clicked();
        EXPECT_EQ(script.requests().size(), 1u);
    }
    const QImage saved(file);
    EXPECT_EQ(saved.size(), view->size() * view->devicePixelRatio());
    EXPECT_EQ(entries(dir), QStringList{"view.png"});
}

TEST(FailedSaves, MarkerSaveOnAFullDiskKeepsTheMarkerFileAndItsPointList)
{
    loadThreeMarkers();
    const QString dir = folder("markers");
    const QString file = dir + "/session.txt";
    const QByteArray oldMarkers = "Old\nvec3(0.000000, 0.000000, 0.000000)\nvec4(0.000000, 0.000000, 0.500000, 0.500000)\n";
    const QByteArray oldPoints = "Old:\t128 128 128\n";
    writeFile(file, oldMarkers);
    writeFile(dir + "/digpts.txt", oldPoints);
    {
        lumoTest::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active());
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file)).then(R::Information, A::press(QMessageBox::Ok));
        markerButton("m_pBSaveMarkers")->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_TRUE(script.last().text.startsWith("The file was not saved.\n" + file))
            << script.last().text.toStdString();
    }
    EXPECT_EQ(readAll(file), oldMarkers);
    EXPECT_EQ(readAll(dir + "/digpts.txt"), oldPoints);
    EXPECT_EQ(entries(dir), (QStringList{"digpts.txt", "session.txt"}));

    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file));
        markerButton("m_pBSaveMarkers")->click();
        EXPECT_EQ(script.requests().size(), 1u);
    }
    EXPECT_TRUE(readAll(file).startsWith("Nasion\n"));
    EXPECT_TRUE(readAll(dir + "/digpts.txt").startsWith("Nasion:\t"));
    EXPECT_EQ(entries(dir), (QStringList{"digpts.txt", "session.txt"}));
}

// Every name the file system takes is saved: the transfer function, the
// screenshot and the markers at 255 bytes, the longest a name can be,
// with nothing left beside them.
TEST(FailedSaves, NamesAsLongAsTheFileSystemTakesAreSaved)
{
    loadThreeMarkers();
    ASSERT_NO_FATAL_FAILURE(focus3DView());
    QDialogTF* tf = window()->datasetTabs().transferFunctionDialogs().value(0, nullptr);
    ASSERT_NE(tf, nullptr);
    const struct
    {
        const char* name;
        const char* suffix;
        std::function<void()> save;
        QStringList beside; // written with it
    } cases[] = {
        {"transfer function", ".tff", [&] { tf->saveTF(); }, {}},
        {"screenshot", ".png", [&] { window()->on_m_pushButtonSaveImage_clicked(); }, {}},
        {"markers", ".txt", [&] { markerButton("m_pBSaveMarkers")->click(); }, {"digpts.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(QString(QString("long_") + c.name).replace(' ', '_'));
        const QString name = QString(255 - static_cast<int>(qstrlen(c.suffix)), 'n') + c.suffix;
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        const QString file = dir + "/" + name;
        {
            lumoDialogScript script;
            script.then(R::SaveFileName, A::acceptText(file));
            c.save();
            EXPECT_EQ(script.requests().size(), 1u) << script.last().text.toStdString();
        }
        EXPECT_FALSE(readAll(file).isEmpty());
        QStringList expected = c.beside;
        expected << name;
        expected.sort();
        EXPECT_EQ(entries(dir), expected);
    }
}

// The alert of a failed save is as narrow as any other, however long the
// path it names, and it names the whole path.
TEST(FailedSaves, TheAlertOfALongPathWrapsIt)
{
    ASSERT_NO_FATAL_FAILURE(focus3DView());

    QString file = folder("long_path");
    while (file.size() < 600)
        file += "/no-such-folder-of-a-study";
    file += "/view.png";
    // The name as chosen in the file dialog; the alert is the real one.
    lumoTest::ShownMessageBox shown;
    const bool saved = lumoTest::withModal(lumoTest::closeMessageBox(shown),
                                           [&] { return window()->setSaveImageToFileIntoWidget(file); });
    EXPECT_FALSE(saved);
    ASSERT_TRUE(shown.seen);
    // A box of plain text is at most half the screen wide, and 500 pixels.
    EXPECT_LE(shown.width, std::min(shown.screenWidth / 2, 500)) << "screen " << shown.screenWidth;
    const QString text = QString(shown.text).remove(QChar(0x200B));
    EXPECT_TRUE(text.startsWith("The image could not be saved to:\n" + file + "\n")) << text.toStdString();
    EXPECT_TRUE(shown.copied.contains(file)) << shown.copied.toStdString();
}

// The point list beside a marker file is "digpts.txt": a marker file of that
// name (or one reached through a link of another name) would be replaced by
// it. Such a name is refused and nothing is written.
TEST(FailedSaves, MarkersAreNeverSavedAsTheirOwnPointList)
{
    loadThreeMarkers();
    const QByteArray old = "Kept\nvec3(0.000000, 0.000000, 0.000000)\nvec4(0.000000, 0.000000, 0.500000, 0.500000)\n";
    const struct {
        const char* name;
        const char* chosen;   // relative to the case's folder
        const char* link;     // made beside it, pointing at digpts.txt
    } cases[] = {
        {"the name itself", "digpts.txt", nullptr},
        {"through a sub-folder and back", "sub/../digpts.txt", nullptr},
        {"a link to the list", "markers.txt", "markers.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(QString::fromLatin1(c.name).replace(' ', '_'));
        QDir().mkpath(dir + "/sub");
        writeFile(dir + "/digpts.txt", old);
        if (c.link) {
            ASSERT_TRUE(QFile::link("digpts.txt", dir + "/" + c.link));
        }
        const QStringList before = entries(dir);
        const QString chosen = dir + "/" + c.chosen;
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(chosen)).then(R::Information, A::press(QMessageBox::Ok));
        markerButton("m_pBSaveMarkers")->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, QString("Alert"));
        EXPECT_TRUE(script.last().text.startsWith("The file was not saved.\n")) << script.last().text.toStdString();
        EXPECT_TRUE(script.last().text.contains("digpts.txt")) << script.last().text.toStdString();
        EXPECT_EQ(readAll(dir + "/digpts.txt"), old);
        EXPECT_EQ(entries(dir), before);
    }
    EXPECT_EQ(markerDialog()->markerSet3D()->getNumberOfMarkers(), 3);

    // Any other name in that folder is saved, with the list beside it.
    const QString dir = folder("another_name");
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(dir + "/digpts.txt.markers"));
        markerButton("m_pBSaveMarkers")->click();
        EXPECT_EQ(script.requests().size(), 1u);
    }
    EXPECT_TRUE(readAll(dir + "/digpts.txt.markers").startsWith("Nasion\n"));
    EXPECT_TRUE(readAll(dir + "/digpts.txt").startsWith("Nasion:\t"));
}
