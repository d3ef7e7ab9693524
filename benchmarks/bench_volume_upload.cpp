// The volume's texture made through its equalisation table, as the data
// manager does once a series is read: the whole equalised copy
// (applyLookupTable, addVolumeTexture) against the texture filled slab by
// slab from the record's samples (addEqualizedVolumeTexture), and the same
// into storage made ahead (prepareTexture3D, as the program makes it while
// the reading child reads: the driver clears it then), up to the uploaded
// texture and its brick ranges. Each run is a fresh process (first touches
// of fresh memory weigh much here), the roads taking turns; prints each run
// and the medians: the time of the table lookup (none on the slab roads)
// or of the storage made ahead, and of the upload, the page faults, and
// the peak of resident memory above the record.
//
// Usage: bench_volume_upload [--slices N] [--runs R] [--slab-kb K] [--eight-bit]
//   --slices N   512 x 512 x N voxels (default 100)
//   --runs R     runs of each road (default 7)
//   --slab-kb K  the slab road's slab size (default kLumoUploadSlabBytes)
//   --eight-bit  an 8-bit volume (uploaded as bytes) instead of 16 bits
// Run under X (Xvfb with llvmpipe works).
#include "benchGLContext.h"
#include "model/lumoAcquisition.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"
#include "utilities/lumoLargePages.h"

#include <QApplication>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

const int kSide = 512;

long statusKiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(key), key) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

long faults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

enum Road { kCopy, kSlabs, kAhead };
const char *const kRoadNames[] = {"copy", "slabs", "ahead"};

// One road in this (fresh) process; prints "map upload faults peak", the
// first figure the table lookup's or the storage's made ahead.
int measure(Road road, int slices, bool eightBit, long slabKiB)
{
    int argc = 1;
    char name[] = "bench_volume_upload";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::unique_ptr<QGLWidget> context = benchMakeGLContext();
    if (!context)
        return 1;
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    if (slabKiB > 0)
        registry->setUploadSlabBytes(static_cast<std::size_t>(slabKiB) * 1024);

    // A body of water in air with noise, as a CT's stored levels.
    const std::size_t n = std::size_t(kSide) * kSide * slices;
    auto volume = std::make_unique<lumoAcquisition>();
    for (unsigned short i = 0; i < 3; ++i) {
        volume->setDimensions(i, static_cast<unsigned short>(i < 2 ? kSide : slices));
        volume->setPixelSpacing(i, 0.5);
    }
    volume->setBitsAllocated(eightBit ? 8 : 16);
    const std::size_t bytes = n * (eightBit ? 1 : 2);
    auto *samples = lumoNewLargeArray<unsigned short>((bytes + 1) / 2);
    unsigned noise = 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = static_cast<int>(i % kSide) - kSide / 2, y = static_cast<int>(i / kSide % kSide) - kSide / 2;
        noise = noise * 1664525u + 1013904223u;
        const unsigned level = (x * x + y * y < 200 * 200 ? 1064u : 24u) + (noise >> 24) % 21;
        if (eightBit)
            reinterpret_cast<unsigned char *>(samples)[i] = static_cast<unsigned char>(level / 8);
        else
            samples[i] = static_cast<unsigned short>(level);
    }
    volume->setImageBuffer(samples);
    volume->setImageBufferSize(static_cast<int>(bytes));
    const unsigned largest = eightBit ? 255 : 4095;
    std::vector<unsigned short> widened;
    if (eightBit)
        widened.assign(reinterpret_cast<unsigned char *>(samples), reinterpret_cast<unsigned char *>(samples) + n);
    std::unique_ptr<unsigned short[]> table(
        buildEqualizationTable(volume.get(), eightBit ? widened.data() : samples, largest));
    std::vector<unsigned short>().swap(widened);
    volume->setEqualizationTableSize(static_cast<unsigned short>(largest + 1));

    // The peak from here on.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long startKiB = statusKiB("VmRSS:");
    const long startFaults = faults();
    auto t0 = std::chrono::steady_clock::now();
    double mapped = 0.0;
    if (road == kAhead) {
        registry->prepareTexture3D(GL_RED, kSide, kSide, slices, GL_RED,
                                   eightBit ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT);
        // Made (on its thread), as when the volume is read by then.
        registry->getPreparedTexture3D();
        mapped = since(t0);
        t0 = std::chrono::steady_clock::now();
    }
    if (road != kCopy)
        addEqualizedVolumeTexture(volume.get(), table.get());
    else
        addVolumeTexture(volume.get(), applyLookupTable(volume.get(), samples, table.get()));
    if (road == kCopy)
        mapped = since(t0);
    const auto t1 = std::chrono::steady_clock::now();
    const GLuint texture = registry->getTexture3D(volume->getId(), 0);
    const double uploaded = since(t1);
    const long peakKiB = statusKiB("VmHWM:");
    const bool ok = texture != 0 && registry->getBrickRanges3D(volume->getId(), 0) != nullptr;
    std::printf("%s %.1f %.1f %ld %.2f\n", ok ? "ok" : "failed", mapped, uploaded, faults() - startFaults,
                (peakKiB - startKiB) * 1024.0 / static_cast<double>(bytes));
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
}

struct Run
{
    double map = 0, upload = 0, peak = 0;
    long faults = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool runOne(char *self, Road road, int slices, bool eightBit, long slabKiB, Run &run)
{
    std::vector<std::string> args{
        self, "--measure", kRoadNames[road], "--slices", std::to_string(slices), "--slab-kb", std::to_string(slabKiB)};
    if (eightBit)
        args.push_back("--eight-bit");
    std::vector<char *> cargs;
    for (std::string &s : args)
        cargs.push_back(&s[0]);
    cargs.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, cargs.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; started && (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    while (started && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::istringstream in(text);
    std::string ok;
    in >> ok >> run.map >> run.upload >> run.faults >> run.peak;
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok == "ok";
}

} // namespace

int main(int argc, char **argv)
{
    // As the program starts (its measuring processes inherit it).
    lumoRestartWithLargePageAllocator(argv);
    int slices = 100, runs = 7;
    long slabKiB = 0;
    bool eightBit = false;
    std::string road;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--slices" && i + 1 < argc)
            slices = std::max(1, std::min(2048, std::atoi(argv[++i])));
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--slab-kb" && i + 1 < argc)
            slabKiB = std::max(0L, std::atol(argv[++i]));
        else if (a == "--eight-bit")
            eightBit = true;
        else if (a == "--measure" && i + 1 < argc)
            road = argv[++i]; // internal: one road in this process
        else {
            std::fprintf(stderr, "usage: bench_volume_upload [--slices N] [--runs R] [--slab-kb K] [--eight-bit]\n");
            return 2;
        }
    }
    for (int r = kCopy; r <= kAhead; ++r)
        if (road == kRoadNames[r])
            return measure(static_cast<Road>(r), slices, eightBit, slabKiB);
    if (!road.empty())
        return 2;

    std::printf("%d x %d x %d %s voxels, slabs of %ld KiB\n", kSide, kSide, slices, eightBit ? "8-bit" : "16-bit",
                slabKiB > 0 ? slabKiB : static_cast<long>(kLumoUploadSlabBytes / 1024));
    std::printf("%-6s %8s %10s %8s %8s\n", "road", "map ms", "upload ms", "faults", "peak x");
    std::printf("(map: the table lookup of the copy, the storage made ahead of the ahead road)\n");
    std::vector<Run> results[3];
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < 3; ++i) {
            // Every other round in the reverse order.
            const Road road = static_cast<Road>(r % 2 == 0 ? i : 2 - i);
            Run run;
            if (!runOne(argv[0], road, slices, eightBit, slabKiB, run)) {
                std::fprintf(stderr, "a measuring process failed\n");
                return 1;
            }
            results[road].push_back(run);
            std::printf("%-6s %8.1f %10.1f %8ld %8.2f\n", kRoadNames[road], run.map, run.upload, run.faults, run.peak);
            std::fflush(stdout);
        }
    std::printf("medians of %d runs (peak: above the record, in volumes):\n", runs);
    for (int road = 0; road < 3; ++road) {
        std::vector<double> map, upload, total, peak, faultCounts;
        for (const Run &run : results[road]) {
            map.push_back(run.map);
            upload.push_back(run.upload);
            total.push_back(run.map + run.upload);
            peak.push_back(run.peak);
            faultCounts.push_back(static_cast<double>(run.faults));
        }
        std::printf("%-6s %s %.1f ms, upload %.1f ms, together %.1f ms, %.0f faults, peak %.2f x\n", kRoadNames[road],
                    road == kAhead ? "ahead" : "map", median(map), median(upload), median(total), median(faultCounts),
                    median(peak));
    }
    return 0;
}
