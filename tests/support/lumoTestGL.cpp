/*
 * Gives the tests a process-wide Qt application and a single hidden OpenGL 3.3 core context, along
 * with offscreen targets, pixel read-back and input helpers. Control runs from makeCurrent()
 * through glContext(), which on first use calls application() because a widget needs one to exist.
 * The widget and application live in function statics and are kept until the process ends.
 * Everything that issues GL calls, RenderTarget's constructor and destructor included, relies on
 * that context being current.
 */
#include "tests/support/lumoTestGL.h"

#include "tests/support/lumoTestDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace lumoTest {

QApplication *application()
{
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "lumo_test";
    static char *argv[] = {name, nullptr};
    if (QApplication *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return existing;
    static QApplication *app = [] {
        const DisplayConnection connecting;
        return new QApplication(argc, argv);
    }();
    // Set after construction, since on Unix QApplication adopts the environment's locale, which
    // may use a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

QGLWidget *glContext()
{
    // A failed first attempt is remembered: later calls report a test failure at once and return
    // null instead of building another context.
    static QGLWidget *widget = nullptr;
    static bool failed = false;
    if (failed) {
        ADD_FAILURE() << "no OpenGL 3.3 context";
        return nullptr;
    }
    if (!widget) {
        application();
        QGLFormat format;
        format.setVersion(3, 3);
        format.setProfile(QGLFormat::CoreProfile);
        format.setDepth(true);
        format.setAlpha(true);
        auto *w = new QGLWidget(format);
        w->setHidden(true);
        w->makeCurrent();
        // The requested format is only a wish, so the one actually received is checked: 3.2 is
        // turned down, 3.3 and 4.0 pass.
        const QGLFormat got = w->format();
        if (!w->isValid() || got.majorVersion() < 3 || (got.majorVersion() == 3 && got.minorVersion() < 3)) {
            failed = true;
            ADD_FAILURE() << "no valid OpenGL 3.3 core context (run under Xvfb with QT_XCB_GL_INTEGRATION=xcb_glx)";
            delete w;
            return nullptr;
        }
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        if (result != GLEW_OK) {
            failed = true;
            ADD_FAILURE() << "glewInit failed: " << reinterpret_cast<const char *>(glewGetErrorString(result));
            delete w;
            return nullptr;
        }
        // glewInit can itself leave a GL error in a core context; draining it here keeps it out of
        // the first test's checks.
        drainGLErrors();
        widget = w;
    }
    // Repeated on each call, because another context may have become current since the last one.
    widget->makeCurrent();
    return widget;
}

bool makeCurrent()
{
    QGLWidget *w = glContext();
    return w && w->isValid() && QGLContext::currentContext() == w->context();
}

std::vector<GLenum> drainGLErrors()
{
    std::vector<GLenum> errors;
    // The cap of 64 ends the loop even if glGetError keeps returning errors, as it may without a
    // usable context.
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 64; e = glGetError())
        errors.push_back(e);
    return errors;
}

std::vector<std::uint8_t> readPixels(int x, int y, int width, int height)
{
    // The cast comes first so that the whole product is computed in size_t; 5 x 3 pixels give 60
    // bytes.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    // Rows must be packed tightly to fit the buffer: under an alignment of 8, a 5-pixel row of 20
    // bytes would take 24. The setting stays in the context afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

RenderTarget::RenderTarget(int width, int height) : m_width(width), m_height(height)
{
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glGenRenderbuffers(1, &m_color);
    glBindRenderbuffer(GL_RENDERBUFFER, m_color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // An incomplete framebuffer is only recorded; callers check isComplete() before drawing.
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

RenderTarget::~RenderTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &m_color);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteFramebuffers(1, &m_framebuffer);
}

void RenderTarget::bind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
}

std::vector<std::uint8_t> RenderTarget::read() const
{
    // Only the read binding moves, so drawing continues to whichever framebuffer was bound for it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    return readPixels(0, 0, m_width, m_height);
}

std::string scratchDir()
{
    const char *dir = std::getenv("LUMO_TEST_TMP");
    if (!dir || !*dir)
        return QDir::currentPath().toStdString();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    return dir;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // done() is asked before the clock, so a condition that already holds skips the loop. It is
    // called again at the end and must therefore bear repeated calls.
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return done();
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButton button)
{
    // Qt's buttons() describes the state after the event, so a released button is no longer among
    // those held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace lumoTest
