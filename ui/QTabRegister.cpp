/*
 * Drives a registration of two volumes from landmark picking to the finished tab. Arming a
 * landmark switches to its volume's tab, locks the tab bar and raises a flag in lumoControl; the
 * confirming handler reads the 3D cursor, stores the landmark there and unlocks the window. The
 * Register handler packs both landmarks into options, has the data manager build the renderers,
 * runs the registration synchronously, then discards everything on failure or adds the new tab.
 * Outcomes held by the renderers of existing registration tabs decide whether another run is
 * allowed.
 */
#include "ui/QTabRegister.h"

#include "ui_QTabRegister.h"

#include "model/lumoAcquisition.h"
#include "registration/RegistrationLevel.h"
#include "registration/RegistrationQuality.h"
#include "registration/ui/RegistrationProgressDialogUpdater.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRegistrationResult.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QFrameContentWindow.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

namespace {

// The function-local static is built on first use, so a factory can be set before a page exists,
// and every page shares it.
QTabRegister::ListenerFactory &listenerFactory()
{
    static QTabRegister::ListenerFactory factory;
    return factory;
}

const char *const kAlert = "Alert";

} // namespace

QTabRegister::QTabRegister(QMainWindowLumo* mainWindow)
    : QWidget(mainWindow)
    , ui(new Ui::QTabRegister)
    , m_mainWindow(mainWindow)
{
    ui->setupUi(this);
    // The driver is shared by the renderers, so it is installed only when none is set: a driver
    // registered earlier stays in force. The lambda captures nothing and therefore does not depend
    // on the lifetime of this page.
    if (!lumoRenderRegistration3D::hasDriver())
        lumoRenderRegistration3D::setDriver([](RegistrationVolume& reference, RegistrationVolume& floating,
                                               double* forward, double* inverse, RegistrationListener* listener,
                                               const RegistrationOptions* options) {
            // Each run gets its own engine object, destroyed as soon as registerVolumes returns.
            Registration registration;
            return registration.registerVolumes(reference, floating, forward, inverse, listener, options);
        });
}

QTabRegister::~QTabRegister()
{
    delete ui;
}

// Takes effect at the next click on Register, which is where the factory is called. An empty
// function brings the default updater back.
void QTabRegister::setListenerFactory(ListenerFactory factory) { listenerFactory() = std::move(factory); }

void QTabRegister::setRegisterEnabled(bool enable)
{
    // Only the Register button follows the argument. The landmark buttons stay enabled in both
    // cases, because armLandmark does its own check and tells the user why a pick is refused.
    ui->m_pushButtonRegister->setEnabled(enable);
    ui->m_pushButtonRegisterLandmark1->setEnabled(true);
    ui->m_pushButtonRegisterLandmark2->setEnabled(true);
}

void QTabRegister::updateBlenderEnabled()
{
    // Blending applies to the fused views only, and the slider's handler returns early on other
    // tabs, so this has to be called again whenever the current tab changes.
    const bool on = m_mainWindow->isCurrentTabRegistration();
    ui->m_horizontalSliderBlender->setEnabled(on);
    ui->m_spinBoxBlender->setEnabled(on);
}

void QTabRegister::enableComponents(bool enable)
{
    // The "3D Cursor" box shows the lock; the main window the rest.
    m_mainWindow->enableComponentsForPicking(enable);
}

// ---------------------------------------------------------------------------
// Landmarks

void QTabRegister::armLandmark(int which)
{
    // Refused before anything is touched: the picking flag, the landmarks already picked and the
    // tab bar stay as they were.
    if (hasFinalRegistration()) {
        lumoDialogs::information(this, QString::fromLatin1(kAlert),
                                 QStringLiteral("You can not do more than one register."), QMessageBox::Ok);
        return;
    }
    // Each landmark belongs on its own volume: the reference one on the left
    // of the two volumes, the floating one on the right.
    QCheckedTabWidget* tabs = m_mainWindow->getDatasetTabWidget();
    const int tab = landmarkTab(which);
    // With -1 the current tab is kept. The switch has to come before the tab bar is locked and
    // before the status text below, which names the current tab.
    if (tab >= 0 && tab != tabs->currentIndex())
        tabs->setCurrentIndex(tab);
    // Remembered for the confirming handler, which has no argument to tell it which landmark it is
    // storing. The earlier pick of this landmark is void from here on: until the new one is
    // confirmed, a run would start without landmarks.
    m_landmarkSelection = which;
    if (which == 1)
        m_referenceLandmarkPicked = false;
    else
        m_floatingLandmarkPicked = false;
    // enteringMarkPointsValueForRegistration ignores a confirmation unless this flag is set.
    lumoControl::m_stateRegistrationLandmarkSelection = true;
    // The bar belonged to the last run's message, which the pick replaces.
    endProgress(-1);
    enableComponents(false);
    m_mainWindow->updateWindowsInCurrentTab();
    // The landmark is computed from whichever volume is current when the pick is confirmed, so the
    // tab must not change in between. The confirming handler unlocks the bar.
    m_mainWindow->setDatasetTabBarEnabled(false);
    showStatus(QStringLiteral("%1 on %2: move the 3D cursor onto the point (right-drag in the 3D view, or "
                              "left click in a 2D view), then confirm with a right click in a 2D view.")
                   .arg(which == 1 ? QStringLiteral("Pick the reference volume landmark")
                                   : QStringLiteral("Pick the floating volume landmark"),
                        tabs->tabText(tabs->currentIndex())));
}

int QTabRegister::landmarkTab(int which) const
{
    QCheckedTabWidget* tabs = m_mainWindow->getDatasetTabWidget();
    // Only exactly two checked tabs count; with one or three checked, the first two volume tabs
    // are used instead. With tabs 1 and 3 checked, landmark 1 goes to tab 1 and landmark 2 to tab
    // 3.
    QList<int> volumes = tabs->getNumberOfCheckedTabs() == 2 ? tabs->getCheckedTabs() : QList<int>();
    if (volumes.isEmpty())
        for (int i = 0; i < tabs->count() && volumes.size() < 2; ++i)
            if (!m_mainWindow->isTabRegistration(i))
                volumes.append(i);
    const int k = which == 1 ? 0 : 1;
    // With a single volume tab the list is [0], so landmark 2 finds no entry and gives -1.
    return k < volumes.size() ? volumes[k] : -1;
}

void QTabRegister::showStatus(const QString& text, const QString& details)
{
    if (QLabel* label = m_mainWindow->getStatusLabel()) {
        // The tooltip is replaced along with the text, so a call without details clears the one
        // left by an earlier message.
        label->setText(text);
        label->setToolTip(details);
    }
}

bool QTabRegister::repeatsDoubtfulRun(const lumoAcquisition* reference, const lumoAcquisition* floating,
                                      const RegistrationOptions& options) const
{
    // Volumes are compared by pointer and by role: the same pair with reference and floating
    // exchanged is a different start.
    for (QWidgetOpenGLRegistration3D* view : m_mainWindow->datasetTabs().registrationViews3D()) {
        const lumoRenderRegistration3D* renderer = view != nullptr ? view->getRenderer() : nullptr;
        if (renderer == nullptr || !renderer->getOutcome().isDoubtful() ||
            renderer->getReferenceAcquisition() != reference || renderer->getFloatingAcquisition() != floating)
            continue;
        const RegistrationOptions& last = renderer->getRegistrationOptions();
        // A run with landmarks and one without start differently, so neither repeats the other.
        if (last.m_landmarksPicked != options.m_landmarksPicked)
            continue;
        // Without landmarks the stored coordinates play no part and may be leftovers, so matching
        // volumes are enough. This has to be decided before the coordinates are compared.
        if (!options.m_landmarksPicked)
            return true;
        // Equality is exact, with no tolerance. If the floating landmark moves from (5, 5, 5) to
        // (5, 5, 5.5), the run counts as new even though the reference landmark is unchanged.
        if (std::equal(last.m_referenceLandmark, last.m_referenceLandmark + 3, options.m_referenceLandmark) &&
            std::equal(last.m_floatingLandmark, last.m_floatingLandmark + 3, options.m_floatingLandmark))
            return true;
    }
    return false;
}

bool QTabRegister::hasFinalRegistration() const
{
    for (QWidgetOpenGLRegistration3D* view : m_mainWindow->datasetTabs().registrationViews3D()) {
        const lumoRenderRegistration3D* renderer = view != nullptr ? view->getRenderer() : nullptr;
        // A view without a renderer counts as final and blocks further runs, whereas
        // repeatsDoubtfulRun skips such a view.
        if (renderer == nullptr)
            return true;
        const lumoRegistrationOutcome& outcome = renderer->getOutcome();
        // Cancelled and doubtful outcomes leave the way open for another run; one outcome of any
        // other kind closes it.
        if (outcome.kind != lumoRegistrationOutcome::Cancelled && !outcome.isDoubtful())
            return true;
    }
    return false;
}

void QTabRegister::on_m_pushButtonRegisterLandmark1_clicked() { armLandmark(1); }

void QTabRegister::on_m_pushButtonRegisterLandmark2_clicked() { armLandmark(2); }

void QTabRegister::enteringMarkPointsValueForRegistration()
{
    if (!lumoControl::m_stateRegistrationLandmarkSelection)
        return;
    std::cout << "ingreso a enteringMarkPointsValueForRegistration com "
                 "lumoControl::m_stateRegistrationLandmarkSelection = true"
              << std::endl;
    // Cleared before the landmark is read, so the pick is over even when no volume is found, and a
    // second confirmation does nothing.
    lumoControl::m_stateRegistrationLandmarkSelection = false;

    QWidgetOpenGL3D* view = m_mainWindow->getCurrentViews().volume3D;
    lumoAcquisition* acquisition =
        view != nullptr && view->getRenderer() != nullptr ? view->getRenderer()->getAcquisition() : nullptr;
    // Without a 3D volume view and its acquisition nothing is stored, and the picked flag stays
    // false as armLandmark left it.
    if (acquisition != nullptr) {
        const glm::vec3 landmark = lumoRegistrationResult::landmarkFromCursor(lumoControl::m_cursorPoint, acquisition);
        QCheckedTabWidget* tabs = m_mainWindow->getDatasetTabWidget();
        showStatus(QStringLiteral("%1 volume landmark picked on %2 at (%3, %4, %5) mm.")
                       .arg(m_landmarkSelection == 1 ? QStringLiteral("Reference") : QStringLiteral("Floating"),
                            tabs->tabText(tabs->currentIndex()))
                       .arg(static_cast<double>(landmark.x), 0, 'f', 1)
                       .arg(static_cast<double>(landmark.y), 0, 'f', 1)
                       .arg(static_cast<double>(landmark.z), 0, 'f', 1));
        // The coordinates go to lumoControl, while the flag saying they are valid stays in this
        // page. The other landmark is left alone, so the two can be picked in either order.
        if (m_landmarkSelection == 1) {
            lumoControl::m_registrationReferenceLandmark = landmark;
            m_referenceLandmarkPicked = true;
        } else if (m_landmarkSelection == 2) {
            lumoControl::m_registrationFloatingLandmark = landmark;
            m_floatingLandmarkPicked = true;
        }
    }
    // Outside the check above on purpose of the lock: whatever armLandmark disabled is released
    // whether or not a landmark was stored.
    m_mainWindow->setDatasetTabBarEnabled(true);
    enableComponents(true);
    m_mainWindow->updateWindowsInCurrentTab();
}

// ---------------------------------------------------------------------------
// Registering

void QTabRegister::on_m_pushButtonRegister_clicked()
{
    QMainWindowLumo* mw = m_mainWindow;
    // A completed registration is the only one; a cancelled run's partial
    // result, or a doubtful one, gives way to the next run.
    if (hasFinalRegistration())
        return;
    QCheckedTabWidget* tabs = mw->getDatasetTabWidget();
    // The checks up to the dialog create nothing, so each can simply return.
    if (tabs->getNumberOfCheckedTabs() != 2) {
        lumoDialogs::information(this, QString::fromLatin1(kAlert),
                                 QStringLiteral("You have to check on 2 tabs to start the Registry."),
                                 QMessageBox::Ok);
        return;
    }
    const QList<int> checked = tabs->getCheckedTabs();
    lumoDataManager* manager = lumoDataManager::getInstance();
    if (manager->getScalarAcquisition(checked[0]) == nullptr || manager->getScalarAcquisition(checked[1]) == nullptr) {
        lumoDialogs::information(this, QString::fromLatin1(kAlert),
                                 QStringLiteral("Only two scalar volumes can be registered: a diffusion volume "
                                                "cannot take part in a registration."),
                                 QMessageBox::Ok);
        return;
    }

    RegistrationOptions options;
    // It takes both landmarks: a single one is treated as none. The coordinates are copied below
    // in either case, and this flag tells whether they count.
    options.m_landmarksPicked = m_referenceLandmarkPicked && m_floatingLandmarkPicked;
    for (int k = 0; k < 3; ++k) {
        options.m_referenceLandmark[k] = lumoControl::m_registrationReferenceLandmark[k];
        options.m_floatingLandmark[k] = lumoControl::m_registrationFloatingLandmark[k];
    }
    // The run is deterministic: after a doubtful one, the same start on the
    // same volumes ends the same way.
    if (repeatsDoubtfulRun(manager->getScalarAcquisition(checked[0]), manager->getScalarAcquisition(checked[1]),
                           options)) {
        lumoDialogs::information(this, QString::fromLatin1(kAlert),
                                 QStringLiteral("The last registration of these volumes was doubtful, and a run "
                                                "from the same start ends the same way.\n") +
                                     QString::fromLatin1(lumoRegistrationResult::kLandmarksNeeded) +
                                     QStringLiteral("."),
                                 QMessageBox::Ok);
        return;
    }

    // The left one of the two checked tabs is the reference.
    const QString roles = QStringLiteral("Reference: %1 (tab %2), floating: %3 (tab %4)")
                              .arg(tabs->tabText(checked[0]))
                              .arg(checked[0] + 1)
                              .arg(tabs->tabText(checked[1]))
                              .arg(checked[1] + 1);
    // Dialog and listener live on this stack frame. The listener is declared second, so it is
    // destroyed first and never outlives the dialog it was given.
    QProgressDialog dialog(QStringLiteral("Calculating alignment...\n") + roles, QStringLiteral("Cancel"), 0, 100,
                           this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(QStringLiteral("LUMO"));
    // Blocks input to the main window while this handler is busy with the run.
    dialog.setWindowModality(Qt::WindowModal);
    std::unique_ptr<RegistrationListener> listener(listenerFactory() ? listenerFactory()(&dialog)
                                                                     : new RegistrationProgressDialogUpdater(&dialog));
    // This only prepares the dataset and its renderers; the alignment itself starts at
    // runRegistration below. A null result ends the click before any tab or progress display
    // exists.
    lumoDataSet* dataSet = manager->createRegistrationRenderers(checked[0], checked[1], listener.get(), &options);
    if (dataSet == nullptr)
        return;
    const QList<lumoAbstractRender*> renderers = dataSet->getRenderers();
    // The size is tested first so that indexing the 3D slot is valid. The kind is tested because
    // the code below relies on a registration renderer; a dataset that does not fit is removed
    // again.
    if (renderers.size() != kLumoRendererSlotCount || renderers[LUMO_RENDERER_SLOT_3D] == nullptr ||
        renderers[LUMO_RENDERER_SLOT_3D]->getRendererKind() != LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE) {
        manager->removeDataSet(dataSet);
        return;
    }

    // Set before the tick starts, so its first firing finds no text or value from an earlier run.
    lumoControl::m_progressText = roles.toStdString();
    lumoControl::m_progressValue = 0.0f;
    showStatus(roles, roles);
    mw->startProgressTick();

    // The tab is built but not yet inserted; addRegistrationTab does that after the run, so a
    // failure can drop the page without touching the tab bar.
    const lumoDatasetTab tab = mw->buildTab(LUMO_TAB_REGISTRATION, renderers);
    QWidgetOpenGLRegistration3D* view3D = tab.views.registration3D;

    // The run happens here, with the dialog and the listener alive, in the
    // shared context: a view's first initialisation may come later.
    mw->makeSharedContextCurrent();
    // Returns only when the run has ended, been cancelled or failed.
    const lumoRegistrationOutcome outcome = view3D->getRenderer()->runRegistration();
    // Takes the progress dialog down before a message box can appear.
    dialog.reset();
    if (outcome.kind == lumoRegistrationOutcome::Failed) {
        // Nothing of the refused run stays: no tab, no dataset, no progress,
        // and Register works again.
        endProgress(-1);
        tab.page->deleteLater();
        manager->removeDataSet(dataSet);
        const lumoRegistrationResult::EndOfRunText text =
            lumoRegistrationResult::endOfRunText(outcome, roles.toStdString());
        lumoControl::m_progressText = text.status;
        showStatus(QString::fromStdString(text.status), QString::fromStdString(text.details));
        lumoDialogs::warning(this, QString::fromLatin1(kAlert),
                             QStringLiteral("The registration failed:\n") + QString::fromStdString(outcome.error));
        return;
    }
    // The bar shows how far the run got: all the way, or as far as a
    // cancelled run reached (its partial result is in the tab).
    endProgress(outcome.kind == lumoRegistrationOutcome::Cancelled ? listener->m_progress : 100);
    // On an outcome that is not Failed, the error text concerns the report alone: the result is
    // kept and its tab is still added.
    if (!outcome.error.empty())
        lumoDialogs::warning(this, QString::fromLatin1(kAlert),
                             QStringLiteral("The registration report could not be written:\n") +
                                 QString::fromStdString(outcome.error));

    // The new result replaces a cancelled run's partial tab.
    for (int position = 0; position < tabs->count();) {
        // Removing a tab moves the next one into the same position, so the index advances only
        // when nothing was removed. With volume, Reg, volume, position 1 is examined twice. The
        // loop has to run before the new tab is added, or it would remove that one too.
        if (mw->isTabRegistration(position))
            mw->removeTab(position);
        else
            ++position;
    }

    mw->addRegistrationTab(tab);

    // If the run left this flag false, the tab is present but not marked ready.
    if (lumoControl::m_registrationDone)
        mw->setRegistrationTabReady(true);

    const lumoRegistrationResult::EndOfRunText text =
        lumoRegistrationResult::endOfRunText(outcome, roles.toStdString());
    // Replaces the roles shown during the run. The status line is set in every case that gets
    // here, the alert box only when there is an alert text.
    lumoControl::m_progressText = text.status;
    showStatus(QString::fromStdString(text.status), QString::fromStdString(text.details));
    if (!text.alert.empty())
        lumoDialogs::warning(this, QString::fromLatin1(kAlert), QString::fromStdString(text.alert));
}

void QTabRegister::endProgress(int percent)
{
    QMainWindowLumo* mw = m_mainWindow;
    mw->stopProgressTick();
    // The shared value is a fraction and the bar a percentage: 40 gives 0.4 and 40, 130 gives 1.0
    // and 100, and -1 gives 0 with the bar hidden. Zero also gives 0 but leaves the bar visible.
    // The value is set even when there is no bar.
    lumoControl::m_progressValue = percent > 0 ? std::min(percent, 100) / 100.0f : 0.0f;
    QProgressBar* bar = mw->getStatusProgressBar();
    if (bar == nullptr)
        return;
    if (percent < 0) {
        bar->hide();
        bar->setValue(0);
        return;
    }
    // The maximum comes first because QProgressBar ignores a value outside its range.
    bar->setMaximum(100);
    bar->setValue(std::min(percent, 100));
    bar->show();
}

void QTabRegister::on_m_horizontalSliderBlender_valueChanged(int value)
{
    if (!m_mainWindow->isCurrentTabRegistration())
        return;
    // The same slider value goes to the 3D view and the three slice views, so all fused views show
    // one blend; a missing view is skipped.
    const lumoTabViews views = m_mainWindow->getCurrentViews();
    if (views.registration3D != nullptr)
        views.registration3D->setBlendingFactor(value);
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL})
        if (QWidgetOpenGLRegistration2D* view = views.registration2D(focus))
            view->setBlendingFactor(value);
}
