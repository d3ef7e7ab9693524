#include "renderer/widgets/QWidgetOpenGL.h"

#include "renderer/lumoGLSetup.h"
#include "utilities/lumoTrace.h"

#include <QEvent>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QWindow>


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
    m_initialized = true;
    initGlewOnce();
    initializeOpenGL();
}

void QWidgetOpenGL::resizeGL(int width, int height) { resizeOpenGL(width, height); }

namespace {

// Reaches QGLContext's protected record of its initialisation.
struct ContextInitialization : QGLContext {
    using QGLContext::setInitialized;
};

} // namespace

void QWidgetOpenGL::makeContextCurrent()
{
    if (m_framesShown > 0 || m_drawing || !isValid()) {
        makeCurrent();
        return;
    }
    // Until a frame is on the screen the context is made current on a
    // surface of its own, not on the window: the window's buffers would keep
    // the size the window has then (laid out, it is still small) up to the
    // first swap, and the first frame would fill only a corner.
    QOpenGLContext *context = this->context()->contextHandle();
    if (!m_aheadSurface) {
        m_aheadSurface.reset(new QOffscreenSurface());
        m_aheadSurface->setFormat(context->format());
        m_aheadSurface->create();
    }
    if (!context->makeCurrent(m_aheadSurface.get()))
        makeCurrent();
}

void QWidgetOpenGL::resizeEvent(QResizeEvent *event)
{
    if (m_framesShown > 0) {
        QGLWidget::resizeEvent(event);
        return;
    }
    // As the framework does, on the surface of the frames ahead of the first.
    QWidget::resizeEvent(event);
    if (!isValid())
        return;
    makeContextCurrent();
    if (!m_initialized) {
        initializeGL();
        void (QGLContext::*setInitialized)(bool) = &ContextInitialization::setInitialized;
        (const_cast<QGLContext *>(context())->*setInitialized)(true);
    }
    const qreal ratio = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : 1.0;
    resizeGL(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

void QWidgetOpenGL::glDraw()
{
    const unsigned long before = m_framesDrawn;
    const bool drawing = m_drawing;
    m_drawing = true;
    QGLWidget::glDraw();
    m_drawing = drawing;
    if (m_framesDrawn != before && autoBufferSwap() && doubleBuffer()) {
        if (++m_framesShown == 1) {
            lumoTraceStep("first-frame-shown");
            m_aheadSurface.reset();
        }
        emit frameShown();
    }
}

void QWidgetOpenGL::paintEvent(QPaintEvent *event)
{
    if (m_framesShown > 0) {
        QGLWidget::paintEvent(event);
        return;
    }
    // The first frame waits for the window system's events that came with
    // this one (a newly mapped window is exposed twice): it is drawn once.
    if (m_firstFrameQueued)
        return;
    m_firstFrameQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_firstFrameQueued = false;
            if (m_framesShown == 0)
                updateGL();
        },
        Qt::QueuedConnection);
}

bool QWidgetOpenGL::event(QEvent *event)
{
    // The style sheet's hover rules would draw the whole view again for a
    // pointer crossing it.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        return true;
    return QGLWidget::event(event);
}

void QWidgetOpenGL::countFrame()
{
    ++m_framesDrawn;
    emit frameDrawn();
}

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
