#ifndef LUMO_TEST_REFUSED_ALLOCATION_H
#define LUMO_TEST_REFUSED_ALLOCATION_H

// An allocator that refuses a request on demand, for the tests of what the
// program does without the memory it asks for, and that counts what it has
// handed out. It replaces the global allocation functions: include it in
// one source file of a test program.

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <thread>

namespace lumoTest {

// While set, the first request of at least this many bytes fails, on any
// thread.
inline std::atomic<std::size_t> g_refuseFrom{0};
// While set, the first request of exactly this many bytes fails, on any
// thread.
inline std::atomic<std::size_t> g_refuseExactly{0};

// The n-th request from now of the calling thread fails (0: none).
inline std::atomic<int> g_refuseInThread{0};
inline std::thread::id g_refusingThread;
inline void refuseNthInThisThread(int n)
{
    g_refusingThread = std::this_thread::get_id();
    g_refuseInThread = n;
}

// The bytes the allocation functions have handed out and not had back.
inline std::atomic<long long> g_liveBytes{0};

inline bool takeRefusal(std::atomic<std::size_t>& armed, std::size_t size, bool exact)
{
    std::size_t limit = armed.load();
    return limit != 0 && (exact ? size == limit : size >= limit) && armed.compare_exchange_strong(limit, 0);
}

inline void* refusingAllocate(std::size_t size)
{
    if (takeRefusal(g_refuseFrom, size, false) || takeRefusal(g_refuseExactly, size, true))
        throw std::bad_alloc();
    if (g_refuseInThread.load() > 0 && std::this_thread::get_id() == g_refusingThread && --g_refuseInThread == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size > 0 ? size : 1)) {
        g_liveBytes += static_cast<long long>(::malloc_usable_size(p));
        return p;
    }
    throw std::bad_alloc();
}

inline void refusingFree(void* p)
{
    if (p)
        g_liveBytes -= static_cast<long long>(::malloc_usable_size(p));
    std::free(p);
}

} // namespace lumoTest

void* operator new(std::size_t size)
{
    return lumoTest::refusingAllocate(size);
}
void* operator new[](std::size_t size)
{
    return lumoTest::refusingAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return lumoTest::refusingAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
}
void operator delete(void* p) noexcept
{
    lumoTest::refusingFree(p);
}
void operator delete[](void* p) noexcept
{
    lumoTest::refusingFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    lumoTest::refusingFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    lumoTest::refusingFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    lumoTest::refusingFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    lumoTest::refusingFree(p);
}

#endif
