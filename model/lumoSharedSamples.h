#ifndef LUMO_SHARED_SAMPLES_H
#define LUMO_SHARED_SAMPLES_H

// A volume's samples in a memory file: the reading child decodes into it,
// the program maps it as the record's samples once nobody can write to it
// any more. The samples are then in memory once, touched once, and never
// copied between the processes.

#include <cstddef>

struct lumoSharedSamples
{
    unsigned short* data = nullptr; // mapped for writing, shared
    int fd = -1;
    std::size_t bytes = 0;
};

// Child side: a memory file of `bytes` bytes, its size sealed, mapped for
// writing; data null (and no file) when none can be made or the system
// has not that much memory available now.
lumoSharedSamples lumoCreateSharedSamples(std::size_t bytes);

// Program side: the samples of the memory file `fd`, mapped privately (the
// program's own writes stay its own), once the file is sealed against every
// write. Null when it is not a memory file of `bytes` bytes sealed against
// resizing, when some mapping may still write to it (errno EBUSY), or no
// memory can be had (errno ENOMEM). `fd` stays the caller's to close.
unsigned short* lumoAdoptSharedSamples(int fd, std::size_t bytes);

// Frees samples made with new[] or mapped by the functions above (the
// record's buffers go this way).
void lumoFreeSamples(unsigned short* samples);

// Bytes mapped by the functions above and not yet freed.
std::size_t lumoMappedSampleBytes();

#endif
