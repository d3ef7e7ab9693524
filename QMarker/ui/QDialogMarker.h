#ifndef QDIALOG_MARKER_H
#define QDIALOG_MARKER_H

#include "QMarker/ui/lumoMarker.h"
#include "QMarker/ui/lumoMarkerHost.h"
#include "QMarker/ui/lumoMarkerMeshes.h"
#include "QMarker/ui/lumoOncePerTurn.h"

#include <QDialog>
#include <QPointer>

#include <glm/glm.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QCheckedHeaderView;
class QDialogAddMarker;
class QDialogCustomizeMarker;
class lumoAcquisition;
class lumoDigitizerLink;
class lumoMarkerProjection;
class lumoMarkerSet2D;
class lumoMarkerSet3D;
class lumoRender2D;
class lumoRender3D;

namespace Ui {
class QDialogMarker;
}

// "Markers on Volume": markers placed at the 3D cursor (mouse or stylus) on
// the current volume tab, listed and edited in a table, shown or hidden,
// saved and loaded, and projected through the head onto the cortex. The
// markers live in the tab's renderers; the dialog binds to the current tab.
class QDialogMarker : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window (its signals are connected by signature);
    // the dialog takes host.
    QDialogMarker(QWidget* parent, lumoMarkerHost* host);
    ~QDialogMarker() override;

    // The stylus tracker; none means not synchronised.
    void setDigitizer(lumoDigitizerLink* digitizer);

    // Reads "head.obj" and "cortex.obj" of folder for the next volume tab.
    void setMeshes(const std::string& folder);

    // Index among dataset tabs of the bound tab (-1 unbound).
    int getBoundTab() const { return m_idTab; }
    // Whether meshes (or their absence) are kept for the tab of an id.
    bool keepsMeshesOfTab(lumoTabId id) const { return m_tabMeshes.count(id) != 0; }
    // The bound tab's sets (null while unbound or before its views painted).
    lumoMarkerSet3D* markerSet3D() const;
    lumoMarkerSet2D* markerSet2D(int orientation) const;
    lumoMarkerProjection* projection() const;
    lumoAcquisition* acquisition() const { return m_acquisition; }
    bool isSelecting() const { return m_selecting; }
    bool isContinuousInputs() const { return m_continuousInputs; }
    bool isModifyPending() const { return m_modifyMarker; }
    bool meshesLoaded() const { return m_meshesLoaded; }
    glm::vec4 getDefaultColor() const { return m_defaultColor; }
    const std::vector<std::string>& getSettingsLabels() const { return m_settingsLabels; }
    const std::vector<glm::vec4>& getSettingsColors() const { return m_settingsColors; }
    glm::vec3 getHeadPoint() const { return m_headPoint; }
    glm::vec3 getCortexPoint() const { return m_cortexPoint; }
    QDialogAddMarker* addMarkerDialog() const { return m_addMarkerDialog; }
    QDialogCustomizeMarker* customizeDialog() const { return m_customizeDialog; }
    QTableWidget* table() const { return m_table; }

signals:
    void enableAddMarker(bool);
    void countMarkers(int);

public slots:
    void enablingGlobalComponents(bool enable);
    void tabChanged(int id);
    // The tab of an id is gone: its meshes go too, and the dialog binds to
    // the current tab when it was bound to that one.
    void tabRemoved(lumoTabId id);
    void buttonDigitazer(glm::vec3 p);
    void updateViewMarkers2D();
    void initializingGlobalComponents(lumoAcquisition* acquisition);
    void tableItemChanged(QTableWidgetItem* item);
    void tableItemDoubleClicked(QTableWidgetItem* item);
    void itemSelectionChanged();
    void addMarker();
    void startMarkerSelection();
    void inputMarkerSelection();
    void reset_CancelMarkerSelection();
    void checkGroupMarkers(bool checked);
    void removeSelectedRow();
    void removeAllRows();
    void customizeMarker();
    void mousePressEvent3D(QMouseEvent* event, lumoRender3D* renderer);
    void mouseMoveEvent3D(QMouseEvent* event);
    // Projects the cursor a right-drag moved, once the views follow it.
    void projectQueuedFromCursor();
    void on_m_checkBoxProj_clicked();
    void on_m_pBSaveMarkers_clicked();
    void on_m_pBStopContinuousInputs_clicked();
    void on_m_pBLoadMarkers_clicked();
    void on_m_gBFromDigitizer_clicked();
    // The tracker's connection was lost: input from the digitizer ends.
    void endDigitizerInput();
    void on_m_pBStartConinuousInputs_clicked();
    void on_m_pBLoadInputsSettings_clicked();
    void checkAll(bool check);
    void on_m_pButtonCustomizeMarker_clicked();

protected:
    void showEvent(QShowEvent*) override {}
    void hideEvent(QHideEvent*) override {}

private:
    // True when the bound tab's four marker sets exist.
    bool isBound() const;
    bool isSynchronized() const;
    void bindTab(int index);
    void unbind();
    // The bound tab's meshes (null: none).
    const lumoHeadCortexMeshes* tabMeshes() const;
    void updateProjectionBox();
    void updateTable();
    // The marker count and the selected row's number.
    void updateTableTexts();
    void setTableRow(int row);
    void fillTable();
    // The row of a marker just added or changed, and the columns grown to
    // it; the whole table when it does not hold the rows before it.
    void showTableRow(int row);
    void fitTableToColumns();
    // The table as wide as its columns.
    void fitTableWidth();
    void setMarkerSelection(bool on);
    // "From digitizer" on or off: the buttons and continuous input follow.
    void setDigitizerInput(bool on);
    void enteringMarkers();
    lumoMarker toMarker2D(const lumoMarker& marker, int orientation) const;
    void updateMarkers2D(int row);
    // The discs of markers first..end-1: their spheres' sections by the
    // current slices.
    void sizeDiscs(int first, int end);
    void addLastMarkerTo2D();
    // Every 2D set of the bound tab, sagittal, coronal, axial.
    std::vector<lumoMarkerSet2D*> sets2D() const;
    void removeLine();
    // The projection step from p onto the bound tab's cortex.
    void project(const glm::vec3& p);
    void projectFromCursor();
    void repaint();
    void repaintViews();

    Ui::QDialogMarker* ui = nullptr;
    lumoMarkerHost* m_host = nullptr;
    QPointer<lumoDigitizerLink> m_digitizer;
    lumoRender3D* m_r3D = nullptr;
    lumoRender2D* m_r2DA = nullptr;
    lumoRender2D* m_r2DS = nullptr;
    lumoRender2D* m_r2DC = nullptr;
    lumoAcquisition* m_acquisition = nullptr;
    int m_idTab = -1;
    lumoTabId m_boundTab = 0;
    bool m_selecting = false;
    // The "3D Cursor" state when selection began.
    bool m_cursorOnSurfaceBefore = false;
    bool m_modifyMarker = false;
    bool m_continuousInputs = false;
    bool m_showProjection = false;
    glm::vec4 m_defaultColor = glm::vec4(0.0f, 0.0f, 0.5f, 0.5f);
    std::vector<std::string> m_settingsLabels;
    std::vector<glm::vec4> m_settingsColors;
    bool m_settingsLoaded = false;
    QTableWidget* m_table = nullptr;
    QCheckedHeaderView* m_header = nullptr;
    // The row numbers' width and the digits it was measured for.
    int m_rowNumberWidth = 0;
    int m_rowNumberDigits = -1;
    QDialogAddMarker* m_addMarkerDialog = nullptr;
    QDialogCustomizeMarker* m_customizeDialog = nullptr;

    // Meshes of each volume tab (by its id), read from the folder it was
    // opened from; those of the last setMeshes wait for the next tab. An
    // entry goes with its tab.
    std::map<lumoTabId, std::shared_ptr<const lumoHeadCortexMeshes>> m_tabMeshes;
    std::shared_ptr<const lumoHeadCortexMeshes> m_pendingMeshes;
    bool m_meshesPending = false;
    bool m_meshesLoaded = false;
    bool m_projectionQueued = false;
    // Repaints during a stylus press wait for the next turn of the event loop.
    bool m_repaintLater = false;
    lumoOncePerTurn m_repaintOnce{this, [this] { repaintViews(); }};
    glm::vec3 m_headPoint = glm::vec3(0.0f);
    glm::vec3 m_cortexPoint = glm::vec3(0.0f);
};

#endif
