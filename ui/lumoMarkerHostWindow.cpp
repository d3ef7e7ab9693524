/*
 * Answers the marker dialog's requests by passing them to the main window. Most calls are
 * forwarded unchanged; the renderer lookup and the 3D tools calls test for null first, since a tab
 * may have no volume views and the window no 3D tools tab.
 */
#include "ui/lumoMarkerHostWindow.h"

#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab3DTools.h"

int lumoMarkerHostWindow::getCurrentTabIndex() const
{
    return m_window->getCurrentTabIndex();
}

int lumoMarkerHostWindow::getNumberOfTabs() const
{
    return m_window->getNumberOfTabs();
}

lumoTabId lumoMarkerHostWindow::getTabId(int tab) const
{
    // There is no range check here, so the caller must pass an index from 0 to getNumberOfTabs() -
    // 1.
    return m_window->datasetTabs().at(tab).id;
}

bool lumoMarkerHostWindow::getVolumeTabRenderers(int tab, lumoRender3D*& r3D, lumoRender2D*& sagittal,
                                                 lumoRender2D*& coronal, lumoRender2D*& axial) const
{
    // Must come before the at() below, which needs a valid index; registration tabs are refused
    // too.
    if (tab < 0 || tab >= m_window->getNumberOfTabs() || m_window->isTabRegistration(tab))
        return false;
    const lumoTabViews& views = m_window->datasetTabs().at(tab).views;
    if (!views.volume3D || !views.volumeSagittal || !views.volumeCoronal || !views.volumeAxial)
        return false;
    // All four are written before the final test, so after a false result some may be null and
    // others set. On the earlier returns they keep the caller's values.
    r3D = views.volume3D->getRenderer();
    sagittal = views.volumeSagittal->getRenderer();
    coronal = views.volumeCoronal->getRenderer();
    axial = views.volumeAxial->getRenderer();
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
    QTab3DTools* tools = m_window->get3DTools();
    if (tools == nullptr)
        return;
    tools->set3DCursorChecked(on);
    tools->setEnable3DCursorOnSurface(on);
}

bool lumoMarkerHostWindow::isCursorOnSurface() const
{
    QTab3DTools* tools = m_window->get3DTools();
    return tools != nullptr && tools->is3DCursorChecked();
}

void lumoMarkerHostWindow::cursorMoved()
{
    // A point in the volume's space, like a pick in the 3D view.
    lumoControl::m_lastPress3D = true;
    // The flag is set before this update and stays set afterwards.
    m_window->updateFromCursor2D();
}

void lumoMarkerHostWindow::enableMouseTools3D()
{
    if (QTab3DTools* tools = m_window->get3DTools())
        tools->enableMouseTools();
}
