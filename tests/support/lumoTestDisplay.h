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

// Held while a test program makes its Qt application. An X server whose
// last client leaves resets, and drops the connections that arrive
// meanwhile; Qt gives up on a dropped one. Test programs that start
// together connect one after the other, each once the display has taken a
// trial connection (for up to ten seconds); the trial stays open until the
// application has connected, so the server keeps a client throughout.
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
            if (xcb_connection_has_error(connection) == 0) {
                m_trial = connection;
                return;
            }
            xcb_disconnect(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    ~DisplayConnection()
    {
        if (m_trial != nullptr)
            xcb_disconnect(m_trial);
        if (m_lock >= 0)
            ::close(m_lock); // releases the lock
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

private:
    int m_lock = -1;
    xcb_connection_t* m_trial = nullptr;
};

} // namespace lumoTest

#endif // LUMO_TEST_DISPLAY_H
