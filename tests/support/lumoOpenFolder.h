#ifndef LUMO_TEST_OPEN_FOLDER_H
#define LUMO_TEST_OPEN_FOLDER_H

// Opens data as a user does: a file through "Open File...", or a folder of
// one series through "Open Directory...", a click on the label of the
// pre-processing dialog's only row and "Open Image".

#include "tests/support/lumoTestGL.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QHeaderView>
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

// "Open Directory..." on a folder of one series and a click on the label
// of the pre-processing dialog's only row: the dialog, ready for "Open
// Image" (null, with a failure, when it does not show that row).
inline QDialogGDCMPreProcessFiles* chooseFolderAsUser(QMainWindowLumo& window, const QString& folder)
{
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::ExistingDirectory, lumoDialogReply::acceptText(folder));
        window.on_actionOpen_Files_triggered();
    }
    auto* dialog = window.findChild<QDialogGDCMPreProcessFiles*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr || !waitFor([&] { return dialog->isVisible(); }))
        return nullptr;
    auto* table = dialog->findChild<QTableWidget*>("m_tableWidgetData");
    EXPECT_EQ(table->rowCount(), 1);
    if (table->rowCount() != 1)
        return nullptr;
    QHeaderView* header = table->verticalHeader();
    const QPoint label(header->width() / 2, header->sectionViewportPosition(0) + header->sectionSize(0) / 2);
    sendMouse(header->viewport(), QEvent::MouseButtonPress, label, Qt::LeftButton);
    sendMouse(header->viewport(), QEvent::MouseButtonRelease, label, Qt::LeftButton);
    QApplication::processEvents();
    return dialog;
}

inline void clickOpenImage(QDialogGDCMPreProcessFiles& dialog)
{
    dialog.findChild<QPushButton*>("m_pushButtonOpenImage")->click();
}

// "Open Image" may bring up only the dialogs that `answers` answers (it is
// the responder while this runs); nothing may be asked when it is null.
inline void openFolderAsUser(QMainWindowLumo& window, const QString& folder, lumoDialogScript* answers = nullptr)
{
    QDialogGDCMPreProcessFiles* dialog = chooseFolderAsUser(window, folder);
    ASSERT_NE(dialog, nullptr);
    if (answers) {
        clickOpenImage(*dialog);
        return;
    }
    lumoDialogScript script; // nothing may be asked
    clickOpenImage(*dialog);
    EXPECT_TRUE(script.requests().empty());
}

} // namespace lumoTest

#endif
