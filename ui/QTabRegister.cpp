#include "ui/QTabRegister.h"

#include "ui_QTabRegister.h"

#include "model/lumoAcquisition.h"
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

#include <QGridLayout>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>

#include <iostream>
#include <memory>

namespace {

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
    if (!lumoRenderRegistration3D::hasDriver())
        lumoRenderRegistration3D::setDriver([](RegistrationVolume& reference, RegistrationVolume& floating,
                                               double* forward, double* inverse, RegistrationListener* listener,
                                               const RegistrationOptions* options) {
            Registration registration;
            return registration.registerVolumes(reference, floating, forward, inverse, listener, options);
        });
}

QTabRegister::~QTabRegister()
{
    delete ui;
}

void QTabRegister::setListenerFactory(ListenerFactory factory) { listenerFactory() = std::move(factory); }

void QTabRegister::setRegisterEnabled(bool enable)
{
    ui->m_pushButtonRegister->setEnabled(enable);
    ui->m_pushButtonRegisterLandmark1->setEnabled(true);
    ui->m_pushButtonRegisterLandmark2->setEnabled(true);
}

void QTabRegister::updateBlenderEnabled()
{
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
    if (!m_mainWindow->m_listWidgetOpenGLRegistration3D.isEmpty()) {
        lumoDialogs::information(this, QString::fromLatin1(kAlert),
                                 QStringLiteral("You can not do more than one register."), QMessageBox::Ok);
        return;
    }
    m_landmarkSelection = which;
    if (which == 1)
        m_referenceLandmarkPicked = false;
    else
        m_floatingLandmarkPicked = false;
    lumoControl::m_stateRegistrationLandmarkSelection = true;
    enableComponents(false);
    m_mainWindow->updateWindowsInCurrentTab();
    m_mainWindow->setDatasetTabBarEnabled(false);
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
    lumoControl::m_stateRegistrationLandmarkSelection = false;

    const int i = m_mainWindow->getCurrentTabIndexInKind();
    QWidgetOpenGL3D* view = m_mainWindow->isCurrentTabRegistration() ? nullptr
                                                                      : m_mainWindow->m_listWidgetOpenGL3D.value(i);
    lumoAcquisition* acquisition =
        view != nullptr && view->getRenderer() != nullptr ? view->getRenderer()->getAcquisition() : nullptr;
    if (acquisition != nullptr) {
        const glm::vec3 landmark = lumoRegistrationResult::landmarkFromCursor(lumoControl::m_cursorPoint, acquisition);
        if (m_landmarkSelection == 1) {
            lumoControl::m_registrationReferenceLandmark = landmark;
            m_referenceLandmarkPicked = true;
        } else if (m_landmarkSelection == 2) {
            lumoControl::m_registrationFloatingLandmark = landmark;
            m_floatingLandmarkPicked = true;
        }
    }
    m_mainWindow->setDatasetTabBarEnabled(true);
    enableComponents(true);
    m_mainWindow->updateWindowsInCurrentTab();
}

// ---------------------------------------------------------------------------
// Registering

void QTabRegister::on_m_pushButtonRegister_clicked()
{
    QMainWindowLumo* mw = m_mainWindow;
    if (!mw->m_listWidgetOpenGLRegistration3D.isEmpty())
        return;
    QCheckedTabWidget* tabs = mw->getDatasetTabWidget();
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

    mw->m_lastFocus.append(-1);

    QProgressDialog dialog(QStringLiteral("Calculating alignment..."), QStringLiteral("Cancel"), 0, 100, this,
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(QStringLiteral("LUMO"));
    dialog.setWindowModality(Qt::WindowModal);
    std::unique_ptr<RegistrationListener> listener(listenerFactory() ? listenerFactory()(&dialog)
                                                                     : new RegistrationProgressDialogUpdater(&dialog));
    RegistrationOptions options;
    options.m_landmarksPicked = m_referenceLandmarkPicked && m_floatingLandmarkPicked;

    lumoDataSet* dataSet = manager->createRegistrationRenderers(checked[0], checked[1], listener.get(), &options);
    if (dataSet == nullptr)
        return;
    const QList<lumoAbstractRender*> renderers = dataSet->getRenderers();
    if (renderers.size() != 4 || renderers[0] == nullptr ||
        renderers[0]->getRendererKind() != LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE)
        return;

    lumoControl::m_progressText.clear();
    lumoControl::m_progressValue = 0.0f;
    mw->m_timerProgressForced->start(100);

    auto* view3D = new QWidgetOpenGLRegistration3D(renderers[0], mw->m_glFormat, mw, mw->m_context);
    mw->m_listWidgetOpenGLRegistration3D.append(view3D);
    auto* viewAxial = new QWidgetOpenGLRegistration2D(renderers[3], mw->m_glFormat, mw, mw->m_context);
    mw->m_listWidgetOpenGLRegistration2DAxial.append(viewAxial);
    auto* viewSagittal = new QWidgetOpenGLRegistration2D(renderers[1], mw->m_glFormat, mw, mw->m_context);
    mw->m_listWidgetOpenGLRegistration2DSagittal.append(viewSagittal);
    auto* viewCoronal = new QWidgetOpenGLRegistration2D(renderers[2], mw->m_glFormat, mw, mw->m_context);
    mw->m_listWidgetOpenGLRegistration2DCoronal.append(viewCoronal);

    mw->m_list3DToolsState.append(lumo3DToolsState());
    mw->m_list2DToolsState.append(lumo2DToolsState());
    mw->m_listViewerToolsState.append(lumoViewerToolsState());

    auto* page = new QWidget();
    mw->m_listTabPage.append(page);
    auto* grid = new QGridLayout(page);
    auto* frame = new QFrameContentWindow(page);
    mw->m_listFrameContentWindow.append(frame);
    view3D->addWidget2D(viewAxial);
    view3D->addWidget2D(viewSagittal);
    view3D->addWidget2D(viewCoronal);
    frame->addWidget(view3D);
    frame->addWidget(viewAxial);
    frame->addWidget(viewSagittal);
    frame->addWidget(viewCoronal);
    grid->addWidget(frame);

    // The run happens here, with the dialog and the listener alive, in the
    // shared context: a view's first initialisation may come later.
    mw->m_context->makeCurrent();
    const lumoRegistrationOutcome outcome = view3D->getRenderer()->runRegistration();
    dialog.reset();
    if (outcome.kind == lumoRegistrationOutcome::Failed) {
        lumoDialogs::warning(this, QString::fromLatin1(kAlert),
                             QStringLiteral("The registration failed:\n") + QString::fromStdString(outcome.error));
    } else if (!outcome.error.empty()) {
        lumoDialogs::warning(this, QString::fromLatin1(kAlert),
                             QStringLiteral("The registration report could not be written:\n") +
                                 QString::fromStdString(outcome.error));
    }

    const int position = mw->addRegistrationTab(page);
    // The tab widget's signals were blocked: do what its change slot does.
    lumoControl::m_lastFocus2D = -1;
    mw->on_m_tabWidget_reg_currentChanged(position);
    view3D->updateRegistrationViews();

    mw->initializeComponentsInCurrentTab();
    tabs->adjustSize();

    for (QWidgetOpenGL* view : {static_cast<QWidgetOpenGL*>(view3D), static_cast<QWidgetOpenGL*>(viewAxial),
                                static_cast<QWidgetOpenGL*>(viewSagittal), static_cast<QWidgetOpenGL*>(viewCoronal)})
        connect(view, SIGNAL(lastFocus(int)), mw, SLOT(lastFocusWidget(int)));
    for (QWidgetOpenGLRegistration2D* view : {viewAxial, viewSagittal, viewCoronal})
        connect(view, &QWidgetOpenGLRegistration2D::updateCursor, mw, &QMainWindowLumo::updateFromCursor2D);

    if (lumoControl::m_registrationDone)
        mw->m_registrationTabReady = true;
}

void QTabRegister::on_m_horizontalSliderBlender_valueChanged(int value)
{
    QMainWindowLumo* mw = m_mainWindow;
    if (!mw->isCurrentTabRegistration())
        return;
    const int i = mw->getCurrentTabIndexInKind();
    if (QWidgetOpenGLRegistration3D* view = mw->m_listWidgetOpenGLRegistration3D.value(i))
        view->setBlendingFactor(value);
    for (const QList<QWidgetOpenGLRegistration2D*>* list :
         {&mw->m_listWidgetOpenGLRegistration2DAxial, &mw->m_listWidgetOpenGLRegistration2DSagittal,
          &mw->m_listWidgetOpenGLRegistration2DCoronal})
        if (QWidgetOpenGLRegistration2D* view = list->value(i))
            view->setBlendingFactor(value);
}
