#ifndef QWIDGET_OPENGL_REGISTRATION_3D_H
#define QWIDGET_OPENGL_REGISTRATION_3D_H

#include "renderer/widgets/QWidgetOpenGL.h"

#include <QList>
#include <QString>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>

class QMouseEvent;
class QWidgetOpenGLRegistration2D;
class lumoAbstractRender;
class lumoRenderRegistration3D;

// The fused 3D view of a registration tab: hosts a lumoRenderRegistration3D,
// turns drags into rotation, translation or zoom and, once a registration
// is done, shares its pose with the 3D views of the volume tabs.
class QWidgetOpenGLRegistration3D : public QWidgetOpenGL
{
    Q_OBJECT

public:
    QWidgetOpenGLRegistration3D(const QGLFormat &format, QWidget *parent);
    QWidgetOpenGLRegistration3D(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    QWidgetOpenGLRegistration3D(lumoAbstractRender *renderer, const QGLFormat &format, QWidget *parent,
                                const QGLWidget *shareWidget, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QWidgetOpenGLRegistration3D() override;

    lumoRenderRegistration3D *getRenderer() const { return m_renderer; }
    // Accepts kind 5 only, then initialises again.
    bool setRenderer(lumoAbstractRender *renderer);
    void addWidget2D(QWidgetOpenGLRegistration2D *view);
    const QList<QWidgetOpenGLRegistration2D *> *getWidgets2D() const { return m_views2D.get(); }
    // The 2D views take the inverse registration matrix and repaint.
    void updateRegistrationViews();
    void updateRegistrationViewsIfAny();
    void publishTransformIfRegistered();

    int getIdButtomMenuMouseTools() const { return m_idButtomMenuMouseTools; }
    glm::quat getQuaternion() const { return m_quaternion; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    glm::mat4 getZoomMatrix() const { return m_zoomMatrix; }
    glm::mat4 getTranslationMatrix() const { return m_translationMatrix; }

signals:
    void lastFocus(int);

public slots:
    void setIdButtomMenuMouseTools(int m_idButtomMenuMouseTools);
    void resetTransformationMouseTools();
    void setBlendingFactor(int weight);
    void setFBOSize(int iSelected);
    void setSteps(int iSteps);
    void setFixedLowSteps();
    void unsetFixedLowSteps();
    void setClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop, float fZBack, float fZFront);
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
    void adoptSharedTransform();
    void publishTransform();
    // One tool step; false when nothing changed (no repaint).
    bool toolStep(const QMouseEvent *event);

    lumoRenderRegistration3D *m_renderer = nullptr;
    glm::mat4 m_modelMatrix{1.0f};
    glm::vec2 m_lastMousePosition{0.0f};
    int m_idButtomMenuMouseTools = -4;
    glm::quat m_quaternion{0.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_previousQuaternion{0.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_zoomMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_translationStep{1.0f};
    glm::mat4 m_zoomStep{1.0f};
    std::unique_ptr<QList<QWidgetOpenGLRegistration2D *>> m_views2D;
};

#endif // QWIDGET_OPENGL_REGISTRATION_3D_H
