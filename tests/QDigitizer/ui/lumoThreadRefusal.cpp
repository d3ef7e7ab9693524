// Preloaded into a test program: while refusal is on, every new thread is
// refused as a system out of threads refuses it (EAGAIN); else threads start
// as usual.
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
std::atomic<bool> g_refuse{false};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
} // namespace

extern "C" void lumoRefuseThreadStarts(int on)
{
    g_refuse = on != 0;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    if (g_refuse)
        return EAGAIN;
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next != nullptr ? next(thread, attributes, start, argument) : EAGAIN;
}
