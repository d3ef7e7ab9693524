/*
 * Turns mouse drags on the fused 3D view into rotation, translation and zoom matrices and hands
 * them to the renderer. A press stores the pointer position; a move takes its distance from there,
 * changes the one matrix the selected tool stands for and asks for a repaint. Once
 * lumoControl::m_registrationDone is set, a move first adopts the pose another 3D view left in the
 * shared lumoRender3D and lumoControl state, then publishes its own. Drags and renderer settings
 * do nothing until a renderer of the right kind is accepted.
 */
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "renderer/widgets/lumoViewOrder.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/lumoViewMouseMath.h"
#include "renderer/lumoImageFile.h"

#include <QImage>
#include <QMouseEvent>
#include <QPointer>

#include <iostream>

namespace {

const char *const kWrongKind =
    "QWidgetOpenGLRegistration3D: Renderer is not a LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE!";

float eventX(const QMouseEvent *event) { return static_cast<float>(event->localPos().x()); }
float eventY(const QMouseEvent *event) { return static_cast<float>(event->localPos().y()); }

} // namespace

QWidgetOpenGLRegistration3D::QWidgetOpenGLRegistration3D(const QGLFormat &format, QWidget *parent)
    : QWidgetOpenGL(format, parent)
{
}

QWidgetOpenGLRegistration3D::QWidgetOpenGLRegistration3D(const QGLFormat &format, QWidget *parent,
                                                         const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
}

QWidgetOpenGLRegistration3D::QWidgetOpenGLRegistration3D(lumoAbstractRender *renderer, const QGLFormat &format,
                                                         QWidget *parent, const QGLWidget *shareWidget,
                                                         Qt::WindowFlags flags)
    : QWidgetOpenGL(format, parent, shareWidget, flags)
{
    construct(renderer);
}

QWidgetOpenGLRegistration3D::~QWidgetOpenGLRegistration3D() = default;

// The kind is tested before the cast because static_cast checks nothing at run time. Null takes
// the same branch as a wrong kind: the message is printed and any earlier renderer is dropped from
// the view.
void QWidgetOpenGLRegistration3D::construct(lumoAbstractRender *renderer)
{
    if (renderer != nullptr && renderer->getRendererKind() == LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE) {
        m_renderer = static_cast<lumoRenderRegistration3D *>(renderer);
    } else {
        m_renderer = nullptr;
        std::cerr << kWrongKind << std::endl;
    }
}

// Initialisation runs even when the renderer was refused; it then only resets the tool and the
// quaternions, and the result is false.
bool QWidgetOpenGLRegistration3D::setRenderer(lumoAbstractRender *renderer)
{
    construct(renderer);
    makeContextCurrent();
    initializeOpenGL();
    return m_renderer != nullptr;
}

void QWidgetOpenGLRegistration3D::addWidget2D(QWidgetOpenGLRegistration2D *view)
{
    // The list is created by the first call, so getWidgets2D returns null until then. It holds
    // plain pointers: the views are not deleted with it, and a view added twice is updated twice.
    if (!m_views2D)
        m_views2D.reset(new QList<QWidgetOpenGLRegistration2D *>());
    m_views2D->append(view);
}

void QWidgetOpenGLRegistration3D::updateRegistrationViews()
{
    if (!m_views2D)
        return;
    for (QWidgetOpenGLRegistration2D *view : *m_views2D)
        if (view != nullptr)
            view->updateRegistrationMatrix();
}

void QWidgetOpenGLRegistration3D::updateRegistrationViewsIfAny()
{
    if (m_views2D)
        updateRegistrationViews();
}

// ---------------------------------------------------------------------------
// OpenGL hooks

void QWidgetOpenGLRegistration3D::initializeOpenGL()
{
    // Every initialisation selects the rotation tool again and sets both quaternions to the
    // identity, replacing the all-zero values they are declared with. The matrices are left as
    // they are.
    m_idButtomMenuMouseTools = -4;
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer == nullptr)
        return;
    m_renderer->setWidget(this);
    // The renderer may outlive the view.
    QPointer<QWidgetOpenGLRegistration3D> guard(this);
    // The callback captures a QPointer, which becomes null when the widget is destroyed, so a
    // later call from the renderer does nothing instead of reaching a deleted view.
    m_renderer->setMakeCurrent([guard] {
        if (guard)
            guard->makeContextCurrent();
    });
    makeContextCurrent();
    m_renderer->initialize();
    // Runs after the renderer is initialised, so the slice views are updated against a renderer
    // that is ready.
    updateRegistrationViewsIfAny();
}

void QWidgetOpenGLRegistration3D::resizeOpenGL(int width, int height)
{
    if (m_renderer == nullptr)
        return;
    makeContextCurrent();
    m_renderer->resize(width, height);
}

void QWidgetOpenGLRegistration3D::paintOpenGL()
{
    if (m_renderer == nullptr)
        return;
    // Without a renderer the method has already returned, so only rendered frames are counted.
    m_renderer->render();
    countFrame();
}

// ---------------------------------------------------------------------------
// Mouse

void QWidgetOpenGLRegistration3D::mousePressEvent(QMouseEvent *event)
{
    // The starting point for the first move of a drag. It is stored unrounded, while toolStep
    // stores whole pixels.
    m_lastMousePosition = glm::vec2(eventX(event), eventY(event));
    emit lastFocus(LUMO_FOCUS_3D);
}

void QWidgetOpenGLRegistration3D::mouseReleaseEvent(QMouseEvent *) {}

void QWidgetOpenGLRegistration3D::mouseMoveEvent(QMouseEvent *event)
{
    if (m_renderer == nullptr)
        return;
    // The order matters: adopting first makes the step build on the shared pose, and publishing
    // afterwards passes on the result. Publishing happens even when the step changed nothing,
    // whereas the repaint is skipped then.
    adoptSharedTransform();
    const bool changed = toolStep(event);
    if (lumoControl::m_registrationDone)
        publishTransform();
    if (changed)
        updateGL();
}

// Tool -4 rotates, -3 translates and -2 zooms; other ids change nothing. The stored pointer
// position moves on only after a successful step, so the distance of a refused one still counts in
// the next move.
bool QWidgetOpenGLRegistration3D::toolStep(const QMouseEvent *event)
{
    const float dx = eventX(event) - m_lastMousePosition.x;
    const float dy = eventY(event) - m_lastMousePosition.y;
    switch (m_idButtomMenuMouseTools) {
    case -4:
        // A move without displacement makes no step.
        if (!lumoViewMouse::rotationStep3D(dx, dy, m_quaternion, m_previousQuaternion)) {
            m_quaternion = m_previousQuaternion;
            return false;
        }
        // Both quaternions must agree after a step, since a refused step restores the current one
        // from the previous one.
        m_previousQuaternion = m_quaternion;
        m_rotationMatrix = lumoViewMouse::rotationMatrix(m_quaternion);
        m_renderer->setRotationMatrix(m_rotationMatrix);
        break;
    case -3:
        // A drag of 50 pixels right and 20 down gives a step of (0.5, -0.2, 0), added to the
        // translation so far.
        m_translationStep = lumoViewMouse::translationStep3D(dx, dy);
        m_translationMatrix = m_translationStep * m_translationMatrix;
        m_renderer->setTranslationMatrix(m_translationMatrix);
        break;
    case -2: {
        // Dragging down by 50 pixels gives 1.1 and up by 50 gives 0.9. A jump of 500 or more
        // upward gives no positive factor and is ignored.
        float factor = 1.0f;
        if (!lumoViewMouse::zoomFactor3D(dy, factor))
            return false;
        m_zoomStep = lumoViewMouse::scaleStep(factor);
        m_zoomMatrix = m_zoomStep * m_zoomMatrix;
        m_renderer->setZoomMatrix(m_zoomMatrix);
        break;
    }
    default:
        return false;
    }
    m_lastMousePosition =
        glm::vec2(lumoViewMouse::roundPixel(eventX(event)), lumoViewMouse::roundPixel(eventY(event)));
    return true;
}

void QWidgetOpenGLRegistration3D::adoptSharedTransform()
{
    if (!lumoControl::m_registrationDone || m_renderer == nullptr)
        return;
    const short id = static_cast<short>(m_renderer->getId());
    // A matching id means this view published last, so its own members already hold the shared
    // pose.
    if (lumoRender3D::activeRenderer3DId() == id)
        return;
    lumoRender3D::activeRenderer3DId() = id;
    m_translationMatrix = lumoRender3D::sharedTranslationMatrix();
    m_zoomMatrix = lumoRender3D::sharedScaleMatrix();
    m_quaternion = lumoControl::m_view3DRotation;
    m_previousQuaternion = lumoControl::m_view3DRotation2;
}

void QWidgetOpenGLRegistration3D::publishTransform()
{
    if (m_renderer == nullptr)
        return;
    // Claiming the id makes the other 3D views adopt this pose on their next move.
    lumoRender3D::activeRenderer3DId() = static_cast<short>(m_renderer->getId());
    lumoRender3D::sharedTranslationMatrix() = m_translationMatrix;
    lumoRender3D::sharedScaleMatrix() = m_zoomMatrix;
    // Built from the quaternion rather than copied from m_rotationMatrix, because
    // adoptSharedTransform replaces the quaternion without touching that matrix.
    lumoRender3D::sharedRotationMatrix() = lumoViewMouse::rotationMatrix(m_quaternion);
    lumoControl::m_view3DRotation = m_quaternion;
    lumoControl::m_view3DRotation2 = m_previousQuaternion;
}

void QWidgetOpenGLRegistration3D::publishTransformIfRegistered()
{
    if (lumoControl::m_registrationDone)
        publishTransform();
}

// ---------------------------------------------------------------------------
// Slots

void QWidgetOpenGLRegistration3D::setIdButtomMenuMouseTools(int id) { m_idButtomMenuMouseTools = id; }

// The members are reset even without a renderer. Publishing the identity pose also claims the
// shared id; otherwise the next drag could adopt another view's old pose and undo the reset.
void QWidgetOpenGLRegistration3D::resetTransformationMouseTools()
{
    m_modelMatrix = glm::mat4(1.0f);
    m_rotationMatrix = glm::mat4(1.0f);
    m_zoomMatrix = glm::mat4(1.0f);
    m_translationMatrix = glm::mat4(1.0f);
    m_translationStep = glm::mat4(1.0f);
    m_zoomStep = glm::mat4(1.0f);
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer == nullptr)
        return;
    m_renderer->setZoomMatrix(m_zoomMatrix);
    m_renderer->setRotationMatrix(m_rotationMatrix);
    m_renderer->setTranslationMatrix(m_translationMatrix);
    m_renderer->setModelMatrix(m_modelMatrix);
    publishTransformIfRegistered();
    updateGL();
}

void QWidgetOpenGLRegistration3D::setBlendingFactor(int weight)
{
    if (m_renderer == nullptr)
        return;
    // A weight of 40 becomes 0.4. The value is not clamped here.
    m_renderer->setBlendingFactor(static_cast<float>(weight) / 100.0f);
    updateGL();
}

void QWidgetOpenGLRegistration3D::setFBOSize(int iSelected)
{
    if (m_renderer == nullptr)
        return;
    // Slots run outside a paint, when another widget's context may be current, so this one is
    // selected before the renderer is called.
    makeContextCurrent();
    m_renderer->setFBOSize(iSelected);
    updateGL();
}

void QWidgetOpenGLRegistration3D::setSteps(int iSteps)
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setSteps(iSteps);
    updateGL();
}

void QWidgetOpenGLRegistration3D::setFixedLowSteps()
{
    if (m_renderer == nullptr)
        return;
    makeContextCurrent();
    m_renderer->setFixedLowSteps();
    updateGL();
}

void QWidgetOpenGLRegistration3D::unsetFixedLowSteps()
{
    if (m_renderer == nullptr)
        return;
    makeContextCurrent();
    m_renderer->unsetFixedLowSteps();
    updateGL();
}

void QWidgetOpenGLRegistration3D::setClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop,
                                                    float fZBack, float fZFront)
{
    if (m_renderer == nullptr)
        return;
    // Maps 0..1 to -1..1: 0 gives -1, 0.25 gives -0.5 and 1 gives 1. Values outside that range are
    // passed on unclamped.
    auto ndc = [](float v) { return 2.0f * v - 1.0f; };
    m_renderer->setClippingValues(ndc(fXLeft), ndc(fXRight), ndc(fYBottom), ndc(fYTop), ndc(fZBack), ndc(fZFront));
    updateGL();
}

bool QWidgetOpenGLRegistration3D::saveImageToFile(QString filename, QString *error)
{
    return lumoSaveImageFile(grabFreshFrame(), filename, error);
}
