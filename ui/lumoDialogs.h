#ifndef LUMO_DIALOGS_H
#define LUMO_DIALOGS_H

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// What one modal dialog would show the user.
struct lumoDialogRequest
{
    enum Kind {
        Information,
        Warning,
        Critical,
        Question,
        Message,            // a plain message box: no title of its own, an Ok button
        OpenFileName,
        SaveFileName,
        ExistingDirectory,
        Text,
        Int,
        Double,
        Item,
        Color
    };

    Kind kind = Information;
    QWidget* parent = nullptr;
    QString title;          // window title or caption
    QString text;           // message or label
    QString informativeText; // message boxes: what the box adds under its text
    // Message boxes.
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // File dialogs.
    QString directory;
    QString filter;
    QString selectedFilter;                 // the filter proposed to the user
    QFileDialog::Options fileOptions;
    // Input dialogs.
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    QString textValue;                      // proposed text
    QStringList items;
    int current = 0;                        // proposed item
    bool editable = false;
    double value = 0.0, minimum = 0.0, maximum = 0.0, step = 1.0;
    int decimals = 0;
    // Colour dialog.
    QColor color;
    QColorDialog::ColorDialogOptions colorOptions;

    static const char* kindName(Kind kind);
};

// What the user did with it.
struct lumoDialogReply
{
    enum Action {
        Press,      // message boxes: press `button`
        Accept,     // other dialogs: accept with the value below
        Reject      // Cancel, Escape or the window's close button
    };

    Action action = Reject;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString text;               // file or folder name, text, item
    QString selectedFilter;     // file dialogs; empty: keep the proposed one
    double value = 0.0;         // getInt, getDouble
    QColor color;

    static lumoDialogReply press(QMessageBox::StandardButton button);
    static lumoDialogReply reject();
    // Accept a file or folder name (with the filter chosen), a text or an item.
    static lumoDialogReply acceptText(const QString& text, const QString& selectedFilter = QString());
    static lumoDialogReply acceptInt(int value);
    static lumoDialogReply acceptDouble(double value);
    static lumoDialogReply acceptColor(const QColor& color);
};

// Answers dialogs in place of the user (tests).
class lumoDialogResponder
{
public:
    virtual ~lumoDialogResponder() = default;
    virtual lumoDialogReply respond(const lumoDialogRequest& request) = 0;
};

// Every modal message box, file, input and colour dialog of the program goes
// through these functions. They show the real Qt dialog, unless a responder is
// installed: then the responder answers and the caller gets what Qt would have
// returned for that answer.
class lumoDialogs
{
public:
    // Returns the responder it replaces; null restores the real dialogs.
    static lumoDialogResponder* setResponder(lumoDialogResponder* responder);
    static lumoDialogResponder* responder();

    static QMessageBox::StandardButton information(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes |
                                                                            QMessageBox::No),
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The same with `informativeText` under the text (what the answers do).
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                const QString& informativeText);
    // A message box with the application's title and an Ok button, run modally.
    static void message(QWidget* parent, const QString& text);

    static QString getOpenFileName(QWidget* parent, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getSaveFileName(QWidget* parent, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget* parent, const QString& caption = QString(),
                                        const QString& dir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    static QString getText(QWidget* parent, const QString& title, const QString& label,
                           QLineEdit::EchoMode mode = QLineEdit::Normal,
                           const QString& text = QString(), bool* ok = nullptr);
    static int getInt(QWidget* parent, const QString& title, const QString& label, int value = 0,
                      int minValue = -2147483647, int maxValue = 2147483647, int step = 1,
                      bool* ok = nullptr);
    static double getDouble(QWidget* parent, const QString& title, const QString& label,
                            double value = 0, double minValue = -2147483647,
                            double maxValue = 2147483647, int decimals = 1, bool* ok = nullptr);
    static QString getItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items, int current = 0, bool editable = true,
                           bool* ok = nullptr);

    static QColor getColor(const QColor& initial = Qt::white, QWidget* parent = nullptr,
                           const QString& title = QString(),
                           QColorDialog::ColorDialogOptions options = QColorDialog::ColorDialogOptions());

    // The button a message box with these buttons returns when the user
    // presses Escape or closes it (NoButton: it cannot be closed that way).
    static QMessageBox::StandardButton escapeButton(QMessageBox::StandardButtons buttons);
};

#endif
