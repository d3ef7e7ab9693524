#ifndef QWIDGET_OPENGL_3D_H
#define QWIDGET_OPENGL_3D_H

#include "renderer/widgets/QWidgetOpenGL.h"

#include <QList>
#include <QString>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

class QMainWindow;
class QMouseEvent;
class lumoAbstractRender;
class lumoRender3D;

// The 3D view of a dataset tab: hosts one lumoRender3D, turns drags into
// rotation, translation or zoom, and a right-button drag into picking.
class QWidgetOpenGL3D : public QWidgetOpenGL
{
    Q_OBJECT

public:
    QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent);
    QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                    const QGLWidget *shareWidget);
    QWidgetOpenGL3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                    const QGLWidget *shareWidget, Qt::WindowFlags flags);
    // A view made ahead of its tab, without renderer (adoptRenderer gives it
    // one before it first shows).
    QWidgetOpenGL3D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    ~QWidgetOpenGL3D() override;

    lumoRender3D *getRenderer() const { return m_renderer; }
    // Kind test of the constructor; on success initialises at once.
    bool setRenderer(lumoAbstractRender *renderer);
    // Whether the constructor keeps this renderer.
    static bool accepts(const lumoAbstractRender *renderer);
    // Takes the renderer as the constructor does, before the view's first
    // initialisation (no GL work); false, with the constructor's message,
    // for one it refuses.
    bool adoptRenderer(lumoAbstractRender *renderer);

    // Forwarding to the renderer's tools (no repaint).
    void setEnable3DCursorOnSurface(bool enable);
    void setEnableDepthTransparency(bool enable);
    void setEnableEraser(bool enable);
    void setEraserSize(int size);
    void setEnableHounsfieldFilter(bool enable);
    void extractLargestConnectedComponent();
    void setHounsfieldInterval(float low, float high);
    void setEnableRemoveFromDepth(bool enable);
    float updateDepthDistanceFromMeasure();
    void setListIntervalsCT(const QList<glm::ivec3> &intervals);

    // Saves the frame buffer (no alpha); the format follows the suffix.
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

signals:
    void lastFocus(int);
    void updateCursor();
    void mousePressEvent3D(QMouseEvent *, lumoRender3D *);
    void mouseMoveEvent3D(QMouseEvent *);
    // A frame of this view begins (frameDrawn tells its end).
    void frameStarted();
    // A frame moved the 3D cursor to a right-button pick (after the frame).
    void cursorPicked();

public slots:
    void setIdButtomMenuMouseTools(int m_idButtomMenuMouseTools);
    void setThresholdLower(int value);
    void setThresholdUpper(int value);
    void resetTransformationMouseTools();
    void setFBOSize(int index);
    void setSteps(int steps);
    void setEnableFixedLowSteps(bool enable);
    void setEnableProgressiveRefinement(bool enable);
    void setFixedLowSteps();
    void unsetFixedLowSteps();
    void setClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop, float fZBack, float fZFront);

protected:
    void initializeOpenGL() override;
    void resizeOpenGL(int width, int height) override;
    void paintOpenGL() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void construct(lumoAbstractRender *renderer);
    void connectToWindow();
    void toolStep(const QMouseEvent *event);
    void rotationStep(float dx, float dy, const QMouseEvent *event);
    void translationStep(float dx, float dy, const QMouseEvent *event);
    void zoomStep(float dy, const QMouseEvent *event);
    void publish();
    void keepRoundedPosition(const QMouseEvent *event);
    // Right-button pick at a widget point (device-independent pixels); a
    // press starts a stroke.
    void pickAt(const QPointF &localPosition, bool startsStroke = false);

    QMainWindow *m_mainWindow = nullptr;
    lumoRender3D *m_renderer = nullptr;
    glm::mat4 m_modelViewMatrix{1.0f};
    glm::vec2 m_lastMousePosition{0.0f};
    // The button whose press started the current drag of the mouse tool: a
    // move changes the view only while it is held.
    Qt::MouseButton m_toolButton = Qt::NoButton;
    int m_idButtomMenuMouseTools = -4;
    glm::quat m_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_previousQuaternion{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_scaleMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_stepTranslationMatrix{1.0f};
    glm::mat4 m_stepScaleMatrix{1.0f};
    bool m_enableFixedLowSteps = false;
    bool m_enableProgressiveRefinement = false;
};

#endif // QWIDGET_OPENGL_3D_H
