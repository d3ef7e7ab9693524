#ifndef LUMO_TEST_OPEN_FOLDER_H
#define LUMO_TEST_OPEN_FOLDER_H

// Opens data as a user does: a file through "Open File...", or a folder of
// one series through "Open Directory...", a click on the pre-processing
// dialog's only row and "Open Image".

#include "tests/support/lumoTestGL.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace lumoTest {

// A main window at the size it opens with, shown and mapped.
inline QMainWindowLumo* showMainWindow()
{
    auto* window = new QMainWindowLumo();
    window->show();
    waitFor([window] { return window->testAttribute(Qt::WA_Mapped); });
    return window;
}

inline void openFileAsUser(QMainWindowLumo& window, const QString& file)
{
    lumoDialogScript script;
    script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(file));
    window.on_actionOpen_File_triggered();
    EXPECT_EQ(script.pending(), 0);
}

// "Open Image" may bring up only the dialogs that `answers` answers (it is
// the responder while this runs); nothing may be asked when it is null.
inline void openFolderAsUser(QMainWindowLumo& window, const QString& folder, lumoDialogScript* answers = nullptr)
{
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::ExistingDirectory, lumoDialogReply::acceptText(folder));
        window.on_actionOpen_Files_triggered();
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto* table = dialog->findChild<QTableWidget*>("m_tableWidgetData");
    ASSERT_EQ(table->rowCount(), 1);
    const QRect cell = table->visualRect(table->model()->index(0, 0));
    sendMouse(table->viewport(), QEvent::MouseButtonPress, cell.center(), Qt::LeftButton);
    sendMouse(table->viewport(), QEvent::MouseButtonRelease, cell.center(), Qt::LeftButton);
    QApplication::processEvents();
    QPushButton* openImage = dialog->findChild<QPushButton*>("m_pushButtonOpenImage");
    if (answers) {
        openImage->click();
        return;
    }
    lumoDialogScript script; // nothing may be asked
    openImage->click();
    EXPECT_TRUE(script.requests().empty());
}

} // namespace lumoTest

#endif
