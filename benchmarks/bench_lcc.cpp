// Cleaning of a 512 x 512 x 300 CT (one large object and about 5000 specks):
// the run labelling against the flood-fill cleaning it replaced. Each runs
// in a fresh process; prints seconds, peak memory and the ratio.
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/tools/lumoLargestComponent.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kX = 512, kY = 512, kZ = 300;
// Both limits are inclusive. Tissue (1064), bone (1800) and specks (1200) all fall inside and air
// (0) outside, so tissue and bone form one object.
const float kLower = 100.0f, kUpper = 3000.0f;

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so two methods measured
// in one process would hide each other's peak.
long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Fresh pages are slow to touch here; huge pages cut that cost.
unsigned short* allocateVolume(std::size_t n)
{
    // Rounds up to a multiple of 2 MiB, as aligned_alloc wants a size that is a multiple of the
    // alignment. The volume here is 157286400 bytes, exactly 75 such pages, and stays as it is.
    // The memory is not initialised, and the caller releases it with std::free.
    const std::size_t bytes = ((n * sizeof(unsigned short)) + (2u << 20) - 1) & ~((std::size_t(2) << 20) - 1);
    void* p = std::aligned_alloc(std::size_t(2) << 20, bytes);
    if (!p)
        std::exit(2);
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<unsigned short*>(p);
}

// A head-like shell of bone round soft tissue, with specks of noise around.
void fillVolume(unsigned short* v)
{
    const float cx = kX / 2.0f, cy = kY / 2.0f, cz = kZ / 2.0f;
    std::size_t i = 0;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x, ++i) {
                const float dx = (x - cx) / 200.0f, dy = (y - cy) / 230.0f, dz = (z - cz) / 130.0f;
                // A squared distance scaled by the half-axes, so 1.0 is the outer surface. At
                // (446, 256, 150) dx is 0.95 and r is 0.9025, which is bone.
                const float r = dx * dx + dy * dy + dz * dz;
                v[i] = r < 0.8f ? 1064 : (r < 1.0f ? 1800 : 0);
            }
    // The fixed seed gives both child processes the same volume; comparing their checksums depends
    // on it.
    std::mt19937 random(7);
    int specks = 0;
    while (specks < 5000) {
        // The origin is at most 509 in x and y, so a speck three voxels wide ends at 511 at the
        // latest.
        const int x = static_cast<int>(random() % (kX - 2)), y = static_cast<int>(random() % (kY - 2)),
                  z = static_cast<int>(random() % (kZ - 2));
        const float dx = (x - cx) / 200.0f, dy = (y - cy) / 230.0f, dz = (z - cz) / 130.0f;
        // The margin above 1.0 leaves a gap of several voxels, so no speck joins the large object.
        // Rejected draws are not counted.
        if (dx * dx + dy * dy + dz * dz < 1.1f)
            continue;
        const int size = 1 + specks % 3;
        for (int c = 0; c < size * size * size; ++c) {
            // Unfolds c into a cube of 1, 2 or 3 voxels a side. With size 3, c = 14 gives the
            // offset (2, 1, 1).
            const int px = x + c % size, py = y + (c / size) % size, pz = z + c / (size * size);
            if (px < kX && py < kY && pz < kZ)
                v[px + std::size_t(kX) * (py + std::size_t(kY) * pz)] = 1200;
        }
        ++specks;
    }
}

// The cleaning as it was: a 16-bit mask, a 32-bit label per voxel and a
// flood fill per component.
void floodFillCleaning(unsigned short* buffer, std::size_t n)
{
    std::vector<unsigned short> mask(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(buffer[i]);
        mask[i] = (kLower <= v && v <= kUpper) ? 1 : 0;
    }
    std::vector<unsigned int> labels(n, 0u);
    unsigned int next = 1, best = 0;
    std::size_t bestSize = 0, index = 0;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x, ++index) {
                if (mask[index] != 1 || labels[index] != 0)
                    continue;
                const std::size_t size = CTHounsfieldUnits::floodFill(mask.data(), labels, next, x, y, z, kX, kY, kZ);
                // The strict comparison keeps the component found first when two have the same
                // size.
                if (size > bestSize) {
                    bestSize = size;
                    best = next;
                }
                ++next;
            }
    // Voxels outside the limits keep label 0 and are cleared too. If nothing was within the
    // limits, best is still 0, every label equals it and the buffer stays unchanged.
    for (std::size_t i = 0; i < n; ++i)
        if (labels[i] != best)
            buffer[i] = 0;
}

int runChild(const std::string& mode)
{
    const std::size_t n = std::size_t(kX) * kY * kZ;
    unsigned short* volume = allocateVolume(n);
    fillVolume(volume);
    // The peak once the volume is filled, reported as the memory of the volume alone.
    const long before = peakKiB();

    const auto start = std::chrono::steady_clock::now();
    if (mode == "old")
        floodFillCleaning(volume, n);
    else
        lumoKeepLargestComponentBetween(volume, n, kLower, kUpper, kX, kY, kZ);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Depends on the order of the voxels as well as their values, and wraps modulo 2^64. It is
    // computed after the clock is read.
    unsigned long long sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum = sum * 31 + volume[i];
    // runFresh() parses these five fields in this order, so the two formats must change together.
    std::printf("%s %.4f %ld %ld %llu\n", mode.c_str(), seconds, peakKiB(), before, sum);
    std::free(volume);
    return 0;
}

struct Figures
{
    double seconds = 0.0;
    long peak = 0, volume = 0;
    unsigned long long sum = 0;
};

bool runFresh(const char* self, const char* mode, Figures& f)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        execl(self, self, "--child", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent has to close its own writing end, or read() would never report the end of the
    // child's output.
    close(pipeEnds[1]);
    char text[256] = {};
    std::size_t got = 0;
    ssize_t r;
    // A pipe may deliver the line in pieces. The last byte is never filled, so the zeroed buffer
    // stays terminated for sscanf.
    while (got + 1 < sizeof text && (r = read(pipeEnds[0], text + got, sizeof text - 1 - got)) > 0)
        got += static_cast<std::size_t>(r);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    char name[16];
    // Success means that all five fields were read; a child that stopped before printing leaves
    // too few.
    return std::sscanf(text, "%15s %lf %ld %ld %llu", name, &f.seconds, &f.peak, &f.volume, &f.sum) == 5;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);

    Figures runs, flood;
    // The two children run one after the other, so they do not compete for cores or memory.
    if (!runFresh("/proc/self/exe", "new", runs) || !runFresh("/proc/self/exe", "old", flood)) {
        std::fprintf(stderr, "a benchmark process failed\n");
        return 1;
    }
    std::printf("volume %d x %d x %d, 16-bit, about 5000 specks, %u cores\n", kX, kY, kZ,
                std::thread::hardware_concurrency());
    std::printf("run labelling:       %.3f s, peak %.0f MB (volume alone %.0f MB)\n", runs.seconds,
                runs.peak / 1024.0, runs.volume / 1024.0);
    std::printf("flood-fill cleaning: %.3f s, peak %.0f MB\n", flood.seconds, flood.peak / 1024.0);
    std::printf("time ratio run/flood-fill: %.3f, same result: %s\n", runs.seconds / flood.seconds,
                runs.sum == flood.sum ? "yes" : "NO");
    // The exit code reports whether both methods left the same volume; speed does not affect it.
    return runs.sum == flood.sum ? 0 : 1;
}
