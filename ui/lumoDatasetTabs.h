#ifndef LUMO_DATASET_TABS_H
#define LUMO_DATASET_TABS_H

#include "QMarker/ui/lumoMarkerHost.h"
#include "renderer/widgets/lumoViewOrder.h"
#include "ui/lumoToolsState.h"

#include <QList>
#include <QVector>

#include <glm/vec3.hpp>

class QDialogTF;
class QFrameContentWindow;
class QWidget;
class QWidgetOpenGL;
class QWidgetOpenGL2D;
class QWidgetOpenGL3D;
class QWidgetOpenGLRegistration2D;
class QWidgetOpenGLRegistration3D;

// Kind of a dataset tab, kept with the tab itself (tab data of the tab bar).
enum lumoTabKind : int
{
    LUMO_TAB_VOLUME = 0,
    LUMO_TAB_REGISTRATION = 1
};

// The four views of one tab; those of the tab's kind are set, the others
// null.
struct lumoTabViews
{
    QWidgetOpenGL3D* volume3D = nullptr;
    QWidgetOpenGL2D* volumeAxial = nullptr;
    QWidgetOpenGL2D* volumeSagittal = nullptr;
    QWidgetOpenGL2D* volumeCoronal = nullptr;
    QWidgetOpenGLRegistration3D* registration3D = nullptr;
    QWidgetOpenGLRegistration2D* registrationAxial = nullptr;
    QWidgetOpenGLRegistration2D* registrationSagittal = nullptr;
    QWidgetOpenGLRegistration2D* registrationCoronal = nullptr;

    // The view at a focus number, of either kind (null for none).
    QWidgetOpenGL* at(int focus) const;
    // The 2D views at a focus number (1 to 3; null otherwise).
    QWidgetOpenGL2D* volume2D(int focus) const;
    QWidgetOpenGLRegistration2D* registration2D(int focus) const;
};

// Everything kept for one dataset tab. What the dialogs keep for a tab
// beside it is keyed by its id and dropped when the tab is removed.
struct lumoDatasetTab
{
    // Given by append, never reused (0 for a tab not added yet).
    lumoTabId id = 0;
    lumoTabKind kind = LUMO_TAB_VOLUME;
    lumoTabViews views;
    // The page (the tab widget's) and the split-view frame on it.
    QWidget* page = nullptr;
    QFrameContentWindow* frame = nullptr;
    // Volume tabs only.
    QDialogTF* transferFunctionDialog = nullptr;
    lumo3DToolsState tools3D;
    lumo2DToolsState tools2D;
    lumoViewerToolsState toolsViewer;
    // A lumoFocusView.
    int lastFocus = LUMO_FOCUS_NONE;
    // A 3D cursor the tab's view picked while another tab was shown (the
    // shared cursor is the shown tab's): taken when the tab is shown again.
    glm::vec3 pickedCursor{0.0f};
    bool pickKept = false;
};

// The per-tab records of the dataset tab widget, in tab order: record i is
// tab i. Tabs are added at the end and may be removed anywhere.
class lumoDatasetTabs
{
public:
    int count() const { return m_tabs.size(); }
    bool contains(int position) const { return position >= 0 && position < m_tabs.size(); }

    // Appends the record of a new tab (fresh tool states, no focus, a new
    // id); returns its position.
    int append(lumoTabKind kind, const lumoTabViews& views, QWidget* page, QFrameContentWindow* frame);
    void remove(int position);

    // The record at a position; a blank one for a position without a tab.
    const lumoDatasetTab& at(int position) const;
    // Null for a position without a tab.
    lumoDatasetTab* find(int position);
    // The position of the tab of an id (-1 for none).
    int positionOf(lumoTabId id) const;
    // The position of the tab showing a view (-1 for none).
    int positionOfView(const QWidget* view) const;
    // The tab's index among the tabs of its own kind (-1 for none).
    int indexInKind(int position) const;
    int countOfKind(lumoTabKind kind) const;

    // By index within kind, as a tab's views are numbered.
    QList<QWidgetOpenGL3D*> volumeViews3D() const;
    QList<QWidgetOpenGL2D*> volumeViews2D(int focus) const;
    QList<QWidgetOpenGLRegistration3D*> registrationViews3D() const;
    QList<QWidgetOpenGLRegistration2D*> registrationViews2D(int focus) const;
    // By position (the dialogs of the volume tabs, which come first).
    QList<QDialogTF*> transferFunctionDialogs() const;
    QList<QWidget*> pages() const;
    QList<QFrameContentWindow*> frames() const;
    QVector<int> focuses() const;

private:
    QList<lumoDatasetTab> m_tabs;
};

#endif // LUMO_DATASET_TABS_H
