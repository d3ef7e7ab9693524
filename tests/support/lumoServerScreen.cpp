/*
 * Reads back what the X server shows, copying a window's area from the root window over a
 * short-lived connection. GL drawing travels on another connection, so syncCurrentGLDisplay() has
 * to run first for it to be ordered before the capture.
 */
#include "tests/support/lumoServerScreen.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace lumoTest {

void syncCurrentGLDisplay()
{
    if (Display *display = glXGetCurrentDisplay())
        XSync(display, False);
}

QImage serverScreenOfWindow(unsigned long window)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return QImage();
    QImage image;
    XWindowAttributes attributes;
    const Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) != 0) {
        // Clipped to the screen: the root refuses areas outside it.
        const int left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
        const int right = std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display)));
        const int bottom = std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display)));
        // A window wholly off the screen fails this test and yields the null image.
        if (right > left && bottom > top) {
            if (XImage *shot = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                                         static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap)) {
                image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
                image.fill(Qt::black);
                // Shifts the clipped shot back to window coordinates. A window 200 wide at x = -30
                // has left 0 and right 170, so shot column 0 lands in image column 30 and columns
                // 0 to 29 stay black.
                for (int row = 0; row < bottom - top; ++row)
                    for (int column = 0; column < right - left; ++column)
                        image.setPixel(column + left - x, row + top - y,
                                       static_cast<QRgb>(XGetPixel(shot, column, row) & 0xffffffu));
                XDestroyImage(shot);
            }
        }
    }
    XCloseDisplay(display);
    return image;
}

} // namespace lumoTest
