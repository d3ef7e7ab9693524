/*
 * Declares an OpenGL widget that shows one slice through a lumoRenderRegistration2D and takes
 * mouse input for it. Rotation, translation and zoom are kept as separate matrices, apart from the
 * press and last pointer positions that drags are measured with. QWidgetOpenGLRegistration3D holds
 * a list of these views and calls updateRegistrationMatrix on them, while signals carry focus,
 * cursor and clip plane changes outward.
 */
#ifndef QWIDGET_OPENGL_REGISTRATION_2D_H
#define QWIDGET_OPENGL_REGISTRATION_2D_H

#include "renderer/widgets/QWidgetOpenGL.h"
#include "utilities/vmath.h"

#include <QString>

#include <glm/glm.hpp>

// Only pointers to these types appear below, so forward declarations suffice and including this
// header does not pull in the renderer headers.
class QMouseEvent;
class lumoAbstractRender;
class lumoRenderRegistration2D;

// A fused slice view of a registration tab: hosts a lumoRenderRegistration2D
// (axial, sagittal or coronal), moves the shared cursor and the reformation
// plane, and rotates, zooms and moves the slice.
class QWidgetOpenGLRegistration2D : public QWidgetOpenGL
{
    Q_OBJECT

public:
    QWidgetOpenGLRegistration2D(const QGLFormat &format, QWidget *parent);
    QWidgetOpenGLRegistration2D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    QWidgetOpenGLRegistration2D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                const QGLWidget *shareWidget, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QWidgetOpenGLRegistration2D() override;

    // The pointer starts out null, so check the result before use.
    lumoRenderRegistration2D *getRenderer() const { return m_renderer; }
    // Accepts kinds 6, 7 and 8 only, then initialises again.
    bool setRenderer(lumoAbstractRender *renderer);
    // Reached from QWidgetOpenGLRegistration3D::updateRegistrationViews for each non-null view in
    // its list.
    void updateRegistrationMatrix();
    void setMovePlane(bool value);
    void setRotationPlane(bool value);
    bool getEnableCursor() const { return m_enableCursor; }
    bool getPlaneMode() const { return m_planeMode; }
    int getIdButtomMenuMouseTools() const { return m_idButtomMenuMouseTools; }

signals:
    void lastFocus(int);
    // The last four arguments share one type, so the compiler cannot catch a slot that takes them
    // in the wrong order.
    void clipPlaneData(vmath::Vector2<float>, vmath::Vector3f, vmath::Vector3f, vmath::Vector3f, vmath::Vector3f);
    void updateCursor();

public slots:
    void setIdButtomMenuMouseTools(int m_idButtomMenuMouseTools);
    void resetTransformationMouseTools();
    void setSlices(int slice);
    void setVoxelOrder(int VoxelOrder);
    void setEnableCursor(bool state);
    void setBlendingFactor(int weight);
    // False, with the reason in error when given, when the write fails.
    bool saveImageToFile(QString filename, QString *error = nullptr);

protected:
    void initializeOpenGL() override;
    void resizeOpenGL(int width, int height) override;
    void paintOpenGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void construct(lumoAbstractRender *renderer);
    glm::vec2 pointerPoint(const QMouseEvent *event) const;
    void toolStep(const QMouseEvent *event);
    void setPlaneMode(bool value);

    bool m_enableCursor = false;
    bool m_planeMode = false;
    lumoRenderRegistration2D *m_renderer = nullptr;
    glm::mat4 m_modelMatrix{1.0f};
    glm::vec2 m_pressPosition{0.0f};
    // Starts at 0, whereas the 3D view starts at -4, its rotation tool.
    int m_idButtomMenuMouseTools = 0;
    // A glm::mat4 built from 1.0f is the identity, so an untouched matrix leaves the slice
    // unchanged.
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_zoomMatrix{1.0f};
    glm::mat4 m_translationStep{1.0f};
    glm::mat4 m_zoomStep{1.0f};
    glm::vec2 m_lastPointer{0.0f};
};

#endif // QWIDGET_OPENGL_REGISTRATION_2D_H
