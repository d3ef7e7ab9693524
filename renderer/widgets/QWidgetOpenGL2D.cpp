/*
 * Shows one slice renderer in a GL view and turns mouse drags into its rotation, zoom and
 * translation matrices. A press records the button, the mouse position and the slice point under
 * it; each accepted move applies one step measured from those, hands the accumulated matrix to the
 * renderer, redraws and takes a new reference. Press, drag and plane flags live in lumoControl,
 * outside the single view, and signals tell others about cursor and slice changes. The renderer
 * can be null: the event handlers and slots check for it, while the step methods rely on
 * mouseMoveEvent() having done so.
 */
#include <iostream>
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/lumoViewOrder.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/widgets/lumoViewMouseMath.h"
#include "renderer/lumoImageFile.h"

#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>

#include <cstdlib>

namespace {

bool isSliceKind(int kind)
{
    return kind == LUMO_RENDERER_2D_CORONAL_GL_330_CORE || kind == LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE ||
           kind == LUMO_RENDERER_2D_AXIAL_GL_330_CORE;
}

// localPos() keeps fractions of a pixel; the result is in widget pixels with y down, not yet in
// those of the frame buffer.
float eventX(const QMouseEvent *event) { return static_cast<float>(event->localPos().x()); }
float eventY(const QMouseEvent *event) { return static_cast<float>(event->localPos().y()); }

} // namespace

QWidgetOpenGL2D::QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent)
    : QWidgetOpenGL(format, parent)
{
    construct(renderer);
}

QWidgetOpenGL2D::QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                 const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
    construct(renderer);
}

QWidgetOpenGL2D::QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                 const QGLWidget *shareWidget, Qt::WindowFlags flags)
    : QWidgetOpenGL(format, parent, shareWidget, flags)
{
    construct(renderer);
}

QWidgetOpenGL2D::QWidgetOpenGL2D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget)
    : QWidgetOpenGL(format, parent, shareWidget)
{
    connectToWindow();
}

QWidgetOpenGL2D::~QWidgetOpenGL2D() = default;

void QWidgetOpenGL2D::construct(lumoAbstractRender *renderer)
{
    connectToWindow();
    adoptRenderer(renderer);
}

void QWidgetOpenGL2D::connectToWindow()
{
    // Null when the parent is not a QMainWindow. The connections below do not depend on it: each
    // is made only if the parent offers the slot.
    m_mainWindow = qobject_cast<QMainWindow *>(parent());
    connectToParentSlot(SIGNAL(mousePressEvent2D(QMouseEvent *, lumoRender2D *)),
                        SLOT(mousePressEvent2DSlot(QMouseEvent *, lumoRender2D *)));
    connectToParentSlot(SIGNAL(updateSlice2D()), SLOT(updateSlice2D()));
}

// Guards the static_casts to lumoRender2D: these are unchecked, so null and kinds other than the
// three slice ones must be turned away first.
bool QWidgetOpenGL2D::accepts(const lumoAbstractRender *renderer)
{
    return renderer != nullptr && isSliceKind(renderer->getRendererKind());
}

// Replaces the renderer even when the new one is refused, which leaves the view with null and
// nothing to draw; setRenderer() keeps the old one in that case. GL set-up is left to
// initializeOpenGL().
bool QWidgetOpenGL2D::adoptRenderer(lumoAbstractRender *renderer)
{
    m_renderer = accepts(renderer) ? static_cast<lumoRender2D *>(renderer) : nullptr;
    // A new view switches the plane tools off.
    m_enableCursor = false;
    m_planeTool = false;
    if (m_renderer != nullptr)
        m_renderer->setPlaneToolActive(false);
    // This flag is shared, so making one view ends plane mode for other readers too.
    lumoControl::m_planeMode = false;
    return m_renderer != nullptr;
}

bool QWidgetOpenGL2D::setRenderer(lumoAbstractRender *renderer)
{
    if (!accepts(renderer))
        return false;
    m_renderer = static_cast<lumoRender2D *>(renderer);
    // The framework runs its initialise callback once, so a renderer that arrives later gets its
    // GL set-up here. The context must be current first, since no callback has made it so.
    makeContextCurrent();
    initializeOpenGL();
    return true;
}

// ---------------------------------------------------------------------------
// OpenGL hooks

void QWidgetOpenGL2D::initializeOpenGL()
{
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer == nullptr)
        return;
    // setRenderer() gets here without initializeGL(), which otherwise does this step; once GLEW is
    // initialised the call does nothing.
    initGlewOnce();
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_renderer->initialize();
}

void QWidgetOpenGL2D::resizeOpenGL(int width, int height)
{
    if (m_renderer != nullptr)
        m_renderer->resize(width, height);
}

void QWidgetOpenGL2D::paintOpenGL()
{
    if (m_renderer == nullptr)
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_renderer->render();
    // Counted only when the renderer drew. The base's glDraw() takes a rise in this count as a
    // frame to report as shown, so a view without a renderer stays in its state before the first
    // frame.
    countFrame();
}

// ---------------------------------------------------------------------------
// Mouse

glm::vec2 QWidgetOpenGL2D::unprojectMouse(float x, float y)
{
    if (m_renderer == nullptr)
        return glm::vec2(0.0f);
    // Mouse events arrive outside a frame, and the depth read below needs this view's context.
    makeContextCurrent();
    // The slice's own square viewport and the whole window's height: the
    // viewport left by the frame is the texts' one.
    const glm::ivec4 viewport = m_renderer->getViewport();
    const glm::vec2 position = framebufferPosition(QPointF(x, y));
    const int wx = static_cast<int>(position.x);
    // GL counts rows from the bottom. On a screen with ratio 2 and a widget 400 high, y = 150
    // becomes 800 - 300 = 500.
    const int wy = framebufferHeight() - static_cast<int>(position.y);
    // Starts at the far plane, so the value is defined even if the read fails and writes nothing.
    float depth = 1.0f;
    glReadPixels(wx, wy, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const glm::vec3 p = m_renderer->unProject(static_cast<float>(wx), static_cast<float>(wy), depth,
                                              m_renderer->getMVPMatrix(), viewport);
    return glm::vec2(p);
}

glm::vec2 QWidgetOpenGL2D::unprojectWithToolMatrices(float x, float y) const
{
    // The slice point under the mouse once the step is drawn, so the next
    // step measures from the point that was grabbed.
    const glm::mat4 mvp = m_renderer->getProjectionMatrix() * m_renderer->getTranslationMatrix() *
                          m_renderer->getRotationMatrix() * m_renderer->getScaleMatrix();
    // The depth is fixed at 1 below instead of being read, because the depth buffer still holds
    // the frame from before the step. The renderer is not checked here, so callers must have one.
    const glm::vec2 position = framebufferPosition(QPointF(x, y));
    const int wx = static_cast<int>(position.x);
    const int wy = framebufferHeight() - static_cast<int>(position.y);
    return glm::vec2(m_renderer->unProject(static_cast<float>(wx), static_cast<float>(wy), 1.0f, mvp,
                                           m_renderer->getViewport()));
}

void QWidgetOpenGL2D::mousePressEvent(QMouseEvent *event)
{
    lumoControl::m_lastPress3D = false;
    const int orientation = m_renderer != nullptr ? m_renderer->getOrientation() : -1;
    emit lastFocus(lumoFocusOfOrientation(orientation));
    if (m_renderer != nullptr)
        emit mousePressEvent2D(event, m_renderer);
    m_toolButton = lumoViewMouse::toolButtonAfterPress(m_toolButton, event->button(), event->buttons());
    // The tools measure from different references: rotationStep() from this position in widget
    // pixels, zoomStep() and moveStep() from the anchor in slice coordinates.
    m_lastMousePosition = glm::vec2(eventX(event), eventY(event));
    m_anchorPoint = unprojectMouse(eventX(event), eventY(event));
    // buttons() must equal the left button alone, so left held together with right does not start
    // a cursor or plane drag. The position passed on is in frame buffer pixels with y still down,
    // unlike the one used for unprojecting.
    if (m_renderer != nullptr && event->buttons() == Qt::LeftButton && (m_enableCursor || m_planeTool)) {
        const glm::vec2 position = framebufferPosition(event->localPos());
        m_renderer->setMousePress(static_cast<int>(position.x), static_cast<int>(position.y));
        lumoControl::m_pressed2D = true;
    }
    // button() is the one that caused this event, so a right press counts even while another
    // button is held.
    if (event->button() == Qt::RightButton && lumoControl::m_stateRegistrationLandmarkSelection)
        emit updateLandMarkPoint();
    emit updateCursor();
}

void QWidgetOpenGL2D::mouseMoveEvent(QMouseEvent *event)
{
    lumoControl::m_lastPress3D = false;
    if (event->buttons() != Qt::NoButton)
        lumoControl::m_dragged2D = true;
    if (m_renderer != nullptr) {
        if (event->buttons() == Qt::LeftButton && (m_enableCursor || m_planeTool)) {
            const glm::vec2 position = framebufferPosition(event->localPos());
            m_renderer->setMousePosition(static_cast<int>(position.x), static_cast<int>(position.y));
        }
        // The tool follows only the button that started it.
        const int tool = lumoViewMouse::toolButtonHeld(m_toolButton, event->buttons()) ? m_idButtomMenuMouseTools : 0;
        // The ids are those given to setIdButtomMenuMouseTools(). With 0, as when the starting
        // button is no longer held, no step runs and the move only reports the cursor.
        switch (tool) {
        case -4: moveStep(event); break;
        case -3: zoomStep(event); break;
        case -2: rotationStep(event); break;
        default: break;
        }
    }
    emit updateCursor();
}

void QWidgetOpenGL2D::mouseReleaseEvent(QMouseEvent *event)
{
    m_toolButton = lumoViewMouse::toolButtonAfterRelease(m_toolButton, event->buttons());
    // Cleared on each release, even if another button stays down; a further move with it sets
    // m_dragged2D again, but m_pressed2D waits for a new press.
    lumoControl::m_pressed2D = false;
    lumoControl::m_dragged2D = false;
    lumoControl::m_lastFocus2D = -1;
    emit updateCursor();
}

void QWidgetOpenGL2D::rotationStep(const QMouseEvent *event)
{
    const float dx = eventX(event) - m_lastMousePosition.x;
    // A refused step leaves m_lastMousePosition alone, so the next dx is measured from the same
    // place and slow movement adds up instead of being lost.
    if (!lumoViewMouse::rotationStep2D(dx, m_quaternion, m_previousQuaternion))
        return;
    // The matrix is rebuilt from the quaternion rather than multiplied onto the old one, as zoom
    // and move do.
    m_rotationMatrix = lumoViewMouse::rotationMatrix(m_quaternion);
    m_renderer->setRotationMatrix(m_rotationMatrix);
    m_lastMousePosition =
        glm::vec2(lumoViewMouse::roundPixel(eventX(event)), lumoViewMouse::roundPixel(eventY(event)));
    m_previousQuaternion = m_quaternion;
    updateGL();
}

void QWidgetOpenGL2D::zoomStep(const QMouseEvent *event)
{
    const glm::vec2 u = unprojectMouse(eventX(event), eventY(event));
    float factor = 1.0f;
    // A refused step keeps the anchor, so the next move is compared with the same point.
    if (!lumoViewMouse::zoomFactor2D(u.y, m_anchorPoint.y, factor))
        return;
    m_stepScaleMatrix = lumoViewMouse::scaleStep(factor);
    // Steps accumulate: factors of 1.5 and then 2 leave a scale of 3.
    m_scaleMatrix = m_stepScaleMatrix * m_scaleMatrix;
    m_renderer->setScaleMatrix(m_scaleMatrix);
    // Must follow setScaleMatrix(), because the new anchor is computed from the matrices the
    // renderer holds. An anchor taken before it would belong to the old scale.
    m_anchorPoint = unprojectWithToolMatrices(eventX(event), eventY(event));
    updateGL();
}

void QWidgetOpenGL2D::moveStep(const QMouseEvent *event)
{
    const glm::vec2 u = unprojectMouse(eventX(event), eventY(event));
    // With the anchor at x = 0.2 and the mouse now over 0.5, this step shifts by 0.3.
    m_stepTranslationMatrix = lumoViewMouse::translationStep(u.x - m_anchorPoint.x, u.y - m_anchorPoint.y);
    m_translationMatrix = m_stepTranslationMatrix * m_translationMatrix;
    m_renderer->setTranslationMatrix(m_translationMatrix);
    m_anchorPoint = unprojectWithToolMatrices(eventX(event), eventY(event));
    updateGL();
}

// ---------------------------------------------------------------------------
// Slots

void QWidgetOpenGL2D::setIdButtomMenuMouseTools(int id) { m_idButtomMenuMouseTools = id; }

void QWidgetOpenGL2D::resetTransformationMouseTools()
{
    // The view's copies go back to identity along with the renderer's: the next drag multiplies
    // onto these and overwrites the renderer's, so an old one left here would bring the former
    // transformation back.
    m_modelViewMatrix = glm::mat4(1.0f);
    m_rotationMatrix = glm::mat4(1.0f);
    m_translationMatrix = glm::mat4(1.0f);
    m_scaleMatrix = glm::mat4(1.0f);
    m_stepTranslationMatrix = glm::mat4(1.0f);
    m_stepScaleMatrix = glm::mat4(1.0f);
    m_quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    m_previousQuaternion = m_quaternion;
    if (m_renderer == nullptr)
        return;
    m_renderer->setScaleMatrix(m_scaleMatrix);
    m_renderer->setRotationMatrix(m_rotationMatrix);
    m_renderer->setTranslationMatrix(m_translationMatrix);
    m_renderer->setModelViewMatrix(m_modelViewMatrix);
    updateGL();
}

void QWidgetOpenGL2D::setSlices(int slice)
{
    if (m_renderer == nullptr)
        return;
    // A negative slice becomes 0; cast directly, -1 would turn into 4294967295. There is no upper
    // limit at this point.
    const bool cursorMoved = m_renderer->showSlice(static_cast<unsigned int>(slice < 0 ? 0 : slice));
    updateGL();
    emit updateSlice2D();
    // The other views show the cursor on the new slice.
    if (cursorMoved)
        emit updateCursor();
}

void QWidgetOpenGL2D::takeSliceToShow()
{
    if (m_renderer != nullptr)
        m_renderer->settleSlice();
}

void QWidgetOpenGL2D::setVoxelOrder(int VoxelOrder)
{
    if (m_renderer == nullptr)
        return;
    // The sign is dropped and 2 taken off: 2 and -2 both give 0, -3 gives 1 and -4 gives 2.
    m_renderer->setVoxelOrder(std::abs(VoxelOrder) - 2);
    updateGL();
}

void QWidgetOpenGL2D::setEnableCursor(bool state)
{
    // The mouse handlers read this copy, so it is set even when there is no renderer to tell.
    m_enableCursor = state;
    if (m_renderer == nullptr)
        return;
    m_renderer->setEnableCursor(state);
    updateGL();
}

void QWidgetOpenGL2D::setPlaneTool(bool value)
{
    // The state is held in three places that must change together: here for the mouse handlers, in
    // lumoControl for other code, and in the renderer.
    m_planeTool = value;
    lumoControl::m_planeMode = value;
    if (m_renderer != nullptr)
        m_renderer->setPlaneToolActive(value);
    updateGL();
}

void QWidgetOpenGL2D::setMouseMovePlane2D(bool value)
{
    // Set before setPlaneTool(), which redraws at once, so that frame already sees the new value.
    // Moving and rotating share one m_planeTool, so switching either off ends plane dragging for
    // both.
    lumoControl::m_movePlane = value;
    setPlaneTool(value);
}

void QWidgetOpenGL2D::setMouseRotationPlane2D(bool value)
{
    lumoControl::m_rotatePlane = value;
    setPlaneTool(value);
}

bool QWidgetOpenGL2D::saveImageToFile(QString fileName, QString *error)
{
    const QImage image = grabFreshFrame();
    QString reason;
    // The file gets twice the widget's logical size whatever the screen's ratio: a 400 x 300
    // widget gives 800 x 600. The fast mode repeats pixels instead of blending them.
    const bool saved = lumoSaveImageFile(
        image.scaled(2 * width(), 2 * height(), Qt::IgnoreAspectRatio, Qt::FastTransformation), fileName, &reason);
    if (!saved)
        std::cerr << "QWidgetOpenGL2D::saveImageToFile -> Can't write " << fileName.toStdString() << ": "
                  << reason.toStdString() << std::endl;
    // The caller's text is written only on failure, and error may be null.
    if (!saved && error)
        *error = reason;
    return saved;
}
