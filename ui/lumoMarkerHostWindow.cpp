#include "ui/lumoMarkerHostWindow.h"

#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab3DTools.h"
#include "ui_QTab3DTools.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

int lumoMarkerHostWindow::getCurrentTabIndex() const
{
    return m_window->getCurrentTabIndex();
}

int lumoMarkerHostWindow::getNumberOfTabs() const
{
    return m_window->getNumberOfTabs();
}

bool lumoMarkerHostWindow::getVolumeTabRenderers(int tab, lumoRender3D*& r3D, lumoRender2D*& sagittal,
                                                 lumoRender2D*& coronal, lumoRender2D*& axial) const
{
    if (tab < 0 || tab >= m_window->getNumberOfTabs() || m_window->isTabRegistration(tab))
        return false;
    // The views are listed by index among the volume tabs.
    int k = 0;
    for (int i = 0; i < tab; ++i)
        if (!m_window->isTabRegistration(i))
            ++k;
    if (k >= m_window->m_listWidgetOpenGL3D.size() || k >= m_window->m_listWidgetOpenGL2DSagittal.size() ||
        k >= m_window->m_listWidgetOpenGL2DCoronal.size() || k >= m_window->m_listWidgetOpenGL2DAxial.size())
        return false;
    QWidgetOpenGL3D* v3D = m_window->m_listWidgetOpenGL3D.at(k);
    QWidgetOpenGL2D* vS = m_window->m_listWidgetOpenGL2DSagittal.at(k);
    QWidgetOpenGL2D* vC = m_window->m_listWidgetOpenGL2DCoronal.at(k);
    QWidgetOpenGL2D* vA = m_window->m_listWidgetOpenGL2DAxial.at(k);
    if (!v3D || !vS || !vC || !vA)
        return false;
    r3D = v3D->getRenderer();
    sagittal = vS->getRenderer();
    coronal = vC->getRenderer();
    axial = vA->getRenderer();
    return r3D && sagittal && coronal && axial;
}

void lumoMarkerHostWindow::enableComponents(bool enable)
{
    m_window->enableComponents(enable);
}

void lumoMarkerHostWindow::updateWindowsInCurrentTab()
{
    m_window->updateWindowsInCurrentTab();
}

void lumoMarkerHostWindow::updateWindow3DInCurrentTab()
{
    m_window->updateWindow3DInCurrentTab();
}

void lumoMarkerHostWindow::setCursorOnSurface(bool on)
{
    QTab3DTools* tools = m_window->m_tab3DTools;
    if (tools == nullptr)
        return;
    if (QCheckBox* box = tools->get3DCursorCheckBox())
        box->setChecked(on);
    tools->setEnable3DCursorOnSurface(on);
}

bool lumoMarkerHostWindow::isCursorOnSurface() const
{
    QTab3DTools* tools = m_window->m_tab3DTools;
    QCheckBox* box = tools != nullptr ? tools->get3DCursorCheckBox() : nullptr;
    return box != nullptr && box->isChecked();
}

void lumoMarkerHostWindow::cursorMoved()
{
    // A point in the volume's space, like a pick in the 3D view.
    lumoControl::m_lastPress3D = true;
    m_window->updateFromCursor2D();
}

void lumoMarkerHostWindow::enableMouseTools3D()
{
    QTab3DTools* tools = m_window->m_tab3DTools;
    if (tools == nullptr || tools->ui == nullptr)
        return;
    tools->ui->m_radioButtonMouseRotation3D->setEnabled(true);
    tools->ui->m_radioButtonMouseMove3D->setEnabled(true);
    tools->ui->m_radioButtonMouseScale3D->setEnabled(true);
    tools->ui->m_pushButtonResetMouseTools3D->setEnabled(true);
}
