#ifndef LUMO_SERVER_MOUSE_H
#define LUMO_SERVER_MOUSE_H

// A mouse driven through the X server (the XTest extension), as a user's
// hand drives it: the server turns each step into the events it delivers to
// the program, with its own queueing, ordering and motion compression. The
// display is DISPLAY's; positions are the screen's pixels.

struct _XDisplay;

namespace lumoTest {

class ServerMouse
{
public:
    ServerMouse();
    ~ServerMouse();
    ServerMouse(const ServerMouse &) = delete;
    ServerMouse &operator=(const ServerMouse &) = delete;

    // Whether the display was reached and offers XTest.
    bool isOpen() const { return m_display != nullptr; }

    void moveTo(int x, int y);
    void press(unsigned int button);
    void release(unsigned int button);
    // Waits until the server has taken every step sent so far.
    void sync();
    // The screen position of a window's top-left pixel (its X id, as
    // QWidget::winId gives it); (0, 0) when the server does not know it.
    void windowOrigin(unsigned long window, int &x, int &y);

private:
    _XDisplay *m_display = nullptr;
};

} // namespace lumoTest

#endif // LUMO_SERVER_MOUSE_H
