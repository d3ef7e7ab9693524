#include "model/lumoSharedSamples.h"

#include "utilities/lumoLargePages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct Mappings
{
    std::mutex lock;
    std::unordered_map<const void*, std::size_t> bytes;
    std::size_t total = 0;
};

Mappings& mappings()
{
    static Mappings* m = new Mappings; // lives until the program ends
    return *m;
}

void remember(const void* data, std::size_t bytes)
{
    Mappings& m = mappings();
    std::lock_guard<std::mutex> guard(m.lock);
    m.bytes[data] = bytes;
    m.total += bytes;
}

// The bytes of the mapping at `data` (now forgotten); 0 when it is none.
std::size_t forget(const void* data)
{
    Mappings& m = mappings();
    std::lock_guard<std::mutex> guard(m.lock);
    const auto found = m.bytes.find(data);
    if (found == m.bytes.end())
        return 0;
    const std::size_t bytes = found->second;
    m.bytes.erase(found);
    m.total -= bytes;
    return bytes;
}

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
unsigned long long availableMemory()
{
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib * 1024ull;
}

} // namespace

lumoSharedSamples lumoCreateSharedSamples(std::size_t bytes)
{
    lumoSharedSamples s;
    // The pages of a memory file are found when first written: where there
    // may be no memory for them, the child's own heap (whose refusal is a
    // clear error) is used instead.
    if (bytes == 0 || bytes > availableMemory())
        return s;
    const int fd = ::memfd_create("lumo-volume", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return s;
    void* data = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0 && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0)
        data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return s;
    }
    // Large pages where the system gives them to memory files that ask.
    lumoAdviseLargePages(data, bytes);
    remember(data, bytes);
    s.data = static_cast<unsigned short*>(data);
    s.fd = fd;
    s.bytes = bytes;
    return s;
}

unsigned short* lumoAdoptSharedSamples(int fd, std::size_t bytes)
{
    struct stat st;
    if (bytes == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != bytes) {
        errno = EINVAL;
        return nullptr;
    }
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // Fails while any shared mapping may write to it: then the samples could
    // still change under the program.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
        errno = EBUSY;
        return nullptr;
    }
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        errno = ENOMEM;
        return nullptr;
    }
    remember(data, bytes);
    return static_cast<unsigned short*>(data);
}

void lumoFreeSamples(unsigned short* samples)
{
    if (!samples)
        return;
    if (const std::size_t bytes = forget(samples)) {
        ::munmap(samples, bytes);
        return;
    }
    delete[] samples;
}

std::size_t lumoMappedSampleBytes()
{
    Mappings& m = mappings();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.total;
}
