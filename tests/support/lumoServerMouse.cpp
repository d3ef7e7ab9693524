/*
 * Plays pointer steps into the X server over a connection that the constructor opens and the
 * destructor closes. m_display is set only once XTest has answered, so while it is null each step
 * does nothing. Steps are flushed but not waited for; sync() does the waiting.
 */
#include "tests/support/lumoServerMouse.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lumoTest {

ServerMouse::ServerMouse()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        // m_display is still null, so the destructor would not close this connection.
        XCloseDisplay(display);
        return;
    }
    m_display = display;
}

ServerMouse::~ServerMouse()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

void ServerMouse::moveTo(int x, int y)
{
    if (m_display == nullptr)
        return;
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    // Xlib buffers requests; without the flush this step could stay in the client.
    XFlush(m_display);
}

void ServerMouse::press(unsigned int button)
{
    if (m_display == nullptr)
        return;
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XFlush(m_display);
}

void ServerMouse::release(unsigned int button)
{
    if (m_display == nullptr)
        return;
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XFlush(m_display);
}

void ServerMouse::sync()
{
    if (m_display != nullptr)
        XSync(m_display, False);
}

void ServerMouse::windowOrigin(unsigned long window, int &x, int &y)
{
    x = 0;
    y = 0;
    if (m_display == nullptr)
        return;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
}

} // namespace lumoTest
