#ifndef LUMO_TEST_DISPLAY_H
#define LUMO_TEST_DISPLAY_H

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace lumoTest {

// Held while a test program makes its Qt application. The X server takes
// only a few connections at a time and refuses the rest at once (EAGAIN),
// and Qt gives up on a refused one: test programs that start together
// connect one after the other, each once the display has taken a trial
// connection (for up to ten seconds).
class DisplayConnection
{
public:
    DisplayConnection()
    {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        if ((platform != nullptr && std::strcmp(platform, "xcb") != 0) || display == nullptr)
            return;
        std::string name = display;
        for (char& c : name)
            if (c == '/' || c == ':')
                c = '_';
        m_lock = ::open(("/tmp/lumo-test-display" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX);
        for (int attempt = 0; attempt < 40; ++attempt) {
            xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
            const bool connected = xcb_connection_has_error(connection) == 0;
            xcb_disconnect(connection);
            if (connected)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    ~DisplayConnection()
    {
        if (m_lock >= 0)
            ::close(m_lock); // releases the lock
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

private:
    int m_lock = -1;
};

} // namespace lumoTest

#endif // LUMO_TEST_DISPLAY_H
