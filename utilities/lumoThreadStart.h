#ifndef LUMO_THREAD_START_H
#define LUMO_THREAD_START_H

// Thread starts that the system may refuse (no memory, a process limit):
// the caller is told instead of getting an exception or a thread that never
// runs.

#include <QThread>

#include <exception>
#include <thread>
#include <utility>

// Starts t running f; false, t left as it was, when no thread could be had.
template <class F>
bool lumoThreadStart(std::thread& t, F&& f) noexcept
{
    try {
        t = std::thread(std::forward<F>(f));
        return true;
    } catch (const std::exception&) {
        // std::system_error, or std::bad_alloc for the thread's state
        return false;
    }
}

// Starts t's event loop; false when the thread did not start.
inline bool lumoThreadStart(QThread& t) noexcept
{
    t.start();
    return t.isRunning();
}

#endif
