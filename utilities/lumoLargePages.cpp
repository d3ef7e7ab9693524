#include "utilities/lumoLargePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void lumoAdviseLargePages(void* data, std::size_t bytes)
{
    const std::size_t large = std::size_t(2) << 20;
    if (!data || bytes < 2 * large)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    // The whole pages inside the buffer: the first one holds the allocator's
    // header, which is touched already.
    const auto p = static_cast<std::size_t>(page);
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + p - 1) / p * p;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / p * p;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
