/*
 * Holds the dataset tabs and ties their views, tool tabs, dialogs and data together. A set of
 * renderers becomes a tab record with views and a page, which is added to m_tabs and to the tab
 * widget at the same position; later lookups go by that position. What the current record holds on
 * focus and clip sync is copied into lumoControl, so a change of record or of tab must be followed
 * by publishCurrentTab(). Cursor and focus signals of the views come back here and lead to redraws
 * and slider updates. The views share the GL context of one hidden widget, which is made first and
 * deleted after the spare page.
 */
#include "ui/QMainWindowLumo.h"

#include "ui_QMainWindowLumo.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDicomChild.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoGLSetup.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender2DMath.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "ui/QCheckedTabWidget.h"
#include "QMarker/ui/QDialogMarker.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QDialogMeasure.h"
#include "ui/QDialogTF.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabDiffusion.h"
#include "ui/QTabRegister.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogs.h"
#include "ui/lumoMarkerHostWindow.h"
#include "QDigitizer/ui/QDialogDigitizer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTabBar>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iostream>

const char* const QMainWindowLumo::kRegistrationTabTitle = "Reg";

namespace {

// Style of the focused view and of the others.
const char* const kFocusedViewStyle =
    "QWidget { border: 2px solid QLinearGradient( x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffa02f, stop: 1 "
    "#d7801a);}";
const char* const kUnfocusedViewStyle = "QWidget { border: 0;}";

const char* const kThisFile = "ui/QMainWindowLumo.cpp";

// From the window's first show to the making of the spare tab page: time
// for its first paint.
const int kSpareTabDelayMs = 200;

} // namespace

// ---------------------------------------------------------------------------
// Construction

QMainWindowLumo::QMainWindowLumo(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    // A view's native window makes its ancestors native, and no more: native
    // siblings would each be created, exposed and painted on their own.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The format is prepared ahead of the shared context and the views, since they are all created
    // with it.
    checkCurrentSystemProfile();
    setGLFormat(m_glFormat);
    checkFormatProfile(m_glFormat);

    // The form is kept only once it is complete (event handlers test it).
    auto* form = new Ui::QMainWindowLumo;
    form->setupUi(this);
    ui = form;

    // The hidden widget whose context every view shares.
    m_context = new lumoContext(m_glFormat, nullptr, nullptr, Qt::WindowFlags());
    // The widget exists for its context alone, so it is neither shown nor given input.
    m_context->setHidden(true);
    m_context->setEnabled(false);

    lumoMainWindowHolder::getInstance()->setMainWindow(this);
    m_dataManager = lumoDataManager::getInstance();
    // Imports and folder scans wait for a reading process: the window keeps
    // painting meanwhile (status, progress), without taking new commands.
    setDicomWaitHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    // The first import then finds its reading process started.
    prepareDicomWorker();

    ui->m_pushButtonSavePreferences->hide();
    ui->m_pushButtonPrint->hide();
    ui->m_frame->hide();
    ui->m_frame_create_widgets_not_visibles->hide();

    m_timerPlay = new QTimer(this);
    // Playing is a repeated press of Next: each timeout advances the focused slice view by one.
    connect(m_timerPlay, &QTimer::timeout, this, &QMainWindowLumo::on_m_pushButtonNext_clicked);
    m_timerCleanStatus = new QTimer(this);
    connect(m_timerCleanStatus, &QTimer::timeout, this, &QMainWindowLumo::cleanStatusBar);
    m_timerProgressForced = new QTimer(this);
    connect(m_timerProgressForced, &QTimer::timeout, this, &QMainWindowLumo::progressStatusForced);

    ui->m_statusBar->adjustSize();
    m_progressBar = new QProgressBar(this);
    m_progressBar->setMinimum(0);
    m_progressBar->setMaximum(100);
    m_progressBar->hide();
    m_labelStatus = new QLabel(this);
    ui->m_statusBar->addPermanentWidget(m_labelStatus);
    ui->m_statusBar->addPermanentWidget(m_progressBar);

    // The form's "Layout" and "Diffusion" pages leave the tool tab widget;
    // the diffusion tab (subject of the diffusion observers) follows
    // "Viewer Tools".
    ui->m_tabWidgetTools->removeTab(0);
    // The second page moved to index 0 when the first was removed, so the same index takes it out.
    // removeTab() does not delete a page.
    ui->m_tabWidgetTools->removeTab(0);

    m_tab3DTools = new QTab3DTools(this, this);
    ui->m_tabWidgetTools->addTab(m_tab3DTools, QStringLiteral("3D Tools"));
    m_tab2DTools = new QTab2DTools(this, this);
    ui->m_tabWidgetTools->addTab(m_tab2DTools, QStringLiteral("2D Tools"));
    m_tabViewerTools = new QTabViewerTools(this, this);
    ui->m_tabWidgetTools->addTab(m_tabViewerTools, QStringLiteral("Viewer Tools"));
    m_tabDiffusion = new QTabDiffusion(this);
    m_tabDiffusion->setMainWindow(this);
    ui->m_tabWidgetTools->addTab(m_tabDiffusion, QStringLiteral("Diffusion"));
    m_tabRegister = new QTabRegister(this);
    ui->m_tabWidgetTools->addTab(m_tabRegister, QStringLiteral("Register"));

    m_dialogEraser = new QDialogEraser(this);
    m_dialogEraser->hide();
    m_dialogHounsfieldUnits = new QDialogCTHounsfieldUnits(this);
    m_dialogHounsfieldUnits->hide();
    m_dialogMeasure = new QDialogMeasure(this);
    m_dialogMeasure->hide();
    m_dialogPreProcessFiles = new QDialogGDCMPreProcessFiles(this);
    ui->menuTestCylinder->menuAction()->setVisible(false);
    m_dialogPreProcessFiles->hide();

    ui->m_tabWidgetTools->setCurrentIndex(2);
    // A first fit, without the window decoration; showEvent() repeats it when the frame size is
    // known.
    fitIntoAvailableScreen();

    // The digitizer dialog, hidden; the marker dialog follows it and takes
    // its link for the "From digitizer" input.
    m_dialogDigitizer = new QDialogDigitizer(this, new lumoMarkerHostWindow(this));
    m_dialogDigitizer->hide();
    // The digitizer learns of presses, volumes, tab changes and closing through these signals. The
    // links belong to the dialog made just above, so they can only be made after it.
    connect(this, &QMainWindowLumo::mousePressEvent3D, m_dialogDigitizer, &QDialogDigitizer::mousePressEvent3D);
    connect(this, &QMainWindowLumo::initializingGlobalComponents, m_dialogDigitizer,
            &QDialogDigitizer::initializingGlobalComponents);
    connect(this, &QMainWindowLumo::enablingComponents, m_dialogDigitizer, &QDialogDigitizer::enablingGlobalComponents);
    connect(this, &QMainWindowLumo::tabModalityChanged, m_dialogDigitizer, &QDialogDigitizer::tabChanged);
    connect(this, &QMainWindowLumo::clossingApplication, m_dialogDigitizer, &QDialogDigitizer::closingApplication);
    connect(this, &QMainWindowLumo::tabRemoved, m_dialogDigitizer, &QDialogDigitizer::tabRemoved);
    m_dialogMarker = new QDialogMarker(this, new lumoMarkerHostWindow(this));
    m_dialogMarker->hide();
    connect(this, &QMainWindowLumo::tabRemoved, m_dialogMarker, &QDialogMarker::tabRemoved);
    m_dialogMarker->setDigitizer(m_dialogDigitizer->digitizerLink());
}

QMainWindowLumo::~QMainWindowLumo()
{
    // The hook is dropped first, so that a wait for the reading process no longer runs the event
    // loop while the window is torn down.
    setDicomWaitHook(nullptr);
    lumoMainWindowHolder* holder = lumoMainWindowHolder::getInstance();
    // The holder is cleared only if it still names this window, so a window registered later stays
    // in place.
    if (holder->getMainWindow() == this)
        holder->setMainWindow(nullptr);
    // The renderers outlive the views: drop their hook into the 3D views.
    for (QWidgetOpenGL3D* view : m_tabs.volumeViews3D())
        if (view != nullptr && view->getRenderer() != nullptr)
            view->getRenderer()->setMakeCurrent(nullptr);
    // The children outlive this body: nothing of theirs may call back.
    ui->m_tabWidget_reg->disconnect(this);
    // A timeout after this point would reach slots that use the form, which is deleted next.
    for (QTimer* timer : {m_timerPlay, m_timerCleanStatus, m_timerProgressForced})
        timer->stop();
    delete ui;
    // moveEvent() and resizeEvent() test this pointer, so events that arrive during the rest of
    // the teardown do not touch the deleted form.
    ui = nullptr;
    // The views of a spare page share the context below.
    delete m_spareTab.page;
    // The spare tab's dialog needs no delete here: it was made with this window as parent and goes
    // with the other children.
    m_spareTab = lumoDatasetTab();
    delete m_context;
    m_context = nullptr;
}

void QMainWindowLumo::enableComponents(bool enable)
{
    // Without a tab the request is overruled, so enableComponents(true) leaves the tools off in an
    // empty window. The signal at the end carries the corrected value, not the one passed in.
    if (ui->m_tabWidget_reg->count() == 0)
        enable = false;
    ui->m_pushButtonBack->setEnabled(enable);
    ui->m_pushButtonFirst->setEnabled(enable);
    ui->m_pushButtonLast->setEnabled(enable);
    ui->m_pushButtonNext->setEnabled(enable);
    ui->m_pushButtonPause->setEnabled(enable);
    ui->m_pushButtonPlay->setEnabled(enable);
    ui->m_pushButtonPrint->setEnabled(enable);
    ui->m_pushButtonSavePreferences->setEnabled(enable);
    ui->m_pushButtonSaveImage->setEnabled(enable);
    m_tab3DTools->setEnabledComponents(enable);
    m_tab2DTools->setEnabledComponents(enable);
    m_tabViewerTools->setEnabledComponents(enable);
    m_tabRegister->setRegisterEnabled(enable);
    emit enablingComponents(enable);
}

// ---------------------------------------------------------------------------
// Tab queries

QCheckedTabWidget* QMainWindowLumo::getDatasetTabWidget() const
{
    return ui->m_tabWidget_reg;
}

lumoTabViews QMainWindowLumo::getCurrentViews() const
{
    // With no current tab the index is -1 and the record a blank one, so callers get null views
    // and need to test only those.
    return m_tabs.at(getCurrentTabIndex()).views;
}

lumo3DToolsState* QMainWindowLumo::getCurrent3DToolsState()
{
    // The pointer leads into the record itself, so what the tool tab writes there stays with its
    // tab; null means that no tab is current. The two methods below follow the same rule.
    lumoDatasetTab* record = m_tabs.find(getCurrentTabIndex());
    return record != nullptr ? &record->tools3D : nullptr;
}

lumo2DToolsState* QMainWindowLumo::getCurrent2DToolsState()
{
    lumoDatasetTab* record = m_tabs.find(getCurrentTabIndex());
    return record != nullptr ? &record->tools2D : nullptr;
}

lumoViewerToolsState* QMainWindowLumo::getCurrentViewerToolsState()
{
    lumoDatasetTab* record = m_tabs.find(getCurrentTabIndex());
    return record != nullptr ? &record->toolsViewer : nullptr;
}

void QMainWindowLumo::setSyncWithClip3D(bool on)
{
    // The record is written first because publishCurrentTab() copies the flag from it into
    // lumoControl. Without a tab nothing is stored and the blank record's value is published.
    if (lumoDatasetTab* record = m_tabs.find(getCurrentTabIndex()))
        record->tools2D.syncWithClip3D = on;
    publishCurrentTab();
}

QWidgetOpenGL3D* QMainWindowLumo::getCurrentVolumeView3D() const
{
    // Null on a registration tab, since buildTab() fills either the volume views or the
    // registration views of a record, not both.
    return getCurrentViews().volume3D;
}

QWidgetOpenGLRegistration3D* QMainWindowLumo::getCurrentRegistrationView3D() const
{
    return getCurrentViews().registration3D;
}

std::array<QWidgetOpenGLRegistration2D*, 3> QMainWindowLumo::getCurrentRegistrationViews2D() const
{
    const lumoTabViews views = getCurrentViews();
    return {{views.registrationAxial, views.registrationSagittal, views.registrationCoronal}};
}

void QMainWindowLumo::enableComponentsForPicking(bool enable)
{
    // Passing false begins picking: the 3D cursor is switched on and the other tools are switched
    // off; true reverses both.
    if (m_tab3DTools)
        m_tab3DTools->set3DCursorChecked(!enable);
    enableComponents(enable);
}

void QMainWindowLumo::setDatasetTabBarEnabled(bool enable)
{
    if (QCheckedTabWidget* tabs = getDatasetTabWidget())
        tabs->tabBar()->setEnabled(enable);
}

QTabWidget* QMainWindowLumo::getToolTabWidget() const
{
    return ui->m_tabWidgetTools;
}

int QMainWindowLumo::getCurrentTabIndex() const
{
    return ui->m_tabWidget_reg->currentIndex();
}

int QMainWindowLumo::getNumberOfTabs() const
{
    return ui->m_tabWidget_reg->count();
}

lumoTabKind QMainWindowLumo::getTabKind(int position) const
{
    // Whatever is not marked as registration counts as a volume, even a position out of range.
    // isTabRegistration() checks the range first and is the one to use with an unchecked position.
    return ui->m_tabWidget_reg->tabKind(position) == LUMO_TAB_REGISTRATION ? LUMO_TAB_REGISTRATION
                                                                           : LUMO_TAB_VOLUME;
}

bool QMainWindowLumo::isTabRegistration(int position) const
{
    return position >= 0 && position < getNumberOfTabs() && getTabKind(position) == LUMO_TAB_REGISTRATION;
}

int QMainWindowLumo::getNumberOfRegistrationTabs() const
{
    int n = 0;
    for (int i = 0; i < getNumberOfTabs(); ++i)
        if (isTabRegistration(i))
            ++n;
    return n;
}

int QMainWindowLumo::getNumberOfVolumeTabs() const
{
    return getNumberOfTabs() - getNumberOfRegistrationTabs();
}

bool QMainWindowLumo::isCurrentTabRegistration() const
{
    return isTabRegistration(getCurrentTabIndex());
}

int QMainWindowLumo::getCurrentTabIndexInKind() const
{
    const int current = getCurrentTabIndex();
    if (current < 0)
        return -1;
    // Both counters start at -1 so that the first tab of a kind gets index 0. For the tabs volume,
    // volume, registration, position 1 gives 1 and position 2 gives 0.
    int volumes = -1;
    int registrations = -1;
    for (int i = 0; i <= current; ++i) {
        if (isTabRegistration(i))
            ++registrations;
        else
            ++volumes;
    }
    return isTabRegistration(current) ? registrations : volumes;
}

int QMainWindowLumo::getLastFocusInCurrentTab() const
{
    const int current = getCurrentTabIndex();
    // The contains() test makes an index without a record answer LUMO_FOCUS_NONE, which the slice
    // player and the image saving take as nothing selected.
    return m_tabs.contains(current) ? m_tabs.at(current).lastFocus : LUMO_FOCUS_NONE;
}

lumoAcquisition* QMainWindowLumo::currentAcquisition() const
{
    const lumoTabViews views = getCurrentViews();
    // A registration tab's volume is its reference volume.
    if (isCurrentTabRegistration()) {
        QWidgetOpenGLRegistration3D* view = views.registration3D;
        return view != nullptr && view->getRenderer() != nullptr ? view->getRenderer()->getAcquisition() : nullptr;
    }
    // The volume is reached through the 3D view's renderer; a missing view or renderer gives null,
    // and the callers here treat that as a tab without a volume.
    if (views.volume3D == nullptr)
        return nullptr;
    lumoRender3D* renderer = views.volume3D->getRenderer();
    return renderer != nullptr ? renderer->getAcquisition() : nullptr;
}

bool QMainWindowLumo::isCurrentVolumeFloating() const
{
    lumoAcquisition* acquisition = currentAcquisition();
    // Volumes are compared by id with the one registration has marked. Without a current volume
    // the answer is false, whatever id is marked.
    return acquisition != nullptr && acquisition->getId() == lumoControl::m_registrationFloatingVolumeId;
}

bool QMainWindowLumo::isCurrentVolumeReference() const
{
    lumoAcquisition* acquisition = currentAcquisition();
    return acquisition != nullptr && acquisition->getId() == lumoControl::m_registrationReferenceVolumeId;
}

bool QMainWindowLumo::canOpenVolume() const
{
    // The limit has to hold both for the records and for the tabs in the widget, so a difference
    // between the two counts cannot let an extra volume in.
    return m_tabs.countOfKind(LUMO_TAB_VOLUME) < kMaxVolumeTabs && getNumberOfVolumeTabs() < kMaxVolumeTabs;
}

void QMainWindowLumo::tellVolumeLimit()
{
    lumoDialogs::information(this, QStringLiteral("Alert"),
                             QStringLiteral("At most %1 volumes are open at a time; no further volume can be opened.")
                                 .arg(kMaxVolumeTabs));
}

// ---------------------------------------------------------------------------
// Building tabs

void QMainWindowLumo::addVolumeTab(const QList<lumoAbstractRender*>& renderers)
{
    addVolumeTab(std::vector<lumoAbstractRender*>(renderers.begin(), renderers.end()));
}

void QMainWindowLumo::addVolumeTab(const std::vector<lumoAbstractRender*>& renderers)
{
    lumoAbstractRender* first = renderers.empty() ? nullptr : renderers.front();
    // Read before the kind is overwritten further down; the diffusion branch and the volume test
    // both depend on the original value.
    const bool diffusion = first != nullptr && first->getRendererKind() == LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE;
    const bool volumeSet = renderers.size() == kLumoRendererSlotCount && first != nullptr &&
                           (first->getRendererKind() == LUMO_RENDERER_3D_GL_330_CORE_DORVEN || diffusion);
    // Anything else (a registration set, which its own tab shows) gets no tab.
    if (!volumeSet)
        return;
    // A third volume gets no tab (its views would have no dialog and no
    // position before the registration tabs).
    if (!canOpenVolume()) {
        std::cerr << "QMainWindowLumo::addVolumeTab -> At most " << kMaxVolumeTabs
                  << " volumes can be open; the volume gets no tab." << std::endl;
        return;
    }

    // The list must exist before observers are attached to it. addTab() therefore makes a list
    // only for tabs that are not volumes.
    m_tabDiffusion->createList();
    if (diffusion) {
        // Renderer order.
        for (lumoAbstractRender* renderer : renderers)
            if (auto* observer = dynamic_cast<lumoToolTabDiffusionInterface*>(renderer))
                m_tabDiffusion->attach(observer);
        // From here on the set is handled as an ordinary volume; its diffusion side lives on in
        // the observers just attached.
        first->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    }

    const lumoDatasetTab tab =
        buildTab(LUMO_TAB_VOLUME, QList<lumoAbstractRender*>(renderers.begin(), renderers.end()));
    // Gone before the views show: hidden after them, it would uncover them
    // and have them drawn again.
    m_dialogPreProcessFiles->hide();
    // The title is the modality of the volume; a renderer without a volume still gets its tab,
    // with an empty title.
    lumoAcquisition* acquisition = first->getAcquisition();
    const QString title =
        acquisition != nullptr ? QString::fromStdString(acquisition->getModality()) : QString();
    const int position = addTab(tab, title);

    // Works on the current tab, which addTab() has just made the new one.
    initializeComponentsInCurrentTab();

    // addTab() stores kind, views, page and frame, but no dialog, so the dialog enters the record
    // here. This has to follow addTab(): a new QDialogTF sends its default table from its
    // constructor, and updateTransferTexture() files it under the current tab.
    if (lumoDatasetTab* record = m_tabs.find(position)) {
        // The page made ahead comes with its dialog.
        record->transferFunctionDialog = tab.transferFunctionDialog;
        if (record->transferFunctionDialog != nullptr)
            record->transferFunctionDialog->takeCurrentTab();
        else
            record->transferFunctionDialog = new QDialogTF(this);
    }

    connectTabViews(tab.views);

    enableComponents(true);

    // The dialog, shown once as it was made, is placed above its button; it
    // is not put on the screen again for the open.
    placeTransferFunctionDialog();
}

lumoDatasetTab QMainWindowLumo::buildTab(lumoTabKind kind, const QList<lumoAbstractRender*>& renderers)
{
    lumoDatasetTab tab;
    tab.kind = kind;
    // The renderers are addressed by slot below, so a list of another length is refused; the
    // returned tab then has neither page nor views.
    if (renderers.size() != kLumoRendererSlotCount)
        return tab;
    lumoTabViews& views = tab.views;
    if (kind == LUMO_TAB_REGISTRATION) {
        views.registration3D =
            new QWidgetOpenGLRegistration3D(renderers[LUMO_RENDERER_SLOT_3D], m_glFormat, this, m_context);
        views.registrationAxial =
            new QWidgetOpenGLRegistration2D(renderers[LUMO_RENDERER_SLOT_AXIAL], m_glFormat, this, m_context);
        views.registrationSagittal =
            new QWidgetOpenGLRegistration2D(renderers[LUMO_RENDERER_SLOT_SAGITTAL], m_glFormat, this, m_context);
        views.registrationCoronal =
            new QWidgetOpenGLRegistration2D(renderers[LUMO_RENDERER_SLOT_CORONAL], m_glFormat, this, m_context);
        // The 3D registration view is told of its three slice views, so these must exist before
        // the calls.
        views.registration3D->addWidget2D(views.registrationAxial);
        views.registration3D->addWidget2D(views.registrationSagittal);
        views.registration3D->addWidget2D(views.registrationCoronal);
    } else {
        // A spare page already has its views laid out and its renderer hooked, so it skips the
        // building and placeViews() below.
        if (takeSpareTab(renderers, tab))
            return tab;
        views.volume3D = new QWidgetOpenGL3D(renderers[LUMO_RENDERER_SLOT_3D], m_glFormat, this, m_context);
        views.volumeAxial = new QWidgetOpenGL2D(renderers[LUMO_RENDERER_SLOT_AXIAL], m_glFormat, this, m_context);
        views.volumeSagittal =
            new QWidgetOpenGL2D(renderers[LUMO_RENDERER_SLOT_SAGITTAL], m_glFormat, this, m_context);
        views.volumeCoronal =
            new QWidgetOpenGL2D(renderers[LUMO_RENDERER_SLOT_CORONAL], m_glFormat, this, m_context);
        hookRenderer3D(views.volume3D);
    }
    placeViews(tab);
    return tab;
}

void QMainWindowLumo::placeViews(lumoDatasetTab& tab)
{
    // The page starts without a parent and gets one later: from the tab widget in addTab(), or
    // from prepareSpareTab() while it waits.
    tab.page = new QWidget();
    auto* grid = new QGridLayout(tab.page);
    tab.frame = new QFrameContentWindow(tab.page);
    // 3D and axial in the top row, sagittal and coronal below.
    for (int focus = LUMO_FOCUS_3D; focus < kLumoFocusViewCount; ++focus)
        tab.frame->addWidget(tab.views.at(focus));
    grid->addWidget(tab.frame);
}

QStackedWidget* QMainWindowLumo::datasetPageStack() const
{
    // QTabWidget keeps its pages in a stacked widget that its public interface does not hand out.
    // The search covers direct children only, so a stacked widget inside a page is not taken for
    // it.
    return ui->m_tabWidget_reg->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void QMainWindowLumo::hookRenderer3D(QWidgetOpenGL3D* view)
{
    // GL work of the 3D renderer outside a paint needs its view's context.
    if (lumoRender3D* renderer3D = view->getRenderer()) {
        // The renderer can outlive the view and keep this function. The guarded pointer turns null
        // when the view is deleted, and the call then does nothing.
        QPointer<QWidgetOpenGL3D> guard(view);
        renderer3D->setMakeCurrent([guard]() {
            if (guard)
                guard->makeContextCurrent();
        });
    }
}

void QMainWindowLumo::prepareSpareTab()
{
    // Ahead of the first volume only: the one a user waits for after start.
    if (m_tabs.count() > 0 || m_spareTab.page != nullptr)
        return;
    // No renderer exists yet, so the views are made without one; takeSpareTab() supplies the
    // renderers later.
    lumoDatasetTab tab;
    tab.kind = LUMO_TAB_VOLUME;
    tab.views.volume3D = new QWidgetOpenGL3D(m_glFormat, this, m_context);
    tab.views.volumeAxial = new QWidgetOpenGL2D(m_glFormat, this, m_context);
    tab.views.volumeSagittal = new QWidgetOpenGL2D(m_glFormat, this, m_context);
    tab.views.volumeCoronal = new QWidgetOpenGL2D(m_glFormat, this, m_context);
    placeViews(tab);
    // The page waits, hidden, where its tab will show it, with the native
    // windows of its views and the surfaces of their frames ahead of the
    // first made: showing it then maps them, nothing more.
    tab.page->setParent(datasetPageStack());
    tab.page->hide();
    for (int focus = LUMO_FOCUS_3D; focus < kLumoFocusViewCount; ++focus) {
        QWidgetOpenGL* view = tab.views.at(focus);
        // Asking for the window id makes Qt create the native window even though the page is
        // hidden; the context can then be made current on it.
        view->winId();
        view->makeContextCurrent();
    }
    // With the tab's dialog.
    tab.transferFunctionDialog = new QDialogTF(this);
    // Stored once page, views and dialog are complete, because takeSpareTab() looks only at the
    // page to decide whether a spare is there.
    m_spareTab = tab;
    // And the programs its views will draw with.
    makeSharedContextCurrent();
    // Programs are shared between contexts of one share group, so those built in the hidden
    // context can be used by the views.
    lumoRenderFactory::buildVolumeViewPrograms();
}

bool QMainWindowLumo::takeSpareTab(const QList<lumoAbstractRender*>& renderers, lumoDatasetTab& tab)
{
    // All four renderers are checked before one is adopted. A refusal therefore leaves the spare
    // page whole, and buildTab() makes new views instead.
    if (m_spareTab.page == nullptr || !QWidgetOpenGL3D::accepts(renderers[LUMO_RENDERER_SLOT_3D]) ||
        !QWidgetOpenGL2D::accepts(renderers[LUMO_RENDERER_SLOT_AXIAL]) ||
        !QWidgetOpenGL2D::accepts(renderers[LUMO_RENDERER_SLOT_SAGITTAL]) ||
        !QWidgetOpenGL2D::accepts(renderers[LUMO_RENDERER_SLOT_CORONAL]))
        return false;
    tab = m_spareTab;
    // The record is blanked because the page now belongs to a tab: the destructor must not delete
    // it as a spare, nor a later volume take it again.
    m_spareTab = lumoDatasetTab();
    const lumoTabViews& views = tab.views;
    views.volume3D->adoptRenderer(renderers[LUMO_RENDERER_SLOT_3D]);
    views.volumeAxial->adoptRenderer(renderers[LUMO_RENDERER_SLOT_AXIAL]);
    views.volumeSagittal->adoptRenderer(renderers[LUMO_RENDERER_SLOT_SAGITTAL]);
    views.volumeCoronal->adoptRenderer(renderers[LUMO_RENDERER_SLOT_CORONAL]);
    // Possible only now, since the hook is set on the renderer and the spare view had none before.
    hookRenderer3D(views.volume3D);
    return true;
}

int QMainWindowLumo::addTab(const lumoDatasetTab& tab, const QString& title)
{
    const bool volume = tab.kind == LUMO_TAB_VOLUME;
    // A volume tab's diffusion list was made for its renderers.
    if (!volume)
        m_tabDiffusion->createList();
    // Records and tabs both grow at the end, which keeps a record's position equal to its tab's.
    m_tabs.append(tab.kind, tab.views, tab.page, tab.frame);

    QCheckedTabWidget* tabs = ui->m_tabWidget_reg;
    // Adding the first tab or changing the index would emit currentChanged while the new tab has
    // no kind yet and, for a volume, no initialized tools. The former blocking state is put back
    // afterwards, not simply switched off.
    const bool blocked = tabs->blockSignals(true);
    if (volume)
        checkGLError(kThisFile, __LINE__);
    const int position = tabs->addTab(tab.page, title);
    tabs->setTabKind(position, tab.kind);
    if (volume) {
        checkGLError(kThisFile, __LINE__);
        tabs->setCheckable(tab.page, true);
    }
    tabs->setCurrentIndex(position);
    tabs->blockSignals(blocked);
    // The tab-change slot does not run for the new tab; record it as seen so
    // that the next switch away from it counts as a change.
    lumoControl::m_lastTabIndex = position;
    lumoControl::m_lastFocus2D = -1;
    // Normally done by the change slot, which the blocked signals kept from running.
    publishCurrentTab();
    return position;
}

void QMainWindowLumo::removeTab(int position)
{
    QCheckedTabWidget* tabs = ui->m_tabWidget_reg;
    if (position < 0 || position >= tabs->count())
        return;
    // The page owns the views.
    QWidget* page = m_tabs.at(position).page;
    // Page and id are read before the record is removed, since afterwards this position is free or
    // holds the next tab.
    const lumoTabId id = m_tabs.at(position).id;
    m_tabs.remove(position);
    // Unblocked, the change slot would run for the new current tab while the diffusion lists and
    // data sets still hold an entry for the removed one.
    const bool blocked = tabs->blockSignals(true);
    tabs->removeTab(position);
    tabs->blockSignals(blocked);
    // QTabWidget::removeTab() leaves the page alive. It is deleted from the event loop, so an
    // event handler of one of its views that is still running can finish first.
    if (page != nullptr)
        page->deleteLater();
    m_tabDiffusion->deleteList(static_cast<unsigned short>(position));
    m_dataManager->removeDataSet(position);
    // The change slot was skipped, so its bookkeeping is done here: last index, published focus
    // and sync, and a pick kept for the tab that is now current.
    lumoControl::m_lastTabIndex = getCurrentTabIndex();
    publishCurrentTab();
    takeCurrentTabPick();
    // What the dialogs keep for the tab goes with it.
    emit tabRemoved(id);
}

int QMainWindowLumo::addRegistrationTab(const lumoDatasetTab& tab)
{
    const int position = addTab(tab, QString::fromLatin1(kRegistrationTabTitle));
    // The tab widget's signals were blocked: do what its change slot does.
    lumoControl::m_lastFocus2D = -1;
    // The slot runs only after addTab() has completed the record and the tab kind, which its
    // lookups depend on.
    on_m_tabWidget_reg_currentChanged(position);
    if (tab.views.registration3D != nullptr)
        tab.views.registration3D->updateRegistrationViews();

    initializeComponentsInCurrentTab();
    ui->m_tabWidget_reg->adjustSize();
    // adjustSize leaves the tab widget, and the new views, at their size
    // hints until the window's layout runs: lay out now, so that the tab
    // never paints its views at a few pixels over the previous page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    connectTabViews(tab.views);
    return position;
}

int QMainWindowLumo::addRegistrationTab(QWidget* page)
{
    if (page == nullptr)
        return -1;
    // The record gets a page but no views, so the redraws and volume lookups that go through the
    // views find null and do nothing.
    lumoDatasetTab tab;
    tab.kind = LUMO_TAB_REGISTRATION;
    tab.page = page;
    return addTab(tab, QString::fromLatin1(kRegistrationTabTitle));
}

void QMainWindowLumo::connectTabViews(const lumoTabViews& views)
{
    for (int focus = LUMO_FOCUS_3D; focus < kLumoFocusViewCount; ++focus)
        if (QWidgetOpenGL* view = views.at(focus))
            connect(view, SIGNAL(lastFocus(int)), this, SLOT(lastFocusWidget(int)));
    if (views.volume3D != nullptr) {
        // Slots run in the order of their connections: the views are redrawn first, and
        // updateFromCursor2D() then draws again and moves the slice sliders.
        connect(views.volume3D, &QWidgetOpenGL3D::updateCursor, this, &QMainWindowLumo::updateWindowsInCurrentTab);
        connect(views.volume3D, &QWidgetOpenGL3D::updateCursor, this, &QMainWindowLumo::updateFromCursor2D);
        QWidgetOpenGL3D* view3D = views.volume3D;
        // The view is captured because its tab may no longer be current when the pick is followed;
        // followPickOf() finds the tab from the view.
        connect(view3D, &QWidgetOpenGL3D::cursorPicked, this, [this, view3D] { followPickOf(view3D); });
    }
    for (int focus = LUMO_FOCUS_AXIAL; focus < kLumoFocusViewCount; ++focus) {
        // For each position a tab has either a volume view or a registration view, so one of the
        // two lookups gives null and its connections are left out.
        if (QWidgetOpenGL2D* view = views.volume2D(focus)) {
            connect(view, &QWidgetOpenGL2D::updateCursor, this, &QMainWindowLumo::updateFromCursor2D);
            connect(view, &QWidgetOpenGL2D::updateLandMarkPoint, m_tabRegister,
                    &QTabRegister::enteringMarkPointsValueForRegistration);
        }
        if (QWidgetOpenGLRegistration2D* view = views.registration2D(focus))
            connect(view, &QWidgetOpenGLRegistration2D::updateCursor, this, &QMainWindowLumo::updateFromCursor2D);
    }
}

void QMainWindowLumo::startProgressTick()
{
    m_timerProgressForced->start(100);
}

void QMainWindowLumo::stopProgressTick()
{
    m_timerProgressForced->stop();
}

void QMainWindowLumo::makeSharedContextCurrent()
{
    m_context->makeCurrent();
    // GL work may come before any view has drawn (a volume's upload).
    initGlewOnce(m_context->format());
}

void QMainWindowLumo::initializeComponentsInCurrentTab()
{
    // Called before the work as well as after the signal, so that an error left by earlier GL
    // calls is not put down to the signal's receivers.
    checkGLError(kThisFile, __LINE__);
    lumoAcquisition* acquisition = currentAcquisition();
    if (acquisition == nullptr) {
        std::cerr << "QMainWindowLumo::initializeComponentsInCurrentTab -> The current tab has no volume."
                  << std::endl;
        return;
    }
    emit initializingGlobalComponents(acquisition);
    checkGLError(kThisFile, __LINE__);

    const int x = acquisition->getDimensions(0);
    const int y = acquisition->getDimensions(1);
    const int z = acquisition->getDimensions(2);
    m_tab3DTools->initializeComponents(x, y, z);
    m_tab2DTools->initializeComponents(x, y, z);
    // CT intensities are stored with a shift that the viewer tools take off again. With a shift of
    // 1024, a stored range of 0 to 3000 is passed on as -1024 to 1976; other modalities keep their
    // stored range.
    const int shift = acquisition->getModality() == "CT" ? acquisition->getNegativeIntensityShift() : 0;
    m_tabViewerTools->setValueScale(acquisition->getValueScale().from(shift));
    m_tabViewerTools->initializeComponents(acquisition->getUmin() - shift, acquisition->getUmax() - shift);
}

void QMainWindowLumo::updateValuesComponents(int /*index*/)
{
    // The volume comes from the current tab, not from the argument. Unlike the initialization for
    // a new tab, this refreshes the tools after a switch and sends no signal.
    lumoAcquisition* acquisition = currentAcquisition();
    if (acquisition == nullptr)
        return;
    const int x = acquisition->getDimensions(0);
    const int y = acquisition->getDimensions(1);
    const int z = acquisition->getDimensions(2);
    m_tab3DTools->updateValuesComponents(x, y, z);
    m_tab2DTools->updateValuesComponents(x, y, z);
    const int shift = acquisition->getModality() == "CT" ? acquisition->getNegativeIntensityShift() : 0;
    m_tabViewerTools->setValueScale(acquisition->getValueScale().from(shift));
    m_tabViewerTools->updateValuesComponents(acquisition->getUmin() - shift, acquisition->getUmax() - shift);
}

void QMainWindowLumo::on_m_tabWidget_reg_currentChanged(int index)
{
    // The kept pick and the record's state go into lumoControl before the signal, so listeners
    // that read the shared cursor or focus see those of the new tab.
    takeCurrentTabPick();
    publishCurrentTab();
    emit tabModalityChanged(index);
    // The index is -1 when no tab is left; converted to unsigned short it would name list 65535.
    if (index >= 0)
        m_tabDiffusion->changeList(static_cast<unsigned short>(index));
    m_tabRegister->updateBlenderEnabled();
    updateValuesComponents(index);
    // The last focused slice view is forgotten only on a real change. That is why addTab() and
    // removeTab() also keep m_lastTabIndex up to date.
    if (index != lumoControl::m_lastTabIndex)
        lumoControl::m_lastFocus2D = -1;
    lumoControl::m_lastTabIndex = index;
}

void QMainWindowLumo::publishCurrentTab()
{
    // A blank record without a tab: no focus, no sync.
    const lumoDatasetTab& tab = m_tabs.at(getCurrentTabIndex());
    lumoControl::m_lastFocus = tab.lastFocus;
    lumoControl::m_syncWithClipping = tab.tools2D.syncWithClip3D;
}

void QMainWindowLumo::takeCurrentTabPick()
{
    lumoDatasetTab* current = m_tabs.find(getCurrentTabIndex());
    if (current == nullptr || !current->pickKept)
        return;
    // The shared cursor serves whichever tab is shown. A pick that followPickOf() kept for this
    // tab replaces it once; with the flag cleared, later visits leave the cursor as it is.
    lumoControl::m_cursorPoint = current->pickedCursor;
    current->pickKept = false;
}

void QMainWindowLumo::lastFocusWidget(int n)
{
    lumoDatasetTab* record = m_tabs.find(getCurrentTabIndex());
    if (record == nullptr)
        return;
    record->lastFocus = n;
    publishCurrentTab();
    // Focus on the 3D view leaves this value alone, so the slice view used last is still known.
    if (n != LUMO_FOCUS_3D)
        lumoControl::m_lastFocus2D = n;

    // The focus is stored whatever its value, but only a valid view number may reach the styling
    // loop; an invalid one would leave every view without the border.
    if (n < LUMO_FOCUS_3D || n >= kLumoFocusViewCount)
        return;
    // A style sheet set draws the view again, even the same one.
    for (int i = LUMO_FOCUS_3D; i < kLumoFocusViewCount; ++i) {
        QWidget* view = record->views.at(i);
        const QString style = QString::fromLatin1(i == n ? kFocusedViewStyle : kUnfocusedViewStyle);
        if (view != nullptr && view->styleSheet() != style)
            view->setStyleSheet(style);
    }
}

// ---------------------------------------------------------------------------
// Repaints

void QMainWindowLumo::updateWindow3DInCurrentTab()
{
    // The focus number picks the 3D view of either kind of tab, so volume and registration tabs
    // share this path.
    QWidgetOpenGL* view = getCurrentViews().at(LUMO_FOCUS_3D);
    if (view == nullptr)
        return;
    view->makeContextCurrent();
    view->updateGL();
}

void QMainWindowLumo::updateWindows2DInCurrentTab()
{
    const lumoTabViews views = getCurrentViews();
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL}) {
        QWidgetOpenGL* view = views.at(focus);
        if (view == nullptr)
            continue;
        // Each view has its own context, which is made current before its immediate redraw. A
        // missing view is passed over and the others are still drawn.
        view->makeContextCurrent();
        view->updateGL();
    }
}

void QMainWindowLumo::updateWindowsInCurrentTab()
{
    updateWindows2DInCurrentTab();
    updateWindow3DInCurrentTab();
}

// ---------------------------------------------------------------------------
// View events passed on

void QMainWindowLumo::mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer)
{
    // The window only passes the event on. Dialogs such as QDialogTF connect to it once and need
    // not follow the views as tabs come and go.
    emit mousePressEvent2D(event, renderer);
}

void QMainWindowLumo::mousePressEvent3DSlot(QMouseEvent* event, lumoRender3D* renderer)
{
    emit mousePressEvent3D(event, renderer);
}

void QMainWindowLumo::mouseMoveEvent3DSlot(QMouseEvent* event)
{
    emit mouseMoveEvent3D(event);
}

void QMainWindowLumo::updateSlice2D()
{
    emit updateSlices2DFromSlideAndCursor();
    std::cout << "updateSlice2D" << std::endl;
}

void QMainWindowLumo::updateFromCursor2D()
{
    // The slice views find their slices from the cursor as they draw; the
    // sliders then take them.
    updateWindow3DInCurrentTab();
    updateWindows2DInCurrentTab();
    m_tab2DTools->setSlicesFromCursor();
    std::cout << "updateFromCursor2D" << std::endl;
    emit updateSlices2DFromSlideAndCursor();
}

void QMainWindowLumo::updateFromCursor3D()
{
    // The 3D view has drawn the cursor it picked and is not drawn again. The
    // slice views take their slices from it first: a slider that then moves
    // draws its view, and the others are drawn after.
    const lumoTabViews views = getCurrentViews();
    QWidgetOpenGL2D* const views2D[] = {views.volumeAxial, views.volumeSagittal, views.volumeCoronal};
    // Each view's frame counter is noted before the sliders move. If the axial counter goes from
    // 41 to 42, its slider has drawn it and the last loop leaves it out; if it is still 41, the
    // loop draws it. Either way the view is not drawn a second time.
    unsigned long drawn[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (views2D[i] != nullptr) {
            // Must precede the reading of the counter and the slider update, so that a draw
            // started by a slider already shows the picked slice.
            views2D[i]->takeSliceToShow();
            drawn[i] = views2D[i]->framesDrawn();
        }
    m_tab2DTools->setSlicesFromCursor();
    for (int i = 0; i < 3; ++i)
        if (views2D[i] != nullptr && views2D[i]->framesDrawn() == drawn[i]) {
            views2D[i]->makeContextCurrent();
            views2D[i]->updateGL();
        }
    emit updateSlices2DFromSlideAndCursor();
}

void QMainWindowLumo::followPickOf(QWidgetOpenGL3D* view)
{
    // A view whose tab has been removed has no position and so no record, and its pick is dropped.
    const int position = m_tabs.positionOfView(view);
    lumoDatasetTab* record = m_tabs.find(position);
    if (record == nullptr || view->getRenderer() == nullptr)
        return;
    if (position == getCurrentTabIndex()) {
        updateFromCursor3D();
        return;
    }
    // Another tab was shown before the pick was followed: the pick is the
    // dragged tab's, its slices follow it, and it shows them and its cursor
    // there when it is shown again.
    if (!view->getRenderer()->getEnable3DCursorOnSurface())
        return;
    // The cursor is taken from the picked view's own renderer, because the shared cursor now
    // serves the tab on screen. takeCurrentTabPick() brings it back later.
    record->pickedCursor = view->getRenderer()->getPickedCursor();
    record->pickKept = true;
    // The array order must match the focus numbers: LUMO_FOCUS_AXIAL + i selects the view whose
    // slice is written through slices[i].
    std::int32_t* const slices[] = {&record->tools2D.axialSlice, &record->tools2D.sagittalSlice,
                                    &record->tools2D.coronalSlice};
    for (int i = 0; i < 3; ++i) {
        const QWidgetOpenGL2D* view2D = record->views.volume2D(LUMO_FOCUS_AXIAL + i);
        const lumoRender2D* renderer = view2D != nullptr ? view2D->getRenderer() : nullptr;
        // A slice view without its cursor enabled does not follow the pick and keeps its stored
        // slice.
        if (renderer != nullptr && renderer->getEnableCursor())
            *slices[i] = static_cast<std::int32_t>(
                lumoSlice2D::followSliceIndex(renderer->viewGeometry(), record->pickedCursor));
    }
}

// ---------------------------------------------------------------------------
// Slice player

QSlider* QMainWindowLumo::focusedSliceSlider() const
{
    // Stays null for the 3D view or no focus, and the player's buttons then do nothing.
    const char* name = nullptr;
    switch (getLastFocusInCurrentTab()) {
    case LUMO_FOCUS_AXIAL: name = "m_sliderAxialSlice"; break;
    case LUMO_FOCUS_SAGITTAL: name = "m_sliderSagitalSlice"; break;
    case LUMO_FOCUS_CORONAL: name = "m_sliderCoronalSlice"; break;
    default: return nullptr;
    }
    // The lookup goes by object name, so the spellings above must match those in the 2D tools'
    // form; a name that is not found gives null.
    return m_tab2DTools->findChild<QSlider*>(QString::fromLatin1(name));
}

void QMainWindowLumo::on_m_pushButtonPlay_clicked()
{
    // Up to ten slices a second. The timer runs until Pause, also across tab changes, and its
    // ticks have no effect while no slice view has the focus.
    m_timerPlay->start(100);
}

void QMainWindowLumo::on_m_pushButtonPause_clicked()
{
    m_timerPlay->stop();
}

void QMainWindowLumo::on_m_pushButtonNext_clicked()
{
    QSlider* slider = focusedSliceSlider();
    if (slider == nullptr)
        return;
    // Wraps around so that playing loops: with a range of 0 to 99, 99 is followed by 0. The
    // comparison also covers a slider with a single value, which stays where it is.
    slider->setValue(slider->value() >= slider->maximum() ? slider->minimum() : slider->value() + 1);
}

void QMainWindowLumo::on_m_pushButtonBack_clicked()
{
    QSlider* slider = focusedSliceSlider();
    if (slider == nullptr)
        return;
    // The mirror of Next: with a range of 0 to 99, 0 is followed by 99.
    slider->setValue(slider->value() <= slider->minimum() ? slider->maximum() : slider->value() - 1);
}

void QMainWindowLumo::on_m_pushButtonFirst_clicked()
{
    if (QSlider* slider = focusedSliceSlider())
        slider->setValue(slider->minimum());
}

void QMainWindowLumo::on_m_pushButtonLast_clicked()
{
    if (QSlider* slider = focusedSliceSlider())
        slider->setValue(slider->maximum());
}

// ---------------------------------------------------------------------------
// Transfer function

void QMainWindowLumo::placeTransferFunctionDialog()
{
    // Registration tabs have no transfer function dialog, and neither has the blank record that
    // stands for no tab; both end here.
    QDialogTF* dialog = isCurrentTabRegistration() ? nullptr : m_tabs.at(getCurrentTabIndex()).transferFunctionDialog;
    if (dialog == nullptr)
        return;
    QPushButton* button = ui->m_pushButton_FT;
    const QPoint anchor = button->mapToGlobal(button->pos());
    dialog->placeAbove(anchor, button->width());
}

void QMainWindowLumo::on_m_pushButton_FT_clicked()
{
    QDialogTF* dialog = isCurrentTabRegistration() ? nullptr : m_tabs.at(getCurrentTabIndex()).transferFunctionDialog;
    if (dialog == nullptr)
        return;
    if (dialog->isVisible()) {
        dialog->hide();
    } else {
        // Placed before it is shown, so that it does not appear at its old position first.
        placeTransferFunctionDialog();
        dialog->show();
    }
}

void QMainWindowLumo::loadInitialTransferFunction() {}

// Takes over the buffer, which must come from new[]: it is either deleted here or handed to the
// table. The caller must not use it afterwards.
void QMainWindowLumo::updateTransferTexture(unsigned char* data)
{
    if (data == nullptr)
        return;
    const int current = getCurrentTabIndex();
    // Happens when prepareSpareTab() makes its dialog: the default table arrives before there is a
    // tab to keep it. takeCurrentTab() asks the editor for it again once the tab exists.
    if (current < 0) {
        delete[] data;
        return;
    }
    // The table owns the buffer; the data manager owns the table.
    auto* table = new lumoTransferFunctionTable(data, 4096, 2);
    m_dataManager->setTransferFunction(current, table);
    // Redraws the views of the current page so that they show the new table; a registration tab
    // built from a ready page has no frame.
    if (QFrameContentWindow* frame = m_tabs.at(current).frame)
        frame->updateWidgets();
}

void QMainWindowLumo::updateTFTexture(unsigned char* buffer)
{
    // A fresh table per call: the data manager deletes the table it replaces.
    updateTransferTexture(buffer);
}

// ---------------------------------------------------------------------------
// Opening volumes

void QMainWindowLumo::setStatus(const QString& text)
{
    m_labelStatus->setText(text);
}

bool QMainWindowLumo::askToOpenVolume(QWidget* parent, const QString& title, const QString& text)
{
    // Only an explicit Yes opens the volume; No is passed as the default button.
    return lumoDialogs::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QMainWindowLumo::loadVolume(const std::string& path)
{
    // The data manager puts its questions to the user through this function, which shows them with
    // this window as parent.
    return m_dataManager->loadVolume(
        path, [this](const QString& title, const QString& text) { return askToOpenVolume(this, title, text); });
}

void QMainWindowLumo::on_actionOpen_File_triggered()
{
    // Checked before the file dialog, so the user does not choose a file that could not be opened.
    if (!canOpenVolume()) {
        tellVolumeLimit();
        return;
    }

    // The clean-up of an earlier open's status must not wipe this one's
    // (the wait for the reading child lets timers run).
    m_timerCleanStatus->stop();
    m_progressBar->setValue(0);
    // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a
    // percentage; the maximum of 100 set further down ends it.
    m_progressBar->setMaximum(0);
    m_progressBar->show();
    setStatus(QStringLiteral("loading File "));

    const QString fileName = lumoDialogs::getOpenFileName(this, tr("Open File Volume"), QDir::currentPath());
    if (fileName.isEmpty()) {
        setStatus(QStringLiteral("The file was not loaded "));
        m_progressBar->show();
        m_progressBar->setMaximum(100);
        m_progressBar->setValue(0);
        m_timerCleanStatus->start(1000);
        return;
    }

    const QString folder = QFileInfo(fileName).absolutePath();
    m_directory = folder.toUtf8().toStdString();
    std::cout << "dir path from file: " << m_directory << std::endl;
    // "head.obj" and "cortex.obj" of the folder, for the volume's tab.
    m_dialogMarker->setMeshes(m_directory);

    setStatus(QStringLiteral("Loading file: ") + fileName);
    m_progressBar->setMaximum(100);
    m_progressBar->show();

    // Whether the open succeeded is judged by the number of tabs, since a volume that was read can
    // still be refused its tab.
    const int tabsBefore = getNumberOfTabs();
    QString reason;
    try {
        loadVolume(fileName.toUtf8().toStdString());
    } catch (const std::exception& e) {
        // Exceptions end here and must not pass into Qt's event loop. The text is kept for the
        // warning below.
        std::cerr << e.what() << std::endl;
        reason = lumoOpenFailureReason(e);
    }

    if (getNumberOfTabs() > tabsBefore) {
        m_progressBar->setValue(100);
    } else if (reason.isEmpty() && m_dataManager->loadCancelled()) {
        setStatus(QStringLiteral("The file was not loaded "));
        m_progressBar->setValue(0);
    } else {
        setStatus(QStringLiteral("The file was not loaded "));
        m_progressBar->setValue(0);
        QString text = QStringLiteral("The file could not be opened as a volume:\n") + fileName;
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        lumoDialogs::warning(this, QStringLiteral("Alert"), text);
    }
    // Starts the ticks of cleanStatusBar(), which clears the result text and hides the bar after a
    // while.
    m_timerCleanStatus->start(1000);
}

void QMainWindowLumo::on_actionOpen_Files_triggered()
{
    if (!canOpenVolume()) {
        tellVolumeLimit();
        return;
    }

    m_timerCleanStatus->stop();
    setStatus(QStringLiteral("loading Directory "));
    const QString folder = lumoDialogs::getExistingDirectory(
        this, tr("Open Directory"), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty()) {
        setStatus(QStringLiteral("The directory was not loaded "));
        return;
    }

    // Opening the folder does not add a tab here: the pre-processing dialog takes the folder over,
    // and addVolumeTab() hides that dialog again when a volume gets its tab.
    m_dialogPreProcessFiles->show();
    m_directory = folder.toUtf8().toStdString();
    std::cout << "dir path from dir: " << m_directory << std::endl;
    m_dialogMarker->setMeshes(m_directory);
    m_dialogPreProcessFiles->openDirectory(folder);
    setStatus(QString());
}

// ---------------------------------------------------------------------------
// Screenshots

void QMainWindowLumo::on_m_pushButtonSaveImage_clicked()
{
    const QString fileName = lumoDialogs::getSaveFileName(this, QStringLiteral("Save image"), QString(),
                                                          QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
    // A cancelled dialog passes an empty name, which the method below turns into a plain false.
    setSaveImageToFileIntoWidget(fileName);
}

bool QMainWindowLumo::setSaveImageToFileIntoWidget(QString fileName)
{
    // The image is taken from the view focused last in this tab, so without a focus the user is
    // asked to select one.
    const int focus = getLastFocusInCurrentTab();
    if (focus == LUMO_FOCUS_NONE) {
        lumoDialogs::information(this, QStringLiteral("Alert message"),
                                 QStringLiteral("Select a window to save the image."), QMessageBox::Ok);
        return false;
    }
    if (fileName.isEmpty())
        return false;
    QWidgetOpenGL* view = getCurrentViews().at(focus);
    if (view == nullptr)
        return false;
    bool saved = false;
    QString reason;
    // The focused view is cast to the concrete classes in turn until one fits. If none does, saved
    // stays false with an empty reason, and the warning below still appears.
    if (auto* v3 = qobject_cast<QWidgetOpenGLRegistration3D*>(view))
        saved = v3->saveImageToFile(fileName, &reason);
    else if (auto* v2 = qobject_cast<QWidgetOpenGLRegistration2D*>(view))
        saved = v2->saveImageToFile(fileName, &reason);
    else if (auto* v3 = qobject_cast<QWidgetOpenGL3D*>(view))
        saved = v3->saveImageToFile(fileName, &reason);
    else if (auto* v2 = qobject_cast<QWidgetOpenGL2D*>(view))
        saved = v2->saveImageToFile(fileName, &reason);
    if (!saved) {
        setStatus(QStringLiteral("The image was not saved "));
        QString text = QStringLiteral("The image could not be saved to:\n") + fileName;
        if (!reason.isEmpty())
            text += QStringLiteral("\n") + reason;
        lumoDialogs::warning(this, QStringLiteral("Alert message"), text);
    }
    return saved;
}

// ---------------------------------------------------------------------------
// Status bar

void QMainWindowLumo::cleanStatusBar()
{
    // Counts time in timer intervals: at 1000 ms a tick and m_statusSeconds at 3, the third tick
    // clears the status. The counter goes back to 0 so that the next message gets its full time.
    m_statusElapsed += m_timerCleanStatus->interval();
    if (m_statusElapsed >= m_statusSeconds * 1000) {
        m_timerCleanStatus->stop();
        setStatus(QString());
        m_progressBar->hide();
        m_progressBar->setValue(0);
        m_progressBar->setMaximum(0);
        m_statusElapsed = 0;
    }
}

void QMainWindowLumo::progressStatusForced()
{
    setStatus(QString::fromStdString(lumoControl::m_progressText));
    m_progressBar->setMaximum(100);
    m_progressBar->show();
    // The fraction is cut to a whole percentage: 0.5 gives 50 and 0.999 gives 99. The ticking
    // therefore ends by itself only when the value is exactly 100; otherwise stopProgressTick()
    // has to end it.
    const int value = static_cast<int>(100.0f * lumoControl::m_progressValue);
    m_progressBar->setValue(value);
    if (value == 100)
        m_timerProgressForced->stop();
}

// ---------------------------------------------------------------------------
// Dialogs and other actions

void QMainWindowLumo::registerWindow(int ref_window_index, int float_window_index)
{
    m_dataManager->createRegistrationWindows(ref_window_index, float_window_index);
}

void QMainWindowLumo::on_actionEraser_triggered()
{
    m_dialogEraser->show();
}

void QMainWindowLumo::on_actionHounsfield_Unit_triggered()
{
    m_dialogHounsfieldUnits->show();
}

void QMainWindowLumo::on_actionMeasure_triggered()
{
    m_dialogMeasure->show();
}

void QMainWindowLumo::on_m_pushButtonTempFolder_clicked()
{
    m_dialogPreProcessFiles->show();
}

void QMainWindowLumo::on_actionCylinder_triggered() {}

void QMainWindowLumo::on_actionCalibrationTest_triggered()
{
    m_dialogDigitizer->show();
    // show() does nothing for a dialog that is already open, so raise() brings it to the front.
    m_dialogDigitizer->raise();
}

void QMainWindowLumo::on_actionMarker_triggered()
{
    m_dialogMarker->show();
    m_dialogMarker->raise();
}

// ---------------------------------------------------------------------------
// Window events

void QMainWindowLumo::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Keeps the dialog above its button as the window moves. The form pointer is tested because
    // move events can arrive before the form is complete and after it is deleted.
    if (ui != nullptr && getCurrentTabIndex() >= 0 && !isCurrentTabRegistration())
        placeTransferFunctionDialog();
}

void QMainWindowLumo::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A new window size can move the button, so the dialog is placed again.
    if (ui != nullptr && getCurrentTabIndex() >= 0 && !isCurrentTabRegistration())
        placeTransferFunctionDialog();
}

void QMainWindowLumo::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The frame of a decorated window is known once it is shown.
    if (!event->spontaneous())
        fitIntoAvailableScreen();
    // The spare page is queued once in the window's life, not again each time the window is hidden
    // and shown.
    if (!m_spareTabQueued) {
        m_spareTabQueued = true;
        QTimer::singleShot(kSpareTabDelayMs, this, &QMainWindowLumo::prepareSpareTab);
    }
}

void QMainWindowLumo::fitIntoAvailableScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The difference between outer and inner size is the decoration. It is taken off the screen
    // area because resize() sets the size without the frame.
    const QSize frame = frameGeometry().size() - geometry().size();
    // The minimum size is applied last, so on a very small screen the window stays usable and may
    // exceed the area.
    const QSize fitted = size().boundedTo(area.size() - frame).expandedTo(minimumSizeHint());
    if (fitted != size())
        resize(fitted);
    QRect outer = frameGeometry();
    if (!area.contains(outer)) {
        // The inner limit pulls the window back from the right, the outer one keeps its left edge
        // visible even if it is too wide. QRect::right() is left + width - 1, hence the + 1: for
        // an area from 0 to 1365 and a width of 1000, a left edge at 500 becomes 1365 - 1000 + 1 =
        // 366.
        outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() - outer.width() + 1)));
        outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() - outer.height() + 1)));
        move(outer.topLeft());
    }
}

void QMainWindowLumo::closeEvent(QCloseEvent* event)
{
    // Sent before the event is accepted, while dialogs, views and data still exist, so that the
    // receivers can end their work.
    emit clossingApplication();
    event->accept();
}
