#ifndef LUMO_LARGE_PAGES_H
#define LUMO_LARGE_PAGES_H

#include <cstddef>

// Large pages for a big buffer where the system offers them on request: far
// fewer page faults while it is filled.
void adviseLargePages(void* p, std::size_t bytes);

#endif
