/*
 * Starts a thread on the given work, turning a refused start into false and, where error is given,
 * a text saying why.
 */
#include "utilities/lumoThreadStart.h"

#include <new>
#include <system_error>

bool lumoThreadStart(std::thread &thread, std::function<void()> work, std::string *error)
{
    try {
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error &e) {
        if (error != nullptr)
            *error = e.what();
    } catch (const std::bad_alloc &) {
        if (error != nullptr)
            *error = "no memory for a thread";
    }
    return false;
}
