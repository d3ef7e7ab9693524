#ifndef LUMO_LARGE_PAGES_H
#define LUMO_LARGE_PAGES_H

#include <cstddef>

// Asks the system to back the untouched buffer `data` of `bytes` bytes with
// large pages where it can: a first touch of many small fresh pages is slow
// on some machines. Buffers below a few megabytes are left alone.
void lumoAdviseLargePages(void* data, std::size_t bytes);

// A new array of `count` elements (array new, not initialised) so advised.
template <class T> T* lumoNewLargeArray(std::size_t count)
{
    T* data = new T[count];
    lumoAdviseLargePages(data, count * sizeof(T));
    return data;
}

#endif
