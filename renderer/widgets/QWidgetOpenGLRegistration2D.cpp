/*
 * Shows one slice orientation of a registration through a lumoRenderRegistration2D and turns mouse
 * input into cursor, plane-tool and view changes. A press stores the pointer both in widget pixels
 * and in -1..1 coordinates; toolStep then derives the rotation from the press point and builds
 * zoom and translation up step by step, hands the matrix to the renderer and repaints. While the
 * cursor or plane mode is on, left drags also reach the renderer as framebuffer positions. The
 * press, drag and plane flags live in lumoControl and are shared beyond this view, so the order of
 * the calls that set them matters.
 */
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/lumoViewOrder.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/widgets/lumoViewMouseMath.h"
#include "renderer/lumoImageFile.h"

#include <QImage>
#include <QMouseEvent>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>

namespace {

float eventX(const QMouseEvent *event) { return static_cast<float>(event->localPos().x()); }
float eventY(const QMouseEvent *event) { return static_cast<float>(event->localPos().y()); }

// Guards the static_cast in construct(); a kind missing from this list is treated as no renderer.
bool isRegistration2DKind(int kind)
{
    return kind == LUMO_RENDERER_REGISTRATION_2D_CORONAL_GL_330_CORE ||
           kind == LUMO_RENDERER_REGISTRATION_2D_SAGITTAL_GL_330_CORE ||
           kind == LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE;
}

} // namespace

QWidgetOpenGLRegistration2D::QWidgetOpenGLRegistration2D(const QGLFormat &format, QWidget *parent)
    : QWidgetOpenGL(format, parent)
{
    construct(nullptr);
}

QWidgetOpenGLRegistration2D::QWidgetOpenGLRegistration2D(const QGLFormat &format, QWidget *parent,
                                                         const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
    construct(nullptr);
}

QWidgetOpenGLRegistration2D::QWidgetOpenGLRegistration2D(lumoAbstractRender *renderer, const QGLFormat &format,
                                                         QWidget *parent, const QGLWidget *shareWidget,
                                                         Qt::WindowFlags flags)
    : QWidgetOpenGL(format, parent, shareWidget, flags)
{
    construct(renderer);
}

QWidgetOpenGLRegistration2D::~QWidgetOpenGLRegistration2D() = default;

void QWidgetOpenGLRegistration2D::construct(lumoAbstractRender *renderer)
{
    // Null is tested before the kind is read through the pointer. A renderer of another kind
    // leaves m_renderer null without a message.
    m_renderer = renderer != nullptr && isRegistration2DKind(renderer->getRendererKind())
                     ? static_cast<lumoRenderRegistration2D *>(renderer)
                     : nullptr;
    if (m_renderer != nullptr)
        m_renderer->setPlaneToolActive(false);
    // Cleared even when no renderer is kept. The flag is shared, so building one such view resets
    // it for every reader.
    lumoControl::m_planeMode = false;
}

bool QWidgetOpenGLRegistration2D::setRenderer(lumoAbstractRender *renderer)
{
    // A refused renderer replaces the current one with null, unlike in
    // QWidgetOpenGL3D::setRenderer. initializeOpenGL() then returns early and the result is false.
    construct(renderer);
    makeContextCurrent();
    initializeOpenGL();
    return m_renderer != nullptr;
}

void QWidgetOpenGLRegistration2D::updateRegistrationMatrix()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->loadRegistrationMatrix();
    updateGL();
}

// ---------------------------------------------------------------------------
// OpenGL hooks

void QWidgetOpenGLRegistration2D::initializeOpenGL()
{
    makeContextCurrent();
    if (m_renderer == nullptr)
        return;
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_renderer->initialize();
    // A registration may have ended before this view first showed.
    m_renderer->loadRegistrationMatrix();
}

void QWidgetOpenGLRegistration2D::resizeOpenGL(int width, int height)
{
    if (m_renderer == nullptr)
        return;
    makeContextCurrent();
    m_renderer->resize(width, height);
}

void QWidgetOpenGLRegistration2D::paintOpenGL()
{
    if (m_renderer == nullptr)
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_renderer->render();
    countFrame();
}

// ---------------------------------------------------------------------------
// Mouse

glm::vec2 QWidgetOpenGLRegistration2D::pointerPoint(const QMouseEvent *event) const
{
    // At least 1, so that a widget without width or height does not divide by zero below.
    const float w = static_cast<float>(std::max(width(), 1));
    const float h = static_cast<float>(std::max(height(), 1));
    // Maps the widget to -1..1 with y pointing up: in a 200 by 100 view, pixel (150, 25) gives
    // (0.5, 0.5). A drag that leaves the widget gives values beyond that range.
    return glm::vec2(2.0f * eventX(event) / w - 1.0f, 2.0f * (h - eventY(event)) / h - 1.0f);
}

void QWidgetOpenGLRegistration2D::mousePressEvent(QMouseEvent *event)
{
    lumoControl::m_lastPress3D = false;
    // Stays fixed until the next press, as the origin of the rotation, while m_lastPointer
    // advances with each applied zoom or translation.
    m_pressPosition = glm::vec2(eventX(event), eventY(event));
    m_lastPointer = pointerPoint(event);
    // The equality means the left button alone. m_pressed2D is set only under this condition, so a
    // press with both modes off leaves it unchanged.
    if (m_renderer != nullptr && event->buttons() == Qt::LeftButton && (m_enableCursor || m_planeMode)) {
        const glm::vec2 position = framebufferPosition(event->localPos());
        // The casts cut the fraction off: 10.9 becomes 10.
        m_renderer->setPressPosition(static_cast<int>(position.x), static_cast<int>(position.y));
        lumoControl::m_pressed2D = true;
    }
    // -1 stands for no renderer; the focus and cursor signals are sent in that case too.
    const int orientation = m_renderer != nullptr ? m_renderer->getOrientation() : -1;
    emit lastFocus(lumoFocusOfOrientation(orientation));
    emit updateCursor();
}

void QWidgetOpenGLRegistration2D::mouseMoveEvent(QMouseEvent *event)
{
    lumoControl::m_lastPress3D = false;
    if (m_renderer != nullptr && event->buttons() == Qt::LeftButton && (m_enableCursor || m_planeMode)) {
        const glm::vec2 position = framebufferPosition(event->localPos());
        m_renderer->setMousePosition(static_cast<int>(position.x), static_cast<int>(position.y));
    }
    // Set on each move, whichever button is held and even without a renderer, unlike m_pressed2D.
    lumoControl::m_dragged2D = true;
    // Repaints this view for an applied step before updateCursor is sent.
    toolStep(event);
    emit updateCursor();
}

void QWidgetOpenGLRegistration2D::mouseReleaseEvent(QMouseEvent *)
{
    // Runs for the release of any button, even while another one is still held.
    lumoControl::m_pressed2D = false;
    lumoControl::m_dragged2D = false;
    lumoControl::m_lastFocus2D = -1;
    emit updateCursor();
}

void QWidgetOpenGLRegistration2D::toolStep(const QMouseEvent *event)
{
    if (m_renderer == nullptr)
        return;
    const glm::vec2 p = pointerPoint(event);
    switch (m_idButtomMenuMouseTools) {
    case -2: {
        // Measured from the press, not accumulated over drags.
        const float angle = (eventX(event) - m_pressPosition.x) * 3.14159265f / 180.0f;
        // One pixel sideways is one degree: 90 pixels to the right give about 1.571 radians.
        // Starting from the identity makes each move replace the angle instead of adding to it.
        m_rotationMatrix = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
        m_renderer->setRotationMatrix(m_rotationMatrix);
        break;
    }
    case -3: {
        float factor = 1.0f;
        // A refused movement leaves m_lastPointer where it was, so it counts towards the next
        // event, and returning skips the repaint.
        if (!lumoViewMouse::zoomFactor2D(p.y, m_lastPointer.y, factor))
            return;
        m_zoomStep = lumoViewMouse::scaleStep(factor);
        m_zoomMatrix = m_zoomStep * m_zoomMatrix;
        m_renderer->setScaleMatrix(m_zoomMatrix);
        m_lastPointer = p;
        break;
    }
    case -4:
        // Distances are in -1..1 units: from x 0.5 to 0.75 the step is 0.25, and a drag across the
        // full width adds up to 2.
        m_translationStep = lumoViewMouse::translationStep(p.x - m_lastPointer.x, p.y - m_lastPointer.y);
        m_translationMatrix = m_translationStep * m_translationMatrix;
        m_renderer->setTranslationMatrix(m_translationMatrix);
        m_lastPointer = p;
        break;
    // Returning here spares a repaint when no tool is selected.
    default:
        return;
    }
    updateGL();
}

// ---------------------------------------------------------------------------
// Slots

void QWidgetOpenGLRegistration2D::setIdButtomMenuMouseTools(int id) { m_idButtomMenuMouseTools = id; }

void QWidgetOpenGLRegistration2D::resetTransformationMouseTools()
{
    // Clears the accumulated matrices and the last steps, even without a renderer. The stored
    // press and pointer positions stay.
    for (glm::mat4 *m : {&m_modelMatrix, &m_rotationMatrix, &m_translationMatrix, &m_zoomMatrix, &m_translationStep,
                         &m_zoomStep})
        *m = glm::mat4(1.0f);
    if (m_renderer == nullptr)
        return;
    m_renderer->setScaleMatrix(glm::mat4(1.0f));
    m_renderer->setRotationMatrix(glm::mat4(1.0f));
    m_renderer->setTranslationMatrix(glm::mat4(1.0f));
    m_renderer->setModelViewMatrix(glm::mat4(1.0f));
    updateGL();
}

void QWidgetOpenGLRegistration2D::setSlices(int slice)
{
    if (m_renderer == nullptr)
        return;
    // The renderer limits the slice number and reports whether the cursor moved with it; this view
    // is redrawn before the others are told.
    const bool cursorMoved = m_renderer->setSliceClamped(slice);
    updateGL();
    // The other views show the cursor on the new slice.
    if (cursorMoved)
        emit updateCursor();
}

void QWidgetOpenGLRegistration2D::setVoxelOrder(int VoxelOrder)
{
    if (m_renderer == nullptr)
        return;
    // The sign is dropped and the value shifted: -2 gives 0, -3 gives 1 and 4 gives 2. Magnitudes
    // below 2 come out negative.
    m_renderer->setVoxelOrder(std::abs(VoxelOrder) - 2);
    updateGL();
}

void QWidgetOpenGLRegistration2D::setEnableCursor(bool state)
{
    // Kept even without a renderer, because the mouse handlers read it to decide whether a left
    // drag is forwarded.
    m_enableCursor = state;
    if (m_renderer == nullptr)
        return;
    m_renderer->setEnableCursor(state);
    updateGL();
}

void QWidgetOpenGLRegistration2D::setBlendingFactor(int weight)
{
    if (m_renderer == nullptr)
        return;
    // Percent to fraction, without clamping: 35 gives 0.35 and 150 gives 1.5.
    m_renderer->setBlendingFactor(static_cast<float>(weight) / 100.0f);
    updateGL();
}

void QWidgetOpenGLRegistration2D::setPlaneMode(bool value)
{
    // The mode is held in three places that have to agree: here it gates the forwarding of left
    // drags, in lumoControl it is shared, and the renderer keeps its own.
    m_planeMode = value;
    lumoControl::m_planeMode = value;
    if (m_renderer != nullptr)
        m_renderer->setPlaneToolActive(value);
    updateGL();
}

void QWidgetOpenGLRegistration2D::setMovePlane(bool value)
{
    // Moving and rotating share one plane mode, and the last call decides it. To go from moving to
    // rotating, setMovePlane(false) has to come before setRotationPlane(true), or the mode ends up
    // off.
    lumoControl::m_movePlane = value;
    setPlaneMode(value);
}

void QWidgetOpenGLRegistration2D::setRotationPlane(bool value)
{
    lumoControl::m_rotatePlane = value;
    setPlaneMode(value);
}

bool QWidgetOpenGLRegistration2D::saveImageToFile(QString filename, QString *error)
{
    // No message is logged here, unlike in the 3D view; the caller learns of a failure from the
    // result and from error.
    return lumoSaveImageFile(grabFreshFrame(), filename, error);
}
