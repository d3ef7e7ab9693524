#include "utilities/lumoLargePages.h"

#include "utilities/lumoEnvironment.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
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

namespace {

const char* const kTunables = "GLIBC_TUNABLES";
const char* const kLargePages = "glibc.malloc.hugetlb=1";
const char* const kRestarted = "LUMO_LARGE_PAGE_ALLOCATOR";

// True when large pages are given to memory that asks for them only.
bool largePagesOnRequest()
{
    return lumoLargePageSetting("enabled") == "madvise";
}

} // namespace

std::string lumoLargePageSetting(const char* name)
{
    std::ifstream in(std::string("/sys/kernel/mm/transparent_hugepage/") + name);
    std::string line;
    if (!std::getline(in, line) || line.size() > 256)
        return {};
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return line.substr(open + 1, close - open - 1);
}

void lumoRestartWithLargePageAllocator(char** argv)
{
    if (!argv || !argv[0] || lumoEnvironment::integer("LUMO_LARGE_PAGES").value_or(0) != 1 ||
        std::getenv(kRestarted) || !largePagesOnRequest())
        return;
    const char* given = std::getenv(kTunables);
    // The user's own choice of allocator settings stays.
    if (given && std::strstr(given, "glibc.malloc.hugetlb"))
        return;
    const std::string tunables = given && *given ? std::string(given) + ":" + kLargePages : std::string(kLargePages);
    if (::setenv(kRestarted, "1", 1) != 0 || ::setenv(kTunables, tunables.c_str(), 1) != 0)
        return;
    // By its own path, so that the process keeps its name.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        ::execv(self, argv);
    }
    // Not started again: go on as before.
    if (given)
        ::setenv(kTunables, given, 1);
    else
        ::unsetenv(kTunables);
}
