#ifndef LUMO_SERVER_SCREEN_H
#define LUMO_SERVER_SCREEN_H

// The screen as the X server shows it, read on a connection of its own
// (DISPLAY's): what a user sees, whatever the program believes it drew.

#include <QImage>

namespace lumoTest {

// Waits until the server has taken everything sent on the connection of the
// current GL context (its swaps); nothing without a current context.
void syncCurrentGLDisplay();

// The screen pixels a native window covers (its X id, as QWidget::winId
// gives it), read from the root window: whatever lies on top shows too.
// A null image when the display or the window cannot be read.
QImage serverScreenOfWindow(unsigned long window);

} // namespace lumoTest

#endif // LUMO_SERVER_SCREEN_H
