#include "renderer/widgets/QWidgetOpenGL.h"

#include "renderer/lumoGLSetup.h"

#include <QMetaObject>


QWidgetOpenGL::QWidgetOpenGL(const QGLFormat &format, QWidget *parent) : QGLWidget(format, parent) {}

QWidgetOpenGL::QWidgetOpenGL(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget)
    : QGLWidget(format, parent, shareWidget)
{
}

QWidgetOpenGL::QWidgetOpenGL(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget,
                             Qt::WindowFlags flags)
    : QGLWidget(format, parent, shareWidget, flags)
{
}

QWidgetOpenGL::~QWidgetOpenGL() = default;

void QWidgetOpenGL::initializeGL()
{
    initGlewOnce();
    initializeOpenGL();
}

void QWidgetOpenGL::resizeGL(int width, int height) { resizeOpenGL(width, height); }

glm::vec2 QWidgetOpenGL::framebufferPosition(const QPointF &position) const
{
    // The scale the framework applies to the sizes it hands to resizeGL.
    const double ratio = devicePixelRatioF();
    return glm::vec2(static_cast<float>(position.x() * ratio), static_cast<float>(position.y() * ratio));
}

int QWidgetOpenGL::framebufferHeight() const
{
    // As the framework computes the height it hands to resizeGL.
    return static_cast<int>(height() * devicePixelRatioF());
}

void QWidgetOpenGL::paintGL() { paintOpenGL(); }

bool QWidgetOpenGL::isGlewInitialized() { return ::isGlewInitialized(); }

void QWidgetOpenGL::initGlewOnce()
{
    ::initGlewOnce(format());
}

QImage QWidgetOpenGL::grabFreshFrame()
{
    const bool swap = autoBufferSwap();
    setAutoBufferSwap(false);
    updateGL();
    const QImage image = grabFrameBuffer(false);
    setAutoBufferSwap(swap);
    return image;
}

bool QWidgetOpenGL::connectToParentSlot(const char *signal, const char *slot)
{
    QObject *window = parent();
    if (window == nullptr)
        return false;
    // SLOT() texts start with the code character '1'.
    const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
    if (window->metaObject()->indexOfSlot(signature.constData()) < 0)
        return false;
    return connect(this, signal, window, slot) ? true : false;
}
