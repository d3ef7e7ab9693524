/*
 * Holds one record per dataset tab, in tab order, and looks records up by position, by id or by
 * view. A position shifts when an earlier tab is removed, while an id stays, so positionOf turns a
 * remembered id into the current position. The list getters at the end pick records by a test and
 * take one field from each, through the shared collect template. A view slot that is not set is
 * null, and the view lists pass such a null on.
 */
#include "ui/lumoDatasetTabs.h"

#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"

// Tries the volume view first and falls back to the registration view of the same focus, so
// callers need not know the tab's kind.
QWidgetOpenGL* lumoTabViews::at(int focus) const
{
    switch (focus) {
    case LUMO_FOCUS_3D:
        // The cast gives both arms of the conditional one common type; it needs the full widget
        // classes included above.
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
    // One count for the whole program: no two tabs ever share an id.
    static lumoTabId lastId = 0;
    lumoDatasetTab tab;
    // Counting up before use makes the first id 1, which leaves 0 free for a record that was not
    // added.
    tab.id = ++lastId;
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
    // The result is a reference, so the record for a bad position must outlive the call; hence a
    // static one.
    static const lumoDatasetTab blank;
    return contains(position) ? m_tabs.at(position) : blank;
}

lumoDatasetTab* lumoDatasetTabs::find(int position)
{
    // Points into the list, so it must not be used after the tab is removed.
    return contains(position) ? &m_tabs[position] : nullptr;
}

int lumoDatasetTabs::positionOf(lumoTabId id) const
{
    if (id == 0)
        return -1;
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i).id == id)
            return i;
    return -1;
}

int lumoDatasetTabs::positionOfView(const QWidget* view) const
{
    // An unset view slot is null too, so without this test a null view would match the first tab
    // with such a slot.
    if (view == nullptr)
        return -1;
    for (int i = 0; i < m_tabs.size(); ++i)
        for (int focus = LUMO_FOCUS_3D; focus < kLumoFocusViewCount; ++focus)
            if (m_tabs.at(i).views.at(focus) == view)
                return i;
    return -1;
}

int lumoDatasetTabs::indexInKind(int position) const
{
    if (!contains(position))
        return -1;
    // Starts at -1 because the loop also counts the tab itself. For the kinds volume,
    // registration, volume, position 2 counts 0, then 1, and gives 1.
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

namespace {

// What `take` gives of every tab that `keep` holds, in tab order.
template <class List, class Keep, class Take> List collect(const QList<lumoDatasetTab>& tabs, Keep keep, Take take)
{
    List list;
    for (const lumoDatasetTab& tab : tabs)
        if (keep(tab))
            list.append(take(tab));
    return list;
}

bool anyTab(const lumoDatasetTab&)
{
    return true;
}
bool volumeTab(const lumoDatasetTab& tab)
{
    return tab.kind == LUMO_TAB_VOLUME;
}
bool registrationTab(const lumoDatasetTab& tab)
{
    return tab.kind == LUMO_TAB_REGISTRATION;
}

} // namespace

// A tab's place in this list equals its indexInKind, since no volume tab is left out even when its
// view is null.
QList<QWidgetOpenGL3D*> lumoDatasetTabs::volumeViews3D() const
{
    return collect<QList<QWidgetOpenGL3D*>>(m_tabs, volumeTab,
                                            [](const lumoDatasetTab& t) { return t.views.volume3D; });
}

QList<QWidgetOpenGL2D*> lumoDatasetTabs::volumeViews2D(int focus) const
{
    return collect<QList<QWidgetOpenGL2D*>>(m_tabs, volumeTab,
                                            [focus](const lumoDatasetTab& t) { return t.views.volume2D(focus); });
}

QList<QWidgetOpenGLRegistration3D*> lumoDatasetTabs::registrationViews3D() const
{
    return collect<QList<QWidgetOpenGLRegistration3D*>>(m_tabs, registrationTab,
                                                        [](const lumoDatasetTab& t) { return t.views.registration3D; });
}

QList<QWidgetOpenGLRegistration2D*> lumoDatasetTabs::registrationViews2D(int focus) const
{
    return collect<QList<QWidgetOpenGLRegistration2D*>>(
        m_tabs, registrationTab, [focus](const lumoDatasetTab& t) { return t.views.registration2D(focus); });
}

QList<QDialogTF*> lumoDatasetTabs::transferFunctionDialogs() const
{
    // Picks by the dialog pointer and not by kind: a tab without a dialog gives no null entry, and
    // the dialogs after it move up.
    return collect<QList<QDialogTF*>>(
        m_tabs, [](const lumoDatasetTab& t) { return t.transferFunctionDialog != nullptr; },
        [](const lumoDatasetTab& t) { return t.transferFunctionDialog; });
}

QList<QWidget*> lumoDatasetTabs::pages() const
{
    return collect<QList<QWidget*>>(m_tabs, anyTab, [](const lumoDatasetTab& t) { return t.page; });
}

QList<QFrameContentWindow*> lumoDatasetTabs::frames() const
{
    return collect<QList<QFrameContentWindow*>>(m_tabs, anyTab, [](const lumoDatasetTab& t) { return t.frame; });
}

QVector<int> lumoDatasetTabs::focuses() const
{
    return collect<QVector<int>>(m_tabs, anyTab, [](const lumoDatasetTab& t) { return t.lastFocus; });
}
