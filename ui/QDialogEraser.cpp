/*
 * Shows and changes the eraser of the volume view on screen. The slots that touch a view look it
 * up afresh through currentView3D() and return when there is none, so no view pointer outlives a
 * tab. State runs two ways: showCurrentTab() copies the renderer's values into the controls with
 * their signals blocked, and the slots send the controls' values to the view and ask the main
 * window to redraw. A hide that the window system did not cause switches the eraser off in every
 * volume tab.
 */
#include "ui/QDialogEraser.h"

#include "ui_QDialogEraser.h"

#include "renderer/render/lumoRender3D.h"
#include "renderer/tools/lumoEraser.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoCleaning.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QSignalBlocker>

#include <iostream>

// With a parent of another class the cast gives null: nothing is connected and currentView3D()
// stays null, which leaves the controls disabled.
QDialogEraser::QDialogEraser(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogEraser),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                   Qt::NoDropShadowWindowHint);
    m_ui->m_pushButtonReset->hide();
    // The signals' arguments are dropped, because showCurrentTab() asks the main window for the
    // current tab itself.
    if (m_mainWindow != nullptr) {
        // A tab chosen, added (its components enabled) or removed.
        connect(m_mainWindow, &QMainWindowLumo::tabModalityChanged, this, [this](int) { showCurrentTab(); });
        connect(m_mainWindow, &QMainWindowLumo::enablingComponents, this, [this](bool) { showCurrentTab(); });
        connect(m_mainWindow, &QMainWindowLumo::tabRemoved, this, [this](lumoTabId) { showCurrentTab(); });
    }
    showCurrentTab();
}

QDialogEraser::~QDialogEraser()
{
    delete m_ui;
}

QWidgetOpenGL3D* QDialogEraser::currentView3D() const
{
    return m_mainWindow ? m_mainWindow->getCurrentVolumeView3D() : nullptr;
}

void QDialogEraser::showCurrentTab()
{
    const QWidgetOpenGL3D* view = currentView3D();
    const lumoRender3D* renderer = view != nullptr ? view->getRenderer() : nullptr;
    // Without the block on the size box, setCurrentIndex() below would run its slot, sending the
    // size straight back to the view and redrawing.
    const QSignalBlocker blockEnable(m_ui->m_checkBoxEnable);
    const QSignalBlocker blockSize(m_ui->m_comboBoxSize);
    m_ui->m_checkBoxEnable->setChecked(renderer != nullptr && renderer->getEnableEraser());
    if (renderer != nullptr) {
        // A size the items do not name (the renderer's own before any
        // choice) is replaced by the shown one when the eraser goes on.
        const int size = renderer->getEraserSize();
        // The items name half the size: 10 is looked up as "5x". An odd 11 would also halve to 5,
        // so the parity test keeps it from matching that item.
        const int item = m_ui->m_comboBoxSize->findText(QString::number(size / 2) + QLatin1Char('x'));
        if (size % 2 == 0 && item >= 0)
            m_ui->m_comboBoxSize->setCurrentIndex(item);
    }
    // Nothing to erase on a tab without a volume view.
    m_ui->m_checkBoxEnable->setEnabled(renderer != nullptr);
    m_ui->m_comboBoxSize->setEnabled(renderer != nullptr);
    m_ui->m_pushButtonMCC->setEnabled(renderer != nullptr);
}

void QDialogEraser::on_m_checkBoxEnable_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    const bool on = m_ui->m_checkBoxEnable->isChecked();
    // The eraser carves at the size shown.
    if (on)
        view->setEraserSize(lumoEraser::sizeFromItemText(m_ui->m_comboBoxSize->currentText()));
    // Switched on only after the size is set, so the eraser does not start with the renderer's
    // earlier size.
    view->setEnableEraser(on);
    m_mainWindow->updateWindow3DInCurrentTab();
}

void QDialogEraser::on_m_comboBoxSize_currentIndexChanged(const QString& text)
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    const int size = lumoEraser::sizeFromItemText(text);
    std::cout << "size: " << size / 2 << std::endl;
    view->setEraserSize(size);
    m_mainWindow->updateWindow3DInCurrentTab();
}

void QDialogEraser::on_m_pushButtonClose_clicked()
{
    if (m_ui->m_checkBoxEnable->isChecked()) {
        // setChecked() does not emit clicked(), so the slot is called by hand to carry the change
        // to the view.
        m_ui->m_checkBoxEnable->setChecked(false);
        on_m_checkBoxEnable_clicked();
    }
}

void QDialogEraser::on_m_pushButtonMCC_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    // The windows are redrawn only when the cleaning returns true.
    if (lumoCleanVolume(this, view))
        m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogEraser::on_m_pushButtonReset_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    view->setEnableHounsfieldFilter(false);
    m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogEraser::closeEvent(QCloseEvent* event)
{
    std::cout << "Cerrando la ventana de dialogo con X de la barra de titulo de la ventana " << std::endl;
    // The erasers are not switched off here but in hideEvent(), which follows when the base class
    // hides the dialog.
    QDialog::closeEvent(event);
}

void QDialogEraser::showEvent(QShowEvent* event)
{
    // The tab or its eraser may have changed while the dialog was hidden, so the controls are read
    // again before it appears.
    showCurrentTab();
    QDialog::showEvent(event);
}

void QDialogEraser::hideEvent(QHideEvent* event)
{
    // The window system hides it with a minimised main window, and shows it
    // again with it.
    if (!event->spontaneous())
        switchOffEveryTab();
    QDialog::hideEvent(event);
}

// An eraser switched on in one tab stays on when the user moves to another, so every volume view
// is visited and not just the current one.
void QDialogEraser::switchOffEveryTab()
{
    if (m_mainWindow == nullptr)
        return;
    for (QWidgetOpenGL3D* view : m_mainWindow->datasetTabs().volumeViews3D()) {
        if (view == nullptr || view->getRenderer() == nullptr || !view->getRenderer()->getEnableEraser())
            continue;
        view->setEnableEraser(false);
        // Its square goes with it.
        view->update();
    }
    const QSignalBlocker blocker(m_ui->m_checkBoxEnable);
    m_ui->m_checkBoxEnable->setChecked(false);
}
