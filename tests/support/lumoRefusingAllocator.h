#ifndef LUMO_TEST_REFUSING_ALLOCATOR_H
#define LUMO_TEST_REFUSING_ALLOCATOR_H

// An allocator that refuses one large request, for a test program that
// needs memory to run out at one place. It replaces the global operator new
// and delete: include it in exactly one file of the program.
//
// While lumoTest::g_refuseFrom is set, the first request of at least that
// many bytes, on any thread, fails with std::bad_alloc and clears it. A fork
// made while it is set (a reading child) refuses on its own copy.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace lumoTest {

inline std::atomic<std::size_t> g_refuseFrom{0};

inline void* refusingAllocate(std::size_t size)
{
    std::size_t limit = g_refuseFrom.load();
    if (limit != 0 && size >= limit && g_refuseFrom.compare_exchange_strong(limit, 0))
        throw std::bad_alloc();
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace lumoTest

void* operator new(std::size_t size) { return lumoTest::refusingAllocate(size); }
void* operator new[](std::size_t size) { return lumoTest::refusingAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return lumoTest::refusingAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
