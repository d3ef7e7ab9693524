// Open Image to the first 3D frame, without the GUI's clicks: a synthetic
// 512 x 512 CT series (int16 with a Hounsfield rescale) is imported through
// the reading child started ahead, the data manager builds the renderers and
// registers the textures, the 3D renderer is set up and draws its first frame
// in a hidden GL context; then the three 2D views draw theirs. Prints the time
// and the peak resident memory of the program and of the reading child per
// stage, and what stays resident afterwards.
//
// Usage: bench_open [--slices N] [--keep DIR] [--view PIXELS]
//   --slices N   one series of N slices (default: 300, then 800)
//   --keep DIR   write the series into DIR/ctN and keep them for later runs
// Each size runs in a fresh process (first touches of fresh memory weigh
// much here). Run under X (Xvfb with llvmpipe works).
#include "benchGLContext.h"
#include "benchProcess.h"
#include "benchSeries.h"
#include "model/lumoAcquisition.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDicomReader.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRender3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "ui/lumoDataManager.h"

#include <QApplication>
#include <QGLFormat>
#include <QGLWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const int kRows = 512, kCols = 512;

long childrenKiB(const char *field)
{
    long sum = 0;
    for (const std::string &pid : lumoTest::childPids())
        sum += std::max(lumoTest::statusKiB(pid, field), 0L);
    return sum;
}

void resetPeaks()
{
    benchResetPeak("self");
    for (const std::string &pid : lumoTest::childPids())
        benchResetPeak(pid);
}

double mib(long kib) { return kib / 1024.0; }

// Body of water with a bone ring and a table, air around it; noise of a few
// HU everywhere, as a scanner gives.
void writeSeries(const std::string &dir, int slices)
{
    for (int i = 0; i < slices; ++i) {
        fixtures::DicomImageSpec s = benchCTSlice(i, kRows, kCols, 0.625 * i);
        s.pixelSpacing = std::array<double, 2>{0.5, 0.5};
        unsigned noise = 12345u + 7919u * static_cast<unsigned>(i);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                const double u = (x - 256.0) / 200.0, v = (y - 240.0) / 160.0;
                const double r = std::sqrt(u * u + v * v);
                int hu = -1000;
                if (r < 0.85)
                    hu = 40;
                else if (r < 0.95)
                    hu = 900;
                else if (r < 1.0)
                    hu = 0;
                if (y > 430 && y < 445)
                    hu = 200; // the table
                noise = noise * 1664525u + 1013904223u;
                hu += static_cast<int>((noise >> 24) % 21) - 10;
                s.pixels[size_t(y) * kCols + x] = static_cast<uint16_t>(static_cast<int16_t>(hu + 1024));
            }
        char name[32];
        std::snprintf(name, sizeof name, "ct%04d.dcm", (i * 7919) % slices);
        fixtures::writeSeries(dir, {s}, {name});
    }
}

struct Stage
{
    const char *name;
    double seconds;
    long programPeak, childPeak; // KiB, peaks within the stage
    long programRss, childRss;   // KiB, at its end
};

// One size, in this (fresh) process: the series is in `dir`.
int measure(const std::string &dir, int slices, int view)
{
    int argc = 1;
    char name[] = "bench_open";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::unique_ptr<QGLWidget> context = benchMakeGLContext();
    if (!context)
        return 1;
    const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));

    // The frame goes to a frame buffer of the view's size.
    const benchTarget target(view);

    // The program's progress lines go nowhere; the figures to the saved output
    // (before the child starts: it serves only the surroundings it started in).
    benchQuietOutput quiet;

    // As the main window does when it opens: the reading child waits.
    prepareDicomWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const long startRss = lumoTest::statusKiB("self", "VmRSS:");
    const long startChildRss = childrenKiB("VmRSS:");
    std::vector<Stage> stages;
    auto run = [&](const char *stageName, const auto &work) {
        resetPeaks();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stages.push_back({stageName, t, lumoTest::statusKiB("self", "VmHWM:"), childrenKiB("VmHWM:"),
                          lumoTest::statusKiB("self", "VmRSS:"), childrenKiB("VmRSS:")});
    };

    std::unique_ptr<lumoAcquisitionAbstract> record;
    lumoAcquisition *volume = nullptr;
    lumoDataSet *dataSet = nullptr;
    lumoRender3D *render3D = nullptr;
    bool failed = false;
    run("import (reading child)", [&] {
        try {
            std::vector<lumoSliceGap> gaps;
            record.reset(importAcquisition(dir, &gaps));
        } catch (const std::exception &e) {
            std::cerr << e.what() << std::endl;
        }
        volume = dynamic_cast<lumoAcquisition *>(record.get());
        failed = !volume || volume->getDimensions(2) != slices;
    });
    if (!failed)
        run("data manager: table, equalised copy", [&] {
            try {
                dataSet = lumoDataManager::getInstance()->createRenderers(volume);
                record.release();
            } catch (const std::exception &e) {
                std::cerr << e.what() << std::endl;
                failed = true;
            }
        });
    if (!failed)
        run("3D renderer set up (volume upload)", [&] {
            render3D = dynamic_cast<lumoRender3D *>(dataSet->getRenderers().value(0));
            failed = render3D == nullptr;
            if (failed)
                return;
            render3D->initialize();
            render3D->resize(view, view);
        });
    if (!failed)
        run("first 3D frame (upload, skipping data)", [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
            glViewport(0, 0, view, view);
            render3D->render();
            glFinish();
        });
    const size_t firstFrameStages = stages.size();
    if (!failed)
        run("2D views set up and drawn", [&] {
            for (int i = 1; i < dataSet->getRenderers().size(); ++i) {
                lumoAbstractRender *r = dataSet->getRenderers()[i];
                r->initialize();
                r->resize(view, view);
                glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
                glViewport(0, 0, view, view);
                r->render();
            }
            glFinish();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long afterRss = lumoTest::statusKiB("self", "VmRSS:");
    const long afterChildRss = childrenKiB("VmRSS:");
    const GLenum glError = glGetError();
    rusage ended{};
    getrusage(RUSAGE_CHILDREN, &ended); // children that ended (none when the one started ahead served)

    quiet.restore();
    if (failed) {
        std::cout << "the open failed (see the error output)" << std::endl;
        return 1;
    }
    const double volumeMiB = volume->getImageBufferSize() / 1048576.0;
    std::printf("\n%d slices of %d x %d (%.0f MiB of samples), view %d x %d, %s\n", slices, kCols, kRows,
                volumeMiB, view, view, renderer.c_str());
    std::printf("at start: program %.0f MiB resident, waiting child %.0f MiB\n", mib(startRss),
                mib(startChildRss));
    std::printf("%-40s %9s %14s %12s %14s\n", "stage", "s", "program peak", "child peak", "program after");
    double total = 0.0, firstFrame = 0.0;
    long peakProgram = 0, peakChild = 0, peakSum = 0;
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage &s = stages[i];
        total += s.seconds;
        if (i < firstFrameStages) {
            firstFrame += s.seconds;
            peakProgram = std::max(peakProgram, s.programPeak);
            peakChild = std::max(peakChild, s.childPeak);
            peakSum = std::max(peakSum, s.programPeak + s.childPeak);
        }
        std::printf("%-40s %9.3f %10.0f MiB %8.0f MiB %10.0f MiB\n", s.name, s.seconds, mib(s.programPeak),
                    mib(s.childPeak), mib(s.programRss));
    }
    std::printf("Open Image -> first 3D frame: %.3f s (with the 2D views %.3f s)\n", firstFrame, total);
    std::printf("peak to the first frame: program %.0f MiB, child %.0f MiB, together at most %.0f MiB "
                "(%.2f x the volume; %.2f x above the start)\n",
                mib(peakProgram), mib(peakChild), mib(peakSum), mib(peakSum) / volumeMiB,
                (mib(peakSum) - mib(startRss) - mib(startChildRss)) / volumeMiB);
    std::printf("resident after: program %.0f MiB (%.2f x the volume; %.2f x above the start), idle child "
                "%.0f MiB\n",
                mib(afterRss), mib(afterRss) / volumeMiB, (mib(afterRss) - mib(startRss)) / volumeMiB,
                mib(afterChildRss));
    if (ended.ru_maxrss > 0)
        std::printf("peak of reading children that ended: %.0f MiB\n", mib(ended.ru_maxrss));
    if (glError != GL_NO_ERROR)
        std::printf("GL error 0x%x after the frames\n", glError);
    std::fflush(stdout);
    // The records stay to the end of the process, as in the program.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<int> sizes;
    std::string keep, measureDir;
    int view = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--slices" && i + 1 < argc)
            sizes.push_back(std::max(2, std::atoi(argv[++i])));
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--view" && i + 1 < argc)
            view = std::max(16, std::atoi(argv[++i]));
        else if (a == "--measure" && i + 1 < argc)
            measureDir = argv[++i]; // internal: one size in this process
        else {
            std::cerr << "usage: bench_open [--slices N] [--keep DIR] [--view PIXELS]\n";
            return 2;
        }
    }
    if (!measureDir.empty())
        return measure(measureDir, sizes.empty() ? 300 : sizes.front(), view);
    if (sizes.empty())
        sizes = {300, 800};

    const std::string root =
        keep.empty() ? (fs::temp_directory_path() / ("lumo_bench_open_" + std::to_string(getpid()))).string()
                     : keep;
    int rc = 0;
    for (int slices : sizes) {
        const std::string dir = root + "/ct" + std::to_string(slices);
        if (keep.empty() || !fs::exists(dir)) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::cout << "Writing " << slices << " slices of " << kCols << " x " << kRows << " into " << dir
                      << std::endl;
            writeSeries(dir, slices);
        }
        // A fresh process for the measure.
        std::vector<std::string> args{argv[0], "--measure", dir, "--slices", std::to_string(slices), "--view",
                                      std::to_string(view)};
        std::vector<char *> cargs;
        for (std::string &s : args)
            cargs.push_back(&s[0]);
        cargs.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, cargs.data(), environ) != 0) {
            std::cerr << "cannot start the measuring process\n";
            return 1;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            rc = 1;
    }
    if (keep.empty())
        fs::remove_all(root);
    return rc;
}
