#ifndef QWIDGET_OPENGL_2D_H
#define QWIDGET_OPENGL_2D_H

#include "renderer/widgets/QWidgetOpenGL.h"

#include <QString>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

class QMainWindow;
class QMouseEvent;
class lumoAbstractRender;
class lumoRender2D;

// One slice view (axial, sagittal or coronal) of a dataset tab: hosts one
// lumoRender2D, turns drags into the slice's in-plane rotation, zoom and
// move, and left presses and drags into cursor and plane-tool input.
class QWidgetOpenGL2D : public QWidgetOpenGL
{
    Q_OBJECT

public:
    QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent);
    QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                    const QGLWidget *shareWidget);
    QWidgetOpenGL2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                    const QGLWidget *shareWidget, Qt::WindowFlags flags);
    // A view made ahead of its tab, without renderer (adoptRenderer gives it
    // one before it first shows).
    QWidgetOpenGL2D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    ~QWidgetOpenGL2D() override;

    lumoRender2D *getRenderer() const { return m_renderer; }
    // Kind test of the constructor; on success initialises at once.
    bool setRenderer(lumoAbstractRender *renderer);
    // Whether the constructor keeps this renderer.
    static bool accepts(const lumoAbstractRender *renderer);
    // Takes the renderer as the constructor does (plane tools off), before
    // the view's first initialisation (no GL work); false for one it
    // refuses.
    bool adoptRenderer(lumoAbstractRender *renderer);

    void setMouseMovePlane2D(bool value);
    void setMouseRotationPlane2D(bool value);
    // Saves the frame buffer at twice the widget's size (no alpha).
    // Saves what the view shows; false (with a diagnostic, and the reason in
    // error when given) when the write fails.
    bool saveImageToFile(QString fileName, QString *error = nullptr);

    int getIdButtomMenuMouseTools() const { return m_idButtomMenuMouseTools; }
    glm::quat getQuaternion() const { return m_quaternion; }
    glm::quat getPreviousQuaternion() const { return m_previousQuaternion; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    glm::mat4 getScaleMatrix() const { return m_scaleMatrix; }
    glm::mat4 getTranslationMatrix() const { return m_translationMatrix; }
    glm::vec2 getLastMousePosition() const { return m_lastMousePosition; }
    glm::vec2 getAnchorPoint() const { return m_anchorPoint; }
    bool getEnableCursor() const { return m_enableCursor; }
    bool getPlaneTool() const { return m_planeTool; }

    // The slice the next frame shows, taken now (the slice sliders read it
    // from the shared slice numbers).
    void takeSliceToShow();

    // Model point (x, y) of the slice under a widget position.
    glm::vec2 unprojectMouse(float x, float y);

signals:
    void lastFocus(int);
    void updateCursor();
    void mousePressEvent2D(QMouseEvent *, lumoRender2D *);
    void updateLandMarkPoint();
    void updateSlice2D();

public slots:
    void setIdButtomMenuMouseTools(int m_idButtomMenuMouseTools);
    void resetTransformationMouseTools();
    void setSlices(int slice);
    void setVoxelOrder(int VoxelOrder);
    void setEnableCursor(bool state);

protected:
    void initializeOpenGL() override;
    void resizeOpenGL(int width, int height) override;
    void paintOpenGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void construct(lumoAbstractRender *renderer);
    void connectToWindow();
    void setPlaneTool(bool value);
    void rotationStep(const QMouseEvent *event);
    void zoomStep(const QMouseEvent *event);
    void moveStep(const QMouseEvent *event);
    glm::vec2 unprojectWithToolMatrices(float x, float y) const;

    lumoRender2D *m_renderer = nullptr;
    glm::mat4 m_modelViewMatrix{1.0f};
    glm::vec2 m_lastMousePosition{0.0f};
    // The button whose press started the current drag of the mouse tool: a
    // move changes the view only while it is held.
    Qt::MouseButton m_toolButton = Qt::NoButton;
    glm::vec2 m_anchorPoint{0.0f};
    int m_idButtomMenuMouseTools = -1;
    glm::quat m_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_previousQuaternion{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_scaleMatrix{1.0f};
    glm::mat4 m_stepTranslationMatrix{1.0f};
    glm::mat4 m_stepScaleMatrix{1.0f};
    bool m_enableCursor = false;
    bool m_planeTool = false;
    QMainWindow *m_mainWindow = nullptr;
};

#endif // QWIDGET_OPENGL_2D_H
