#ifndef LUMO_TEST_DISPLAY_H
#define LUMO_TEST_DISPLAY_H

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lumoTest {

// Qt gives up at once when the X server refuses a connection; a server busy
// with many test programs at a time may refuse one for a moment. Waits up to
// ten seconds for a connection before Qt makes its own.
inline void waitForDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((platform != nullptr && std::strcmp(platform, "xcb") != 0) || std::getenv("DISPLAY") == nullptr)
        return;
    for (int attempt = 0; attempt < 40; ++attempt) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool connected = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (connected)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace lumoTest

#endif // LUMO_TEST_DISPLAY_H
