#ifndef LUMO_LARGE_PAGES_H
#define LUMO_LARGE_PAGES_H

#include <cstddef>
#include <string>

// Asks the system to back the untouched buffer `data` of `bytes` bytes with
// large pages where it can: a first touch of many small fresh pages is slow
// on some machines. Buffers below a few megabytes are left alone.
void lumoAdviseLargePages(void* data, std::size_t bytes);

// The system's chosen word in one of its transparent large page settings
// ("enabled" for anonymous memory, "shmem_enabled" for memory files), as
// "madvise" in "always [madvise] never"; empty when it cannot be read.
std::string lumoLargePageSetting(const char* name);

// A new array of `count` elements (array new, not initialised) so advised.
template <class T> T* lumoNewLargeArray(std::size_t count)
{
    T* data = new T[count];
    lumoAdviseLargePages(data, count * sizeof(T));
    return data;
}

// With LUMO_LARGE_PAGES=1, where the system backs memory with large pages
// only on request, starts this program again (same process, same
// arguments) with the C library's allocator asking for them for its large
// blocks, also those of the graphics driver (a volume's texture, frame
// buffers) and of the programs it starts. Not by default: on some machines
// a first touch of a large page (2 MiB cleared on one core) costs more than
// the small pages it replaces, and the driver's many buffers touched on the
// main thread then slow an open. Returns, having changed nothing, when that
// is not asked for, not needed, done already or cannot be done. Call first
// in main.
void lumoRestartWithLargePageAllocator(char** argv);

#endif
