#ifndef QDIALOGERASER_H
#define QDIALOGERASER_H

#include <QDialog>
#include <QString>

class QCloseEvent;
class QHideEvent;
class QMainWindowLumo;
class QShowEvent;
class QWidgetOpenGL3D;

namespace Ui {
class QDialogEraser;
}

// Non-modal eraser dialog: switches the eraser of the current volume tab's
// 3D view on and off, sets its size, runs the cleaning that keeps the
// largest connected object, and (hidden button) restores the volume. It
// shows the eraser of the tab on screen, following the current tab; once
// it is closed no tab's eraser is on.
class QDialogEraser : public QDialog
{
    Q_OBJECT

public:
    // The parent is the main window.
    explicit QDialogEraser(QWidget* parent);
    ~QDialogEraser() override;

    // The 3D view the dialog acts on: the current tab's, only while that tab
    // is a volume tab; null otherwise.
    QWidgetOpenGL3D* currentView3D() const;

    // Shows the current tab's eraser: on or off, and its size.
    void showCurrentTab();

public slots:
    void on_m_checkBoxEnable_clicked();
    void on_m_comboBoxSize_currentIndexChanged(const QString& text);
    void on_m_pushButtonClose_clicked();
    void on_m_pushButtonMCC_clicked();
    void on_m_pushButtonReset_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closed, or hidden by the program: every tab's eraser goes off.
    void hideEvent(QHideEvent* event) override;

private:
    void switchOffEveryTab();

    Ui::QDialogEraser* m_ui;
    QMainWindowLumo* m_mainWindow;
};

#endif
