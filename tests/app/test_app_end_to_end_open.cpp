// The road of a user from start-up to a first screenshot, in one process:
// the splash closes by its timer, the main window opens, the sample CT is
// opened through "Open Directory..." and the pre-processing dialog's own
// widgets, and the 3D view is saved through "Save image" and read back.
#include "app/QSplashScreenCopyright.h"
#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

using lumoTest::waitFor;

using lumoTest::sendMouse;

void clickAt(QWidget* widget, const QPoint& at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    QApplication::processEvents();
}

// Grey-level distance of two colours.
int greyDistance(QRgb a, QRgb b)
{
    return std::abs(qGray(a) - qGray(b));
}

TEST(AppEndToEndOpen, SplashThenOpenDirectoryOfTheSampleCTThenScreenshotOfThe3DView)
{
    // Start-up as the program does it: the splash is the only window and the
    // event loop returns when its timer closes it.
    auto* splash = new QSplashScreenCopyright();
    splash->setCloseTime(6000);
    splash->setWindowFlags(Qt::CustomizeWindowHint);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, splash->size(), screen->geometry()));
    ASSERT_NE(splash->getCloseTimer(), nullptr);
    EXPECT_EQ(splash->getCloseTimer()->interval(), 5);
    splash->show();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(10000);
    qApp->exec();
    EXPECT_TRUE(guard.isActive()) << "the splash did not close by its timer";
    guard.stop();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->getElapsedTime(), 6000);
    EXPECT_EQ(splash->getCloseTimer(), nullptr);
    delete splash;

    QMainWindowLumo window;
    window.resize(720, 600);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));

    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    const QString ct = study + "/CT";
    ASSERT_TRUE(QFileInfo(ct).isDir());

    // "Open Directory...": the folder dialog answered with the CT folder.
    {
        lumoDialogScript script;
        script.then(R::ExistingDirectory, A::acceptText(ct));
        window.on_actionOpen_Files_triggered();
        EXPECT_EQ(script.pending(), 0);
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto* table = dialog->findChild<QTableWidget*>("m_tableWidgetData");
    ASSERT_NE(table, nullptr);
    // One series: it opens from where it is, no work folder is asked for.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), QString("CT"));
    EXPECT_EQ(table->item(0, 5)->text(), QString("24"));

    // The user clicks the row, then "Open Image".
    const QRect cell = table->visualRect(table->model()->index(0, 0));
    ASSERT_TRUE(cell.isValid());
    clickAt(table->viewport(), cell.center());
    EXPECT_EQ(table->currentRow(), 0);
    auto* open = dialog->findChild<QPushButton*>("m_pushButtonOpenImage");
    ASSERT_NE(open, nullptr);
    {
        lumoDialogScript script; // nothing may be asked
        open->click();
        EXPECT_TRUE(script.requests().empty());
    }
    EXPECT_FALSE(dialog->isVisible());

    // One tab with one 3D and three 2D views of the 32 x 32 x 24 volume.
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    QWidget* page = window.getDatasetTabWidget()->widget(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChildren<QWidgetOpenGL3D*>().size(), 1);
    EXPECT_EQ(page->findChildren<QWidgetOpenGL2D*>().size(), 3);
    EXPECT_EQ(window.findChildren<QWidgetOpenGL3D*>().size(), 1);
    EXPECT_EQ(window.findChildren<QWidgetOpenGL2D*>().size(), 3);
    ASSERT_EQ(window.datasetTabs().volumeViews3D().size(), 1);
    QWidgetOpenGL3D* view3D = window.datasetTabs().volumeViews3D()[0];
    ASSERT_NE(view3D->getRenderer(), nullptr);
    lumoAcquisition* volume = view3D->getRenderer()->getAcquisition();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getDimensions(0), 32);
    EXPECT_EQ(volume->getDimensions(1), 32);
    EXPECT_EQ(volume->getDimensions(2), 24);
    EXPECT_EQ(lumoDataManager::getInstance()->getDataSetCount(), 1);

    ASSERT_TRUE(waitFor([&] { return view3D->isVisible() && view3D->testAttribute(Qt::WA_Mapped); }));
    ASSERT_LE(view3D->width() * view3D->height(), 400 * 400);
    ASSERT_GT(view3D->width(), 40);
    ASSERT_GT(view3D->height(), 40);

    // The user clicks into the 3D view (it takes the focus) and saves it.
    clickAt(view3D, QPoint(3, 3));
    EXPECT_EQ(window.getLastFocusInCurrentTab(), 0);
    waitFor([] { return false; }, 200);
    const QString shot = QString::fromStdString(lumoTest::scratchDir()) + "/screenshot.png";
    QFile::remove(shot);
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(shot));
        window.on_m_pushButtonSaveImage_clicked();
        EXPECT_EQ(script.pending(), 0);
    }
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.size(), view3D->size() * view3D->devicePixelRatio());

    // The picture shows the volume: a fair share of it is not the clear
    // colour (the corner pixel), and the centre area is mostly volume.
    const QRgb background = image.pixel(1, image.height() - 2);
    int volumePixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (greyDistance(image.pixel(x, y), background) > 16)
                ++volumePixels;
    EXPECT_GT(volumePixels, image.width() * image.height() / 20);
    const int side = std::max(4, std::min(image.width(), image.height()) / 4);
    const QRect middle(image.width() / 2 - side / 2, image.height() / 2 - side / 2, side, side);
    int centre = 0, centreVolume = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            ++centre;
            if (greyDistance(image.pixel(x, y), background) > 16)
                ++centreVolume;
        }
    EXPECT_GT(centreVolume, centre / 2);

    window.close();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.environment = {{"LUMO_SPLASH_MS", "5"}};
}
