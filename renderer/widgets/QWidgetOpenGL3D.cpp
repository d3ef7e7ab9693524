/*
 * Turns mouse drags and slot calls into matrices and settings for one lumoRender3D, and draws the
 * result in the paint hook. A press records the tool button and the position, then each move runs
 * one rotation, translation or zoom step chosen by the tool id; a right-button drag instead leaves
 * pick requests that the next frame makes. Once lumoControl::m_registrationDone is set, views
 * share one orientation: a view dragged after another one first takes the shared state, and
 * publishes its own after each step. Without a renderer the view still works as a widget, and the
 * calls meant for the renderer are skipped.
 */
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/lumoViewOrder.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/lumoViewMouseMath.h"
#include "renderer/lumoImageFile.h"
#include "utilities/lumoTrace.h"

#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>

#include <iostream>

QWidgetOpenGL3D::QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent)
    : QWidgetOpenGL(format, parent)
{
    construct(renderer);
}

QWidgetOpenGL3D::QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                 const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
    construct(renderer);
}

QWidgetOpenGL3D::QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                 const QGLWidget *shareWidget, Qt::WindowFlags flags)
    : QWidgetOpenGL(format, parent, shareWidget, flags)
{
    construct(renderer);
}

QWidgetOpenGL3D::QWidgetOpenGL3D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
    // m_renderer stays null here, so the view paints nothing until adoptRenderer or setRenderer
    // supplies one.
    connectToWindow();
}

QWidgetOpenGL3D::~QWidgetOpenGL3D() = default;

void QWidgetOpenGL3D::construct(lumoAbstractRender *renderer)
{
    // The result is not needed: a refused renderer leaves m_renderer null, and the view is
    // connected to its window all the same.
    adoptRenderer(renderer);
    connectToWindow();
}

void QWidgetOpenGL3D::connectToWindow()
{
    // Null when the parent is not a QMainWindow.
    m_mainWindow = qobject_cast<QMainWindow *>(parent());
    // The SIGNAL and SLOT texts are matched at run time, not by the compiler, so a changed
    // signature has to be changed in these strings too.
    connectToParentSlot(SIGNAL(mousePressEvent3D(QMouseEvent *, lumoRender3D *)),
                        SLOT(mousePressEvent3DSlot(QMouseEvent *, lumoRender3D *)));
    connectToParentSlot(SIGNAL(mouseMoveEvent3D(QMouseEvent *)), SLOT(mouseMoveEvent3DSlot(QMouseEvent *)));
}

bool QWidgetOpenGL3D::accepts(const lumoAbstractRender *renderer)
{
    // The static_cast in adoptRenderer and setRenderer relies on this kind test. Null is refused
    // first because the kind is read through the pointer.
    return renderer != nullptr && renderer->getRendererKind() == LUMO_RENDERER_3D_GL_330_CORE_DORVEN;
}

bool QWidgetOpenGL3D::adoptRenderer(lumoAbstractRender *renderer)
{
    if (!accepts(renderer)) {
        // A refusal here also drops the renderer held so far, whereas setRenderer keeps it.
        m_renderer = nullptr;
        std::cerr << "QWidgetOpenGL3D: Renderer is not a LUMO_RENDERER_3D_GL_330_CORE_DORVEN!" << std::endl;
        return false;
    }
    m_renderer = static_cast<lumoRender3D *>(renderer);
    return true;
}

bool QWidgetOpenGL3D::setRenderer(lumoAbstractRender *renderer)
{
    // The test comes before any change, so a refused renderer leaves the current one in place and
    // no GL work is done.
    if (!accepts(renderer)) {
        std::cerr << "QWidgetOpenGL3D: Renderer is not a LUMO_RENDERER_3D_GL_330_CORE_DORVEN!" << std::endl;
        return false;
    }
    m_renderer = static_cast<lumoRender3D *>(renderer);
    // The initialisation below issues GL calls outside the paint cycle, so this view's context has
    // to be made current first.
    makeContextCurrent();
    initializeOpenGL();
    return true;
}

// ---------------------------------------------------------------------------
// OpenGL hooks

void QWidgetOpenGL3D::initializeOpenGL()
{
    // glm::quat takes w first, so this is the identity rotation. It is set even without a
    // renderer; the matrices are left as they are.
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer != nullptr)
        m_renderer->setOwnerWidget(this);
    // Selects rotation in toolStep, replacing a tool id chosen before the initialisation.
    m_idButtomMenuMouseTools = -4;
    if (m_renderer == nullptr)
        return;
    // A fragment at the same depth as the stored one passes, which the GL default, GL_LESS, would
    // reject.
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    m_renderer->initialize();
}

void QWidgetOpenGL3D::resizeOpenGL(int width, int height)
{
    if (m_renderer != nullptr)
        m_renderer->resize(width, height);
}

void QWidgetOpenGL3D::paintOpenGL()
{
    if (m_renderer == nullptr)
        return;
    // Comes after the null test, so a view without a renderer neither announces nor counts a
    // frame.
    emit frameStarted();
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_renderer->render();
    countFrame();
    // The other views follow the cursor this frame picked, once the paint
    // is over (they may draw this view again).
    if (m_renderer->takePickMade())
        QMetaObject::invokeMethod(this, &QWidgetOpenGL3D::cursorPicked, Qt::QueuedConnection);
}

void QWidgetOpenGL3D::paintEvent(QPaintEvent *event)
{
    // The two steps bracket the base class's whole paint event, not just the renderer's work in
    // paintOpenGL.
    lumoTraceStep("3d-paint");
    QWidgetOpenGL::paintEvent(event);
    lumoTraceStep("3d-paint-end");
}

// ---------------------------------------------------------------------------
// Mouse

void QWidgetOpenGL3D::mousePressEvent(QMouseEvent *event)
{
    // Sent before the tool button and position below change, so a directly connected slot still
    // reads the previous getLastMousePosition().
    if (m_renderer != nullptr)
        emit mousePressEvent3D(event, m_renderer);
    m_toolButton = lumoViewMouse::toolButtonAfterPress(m_toolButton, event->button(), event->buttons());
    m_lastMousePosition = glm::vec2(static_cast<float>(event->localPos().x()), static_cast<float>(event->localPos().y()));
    lumoControl::m_lastPress3D = true;
    emit lastFocus(LUMO_FOCUS_3D);
    // buttons() includes the button just pressed, so this holds only when the right one is down
    // alone. A right press while the left is held takes the other branch.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton)
        pickAt(event->localPos(), true); // the other views follow once it is made
    else
        emit updateCursor();
}

void QWidgetOpenGL3D::mouseReleaseEvent(QMouseEvent *event)
{
    // On a release buttons() no longer contains the released button, so the pick below is asked
    // for only when no other button is still down.
    m_toolButton = lumoViewMouse::toolButtonAfterRelease(m_toolButton, event->buttons());
    // While frames are slower than the mouse, the window system keeps only the
    // last of the moves queued, and drops it when it is at the press point: the
    // press and the release may be all a drag delivers.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::NoButton)
        pickAt(event->localPos());
}

void QWidgetOpenGL3D::pickAt(const QPointF &localPosition, bool startsStroke)
{
    if (m_renderer == nullptr)
        return;
    const glm::vec2 position = framebufferPosition(localPosition);
    // Made by the next frame, at the size and targets it draws with: the
    // mouse events queued behind a slow frame cost one frame, not one each,
    // and the last of them (the release) is the one made.
    m_renderer->pickInNextFrame(lumoViewMouse::roundPixel(position.x), lumoViewMouse::roundPixel(position.y),
                                startsStroke);
    // update() only queues a paint, which is what lets several pickAt calls share one frame.
    update();
}

void QWidgetOpenGL3D::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoveEvent3D(event);
    lumoControl::m_lastPress3D = true;
    if (m_renderer == nullptr)
        return;
    // Compared for equality, not as a mask: right and left together go on to the tool test.
    // Returning here leaves m_lastMousePosition alone, so a pick drag never counts as tool
    // movement.
    if (event->buttons() == Qt::RightButton) {
        pickAt(event->localPos());
        return;
    }
    if (!lumoViewMouse::toolButtonHeld(m_toolButton, event->buttons()))
        return; // a move without the button that started the tool
    makeContextCurrent();
    toolStep(event);
    updateGL();
}

void QWidgetOpenGL3D::keepRoundedPosition(const QMouseEvent *event)
{
    // This becomes the origin of the next dx and dy. The steps call it only when they apply a
    // movement, so a refused one adds up: with the last y at 100, an event at 101 that is refused
    // and one at 102 give dy 1, then 2.
    m_lastMousePosition = glm::vec2(lumoViewMouse::roundPixel(static_cast<float>(event->localPos().x())),
                                    lumoViewMouse::roundPixel(static_cast<float>(event->localPos().y())));
}

void QWidgetOpenGL3D::toolStep(const QMouseEvent *event)
{
    const short rendererId = static_cast<short>(m_renderer->getId());
    // Another view was dragged last, so its published state is taken before this step; otherwise
    // the view would go on from its own older orientation and publish that over the shared one.
    // m_rotationMatrix is not copied because rotationStep and publish() both build the rotation
    // from m_quaternion.
    if (lumoControl::m_registrationDone && lumoRender3D::activeRenderer3DId() != rendererId) {
        lumoRender3D::activeRenderer3DId() = rendererId;
        m_translationMatrix = lumoRender3D::sharedTranslationMatrix();
        m_scaleMatrix = lumoRender3D::sharedScaleMatrix();
        m_quaternion = lumoControl::m_view3DRotation;
        m_previousQuaternion = lumoControl::m_view3DRotation2;
    }
    // Widget pixels with y growing downwards: from (100, 50) to (110, 45) dx is 10 and dy is -5.
    const float dx = static_cast<float>(event->localPos().x()) - m_lastMousePosition.x;
    const float dy = static_cast<float>(event->localPos().y()) - m_lastMousePosition.y;
    // The ids mean different tools in QWidgetOpenGLRegistration2D, where -2 rotates, -3 zooms and
    // -4 translates. An id without a case changes no matrix, but the caller still repaints.
    switch (m_idButtomMenuMouseTools) {
    case -3: translationStep(dx, dy, event); break;
    case -2: zoomStep(dy, event); break;
    case -4: rotationStep(dx, dy, event); break;
    default: break;
    }
    if (lumoControl::m_registrationDone)
        publish();
}

// Counterpart of the copy in toolStep: what is written here has to match what is read there, or a
// view taking over would mix two orientations. The shared rotation comes from the quaternion,
// since m_rotationMatrix may be older than a state just taken over. m_renderer must not be null;
// both callers test it first.
void QWidgetOpenGL3D::publish()
{
    lumoRender3D::activeRenderer3DId() = static_cast<short>(m_renderer->getId());
    lumoRender3D::sharedTranslationMatrix() = m_translationMatrix;
    lumoRender3D::sharedScaleMatrix() = m_scaleMatrix;
    lumoRender3D::sharedRotationMatrix() = lumoViewMouse::rotationMatrix(m_quaternion);
    lumoControl::m_view3DRotation = m_quaternion;
    lumoControl::m_view3DRotation2 = m_previousQuaternion;
}

void QWidgetOpenGL3D::rotationStep(float dx, float dy, const QMouseEvent *event)
{
    // On false neither the matrix nor the stored position changes, so the movement is carried into
    // the next event.
    if (!lumoViewMouse::rotationStep3D(dx, dy, m_quaternion, m_previousQuaternion))
        return;
    m_rotationMatrix = lumoViewMouse::rotationMatrix(m_quaternion);
    m_renderer->setRotationMatrix(m_rotationMatrix);
    // After an applied step both quaternions are equal, and the next step starts from the
    // orientation now shown.
    m_previousQuaternion = m_quaternion;
    keepRoundedPosition(event);
}

void QWidgetOpenGL3D::translationStep(float dx, float dy, const QMouseEvent *event)
{
    // No movement is refused here, unlike in the other two steps, so the stored position advances
    // with each event.
    m_stepTranslationMatrix = lumoViewMouse::translationStep3D(dx, dy);
    m_translationMatrix = m_stepTranslationMatrix * m_translationMatrix;
    m_renderer->setTranslationMatrix(m_translationMatrix);
    keepRoundedPosition(event);
}

void QWidgetOpenGL3D::zoomStep(float dy, const QMouseEvent *event)
{
    float factor = 1.0f;
    if (!lumoViewMouse::zoomFactor3D(dy, factor))
        return;
    // Steps multiply: a factor of 1.1 applied twice gives 1.21, so a step is relative to the
    // current scale.
    m_stepScaleMatrix = lumoViewMouse::scaleStep(factor);
    m_scaleMatrix = m_stepScaleMatrix * m_scaleMatrix;
    m_renderer->setScaleMatrix(m_scaleMatrix);
    keepRoundedPosition(event);
}

// ---------------------------------------------------------------------------
// Slots

void QWidgetOpenGL3D::setIdButtomMenuMouseTools(int id) { m_idButtomMenuMouseTools = id; }

void QWidgetOpenGL3D::setThresholdLower(int value)
{
    // The value is dropped, not kept for a renderer adopted later.
    if (m_renderer == nullptr)
        return;
    m_renderer->setThresholdLower(value);
    updateGL();
}

void QWidgetOpenGL3D::setThresholdUpper(int value)
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setThresholdUpper(value);
    updateGL();
}

void QWidgetOpenGL3D::resetTransformationMouseTools()
{
    // The view's own state is cleared even without a renderer. The tool id and the last mouse
    // position are kept.
    m_modelViewMatrix = glm::mat4(1.0f);
    m_rotationMatrix = glm::mat4(1.0f);
    m_scaleMatrix = glm::mat4(1.0f);
    m_translationMatrix = glm::mat4(1.0f);
    m_stepTranslationMatrix = glm::mat4(1.0f);
    m_stepScaleMatrix = glm::mat4(1.0f);
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer == nullptr)
        return;
    // The renderer holds its own matrices, so each one is handed over again. No repaint is asked
    // for here; the reset shows with the next frame.
    m_renderer->setScaleMatrix(m_scaleMatrix);
    m_renderer->setRotationMatrix(m_rotationMatrix);
    m_renderer->setTranslationMatrix(m_translationMatrix);
    m_renderer->setModelViewMatrix(m_modelViewMatrix);
    // Makes this the active view and the identity the shared state, so another view starts its
    // next drag from the reset orientation.
    if (lumoControl::m_registrationDone)
        publish();
}

void QWidgetOpenGL3D::setFBOSize(int index)
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setFBOSize(index);
    // Before the first frame, the frame makes them at this size.
    if (framesShown() == 0)
        return;
    // render() runs here outside the paint hook, so the context must be made current by hand. This
    // pass is not counted as a frame; updateGL() then paints the view.
    makeContextCurrent();
    m_renderer->render();
    updateGL();
}

void QWidgetOpenGL3D::setSteps(int steps)
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setSteps(steps);
    updateGL();
}

void QWidgetOpenGL3D::setEnableFixedLowSteps(bool enable)
{
    // Recorded with or without a renderer, but only a renderer present at this call receives it.
    // No repaint follows.
    m_enableFixedLowSteps = enable;
    if (m_renderer != nullptr)
        m_renderer->setEnableFixedLowSteps(enable);
}

void QWidgetOpenGL3D::setEnableProgressiveRefinement(bool enable)
{
    m_enableProgressiveRefinement = enable;
    if (m_renderer != nullptr)
        m_renderer->setEnableProgressiveRefinement(enable);
}

void QWidgetOpenGL3D::setFixedLowSteps()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setFixedLowSteps();
    updateGL();
}

void QWidgetOpenGL3D::unsetFixedLowSteps()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->unsetFixedLowSteps();
    updateGL();
}

void QWidgetOpenGL3D::setClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop, float fZBack,
                                        float fZFront)
{
    if (m_renderer == nullptr)
        return;
    // Maps 0..1 to -1..1: 0 gives -1, 0.25 gives -0.5 and 1 gives 1. Nothing is clamped, so 1.5
    // becomes 2.
    auto ndc = [](float v) { return 2.0f * v - 1.0f; };
    m_renderer->setClippingValues(ndc(fXLeft), ndc(fXRight), ndc(fYBottom), ndc(fYTop), ndc(fZBack), ndc(fZFront));
    updateGL();
}

// ---------------------------------------------------------------------------
// Forwarding

void QWidgetOpenGL3D::setEnable3DCursorOnSurface(bool enable)
{
    if (m_renderer != nullptr)
        m_renderer->setEnable3DCursorOnSurface(enable);
}

void QWidgetOpenGL3D::setEnableDepthTransparency(bool enable)
{
    if (m_renderer != nullptr)
        m_renderer->setEnableDepthTransparency(enable);
}

void QWidgetOpenGL3D::setEnableEraser(bool enable)
{
    if (m_renderer != nullptr)
        m_renderer->setEnableEraser(enable);
}

void QWidgetOpenGL3D::setEraserSize(int size)
{
    if (m_renderer != nullptr)
        m_renderer->setEraserSize(size);
}

void QWidgetOpenGL3D::setEnableHounsfieldFilter(bool enable)
{
    if (m_renderer != nullptr)
        m_renderer->setEnableHounsfieldFilter(enable);
}

void QWidgetOpenGL3D::extractLargestConnectedComponent()
{
    if (m_renderer != nullptr)
        m_renderer->extractLargestConnectedComponent();
}

void QWidgetOpenGL3D::setHounsfieldInterval(float low, float high)
{
    if (m_renderer != nullptr)
        m_renderer->setHounsfieldInterval(low, high);
}

void QWidgetOpenGL3D::setEnableRemoveFromDepth(bool enable)
{
    if (m_renderer != nullptr)
        m_renderer->setEnableRemoveFromDepth(enable);
}

float QWidgetOpenGL3D::updateDepthDistanceFromMeasure()
{
    // Without a renderer the result is 0.0f, the same as a distance of zero.
    return m_renderer != nullptr ? m_renderer->updateDepthDistanceFromMeasure() : 0.0f;
}

void QWidgetOpenGL3D::setListIntervalsCT(const QList<glm::ivec3> &intervals)
{
    if (m_renderer == nullptr)
        return;
    // An empty list is passed on too. The QList copy shares its data with the argument until one
    // of them changes, so no elements are copied here.
    m_renderer->setListIntervalsCT(QList<glm::ivec3>(intervals));
    // first() requires a non-empty list.
    if (!intervals.isEmpty()) {
        const glm::ivec3 &v = intervals.first();
        std::cout << "setListIntervalsCT - vListInervals[0]ivec3(" << v.x << ", " << v.y << ", " << v.z << ")"
                  << std::endl;
    }
}

bool QWidgetOpenGL3D::saveImageToFile(QString fileName, QString *error)
{
    // Held locally so that the failure can be logged even when the caller passes no error string.
    // The caller's string is written only on failure and keeps its content on success.
    QString reason;
    const bool saved = lumoSaveImageFile(grabFreshFrame(), fileName, &reason);
    if (!saved)
        std::cerr << "QWidgetOpenGL3D::saveImageToFile -> Can't write " << fileName.toStdString() << ": "
                  << reason.toStdString() << std::endl;
    if (!saved && error)
        *error = reason;
    return saved;
}
