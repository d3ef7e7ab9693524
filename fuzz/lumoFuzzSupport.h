// Shared by the fuzz harnesses: a private scratch folder, and the input
// written as one file or split into the files of a folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumoFuzz {

inline const std::string& scratch()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string d = std::string(base && *base ? base : "/tmp") + "/lumo_fuzz_" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        // The readers list what they read on the standard output: not here.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
        return d;
    }();
    return dir;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Up to four files "f0.dcm" ... split at each "\xFF\xFF\xFF\xFF" of the input
// (earlier files of an earlier input removed first). Returns the folder.
inline std::string writeFolder(const uint8_t* data, size_t size)
{
    const std::string folder = scratch() + "/folder";
    ::mkdir(folder.c_str(), 0700);
    for (int i = 0; i < 4; ++i)
        ::unlink((folder + "/f" + std::to_string(i) + ".dcm").c_str());
    size_t start = 0;
    for (int i = 0; i < 4 && start <= size; ++i) {
        size_t end = size;
        for (size_t k = start; i < 3 && k + 4 <= size; ++k) {
            if (data[k] == 0xFF && data[k + 1] == 0xFF && data[k + 2] == 0xFF && data[k + 3] == 0xFF) {
                end = k;
                break;
            }
        }
        writeFile(folder + "/f" + std::to_string(i) + ".dcm", data + start, end - start);
        start = end + 4;
    }
    return folder;
}

} // namespace lumoFuzz
