#ifndef LUMO_PARALLEL_H
#define LUMO_PARALLEL_H

#include <cstddef>
#include <functional>

// Threads worth using for a pass over `items` items of which one thread
// should take at least `grain`: 1 for small passes, at most the cores (and
// at most 16).
unsigned lumoParallelThreads(std::size_t items, std::size_t grain);

// Calls work(begin, end, part) over [0, items) cut into consecutive parts, one
// per thread (parts numbered from 0, fewer than lumoParallelThreads(items,
// grain)); returns when all are done. One part runs on the calling thread;
// when no thread can be started the rest run there too.
void lumoParallelFor(std::size_t items, std::size_t grain,
                     const std::function<void(std::size_t, std::size_t, unsigned)>& work);

#endif
