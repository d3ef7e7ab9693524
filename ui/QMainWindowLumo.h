#ifndef QMAINWINDOWLUMO_H
#define QMAINWINDOWLUMO_H

// GLEW before any Qt OpenGL header.
#include "renderer/lumoOpenGL.h"
#include "ui/lumoDatasetTabs.h"
#include "ui/lumoToolTabHost.h"

#include <QGLFormat>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <array>

#include <string>
#include <vector>

class QCheckedTabWidget;
class QCloseEvent;
class QDialogCTHounsfieldUnits;
class QDialogEraser;
class QDialogGDCMPreProcessFiles;
class QDialogMeasure;
class QDialogTF;
class QFrameContentWindow;
class QLabel;
class QMouseEvent;
class QShowEvent;
class QMoveEvent;
class QProgressBar;
class QResizeEvent;
class QSlider;
class QStackedWidget;
class QTab2DTools;
class QTab3DTools;
class QTabViewerTools;
class QTabDiffusion;
class QTimer;
class QWidgetOpenGL2D;
class QWidgetOpenGL3D;
class lumoAbstractRender;
class lumoAcquisition;
class lumoContext;
class lumoDataManager;
class lumoRender2D;
class lumoRender3D;
class lumoTransferFunctionTable;

// Classes of the registration workflow and the stylus tools, named here only
// (pointers and lists of pointers).
class QTabRegister;
class QDialogDigitizer;
class QDialogMarker;
class QWidgetOpenGLRegistration3D;
class QWidgetOpenGLRegistration2D;

namespace Ui {
class QMainWindowLumo;
}

// The single main window: dataset tabs (one per opened volume, one per
// registration), the tool tabs, the tool dialogs, the status bar and the
// slice player.
class QMainWindowLumo : public QMainWindow, public lumoToolTabHost
{
    Q_OBJECT

public:
    // At most this many volume tabs are open at a time.
    static constexpr int kMaxVolumeTabs = 2;
    // The title of a registration tab.
    static const char* const kRegistrationTabTitle; // "Reg"

    explicit QMainWindowLumo(QWidget* parent = nullptr);
    ~QMainWindowLumo() override;

    // The window's parts, as the tests and benchmarks that drive it reach
    // them.
    Ui::QMainWindowLumo* form() const { return ui; }
    const QGLFormat& glFormat() const { return m_glFormat; }
    lumoContext* sharedContext() const { return m_context; }
    lumoDataManager* dataManager() const { return m_dataManager; }
    QTimer* timerPlay() const { return m_timerPlay; }
    QTimer* timerProgressForced() const { return m_timerProgressForced; }
    QTimer* timerCleanStatus() const { return m_timerCleanStatus; }
    int statusElapsed() const { return m_statusElapsed; }
    QTab3DTools* tab3DTools() const { return m_tab3DTools; }
    QTabRegister* tabRegister() const { return m_tabRegister; }
    QTab2DTools* tab2DTools() const { return m_tab2DTools; }
    QTabViewerTools* tabViewerTools() const { return m_tabViewerTools; }
    QTabDiffusion* tabDiffusion() const { return m_tabDiffusion; }
    QDialogEraser* dialogEraser() const { return m_dialogEraser; }
    QDialogCTHounsfieldUnits* dialogHounsfieldUnits() const { return m_dialogHounsfieldUnits; }
    QDialogMeasure* dialogMeasure() const { return m_dialogMeasure; }
    QDialogGDCMPreProcessFiles* dialogPreProcessFiles() const { return m_dialogPreProcessFiles; }
    QDialogMarker* dialogMarker() const { return m_dialogMarker; }
    QDialogDigitizer* dialogDigitizer() const { return m_dialogDigitizer; }
    // Folder of the last opened file or folder (UTF-8).
    const std::string& directory() const { return m_directory; }

    // Tab queries (on the dataset tab widget).
    int getCurrentTabIndex() const;
    int getNumberOfTabs() const;
    int getNumberOfRegistrationTabs() const;
    int getNumberOfVolumeTabs() const;
    bool isCurrentTabRegistration() const override;
    bool hasCurrentTab() const override { return getCurrentTabIndex() >= 0; }
    // Kind of the tab at a position (volume for a position without a tab).
    lumoTabKind getTabKind(int position) const;
    bool isTabRegistration(int position) const;
    int getCurrentTabIndexInKind() const;
    int getLastFocusInCurrentTab() const;
    bool isCurrentVolumeFloating() const override;
    bool isCurrentVolumeReference() const override;
    // True while another volume may be opened (fewer than kMaxVolumeTabs).
    bool canOpenVolume() const;

    // The dataset tab widget (m_tabWidget_reg) and the tool tab widget.
    QCheckedTabWidget* getDatasetTabWidget() const;
    QTabWidget* getToolTabWidget() const;
    QLabel* getStatusLabel() const { return m_labelStatus; }
    QProgressBar* getStatusProgressBar() const { return m_progressBar; }

    // The records of the dataset tabs, in tab order.
    const lumoDatasetTabs& datasetTabs() const { return m_tabs; }
    // The page made ahead for the first volume tab, once the window has
    // shown and until that tab takes it (null otherwise).
    QWidget* sparePage() const { return m_spareTab.page; }
    // The current tab's views in focus order (all null without a tab).
    lumoTabViews getCurrentViews() const override;
    lumo3DToolsState* getCurrent3DToolsState() override;
    lumo2DToolsState* getCurrent2DToolsState() override;
    lumoViewerToolsState* getCurrentViewerToolsState() override;
    void setSyncWithClip3D(bool on) override;

    // Builds the tab of a dataset from its renderers (renderer order);
    // called through lumoMainWindowHolder::addRenderers.
    void addVolumeTab(const std::vector<lumoAbstractRender*>& renderers);
    void addVolumeTab(const QList<lumoAbstractRender*>& renderers);
    // The views of a tab of a kind made from a dataset's four renderers
    // (renderer order), on a new page with its split-view frame; not a tab
    // yet (the page is the caller's until addTab).
    lumoDatasetTab buildTab(lumoTabKind kind, const QList<lumoAbstractRender*>& renderers);
    // Adds a built tab as the last one and makes it current with the tab
    // widget's signals blocked; returns its position.
    int addTab(const lumoDatasetTab& tab, const QString& title);
    // Removes the tab at a position with all that is kept for it: record,
    // page, diffusion list and dataset.
    void removeTab(int position);
    // Adds a built registration tab titled "Reg", makes it current and sets
    // the tools up for it; returns its position.
    int addRegistrationTab(const lumoDatasetTab& tab);
    // A registration tab titled "Reg" for a bare page, made current with the
    // tab widget's signals blocked; returns its position.
    int addRegistrationTab(QWidget* page);
    bool isRegistrationTabReady() const override { return m_registrationTabReady; }
    void setRegistrationTabReady(bool ready) { m_registrationTabReady = ready; }
    QTab3DTools* get3DTools() const override { return m_tab3DTools; }
    QTabViewerTools* getViewerTools() const override { return m_tabViewerTools; }
    // The status tick that shows the shared progress.
    void startProgressTick();
    void stopProgressTick();
    // Makes the hidden context that every view shares current, its GL entry
    // points loaded.
    void makeSharedContextCurrent();
    // Asks whether a volume the views would not show truly (its slices
    // unevenly spaced or tilted) is opened.
    static bool askToOpenVolume(QWidget* parent, const QString& title, const QString& text);
    // Loads a volume through the data manager, asking the user about uneven
    // spacing and tilted slices.
    bool loadVolume(const std::string& path);
    void initializeComponentsInCurrentTab();
    void enableComponents(bool enable);
    // The 3D view of the current tab while it is a volume tab, else null.
    QWidgetOpenGL3D* getCurrentVolumeView3D() const;
    // The registration views of the current tab while it is a registration
    // tab (axial, sagittal, coronal for the 2D ones), else null.
    QWidgetOpenGLRegistration3D* getCurrentRegistrationView3D() const;
    std::array<QWidgetOpenGLRegistration2D*, 3> getCurrentRegistrationViews2D() const;
    // A pick in the views holds the tools: the 3D cursor box shows the lock
    // (checked while disabled) and the tool tabs follow.
    void enableComponentsForPicking(bool enable);
    void setDatasetTabBarEnabled(bool enable);
    // Places the current volume tab's transfer-function dialog above the
    // transfer-function button.
    void placeTransferFunctionDialog();

signals:
    void initializingGlobalComponents(lumoAcquisition*);
    void enablingComponents(bool);
    void tabModalityChanged(int);
    void mousePressEvent2D(QMouseEvent*, lumoRender2D*);
    void mousePressEvent3D(QMouseEvent*, lumoRender3D*);
    void mouseMoveEvent3D(QMouseEvent*);
    void clossingApplication();
    void updateSlices2DFromSlideAndCursor();
    // The tab of an id was removed (its record is gone already).
    void tabRemoved(lumoTabId id);

public slots:
    void loadInitialTransferFunction();
    void lastFocusWidget(int n) override;
    void updateWindowsInCurrentTab();
    void updateWindows2DInCurrentTab();
    void updateWindow3DInCurrentTab() override;
    void mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer);
    void mousePressEvent3DSlot(QMouseEvent* event, lumoRender3D* renderer);
    void mouseMoveEvent3DSlot(QMouseEvent* event);
    void on_m_pushButton_FT_clicked();
    void on_m_pushButtonPlay_clicked();
    void on_m_pushButtonPause_clicked();
    void on_m_pushButtonNext_clicked();
    void on_m_pushButtonBack_clicked();
    void on_m_pushButtonFirst_clicked();
    void on_m_pushButtonLast_clicked();
    void updateTransferTexture(unsigned char* data);
    void updateTFTexture(unsigned char* buffer);
    void on_actionOpen_File_triggered();
    void on_actionOpen_Files_triggered();
    // Saves the focused view; false when nothing was saved.
    bool setSaveImageToFileIntoWidget(QString fileName);
    void updateFromCursor2D();
    // The current tab's slice views and sliders follow the cursor its 3D
    // view picked, each view drawn once.
    void updateFromCursor3D();
    void updateSlice2D();
    void updateValuesComponents(int index);
    void on_m_tabWidget_reg_currentChanged(int index);
    void registerWindow(int ref_window_index, int float_window_index);
    void on_m_pushButtonSaveImage_clicked();
    void cleanStatusBar();
    void progressStatusForced();
    void on_actionEraser_triggered();
    void on_actionHounsfield_Unit_triggered();
    void on_actionMeasure_triggered();
    void on_m_pushButtonTempFolder_clicked();
    void on_actionCylinder_triggered();
    void on_actionCalibrationTest_triggered();
    void on_actionMarker_triggered();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Connects a tab's views to the window (focus, cursor, landmarks).
    void connectTabViews(const lumoTabViews& views);
    // Tells the user that no further volume can be opened.
    void tellVolumeLimit();
    // Limits the window, frame included, to the free area of its screen.
    void fitIntoAvailableScreen();
    // The first volume tab's page made ahead, while the shown window waits
    // for the user: its frame and its four views without renderers (their
    // contexts and windows are most of a tab's making), and the programs
    // they draw with.
    void prepareSpareTab();
    // The spare page with the renderers given to its views, when they all
    // take them; false (and nothing changed) otherwise.
    bool takeSpareTab(const QList<lumoAbstractRender*>& renderers, lumoDatasetTab& tab);
    // The page of a tab: its split-view frame holding the tab's views.
    static void placeViews(lumoDatasetTab& tab);
    // The stack of the dataset tab widget's pages.
    QStackedWidget* datasetPageStack() const;
    // Lets the 3D view's renderer make the view's context current.
    static void hookRenderer3D(QWidgetOpenGL3D* view);
    // The acquisition shown by the current tab (null when none).
    lumoAcquisition* currentAcquisition() const;
    // The 2D tools slider of the current tab's focused 2D view (null for
    // none or the 3D view).
    QSlider* focusedSliceSlider() const;
    void setStatus(const QString& text);
    // The shared view state that mirrors the current tab's record (the
    // focused view, the sync-with-clip switch), written from the record.
    void publishCurrentTab();
    // A pick that a tab's 3D view made: followed in the current tab, kept
    // with its own tab when another one is shown by now, and taken as the
    // cursor when that tab is shown.
    void followPickOf(QWidgetOpenGL3D* view);
    void takeCurrentTabPick();

    // The form's widgets (m_tabWidget_reg, m_tabWidgetTools, m_pushButton_FT, ...).
    Ui::QMainWindowLumo* ui = nullptr;

    QGLFormat m_glFormat;
    lumoContext* m_context = nullptr;
    lumoDataManager* m_dataManager = nullptr;

    QTimer* m_timerPlay = nullptr;
    QTimer* m_timerProgressForced = nullptr;
    QTimer* m_timerCleanStatus = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_labelStatus = nullptr;

    int m_statusElapsed = 0;
    int m_statusSeconds = 2;

    QTab3DTools* m_tab3DTools = nullptr;
    // The "Register" page.
    QTabRegister* m_tabRegister = nullptr;
    QTab2DTools* m_tab2DTools = nullptr;
    QTabViewerTools* m_tabViewerTools = nullptr;
    // Subject of the diffusion renderers' observer lists, one list per dataset tab.
    QTabDiffusion* m_tabDiffusion = nullptr;

    QDialogEraser* m_dialogEraser = nullptr;
    QDialogCTHounsfieldUnits* m_dialogHounsfieldUnits = nullptr;
    QDialogMeasure* m_dialogMeasure = nullptr;
    QDialogGDCMPreProcessFiles* m_dialogPreProcessFiles = nullptr;
    // The stylus dialogs.
    QDialogMarker* m_dialogMarker = nullptr;
    QDialogDigitizer* m_dialogDigitizer = nullptr;

    // Kept for the unconnected slot updateTFTexture (unused).
    lumoTransferFunctionTable* m_transferFunctionTable = nullptr;
    // Folder of the last opened file or folder (UTF-8).
    std::string m_directory;

    lumoDatasetTabs m_tabs;
    // Set by the register tab once it has built a registration tab.
    bool m_registrationTabReady = false;
    // The page made ahead for the first volume tab (no page once taken).
    lumoDatasetTab m_spareTab;
    bool m_spareTabQueued = false;

    QMainWindowLumo(const QMainWindowLumo&) = delete;
    QMainWindowLumo& operator=(const QMainWindowLumo&) = delete;
};

#endif // QMAINWINDOWLUMO_H
