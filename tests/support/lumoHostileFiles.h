#ifndef LUMO_TEST_HOSTILE_FILES_H
#define LUMO_TEST_HOSTILE_FILES_H

// Text files that no reader may hold whole or choke on, made cheaply: large
// ones are sparse (nothing on disk), the others small.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumoTest {

struct HostileFile {
    enum Kind { SparseNoLineFeed, GiantLine, RandomBytes, ThreeGigabytes };
    Kind kind;
    const char* name;
    std::string path;
};

// Writes the table of hostile files into folder (created if missing) under
// names that end in suffix (".txt", ".tff", ".obj", ...):
// - 1.2 GB of NUL bytes without a line feed (sparse);
// - one line of lineBytes commas (512 KiB: longer than the line bound of
//   every reader but the OBJ reader's, within every file bound);
// - 64 KiB of pseudo-random bytes (the same every run);
// - a 3 GB file (sparse).
inline std::vector<HostileFile> makeHostileFiles(const std::string& folder, const std::string& suffix,
                                                 std::size_t lineBytes = 512 * 1024)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::vector<HostileFile> files = {
        {HostileFile::SparseNoLineFeed, "1.2 GB of NUL bytes", folder + "/sparse" + suffix},
        {HostileFile::GiantLine, "one line of commas", folder + "/commas" + suffix},
        {HostileFile::RandomBytes, "random bytes", folder + "/random" + suffix},
        {HostileFile::ThreeGigabytes, "3 GB", folder + "/huge" + suffix},
    };
    for (const HostileFile& f : files) {
        std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
        if (f.kind == HostileFile::GiantLine) {
            out << std::string(lineBytes, ',');
        } else if (f.kind == HostileFile::RandomBytes) {
            std::uint32_t state = 12345;
            std::string bytes(64 * 1024, '\0');
            for (char& c : bytes) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
            out << bytes;
        }
        out.close();
        if (f.kind == HostileFile::SparseNoLineFeed)
            fs::resize_file(f.path, 1288490188ull);   // 1.2 GB
        else if (f.kind == HostileFile::ThreeGigabytes)
            fs::resize_file(f.path, 3ull << 30);
    }
    return files;
}

} // namespace lumoTest

#endif
