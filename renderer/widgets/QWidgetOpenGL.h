#ifndef QWIDGET_OPENGL_H
#define QWIDGET_OPENGL_H

#include "renderer/lumoOpenGL.h"

#include <QGLWidget>
#include <QImage>
#include <QPointF>

#include <glm/vec2.hpp>

#include <memory>

class QOffscreenSurface;

// Common base of the OpenGL view widgets: turns the framework's three GL
// callbacks into three hooks that the views hand to their renderer, and
// initialises GLEW once per process, in the first view's context.
class QWidgetOpenGL : public QGLWidget
{
    Q_OBJECT

public:
    QWidgetOpenGL(const QGLFormat &format, QWidget *parent);
    QWidgetOpenGL(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget);
    QWidgetOpenGL(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget, Qt::WindowFlags flags);
    ~QWidgetOpenGL() override;

    // Whether GLEW has been initialised in this process.
    static bool isGlewInitialized();

    // The view drawn anew and read back before any swap: the back buffer
    // after a swap is undefined.
    QImage grabFreshFrame();

    // Frames drawn since the view was made; those swapped to the screen.
    unsigned long framesDrawn() const { return m_framesDrawn; }
    unsigned long framesShown() const { return m_framesShown; }

    // Makes the view's context current; the one way for every caller, the
    // view's own hooks included. Until the first frame is on the screen it
    // is made current on a surface of its own, not on the window (inside a
    // frame, on the window the frame draws in).
    void makeContextCurrent();

signals:
    // A frame was drawn (framesDrawn counts it), before its swap.
    void frameDrawn();
    // A drawn frame was swapped to the screen.
    void frameShown();

protected:
    virtual void initializeOpenGL() = 0;
    virtual void resizeOpenGL(int width, int height) = 0;
    virtual void paintOpenGL() = 0;

    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void glDraw() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

    // Counts a frame the view drew and tells it (frameDrawn).
    void countFrame();

    // Initialises GLEW in the current context unless a view already did.
    void initGlewOnce();

    // A widget position (y down) in the pixels of the frame buffer the view
    // draws in and reads back (y down): on a scaled screen a widget pixel is
    // more than one of those.
    glm::vec2 framebufferPosition(const QPointF &position) const;
    // The height of that frame buffer, in its pixels.
    int framebufferHeight() const;

    // Connects one of this widget's signals to a slot of the parent window
    // when the parent offers that slot; false otherwise.
    bool connectToParentSlot(const char *signal, const char *slot);

private:
    // Every make-current goes through makeContextCurrent.
    using QGLWidget::makeCurrent;

    unsigned long m_framesDrawn = 0;
    // Inside the framework's frame (glDraw): the window is current.
    bool m_drawing = false;
    bool m_initialized = false;
    // The surface the context is current on before the first frame.
    std::unique_ptr<QOffscreenSurface> m_aheadSurface;
    bool m_firstFrameQueued = false;
    unsigned long m_framesShown = 0;
};

#endif // QWIDGET_OPENGL_H
