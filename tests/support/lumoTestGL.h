#ifndef LUMO_TEST_GL_H
#define LUMO_TEST_GL_H

// OpenGL test support: one QApplication and one hidden, never shown
// QGLWidget with a 3.3 core context per test process. Run under Xvfb with
// QT_XCB_GL_INTEGRATION=xcb_glx. Draw, then read back without swapping.

#include "renderer/lumoOpenGL.h"

#include <QEvent>
#include <QGLWidget>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QApplication;

namespace lumoTest {

// The application object (created with a dummy argv when none exists).
QApplication *application();

// Runs the event loop until done() holds or ms milliseconds have passed;
// returns done().
bool waitFor(const std::function<bool()> &done, int ms = 30000);

// Sends a mouse press, move or release at a widget position; the button is
// held except on release.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButton button = Qt::LeftButton);

// Creates the shared context on the first call (3.3 core, depth, alpha),
// makes it current, initialises GLEW (glewExperimental) once and drains
// glGetError. Returns null (and records a test failure) when no valid 3.3+
// context can be had.
QGLWidget *glContext();

// glContext() plus: true when the context is valid and current.
bool makeCurrent();

// Reads and clears every pending error; returns them in order.
std::vector<GLenum> drainGLErrors();

// RGBA8 pixels of the currently bound read frame buffer, bottom row first.
std::vector<std::uint8_t> readPixels(int x, int y, int width, int height);

// Pixel (x, y) of a readPixels result of the given width.
inline const std::uint8_t *pixelAt(const std::vector<std::uint8_t> &pixels, int width, int x, int y)
{
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
}

// An offscreen RGBA8 colour target (with depth) of the given size, bound
// while the object lives; the viewport covers it.
class RenderTarget
{
public:
    RenderTarget(int width, int height);
    ~RenderTarget();
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    bool isComplete() const { return m_complete; }
    void bind();
    std::vector<std::uint8_t> read() const;
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    GLuint m_framebuffer = 0;
    GLuint m_color = 0;
    GLuint m_depth = 0;
    bool m_complete = false;
};

// Scratch folder of the test ($LUMO_TEST_TMP, created), or the current one.
std::string scratchDir();

} // namespace lumoTest

#endif // LUMO_TEST_GL_H
