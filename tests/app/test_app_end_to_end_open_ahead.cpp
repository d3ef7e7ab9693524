// The first open of a shown main window finds its tab made while the window
// waited for the user: "Open Image" makes no window of the window system
// (the page, its views and the tab's transfer-function dialog have theirs
// already), puts no dialog on the screen but those it must, and the tab
// made ahead is the tab's as one made on the spot is. Only the views and
// what holds them have windows of their own.
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/lumoViewOrder.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/GradientEditor.h"
#include "ui/QDialogTF.h"
#include "ui/QMainWindowLumo.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using lumoTest::waitFor;

// The top-level dialogs shown while it lives.
class ShownDialogs : public QObject
{
public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QDialog*>(object) != nullptr)
            names << object->metaObject()->className();
        return false;
    }
    QStringList names;
};

bool holdsAView(const QWidget* widget)
{
    if (qobject_cast<const QWidgetOpenGL*>(widget) != nullptr)
        return true;
    for (const QWidgetOpenGL* view : widget->findChildren<QWidgetOpenGL*>())
        if (!view->isWindow())
            return true;
    return false;
}

TEST(AppEndToEndOpenAhead, TheFirstOpenMakesNoWindowShowsNoDialogAndItsTabIsWhole)
{
    const std::string folder = fixtures::scratchDir("open-ahead");
    fixtures::writeSeries(folder, fixtures::makeSeries("CT", 16, 32, 32));

    std::unique_ptr<QMainWindowLumo> window(lumoTest::showMainWindow());
    ASSERT_TRUE(waitFor([&] { return window->sparePage() != nullptr; }));
    QDialogGDCMPreProcessFiles* dialog = lumoTest::chooseFolderAsUser(*window, QString::fromStdString(folder));
    ASSERT_NE(dialog, nullptr);
    waitFor([] { return false; }, 300);

    const QSet<QWindow*> before = QSet<QWindow*>::fromList(QGuiApplication::allWindows());
    {
        ShownDialogs shown;
        lumoTest::clickOpenImage(*dialog);
        ASSERT_EQ(window->getNumberOfTabs(), 1);
        QApplication::processEvents();
        EXPECT_TRUE(shown.names.isEmpty()) << "shown: " << shown.names.join(", ").toStdString();
    }
    for (QWindow* made : QSet<QWindow*>::fromList(QGuiApplication::allWindows()) - before)
        ADD_FAILURE() << "the open made a window for " << made->objectName().toStdString();

    // The tab made ahead: its dialog serves its 3D view, and its table is
    // the one its renderers draw with.
    const lumoDatasetTabs& tabs = window->datasetTabs();
    ASSERT_EQ(tabs.transferFunctionDialogs().size(), 1);
    QDialogTF* tf = tabs.transferFunctionDialogs()[0];
    ASSERT_NE(tabs.volumeViews3D().value(0), nullptr);
    lumoRender3D* renderer3D = tabs.volumeViews3D()[0]->getRenderer();
    ASSERT_NE(renderer3D, nullptr);
    EXPECT_EQ(tf->getRenderer3D(), renderer3D);
    EXPECT_FALSE(tf->isVisible());
    std::unique_ptr<unsigned char[]> table(tf->getGradientEditor()->buildTransferTable());
    const QByteArray expected(reinterpret_cast<const char*>(table.get()), GradientEditor::kTableBytes);
    for (QWidgetOpenGL2D* view :
         {tabs.volumeViews2D(LUMO_FOCUS_AXIAL).value(0), tabs.volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0),
          tabs.volumeViews2D(LUMO_FOCUS_CORONAL).value(0)}) {
        ASSERT_NE(view, nullptr);
        const lumoTransferFunctionTable* held = view->getRenderer()->getTransferFunction();
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(held->getSize(), GradientEditor::kTableEntries);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(held->getData()), GradientEditor::kTableBytes), expected);
    }

    // Only the views and their ancestors have windows of their own.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (!widget->isWindow() && widget->internalWinId() != 0 && !holdsAView(widget))
            ADD_FAILURE() << widget->metaObject()->className() << " \"" << widget->objectName().toStdString()
                          << "\" has a window of its own";
    window->close();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
