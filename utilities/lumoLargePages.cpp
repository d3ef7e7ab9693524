#include "utilities/lumoLargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace {
const std::uintptr_t kPage = 4096;
}

void adviseLargePages(void* p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
