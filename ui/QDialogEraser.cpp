#include "ui/QDialogEraser.h"

#include "ui_QDialogEraser.h"

#include "renderer/tools/lumoEraser.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoCleaning.h"

#include <QCloseEvent>

#include <iostream>

QDialogEraser::QDialogEraser(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogEraser),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                   Qt::NoDropShadowWindowHint);
    m_ui->m_pushButtonReset->hide();
}

QDialogEraser::~QDialogEraser()
{
    delete m_ui;
}

QWidgetOpenGL3D* QDialogEraser::currentView3D() const
{
    return m_mainWindow ? m_mainWindow->getCurrentVolumeView3D() : nullptr;
}

void QDialogEraser::on_m_checkBoxEnable_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    view->setEnableEraser(m_ui->m_checkBoxEnable->isChecked());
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
        m_ui->m_checkBoxEnable->setChecked(false);
        on_m_checkBoxEnable_clicked();
    }
}

void QDialogEraser::on_m_pushButtonMCC_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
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
    QDialog::closeEvent(event);
}
