#include "ui/lumoDatasetTabs.h"

#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"

QWidgetOpenGL* lumoTabViews::at(int focus) const
{
    switch (focus) {
    case LUMO_FOCUS_3D:
        return volume3D != nullptr ? static_cast<QWidgetOpenGL*>(volume3D) : registration3D;
    case LUMO_FOCUS_AXIAL:
    case LUMO_FOCUS_SAGITTAL:
    case LUMO_FOCUS_CORONAL:
        if (QWidgetOpenGL2D* view = volume2D(focus))
            return view;
        return registration2D(focus);
    default:
        return nullptr;
    }
}

QWidgetOpenGL2D* lumoTabViews::volume2D(int focus) const
{
    switch (focus) {
    case LUMO_FOCUS_AXIAL: return volumeAxial;
    case LUMO_FOCUS_SAGITTAL: return volumeSagittal;
    case LUMO_FOCUS_CORONAL: return volumeCoronal;
    default: return nullptr;
    }
}

QWidgetOpenGLRegistration2D* lumoTabViews::registration2D(int focus) const
{
    switch (focus) {
    case LUMO_FOCUS_AXIAL: return registrationAxial;
    case LUMO_FOCUS_SAGITTAL: return registrationSagittal;
    case LUMO_FOCUS_CORONAL: return registrationCoronal;
    default: return nullptr;
    }
}

int lumoDatasetTabs::append(lumoTabKind kind, const lumoTabViews& views, QWidget* page, QFrameContentWindow* frame)
{
    lumoDatasetTab tab;
    tab.kind = kind;
    tab.views = views;
    tab.page = page;
    tab.frame = frame;
    m_tabs.append(tab);
    return m_tabs.size() - 1;
}

void lumoDatasetTabs::remove(int position)
{
    if (contains(position))
        m_tabs.removeAt(position);
}

const lumoDatasetTab& lumoDatasetTabs::at(int position) const
{
    static const lumoDatasetTab blank;
    return contains(position) ? m_tabs.at(position) : blank;
}

lumoDatasetTab* lumoDatasetTabs::find(int position)
{
    return contains(position) ? &m_tabs[position] : nullptr;
}

int lumoDatasetTabs::indexInKind(int position) const
{
    if (!contains(position))
        return -1;
    int k = -1;
    for (int i = 0; i <= position; ++i)
        if (m_tabs.at(i).kind == m_tabs.at(position).kind)
            ++k;
    return k;
}

int lumoDatasetTabs::countOfKind(lumoTabKind kind) const
{
    int n = 0;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.kind == kind)
            ++n;
    return n;
}

QList<QWidgetOpenGL3D*> lumoDatasetTabs::volumeViews3D() const
{
    QList<QWidgetOpenGL3D*> views;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.kind == LUMO_TAB_VOLUME)
            views.append(tab.views.volume3D);
    return views;
}

QList<QWidgetOpenGL2D*> lumoDatasetTabs::volumeViews2D(int focus) const
{
    QList<QWidgetOpenGL2D*> views;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.kind == LUMO_TAB_VOLUME)
            views.append(tab.views.volume2D(focus));
    return views;
}

QList<QWidgetOpenGLRegistration3D*> lumoDatasetTabs::registrationViews3D() const
{
    QList<QWidgetOpenGLRegistration3D*> views;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.kind == LUMO_TAB_REGISTRATION)
            views.append(tab.views.registration3D);
    return views;
}

QList<QWidgetOpenGLRegistration2D*> lumoDatasetTabs::registrationViews2D(int focus) const
{
    QList<QWidgetOpenGLRegistration2D*> views;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.kind == LUMO_TAB_REGISTRATION)
            views.append(tab.views.registration2D(focus));
    return views;
}

QList<QDialogTF*> lumoDatasetTabs::transferFunctionDialogs() const
{
    QList<QDialogTF*> dialogs;
    for (const lumoDatasetTab& tab : m_tabs)
        if (tab.transferFunctionDialog != nullptr)
            dialogs.append(tab.transferFunctionDialog);
    return dialogs;
}

QList<QWidget*> lumoDatasetTabs::pages() const
{
    QList<QWidget*> list;
    for (const lumoDatasetTab& tab : m_tabs)
        list.append(tab.page);
    return list;
}

QList<QFrameContentWindow*> lumoDatasetTabs::frames() const
{
    QList<QFrameContentWindow*> list;
    for (const lumoDatasetTab& tab : m_tabs)
        list.append(tab.frame);
    return list;
}

QVector<int> lumoDatasetTabs::focuses() const
{
    QVector<int> list;
    for (const lumoDatasetTab& tab : m_tabs)
        list.append(tab.lastFocus);
    return list;
}
